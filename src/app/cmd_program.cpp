/*
 * Holds one of two procedures and hands it to each console session it creates. The entry points
 * set the global program pointer for the length of Run and clear it afterwards, so it never
 * outlives the local program object.
 */
#include "app/cmd_program.h"

#include <utility>

CmdProgram::CmdProgram(CmdSessionApp::Procedure procedure) : procedure_(std::move(procedure)) {}

CmdProgram::CmdProgram(CmdSessionApp::StatusProcedure procedure, CmdSessionApp::AnswersStatus)
    : statusProcedure_(std::move(procedure)) {}

Corvel::Session* CmdProgram::CreateSession() {
  // The plain constructor leaves statusProcedure_ empty, so a set status procedure alone picks the
  // status session.
  if (statusProcedure_) return new CmdSessionApp(statusProcedure_, CmdSessionApp::AnswersStatus{});
  return new CmdSessionApp(procedure_);
}

int RunCmdProgram(CmdSessionApp::Procedure procedure) {
  CmdProgram program(std::move(procedure));
  Corvel::theProgram = &program;
  const int result = program.Run();
  Corvel::theProgram = nullptr;
  // Any nonzero answer, failure or escaped exception alike, becomes -1.
  return result == 0 ? 0 : -1;
}

int RunCmdStatusProgram(CmdSessionApp::StatusProcedure procedure, int failedStatus) {
  CmdProgram program(std::move(procedure), CmdSessionApp::AnswersStatus{});
  Corvel::theProgram = &program;
  const int status = program.Run();
  Corvel::theProgram = nullptr;
  // -1: an exception escaped the session (no procedure answers it)
  return status == -1 ? failedStatus : status;
}
