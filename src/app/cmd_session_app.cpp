#include "app/cmd_session_app.h"

#include <utility>

#include "app/progress_display.h"
#include "platform/platform.h"

CmdSessionApp::CmdSessionApp(Procedure procedure) : procedure_(std::move(procedure)) {}

CmdSessionApp::CmdSessionApp(StatusProcedure procedure, AnswersStatus)
    : statusProcedure_(std::move(procedure)) {}

CmdSessionApp::CmdSessionApp(Procedure procedure, std::uint16_t language, const std::string& messageDirectory)
    : CommandLineSession(language, messageDirectory), procedure_(std::move(procedure)) {}

int CmdSessionApp::Run() {
  if (statusProcedure_) return statusProcedure_(*this);
  const bool succeeded = procedure_ && procedure_(*this);
  Message(succeeded ? "Successful." : "Failed", nullptr);
  // Only a person at a terminal can press Enter: with input from a pipe, a file or nothing, the run
  // ends at once.
  ProgressDisplay* display = GetProgressDisplay();
  if (display != nullptr && plat_is_terminal(PlatStream::input)) (void)display->Pause();
  return succeeded ? 0 : -1;
}
