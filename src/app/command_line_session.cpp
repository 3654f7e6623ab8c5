#include "app/command_line_session.h"

#include "app/program.h"
#include "platform/platform.h"

CommandLineSession::CommandLineSession() : MapTextImplementation(plat_user_language()) {
  LoadMessageDatabase(Corvel::ProgramDirectory());
}

CommandLineSession::CommandLineSession(std::uint16_t language, const std::string& messageDirectory)
    : MapTextImplementation(language) {
  LoadMessageDatabase(messageDirectory);
}

CommandLineSession::~CommandLineSession() { ShutdownEngine(); }
