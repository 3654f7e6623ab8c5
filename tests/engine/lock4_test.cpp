// Locks: the byte offsets of the three layouts as another process sees them, retries against another
// process, conflicts between handles of one process, unlockAuto, and unshared tables.
#include <gtest/gtest.h>

#include <string>

#include "dbf_builder.h"
#include "engine_fixture.h"
#include "platform/platform.h"

namespace {

using dbftest::DbfBuilder;
using dbftest::EngineTest;
using testsupport::Child;
using testsupport::write_file;

// Opens the file shared and answers, for each "offset length" line, whether that range can be locked:
// "free" (and lets go again) or "held".
TEST_CHILD(lock4_probe) {
  // The child opens the file for itself, so its locks meet the parent's as another process's
  // would.
  PlatFile* f = nullptr;
  if (plat_open(args.at(0).c_str(), PlatAccess::read_write, PlatShare::read_write, &f) != PlatErr::none)
    return 1;
  // "ready" tells the parent the file is open before the first range is asked about.
  channel.send("ready");
  // An empty line from the parent ends the loop and lets the child exit with 0.
  for (std::string line = channel.recv(); !line.empty(); line = channel.recv()) {
    const std::size_t space = line.find(' ');
    const std::uint64_t off = std::stoull(line.substr(0, space));
    const std::uint64_t len = std::stoull(line.substr(space + 1));
    // A granted lock is let go at once, so one probe never leaves a lock behind for the next; any
    // failure other than a conflict answers "error", which matches no expected text.
    const PlatErr e = plat_lock(f, off, len);
    if (e == PlatErr::none) {
      channel.send(plat_unlock(f, off, len) == PlatErr::none ? "free" : "error");
    } else {
      channel.send(e == PlatErr::lock_conflict ? "held" : "error");
    }
  }
  (void)plat_close(f);
  return 0;
}

// Holds one byte until told to stop.
TEST_CHILD(lock4_hold) {
  PlatFile* f = nullptr;
  if (plat_open(args.at(0).c_str(), PlatAccess::read_write, PlatShare::read_write, &f) != PlatErr::none)
    return 1;
  // Exit codes 1 and 2 tell an open failure from a lock failure when the parent waits on the
  // child.
  if (plat_lock(f, std::stoull(args.at(1)), 1) != PlatErr::none) return 2;
  channel.send("held");
  // Any message, whatever its text, ends the hold.
  channel.recv();
  (void)plat_close(f);
  return 0;
}

class Lock4Test : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // No index is opened with the table, and a second handle on the same file is allowed; ten
    // retries with a delay of 1 keep refused locks quick and make lockAttempts reach 10.
    c4.autoOpen = 0;
    c4.refuseDuplicateOpen = 0;
    c4.unlockAuto = 2;
    c4.lockRetries = 10;
    c4.lockRetryDelay = 1;
  }
  TABLE4* open(const DbfBuilder& b, int shareMode = 0) {
    write_file(path("T.DBF"), b.bytes());
    // shareMode is set only for this open and put back to 0, so later d4open calls in a test open
    // shared.
    c4.shareMode = static_cast<signed char>(shareMode);
    TABLE4* t = d4open(&c4, path("T.DBF").c_str());
    c4.shareMode = 0;
    return t;
  }
  static std::string probe(Child& child, std::uint64_t off, std::uint64_t len = 1) {
    child.send(std::to_string(off) + " " + std::to_string(len));
    return child.recv();
  }
};

// A classic table with 4 fields making a 161-byte header and records of 40 bytes.
DbfBuilder classic() {
  // The 161-byte header is 32 bytes plus 32 per field for four fields plus one terminator byte; a
  // record is one deletion byte plus 10 + 10 + 10 + 9 = 40.
  return DbfBuilder().field("A", 'C', 10).field("B", 'C', 10).field("C", 'C', 10).field("D", 'N', 9).records(5);
}

TEST_F(Lock4Test, OffsetsOfTheThreeLayoutsSeenFromAnotherProcess) {
  // In the ascending layout record 3 lies at 0x40000000 plus its file offset, 161 + 2 * 40; in
  // both descending layouts it is 0x7FFFFFFE - 3, below the append byte; in the high region it is
  // 0x100000000 + 3.
  struct Case {
    const char* what;
    DbfBuilder table;
    int regionHigh;
    std::uint64_t record3, append, fileStart, fileLength;
  } cases[] = {
      {"ascending", classic(), 0, 0x40000000ull + 161 + 2 * 40, 0x40000000ull, 0x40000000ull, 0x3FFFFFFFull},
      {"descending (production index)", classic().flags(kDbfFlagProductionIndex), 0, 0x7FFFFFFBull,
       0x7FFFFFFEull, 0x40000000ull, 0x3FFFFFFFull},
      {"descending (extended layout)", classic().version(kDbfVersionExtended), 0, 0x7FFFFFFBull, 0x7FFFFFFEull,
       0x40000000ull, 0x3FFFFFFFull},
      {"high region", classic(), 1, 0x100000003ull, 0x100000000ull, 0x100000000ull, 0xFFFFFFFFull},
  };
  for (const Case& c : cases) {
    // The region setting changes per case and is set back to 0 after the loop, so the following
    // tests see the default.
    c4.lockRegionHigh = c.regionHigh;
    TABLE4* t = open(c.table);
    ASSERT_NE(nullptr, t) << c.what;
    Child child("lock4_probe", {path("T.DBF")});
    child.expect("ready");
    ASSERT_EQ(0, d4lock(t, 3)) << c.what;
    EXPECT_EQ("held", probe(child, c.record3)) << c.what;
    // The free neighbours show that exactly one byte is locked.
    EXPECT_EQ("free", probe(child, c.record3 - 1)) << c.what;
    EXPECT_EQ("free", probe(child, c.record3 + 1)) << c.what;
    ASSERT_EQ(0, d4unlock(t)) << c.what;
    EXPECT_EQ("free", probe(child, c.record3)) << c.what;

    ASSERT_EQ(0, d4lockAppend(t)) << c.what;
    EXPECT_EQ("held", probe(child, c.append)) << c.what;
    EXPECT_EQ("free", probe(child, c.append + 1)) << c.what;
    ASSERT_EQ(0, d4unlock(t)) << c.what;
    EXPECT_EQ("free", probe(child, c.append)) << c.what;

    ASSERT_EQ(0, d4lockFile(t)) << c.what;
    EXPECT_EQ("held", probe(child, c.fileStart)) << c.what;
    // Both ends of the file range are held and the bytes just outside it are free.
    EXPECT_EQ("held", probe(child, c.fileStart + c.fileLength - 1)) << c.what;
    EXPECT_EQ("free", probe(child, c.fileStart - 1)) << c.what;
    EXPECT_EQ("free", probe(child, c.fileStart + c.fileLength)) << c.what;
    ASSERT_EQ(0, d4unlock(t)) << c.what;
    EXPECT_EQ("free", probe(child, c.fileStart)) << c.what;
    EXPECT_TRUE(errors.empty()) << c.what;
    // The empty line ends the probe child, which must then exit with 0.
    child.send("");
    EXPECT_EQ(0, d4close(t));
    EXPECT_EQ(0, child.wait()) << c.what;
  }
  c4.lockRegionHigh = 0;
}

TEST_F(Lock4Test, RecordHeldByAnotherProcessIsRefusedAfterTheRetries) {
  TABLE4* t = open(classic());
  ASSERT_NE(nullptr, t);
  // The child holds the byte of record 3 in the ascending layout.
  Child child("lock4_hold", {path("T.DBF"), std::to_string(0x40000000ull + 161 + 2 * 40)});
  child.expect("held");
  // The counter is cleared so it counts only the next d4lock.
  t->dataFile->file.lockAttempts = 0;
  EXPECT_EQ(kRetLocked, d4lock(t, 3));
  // One attempt per retry: 10 equals lockRetries.
  EXPECT_EQ(10u, t->dataFile->file.lockAttempts);
  EXPECT_EQ(3, c4.lockedKind);
  // d4lockTest gives 0 because this handle does not hold the record.
  EXPECT_EQ(0, d4lockTest(t, 3));
  EXPECT_EQ(0, d4lock(t, 4)) << "the neighbour is free";
  EXPECT_EQ(kRetLocked, d4lockFile(t)) << "the file range covers the held record";
  child.send("stop");
  EXPECT_EQ(0, child.wait());
  // Once the other process lets go, the same lock succeeds.
  EXPECT_EQ(0, d4lock(t, 3));
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Lock4Test, HandlesOfOneProcessConflictAtOnce) {
  TABLE4* a = open(classic());
  ASSERT_NE(nullptr, a);
  TABLE4* b = d4open(&c4, path("T.DBF").c_str());
  ASSERT_NE(nullptr, b);
  ASSERT_EQ(0, d4lock(a, 3));
  DISKFILE4& file = a->dataFile->file;
  file.lockAttempts = 0;
  EXPECT_EQ(kRetLocked, d4lock(b, 3));
  // The conflict is found in the process's own lock list, so the counter stays at 0.
  EXPECT_EQ(0u, file.lockAttempts) << "refused without asking the system or waiting";
  EXPECT_EQ(3, c4.lockedKind);
  EXPECT_STREQ(a->alias, c4.lockedAlias);
  EXPECT_EQ(1, d4lockTest(a, 3));
  EXPECT_EQ(0, d4lockTest(b, 3));
  EXPECT_EQ(kRetLocked, d4lockFile(b));
  EXPECT_EQ(-2, c4.lockedKind) << "a record lock stands in the way";
  EXPECT_EQ(0, d4lock(b, 4));
  // Record 3 of a and record 4 of b stand in the one shared list.
  EXPECT_EQ(2, a->dataFile->locks.recordLocks.count) << "one list for both handles";

  c4.lockRetries = WAIT4EVER;
  // Waiting for ever could never end, since the holder is this process, so a kErrLock is raised at
  // once.
  EXPECT_EQ(kErrLock, d4lock(b, 3)) << "waiting for ever on this process's own lock";
  EXPECT_TRUE(raised(kErrLock, loc4::waitForeverConflict));
  // errorCode is cleared because a pending error makes later lock calls return kErrUnacknowledged,
  // as BadArguments shows.
  c4.errorCode = 0;
  c4.lockRetries = 10;

  ASSERT_EQ(0, d4unlock(a));
  EXPECT_EQ(0, d4lock(b, 3));
  // code4unlock lets go of the locks of both handles, leaving the list empty.
  ASSERT_EQ(0, code4unlock(&c4));
  EXPECT_EQ(0, a->dataFile->locks.recordLocks.count);
  ASSERT_EQ(0, d4lockFile(a));
  EXPECT_EQ(1, d4lockTest(a, 5)) << "the file lock covers every record";
  // b's append lock is refused while a holds the file lock.
  EXPECT_EQ(kRetLocked, d4lockAppend(b));
  EXPECT_EQ(-1, c4.lockedKind);
  EXPECT_EQ(0, d4close(a));
  EXPECT_EQ(0, d4lockAppend(b)) << "closing a handle releases its locks";
  EXPECT_EQ(0, d4close(b));
}

TEST_F(Lock4Test, UnlockAutoDecidesWhatANewLockReleases) {
  struct Case {
    short unlockAuto;
    bool keepsRecord3;
    bool keepsOtherHandle;
  } cases[] = {{0, true, true}, {1, false, false}, {2, false, true}};
  for (const Case& c : cases) {
    // Both starting locks are taken under mode 2, so neither releases the other; only the lock of
    // record 5 runs under the mode being tested.
    c4.unlockAuto = 2;
    TABLE4* a = open(classic());
    ASSERT_NE(nullptr, a);
    TABLE4* other = d4open(&c4, path("T.DBF").c_str());
    ASSERT_NE(nullptr, other);
    ASSERT_EQ(0, d4lock(other, 1));
    ASSERT_EQ(0, d4lock(a, 3));
    c4.unlockAuto = c.unlockAuto;
    ASSERT_EQ(0, d4lock(a, 5));
    EXPECT_EQ(c.keepsRecord3, d4lockTest(a, 3) == 1) << c.unlockAuto;
    EXPECT_EQ(1, d4lockTest(a, 5)) << c.unlockAuto;
    EXPECT_EQ(c.keepsOtherHandle, d4lockTest(other, 1) == 1) << c.unlockAuto;
    Child child("lock4_probe", {path("T.DBF")});
    child.expect("ready");
    // The child confirms at the system level that the byte of record 3 was freed or kept, and that
    // record 5 is held.
    EXPECT_EQ(c.keepsRecord3 ? "held" : "free", probe(child, 0x40000000ull + 161 + 2 * 40)) << c.unlockAuto;
    EXPECT_EQ("held", probe(child, 0x40000000ull + 161 + 4 * 40)) << c.unlockAuto;
    child.send("");
    EXPECT_EQ(0, child.wait());
    EXPECT_EQ(0, d4close(a));
    EXPECT_EQ(0, d4close(other));
  }
}

TEST_F(Lock4Test, UnsharedTablesCountAsLockedAndPlaceNoLocks) {
  for (int mode : {1, 2}) {
    TABLE4* t = open(classic(), mode);
    ASSERT_NE(nullptr, t) << mode;
    // Record 1000 lies far past the five records, yet it still counts as locked.
    for (int rec : {1, 3, 5, 1000}) EXPECT_EQ(1, d4lockTest(t, rec)) << mode;
    EXPECT_EQ(0, d4lock(t, 3));
    EXPECT_EQ(0, d4lockAppend(t));
    EXPECT_EQ(0, d4lockFile(t));
    EXPECT_EQ(0, d4lockAll(t));
    // No lock reaches the system and none enters the list.
    EXPECT_EQ(0u, t->dataFile->file.lockAttempts) << mode;
    EXPECT_EQ(0, t->dataFile->locks.recordLocks.count);
    EXPECT_EQ(0, d4unlock(t));
    EXPECT_EQ(0, d4close(t));
  }
}

// Index files register their lock state with the data file; they are locked all together or not at
// all. Two stand-in index files here, the second held by another process.
TEST_F(Lock4Test, IndexFilesAreLockedAllOrNone) {
  TABLE4* t = open(classic());
  ASSERT_NE(nullptr, t);
  DISKFILE4 files[2]{};
  LOCK4INDEX locks[2]{};
  for (int i = 0; i < 2; ++i) {
    const std::string name = path(i == 0 ? "A.CDX" : "B.CDX");
    // Each index file holds the five bytes "index", which lengthAtLock reports after the lock.
    write_file(name, "index");
    ASSERT_EQ(0, file4open(&files[i], &c4, name.c_str()));
    locks[i].file = &files[i];
    l4add(&t->dataFile->indexLocks, &locks[i]);
  }
  {
    // The other process holds the byte 0x7FFFFFFE of B.CDX.
    Child child("lock4_hold", {path("B.CDX"), std::to_string(0x7FFFFFFEull)});
    child.expect("held");
    files[0].lockAttempts = files[1].lockAttempts = 0;
    EXPECT_EQ(kRetLocked, d4lockIndex(t));
    // Each pass locks A, is refused on B and lets A go, so both files see one attempt per retry.
    EXPECT_EQ(10u, files[1].lockAttempts) << "the whole pass is retried lockRetries times";
    EXPECT_EQ(10u, files[0].lockAttempts);
    EXPECT_EQ(10, c4.lockRetries) << "the setting is put back";
    EXPECT_EQ(0, locks[0].holder) << "the first file is let go again";
    Child probe("lock4_probe", {path("A.CDX")});
    probe.expect("ready");
    // A's byte is free at the system level as well.
    EXPECT_EQ("free", Lock4Test::probe(probe, 0x7FFFFFFEull));
    probe.send("");
    EXPECT_EQ(0, probe.wait());
    child.send("stop");
    EXPECT_EQ(0, child.wait());
  }
  ASSERT_EQ(0, d4lockIndex(t));
  // A held index lock records the serial of the handle that holds it.
  EXPECT_EQ(t->serial, locks[0].holder);
  EXPECT_EQ(t->serial, locks[1].holder);
  EXPECT_EQ(5, locks[1].lengthAtLock);
  TABLE4* other = d4open(&c4, path("T.DBF").c_str());
  ASSERT_NE(nullptr, other);
  // A second handle is refused while the first holds the index locks.
  EXPECT_EQ(kRetLocked, d4lockIndex(other)) << "held by another handle of this process";
  EXPECT_EQ(0, d4unlock(t));
  EXPECT_EQ(0, locks[0].holder);
  EXPECT_EQ(0, d4lockIndex(other));
  EXPECT_EQ(0, d4close(other)) << "closing releases the index locks";
  EXPECT_EQ(0, locks[1].holder);
  // The entries are taken off the data file's list before d4close, while the arrays they point to
  // still exist.
  for (auto& l : locks) l4remove(&t->dataFile->indexLocks, &l);
  for (auto& f : files) EXPECT_EQ(0, file4close(&f));
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Lock4Test, BadArguments) {
  TABLE4* t = open(classic());
  ASSERT_NE(nullptr, t);
  // Record 0 is out of range and raises kErrParm.
  EXPECT_EQ(kErrParm, d4lock(t, 0));
  EXPECT_TRUE(raised(kErrParm, loc4::d4lock));
  c4.errorCode = kErrRead;
  // While errorCode holds an error, d4lock and d4lockFile both return kErrUnacknowledged.
  EXPECT_EQ(kErrUnacknowledged, d4lock(t, 1));
  EXPECT_EQ(kErrUnacknowledged, d4lockFile(t));
  c4.errorCode = 0;
  EXPECT_EQ(0, d4close(t));
}

}  // namespace
