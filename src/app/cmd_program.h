// The tool's program object and its entry point.
//
//   int main() { return RunCmdProgram(&TheProcedure); }
//
// The command line is not looked at. The exit code is 0 when the session's run answered 0, and -1
// (255 as the shell sees it) after a failure or an exception that escaped the session.
#pragma once

#include "app/cmd_session_app.h"
#include "app/program.h"

class CmdProgram : public Corvel::Win32Program {
 public:
  explicit CmdProgram(CmdSessionApp::Procedure procedure);
  CmdProgram(CmdSessionApp::StatusProcedure procedure, CmdSessionApp::AnswersStatus);

  // A new CmdSessionApp that will run the procedure.
  Corvel::Session* CreateSession() override;

 private:
  CmdSessionApp::Procedure procedure_;
  CmdSessionApp::StatusProcedure statusProcedure_;
};

// Makes the program object, sets the program pointer, runs the program and answers the exit code.
int RunCmdProgram(CmdSessionApp::Procedure procedure);
// The same for a procedure that answers its exit status: the answer is that status, or
// `failedStatus` when an exception escaped the session.
int RunCmdStatusProgram(CmdSessionApp::StatusProcedure procedure, int failedStatus);
