/*
 * The program's directory, then the share subdirectory relative to it, in search order; none when
 * the program's directory is unknown.
 */
#include "app/builtin_messages.h"
#include "app/program.h"

#ifndef KELDRANE_MESSAGE_SUBDIR
#define KELDRANE_MESSAGE_SUBDIR "../share/keldrane-reindex"
#endif

namespace Corvel {

std::vector<std::string> MessageDirectories() {
  const std::string program = ProgramDirectory();
  if (program.empty()) return {};
  return {program, program + "/" KELDRANE_MESSAGE_SUBDIR};
}

}  // namespace Corvel
