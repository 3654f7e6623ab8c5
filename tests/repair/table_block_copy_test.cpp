// Installing a compacted table in blocks: the files are byte for byte those the record by record copy
// writes, and any scratch table that is not as the compaction leaves it goes the record way.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/test_session.h"
#include "engine/dbf_builder.h"
#include "repair/data_file_fixture.h"
#include "repair/repair_support.h"
#include "repair/typed_memo_fixture.h"
#include "support/test_support.h"

using repairtest::dataFile;
using repairtest::Field;
using repairtest::memoFile;
using repairtest::number;
using testsupport::TempDir;

namespace {




class BlockCopy : public ::testing::Test {
 protected:
  BlockCopy() {
    testsupport::write_file(dir / "session.lok", "");
    testsupport::write_file(dir / "exclude.lok", "");
    EXPECT_TRUE(db.Check(false));
    db.Lock(true);
    EXPECT_TRUE(db.exclusiveUse());
  }
  std::string path(const std::string& name) { return dir / name; }
  std::string bytes(const std::string& name) {
    const std::string found = repairtest::findFile(dir.path(), name);
    return found.empty() ? std::string("<missing>") : testsupport::read_file(found);
  }
  // Writes src.dbf (and src.fpt) and compacts it into scratch.dbf as the repair does.
  void compact(const std::vector<Field>& fields, const std::vector<std::string>& records,
               const std::string& memo = "") {
    testsupport::write_file(path("src.dbf"), dataFile(fields, records));
    if (!memo.empty()) testsupport::write_file(path("src.fpt"), memo);
    ASSERT_TRUE(db.CopyTable("scratch.dbf", "src.dbf")) << session.output;
    session.take();
  }
  // The record copy into rec.dbf (as the install falls back to it: the scratch table read as it
  // stands) and the block copy into blk.dbf: the same files.
  void expectSameFiles(DBDatabase::BlockCopy expected) {
    ASSERT_TRUE(db.CopyTable("rec.dbf", "scratch.dbf", nullptr, DBDatabase::CopySource::asIs)) << session.output;
    EXPECT_EQ(expected, db.BlockCopyTable("blk.dbf", "scratch.dbf")) << session.output;
    ASSERT_TRUE(db.InstallTable("inst.dbf", "scratch.dbf")) << session.output;
    EXPECT_EQ("", session.take());
    const std::string data = bytes("rec.dbf");
    const std::string memo = bytes("rec.fpt");
    if (expected == DBDatabase::BlockCopy::copied) {
      EXPECT_EQ(data, bytes("blk.dbf"));
      EXPECT_EQ(memo, bytes("blk.fpt"));
    }
    EXPECT_EQ(data, bytes("inst.dbf"));
    EXPECT_EQ(memo, bytes("inst.fpt"));
  }

  TempDir dir;
  TestSession session;
  DBDatabase db{&session, dir.path().c_str()};
};

const std::vector<Field> kMemoFields = {{"NAME", 'C', 5, 0}, {"AMOUNT", 'F', 8, 2}, {"NOTE", 'M', 10, 0},
                                        {"CDATE", 'D', 8, 0}, {"MORE", 'M', 10, 0}};

// Records of kMemoFields: deleted ones, damaged dates, empty memos, one unreadable memo reference, and
// memo texts of the given sizes.
void memoTable(int blockSize, const std::vector<std::size_t>& sizes, std::vector<std::string>* records,
               std::string* memo) {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < sizes.size(); ++i) texts.push_back(std::string(sizes[i], static_cast<char>('a' + i % 26)));
  std::vector<int> b;
  *memo = memoFile(blockSize, texts, &b);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string note = i % 4 == 3 ? std::string(10, ' ') : number(b[i], 10);
    const std::string more = i % 3 == 0 ? number(b[(i + 1) % b.size()], 10) : std::string(10, ' ');
    const std::string date = i % 2 == 0 ? "98000315" : "20030315";
    records->push_back(std::string(i % 5 == 4 ? "*" : " ") + "rec" + std::to_string(i % 10) + " " +
                       number(static_cast<long>(i), 5) + ".00" + note + date + more);
  }
  records->push_back(std::string(" ") + "bad  " + "    1.00" + number(999999, 10) + "20010101" + std::string(10, ' '));
}

}  // namespace

TEST_F(BlockCopy, WritesTheFilesOfTheRecordCopy) {
  struct Case {
    const char* what;
    int blockSize;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Case> cases = {
      {"small memos in 64-byte blocks", 64, {20, 56, 57, 120, 200, 1, 64, 0x1F}},
      {"memos over many 512-byte blocks", 512, {5000, 504, 505, 1, 70000}},
      {"a memo larger than the read window", 33, {3 << 20, 10, 1 << 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> records;
    std::string memo;
    memoTable(c.blockSize, c.sizes, &records, &memo);
    ASSERT_NO_FATAL_FAILURE(compact(kMemoFields, records, memo));
    expectSameFiles(DBDatabase::BlockCopy::copied);
  }
}

TEST_F(BlockCopy, TablesWithoutMemosOrRecords) {
  const std::vector<Field> fields = {{"KEY", 'N', 10, 0}, {"DAY", 'D', 8, 0}, {"TEXT", 'C', 4, 0}};
  ASSERT_NO_FATAL_FAILURE(compact(fields, {" " + number(1, 10) + "99991231abcd", "*" + number(2, 10) + "        efgh",
                                           " " + number(3, 10) + "        ijkl"}));
  expectSameFiles(DBDatabase::BlockCopy::copied);
  ASSERT_NO_FATAL_FAILURE(compact(fields, {}));
  expectSameFiles(DBDatabase::BlockCopy::copied);
  std::vector<int> none;
  ASSERT_NO_FATAL_FAILURE(compact(kMemoFields, {}, memoFile(64, {}, &none)));
  expectSameFiles(DBDatabase::BlockCopy::copied);
}

// Each change makes the scratch table differ from what the compaction writes: the install falls back
// to the record copy, and its files are those of the record copy.
TEST_F(BlockCopy, FallsBackWhenTheScratchTableIsNotAsCompacted) {
  std::vector<std::string> records;
  std::string memo;
  memoTable(64, {30, 100, 5, 70, 64, 2}, &records, &memo);
  ASSERT_NO_FATAL_FAILURE(compact(kMemoFields, records, memo));
  const std::string data = bytes("scratch.dbf");
  const std::string memos = bytes("scratch.fpt");
  const std::size_t header = 32 + 32 * kMemoFields.size() + 1;
  const std::size_t width = 1 + 5 + 8 + 10 + 8 + 10;
  const std::size_t note = header + width + 1 + 5 + 8;  // NOTE of the second record
  struct Plant {
    const char* what;
    std::function<void(std::string& d, std::string& m)> change;
  };
  const Plant plants[] = {
      {"a deleted record", [&](std::string& d, std::string&) { d[header + width] = '*'; }},
      {"a date the repair would change",
       [&](std::string& d, std::string&) { std::memcpy(&d[note + 10], "98000315", 8); }},
      {"two memo references swapped",
       [&](std::string& d, std::string&) {
         std::string first = d.substr(note - width, 10);
         d.replace(note - width, 10, d.substr(note, 10));
         d.replace(note, 10, first);
       }},
      {"bytes after a memo text", [&](std::string&, std::string& m) { m[512 + 8 + 30] = 'x'; }},
      {"a block after the last memo",
       [&](std::string&, std::string& m) { m += std::string(64, '\0'); }},
      {"the table flags", [&](std::string& d, std::string&) { d[28] = 1; }},
      {"bytes after the records", [&](std::string& d, std::string&) { d += "x"; }},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.what);
    std::string d = data, m = memos;
    p.change(d, m);
    testsupport::write_file(repairtest::findFile(dir.path(), "scratch.dbf"), d);
    testsupport::write_file(repairtest::findFile(dir.path(), "scratch.fpt"), m);
    expectSameFiles(DBDatabase::BlockCopy::notSame);
  }
}

// Memos of other programs: block types other than text, and memos of length 0. The compaction keeps
// each as it is, the record copy of the install does too, and the block copy -- whose proof covers
// the block types -- writes the same bytes. Also after a type in the scratch table was changed: the
// record copy would write that type as well.
TEST_F(BlockCopy, KeepsTheTypesAndTheEmptyMemosOfOtherWriters) {
  const std::vector<std::pair<std::uint32_t, std::string>> memos = {
      {0x10, std::string("\x03\x00N\x00\x00\x00\x00\x00\x00\xF0\x3F", 11)},
      {0x13, ""},
      {0x00, std::string(100, '\x1A')},
      {1, std::string("a\0b", 3)},
      {0x11, ""}};
  for (const int blockSize : {64, 512}) {
    SCOPED_TRACE(blockSize);
    std::vector<int> b;
    const std::string memo = repairtest::typedMemoFile(blockSize, memos, &b);
    std::vector<std::string> records;
    for (std::size_t i = 0; i < memos.size(); ++i) {
      const std::string more = i == 1 ? number(b[4], 10) : std::string(10, ' ');
      records.push_back(std::string(i == 2 ? "*" : " ") + "rec" + std::to_string(i) + " " +
                        number(static_cast<long>(i), 5) + ".00" + number(b[i], 10) + "20030315" +
                        more);
    }
    ASSERT_NO_FATAL_FAILURE(compact(kMemoFields, records, memo));
    // The scratch table holds every memo of the live records as it was: type and length included.
    const auto slots = repairtest::memoSlots(repairtest::findFile(dir.path(), "scratch.dbf"),
                                             repairtest::findFile(dir.path(), "scratch.fpt"));
    ASSERT_EQ(4u, slots.size());
    const std::size_t live[] = {0, 1, 3, 4};
    for (std::size_t r = 0; r < 4; ++r) {
      SCOPED_TRACE(r);
      ASSERT_EQ(2u, slots[r].size());
      EXPECT_EQ(repairtest::MemoSlot::present, slots[r][0].kind);
      EXPECT_EQ(memos[live[r]].first, slots[r][0].memo.type);
      EXPECT_EQ(memos[live[r]].second, slots[r][0].memo.bytes);
    }
    EXPECT_EQ(0x11u, slots[1][1].memo.type);
    EXPECT_EQ(repairtest::MemoSlot::present, slots[1][1].kind);
    expectSameFiles(DBDatabase::BlockCopy::copied);
    // Another type in the scratch table: still the bytes of the record copy, which keeps it.
    std::string m = bytes("scratch.fpt");
    const std::size_t first = (512 + static_cast<std::size_t>(blockSize) - 1) /
                              static_cast<std::size_t>(blockSize) *
                              static_cast<std::size_t>(blockSize);
    m[first + 3] = 0x42;
    testsupport::write_file(repairtest::findFile(dir.path(), "scratch.fpt"), m);
    expectSameFiles(DBDatabase::BlockCopy::copied);
    EXPECT_EQ('\x42', bytes("inst.fpt")[first + 3]);
  }
}

TEST_F(BlockCopy, OnlyForADatabaseHeldExclusively) {
  ASSERT_NO_FATAL_FAILURE(compact({{"KEY", 'N', 10, 0}}, {" " + number(1, 10)}));
  TestSession other;
  DBDatabase shared(&other, dir.path().c_str());
  EXPECT_EQ(DBDatabase::BlockCopy::notSame, shared.BlockCopyTable("blk.dbf", "scratch.dbf"));
}
