// The account of a repair, end to end: the tool runs on a generated database with deleted records,
// damaged dates and unreadable memos, and its reindex.log must name every change exactly once, with
// the source's record numbers and values, and summaries that match the tables it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "repair/account_support.h"
#include "repair/repair_support.h"
#include "support/test_support.h"

using repairtest::readTable;
using testsupport::TempDir;

namespace {

using namespace accounttest;

struct Sample {
  TempDir dir;
  std::string db;
  Expected accounts, logs;
};

// Puts `bytes` at `offset` into record `recNo` of a data file, found through its header.
void patchRecord(const std::string& path, long recNo, std::size_t offset, const std::string& bytes) {
  std::string file = testsupport::read_file(path);
  ASSERT_GT(file.size(), 32u);
  const std::size_t header = static_cast<unsigned char>(file[8]) | static_cast<unsigned char>(file[9]) << 8;
  const std::size_t width = static_cast<unsigned char>(file[10]) | static_cast<unsigned char>(file[11]) << 8;
  const std::size_t at = header + static_cast<std::size_t>(recNo - 1) * width + offset;
  ASSERT_LE(at + bytes.size(), file.size());
  file.replace(at, bytes.size(), bytes);
  testsupport::write_file(path, file);
}

// The offset in the record of the first memo field of a data file (0 when it has none).
std::size_t firstMemoOffset(const std::string& path) {
  const std::string file = testsupport::read_file(path);
  std::size_t offset = 1;
  for (std::size_t d = 32; d + 32 <= file.size() && file[d] != '\x0D'; d += 32) {
    if (file[d + 11] == 'M') return offset;
    offset += static_cast<unsigned char>(file[d + 16]);
  }
  return 0;
}

void makeDamagedSample(Sample& s) {
  ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(
      s.dir.path(), {"--accounts", "300", "--logs", "900", "--seed", "7", "--deleted", "10", "--bad-memos", "4"}));
  s.db = s.dir / "@Vorlane";
  // Damage that the generator does not make: a deletion mark that is neither blank nor "*", and a
  // memo reference that is no block number.
  ASSERT_NO_FATAL_FAILURE(patchRecord(s.db + "/logs.dbf", 3, 0, "#"));
  const std::size_t memo = firstMemoOffset(s.db + "/logs.dbf");
  ASSERT_NE(memo, 0u);
  ASSERT_NO_FATAL_FAILURE(patchRecord(s.db + "/logs.dbf", 9, memo, "        1x"));
  s.accounts = expectedChanges(s.db, "accounts.dbf");
  s.logs = expectedChanges(s.db, "logs.dbf");
  // The sample must hold every kind of change, or this test would prove little.
  ASSERT_GT(s.accounts.dropped + s.logs.dropped, 0);
  ASSERT_GT(s.accounts.dates + s.logs.dates, 0);
  ASSERT_GT(s.logs.memos, 0);
  ASSERT_EQ(s.logs.marks, 1);
  ASSERT_NE(std::find(s.logs.changes.begin(), s.logs.changes.end(),
                      "logs.dbf record 9: field DETAILS: memo discarded (reference is not a block number)"),
            s.logs.changes.end());
}

TEST(ChangeAccount, ARunNamesEveryChangeOnceAndItsSummariesMatchTheTables) {
  Sample s;
  ASSERT_NO_FATAL_FAILURE(makeDamagedSample(s));
  const testsupport::ProcessResult run = repairtest::runTool(s.dir.path());
  ASSERT_EQ(0, run.exit_code) << run.err;

  const std::string path = s.db + "/reindex.log";
  const std::vector<std::string> account = lines(testsupport::read_file(path));
  ASSERT_GE(account.size(), 3u);
  EXPECT_NE(account.front().find("keldrane-reindex " KELDRANE_VERSION ": run started at state 0"), std::string::npos)
      << account.front();
  EXPECT_EQ(account.back(), "Successful.");
  const std::vector<Section> sections = compactions(account);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].table, "accounts.dbf");
  EXPECT_EQ(sections[0].changes, s.accounts.changes);
  EXPECT_EQ(sections[0].summary, summary("accounts.dbf", s.accounts));
  EXPECT_EQ(sections[1].table, "logs.dbf");
  EXPECT_EQ(sections[1].changes, s.logs.changes);
  EXPECT_EQ(sections[1].summary, summary("logs.dbf", s.logs));

  // The summaries match the tables the repair wrote.
  EXPECT_EQ(static_cast<long>(readTable(s.db + "/accounts.dbf").count), s.accounts.written);
  EXPECT_EQ(static_cast<long>(readTable(s.db + "/logs.dbf").count), s.logs.written);

  // The console shows each table's summary and, before "Successful.", where the account is.
  const std::vector<std::string> screen = repairtest::screenLines(run.err);
  for (const auto& [table, e] : {std::pair{"accounts.dbf", &s.accounts}, std::pair{"logs.dbf", &s.logs}}) {
    const std::string line = std::string("Compacted ") + table + ": " + std::to_string(e->read) + " records read, " +
                             std::to_string(e->written) + " written, " + std::to_string(e->dropped) + " dropped, " +
                             std::to_string(e->dates) + " dates repaired, " + std::to_string(e->memos) +
                             " memos discarded";
    EXPECT_NE(std::find(screen.begin(), screen.end(), line), screen.end()) << line << "\n" << run.err;
  }
  const auto successful = std::find(screen.begin(), screen.end(), "Successful.");
  ASSERT_NE(successful, screen.end());
  ASSERT_NE(successful, screen.begin());
  EXPECT_EQ(*(successful - 1), "The changes of this repair are listed in " + path);

  // A second run appends its own account: nothing left to drop or repair.
  ASSERT_EQ(0, repairtest::runTool(s.dir.path()).exit_code);
  const std::vector<std::string> both = lines(testsupport::read_file(path));
  ASSERT_GT(both.size(), account.size());
  EXPECT_TRUE(std::equal(account.begin(), account.end(), both.begin()));
  const std::vector<Section> again = compactions(both);
  ASSERT_EQ(again.size(), 4u);
  EXPECT_TRUE(again[2].changes.empty() && again[3].changes.empty());
}

TEST(ChangeAccount, AnAccountThatCannotBeWrittenLeavesTheRepairSuccessful) {
  Sample s;
  ASSERT_NO_FATAL_FAILURE(makeDamagedSample(s));
  std::filesystem::create_directory(s.db + "/reindex.log");
  const testsupport::ProcessResult run = repairtest::runTool(s.dir.path());
  EXPECT_EQ(0, run.exit_code) << run.err;
  EXPECT_NE(run.err.find("Warning: the account of this repair cannot be written to " + s.db + "/reindex.log"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Successful.\n"), std::string::npos) << run.err;
  EXPECT_EQ(static_cast<long>(readTable(s.db + "/logs.dbf").count), s.logs.written);
}

}  // namespace
