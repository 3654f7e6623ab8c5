// Creating tables: header and descriptors in both layouts, the memo file, refusals, temporary tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "engine/dbf_builder.h"
#include "engine/dbf_format.h"
#include "records_support.h"

namespace {

using recordstest::EngineTest;
using recordstest::le16_at;
using recordstest::le32_at;
using recordstest::be32_at;

// Adds nothing to EngineTest; the tests use its create, file, path and dir helpers directly.
class Create4 : public EngineTest {};

// No terminating entry here, unlike the arrays passed straight to d4create below. D and L are
// given width 0 and come out as 8 and 1, so the classic record is 1 + 20 + 10 + 8 + 1 = 40 bytes.
const std::vector<FIELDDEF4> kFourFields = {
    {"NAME", 'C', 20, 0, 0}, {"AMOUNT", 'N', 10, 2, 0}, {"DAY", 'D', 0, 0, 0}, {"OK", 'L', 0, 0, 0}};

TEST_F(Create4, ClassicLayoutHeader) {
  TABLE4* t = create("plain", kFourFields);
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4close(t));
  const std::string b = file("PLAIN.DBF");
  // The 32-byte file header plus four 32-byte descriptors make 160 bytes. The descriptor
  // terminator at 160 and the end-of-file byte at 161 bring the empty table to 162 bytes.
  ASSERT_EQ(162u, b.size());
  EXPECT_EQ(0x03, static_cast<std::uint8_t>(b[kDbfVersionOff]));
  EXPECT_EQ(0u, le32_at(b, kDbfRecordCountOff));
  // The header length counts the terminator but not the end-of-file byte: 32 + 4 * 32 + 1 = 161.
  EXPECT_EQ(161, le16_at(b, kDbfHeaderLenOff));
  // One deletion-flag byte plus the field widths 20 + 10 + 8 + 1.
  EXPECT_EQ(40, le16_at(b, kDbfRecordLenOff));
  EXPECT_EQ(3, b[kDbfCodePageOff]);
  EXPECT_EQ(0x0D, b[160]);
  EXPECT_EQ(0x1A, b[161]);
  // Descriptors: name, type, offset in the record, length and decimals.
  const struct {
    const char* name;
    char type;
    std::uint32_t offset;
    int len, dec;
  } expect[] = {{"NAME", 'C', 1, 20, 0}, {"AMOUNT", 'N', 21, 10, 2}, {"DAY", 'D', 31, 8, 0}, {"OK", 'L', 39, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    // Descriptor i starts after the file header, at 32 + 32 * i. The name is read as a C string,
    // so the check relies on the name bytes being zero-padded.
    const std::size_t d = kDbfHeaderSize + kDbfFieldDescSize * static_cast<std::size_t>(i);
    EXPECT_EQ(std::string(expect[i].name), std::string(b.c_str() + d)) << i;
    EXPECT_EQ(expect[i].type, b[d + kDbfFieldTypeOff]) << i;
    EXPECT_EQ(expect[i].offset, le32_at(b, d + kDbfFieldOffsetOff)) << i;
    // The width byte is compared as unsigned, so widths above 127 do not read as negative.
    EXPECT_EQ(expect[i].len, static_cast<std::uint8_t>(b[d + kDbfFieldLenOff])) << i;
    EXPECT_EQ(expect[i].dec, b[d + kDbfFieldDecOff]) << i;
  }
}

// The memo type is given in lower case. The descriptor must still hold 'M', the version byte must
// become 0xF5, and a .FPT file must appear beside the table.
TEST_F(Create4, MemoFieldMakesVersionF5AndAMemoFile) {
  std::vector<FIELDDEF4> fields = kFourFields;
  fields.push_back({"NOTES", 'm', 0, 0, 0});
  TABLE4* t = create("memo", fields);
  ASSERT_NE(nullptr, t);
  // A classic-layout memo field takes 10 bytes in the record, though it was declared with width 0.
  EXPECT_EQ(10u, f4len(d4field(t, "NOTES")));
  ASSERT_EQ(0, d4close(t));
  const std::string b = file("MEMO.DBF");
  EXPECT_EQ(0xF5, static_cast<std::uint8_t>(b[0]));
  // The fifth descriptor, index 4, belongs to NOTES.
  EXPECT_EQ('M', b[kDbfHeaderSize + 4 * kDbfFieldDescSize + kDbfFieldTypeOff]);
  const std::string m = file("MEMO.FPT");
  ASSERT_EQ(512u, m.size());
  // With the default 512-byte blocks, the 512-byte memo header fills block 0, so the next free
  // block is 1. Memo header numbers are read big-endian.
  EXPECT_EQ(1u, be32_at(m, 0));
  EXPECT_EQ(512u, be32_at(m, 4));  // reserved 0, block size 512
}

TEST_F(Create4, MemoBlockSizeFollowsTheContext) {
  // memoBlockSize is read when the table is created. The memo header stays 512 bytes whatever the
  // block size.
  c4.memoBlockSize = 64;
  TABLE4* t = create("small", {{"NOTES", 'M', 0, 0, 0}});
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4close(t));
  const std::string m = file("SMALL.FPT");
  ASSERT_EQ(512u, m.size());
  EXPECT_EQ(8u, be32_at(m, 0));  // the header fills blocks 0-7
  EXPECT_EQ(64u, be32_at(m, 4));
  c4.memoBlockSize = 10;  // below the minimum: 33
  t = create("tiny", {{"NOTES", 'M', 0, 0, 0}});
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4close(t));
  EXPECT_EQ(33u, be32_at(file("TINY.FPT"), 4));
  // The next free block is 512 / 33 in integer division, which is 15.
  EXPECT_EQ(512u / 33u, be32_at(file("TINY.FPT"), 0));
}

TEST_F(Create4, ExtendedLayoutWithNullableField) {
  // Level 30 selects the extended layout: version 0x30, the memo flag in the table flags, a hidden
  // null-flags field and no end-of-file byte.
  c4.fileFormatLevel = 30;
  const std::vector<FIELDDEF4> fields = {{"NAME", 'C', 20, 0, 0},     {"AMOUNT", 'N', 10, 2, 190},
                                         {"COUNT", 'I', 0, 0, 0},     {"PRICE", 'Y', 0, 0, 0},
                                         {"NOTES", 'M', 0, 0, 0}};
  TABLE4* t = create("ext", fields);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(5, d4numFields(t));
  // In the extended layout a memo field takes 4 bytes instead of the classic 10.
  EXPECT_EQ(4u, f4len(d4field(t, "NOTES")));
  ASSERT_EQ(0, d4close(t));
  const std::string b = file("EXT.DBF");
  EXPECT_EQ(0x30, b[0]);
  EXPECT_EQ(kDbfFlagMemo, b[kDbfTableFlagsOff]);
  // The header is the 32-byte file header, five user descriptors, 33 bytes for the null-flags
  // descriptor and the terminator, then 263 zero bytes: 32 + 160 + 33 + 263 = 488.
  const int header_len = 32 * 5 + 33 + 263 + 32;
  EXPECT_EQ(header_len, le16_at(b, kDbfHeaderLenOff));
  // Deletion flag, NAME 20, AMOUNT 10, COUNT 4, PRICE 8, NOTES 4 and the null-flags byte make 48
  // bytes.
  EXPECT_EQ(1 + 20 + 10 + 4 + 8 + 4 + 1, le16_at(b, kDbfRecordLenOff));
  ASSERT_EQ(static_cast<std::size_t>(header_len), b.size());  // no end-of-file byte
  // The null-flags descriptor follows the five user descriptors, at 32 + 5 * 32 = 192.
  const std::size_t nf = kDbfHeaderSize + 5 * kDbfFieldDescSize;
  EXPECT_EQ("_NullFlags", std::string(b.c_str() + nf));
  EXPECT_EQ('0', b[nf + kDbfFieldTypeOff]);
  EXPECT_EQ(1, b[nf + kDbfFieldLenOff]);
  EXPECT_EQ(5, b[nf + kDbfFieldFlagsOff]);
  // The null-flags byte is the last byte of the 48-byte record: 48 - 1 = 47.
  EXPECT_EQ(47u, le32_at(b, nf + kDbfFieldOffsetOff));
  // The terminator follows the null-flags descriptor at 224, and every byte from 225 up to 488 is
  // zero.
  EXPECT_EQ(0x0D, b[nf + 32]);
  EXPECT_EQ(std::string(263, '\0'), b.substr(nf + 33));
  // Flags: nullable AMOUNT 2, binary I and Y 4.
  EXPECT_EQ(2, b[kDbfHeaderSize + 1 * 32 + kDbfFieldFlagsOff]);
  EXPECT_EQ(4, b[kDbfHeaderSize + 2 * 32 + kDbfFieldFlagsOff]);
  // PRICE was declared with 0 decimals, yet the created descriptor holds 4.
  EXPECT_EQ(4, b[kDbfHeaderSize + 3 * 32 + kDbfFieldDecOff]);  // Y: 4 decimals
}

// Each case pairs a format level with a type it refuses: the extended types at level 25, 'W' at
// both levels, 'Q' at level 30 and an unknown '?'. Every refusal must come before any file
// appears.
TEST_F(Create4, RefusedTypesMakeNoFile) {
  const struct {
    short level;
    char type;
  } cases[] = {{25, 'I'}, {25, 'B'}, {25, 'Y'}, {25, 'T'}, {25, 'X'}, {25, 'W'}, {30, 'W'}, {30, 'Q'}, {25, '?'}};
  for (const auto& c : cases) {
    c4.fileFormatLevel = c.level;
    // The entry with a null name ends the list.
    const FIELDDEF4 fields[] = {{"NAME", 'C', 5, 0, 0}, {"BAD", c.type, 4, 0, 0}, {nullptr, 0, 0, 0, 0}};
    EXPECT_EQ(nullptr, d4create(&c4, path("bad").c_str(), fields, nullptr)) << c.type;
    EXPECT_EQ(kErrData, c4.errorCode) << c.type;
    EXPECT_EQ(loc4::fieldDataIllegal, c4.errorLocation) << c.type;
    EXPECT_FALSE(testsupport::file_exists(path("BAD.DBF"))) << c.type;
    // Cleared so the next case does not start with a pending error.
    c4.errorCode = 0;
  }
}

TEST_F(Create4, NameOpenInTheContextIsRefused) {
  TABLE4* t = create("busy", kFourFields);
  ASSERT_NE(nullptr, t);
  std::vector<FIELDDEF4> list = kFourFields;
  list.push_back({nullptr, 0, 0, 0, 0});
  // The name is the one still open in t, so creating over it is refused.
  EXPECT_EQ(nullptr, d4create(&c4, path("busy").c_str(), list.data(), nullptr));
  EXPECT_EQ(kErrCreate, c4.errorCode);
  EXPECT_EQ(loc4::createOpenElsewhere, c4.errorLocation);
  c4.errorCode = 0;
  // With reportCreateErrors off, the same refusal yields the quiet return code kRetNoCreate
  // instead of the error kErrCreate.
  c4.reportCreateErrors = 0;
  EXPECT_EQ(nullptr, d4create(&c4, path("busy").c_str(), list.data(), nullptr));
  EXPECT_EQ(kRetNoCreate, c4.errorCode);
  c4.errorCode = 0;
  // The first table was left as it was and still closes normally.
  EXPECT_EQ(0, d4close(t));
}

TEST_F(Create4, TooWideRecordIsRefused) {
  // 65000 + 600 plus the deletion flag is 65601, beyond the 65535 that the two-byte record length
  // in the header can hold.
  const FIELDDEF4 fields[] = {{"A", 'C', 65000, 0, 0}, {"B", 'C', 600, 0, 0}, {nullptr, 0, 0, 0, 0}};
  EXPECT_EQ(nullptr, d4create(&c4, path("wide").c_str(), fields, nullptr));
  EXPECT_EQ(kErrRecordLen, c4.errorCode);
  EXPECT_FALSE(testsupport::file_exists(path("WIDE.DBF")));
}

TEST_F(Create4, TemporaryTableIsRemovedOnClose) {
  const std::string temp = dir / "tmp";
  std::filesystem::create_directories(temp);
  // TEMP points the temporary files into the test directory, so the test can see what is left
  // there.
  ASSERT_EQ(0, setenv("TEMP", temp.c_str(), 1));
  c4.createdFilesTemporary = 1;
  const FIELDDEF4 fields[] = {{"NAME", 'C', 10, 0, 0}, {"NOTES", 'M', 0, 0, 0}, {nullptr, 0, 0, 0, 0}};
  TABLE4* t = nullptr;
  // With createdFilesTemporary set and a null name, d4createOut chooses the name itself and
  // returns the table through its last argument.
  ASSERT_EQ(0, d4createOut(&c4, nullptr, fields, nullptr, &t));
  ASSERT_NE(nullptr, t);
  // displayName may be null. The empty string then makes the next check fail instead of crashing.
  const std::string data_name = t->dataFile->file.displayName ? t->dataFile->file.displayName : "";
  EXPECT_EQ(0u, data_name.find(temp)) << data_name;
  EXPECT_TRUE(testsupport::file_exists(data_name));
  // Appending a memo and reading it back shows that the memo file was created too and works from
  // the temporary folder.
  ASSERT_EQ(0, append(t, {"one", "a memo of a temporary table"}));
  ASSERT_EQ(0, d4top(t));
  EXPECT_STREQ("a memo of a temporary table", f4memoStr(d4field(t, "NOTES")));
  EXPECT_EQ(0, d4close(t));
  EXPECT_FALSE(testsupport::file_exists(data_name));
  // Nothing is left in the temporary folder: neither the data file nor its memo file.
  EXPECT_TRUE(std::filesystem::is_empty(temp));
  // Unset so the variable does not reach the tests that follow.
  unsetenv("TEMP");
}

TEST_F(Create4, CloseRemoveTakesTheDataFileAway) {
  TABLE4* t = create("gone", kFourFields);
  ASSERT_NE(nullptr, t);
  ASSERT_TRUE(testsupport::file_exists(path("GONE.DBF")));
  // d4closeRemove both closes the table and deletes its data file.
  EXPECT_EQ(0, d4closeRemove(t));
  EXPECT_FALSE(testsupport::file_exists(path("GONE.DBF")));
}

TEST_F(Create4, UnnamedCreateNeedsTemporaryFiles) {
  const FIELDDEF4 fields[] = {{"NAME", 'C', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
  // A nonzero sentinel shows that the failing call writes nullptr into the out parameter. It is
  // never dereferenced.
  TABLE4* t = reinterpret_cast<TABLE4*>(1);
  // Without createdFilesTemporary, a null name is a null-parameter error, not a request for a
  // temporary table.
  EXPECT_EQ(kErrParmNull, d4createOut(&c4, nullptr, fields, nullptr, &t));
  EXPECT_EQ(nullptr, t);
  c4.errorCode = 0;
  // A null field list is refused with the same code.
  EXPECT_EQ(kErrParmNull, d4createOut(&c4, path("x").c_str(), nullptr, nullptr, &t));
}

// A table made like another: tables of other programs, in both layouts, come out with their header and
// descriptors as they were (the offsets written where the fields lie) and no records.
TEST_F(Create4, LikeAnotherTableKeepsItsHeaderAndDescriptors) {
  // The test is skipped when the sample tables are not present.
  if (!testsupport::testdata_available()) GTEST_SKIP() << "no sample files";
  const std::pair<const char*, const char*> tables[] = {
      {"infused-dbf/dbase_30.dbf", "infused-dbf/dbase_30.fpt"},  // extended layout, memo, T fields
      {"infused-dbf/dbase_f5.dbf", "infused-dbf/dbase_f5.fpt"},  // classic with memo
      {"infused-dbf/dbase_03.dbf", nullptr},
      {"dbffile/vfp9_memo_bs1.dbf", "dbffile/vfp9_memo_bs1.fpt"},  // memo block size 1
      {"infused-dbf/foxprodb/calls.dbf", "infused-dbf/foxprodb/calls.FPT"},
  };
  // With autoOpen off the sources' production indexes are not opened, so only the data and memo
  // files take part.
  c4.autoOpen = 0;
  for (const auto& [file, memo] : tables) {
    SCOPED_TRACE(file);
    // The sources are copied into the test directory so the originals stay untouched.
    const std::string source = testsupport::copy_testdata(file, dir);
    const std::string memoCopy = memo != nullptr ? testsupport::copy_testdata(memo, dir) : "";
    TABLE4* from = d4open(&c4, source.c_str());
    ASSERT_NE(nullptr, from);
    ASSERT_EQ(0, dfile4createLike(&c4, path("like").c_str(), from));
    const std::string a = testsupport::read_file(source);
    const std::string b = testsupport::read_file(path("LIKE.DBF"));
    const std::size_t header = from->dataFile->headerLen;
    // The copy holds the whole header and only the end-of-file byte after it, so it has no
    // records.
    ASSERT_EQ(header + 1, b.size());
    EXPECT_EQ(static_cast<char>(kDbfEofMarker), b.back());
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(0u, le32_at(b, kDbfRecordCountOff));
    // Bytes 8 to 27 are copied unchanged, so the header length and record length match the source.
    EXPECT_EQ(a.substr(8, 20), b.substr(8, 20));  // header and record length, reserved bytes
    // The production-index bit is dropped, because no index is created with the copy.
    EXPECT_EQ(a[kDbfTableFlagsOff] & ~kDbfFlagProductionIndex, b[kDbfTableFlagsOff]);
    EXPECT_EQ(a.substr(kDbfCodePageOff, 3), b.substr(kDbfCodePageOff, 3));
    for (int j = 0; j < from->dataFile->nFields; ++j) {
      const std::size_t d = kDbfHeaderSize + kDbfFieldDescSize * static_cast<std::size_t>(j);
      // The bytes before the offset field and the last 16 bytes of each descriptor are copied as
      // they were. Only the offset is rewritten, from the engine's field table.
      EXPECT_EQ(a.substr(d, kDbfFieldOffsetOff), b.substr(d, kDbfFieldOffsetOff)) << j;
      EXPECT_EQ(static_cast<std::uint32_t>(from->fields[j].offset), le32_at(b, d + kDbfFieldOffsetOff)) << j;
      EXPECT_EQ(a.substr(d + 16, 16), b.substr(d + 16, 16)) << j;
    }
    const std::size_t end = kDbfHeaderSize + kDbfFieldDescSize * static_cast<std::size_t>(from->dataFile->nFields);
    // Everything after the descriptors up to the header length, terminator and trailing area
    // included, is copied byte for byte.
    EXPECT_EQ(a.substr(end, header - end), b.substr(end, header - end));
    if (memo != nullptr) {
      const std::string m = testsupport::read_file(path("LIKE.FPT"));
      ASSERT_GE(m.size(), 8u);
      // The source's block size, or the smallest a new memo file may have (33).
      const std::uint32_t size = std::max<std::uint32_t>(33, be32_at(testsupport::read_file(memoCopy), 4) & 0xFFFF);
      EXPECT_EQ(size, be32_at(m, 4) & 0xFFFF);
    } else {
      EXPECT_FALSE(testsupport::file_exists(path("LIKE.FPT")));
    }
    // Reopening the copy proves that its header passes the open checks and that it holds zero
    // records.
    TABLE4* like = d4open(&c4, path("like").c_str());
    ASSERT_NE(nullptr, like);
    EXPECT_EQ(0, d4recCount(like));
    EXPECT_EQ(0, d4close(like));
    EXPECT_EQ(0, d4close(from));
    // Removed so that the next source starts with no LIKE files.
    std::filesystem::remove(path("LIKE.DBF"));
    std::filesystem::remove(path("LIKE.FPT"));
  }
  // No error may remain after all five sources.
  EXPECT_EQ(0, c4.errorCode);
}

// A descriptor block that does not end where the open found its end cannot be written back as it
// was: refused before any file is made. So is a name open in the context.
TEST_F(Create4, LikeAnotherTableRefusesWhatItCannotReproduce) {
  // A one-field, one-record table is written directly, so the test controls its bytes.
  testsupport::write_file(path("SRC.DBF"), dbftest::DbfBuilder().field("NAME", 'C', 5).records(1).bytes());
  c4.autoOpen = 0;
  TABLE4* from = d4open(&c4, path("SRC.DBF").c_str());
  ASSERT_NE(nullptr, from);
  // The target is the source's own name, still open in the context, so creation is refused before
  // anything is written.
  EXPECT_EQ(kErrCreate, dfile4createLike(&c4, path("SRC.DBF").c_str(), from));
  c4.errorCode = 0;
  // Index 32 of info is the byte after the single descriptor, where the terminator belongs.
  from->dataFile->info[kDbfFieldDescSize] = ' ';  // the terminator, as if the block had been damaged
  EXPECT_EQ(kErrData, dfile4createLike(&c4, path("like").c_str(), from));
  EXPECT_EQ(loc4::corruption, c4.errorLocation);
  EXPECT_FALSE(testsupport::file_exists(path("LIKE.DBF")));
  // Restored so the table closes normally.
  from->dataFile->info[kDbfFieldDescSize] = static_cast<std::uint8_t>(kDbfDescriptorEnd);
  c4.errorCode = 0;
  EXPECT_EQ(0, d4close(from));
}

}  // namespace
