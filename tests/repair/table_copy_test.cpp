// The table copy, the index rebuild from the request tables' tag lists, and removing table files,
// in this process against small tables written byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/progress_display.h"
#include "db/database.h"
#include "db/test_session.h"
#include "engine/dbf_builder.h"
#include "engine/engine.h"
#include "engine/index/cdx_check.h"
#include "platform/platform.h"
#include "repair/data_file_fixture.h"
#include "repair/repair_support.h"
#include "repair/request_tables.h"
#include "support/test_support.h"

using repairtest::dataFile;
using repairtest::Field;
using repairtest::memoFile;
using repairtest::number;
using repairtest::readTable;
using testsupport::Child;
using testsupport::TempDir;

namespace {

// A display that counts what it is told, and can refuse the n-th step.
class CountingDisplay : public Corvel::Session::ProgressDisplay {
 public:
  bool Heading(const char*) override { return true; }
  bool Item(const char*) override { return true; }
  bool Detail(const char* text) override {
    details.push_back(text);
    return true;
  }
  bool SetPosition(int) override { return true; }
  // A step refuses only when the running count equals refuseStep; the count starts at 0 and is
  // incremented before the compare, so the default of -1 never refuses, and 2 refuses the second
  // step.
  bool Step() override { return ++steps != refuseStep; }
  bool Stop() override { return true; }
  bool Start(int total) override {
    starts.push_back(total);
    return true;
  }
  bool Query(int) override { return true; }
  bool Query() override { return true; }
  bool Pause() override { return true; }
  void Notify() override {}

  std::vector<int> starts;
  std::vector<std::string> details;
  int steps = 0;
  int refuseStep = -1;
};

// The session owns its display and deletes it.
class DisplaySession : public TestSession {
 public:
  // The display is made here and only its pointer is handed over; the reference stays so a test
  // can read its counts after a call.
  DisplaySession() : display(*new CountingDisplay) { SetProgressDisplay(&display); }
  CountingDisplay& display;
};




// Members are built in the order declared: dir and session must exist before db, which takes the
// session and the directory's path.
class TableCopy : public ::testing::Test {
 protected:
  std::string path(const char* name) { return dir / name; }
  TempDir dir;
  DisplaySession session;
  DBDatabase db{&session, dir.path().c_str()};
};

// Records 1 and 3 are deleted. Record 4 points at memo block 99999, which the memo file does not
// hold. The dates are expected back as 20030315 for 03000315 and 19980315 for 09800315.
TEST_F(TableCopy, KeepsLiveRecordsInOrderWithTheirMemosAndRepairsDates) {
  // Filled by memoFile with the block number of each memo, in order, so the records can point at
  // them.
  std::vector<int> b;
  testsupport::write_file(path("src.fpt"), memoFile(64, {"first", "second text"}, &b));
  const std::vector<Field> fields = {{"NAME", 'C', 5, 0}, {"AMOUNT", 'F', 8, 2}, {"NOTE", 'M', 10, 0},
                                     {"CDATE", 'D', 8, 0}};
  testsupport::write_file(
      path("src.dbf"),
      dataFile(fields, {std::string("*") + "rec1 " + "   12.50" + number(b[0], 10) + "98000315",
                        std::string(" ") + "rec2 " + "  123.45" + number(b[1], 10) + "03000315",
                        std::string("*") + "rec3 " + "    0.00" + std::string(10, ' ') + "20030315",
                        std::string(" ") + "rec4 " + "   -1.00" + number(99999, 10) + "09800315",
                        std::string(" ") + "rec5 " + "        " + std::string(10, ' ') + "        "}));

  ASSERT_TRUE(db.CopyTable("dst.dbf", "src.dbf")) << session.output;
  // One start, with a total of 5: each source record counts, deleted ones included.
  EXPECT_EQ(std::vector<int>{5}, session.display.starts);
  EXPECT_EQ(5, session.display.steps);
  // The record number counts source records, deleted ones included, so the bad memo of rec4 is
  // reported as record 4.
  EXPECT_NE(std::string::npos,
            session.output.find("Invalid data in field src.dbf.NOTE, record number 4; field contents "
                                "have been discarded.\n"))
      << session.output;

  const repairtest::TableImage copy = readTable(repairtest::findFile(dir.path(), "dst.dbf"));
  ASSERT_TRUE(copy.opened);
  EXPECT_EQ((std::vector<std::string>{"rec2 |  123.45|second text|20030315|",
                                      "rec4 |   -1.00||19980315|", "rec5 |        ||        |"}),
            copy.live);
  // Only the three live records are copied, so the copy's count is 3.
  EXPECT_EQ(3, copy.count);
  EXPECT_TRUE(copy.unreadable.empty());
  // The dates as they stand in the copy's records (the reader above repairs dates itself): the copy
  // stores them repaired. Header 32 + 4 * 32 + 1 bytes, records 32 bytes, CDATE at offset 24.
  const std::string bytes = testsupport::read_file(repairtest::findFile(dir.path(), "dst.dbf"));
  // A record is 1 flag + 5 + 8 + 10 + 8 = 32 bytes, and the header with four fields is 161, so the
  // file holds 161 + 96 + 1 bytes.
  ASSERT_EQ(161u + 3 * 32 + 1, bytes.size());
  EXPECT_EQ("20030315", bytes.substr(161 + 0 * 32 + 24, 8));
  EXPECT_EQ("19980315", bytes.substr(161 + 1 * 32 + 24, 8));
  EXPECT_EQ("        ", bytes.substr(161 + 2 * 32 + 24, 8));
  // The float field keeps its descriptor: type, size and decimals as in the source.
  EXPECT_EQ('F', bytes[32 + 32 + 11]);
  EXPECT_EQ(8, bytes[32 + 32 + 16]);
  EXPECT_EQ(2, bytes[32 + 32 + 17]);
  // The source is not changed.
  EXPECT_EQ(2, readTable(path("src.dbf")).deleted);
}

// A memo file that cannot be created (here a directory under its name, which the repair's check
// before the first step would have refused) fails the copy with one report naming the file and the
// system's reason, and leaves no half-made table behind.
TEST_F(TableCopy, AMemoFileThatCannotBeCreatedIsReportedOnceWithItsReason) {
  std::vector<int> b;
  testsupport::write_file(path("src.fpt"), memoFile(64, {"first"}, &b));
  testsupport::write_file(path("src.dbf"), dataFile({{"KEY", 'N', 10, 0}, {"NOTE", 'M', 10, 0}},
                                                    {" " + number(1, 10) + number(b[0], 10)}));
  // A directory under the memo file's name makes its creation fail.
  std::filesystem::create_directory(path("dst.fpt"));
  EXPECT_FALSE(db.CopyTable("dst.dbf", "src.dbf"));
  // One report: the status line with the create code, then the path, then the system's text for
  // the failure.
  EXPECT_EQ("*Creating File\nStatus -20 " + std::to_string(loc4::file4create) + "\n" +
                path("dst.fpt") + "\nIs a directory\n",
            session.output);
  // The data file is not left behind when its memo file fails.
  EXPECT_FALSE(std::filesystem::exists(path("dst.dbf")));
  EXPECT_TRUE(std::filesystem::is_directory(path("dst.fpt")));
}

TEST_F(TableCopy, AnEmptyOrAllDeletedSourceGivesAnEmptyTableWithItsFields) {
  const std::vector<Field> fields = {{"KEY", 'N', 10, 0}, {"TEXT", 'C', 4, 0}};
  for (const std::vector<std::string>& records :
       {std::vector<std::string>{}, std::vector<std::string>{"*" + number(1, 10) + "abcd",
                                                             "*" + number(2, 10) + "efgh"}}) {
    SCOPED_TRACE(records.size());
    testsupport::write_file(path("src.dbf"), dataFile(fields, records));
    ASSERT_TRUE(db.CopyTable("dst.dbf", "src.dbf")) << session.output;
    const std::string copy = testsupport::read_file(repairtest::findFile(dir.path(), "dst.dbf"));
    // The header alone is 32 bytes plus two 32-byte field descriptors plus the 1-byte terminator:
    // 97.
    ASSERT_GE(copy.size(), 32u * 3 + 1);
    // Header byte 4 is the low byte of the record count.
    EXPECT_EQ(0, copy[4]);                       // no records
    // Header byte 8 is the low byte of the header length, 97 for two fields.
    EXPECT_EQ(32 + 64 + 1, copy[8]);             // two fields
    EXPECT_EQ("KEY", copy.substr(32, 3));
    EXPECT_EQ("TEXT", copy.substr(64, 4));
  }
}

// The null-flags field is part of the record: left out, every null value would read as a value.
TEST_F(TableCopy, ATrailingNullFlagsFieldIsKeptWithItsBits) {
  std::string source = dbftest::DbfBuilder()
                           .version(kDbfVersionExtended)
                           .field("NAME", 'C', 5, 0, kDbfFieldFlagNullable)
                           .field("_NullFlags", '0', 1, 0, 0x05)
                           .records(2)
                           .bytes();
  // The extended header adds 263 bytes after the field terminator. Each record is 7 bytes: flag,
  // NAME of 5, and the 1-byte null flags.
  const std::size_t header = 32 + 2 * 32 + 1 + 263;
  // Record 2 starts 7 bytes after the header, and its null-flags byte is the last of its 7.
  source[header + 7 + 6] = '\x01';  // record 2: NAME is null
  testsupport::write_file(path("src.dbf"), source);
  ASSERT_TRUE(db.CopyTable("dst.dbf", "src.dbf")) << session.output;
  const std::string copy = testsupport::read_file(repairtest::findFile(dir.path(), "dst.dbf"));
  // Both records byte for byte, null flags included.
  EXPECT_EQ(source.substr(header, 2 * 7), copy.substr(header, 2 * 7));
  // Both field descriptors, so the null-flags field and NAME's nullable flag survive.
  EXPECT_EQ(source.substr(32, 64), copy.substr(32, 64));
}

TEST_F(TableCopy, StopsWhenTheDisplayAsksAndWhenTheSourceCannotBeOpened) {
  testsupport::write_file(path("src.dbf"),
                          dataFile({{"KEY", 'N', 10, 0}}, {" " + number(1, 10), " " + number(2, 10)}));
  // The copy fails on the second of its two record steps.
  session.display.refuseStep = 2;
  EXPECT_FALSE(db.CopyTable("dst.dbf", "src.dbf"));
  // A refusal by the display is expected to leave no message.
  EXPECT_EQ("", session.take());

  EXPECT_FALSE(db.CopyTable("dst2.dbf", "missing.dbf"));
  EXPECT_NE("", session.take());
  // An empty name means findFile found no such file.
  EXPECT_EQ("", repairtest::findFile(dir.path(), "dst2.dbf")) << "nothing is created";
}

// The tags of logs.dbf over four records: record 1 (status 4) is never indexed, nor is the
// deleted record 3; record 2 (status 4) and record 4 (status 9) are.
TEST(RequestTableTags, LeaveOutRecordOneAndDeletedRecords) {
  TempDir dir;
  // Empty lock files are put in the folder before Check runs.
  testsupport::write_file(dir / "session.lok", "");
  testsupport::write_file(dir / "exclude.lok", "");
  const std::vector<Field> fields = {{"KEY", 'N', 10, 0}, {"STATUS", 'N', 10, 0}};
  testsupport::write_file(dir / "logs.dbf",
                          dataFile(fields, {" " + number(1, 10) + number(4, 10), " " + number(2, 10) + number(4, 10),
                                            "*" + number(3, 10) + number(4, 10), " " + number(4, 10) + number(9, 10)}));
  {
    DisplaySession session;
    DBDatabase db(&session, dir.path().c_str());
    // The table may only be rebuilt once the check passes and the lock gives exclusive use.
    ASSERT_TRUE(db.Check(false));
    db.Lock(true);
    ASSERT_TRUE(db.exclusiveUse());
    ASSERT_TRUE(db.RebuildIndex("logs.dbf", kLogsTags, 12)) << session.output;
    // The total is records times tags: 4 records, 12 tags.
    EXPECT_EQ(std::vector<int>{4 * 12}, session.display.starts);
    EXPECT_EQ(std::vector<std::string>{"*Building new index file"}, session.display.details);
    EXPECT_EQ(4 * 12, session.display.steps);
  }

  // The index is read back by the engine directly; with autoOpen off, d4open does not open the
  // index with the table, and index4check is handed the file found on disk.
  CODE4 c4;
  ASSERT_EQ(0, code4init(&c4));
  c4.autoOpen = 0;
  TABLE4* data = d4open(&c4, (dir / "logs.dbf").c_str());
  ASSERT_NE(nullptr, data);
  CDX4REPORT report;
  ASSERT_EQ(0, index4check(data, repairtest::findFile(dir.path(), "logs.cdx").c_str(), &report));
  EXPECT_TRUE(report.ok());
  std::map<std::string, long> keys;
  for (const CDX4TAGREPORT& t : report.tags) keys[t.name] = t.keys;
  // KEY and STATUS hold records 2 and 4 only. COMPLETED and DELETED each hold one of them.
  const std::map<std::string, long> expected = {
      {"KEY", 2},  {"STATUS", 2}, {"ERROR", 0}, {"PENDPROC", 0}, {"ACTIVE", 0}, {"TRANSFERRE", 0},
      {"COMPLETED", 1}, {"VOID", 0}, {"DELETED", 1}, {"SAVED", 0}, {"SPECIAL", 0}, {"ACK", 0}};
  EXPECT_EQ(expected, keys);
  (void)d4close(data);
  (void)code4shutdown(&c4);
}

struct RemoveCase {
  const char* what;
  // Written with the content "x" before the call.
  std::vector<std::string> files;  // relative to the folder
  // Joined to the folder before it is handed to DeleteTableFiles.
  const char* given;               // the path handed over
  // The written files that must still exist afterwards.
  std::vector<std::string> remain;
};

TEST(DeleteTableFiles, RemovesTheThreeFilesOfATable) {
  const RemoveCase cases[] = {
      {"all three", {"t.dbf", "t.cdx", "t.fpt", "other.dbf"}, "t.dbf", {"other.dbf"}},
      {"data file only, no extension given", {"t.dbf"}, "t", {}},
      {"upper-case files", {"T.DBF", "T.CDX"}, "t.dbf", {}},
      {"a dot in the folder name", {"d.x/t.dbf", "d.x/t.fpt"}, "d.x/t", {}},
      {"none exist", {}, "t.dbf", {}},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh folder, and d.x is made in every case even where no file goes there.
    TempDir dir;
    std::filesystem::create_directories(dir / "d.x");
    for (const std::string& f : c.files) testsupport::write_file(dir / f, "x");
    TestSession session;
    DBDatabase db(&session, dir.path().c_str());
    // Success is expected even when none of the files exist, and with nothing said.
    EXPECT_TRUE(db.DeleteTableFiles((dir / c.given).c_str()));
    EXPECT_EQ("", session.output);
    for (const std::string& f : c.files) {
      // Each file written must exist exactly when the case lists it in remain.
      const bool kept = std::find(c.remain.begin(), c.remain.end(), f) != c.remain.end();
      EXPECT_EQ(kept, testsupport::file_exists(dir / f)) << f;
    }
  }
}

TEST(DeleteTableFiles, StopsAtADataFileHeldOpenElsewhere) {
  TempDir dir;
  for (const char* f : {"REINDEX.DBF", "REINDEX.CDX", "REINDEX.FPT"}) testsupport::write_file(dir / f, "x");
  // A child process keeps REINDEX.DBF open for shared reading until it is told to stop.
  Child holder(testsupport::kHoldFile, {dir / "REINDEX.DBF", "shared", "read"});
  // Waits until the child reports the file open, so the delete meets it held.
  holder.expect("held");
  TestSession session;
  DBDatabase db(&session, dir.path().c_str());
  EXPECT_FALSE(db.DeleteScratchTable());
  // The report starts with the data file's path.
  EXPECT_EQ(0u, session.output.find(dir / "REINDEX.DBF")) << session.output;
  // The index and memo files stay, so the removal stops at the data file.
  EXPECT_TRUE(testsupport::file_exists(dir / "REINDEX.CDX"));
  EXPECT_TRUE(testsupport::file_exists(dir / "REINDEX.FPT"));
  // Releases the child, which must then end with status 0.
  holder.send("done");
  EXPECT_EQ(0, holder.wait());
}

}  // namespace
