// The account of a repair, end to end: the tool runs on a generated database with deleted records,
// damaged dates and unreadable memos, and its reindex.log must name every change exactly once, with
// the source's record numbers and values, and summaries that match the tables it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/date_repair.h"
#include "repair/repair_support.h"
#include "support/test_support.h"

using repairtest::readTable;
using testsupport::TempDir;

namespace {

// What the account must say about one table, worked out from the table before the repair.
struct Expected {
  std::vector<std::string> changes;  // the change lines, in record order
  long read = 0, written = 0, dropped = 0, dates = 0, memos = 0;
};

std::string digitsOnly(const std::string& s) {
  std::string d;
  for (char c : s) {
    if (c != ' ') d += c;
  }
  return d;
}

Expected expectedChanges(const std::string& db, const std::string& table) {
  Expected e;
  CODE4 c4;
  EXPECT_EQ(0, code4init(&c4));
  c4.errorHook = &repairtest::quietHook;
  c4.readOnly = 1;
  c4.autoOpen = 0;
  TABLE4* data = d4open(&c4, (db + "/" + table).c_str());
  EXPECT_NE(nullptr, data);
  if (data == nullptr) return e;
  const std::string fpt = db + "/" + table.substr(0, table.size() - 4) + ".fpt";
  const std::string memoFile = testsupport::file_exists(fpt) ? testsupport::read_file(fpt) : "";
  const std::uint64_t blockSize =
      memoFile.size() >= 8 ? (static_cast<unsigned char>(memoFile[6]) << 8) | static_cast<unsigned char>(memoFile[7]) : 0;
  for (int rc = d4top(data); rc == 0; rc = d4skip(data, 1)) {
    ++e.read;
    const std::string prefix = table + " record " + std::to_string(d4recNo(data)) + ": ";
    if (data->record[0] == '*') {
      ++e.dropped;
      e.changes.push_back(prefix + "deleted record dropped");
      continue;
    }
    ++e.written;
    for (int j = 1; j <= d4numFields(data); ++j) {
      FIELDREF4* f = d4fieldJ(data, j);
      if (f4type(f) == 'M' && f4memoRead(f) < 0) {
        // Which end of the memo file the reference runs past, from the bytes themselves.
        const std::uint64_t block = std::stoull(digitsOnly(std::string(f4ptr(f), f->len)));
        const char* why = block * blockSize >= memoFile.size() ? "block past the end of the memo file"
                                                               : "length past the end of the memo file";
        ++e.memos;
        e.changes.push_back(prefix + "field " + f->name + ": memo discarded (" + why + ")");
      } else if (f4type(f) == 'D') {
        std::string date(f4ptr(f), 8);
        const std::string stored = date;
        DBRepairDate(date.data());
        if (date != stored) {
          ++e.dates;
          e.changes.push_back(prefix + "field " + f->name + ": date \"" + stored + "\" repaired to \"" + date + "\"");
        }
      }
    }
  }
  (void)d4close(data);
  (void)code4shutdown(&c4);
  return e;
}

std::string summary(const std::string& table, const Expected& e) {
  return table + ": " + std::to_string(e.read) + " records read, " + std::to_string(e.written) + " written, " +
         std::to_string(e.dropped) + " dropped, " + std::to_string(e.dates) + " dates repaired, " +
         std::to_string(e.memos) +
         " memos discarded; the copy numbers the records it keeps 1, 2, 3, ... in the order of the record "
         "numbers above";
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

// One compaction as the account shows it: its change lines and its summary ("" when it was cut off).
struct Section {
  std::string table;
  std::vector<std::string> changes;
  std::string summary;
};

std::vector<Section> compactions(const std::vector<std::string>& account) {
  std::vector<Section> sections;
  for (const std::string& line : account) {
    const std::size_t colon = line.find(": compacting into ");
    if (colon != std::string::npos && line.find(' ') > colon) {
      sections.push_back({line.substr(0, colon), {}, ""});
      continue;
    }
    if (sections.empty() || !sections.back().summary.empty()) continue;
    Section& s = sections.back();
    if (line.rfind(s.table + " record ", 0) == 0) {
      s.changes.push_back(line);
    } else if (line.rfind(s.table + ": ", 0) == 0 && line.find(" records read, ") != std::string::npos) {
      s.summary = line;
    }
  }
  return sections;
}

struct Sample {
  TempDir dir;
  std::string db;
  Expected accounts, logs;
};

void makeDamagedSample(Sample& s) {
  ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(
      s.dir.path(), {"--accounts", "300", "--logs", "900", "--seed", "7", "--deleted", "10", "--bad-memos", "4"}));
  s.db = s.dir / "@Vorlane";
  s.accounts = expectedChanges(s.db, "accounts.dbf");
  s.logs = expectedChanges(s.db, "logs.dbf");
  // The sample must hold every kind of change, or this test would prove little.
  ASSERT_GT(s.accounts.dropped + s.logs.dropped, 0);
  ASSERT_GT(s.accounts.dates + s.logs.dates, 0);
  ASSERT_GT(s.logs.memos, 0);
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
