/*
 * Builds the console session together with its message texts. Both constructors install the
 * built-in English texts as the fallback before loading a message database. One constructor takes
 * the user's language and the program's directories; the other takes a given language and
 * directory.
 */
#include "app/command_line_session.h"

#include "app/builtin_messages.h"
#include "app/program.h"
#include "platform/platform.h"

CommandLineSession::CommandLineSession() : MapTextImplementation(plat_user_language()) {
  SetFallbackTexts(Corvel::BuiltinEnglishMessages());
  LoadMessageDatabase(Corvel::MessageDirectories());
}

CommandLineSession::CommandLineSession(std::uint16_t language, const std::string& messageDirectory)
    : MapTextImplementation(language) {
  SetFallbackTexts(Corvel::BuiltinEnglishMessages());
  LoadMessageDatabase(messageDirectory);
}

CommandLineSession::~CommandLineSession() { ShutdownEngine(); }
