// The salvaging open (d4openSalvage): the record count read from the file where the header's
// disagrees, the memo file found by the fields, refusal of what cannot be read reliably, and never
// a byte written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "dbf_builder.h"
#include "engine/bytes.h"
#include "engine/memo_format.h"
#include "engine_fixture.h"
#include "platform/platform.h"

namespace {

using dbftest::DbfBuilder;
using dbftest::EngineTest;
using dbftest::poke_le16;
using dbftest::poke_le32;
using testsupport::read_file;
using testsupport::write_file;

// NAME C10, AGE N3: records of 14 bytes, the header 97 bytes.
DbfBuilder people() {
  return DbfBuilder().field("NAME", 'C', 10).field("AGE", 'N', 3).records(3);
}
constexpr std::int64_t kWidth = 14;
constexpr std::int64_t kHeader = 97;

class Data4SalvageTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    c4.autoOpen = 0;
    c4.shareMode = 1;  // as the repair opens: exclusively
  }
  TABLE4* salvage(const std::string& bytes, const char* name = "T.DBF") {
    write_file(path(name), bytes);
    return d4openSalvage(&c4, path(name).c_str());
  }
  void expectNothingOpen(const char* name = "T.DBF") {
    EXPECT_EQ(0, c4.dataList.count);
    EXPECT_EQ(0, c4.dataFileList.count);
    EXPECT_EQ(PlatErr::none, plat_delete(path(name).c_str()));
  }
};

TEST_F(Data4SalvageTest, TheRecordCountComesFromTheFile) {
  const std::string sound = people().bytes();  // 3 records and the end-of-file byte
  const std::string bare = people().eof(false).bytes();
  struct Case {
    const char* what;
    std::string bytes;
    std::int32_t records;
    std::int64_t whole, partial, trailingAt, trailingBytes;
    int disagrees;
  };
  auto counted = [](std::string b, std::uint32_t n) {
    poke_le32(b, kDbfRecordCountOff, n);
    return b;
  };
  std::string deletedBeyond = counted(sound, 1);
  deletedBeyond[kHeader + 2 * kWidth] = '*';
  std::string damagedBeyond = counted(sound, 1);
  damagedBeyond[kHeader + 2 * kWidth] = '#';
  const Case cases[] = {
      {"sound", sound, 3, 3, 0, kHeader + 3 * kWidth + 1, 0, 0},
      {"sound, no end-of-file byte", bare, 3, 3, 0, kHeader + 3 * kWidth, 0, 0},
      {"count too high", counted(sound, 10), 3, 3, 0, kHeader + 3 * kWidth + 1, 0, 1},
      {"count of 4,000,000,000", counted(sound, 4000000000u), 3, 3, 0, kHeader + 3 * kWidth + 1, 0,
       1},
      {"count too low", counted(sound, 1), 3, 3, 0, kHeader + 3 * kWidth + 1, 0, 1},
      {"count 0", counted(sound, 0), 3, 3, 0, kHeader + 3 * kWidth + 1, 0, 1},
      {"cut in a record", sound.substr(0, kHeader + 2 * kWidth + 5), 2, 2, 5, kHeader + 2 * kWidth,
       5, 1},
      {"zeros after the records", counted(sound, 0) + std::string(2 * kWidth, '\0'), 3, 5, 1,
       kHeader + 3 * kWidth + 1, 2 * kWidth, 1},
      // An end-of-file byte and less than a record of junk is no record, even a record long.
      {"end-of-file byte and junk", counted(bare, 5) + '\x1A' + std::string(kWidth - 1, 'j'), 3, 3,
       kWidth, kHeader + 3 * kWidth + 1, kWidth - 1, 1},
      {"deleted record beyond the count", deletedBeyond, 3, 3, 0, kHeader + 3 * kWidth + 1, 0, 1},
      {"damaged mark beyond the count", damagedBeyond, 2, 3, 0, kHeader + 2 * kWidth, kWidth + 1,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TABLE4* t = salvage(c.bytes);
    ASSERT_NE(nullptr, t);
    const DBF4SALVAGE* found = d4salvage(t);
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(le32(reinterpret_cast<const std::uint8_t*>(c.bytes.data()) + kDbfRecordCountOff),
              found->headerCount);
    EXPECT_EQ(c.records, found->records);
    EXPECT_EQ(c.records, d4recCount(t));
    EXPECT_EQ(c.whole, found->wholeRecords);
    EXPECT_EQ(c.partial, found->partialBytes);
    EXPECT_EQ(c.trailingAt, found->trailingAt);
    EXPECT_EQ(c.trailingBytes, found->trailingBytes);
    EXPECT_EQ(c.disagrees, found->countDisagrees);
    // Every record read is the file's own, in order.
    int n = 0;
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
      ++n;
      EXPECT_EQ(c.bytes.substr(kHeader + (n - 1) * kWidth, kWidth), std::string(t->record, kWidth));
    }
    EXPECT_EQ(c.records, n);
    if (c.trailingBytes > 0) {
      std::string tail(static_cast<std::size_t>(c.trailingBytes), '\0');
      EXPECT_EQ(0, d4salvageReadBytes(t, found->trailingAt, tail.data(),
                                      static_cast<std::uint32_t>(tail.size())));
      EXPECT_EQ(c.bytes.substr(static_cast<std::size_t>(c.trailingAt)), tail);
    }
    EXPECT_EQ(0, d4close(t));
    EXPECT_EQ(c.bytes, read_file(path("T.DBF"))) << "a salvage writes nothing";
    EXPECT_TRUE(errors.empty());
    expectNothingOpen();
  }
  // The ordinary open stays strict.
  write_file(path("T.DBF"), counted(sound, 0));
  EXPECT_EQ(nullptr, d4open(&c4, path("T.DBF").c_str()));
  EXPECT_TRUE(raised(kErrData, loc4::corruption));
  c4.errorCode = 0;
  expectNothingOpen();
}

TEST_F(Data4SalvageTest, WhatCannotBeReadReliablyIsRefused) {
  const std::string sound = people().bytes();
  auto with = [&](auto change) {
    std::string b = sound;
    change(b);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int location;
  };
  const Case cases[] = {
      {"record length 0", with([](std::string& b) { poke_le16(b, kDbfRecordLenOff, 0); }),
       loc4::recordLengthZero},
      {"record length off",
       with([](std::string& b) { poke_le16(b, kDbfRecordLenOff, kWidth + 1); }),
       loc4::recordLengthMismatch},
      {"header length too long",
       [] {
         std::string b = people().records(40).bytes();  // long enough to hold such a header
         poke_le16(b, kDbfHeaderLenOff, kHeader + 300);
         return b;
       }(),
       loc4::headerLengthMismatch},
      {"header length 32", with([](std::string& b) { poke_le16(b, kDbfHeaderLenOff, 32); }),
       loc4::headerLengthMismatch},
      {"no terminator", with([](std::string& b) { b[kHeader - 1] = 'X'; }),
       loc4::descriptorsUnterminated},
      {"shorter than its header", sound.substr(0, kHeader - 4), loc4::headerShort},
      {"shorter than a header", sound.substr(0, 20), loc4::headerShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    EXPECT_EQ(nullptr, salvage(c.bytes));
    EXPECT_TRUE(raised(kErrData, c.location));
    c4.errorCode = 0;
    EXPECT_EQ(c.bytes, read_file(path("T.DBF")));
    expectNothingOpen();
  }
}

// A memo file of one memo "hello" at block 1 (block size 512).
std::string memoWithHello() {
  std::string m(1024, '\0');
  m[3] = 2;        // next free block
  m[6] = 2;        // block size 512
  m[512 + 3] = 1;  // type text
  m[512 + 7] = 5;  // length
  m.replace(512 + 8, 5, "hello");
  return m;
}

TEST_F(Data4SalvageTest, TheMemoFileIsFoundByTheFields) {
  // Version 0x03 (no memo bit) with a memo field whose first record refers to block 1.
  std::string bytes = DbfBuilder().field("NAME", 'C', 4).field("NOTE", 'M', 10).records(2).bytes();
  const std::size_t header = kDbfHeaderSize + 2 * kDbfFieldDescSize + 1;
  const std::size_t width = 15;
  bytes.replace(header + 5, 10, "         1");
  bytes.replace(header + width + 5, 10, std::string(10, ' '));
  write_file(path("T.FPT"), memoWithHello());
  TABLE4* t = salvage(bytes);
  ASSERT_NE(nullptr, t);
  ASSERT_NE(nullptr, t->dataFile->memoFile);
  EXPECT_EQ(1, d4salvage(t)->memoUnannounced);
  EXPECT_EQ(0, d4salvage(t)->countDisagrees);
  ASSERT_EQ(0, d4top(t));
  FIELDREF4* note = d4field(t, "NOTE");
  ASSERT_EQ(0, f4memoRead(note));
  EXPECT_EQ("hello", std::string(f4memoPtr(note), f4memoLen(note)));
  EXPECT_EQ(0, d4close(t));
  EXPECT_EQ(bytes, read_file(path("T.DBF")));
  // The strict open keeps to the version byte: no memo file.
  t = d4open(&c4, path("T.DBF").c_str());
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(nullptr, t->dataFile->memoFile);
  EXPECT_EQ(0, d4close(t));

  // Without the memo file: refused when a live record refers to a memo, naming the missing file.
  ASSERT_EQ(PlatErr::none, plat_delete(path("T.FPT").c_str()));
  errors.clear();
  EXPECT_EQ(nullptr, salvage(bytes));
  EXPECT_TRUE(raised(kErrOpen, loc4::memoFileMissing));
  c4.errorCode = 0;
  expectNothingOpen();
  // ... and opened without one when no live record does (a deleted record's reference is dropped).
  std::string noReference = bytes;
  noReference[header] = '*';
  errors.clear();
  t = salvage(noReference);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(nullptr, t->dataFile->memoFile);
  EXPECT_EQ(0, d4salvage(t)->memoUnannounced);
  EXPECT_EQ(0, d4close(t));
  expectNothingOpen();
}

}  // namespace
