// The application session: runs one procedure (the repair) and tells the operator how it ended.
//
// Run: the procedure; "Successful." or "Failed"; then, if the procedure showed progress and
// standard input is a terminal, the pause ("Press 'Enter' to continue.", until a line or the end of
// standard input). Answers 0 after success and -1 after failure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/command_line_session.h"

class CmdSessionApp : public CommandLineSession {
 public:
  // The work of the session: true on success. It reports its own failures through the session.
  using Procedure = std::function<bool(DBSession& session)>;

  explicit CmdSessionApp(Procedure procedure);
  CmdSessionApp(Procedure procedure, std::uint16_t language, const std::string& messageDirectory);

  int Run() override;

 private:
  Procedure procedure_;
};
