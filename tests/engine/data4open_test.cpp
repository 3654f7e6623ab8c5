// Opening and closing tables: the header checks and repairs, field layouts, names and aliases, shared
// data files, and refusal of damaged files with nothing left open.
#include <gtest/gtest.h>

#include <string>

#include "dbf_builder.h"
#include "engine_fixture.h"
#include "engine/bytes.h"
#include "platform/platform.h"

namespace {

using dbftest::DbfBuilder;
using dbftest::EngineTest;
using dbftest::poke_le16;
using dbftest::poke_le32;
using testsupport::read_file;
using testsupport::write_file;

// A record is 1 + 10 + 3 = 14 bytes, and three records follow the header.
DbfBuilder people() { return DbfBuilder().field("NAME", 'C', 10).field("AGE", 'N', 3).records(3); }

// SetUp turns off autoOpen and refuseDuplicateOpen for every test, so a file can be opened twice
// and a production-index flag is left alone. Tests that need either setting turn it back on
// themselves.
class Data4OpenTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    c4.autoOpen = 0;
    c4.refuseDuplicateOpen = 0;
  }
  // Writes the bytes under the name and opens them with the given share mode: 0 shared, 1
  // exclusive, 2 deny-write, as the tests below treat them. The mode is then put back to 0, so
  // later opens are shared.
  TABLE4* openBytes(const std::string& bytes, int shareMode = 0, const char* name = "T.DBF") {
    write_file(path(name), bytes);
    c4.shareMode = static_cast<signed char>(shareMode);
    TABLE4* t = d4open(&c4, path(name).c_str());
    c4.shareMode = 0;
    return t;
  }
  // Nothing of a failed open stays: no handle, no data file, and no one holds the file.
  void expectNothingOpen(const char* name = "T.DBF") {
    EXPECT_EQ(0, c4.dataList.count);
    EXPECT_EQ(0, c4.dataFileList.count);
    EXPECT_EQ(PlatErr::none, plat_delete(path(name).c_str()));
  }
};

TEST_F(Data4OpenTest, OpensWithAndWithoutTheEndOfFileByte) {
  // The end-of-file byte is optional, and both forms must open the same way.
  for (bool eof : {true, false}) {
    const std::string bytes = people().eof(eof).bytes();
    TABLE4* t = openBytes(bytes);
    ASSERT_NE(nullptr, t) << eof;
    EXPECT_EQ(2, d4numFields(t));
    EXPECT_EQ(3, t->dataFile->numRecs);
    EXPECT_EQ(14, t->dataFile->recWidth);
    // Right after the open, recNum is -1, before any record is read.
    EXPECT_EQ(-1, t->recNum);
    // The blank record is all spaces: the deletion flag, ten for NAME and three for AGE.
    EXPECT_EQ(std::string(14, ' '), std::string(t->recordBlank, 14));
    EXPECT_EQ(0, d4close(t));
    EXPECT_EQ(bytes, read_file(path("T.DBF"))) << "an unchanged table is not rewritten";
  }
}

TEST_F(Data4OpenTest, CountOneTooHighIsRepairedOnlyWhenUnshared) {
  std::string bytes = people().bytes();
  // The file holds three records, but the count says 4, one too high.
  poke_le32(bytes, kDbfRecordCountOff, 4);
  for (int mode : {0, 1, 2}) {
    TABLE4* t = openBytes(bytes, mode);
    ASSERT_NE(nullptr, t) << mode;
    // Only a shared open (mode 0) keeps the count of 4. Exclusive and deny-write opens take 3 and
    // leave 3 on disk after close, with the file size unchanged.
    EXPECT_EQ(mode == 0 ? 4 : 3, t->dataFile->numRecs) << mode;
    EXPECT_EQ(0, d4close(t));
    const std::string disk = read_file(path("T.DBF"));
    EXPECT_EQ(mode == 0 ? 4u : 3u, le32(disk.data() + kDbfRecordCountOff)) << mode;
    EXPECT_EQ(bytes.size(), disk.size()) << mode;
  }
}

// With openWritesRepairs off an exclusive open repairs only what it reads: the count one too high is
// used as three records, a partial record is not read, and neither file changes by a byte, not even
// at close. An append then writes the count it knows.
TEST_F(Data4OpenTest, AnOpenThatMayNotWriteRepairsOnlyWhatItReads) {
  c4.openWritesRepairs = 0;
  std::string high = people().bytes();
  poke_le32(high, kDbfRecordCountOff, 4);
  // Seven extra bytes follow three whole records, fewer than one 14-byte record, with no
  // end-of-file byte.
  const std::string partial = people().eof(false).bytes() + "partial";
  for (const std::string& bytes : {high, partial}) {
    TABLE4* t = openBytes(bytes, 1);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(3, d4recCount(t));
    int seen = 0;
    // Counts records by skipping from the top until d4top or d4skip stops returning 0.
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) ++seen;
    EXPECT_EQ(3, seen);
    // Checked while the table is open as well as after close, so not even the open wrote a repair.
    EXPECT_EQ(bytes, read_file(path("T.DBF")));
    EXPECT_EQ(0, d4close(t));
    EXPECT_EQ(bytes, read_file(path("T.DBF")));
  }
  // The append counts from the 3 records the open settled on, so the header gets 3 + 1 = 4.
  TABLE4* t = openBytes(high, 1);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4appendStart(t));
  ASSERT_EQ(0, d4append(t));
  EXPECT_EQ(0, d4close(t));
  EXPECT_EQ(4u, le32(read_file(path("T.DBF")).data() + kDbfRecordCountOff));
}

TEST_F(Data4OpenTest, CountTwoOrMoreOffIsRefusedInEveryMode) {
  // Each count is two or more away from the 3 records present, and 0x80000000 also sets the top
  // bit.
  for (std::uint32_t count : {1u, 5u, 100u, 0x80000000u}) {
    std::string bytes = people().bytes();
    poke_le32(bytes, kDbfRecordCountOff, count);
    for (int mode : {0, 1, 2}) {
      errors.clear();
      EXPECT_EQ(nullptr, openBytes(bytes, mode)) << count << " mode " << mode;
      EXPECT_TRUE(raised(kErrData, loc4::corruption)) << count << " mode " << mode;
      c4.errorCode = 0;
      // A refused file keeps every byte, even in the modes that repair a count one too high.
      EXPECT_EQ(bytes, read_file(path("T.DBF")));
      expectNothingOpen();
    }
  }
}

TEST_F(Data4OpenTest, PartialLastRecordIsCutWhenExclusive) {
  const std::string whole = people().eof(false).bytes();
  const std::string bytes = whole + "partial";
  // A shared open leaves the partial record on disk.
  TABLE4* shared = openBytes(bytes, 0);
  ASSERT_NE(nullptr, shared);
  EXPECT_EQ(0, d4close(shared));
  EXPECT_EQ(bytes, read_file(path("T.DBF")));
  TABLE4* t = openBytes(bytes, 1);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(0, d4close(t));
  // After an exclusive open the file ends at the third record.
  EXPECT_EQ(whole, read_file(path("T.DBF")));
  // A count that takes the partial record for a whole one cannot be repaired by cutting or counting.
  std::string counted = bytes;
  // Three whole records plus 7 bytes, but a count of 4.
  poke_le32(counted, kDbfRecordCountOff, 4);
  EXPECT_EQ(nullptr, openBytes(counted, 1));
  EXPECT_TRUE(raised(kErrData, loc4::corruption));
  c4.errorCode = 0;
  EXPECT_EQ(counted, read_file(path("T.DBF")));
  // A shared open takes the count of 4 as it stands.
  TABLE4* shared_counted = openBytes(counted, 0);
  ASSERT_NE(nullptr, shared_counted);
  EXPECT_EQ(4, shared_counted->dataFile->numRecs);
  EXPECT_EQ(0, d4close(shared_counted));
}

TEST_F(Data4OpenTest, ExtendedLayoutHidesTheNullFlagsField) {
  const std::string bytes = DbfBuilder()
                                .version(kDbfVersionExtended)
                                .field("ID", 'I', 4)
                                .field("NOTE", 'C', 5, 0, kDbfFieldFlagNullable)
                                .field("WHEN", 'T', 8, 0, kDbfFieldFlagNullable | kDbfFieldFlagBinary)
                                .field("_NullFlags", '0', 1)
                                .records(2)
                                .bytes();
  TABLE4* t = openBytes(bytes);
  ASSERT_NE(nullptr, t);
  // _NullFlags is counted in nFields but hidden from d4numFields.
  EXPECT_EQ(3, d4numFields(t));
  EXPECT_EQ(4, t->dataFile->nFields);
  const FIELDREF4* note = d4field(t, "note");
  ASSERT_NE(nullptr, note);
  // Null bits go in order to the nullable fields: NOTE gets bit 0, WHEN gets bit 1.
  EXPECT_EQ(1, note->null);
  EXPECT_EQ(0, note->nullBit);
  EXPECT_EQ(1, d4fieldJ(t, 3)->nullBit);
  EXPECT_EQ(1, d4fieldJ(t, 3)->binary);
  // ID has no nullable flag.
  EXPECT_EQ(0, d4fieldJ(t, 1)->null);
  // Blank record: integers and date-times are zero bytes, text is blanks, the null flags stay zero.
  EXPECT_EQ(std::string(" ") + std::string(4, '\0') + "     " + std::string(8, '\0') + '\0',
            std::string(t->recordBlank, 19));
  EXPECT_EQ(0, d4close(t));

  // Found by fuzzing: a stray byte 17 in the null-flags descriptor must not widen the field beyond
  // the width the record layout was checked with.
  const std::string stray = DbfBuilder()
                                .version(kDbfVersionExtended)
                                .field("NOTE", 'C', 5, 0, kDbfFieldFlagNullable)
                                .field("_NullFlags", '0', 1, 0x10)
                                .records(1)
                                .bytes();
  // The stray flag value 0x10 sits in the null-flags descriptor.
  t = openBytes(stray);
  ASSERT_NE(nullptr, t);
  // The width stays 1, so the record is 1 + 5 + 1 = 7 bytes.
  EXPECT_EQ(1, d4fieldJ(t, 2)->len);
  EXPECT_EQ(7, t->dataFile->recWidth);
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Data4OpenTest, FieldTypesTheVersionDoesNotPermitAreRefused) {
  struct Case {
    const char* what;
    std::uint8_t version;
    char type;
    const char* name;
    int binaryAnywhere;
    bool opens;
  } cases[] = {
      {"I in a classic file", kDbfVersionPlain, 'I', "N", 0, false},
      {"I in the extended layout", kDbfVersionExtended, 'I', "N", 0, true},
      {"T in a classic file", kDbfVersionPlain, 'T', "N", 0, false},
      {"B in a classic file", kDbfVersionPlain, 'B', "N", 0, false},
      {"B in a classic file, allowed", kDbfVersionPlain, 'B', "N", 1, true},
      {"null flags in a classic file", kDbfVersionPlain, '0', "_NullFlags", 0, false},
      {"type 0 under another name", kDbfVersionExtended, '0', "FLAGS", 0, false},
      {"unknown type", kDbfVersionPlain, 'X', "N", 0, false},
      {"lower-case type", kDbfVersionPlain, 'c', "N", 0, true},
  };
  for (const Case& c : cases) {
    errors.clear();
    // binaryFieldsAnywhere permits B in a classic file, as the allowed case shows.
    c4.binaryFieldsAnywhere = static_cast<unsigned char>(c.binaryAnywhere);
    const std::string bytes =
        DbfBuilder().version(c.version).field("A", 'C', 2).field(c.name, c.type, 4).records(1).bytes();
    TABLE4* t = openBytes(bytes);
    // A lower-case 'c' type is accepted, so that case opens.
    EXPECT_EQ(c.opens, t != nullptr) << c.what;
    if (t != nullptr) {
      EXPECT_EQ(0, d4close(t)) << c.what;
    } else {
      EXPECT_TRUE(raised(kErrData, loc4::fieldTypeInvalid)) << c.what;
      ASSERT_NE(nullptr, last());
      // The file as it is on disk (its name is lower case there), not the engine's upper-cased name.
      EXPECT_NE(std::string::npos, last()->text1.find("/t.dbf")) << c.what;
      EXPECT_EQ(std::string::npos, last()->text1.find("/T.DBF")) << c.what;
      c4.errorCode = 0;
    }
    // Every case, opened or refused, deletes the file before the next one writes it.
    expectNothingOpen();
  }
  // Reset so later tests do not inherit the permission.
  c4.binaryFieldsAnywhere = 0;
}

// Damaged headers: each is refused with -200 and the condition, and leaves nothing open.
TEST_F(Data4OpenTest, DamagedHeadersAreRefused) {
  const std::string good = people().bytes();
  // Returns a copy of good with one change applied, so each case damages a single thing.
  auto with = [&](auto change) {
    std::string b = good;
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int location;
  } cases[] = {
      {"empty file", "", loc4::headerShort},
      {"truncated header", good.substr(0, 20), loc4::headerShort},
      {"zero record length", with([](std::string& b) { poke_le16(b, kDbfRecordLenOff, 0); }), loc4::corruption},
      {"header length 32", with([](std::string& b) { poke_le16(b, kDbfHeaderLenOff, 32); }), loc4::corruption},
      {"header length 0", with([](std::string& b) { poke_le16(b, kDbfHeaderLenOff, 0); }), loc4::corruption},
      {"header length beyond the file",
       with([](std::string& b) {
         // The header length points far past the end of the file.
         poke_le16(b, kDbfHeaderLenOff, 0xFFF0);
         // The count is set to 0 so that the record count cannot be what is refused.
         poke_le32(b, kDbfRecordCountOff, 0);
       }),
       loc4::corruption},
      {"descriptors without terminator", with([](std::string& b) { b[32 + 64] = 'Z'; }), loc4::corruption},
      {"record length differs from the fields", with([](std::string& b) { poke_le16(b, kDbfRecordLenOff, 15); }),
       loc4::corruption},
      {"field of width 0", with([](std::string& b) { b[32 + 32 + kDbfFieldLenOff] = 0; }), loc4::corruption},
      {"field wider than the record", with([](std::string& b) { poke_le16(b, 32 + kDbfFieldLenOff, 0xFFFF); }),
       loc4::corruption},
      {"unknown field type", with([](std::string& b) { b[32 + kDbfFieldTypeOff] = '?'; }), loc4::fieldTypeInvalid},
  };
  for (const Case& c : cases) {
    errors.clear();
    // Opened exclusive, the mode that may write repairs, yet each file is refused without a write.
    EXPECT_EQ(nullptr, openBytes(c.bytes, 1)) << c.what;
    EXPECT_TRUE(raised(kErrData, c.location)) << c.what;
    c4.errorCode = 0;
    EXPECT_EQ(c.bytes, read_file(path("T.DBF"))) << c.what << ": a refused file is not changed";
    expectNothingOpen();
  }
}

TEST_F(Data4OpenTest, NameWithoutExtensionAndAlias) {
  write_file(path("PEOPLE.DBF"), people().bytes());
  // Given without an extension, the name finds PEOPLE.DBF, and the alias is the upper-cased base
  // name.
  TABLE4* t = d4open(&c4, path("people").c_str());
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("PEOPLE", t->alias);
  // code4data finds the handle by its alias, ignoring case.
  EXPECT_EQ(t, code4data(&c4, "people", 0));
  EXPECT_EQ(nullptr, code4data(&c4, "other", 0));
  // dfile4find looks up the data file by its full stored name.
  EXPECT_NE(nullptr, dfile4find(&c4, t->dataFile->file.name));
  EXPECT_NE(std::string::npos, std::string(t->dataFile->file.name).find("/PEOPLE.DBF"));
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Data4OpenTest, SecondOpenSharesTheDataFile) {
  write_file(path("T.DBF"), people().bytes());
  TABLE4* a = d4open(&c4, path("T.DBF").c_str());
  // The lower-case spelling names the same file and gets the same data file, because the engine
  // keeps names upper-cased.
  TABLE4* b = d4open(&c4, path("t.dbf").c_str());
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(a->dataFile, b->dataFile);
  EXPECT_EQ(2, a->dataFile->userCount);
  // Each handle has its own serial number.
  EXPECT_NE(a->serial, b->serial);
  EXPECT_NE(a->fields, b->fields) << "each handle has its own fields";
  // A field points back to the handle it belongs to.
  EXPECT_EQ(b, d4fieldJ(b, 1)->data);
  EXPECT_EQ(1, c4.dataFileList.count);
  // Closing a lowers userCount to 1, and the data file stays listed.
  EXPECT_EQ(0, d4close(a));
  EXPECT_EQ(1, c4.dataFileList.count) << "the file stays open for the second handle";
  EXPECT_EQ(1, b->dataFile->userCount);
  EXPECT_EQ(0, d4close(b));
  EXPECT_EQ(0, c4.dataFileList.count);
}

TEST_F(Data4OpenTest, SecondOpenAccessRules) {
  write_file(path("T.DBF"), people().bytes());
  struct Case {
    const char* what;
    int refuseDuplicate, firstShare, firstReadOnly, secondShare, secondReadOnly;
    int location;  // 0: the second open succeeds
  } cases[] = {
      {"duplicates refused", 1, 0, 0, 0, 0, loc4::d4open},
      {"exclusive over shared", 0, 0, 0, 1, 0, loc4::accessLevel},
      {"deny-write over shared", 0, 0, 0, 2, 0, loc4::accessLevel},
      {"deny-write over exclusive", 0, 1, 0, 2, 0, 0},
      {"shared over exclusive", 0, 1, 0, 0, 0, 0},
      {"read-write over read-only", 0, 0, 1, 0, 0, loc4::accessLevel},
      {"read-only over read-only", 0, 0, 1, 0, 1, 0},
      {"unknown share mode", 0, 0, 0, 5, 0, loc4::invalidMode},
  };
  for (const Case& c : cases) {
    errors.clear();
    // The first open uses the first pair of settings and the second open the second pair.
    c4.refuseDuplicateOpen = static_cast<short>(c.refuseDuplicate);
    c4.shareMode = static_cast<signed char>(c.firstShare);
    c4.readOnly = c.firstReadOnly;
    TABLE4* a = d4open(&c4, path("T.DBF").c_str());
    ASSERT_NE(nullptr, a) << c.what;
    c4.shareMode = static_cast<signed char>(c.secondShare);
    c4.readOnly = c.secondReadOnly;
    TABLE4* b = d4open(&c4, path("T.DBF").c_str());
    // A permitted second open shares the data file with the first.
    if (c.location == 0) {
      ASSERT_NE(nullptr, b) << c.what;
      EXPECT_EQ(a->dataFile, b->dataFile) << c.what;
      EXPECT_EQ(0, d4close(b));
    } else {
      EXPECT_EQ(nullptr, b) << c.what;
      // A refused second open raises kErrInstance at the case's location.
      EXPECT_TRUE(raised(kErrInstance, c.location)) << c.what;
      c4.errorCode = 0;
    }
    // Reset before closing, so the next case starts shared and read-write.
    c4.shareMode = 0;
    c4.readOnly = 0;
    EXPECT_EQ(0, d4close(a)) << c.what;
    EXPECT_EQ(0, c4.dataList.count) << c.what;
  }
}

TEST_F(Data4OpenTest, FieldLookups) {
  TABLE4* t = openBytes(people().bytes());
  ASSERT_NE(nullptr, t);
  // Lookup ignores case and trailing blanks, and field numbers start at 1.
  EXPECT_EQ(2, d4fieldNumber(t, "age"));
  EXPECT_EQ(1, d4fieldNumber(t, "NAME  "));
  // AGE starts after the deletion flag and the 10 bytes of NAME.
  EXPECT_EQ(11, d4fieldJ(t, 2)->offset);
  EXPECT_EQ(3, d4fieldJ(t, 2)->len);
  EXPECT_EQ('N', d4fieldJ(t, 2)->type);
  // An unknown name returns kErrFieldName and is reported at d4fieldNumber.
  EXPECT_EQ(kErrFieldName, d4fieldNumber(t, "AGED"));
  EXPECT_TRUE(raised(kErrFieldName, loc4::d4fieldNumber));
  c4.errorCode = 0;
  errors.clear();
  // With reportFieldNameErrors off, d4field returns nullptr and nothing is reported.
  c4.reportFieldNameErrors = 0;
  EXPECT_EQ(nullptr, d4field(t, "AGED"));
  EXPECT_TRUE(errors.empty());
  // With two fields only 1 and 2 are valid, so 0, 3 and -1 are refused.
  for (int j : {0, 3, -1}) {
    EXPECT_EQ(nullptr, d4fieldJ(t, j)) << j;
    EXPECT_TRUE(raised(kErrParm, loc4::d4fieldJ)) << j;
    c4.errorCode = 0;
  }
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Data4OpenTest, CloseWritesADirtyHeaderWithDateAndCount) {
  TABLE4* t = openBytes(people().bytes(), 1);
  ASSERT_NE(nullptr, t);
  t->dataFile->header.numRecs = 2;  // as if a record count had been settled by the record layer
  t->dataFile->headerDirty = 1;
  // Close writes the dirty header with today's date and the count held in memory.
  EXPECT_EQ(0, d4close(t));
  const std::string disk = read_file(path("T.DBF"));
  PlatTime now;
  ASSERT_TRUE(plat_local_time(plat_time_now(), &now));
  // The year takes one byte, so it is stored modulo 100.
  EXPECT_EQ(now.year % 100, static_cast<std::uint8_t>(disk[kDbfDateOff]));
  EXPECT_EQ(now.month, disk[kDbfDateOff + 1]);
  EXPECT_EQ(now.day, disk[kDbfDateOff + 2]);
  EXPECT_EQ(2u, le32(disk.data() + kDbfRecordCountOff));
}

// Until the memo and index modules are linked in, tables that need them are refused cleanly; with
// them, a missing memo or index file is refused by the file layer. Either way nothing stays open.
TEST_F(Data4OpenTest, MissingCompanionFilesFailTheOpenCleanly) {
  const std::string memo = DbfBuilder().version(kDbfVersionMemo).field("M", 'M', 10).records(1).bytes();
  // A memo-version table fails with some negative code, which the test does not pin down.
  EXPECT_EQ(nullptr, openBytes(memo));
  EXPECT_LT(c4.errorCode, 0);
  c4.errorCode = 0;
  expectNothingOpen();
  // With autoOpen on, the production-index flag makes the open look for an index file that does
  // not exist.
  c4.autoOpen = 1;
  const std::string indexed = people().flags(kDbfFlagProductionIndex).bytes();
  EXPECT_EQ(nullptr, openBytes(indexed));
  EXPECT_LT(c4.errorCode, 0);
  c4.errorCode = 0;
  expectNothingOpen();
  c4.autoOpen = 0;
  TABLE4* t = openBytes(indexed);
  ASSERT_NE(nullptr, t) << "without autoOpen the production index is left alone";
  EXPECT_EQ(0, d4close(t));
}

// Every system call of an open that repairs the header, failing in turn: each run ends opened (and
// repaired) or refused with an error, with nothing left open and the file either as it was or repaired.
TEST_F(Data4OpenTest, EveryFailingSystemCallEndsCleanly) {
  std::string bytes = people().bytes();
  // The count is one too high, so an exclusive open must repair it, and repaired is what a clean
  // run should leave.
  poke_le32(bytes, kDbfRecordCountOff, 4);
  std::string repaired = bytes;
  poke_le32(repaired, kDbfRecordCountOff, 3);
  // n is the number of the system call made to fail, and the loop ends at the first n that no call
  // reaches.
  for (int n = 1;; ++n) {
    write_file(path("T.DBF"), bytes);
    c4.shareMode = 1;
    // Makes the nth platform call fail with PlatErr::other.
    plat_test_fail_call(n, PlatErr::other);
    TABLE4* t = d4open(&c4, path("T.DBF").c_str());
    const int close_rc = t != nullptr ? d4close(t) : 0;
    // Records whether the injected failure actually happened during this open and close.
    const bool reached = plat_test_fault_fired();
    c4.shareMode = 0;
    EXPECT_TRUE(t != nullptr || c4.errorCode < 0) << "n=" << n;
    EXPECT_LE(close_rc, 0) << "n=" << n;
    c4.errorCode = 0;
    const std::string disk = read_file(path("T.DBF"));
    // A failure may leave the count as it was or repaired, and nothing else.
    EXPECT_TRUE(disk == bytes || disk == repaired) << "n=" << n;
    expectNothingOpen();
    // No call failed, so the run was clean and must have repaired the count.
    if (!reached) {
      EXPECT_EQ(repaired, disk);
      break;
    }
  }
}

TEST_F(Data4OpenTest, QuietOpenFailureLeaves70) {
  // With reportOpenErrors off, a missing file yields kRetNoOpen without reporting an error.
  c4.reportOpenErrors = 0;
  EXPECT_EQ(nullptr, d4open(&c4, path("MISSING").c_str()));
  EXPECT_EQ(kRetNoOpen, c4.errorCode);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(0, c4.dataList.count);
  c4.errorCode = 0;
}

TEST_F(Data4OpenTest, ContextInErrorOpensNothing) {
  write_file(path("T.DBF"), people().bytes());
  // A pending error makes d4open refuse at once.
  c4.errorCode = kErrRead;
  EXPECT_EQ(nullptr, d4open(&c4, path("T.DBF").c_str()));
  EXPECT_EQ(kErrRead, c4.errorCode) << "the pending error is kept";
  EXPECT_EQ(0, c4.dataList.count);
}

}  // namespace
