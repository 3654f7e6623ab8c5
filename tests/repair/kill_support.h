// Killing the repair tool at a chosen moment: the moment is chosen by what the tool has written on
// standard error, never by time.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "repair/repair_support.h"

extern char** environ;

namespace repairtest {

// Runs the tool in `cwd` and kills it once its standard error holds `marker` after the n-th
// occurrence of `line`. Returns what it wrote, and whether the kill came before it ended.
struct KillResult {
  std::string err;
  bool killed = false;
};

inline KillResult runAndKill(const std::string& cwd, const std::string& line, int n,
                             const std::string& marker) {
  KillResult result;
  int pipeFds[2];
  // Standard input is a terminal that stays open and empty, so the final pause (there only for a
  // terminal) waits for the kill.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0 ||
      ::ptsname(terminal) == nullptr) {
    return result;
  }
  const std::string terminalName = ::ptsname(terminal);
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, terminalName.c_str(), O_RDWR | O_NOCTTY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const std::string exe = repairtest::tool("keldrane-reindex");
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(terminal);
    ::close(pipeFds[0]);
    return result;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.err.append(buffer, static_cast<std::size_t>(got));
    std::size_t at = 0;
    int seen = 0;
    while (seen < n && (at = result.err.find(line, at)) != std::string::npos) {
      ++seen;
      at += line.size();
    }
    if (seen == n && result.err.find(marker, at) != std::string::npos) {
      result.killed = ::kill(pid, SIGKILL) == 0;
      break;
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  (void)::waitpid(pid, &status, 0);
  ::close(terminal);
  result.killed = result.killed && WIFSIGNALED(status);
  return result;
}

}  // namespace repairtest
