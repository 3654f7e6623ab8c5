// The program's standard streams: whether a person is at the other end of one.
#include <unistd.h>

#include "platform/platform.h"

bool plat_is_terminal(PlatStream stream) {
  int fd = STDIN_FILENO;
  switch (stream) {
    case PlatStream::input:
      fd = STDIN_FILENO;
      break;
    case PlatStream::output:
      fd = STDOUT_FILENO;
      break;
    case PlatStream::error:
      fd = STDERR_FILENO;
      break;
  }
  return isatty(fd) == 1;
}
