// keldrane-reindex --check, end to end through the real executable on generated databases: the
// verdict and exit status; the changes it lists are exactly those the account of the repair that
// follows lists; and every file of the database directory is byte for byte as it was, modification
// time and permission bits too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "repair/account_support.h"
#include "repair/kill_support.h"
#include "repair/repair_support.h"
#include "repair/request_tables.h"
#include "support/test_support.h"

using testsupport::Child;
using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

// The three verdicts are compared with the last line of standard output. In the tests below, a
// sound database goes with exit status 0, one that needs a repair with 1, and one that could not
// be checked with 3.
constexpr const char kSound[] = "Sound: the database needs no repair";
constexpr const char kNeedsRepair[] = "The database needs a repair";
constexpr const char kNotChecked[] = "The database could not be checked";

// Every entry of the directory: its bytes, modification time and mode.
struct Entry {
  std::string bytes;
  // Nanoseconds since the epoch: seconds times 10^9 plus tv_nsec. A file rewritten within the same
  // second still shows a different time; 5 s and 250 ns give 5000000250.
  long long mtime = 0;
  unsigned mode = 0;
  bool operator==(const Entry&) const = default;
};

// Lists each entry directly inside dir, keyed by file name, without going into subdirectories.
// lstat records a symbolic link's own time and mode, not its target's. If lstat fails, that is a
// test failure, but the entry is still stored with zeroed time and mode.
std::map<std::string, Entry> filesOf(const std::string& dir) {
  std::map<std::string, Entry> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    EXPECT_EQ(0, ::lstat(e.path().c_str(), &st)) << e.path();
    Entry entry;
    entry.bytes = testsupport::read_file(e.path().string());
    entry.mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    entry.mode = st.st_mode;
    files[e.path().filename().string()] = entry;
  }
  return files;
}

// What differs between two listings ("" when nothing does).
std::string differences(const std::map<std::string, Entry>& before,
                        const std::map<std::string, Entry>& after) {
  // Each name gets at most one mark: the first of bytes, time and mode that differs, checked in
  // that order. A file whose bytes and time both changed yields only " logs.dbf(bytes)". A name
  // missing from after is marked " -name".
  std::string d;
  for (const auto& [name, e] : before) {
    const auto it = after.find(name);
    if (it == after.end()) {
      d += " -" + name;
    } else if (it->second.bytes != e.bytes) {
      d += " " + name + "(bytes)";
    } else if (it->second.mtime != e.mtime) {
      d += " " + name + "(time)";
    } else if (it->second.mode != e.mode) {
      d += " " + name + "(mode)";
    }
  }
  // Names found only in after come after all removed or changed names, each as " +name". The map
  // keeps both groups in name order.
  for (const auto& entry : after) {
    if (before.count(entry.first) == 0) d += " +" + entry.first;
  }
  return d;
}

// The extra options go before the directory, which is always the last argument. LANG=C in the
// environment keeps the report untranslated, so the English texts below can match.
ProcessResult runCheck(const std::string& parent, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {repairtest::tool("keldrane-reindex"), "--check"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(parent);
  return testsupport::run_process(argv, "", parent, {"LANG=C"});
}

// The change lines a check lists: the lines before its repair state that are neither index lines
// nor lines about steps an earlier run did.
std::vector<std::string> checkChanges(const std::string& out) {
  // The check's lines are split so they can be compared one to one with the lines accountChanges
  // takes from the repair's account. Index lines for accounts.cdx and logs.cdx, and notes about
  // steps an earlier run finished, are left out of that comparison.
  std::vector<std::string> changes;
  for (const std::string& line : accounttest::lines(out)) {
    // Everything from the repair-state line on is state and verdict, not change lines. Without
    // this break, those lines would enter the comparison too.
    if (line.rfind("repair state: ", 0) == 0) break;
    if (line.rfind("accounts.cdx", 0) == 0 || line.rfind("logs.cdx", 0) == 0) continue;
    if (line.find(": compacted by an earlier run") != std::string::npos ||
        line.find(": compacted and installed by an earlier run") != std::string::npos)
      continue;
    changes.push_back(line);
  }
  return changes;
}

// The change lines of the last run in an account: everything but its header, the lines that begin
// and end steps, the resume note and the last line.
std::vector<std::string> accountChanges(const std::string& account, int* startState) {
  const std::vector<std::string> all = accounttest::lines(account);
  std::size_t first = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].find(": run started at state ") != std::string::npos) first = i;
  }
  std::vector<std::string> changes;
  // An empty account yields no changes and leaves *startState untouched, so the caller's -1
  // survives.
  if (all.empty()) return changes;
  const std::string& header = all[first];
  *startState = std::stoi(header.substr(header.rfind(' ') + 1));
  for (std::size_t i = first + 1; i < all.size(); ++i) {
    const std::string& line = all[i];
    // Verdicts, the resume note, the read-back of Indexing.State, and the lines that begin or end
    // a compact or install step are dropped. What remains are the change lines, in the order the
    // repair wrote them.
    if (line == "Successful." || line == "Failed" ||
        line.rfind("the account of the previous run", 0) == 0 ||
        line.rfind("Indexing.State was ", 0) == 0 ||
        line.find(": compacting into ") != std::string::npos ||
        line.find(": installing ") != std::string::npos ||
        line.find(": installed, index built") != std::string::npos)
      continue;
    changes.push_back(line);
  }
  return changes;
}

// An output with no lines gives "", which equals none of the verdicts.
std::string lastLine(const std::string& out) {
  const std::vector<std::string> lines = accounttest::lines(out);
  return lines.empty() ? "" : lines.back();
}

// Whole-line match, unlike the substring searches with find used elsewhere.
bool hasLine(const std::string& out, const std::string& wanted) {
  const std::vector<std::string> lines = accounttest::lines(out);
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// rfind with position 0 only looks at the start of the line, so this is a prefix test.
bool hasLineStarting(const std::string& out, const std::string& start) {
  for (const std::string& line : accounttest::lines(out)) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

// Checks the database below `parent` and expects its verdict; the directory must be exactly as it
// was. Then repairs it and expects the repair's account to list exactly the changes the check
// listed, from the state the check named. Answers the check's output.
std::string checkThenRepair(const std::string& parent, int status, const char* verdict) {
  // The snapshot is taken before the check. Any write by the check, even one that puts back the
  // same bytes, then shows up as a changed time.
  const std::string db = parent + "/@Vorlane";
  const auto before = filesOf(db);
  const ProcessResult check = runCheck(parent);
  EXPECT_EQ(status, check.exit_code) << check.out << check.err;
  EXPECT_EQ(verdict, lastLine(check.out)) << check.out;
  EXPECT_EQ("", differences(before, filesOf(db))) << "files the check changed";

  // The repair runs right after on the same files, so its account covers exactly the database the
  // check saw.
  const ProcessResult repair = repairtest::runTool(parent);
  EXPECT_EQ(0, repair.exit_code) << repair.err;
  // Stays -1 when the account is empty, which skips the resume-state test below.
  int start = -1;
  const std::vector<std::string> account =
      accountChanges(testsupport::read_file(db + "/reindex.log"), &start);
  EXPECT_EQ(account, checkChanges(check.out)) << check.out;
  EXPECT_TRUE(hasLineStarting(check.out, "repair state: ")) << check.out;
  // When the repair started above state 0, the check must have named that same state. A start of 2
  // requires "the next repair goes on at state 2" in the check's output.
  if (start > 0) {
    EXPECT_NE(std::string::npos,
              check.out.find("the next repair goes on at state " + std::to_string(start)))
        << check.out;
  }
  return check.out;
}

// Puts `bytes` at `offset` into record `recNo` of a data file.
void patchRecord(const std::string& path, long recNo, std::size_t offset,
                 const std::string& bytes) {
  std::string file = testsupport::read_file(path);
  ASSERT_GT(file.size(), 32u);
  // Bytes 8-9 hold the header length and 10-11 the record width, both little-endian.
  const std::size_t header =
      static_cast<unsigned char>(file[8]) | static_cast<unsigned char>(file[9]) << 8;
  const std::size_t width =
      static_cast<unsigned char>(file[10]) | static_cast<unsigned char>(file[11]) << 8;
  // Record numbers count from 1, and offset 0 is the deletion flag. With header 97, width 40,
  // record 3 and offset 1, the bytes land at 97 + 2*40 + 1 = 178.
  const std::size_t at = header + static_cast<std::size_t>(recNo - 1) * width + offset;
  // Returns without writing if the bytes would run past the end of the file.
  ASSERT_LE(at + bytes.size(), file.size());
  file.replace(at, bytes.size(), bytes);
  testsupport::write_file(path, file);
}

// Deletes records as the application does: through the engine, with the index kept up to date.
void deleteRecords(const std::string& table, const std::vector<long>& records) {
  // Unlike patchRecord's raw write, each record goes through the engine. '*' is written into its
  // first byte, then d4changed and d4update store it, so the index stays in step with the data.
  CODE4 c4;
  ASSERT_EQ(0, code4init(&c4));
  c4.errorHook = &repairtest::quietHook;
  c4.shareMode = 1;
  TABLE4* data = d4open(&c4, table.c_str());
  ASSERT_NE(nullptr, data);
  for (const long r : records) {
    ASSERT_EQ(0, d4go(data, r));
    data->record[0] = '*';
    (void)d4changed(data);
    ASSERT_EQ(0, d4update(data));
  }
  EXPECT_EQ(0, d4close(data));
  (void)code4shutdown(&c4);
}

// Builds the index of `table` anew from the request tags as `edit` changes them.
void rebuildIndex(const std::string& table, const RequestTable& request,
                  void (*edit)(std::vector<TAGDEF4>& tags)) {
  // Works on a copy of the request's tag definitions. A zero-filled TAGDEF4 is appended after edit
  // runs, so it always ends the list handed to i4create.
  std::vector<TAGDEF4> tags(request.tags, request.tags + request.tagCount);
  edit(tags);
  tags.push_back(TAGDEF4{});
  CODE4 c4;
  ASSERT_EQ(0, code4init(&c4));
  c4.errorHook = &repairtest::quietHook;
  c4.shareMode = 1;
  c4.autoOpen = 0;
  c4.noOverwrite = 0;
  TABLE4* data = d4open(&c4, table.c_str());
  ASSERT_NE(nullptr, data);
  EXPECT_NE(nullptr, i4create(data, tags.data()));
  EXPECT_EQ(0, d4close(data));
  (void)code4shutdown(&c4);
}

// A sample database below `parent`, repaired once: sound, with its indexes.
void makeRepaired(const std::string& parent, std::vector<std::string> options) {
  // ASSERT_NO_FATAL_FAILURE makes a fatal failure inside makeSample stop this helper before the
  // repair runs.
  ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(parent, options));
  const ProcessResult r = repairtest::runTool(parent);
  ASSERT_EQ(0, r.exit_code) << r.err;
}

struct Case {
  const char* name;
  bool repairedFirst;  // start from a sample repaired once (sound, indexed)
  bool repairAfter;    // the repair can follow (it refuses read-only tables)
  // Receives the database directory and damages it after the sample is made.
  void (*damage)(const std::string& db);
  // Expected exit status of the check.
  int status;
  // Expected last line of the check's output.
  const char* verdict;
  std::vector<std::string> lines;  // texts the check's report must hold
};

TEST(DatabaseCheck, ListsWhatTheRepairWillChangeAndChangesNothing) {
  // Texts with a newline on each side must match whole lines of the report. The others may match
  // anywhere.
  const Case cases[] = {
      {"sound",
       true,
       true,
       [](const std::string&) {},
       0,
       kSound,
       {"\naccounts.dbf: sound: 17 records, 0 deleted to drop, index sound\n",
        "\nrepair state: indexing.dbf STATE 0; no repair left unfinished\n"}},
      {"deleted records only",
       true,
       true,
       [](const std::string& db) {
         // The records are deleted through the engine, so the index stays right. The verdict is
         // still sound with status 0, yet the check lists both drops, and the repair's account
         // must list them too.
         deleteRecords(db + "/logs.dbf", {2, 5});
       },
       0,
       kSound,
       {"\nlogs.dbf record 2: deleted record dropped\nlogs.dbf record 5: deleted record dropped\n",
        " 2 deleted to drop, index sound\n"}},
      {"damaged dates, memos and marks, no indexes",
       false,
       true,
       [](const std::string& db) { patchRecord(db + "/logs.dbf", 3, 0, "#"); },
       1,
       kNeedsRepair,
       {"\naccounts.cdx: missing (the repair builds it)\n",
        "\nlogs.cdx: missing (the repair builds it)\n",
        "\nlogs.dbf record 3: deletion mark 0x23 is neither blank nor \"*\": record kept, mark "
        "cleared\n",
        "dates to repair", "memos to discard", "1 damaged deletion mark,"}},
      {"a salvaged table",
       true,
       true,
       [](const std::string& db) {
         // The header's record count then exceeds the records present. The check must report that
         // and count one salvage.
         std::string logs = testsupport::read_file(db + "/logs.dbf");
         logs.resize(logs.size() - 1 - 7);  // the end-of-file byte and part of the last record gone
         testsupport::write_file(db + "/logs.dbf", logs);
       },
       1,
       kNeedsRepair,
       {"\nlogs.dbf: the header counts ", "1 salvage"}},
      {"a memo file the header does not announce",
       true,
       true,
       [](const std::string& db) {
         std::string logs = testsupport::read_file(db + "/logs.dbf");
         logs[0] = 0x03;  // the memo bit lost, logs.fpt beside it
         testsupport::write_file(db + "/logs.dbf", logs);
       },
       1,
       kNeedsRepair,
       {"\nlogs.dbf: the header announces no memo file; logs.fpt is used\n", "1 salvage"}},
      {"a stale index",
       true,
       true,
       [](const std::string& db) { patchRecord(db + "/accounts.dbf", 4, 1, "    999999"); },
       1,
       kNeedsRepair,
       {"\naccounts.cdx: KEY: ", "FAULTY",
        "\naccounts.dbf: damaged: 17 records, 0 deleted to drop, index faulty\n"}},
      {"a foreign index",
       true,
       true,
       [](const std::string& db) {
         // logs.cdx becomes a copy of accounts' index, whose tags are not the ones logs needs.
         // STATUS is reported missing.
         testsupport::write_file(db + "/logs.cdx", testsupport::read_file(db + "/accounts.cdx"));
       },
       1,
       kNeedsRepair,
       {"\nlogs.cdx: tag STATUS is missing (the repair builds it)\n"}},
      {"a missing tag",
       true,
       true,
       [](const std::string& db) {
         // Dropping the last request tag leaves CONTACTKEY out of the rebuilt index.
         rebuildIndex(db + "/accounts.dbf", kRequestTables[0],
                      [](std::vector<TAGDEF4>& tags) { tags.pop_back(); });
       },
       1,
       kNeedsRepair,
       {"\naccounts.cdx: tag CONTACTKEY is missing (the repair builds it)\n",
        "index tags differ from the tags the repair builds"}},
      {"tags of another definition",
       true,
       true,
       [](const std::string& db) {
         // Two definition changes must be reported, each naming what the repair builds instead:
         // uniqueness for KEY and the full filter for CONTACTKEY.
         rebuildIndex(db + "/accounts.dbf", kRequestTables[0], [](std::vector<TAGDEF4>& tags) {
           tags[0].unique = 0;             // KEY
           tags[1].filter = "RECNO()<>1";  // CONTACTKEY
         });
       },
       1,
       kNeedsRepair,
       {
           "\naccounts.cdx: tag KEY: not unique, the repair builds it unique\n",
           "\naccounts.cdx: tag CONTACTKEY: filter \"RECNO()<>1\", the repair builds "
           "\"RECNO()<>1.AND..NOT.DELETED()\"\n",
       }},
      {"the request tags as another program writes them",
       true,
       true,
       [](const std::string& db) {
         rebuildIndex(db + "/accounts.dbf", kRequestTables[0], [](std::vector<TAGDEF4>& tags) {
           for (TAGDEF4& tag : tags) {
             // Every expression other than "KEY" becomes "contactkey". The tags differ from the
             // request only in spelling and spacing, and the check must still call the index
             // sound.
             tag.expression = tag.expression == std::string("KEY") ? "key" : "contactkey";
             tag.filter = "recno() <> 1 .and. .not. deleted()";
           }
         });
       },
       0,
       kSound,
       {"\naccounts.cdx: 2 tags checked, the index is sound\n"}},
      {"a missing index",
       true,
       true,
       [](const std::string& db) { std::filesystem::remove(db + "/logs.cdx"); },
       1,
       kNeedsRepair,
       {"\nlogs.cdx: missing (the repair builds it)\n"}},
      {"read-only files",
       true,
       false,
       [](const std::string& db) {
         // With every table, memo and index file read-only, the check still reads them all and
         // calls the database sound. repairAfter is false here, so the loop never starts a repair
         // on these files.
         for (const char* name :
              {"accounts.dbf", "accounts.cdx", "logs.dbf", "logs.fpt", "logs.cdx"}) {
           std::filesystem::permissions(db + "/" + name, std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::others_read);
         }
       },
       0,
       kSound,
       {" 0 deleted to drop, index sound\nlogs.dbf: sound: "}},
  };
  // Each case gets its own temporary directory, so damage never carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string db = dir / "@Vorlane";
    // Repaired samples are small and indexed. The other sample is larger, unrepaired and without
    // indexes, with 10 deleted records and 4 bad memos.
    if (c.repairedFirst) {
      ASSERT_NO_FATAL_FAILURE(
          makeRepaired(dir.path(), {"--accounts", "20", "--logs", "40", "--seed", "3"}));
    } else {
      ASSERT_NO_FATAL_FAILURE(
          repairtest::makeSample(dir.path(), {"--accounts", "60", "--logs", "120", "--seed", "7",
                                              "--deleted", "10", "--bad-memos", "4"}));
    }
    ASSERT_NO_FATAL_FAILURE(c.damage(db));
    // Without a repair, the report and the untouched directory are checked directly, and the loop
    // moves on.
    if (!c.repairAfter) {
      const auto before = filesOf(db);
      const ProcessResult check = runCheck(dir.path());
      EXPECT_EQ(c.status, check.exit_code) << check.out << check.err;
      EXPECT_EQ(c.verdict, lastLine(check.out)) << check.out;
      for (const std::string& text : c.lines)
        EXPECT_NE(std::string::npos, check.out.find(text)) << text;
      EXPECT_EQ("", differences(before, filesOf(db)));
      continue;
    }
    const std::string out = checkThenRepair(dir.path(), c.status, c.verdict);
    for (const std::string& text : c.lines)
      EXPECT_NE(std::string::npos, out.find(text)) << text << "\n" << out;
    // After the repair, the check finds nothing left.
    const ProcessResult after = runCheck(dir.path());
    // The repair must leave nothing for a second check to find.
    EXPECT_EQ(0, after.exit_code) << after.out << after.err;
  }
}

TEST(DatabaseCheck, TheDamagedSampleListsEveryChangeOfTheAccount) {
  TempDir dir;
  // Seed 7 with deleted records and bad memos gives a sample with damage of several kinds.
  ASSERT_NO_FATAL_FAILURE(
      repairtest::makeSample(dir.path(), {"--accounts", "300", "--logs", "900", "--seed", "7",
                                          "--deleted", "10", "--bad-memos", "4"}));
  const std::string db = dir / "@Vorlane";
  // The expected changes are worked out from logs.dbf before anything runs. The two asserts ensure
  // the sample really has memos and dates to repair.
  const accounttest::Expected logs = accounttest::expectedChanges(db, "logs.dbf");
  ASSERT_GT(logs.memos, 0);
  ASSERT_GT(logs.dates, 0);
  const std::string out = checkThenRepair(dir.path(), 1, kNeedsRepair);
  // Every expected change line, and the summary built from them, must appear as a whole line of
  // the check's report.
  for (const std::string& change : logs.changes) EXPECT_TRUE(hasLine(out, change)) << change;
  EXPECT_TRUE(hasLine(out, accounttest::summary("logs.dbf", logs))) << out;
}

TEST(DatabaseCheck, QuietWritesOnlyTheVerdict) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(makeRepaired(dir.path(), {"--accounts", "10", "--logs", "10"}));
  // With --quiet, standard output holds only the verdict and standard error is empty.
  const ProcessResult quiet = runCheck(dir.path(), {"--quiet"});
  EXPECT_EQ(0, quiet.exit_code) << quiet.err;
  EXPECT_EQ(std::string(kSound) + "\n", quiet.out);
  EXPECT_EQ("", quiet.err);
  // German verdict through the message database.
  const ProcessResult german =
      testsupport::run_process({repairtest::tool("keldrane-reindex"), "--check", "-q", dir.path()},
                               "", dir.path(), {"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"});
  // LC_ALL and LC_MESSAGES are passed empty, which POSIX treats as unset, so LANG alone selects
  // German. -q gives the same verdict-only output.
  EXPECT_EQ("Intakt: Die Datenbank braucht keine Reparatur\n", german.out);
}

TEST(DatabaseCheck, ADatabaseInUseIsNotWaitedFor) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(makeRepaired(dir.path(), {"--accounts", "10", "--logs", "10"}));
  const std::string db = dir / "@Vorlane";
  const auto before = filesOf(db);
  // session.lok is held shared and exclude.lok unshared, each by a child process. The test waits
  // for "held" before checking.
  for (const char* lock : {"session.lok", "exclude.lok"}) {
    SCOPED_TRACE(lock);
    Child holder(
        testsupport::kHoldFile,
        {db + "/" + lock, std::string(lock) == "session.lok" ? "shared" : "unshared", "read"});
    holder.expect("held");
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult r = runCheck(dir.path());
    const auto took = std::chrono::steady_clock::now() - started;
    // A database in use gets status 3: the reason goes to standard error and only the not-checked
    // verdict to standard output.
    EXPECT_EQ(3, r.exit_code) << r.out << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find("The database " + db + " is in use; it was not checked"))
        << r.err;
    EXPECT_EQ(std::string(kNotChecked) + "\n", r.out);
    // Not the repair's ten seconds of retries for each lock attempt.
    EXPECT_LT(took, std::chrono::seconds(8));
    // Even a check that gives up must leave every file as it was.
    EXPECT_EQ("", differences(before, filesOf(db)));
    // "done" lets the child release its lock and exit, which must happen with status 0.
    holder.send("done");
    EXPECT_EQ(0, holder.wait());
  }
}

TEST(DatabaseCheck, WhatTheRepairRefusesIsReportedTheSameWayWithoutAWrite) {
  // Each case damages a repaired sample in a way that both the check and the repair refuse.
  struct Refusal {
    const char* name;
    void (*damage)(const std::string& db);
    int status;
    const char* message;
  };
  const Refusal cases[] = {
      {"record length 0",
       [](const std::string& db) {
         std::string logs = testsupport::read_file(db + "/logs.dbf");
         // Zeroes the record width in bytes 10-11.
         logs[10] = 0;
         logs[11] = 0;
         testsupport::write_file(db + "/logs.dbf", logs);
       },
       1, "File is not a Data File: its record length is 0"},
      {"STATE no number", [](const std::string& db) { repairtest::writeIndexing(db, {"q"}); }, 1,
       "The stored value of Indexing.State (q) is not a number from 0 to 4; nothing was changed"},
      {"STATE out of range", [](const std::string& db) { repairtest::writeIndexing(db, {"7"}); }, 1,
       "Initial value of Indexing.State (7) is unknown"},
      {"install without scratch table",
       [](const std::string& db) { repairtest::writeIndexing(db, {"3"}); }, 1, "asks to install"},
      {"state unreadable beside a scratch table",
       [](const std::string& db) {
         // An unreadable indexing.dbf beside a scratch reindex.dbf, here a copy of accounts.dbf,
         // leaves the state unknown. The check gives up with status 3.
         testsupport::write_file(db + "/indexing.dbf", "no table");
         testsupport::write_file(db + "/reindex.dbf", testsupport::read_file(db + "/accounts.dbf"));
       },
       3, "Cannot read the repair state from"},
      {"a table missing",
       [](const std::string& db) { std::filesystem::remove(db + "/accounts.dbf"); }, 3,
       "accounts.dbf"},
      {"a memo file that cannot be read",
       [](const std::string& db) {
         // A directory in place of logs.fpt cannot be read as a memo file.
         std::filesystem::remove(db + "/logs.fpt");
         std::filesystem::create_directory(db + "/logs.fpt");
       },
       3, "logs.fpt"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(makeRepaired(dir.path(), {"--accounts", "10", "--logs", "20"}));
    const std::string db = dir / "@Vorlane";
    ASSERT_NO_FATAL_FAILURE(c.damage(db));
    const auto before = filesOf(db);
    const ProcessResult check = runCheck(dir.path());
    EXPECT_EQ(c.status, check.exit_code) << check.out << check.err;
    EXPECT_NE(std::string::npos, check.err.find(c.message)) << check.err;
    // Status 1 must end in the needs-repair verdict, and any other status in the not-checked one.
    EXPECT_EQ(c.status == 1 ? kNeedsRepair : kNotChecked, lastLine(check.out)) << check.out;
    EXPECT_EQ("", differences(before, filesOf(db)));
    // The repair says the same and changes nothing either.
    const ProcessResult repair = repairtest::runTool(dir.path());
    // The repair refuses with exit status 255 and the same message on standard error.
    EXPECT_EQ(255, repair.exit_code);
    EXPECT_NE(std::string::npos, repair.err.find(c.message)) << repair.err;
  }
  // No database at all.
  TempDir empty;
  // A directory without a database gives status 3, and the check creates nothing in it.
  const ProcessResult none = runCheck(empty.path());
  EXPECT_EQ(3, none.exit_code);
  EXPECT_NE(std::string::npos, none.err.find("There is no database directory")) << none.err;
  EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

// An interrupted repair at each state: the check names the state and the step the next repair
// takes, lists exactly the changes that repair will write, and changes nothing.
TEST(DatabaseCheck, AnInterruptedRepairAtEachState) {
  TempDir sample;
  // Each point below copies this one sample, so every interrupted run starts from the same files.
  ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(
      sample.path(), {"--accounts", "2000", "--logs", "6000", "--seed", "5", "--bad-memos", "2"}));
  struct Point {
    const char* line;
    int occurrence;
    const char* bar;
    long state;  // the state the kill leaves
  };
  // Each point kills the repair at the given occurrence of a step line once its progress reaches
  // the bar. The first compact leaves state 0, the first install 1, the second compact 2 and the
  // second install 3.
  const Point points[] = {
      {"Compacting table\n", 1, " 60%\n", 0},
      {"Installing compacted table\n", 1, " 40%\n", 1},
      {"Compacting table\n", 2, " 10%\n", 2},
      {"Installing compacted table\n", 2, " 90%\n", 3},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(std::string(p.line) + p.bar);
    TempDir run;
    const std::string db = run / "@Vorlane";
    std::filesystem::copy(sample / "@Vorlane", db, std::filesystem::copy_options::recursive);
    const repairtest::KillResult kill =
        repairtest::runAndKill(run.path(), p.line, p.occurrence, p.bar);
    ASSERT_TRUE(kill.killed) << kill.err;
    long state = repairtest::readState(db);
    // A reading of -1000 counts as state 0 here, so the first point matches either.
    if (state == -1000) state = 0;
    ASSERT_EQ(p.state, state);
    const std::string out = checkThenRepair(run.path(), 1, kNeedsRepair);
    EXPECT_TRUE(hasLineStarting(out, "repair state: ")) << out;
    // Every interrupted run leaves a reindex.dbf, and the check must name it.
    EXPECT_NE(std::string::npos, out.find("reindex.dbf left by an interrupted run")) << out;
    // At state 1, accounts.dbf is compacted but not yet installed. From state 2 on, it is also
    // installed.
    if (p.state == 1) {
      EXPECT_TRUE(hasLineStarting(out, "accounts.dbf: compacted by an earlier run")) << out;
    }
    if (p.state >= 2) {
      EXPECT_TRUE(hasLine(out, "accounts.dbf: compacted and installed by an earlier run")) << out;
    }
  }
  // The clean-up left: both tables done, STATE 4.
  TempDir run;
  ASSERT_NO_FATAL_FAILURE(makeRepaired(run.path(), {"--accounts", "10", "--logs", "20"}));
  // STATE 4 written into a sound, repaired database. The check must still call for a repair that
  // goes on at state 4, with logs.dbf already compacted and installed.
  repairtest::writeIndexing(run / "@Vorlane", {"4"});
  const std::string out = checkThenRepair(run.path(), 1, kNeedsRepair);
  EXPECT_TRUE(hasLineStarting(
      out, "repair state: indexing.dbf STATE 4; the next repair goes on at state 4"))
      << out;
  EXPECT_TRUE(hasLine(out, "logs.dbf: compacted and installed by an earlier run")) << out;
}

}  // namespace
