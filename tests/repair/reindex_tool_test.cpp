// The repair tool as the operator runs it: the real executable in a child process, on sample
// databases written by the sample generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/db_session.h"
#include "db/database.h"
#include "db/test_session.h"
#include "platform/platform.h"
#include "repair/repair_support.h"
#include "repair/request_tables.h"
#include "support/test_support.h"

using repairtest::readTable;
using repairtest::runTool;
using repairtest::screenLines;
using repairtest::snapshot;
using repairtest::TableImage;
using testsupport::Child;
using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

constexpr const char kPause[] = "Press 'Enter' to continue.";

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The progress lines of a run (caption, items, details, the verdict), in order; error texts left out.
std::vector<std::string> progressLines(const std::string& err) {
  static const char* const kProgress[] = {
      "Reindexing @Vorlane tables",   "    accounts.dbf",
      "    logs.dbf",                  "        Compacting table",
      "        Installing compacted table", "        Building new index file",
      "Successful.",                  "Failed"};
  std::vector<std::string> out;
  for (const std::string& line : screenLines(err)) {
    for (const char* p : kProgress) {
      if (line == p) out.push_back(line);
    }
  }
  return out;
}

const std::vector<std::string> kAccountsLines = {"    accounts.dbf", "        Compacting table",
                                                 "    accounts.dbf", "        Installing compacted table",
                                                 "        Building new index file"};
const std::vector<std::string> kLogsLines = {"    logs.dbf", "        Compacting table", "    logs.dbf",
                                             "        Installing compacted table",
                                             "        Building new index file"};

std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class ReindexTool : public ::testing::Test {
 protected:
  void make(std::vector<std::string> options) {
    ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(dir.path(), options));
    accounts = readTable(db + "/accounts.dbf");
    logs = readTable(db + "/logs.dbf");
    ASSERT_TRUE(accounts.opened && logs.opened);
    before = snapshot(db);
  }

  // The repaired table: its live records as the original's, nothing deleted, no date left to repair,
  // every memo readable.
  void expectRepaired(const char* name, const TableImage& original) {
    const TableImage now = readTable(db + "/" + name);
    ASSERT_TRUE(now.opened) << name;
    EXPECT_EQ(original.live, now.live) << name;
    EXPECT_EQ(static_cast<long>(original.live.size()), now.count) << name;
    EXPECT_EQ(0, now.deleted) << name;
    EXPECT_EQ(0, now.unrepairedDates) << name;
    EXPECT_TRUE(now.unreadable.empty()) << name;
  }

  void expectIndexSound(const char* name) {
    const ProcessResult r = testsupport::run_process({repairtest::tool("cdxcheck"), db + "/" + name});
    EXPECT_EQ(0, r.exit_code) << name << "\n" << r.out << r.err;
  }

  void expectNoScratchFiles() {
    for (const char* f : {"reindex.dbf", "reindex.fpt", "reindex.cdx"}) {
      EXPECT_EQ("", repairtest::findFile(db, f)) << f;
    }
  }

  // Makes the scratch table as an earlier run left it after compacting `table`, and sets STATE.
  void leaveScratchOf(const char* table, int state) {
    TestSession session;
    DBDatabase database(&session, db.c_str());
    ASSERT_TRUE(database.CopyTable("reindex.dbf", table)) << session.output;
    ASSERT_EQ(0, dfile4markWholeCopy(database.Context(), (db + "/reindex.dbf").c_str()));  // as a compaction ends
    repairtest::writeIndexing(db, {std::to_string(state)});
  }

  TempDir dir;
  std::string db = dir / "@Vorlane";
  TableImage accounts;
  TableImage logs;
  std::map<std::string, std::string> before;
};

TEST_F(ReindexTool, AFullRunRepairsBothTablesAndShowsItsProgress) {
  make({"--accounts", "60", "--logs", "300", "--seed", "1", "--bad-memos", "3"});
  // The sample has what the repair is for: deleted records (record 1 among them with this seed),
  // damaged dates and unreadable memos.
  ASSERT_GT(accounts.deleted, 0);
  ASSERT_GT(logs.deleted, 0);
  ASSERT_GT(logs.unrepairedDates, 0);
  ASSERT_FALSE(logs.unreadable.empty());
  ASSERT_EQ(std::string(10 - 1, ' ') + "2", accounts.live.front().substr(0, 10));

  const ProcessResult r = runTool(dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ(join({{"Reindexing @Vorlane tables"}, kAccountsLines, kLogsLines, {"Successful."}}),
            progressLines(r.err));
  // Four copies and two index builds, each written as lines (standard error is a pipe) that reach
  // the end; no pause, since standard input is no terminal.
  EXPECT_EQ(6, countOf(r.err, "\n        100%\n"));
  EXPECT_EQ(std::string::npos, r.err.find('\r'));
  EXPECT_EQ(std::string::npos, r.err.find(kPause));
  EXPECT_EQ(r.err.size() - std::strlen("\nSuccessful.\n"), r.err.rfind("\nSuccessful.\n"));
  for (const auto& [record, field] : logs.unreadable) {
    EXPECT_EQ(1, countOf(r.err, "Invalid data in field logs.dbf." + field + ", record number " +
                                    std::to_string(record) + "; field contents have been discarded.\n"))
        << field << " " << record;
  }

  expectRepaired("accounts.dbf", accounts);
  expectRepaired("logs.dbf", logs);
  expectIndexSound("accounts.dbf");
  expectIndexSound("logs.dbf");
  expectNoScratchFiles();
  EXPECT_EQ(0, repairtest::readState(db));

  // An independent reader sees the same records.
  const ProcessResult py = testsupport::run_process(
      {"/usr/bin/python3", "-c",
       "import dbf,sys\n"
       "for name in sys.argv[1:]:\n"
       "  t=dbf.Table(name); t.open()\n"
       "  print(len(t), ','.join(str(r.key) for r in t))\n"
       "  if 'logs' in name: [(r.details, r.message, r.history) for r in t]\n",
       db + "/accounts.dbf", db + "/logs.dbf"});
  ASSERT_EQ(0, py.exit_code) << py.err;
  std::string expected;
  for (const TableImage* t : {&accounts, &logs}) {
    expected += std::to_string(t->live.size()) + " ";
    for (std::size_t i = 0; i < t->live.size(); ++i) {
      expected += (i ? "," : "") + std::to_string(std::stol(t->live[i].substr(0, 10)));
    }
    expected += "\n";
  }
  EXPECT_EQ(expected, py.out);
}

TEST_F(ReindexTool, AnEvenSeedKeepsRecordOneAndTheRunIsRepeatable) {
  make({"--accounts", "40", "--logs", "120", "--seed", "2", "--bad-memos", "0"});
  ProcessResult r = runTool(dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  auto first = snapshot(db);
  expectRepaired("logs.dbf", logs);
  // A second run over repaired tables changes nothing but rewrites them (and adds its account).
  r = runTool(dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  auto second = snapshot(db);
  ASSERT_EQ(1u, second.count("reindex.log"));
  EXPECT_EQ(0u, second["reindex.log"].find(first["reindex.log"])) << "the second account follows the first";
  second.erase("reindex.log");
  first.erase("reindex.log");
  EXPECT_EQ(first, second);
}

struct ResumeCase {
  int state;
  const char* scratchOf;  // table compacted into reindex.dbf by the earlier run, or null
  bool accountsRepaired;
};

TEST_F(ReindexTool, ARunResumesAtTheStoredState) {
  const ResumeCase cases[] = {
      {1, "accounts.dbf", true},
      {2, nullptr, false},
      {3, "logs.dbf", false},
  };
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE("STATE " + std::to_string(c.state));
    testsupport::remove_tree(db);
    make({"--accounts", "50", "--logs", "150", "--seed", "3", "--bad-memos", "2"});
    if (c.scratchOf != nullptr) {
      ASSERT_NO_FATAL_FAILURE(leaveScratchOf(c.scratchOf, c.state));
    } else {
      repairtest::writeIndexing(db, {std::to_string(c.state)});
    }
    const std::string accountsBytes = testsupport::read_file(db + "/accounts.dbf");

    const ProcessResult r = runTool(dir.path());
    EXPECT_EQ(0, r.exit_code) << r.err;
    std::vector<std::string> expected = {"Reindexing @Vorlane tables"};
    if (c.state == 1) expected.insert(expected.end(), kAccountsLines.begin() + 2, kAccountsLines.end());
    expected.insert(expected.end(), kLogsLines.begin() + (c.state == 3 ? 2 : 0), kLogsLines.end());
    expected.push_back("Successful.");
    EXPECT_EQ(expected, progressLines(r.err));
    if (c.accountsRepaired) {
      expectRepaired("accounts.dbf", accounts);
      expectIndexSound("accounts.dbf");
    } else {
      EXPECT_EQ(accountsBytes, testsupport::read_file(db + "/accounts.dbf"));
    }
    expectRepaired("logs.dbf", logs);
    expectIndexSound("logs.dbf");
    expectNoScratchFiles();
    EXPECT_EQ(0, repairtest::readState(db));
  }
}

TEST_F(ReindexTool, AnUnknownStateIsRefusedAndNothingChanges) {
  for (const int state : {7, 5, -1}) {
    SCOPED_TRACE(state);
    testsupport::remove_tree(db);
    make({"--accounts", "20", "--logs", "30"});
    repairtest::writeIndexing(db, {std::to_string(state)});
    before = snapshot(db);
    const ProcessResult r = runTool(dir.path());
    EXPECT_EQ(255, r.exit_code);
    EXPECT_EQ((std::vector<std::string>{"Reindexing @Vorlane tables",
                                        "Initial value of Indexing.State (" + std::to_string(state) +
                                            ") is unknown",
                                        "Failed"}),
              screenLines(r.err.substr(0, r.err.rfind(kPause))));
    EXPECT_EQ(before, snapshot(db));
  }
}

struct IndexingCase {
  const char* what;
  std::vector<std::string> records;
  const char* field;
  char type;
  int length;
};

TEST_F(ReindexTool, AMissingEmptyOrForeignIndexingTableStartsAtTheBeginning) {
  const IndexingCase cases[] = {
      {"empty", {}, "STATE", 'N', 10},
      {"wrong field", {"2"}, "PHASE", 'C', 5},
      {"blank state", {""}, "STATE", 'N', 10},
  };
  for (const IndexingCase& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::remove_tree(db);
    make({"--accounts", "20", "--logs", "40", "--seed", "4"});
    repairtest::writeIndexing(db, c.records, c.field, c.type, c.length);
    const ProcessResult r = runTool(dir.path());
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(join({{"Reindexing @Vorlane tables"}, kAccountsLines, kLogsLines, {"Successful."}}),
              progressLines(r.err));
    expectRepaired("accounts.dbf", accounts);
    expectRepaired("logs.dbf", logs);
    const TableImage indexing = readTable(repairtest::findFile(db, "indexing.dbf"));
    ASSERT_EQ(1u, indexing.live.size());
    EXPECT_EQ("         0|", indexing.live[0]);
  }
}

TEST_F(ReindexTool, ADatabaseInUseElsewhereIsLeftAlone) {
  make({"--accounts", "20", "--logs", "30"});
  Child holder(testsupport::kHoldFile, {db + "/session.lok", "shared", "read"});
  holder.expect("held");
  const ProcessResult r = runTool(dir.path());
  EXPECT_EQ(255, r.exit_code);
  EXPECT_EQ((std::vector<std::string>{"Reindexing @Vorlane tables",
                                      "DB cannot be locked for exclusive use " + db, "Failed"}),
            screenLines(r.err.substr(0, r.err.rfind(kPause))));
  EXPECT_EQ(before, snapshot(db));
  holder.send("done");
  EXPECT_EQ(0, holder.wait());
}

TEST_F(ReindexTool, ABusyExcludeLockEndsTheRunAfterItsRetries) {
  make({"--accounts", "10", "--logs", "10"});
  Child holder(testsupport::kHoldFile, {db + "/exclude.lok", "unshared", "read"});
  holder.expect("held");
  const ProcessResult r = runTool(dir.path());
  EXPECT_EQ(255, r.exit_code);
  // Both the quiet check (for its shared hold) and the exclusive lock try for about ten seconds.
  const std::string busy = "Cannot obtain lock file " + db + "/exclude.lok";
  EXPECT_EQ((std::vector<std::string>{"Reindexing @Vorlane tables", busy, busy, "Failed"}),
            screenLines(r.err.substr(0, r.err.rfind(kPause))));
  EXPECT_EQ(before, snapshot(db));
  holder.send("done");
  EXPECT_EQ(0, holder.wait());
}

TEST_F(ReindexTool, AScratchTableHeldOpenAtTheEndIsReportedAndLeft) {
  make({"--accounts", "10", "--logs", "20", "--seed", "6"});
  // An earlier run finished its last step (logs.dbf installed from the scratch table, its index
  // built); only the clean-up is left.
  ASSERT_NO_FATAL_FAILURE(leaveScratchOf("logs.dbf", 4));
  {
    TestSession session;
    DBDatabase database(&session, db.c_str());
    (void)database.Check(true);
    database.Lock(true);
    ASSERT_TRUE(database.exclusiveUse()) << session.output;
    ASSERT_TRUE(database.InstallTable("logs.dbf", "reindex.dbf", DBDatabase::InstallFlush::now)) << session.output;
    ASSERT_TRUE(database.RebuildIndex("logs.dbf", kLogsTags, 12)) << session.output;
  }
  const std::string scratch = repairtest::findFile(db, "reindex.dbf");
  ASSERT_NE("", scratch);
  Child holder(testsupport::kHoldFile, {scratch, "shared", "read"});
  holder.expect("held");
  const ProcessResult r = runTool(dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  const std::vector<std::string> lines = screenLines(r.err.substr(0, r.err.rfind(kPause)));
  ASSERT_EQ(5u, lines.size()) << r.err;
  EXPECT_EQ("Reindexing @Vorlane tables", lines[0]);
  EXPECT_EQ(scratch, lines[1]);  // the file as it is on disk, then the system's text
  EXPECT_EQ("The file is being used by another process", lines[2]);
  EXPECT_EQ("The changes of this repair are listed in " + db + "/reindex.log", lines[3]);
  EXPECT_EQ("Successful.", lines.back());
  EXPECT_NE("", repairtest::findFile(db, "reindex.dbf"));
  EXPECT_NE("", repairtest::findFile(db, "reindex.fpt")) << "files behind the held one stay";
  EXPECT_EQ(0, repairtest::readState(db));
  holder.send("done");
  EXPECT_EQ(0, holder.wait());
}

// The names in a directory, sorted, each followed by a blank.
std::string namesIn(const std::string& dir) {
  std::vector<std::string> all;
  for (const auto& e : std::filesystem::directory_iterator(dir)) all.push_back(e.path().filename());
  std::sort(all.begin(), all.end());
  std::string names;
  for (const std::string& n : all) names += n + " ";
  return names;
}

// Opens each table with python3-dbf by the name given and prints its record count; the memo texts
// of logs are read, so its memo file must be found by the table's own spelling.
ProcessResult pythonCounts(const std::vector<std::string>& tables) {
  std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                   "import dbf,sys\n"
                                   "for name in sys.argv[1:]:\n"
                                   "  t=dbf.Table(name); t.open()\n"
                                   "  if 'logs' in name.lower(): [(r.details, r.message, r.history) for r in t]\n"
                                   "  print(len(t))\n"};
  argv.insert(argv.end(), tables.begin(), tables.end());
  return testsupport::run_process(argv);
}

struct SpellingCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> renamed;  // sample name -> name on disk
  const char* accountsTable;
  const char* logsTable;
  std::vector<std::string> created;  // the new files of a full run, as they must be spelled
};

// New files take the spelling of the table beside them, or lower case; existing files keep theirs.
TEST_F(ReindexTool, NewFilesAreSpelledLikeTheTablesBesideThem) {
  const SpellingCase cases[] = {
      {"lower case", {}, "accounts.dbf", "logs.dbf", {"accounts.cdx", "indexing.dbf", "logs.cdx", "reindex.log"}},
      {"upper case",
       {{"accounts.dbf", "ACCOUNTS.DBF"}, {"logs.dbf", "LOGS.DBF"}, {"logs.fpt", "LOGS.FPT"}},
       "ACCOUNTS.DBF",
       "LOGS.DBF",
       {"ACCOUNTS.CDX", "LOGS.CDX", "indexing.dbf", "reindex.log"}},
  };
  for (const SpellingCase& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::remove_tree(db);
    make({"--accounts", "30", "--logs", "80", "--seed", "7"});
    for (const auto& [from, to] : c.renamed) std::filesystem::rename(db + "/" + from, db + "/" + to);
    std::vector<std::string> expected;
    for (const auto& e : std::filesystem::directory_iterator(db)) expected.push_back(e.path().filename());
    expected.insert(expected.end(), c.created.begin(), c.created.end());
    std::sort(expected.begin(), expected.end());
    std::string expectedNames;
    for (const std::string& n : expected) expectedNames += n + " ";

    const ProcessResult r = runTool(dir.path());
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(expectedNames, namesIn(db));
    EXPECT_EQ(std::string::npos, r.err.find("\r\n")) << "console lines end with \\n alone";
    expectRepaired(c.accountsTable, accounts);
    expectRepaired(c.logsTable, logs);
    expectIndexSound(c.accountsTable);
    expectIndexSound(c.logsTable);
    const ProcessResult py = pythonCounts({db + "/" + c.accountsTable, db + "/" + c.logsTable});
    ASSERT_EQ(0, py.exit_code) << py.err;
    EXPECT_EQ(std::to_string(accounts.live.size()) + "\n" + std::to_string(logs.live.size()) + "\n", py.out);
  }
}

// Two spellings of one table: the engine opens the one spelled as it asks (upper case), and the new
// index follows that one; the other is left as it was.
TEST_F(ReindexTool, TwoSpellingsOfATableTheOneOpenedGetsTheIndex) {
  make({"--accounts", "20", "--logs", "40", "--seed", "8"});
  std::filesystem::copy_file(db + "/logs.dbf", db + "/LOGS.DBF");
  const std::string lowerBytes = testsupport::read_file(db + "/logs.dbf");
  const ProcessResult r = runTool(dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_TRUE(testsupport::file_exists(db + "/LOGS.CDX"));
  EXPECT_FALSE(std::filesystem::exists(db + "/logs.cdx"));
  EXPECT_TRUE(testsupport::file_exists(db + "/accounts.cdx"));
  EXPECT_EQ(lowerBytes, testsupport::read_file(db + "/logs.dbf"));
  expectIndexSound("LOGS.DBF");
}

struct LinkCase {
  const char* what;
  bool scratchSymbolic;   // reindex.dbf: a symbolic link (else a hard link) to a file elsewhere
  bool indexSymbolic;     // accounts.cdx: likewise
};

// Links planted in the database directory: the run removes them and creates its files in their
// place; the files they point to stay byte for byte as they were.
TEST_F(ReindexTool, LinksInTheDatabaseAreReplacedNeverWrittenThrough) {
  const LinkCase cases[] = {{"symbolic scratch, hard index", true, false},
                            {"hard scratch, symbolic index", false, true}};
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::remove_tree(db);
    testsupport::remove_tree(dir / "elsewhere");
    make({"--accounts", "20", "--logs", "40", "--seed", "9"});
    std::filesystem::create_directory(dir / "elsewhere");
    const std::string scratchTarget = dir / "elsewhere/passwd";
    const std::string indexTarget = dir / "elsewhere/ledger";
    testsupport::write_file(scratchTarget, "root:x:0:0::/root:/bin/sh\n");
    testsupport::write_file(indexTarget, std::string(3000, 'L'));
    const auto plant = [](bool symbolic, const std::string& target, const std::string& name) {
      if (symbolic) {
        std::filesystem::create_symlink(target, name);
      } else {
        std::filesystem::create_hard_link(target, name);
      }
    };
    plant(c.scratchSymbolic, scratchTarget, db + "/reindex.dbf");
    plant(c.indexSymbolic, indexTarget, db + "/accounts.cdx");
    // A database whose earlier runs finished: its state is 0. (Without a readable state a scratch
    // table stops the run before anything is written, which the damaged-input tests cover.)
    repairtest::writeIndexing(db, {"0"});

    const ProcessResult r = runTool(dir.path());
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ("root:x:0:0::/root:/bin/sh\n", testsupport::read_file(scratchTarget));
    EXPECT_EQ(std::string(3000, 'L'), testsupport::read_file(indexTarget));
    EXPECT_EQ(1u, std::filesystem::hard_link_count(scratchTarget));
    EXPECT_EQ(1u, std::filesystem::hard_link_count(indexTarget));
    EXPECT_FALSE(std::filesystem::is_symlink(db + "/accounts.cdx"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(db + "/reindex.dbf")));
    expectRepaired("accounts.dbf", accounts);
    expectIndexSound("accounts.dbf");
  }
}

// --help and --version answer on standard output and touch nothing.
TEST_F(ReindexTool, HelpAndVersionTouchNothing) {
  make({"--accounts", "10", "--logs", "10"});
  for (const char* arg : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(arg);
    const ProcessResult r =
        testsupport::run_process({repairtest::tool("keldrane-reindex"), arg}, "", dir.path(), {"LANG=C"});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    if (std::string(arg) == "--version") {
      EXPECT_EQ(std::string("keldrane-reindex ") + KELDRANE_VERSION + "\n", r.out);
    } else {
      EXPECT_EQ(0u, r.out.find("Usage: keldrane-reindex")) << r.out;
      for (const char* part : {"[OPTION]... [DIR]", "@Vorlane", "accounts.dbf", "logs.dbf",
                               "Back up", "cdxcheck", "Exit status", "255", "man keldrane-reindex"})
        EXPECT_NE(std::string::npos, r.out.find(part)) << part;
    }
    EXPECT_EQ(before, snapshot(db));
    EXPECT_EQ("", repairtest::findFile(db, "indexing.dbf"));
  }
}

}  // namespace
