// The child-process harness that every multi-process test stands on.
#include <gtest/gtest.h>

#include "support/test_support.h"

using testsupport::Child;

// Upper-cases each received line and sends it back until an empty line arrives, then exits with
// the status given as its first argument, or 0 when there is none.
TEST_CHILD(echo_upper) {
  for (std::string line = channel.recv(); !line.empty(); line = channel.recv()) {
    for (auto& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    channel.send(line);
  }
  return args.empty() ? 0 : std::stoi(args[0]);
}

TEST(ChildProcess, TalksInLinesAndReportsItsExitStatus) {
  Child child("echo_upper", {"7"});
  child.send("hold");
  child.expect("HOLD");
  EXPECT_EQ(7, child.wait());
}

TEST(ChildProcess, KilledChildReportsTheSignal) {
  Child child("echo_upper");
  child.send("x");
  child.expect("X");
  // Signal 9 must come back from wait as 128 + 9 = 137, which is distinct from any status the
  // child returns itself.
  child.kill(9);
  EXPECT_EQ(128 + 9, child.wait());
}
