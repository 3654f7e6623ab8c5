// Byte-range locks: exclusive, never waiting, conflicting between any two handles, with the range rules
// of the system we replace (no overlap with one's own lock, unlock names exactly a held range).
#include <gtest/gtest.h>

#include <string>

#include "platform/platform_test_util.h"
#include "support/test_support.h"

using testsupport::Child;
using testsupport::TempDir;

namespace {

constexpr PlatAccess RW = PlatAccess::read_write;
constexpr PlatShare kShareAll = PlatShare::read_write;

// Locks [off, off + len) of a file (path, off, len) and keeps it until told "unlock" or killed.
TEST_CHILD(hold_lock) {
  PlatFile* f = nullptr;
  if (plat_open(args.at(0).c_str(), RW, kShareAll, &f) != PlatErr::none) return 2;
  const std::uint64_t off = std::stoull(args.at(1), nullptr, 0);
  const std::uint64_t len = std::stoull(args.at(2), nullptr, 0);
  const PlatErr e = plat_lock(f, off, len);
  channel.send(e == PlatErr::none ? "locked" : std::string("error ") + plat_err_name(e));
  if (channel.recv() == "unlock") {
    channel.send(plat_unlock(f, off, len) == PlatErr::none ? "unlocked" : "unlock failed");
    (void)channel.recv();
  }
  (void)plat_close(f);
  return 0;
}

class ByteLock : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::write_file(path_, "record data");
    ASSERT_EQ(PlatErr::none, plat_open(path_.c_str(), RW, kShareAll, h_.out()));
  }
  TempDir dir_;
  const std::string path_ = dir_ / "accounts.dbf";
  Handle h_;
};

TEST_F(ByteLock, LockHeldByAnotherProcessIsRefusedUntilItsUnlocked) {
  // The record lock of a table with a production index: one byte below 0x7FFFFFFF.
  Child child("hold_lock", {path_, "0x7FFFFFFB", "1"});
  child.expect("locked");
  EXPECT_EQ(PlatErr::lock_conflict, plat_lock(h_.get(), 0x7FFFFFFB, 1));
  EXPECT_EQ(kPlatLockCode, plat_last_error().code);
  EXPECT_EQ(PlatErr::lock_conflict, plat_lock(h_.get(), 0x7FFFFF00, 0x100)) << "covering range";
  EXPECT_EQ(PlatErr::none, plat_lock(h_.get(), 0x7FFFFFFC, 1)) << "the next byte is free";
  child.send("unlock");
  child.expect("unlocked");
  EXPECT_EQ(PlatErr::none, plat_lock(h_.get(), 0x7FFFFFFB, 1));
  child.send("done");
  EXPECT_EQ(0, child.wait());
}

TEST_F(ByteLock, KilledHoldersLocksVanish) {
  // A whole-file lock of the high-region layout: 0xFFFFFFFF bytes from H:0.
  Child child("hold_lock", {path_, "0x100000000", "0xFFFFFFFF"});
  child.expect("locked");
  EXPECT_EQ(PlatErr::lock_conflict, plat_lock(h_.get(), 0x1FFFFFFFE, 1));
  child.kill(9);
  EXPECT_EQ(128 + 9, child.wait());
  EXPECT_EQ(PlatErr::none, plat_lock(h_.get(), 0x100000000, 0xFFFFFFFF));
}

TEST_F(ByteLock, TwoHandlesOfOneProcessConflict) {
  Handle other;
  ASSERT_EQ(PlatErr::none, plat_open(path_.c_str(), RW, kShareAll, other.out()));
  ASSERT_EQ(PlatErr::none, plat_lock(h_.get(), 0x40000000, 0x3FFFFFFF));
  EXPECT_EQ(PlatErr::lock_conflict, plat_lock(other.get(), 0x40000000 + 161 + 80, 1));
  ASSERT_EQ(PlatErr::none, plat_lock(other.get(), 0x10, 1));
  // Closing the other handle releases its lock and spares ours.
  other.reset();
  ASSERT_EQ(PlatErr::none, plat_open(path_.c_str(), RW, kShareAll, other.out()));
  EXPECT_EQ(PlatErr::none, plat_lock(other.get(), 0x10, 1));
  EXPECT_EQ(PlatErr::lock_conflict, plat_lock(other.get(), 0x40000000, 1));
}

TEST_F(ByteLock, SameHandleMayNotOverlapItsOwnLock) {
  ASSERT_EQ(PlatErr::none, plat_lock(h_.get(), 100, 10));  // holds [100, 110)
  struct Case {
    std::uint64_t off, len;
    PlatErr expected;
  };
  const Case cases[] = {
      {100, 10, PlatErr::lock_conflict}, {95, 10, PlatErr::lock_conflict},
      {109, 1, PlatErr::lock_conflict},  {105, 100, PlatErr::lock_conflict},
      {0, 1000, PlatErr::lock_conflict}, {90, 10, PlatErr::none},
      {110, 5, PlatErr::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, plat_lock(h_.get(), c.off, c.len)) << "[" << c.off << ", +" << c.len << ")";
  }
  // The refused attempts changed nothing: unlocking the original range still works exactly once.
  EXPECT_EQ(PlatErr::none, plat_unlock(h_.get(), 100, 10));
  EXPECT_EQ(PlatErr::other, plat_unlock(h_.get(), 100, 10));
}

TEST_F(ByteLock, UnlockMustNameExactlyAHeldRange) {
  ASSERT_EQ(PlatErr::none, plat_lock(h_.get(), 1000, 20));
  struct Case {
    std::uint64_t off, len;
  };
  for (const Case& c : {Case{2000, 1}, Case{1000, 10}, Case{1005, 15}, Case{990, 40}, Case{1000, 21}}) {
    EXPECT_EQ(PlatErr::other, plat_unlock(h_.get(), c.off, c.len)) << c.off << "+" << c.len;
  }
  // Still held as a whole: another handle is refused every byte of it.
  Handle other;
  ASSERT_EQ(PlatErr::none, plat_open(path_.c_str(), RW, kShareAll, other.out()));
  EXPECT_EQ(PlatErr::lock_conflict, plat_lock(other.get(), 1000, 1));
  EXPECT_EQ(PlatErr::lock_conflict, plat_lock(other.get(), 1019, 1));
  EXPECT_EQ(PlatErr::none, plat_unlock(h_.get(), 1000, 20));
  EXPECT_EQ(PlatErr::none, plat_lock(other.get(), 1000, 20));
}

TEST_F(ByteLock, RangesOutsideTheLockableRegionAndReadOnlyHandlesAreRefused) {
  EXPECT_EQ(PlatErr::other, plat_lock(h_.get(), 10, 0));
  EXPECT_EQ(PlatErr::other, plat_lock(h_.get(), kPlatLockLimit - 1, 2));
  EXPECT_EQ(PlatErr::other, plat_lock(h_.get(), kPlatLockLimit, 1));
  EXPECT_EQ(PlatErr::other, plat_lock(h_.get(), 0xFFFFFFFF00000000ull, 0xFFFFFFFF));
  EXPECT_EQ(PlatErr::none, plat_lock(h_.get(), kPlatLockLimit - 1, 1));
  Handle reader;
  ASSERT_EQ(PlatErr::none, plat_open(path_.c_str(), PlatAccess::read, kShareAll, reader.out()));
  EXPECT_EQ(PlatErr::access, plat_lock(reader.get(), 0, 1));
}

}  // namespace
