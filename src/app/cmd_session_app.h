// The application session: runs one procedure (the repair) and tells the operator how it ended.
//
// Run: the procedure; "Successful." or "Failed"; then, if the procedure showed progress and
// standard input is a terminal, the pause ("Press 'Enter' to continue.", until a line or the end of
// standard input). Answers 0 after success and -1 after failure.
//
// A session made with a StatusProcedure (a tool that reports on standard output and answers its own
// exit status, such as the check of a database) runs it and answers its status as it is: no closing
// line, no pause.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/command_line_session.h"

class CmdSessionApp : public CommandLineSession {
 public:
  // The work of the session: true on success. It reports its own failures through the session.
  using Procedure = std::function<bool(DBSession& session)>;

  using StatusProcedure = std::function<int(DBSession& session)>;
  struct AnswersStatus {};  // marks the constructor of a session that runs a StatusProcedure

  explicit CmdSessionApp(Procedure procedure);
  CmdSessionApp(StatusProcedure procedure, AnswersStatus);
  CmdSessionApp(Procedure procedure, std::uint16_t language, const std::string& messageDirectory);

  int Run() override;

 private:
  Procedure procedure_;
  StatusProcedure statusProcedure_;
};
