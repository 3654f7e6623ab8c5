#include "app/cmd_program.h"

#include <utility>

CmdProgram::CmdProgram(CmdSessionApp::Procedure procedure) : procedure_(std::move(procedure)) {}

Corvel::Session* CmdProgram::CreateSession() { return new CmdSessionApp(procedure_); }

int RunCmdProgram(CmdSessionApp::Procedure procedure) {
  CmdProgram program(std::move(procedure));
  Corvel::theProgram = &program;
  const int result = program.Run();
  Corvel::theProgram = nullptr;
  return result == 0 ? 0 : -1;
}
