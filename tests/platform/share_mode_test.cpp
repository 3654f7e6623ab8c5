// Share modes: an open that conflicts with an open handle, in this process or another, fails with a
// sharing violation; deleting or replacing a file that is open fails the same way.
#include <gtest/gtest.h>

#include "platform/platform_test_util.h"
#include "support/test_support.h"

using testsupport::Child;
using testsupport::TempDir;

namespace {

constexpr PlatAccess R = PlatAccess::read;
constexpr PlatAccess RW = PlatAccess::read_write;
constexpr PlatShare kShareAll = PlatShare::read_write;
constexpr PlatShare kShareNone = PlatShare::none;
// Sharing only reading lets others read but not write, which the case names call deny-write.
constexpr PlatShare kShareRead = PlatShare::read;

// One case of the rule: the first handle stays open while the second open is tried on the same
// file.
struct ShareCase {
  const char* name;
  PlatAccess first_access;
  PlatShare first_share;
  PlatAccess second_access;
  PlatShare second_share;
  PlatErr expected;
};

// The rule: the new access must be allowed by the open handle's share mode, and the open handle's
// access by the new share mode.
constexpr ShareCase kShareCases[] = {
    {"shared readers", R, kShareAll, R, kShareAll, PlatErr::none},
    {"shared writers", RW, kShareAll, RW, kShareAll, PlatErr::none},
    {"exclusive first refuses a reader", RW, kShareNone, R, kShareAll, PlatErr::sharing},
    {"exclusive reader refuses a reader", R, kShareNone, R, kShareAll, PlatErr::sharing},
    {"exclusive second refused by a reader", R, kShareAll, R, kShareNone, PlatErr::sharing},
    {"exclusive twice", R, kShareNone, R, kShareNone, PlatErr::sharing},
    {"deny-write admits a reader", R, kShareRead, R, kShareAll, PlatErr::none},
    {"deny-write twice for readers", R, kShareRead, R, kShareRead, PlatErr::none},
    {"deny-write refuses a writer", R, kShareRead, RW, kShareAll, PlatErr::sharing},
    {"deny-write second refused by a writer", RW, kShareAll, R, kShareRead, PlatErr::sharing},
    {"writer with deny-write admits a sharing reader", RW, kShareRead, R, kShareAll, PlatErr::none},
    {"writer with deny-write refuses a deny-write reader", RW, kShareRead, R, kShareRead,
     PlatErr::sharing},
};

// For example, in "writer with deny-write refuses a deny-write reader" the second open shares only
// reading, but the first handle writes, so the open is refused with sharing.
TEST(ShareMode, SecondOpenInTheSameProcessFollowsTheRules) {
  TempDir dir;
  testsupport::write_file(dir / "data.dbf", "0123456789");
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(c.name);
    Handle first, second;
    ASSERT_EQ(PlatErr::none, plat_open((dir / "data.dbf").c_str(), c.first_access, c.first_share,
                                       first.out()));
    EXPECT_EQ(c.expected, plat_open((dir / "data.dbf").c_str(), c.second_access, c.second_share,
                                    second.out()));
    // A refused open leaves its handle null, and a successful one leaves it non-null.
    EXPECT_EQ(c.expected == PlatErr::none, second.get() != nullptr);
    if (c.expected == PlatErr::sharing) {
      // Besides the return value, the last error records the sharing failure and its code.
      EXPECT_EQ(PlatErr::sharing, plat_last_error().err);
      EXPECT_EQ(kPlatSharingCode, plat_last_error().code);
    }
  }
}

// Each handle holds the file on its own: after a is closed, b still blocks the exclusive open,
// which succeeds only once both are closed.
TEST(ShareMode, ClosingOneHandleLeavesTheOthersHolds) {
  TempDir dir;
  const std::string path = dir / "data.dbf";
  testsupport::write_file(path, "x");
  Handle a, b, exclusive;
  ASSERT_EQ(PlatErr::none, plat_open(path.c_str(), R, kShareAll, a.out()));
  ASSERT_EQ(PlatErr::none, plat_open(path.c_str(), R, kShareAll, b.out()));
  a.reset();
  EXPECT_EQ(PlatErr::sharing, plat_open(path.c_str(), RW, kShareNone, exclusive.out()));
  b.reset();
  EXPECT_EQ(PlatErr::none, plat_open(path.c_str(), RW, kShareNone, exclusive.out()));
}

// Holds a file open in the mode given (path, "r" or "rw", share number) until told to close it or
// killed.
TEST_CHILD(hold_open) {
  PlatFile* f = nullptr;
  // The arguments are the path, the access and the share number; the cross cases use 0 for shared,
  // 1 for exclusive and 2 for deny-write.
  const PlatErr e = plat_open(args.at(0).c_str(), access_from(args.at(1)), share_from(args.at(2)), &f);
  // The parent waits for "held", so a failed open shows up as a mismatched reply naming the error.
  channel.send(e == PlatErr::none ? "held" : std::string("error ") + plat_err_name(e));
  if (e != PlatErr::none) return 1;
  while (channel.recv() == "hold") channel.send("holding");
  (void)plat_close(f);  // told to close, or the parent went away
  // "closed" tells the parent the hold has ended before it tries the next case.
  channel.send("closed");
  return 0;
}

struct CrossCase {
  const char* name;
  const char* child_access;
  const char* child_share;
  PlatAccess access;
  PlatShare share;
  PlatErr expected;
};

// For example, in "deny-write holder admits a reader" the child reads with share 2 and the parent
// reads while sharing read; each side allows the other's access, so the open succeeds.
constexpr CrossCase kCrossCases[] = {
    {"exclusive holder refuses a reader", "rw", "1", R, kShareAll, PlatErr::sharing},
    {"exclusive holder refuses an exclusive open", "r", "1", RW, kShareNone, PlatErr::sharing},
    {"shared holders coexist", "rw", "0", RW, kShareAll, PlatErr::none},
    {"deny-write holder admits a reader", "r", "2", R, kShareRead, PlatErr::none},
    {"deny-write holder refuses a writer", "r", "2", RW, kShareAll, PlatErr::sharing},
    {"shared holder refuses an exclusive open", "r", "0", R, kShareNone, PlatErr::sharing},
};

TEST(ShareMode, OpenHeldByAnotherProcessFollowsTheRules) {
  TempDir dir;
  const std::string path = dir / "session.lok";
  testsupport::write_file(path, "");
  for (const CrossCase& c : kCrossCases) {
    SCOPED_TRACE(c.name);
    Child child("hold_open", {path, c.child_access, c.child_share});
    child.expect("held");
    Handle h;
    EXPECT_EQ(c.expected, plat_open(path.c_str(), c.access, c.share, h.out()));
    // The parent closes its own handle before the child is released, so no handle from this case
    // carries over to the next one.
    h.reset();
    child.send("close");
    child.expect("closed");
    EXPECT_EQ(0, child.wait());
  }
}

TEST(ShareMode, ReleasedWhenTheHolderClosesOrDies) {
  TempDir dir;
  const std::string path = dir / "exclude.lok";
  testsupport::write_file(path, "");
  Handle h;
  {
    // First the child holds the file exclusively for reading and is then told to close it.
    Child child("hold_open", {path, "r", "1"});
    child.expect("held");
    ASSERT_EQ(PlatErr::sharing, plat_open(path.c_str(), R, kShareNone, h.out()));
    child.send("close");
    child.expect("closed");
    EXPECT_EQ(PlatErr::none, plat_open(path.c_str(), R, kShareNone, h.out()));
    // Closing here matters, because h is reused for the killed-holder case below.
    h.reset();
    EXPECT_EQ(0, child.wait());
  }
  {
    Child child("hold_open", {path, "rw", "1"});
    child.expect("held");
    // The "hold" and "holding" round trip shows the child is alive and still holding the file
    // before the parent checks.
    child.send("hold");
    child.expect("holding");
    ASSERT_EQ(PlatErr::sharing, plat_open(path.c_str(), R, kShareNone, h.out()));
    // Signal 9 ends the child without running plat_close, so any release must come from the
    // process ending.
    child.kill(9);
    // The child's death by signal is reported as 128 plus the signal number.
    EXPECT_EQ(128 + 9, child.wait());
    EXPECT_EQ(PlatErr::none, plat_open(path.c_str(), R, kShareNone, h.out()));
  }
}

// The child only reads while sharing all, yet delete, both kinds of create and rename are all
// refused with sharing.
TEST(ShareMode, DeleteAndCreateOverAFileHeldOpenFailWithSharing) {
  TempDir dir;
  const std::string path = dir / "accounts.dbf";
  testsupport::write_file(path, "keep me");
  Child child("hold_open", {path, "r", "0"});
  child.expect("held");

  EXPECT_EQ(PlatErr::sharing, plat_delete(path.c_str()));
  Handle h;
  EXPECT_EQ(PlatErr::sharing, plat_create(path.c_str(), PlatCreate::always, kShareNone, h.out()));
  EXPECT_EQ(PlatErr::sharing, plat_create(path.c_str(), PlatCreate::always, kShareAll, h.out()));
  EXPECT_EQ(PlatErr::sharing, plat_rename(path.c_str(), (dir / "moved.dbf").c_str()));
  // The refused operations left the file's contents unchanged.
  EXPECT_EQ("keep me", testsupport::read_file(path));

  child.send("close");
  child.expect("closed");
  EXPECT_EQ(0, child.wait());
  EXPECT_EQ(PlatErr::none, plat_delete(path.c_str()));
  EXPECT_FALSE(testsupport::file_exists(path));
}

TEST(ShareMode, DeleteAndCreateOverFailWhileThisProcessHoldsTheFile) {
  TempDir dir;
  const std::string path = dir / "logs.dbf";
  testsupport::write_file(path, "abc");
  Handle held, h;
  ASSERT_EQ(PlatErr::none, plat_open(path.c_str(), R, kShareAll, held.out()));
  EXPECT_EQ(PlatErr::sharing, plat_delete(path.c_str()));
  EXPECT_EQ(PlatErr::sharing, plat_create(path.c_str(), PlatCreate::always, kShareAll, h.out()));
  EXPECT_EQ("abc", testsupport::read_file(path));
  held.reset();
  // Once the holder is closed, the replace succeeds and truncates the file.
  ASSERT_EQ(PlatErr::none, plat_create(path.c_str(), PlatCreate::always, kShareAll, h.out()));
  EXPECT_EQ("", testsupport::read_file(path));  // replaced: truncated
}

TEST(ShareMode, CreatedFileCarriesItsShareMode) {
  TempDir dir;
  const std::string path = dir / "REINDEX.DBF";
  Handle created, other;
  // The new file is held exclusively as soon as it is created.
  ASSERT_EQ(PlatErr::none, plat_create(path.c_str(), PlatCreate::new_only, kShareNone, created.out()));
  EXPECT_EQ(PlatErr::sharing, plat_open(path.c_str(), R, kShareAll, other.out()));
  // created.out() first closes the earlier exclusive handle, so our own hold does not block this
  // replace.
  ASSERT_EQ(PlatErr::none, plat_create(path.c_str(), PlatCreate::always, kShareRead, created.out()))
      << "replacing after our own handle was closed";
  EXPECT_EQ(PlatErr::none, plat_open(path.c_str(), R, kShareAll, other.out()));
  other.reset();
  // A writer is refused because the replaced file was opened sharing only reading.
  EXPECT_EQ(PlatErr::sharing, plat_open(path.c_str(), RW, kShareAll, other.out()));
}

// Opens a file exclusively again and again (path, attempts); each time it gets it, it adds one to the
// counter in the file's first 8 bytes. Reports how often it got the file.
TEST_CHILD(exclusive_counter) {
  const int attempts = std::stoi(args.at(1));
  // Each child waits for "go", so both start racing only after both exist; any other message makes
  // the child exit with 2.
  if (channel.recv() != "go") return 2;
  int successes = 0;
  for (int i = 0; i < attempts; ++i) {
    PlatFile* f = nullptr;
    const PlatErr e = plat_open(args.at(0).c_str(), RW, kShareNone, &f);
    // A sharing refusal means the other child holds the file, so the attempt is skipped without
    // counting; exit codes 3 to 6 name the step that failed.
    if (e == PlatErr::sharing) continue;
    if (e != PlatErr::none) return 3;
    std::uint64_t count = 0;
    std::size_t got = 0;
    // The counter is read and written in the host's byte order, while the parent decodes it least
    // significant byte first.
    if (plat_read_at(f, 0, &count, sizeof count, &got) != PlatErr::none) return 4;
    ++count;
    if (plat_write_at(f, 0, &count, sizeof count) != PlatErr::none) return 5;
    if (plat_close(f) != PlatErr::none) return 6;
    ++successes;
  }
  channel.send(std::to_string(successes));
  return 0;
}

// Two processes racing for one exclusive open: if both could pass the share check at once, both
// would update the counter together and increments would be lost.
TEST(ShareMode, RacingExclusiveOpensNeverBothSucceed) {
  TempDir dir;
  const std::string path = dir / "exclude.lok";
  // Eight zero bytes start the counter at 0.
  testsupport::write_file(path, std::string(8, '\0'));
  Child a("exclusive_counter", {path, "3000"});
  Child b("exclusive_counter", {path, "3000"});
  a.send("go");
  b.send("go");
  const int got_a = std::stoi(a.recv());
  const int got_b = std::stoi(b.recv());
  EXPECT_EQ(0, a.wait());
  EXPECT_EQ(0, b.wait());
  const std::string bytes = testsupport::read_file(path);
  ASSERT_EQ(8u, bytes.size());
  std::uint64_t count = 0;
  // The loop runs from byte 7 down to byte 0, so byte 0 ends up least significant: bytes 05 01 00
  // … give 0x0105, which is 261.
  for (int i = 7; i >= 0; --i) count = count << 8 | static_cast<unsigned char>(bytes[i]);
  // The total matches the sum of both children's successes only if no two increments overlapped.
  EXPECT_EQ(static_cast<std::uint64_t>(got_a + got_b), count);
  // Each child must win at least once, so both of them took part in the race.
  EXPECT_GT(got_a, 0);
  EXPECT_GT(got_b, 0);
}

}  // namespace
