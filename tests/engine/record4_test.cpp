// Record access: positioning and its edge cases, writing, appending, end-of-file bytes, read-only
// handles, and appends of two processes.
#include <gtest/gtest.h>

#include <string>

#include "engine/dbf_format.h"
#include "records_support.h"

namespace {

using recordstest::EngineTest;
using recordstest::le32_at;

// Fixture that adds a table builder and a NAME reader to EngineTest; every test here works on
// tables made by filled.
class Record4 : public EngineTest {
 protected:
  // A table NAME C(8), NUM N(4) with n records "R1".."Rn", numbered 1..n.
  TABLE4* filled(const std::string& name, int n) {
    // Each record is one deletion byte plus NAME's 8 and NUM's 4, so 13 bytes; the byte offsets in
    // the tests below depend on that size.
    TABLE4* t = create(name, {{"NAME", 'C', 8, 0, 0}, {"NUM", 'N', 4, 0, 0}});
    // create has already recorded the failure, so callers only need to check for null.
    if (t == nullptr) return nullptr;
    // With n of 0 the loop never runs and the table is left empty, which EmptyFileTopAndBottom
    // relies on.
    for (int i = 1; i <= n; ++i)
      EXPECT_EQ(0, append(t, {"R" + std::to_string(i), std::to_string(i)}));
    return t;
  }
  // Returns the stored bytes, so a name comes back padded with blanks to 8 characters.
  std::string name_of(TABLE4* t) { return field_text(t, "NAME"); }
};

TEST_F(Record4, GoPastTheEnd) {
  TABLE4* t = filled("go", 3);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4go(t, 2));
  EXPECT_EQ("R2      ", name_of(t));
  // With read errors unreported, a move past the last record returns r4entry instead of raising;
  // the handle is then on no record (number -1) and its fields read as blanks.
  c4.reportReadErrors = 0;
  EXPECT_EQ(r4entry, d4go(t, 4));
  EXPECT_EQ(-1, d4recNo(t));
  EXPECT_EQ("        ", name_of(t));
  // Record 0 is out of range in the same way as record count plus one.
  EXPECT_EQ(r4entry, d4go(t, 0));
  c4.reportReadErrors = 1;
  // With reporting back on, the same move raises kErrRead, and the error stays in the context
  // until it is cleared.
  EXPECT_EQ(kErrRead, d4go(t, 4));
  EXPECT_EQ(kErrRead, c4.errorCode);
  // A context left in error would refuse every later call, including the close below (see
  // ContextInErrorRefusesWork).
  c4.errorCode = 0;
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Record4, SkipRunsOutOfRecords) {
  TABLE4* t = filled("skip", 3);
  ASSERT_NE(nullptr, t);
  const struct {
    std::int32_t from, n;
    int rc;
    std::int32_t recNo;
    int bof, eof;
    // For a skip that runs out, errorLocation holds the records it could not make. Example: from
    // 2, skipping -5 stops on record 1 after one step, leaving 4.
    int shortfall;  // errorLocation after a move that ran out, -1 when not looked at
  } cases[] = {
      {1, -1, r4bof, 1, 1, 0, 1}, {2, -5, r4bof, 1, 1, 0, 4}, {3, 1, r4eof, 4, 0, 1, -1},
      {1, 2, 0, 3, 0, 0, -1},     {3, -2, 0, 1, 0, 0, -1},    {2, 10, r4eof, 4, 0, 1, -1},
  };
  // A skip past the top stays on record 1 with bof set; a skip past the bottom lands on record
  // count plus one (4 here) with eof set.
  for (const auto& c : cases) {
    ASSERT_EQ(0, d4go(t, c.from));
    // The -1 keeps an earlier case's value from passing as this case's shortfall.
    c4.errorLocation = -1;
    EXPECT_EQ(c.rc, d4skip(t, c.n)) << c.from << " " << c.n;
    EXPECT_EQ(c.recNo, d4recNo(t)) << c.from << " " << c.n;
    EXPECT_EQ(c.bof, d4bof(t)) << c.from << " " << c.n;
    EXPECT_EQ(c.eof, d4eof(t)) << c.from << " " << c.n;
    if (c.shortfall >= 0) {
      EXPECT_EQ(c.shortfall, c4.errorLocation) << c.from << " " << c.n;
    }
  }
  // From the end of file backwards comes the last record.
  ASSERT_EQ(r4eof, d4goEof(t));
  // Stepping back from the end-of-file position is a full move, so it returns 0.
  EXPECT_EQ(0, d4skip(t, -1));
  EXPECT_EQ("R3      ", name_of(t));
  // Skipping needs a record to start from.
  c4.reportReadErrors = 0;
  (void)d4go(t, 9);
  // The failed go left no current record, so the skip fails with kErrInfo and records skipInvalid.
  EXPECT_EQ(kErrInfo, d4skip(t, 1));
  EXPECT_EQ(loc4::skipInvalid, c4.errorLocation);
  c4.errorCode = 0;
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Record4, EmptyFileTopAndBottom) {
  TABLE4* t = filled("empty", 0);
  ASSERT_NE(nullptr, t);
  // On an empty table, top reaches end of file at once: both flags set, and the position is record
  // count plus one, that is 1.
  EXPECT_EQ(r4eof, d4top(t));
  EXPECT_EQ(1, d4bof(t));
  EXPECT_EQ(1, d4eof(t));
  EXPECT_EQ(1, d4recNo(t));
  EXPECT_EQ(r4eof, d4bottom(t));
  EXPECT_EQ(1, d4bof(t));
  EXPECT_EQ(1, d4eof(t));
  c4.errorLocation = 0;
  // Skips from that position report the boundary in the direction of the move.
  EXPECT_EQ(r4bof, d4skip(t, -1));
  EXPECT_EQ(r4eof, d4skip(t, 1));
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Record4, ChangedRecordIsWrittenBeforeAMove) {
  TABLE4* t = filled("change", 3);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4go(t, 2));
  // Assigning a field only marks the record buffer; nothing reaches the file yet.
  f4assign(d4field(t, "NAME"), "CHANGED");
  EXPECT_EQ(1, t->recordChanged);
  // The move writes the pending change first and then clears the flag.
  ASSERT_EQ(0, d4go(t, 3));
  EXPECT_EQ(0, t->recordChanged);
  // Flushing pushes buffered writes into the file so its bytes can be read back.
  ASSERT_EQ(0, d4flushData(t));
  const std::string b = file("CHANGE.DBF");
  // 32 header bytes, two 32-byte field descriptors and one terminator give 97; adding record 1's
  // 13 bytes puts record 2 at byte 110.
  const std::size_t rec2 = 32 * 2 + 33 + 13;
  // A blank deletion byte, then NAME padded to 8, then NUM.
  EXPECT_EQ(" CHANGED 2   ", b.substr(rec2, 13));
  // d4top and d4skip write it too.
  f4assign(d4field(t, "NAME"), "THIRD");
  ASSERT_EQ(0, d4top(t));
  f4assign(d4field(t, "NAME"), "FIRST");
  ASSERT_EQ(0, d4skip(t, 1));
  ASSERT_EQ(0, d4close(t));
  // Reopening makes the names below come from the file rather than from the old handle's buffer.
  t = d4open(&c4, path("change").c_str());
  ASSERT_NE(nullptr, t);
  const char* expected[] = {"FIRST   ", "CHANGED ", "THIRD   "};
  int i = 0;
  // The loop ends when skip returns nonzero at end of file.
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) EXPECT_EQ(expected[i++], name_of(t));
  EXPECT_EQ(3, i);
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Record4, EndOfFileByteAfterAppends) {
  for (const short level : {25, 30}) {
    c4.fileFormatLevel = level;
    const std::string name = "eof" + std::to_string(level);
    TABLE4* t = filled(name, 2);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, d4close(t));
    const std::string b = file(name == "eof25" ? "EOF25.DBF" : "EOF30.DBF");
    // A level 30 header carries 263 bytes beyond the field list.
    const std::size_t header = level == 30 ? 32 * 2 + 33 + 263 : 32 * 2 + 33;
    EXPECT_EQ(2u, le32_at(b, kDbfRecordCountOff));
    if (level == 30) {
      // At level 30 the file ends right after the last record.
      EXPECT_EQ(header + 2 * 13, b.size());
    } else {
      // At level 25 one byte follows the records: the 0x1A end-of-file marker.
      ASSERT_EQ(header + 2 * 13 + 1, b.size());
      EXPECT_EQ(0x1A, b.back());
    }
  }
}

TEST_F(Record4, WriteRefusals) {
  TABLE4* t = filled("refuse", 2);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4go(t, 1));
  // Record 5 of a two-record table is refused at writeNonexistent.
  EXPECT_EQ(kErrWrite, d4write(t, 5, 0));
  EXPECT_EQ(loc4::writeNonexistent, c4.errorLocation);
  c4.errorCode = 0;
  EXPECT_EQ(kErrParm, d4write(t, 0, 0));
  c4.errorCode = 0;
  ASSERT_EQ(0, d4close(t));

  // The read-only setting is read when the handle is opened; resetting it afterwards does not make
  // the handle writable.
  c4.readOnly = 1;
  t = d4open(&c4, path("refuse").c_str());
  c4.readOnly = 0;
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4go(t, 1));
  f4assign(d4field(t, "NAME"), "NEW");
  EXPECT_EQ(kErrWrite, d4write(t, -1, 0));
  EXPECT_EQ(loc4::writeReadOnly, c4.errorLocation);
  EXPECT_EQ(1, t->recordChanged);  // the change is not lost
  c4.errorCode = 0;
  t->recordChanged = 0;  // drop the change that cannot be written
  // Starting an append is allowed; only the append itself touches the file and is refused.
  ASSERT_EQ(0, d4appendStart(t));
  EXPECT_EQ(kErrWrite, d4append(t));
  EXPECT_EQ(loc4::writeReadOnly, c4.errorLocation);
  c4.errorCode = 0;
  EXPECT_EQ(0, d4close(t));
  // Neither refused write changed the record count in the header.
  EXPECT_EQ(2u, le32_at(file("REFUSE.DBF"), kDbfRecordCountOff));
}

TEST_F(Record4, ContextInErrorRefusesWork) {
  TABLE4* t = filled("err", 2);
  ASSERT_NE(nullptr, t);
  // Any nonzero error code puts the context in error; -70 is an arbitrary choice.
  c4.errorCode = -70;
  EXPECT_EQ(kErrUnacknowledged, d4go(t, 1));
  EXPECT_EQ(kErrUnacknowledged, d4append(t));
  EXPECT_EQ(kErrUnacknowledged, d4bof(t));
  f4assign(d4field(t, "NAME"), "IGNORED");
  // The assignment was ignored, so there is nothing pending to write.
  EXPECT_EQ(0, t->recordChanged);
  c4.errorCode = 0;
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Record4, LockBeforeReadLocksTheRecordItReads) {
  TABLE4* t = filled("lockread", 2);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4close(t));
  t = d4open(&c4, path("lockread").c_str());  // shared: locks are real
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4go(t, 1));
  // Without lockBeforeRead, go reads without locking, so record 1 is unlocked and the old-record
  // buffer is not valid.
  EXPECT_EQ(0, d4lockTest(t, 1));
  EXPECT_EQ(0, t->recordOldValid);
  c4.lockBeforeRead = 1;
  ASSERT_EQ(0, d4go(t, 2));
  // With lockBeforeRead set, go locks the record before reading it.
  EXPECT_EQ(1, d4lockTest(t, 2));
  EXPECT_EQ(1, t->recordOldValid);  // read under the lock: the old-record buffer can be trusted
  c4.lockBeforeRead = 0;
  EXPECT_EQ(0, d4unlock(t));
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Record4, ChangedFlagAndBlank) {
  TABLE4* t = filled("flag", 1);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4top(t));
  EXPECT_EQ(0, d4changed(t));
  // The call marks the record changed and returns the earlier state, so a second call returns 1.
  EXPECT_EQ(1, d4changed(t));
  d4blank(t);
  EXPECT_EQ("        ", name_of(t));
  // Writing the blanked record makes the blanks persist, as the re-read below confirms.
  ASSERT_EQ(0, d4update(t));
  ASSERT_EQ(0, d4top(t));
  EXPECT_EQ("        ", name_of(t));
  // The alias is the table's file name without its extension, in upper case.
  EXPECT_STREQ("FLAG", d4alias(t));
  EXPECT_EQ(0, d4close(t));
}

// --- two processes ---------------------------------------------------------------------------------

// Opens the table shared, appends one record when told to, reports the result and the count.
TEST_CHILD(records_append_child) {
  // The child runs as a separate process, so it initialises a context of its own.
  CODE4 c4{};
  if (code4init(&c4) != 0) return 1;
  c4.quietErrors = 1;
  // One lock try with no delay, so a held append lock makes the child's append fail at once.
  c4.lockRetries = 1;
  c4.lockRetryDelay = 0;
  TABLE4* t = d4open(&c4, args.at(0).c_str());
  if (t == nullptr) return 2;
  channel.send("open");
  // Any line other than "append" ends the loop, and the child closes and exits.
  for (std::string line = channel.recv(); line == "append"; line = channel.recv()) {
    int rc = d4appendStart(t);
    d4blank(t);
    f4assign(d4field(t, "NAME"), "CHILD");
    // The fields are filled either way, but the append is tried only when starting it succeeded.
    if (rc == 0) rc = d4append(t);
    // Reply format: return code, a blank, then the record count as this handle sees it.
    channel.send(std::to_string(rc) + " " + std::to_string(d4recCount(t)));
  }
  (void)d4close(t);
  (void)code4shutdown(&c4);
  return 0;
}

TEST_F(Record4, AppendsOfTwoProcesses) {
  TABLE4* t = filled("shared", 1);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4close(t));
  t = d4open(&c4, path("shared").c_str());  // shareMode 0: others may write
  ASSERT_NE(nullptr, t);
  // The child opens the same data file through its own handle.
  testsupport::Child child("records_append_child", {path("SHARED.DBF")});
  // Waits until the child's table is open before any locking starts.
  child.expect("open");
  // While this process holds the append lock the other cannot append.
  ASSERT_EQ(0, d4lockAppend(t));
  child.send("append");
  // The child's append fails with 50, and the count it sees stays at 1.
  child.expect("50 1");
  ASSERT_EQ(0, d4unlockAppend(t));
  child.send("append");
  // Once the lock is released, the child's append succeeds as record 2.
  child.expect("0 2");
  // This process sees the other's record and appends after it.
  ASSERT_EQ(0, append(t, {"PARENT", "3"}));
  EXPECT_EQ(3, d4recCount(t));
  child.send("append");
  child.expect("0 4");
  // Any word other than "append" makes the child close and exit with 0.
  child.send("done");
  EXPECT_EQ(0, child.wait());
  const char* expected[] = {"R1      ", "CHILD   ", "PARENT  ", "CHILD   "};
  int i = 0;
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) EXPECT_EQ(expected[i++], name_of(t)) << i;
  EXPECT_EQ(4, i);
  EXPECT_EQ(0, d4close(t));
  // The header count reflects the appends of both processes.
  EXPECT_EQ(4u, le32_at(file("SHARED.DBF"), kDbfRecordCountOff));
}

}  // namespace
