/*
 * Tests DBRepairAccount, which appends a plain-text account of a repair run to reindex.log in a
 * given directory. Open writes a header with the program version and starting state, each
 * compaction change adds one line, CopyEnded adds a summary of the counts, and RunEnded ends the
 * run with "Successful." or "Failed". Each test opens the account before recording anything; when
 * Open fails, the recording calls still keep their counts but write nothing, and the session gets
 * one warning. The helpers split the file back into lines and build field descriptors carrying
 * only a name, so each line can be compared exactly.
 */
#include "db/repair_account.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "db/test_session.h"
#include "engine/engine.h"
#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  // A final piece without a line end is marked with "<no line end>", so a cut-off last line can be
  // told from a complete one; empty text gives no lines.
  if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
  return lines;
}

// A field descriptor with only its name, as the account needs it.
FIELDREF4 fieldNamed(const char* name) {
  // Zero-initialising leaves the rest of the descriptor empty; snprintf cuts a name longer than
  // the name field and always terminates it.
  FIELDREF4 f{};
  std::snprintf(f.name, sizeof f.name, "%s", name);
  return f;
}

// One compaction with one change of every kind.
void oneCompaction(DBRepairAccount& account, bool redone) {
  // With redone true the compaction line adds the note that an earlier run stopped in this step.
  account.CompactionStarted("accounts.dbf", "reindex.dbf", redone);
  // Each later call passes the source record number, then its position in the copy: record 2 is
  // dropped, so record 3 becomes copy record 2, and so on.
  account.RecordDropped(2);
  account.DateRepaired(3, 2, fieldNamed("OPENED"), "98000315", "19980315", 8);
  account.MemoDiscarded(4, 3, fieldNamed("BODY"), DBMemoDiscard::notABlock);
  account.DeletionMarkRepaired(5, 4, '\0');
  // CopyEnded(5, 4) supplies the totals for the summary line: 5 read, 4 written, the difference
  // being the one dropped record.
  account.CopyEnded(5, 4);
}

TEST(RepairAccountTest, ARunAppendsItsHeaderEveryChangeItsSummaryAndItsEnd) {
  TempDir dir;
  // Existing content is kept and the new run is appended after it.
  write_file(dir / "reindex.log", "an earlier run\nSuccessful.\n");
  TestSession session;
  {
    DBRepairAccount account(&session);
    // The header carries the version text and the starting state, here 2.
    ASSERT_TRUE(account.Open(dir.path().c_str(), "2.7.2.0", 2));
    EXPECT_EQ(account.path(), dir / "reindex.log");
    oneCompaction(account, true);
    account.Line("accounts.dbf: compacted copy installed, index built");
    account.RunEnded(true);
    // lastCounts is still available after RunEnded and holds the figures of the last copy.
    EXPECT_EQ(account.lastCounts().written, 4);
  }
  const std::vector<std::string> lines = linesOf(read_file(dir / "reindex.log"));
  // 2 earlier lines, the header, the compaction line, four change lines, the summary, the Line
  // text and the final result make 11.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "an earlier run");
  EXPECT_EQ(lines[1], "Successful.");
  // The timestamp changes from run to run, so only its shape is matched.
  EXPECT_TRUE(std::regex_match(
      lines[2], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d keldrane-reindex 2\.7\.2\.0: run started at state 2)")))
      << lines[2];
  EXPECT_EQ(lines[3],
            "accounts.dbf: compacting into reindex.dbf (an earlier run stopped in this step; it is done again)");
  EXPECT_EQ(lines[4], "accounts.dbf record 2: deleted record dropped");
  EXPECT_EQ(lines[5], "accounts.dbf record 3: field OPENED: date \"98000315\" repaired to \"19980315\"");
  EXPECT_EQ(lines[6], "accounts.dbf record 4: field BODY: memo discarded (reference is not a block number)");
  EXPECT_EQ(lines[7],
            "accounts.dbf record 5: deletion mark 0x00 is neither blank nor \"*\": record kept, mark cleared");
  EXPECT_EQ(lines[8],
            "accounts.dbf: 5 records read, 4 written, 1 dropped, 1 dates repaired, 1 memos discarded, 1 damaged "
            "deletion marks cleared; the copy numbers the records it keeps 1, 2, 3, ... in the order of the "
            "record numbers above");
  EXPECT_EQ(lines[9], "accounts.dbf: compacted copy installed, index built");
  EXPECT_EQ(lines[10], "Successful.");
  // Nothing reaches the console when the account can be written.
  EXPECT_EQ(session.output, "");
}

// An account that does not end with the last line of a run (killed, or a write that failed part
// way) is noted by the next run, after its header; a line cut off is ended first.
TEST(RepairAccountTest, TheNextRunNotesAnIncompleteAccount) {
  const std::string note =
      "the account of the previous run is incomplete: it does not end with \"Successful.\" or "
      "\"Failed\"";
  const struct {
    const char* what;
    std::string before;
    bool noted;
    bool lineEnded;  // a line end is added to what was there
  } cases[] = {
      {"no account yet", "", false, false},
      {"a run that succeeded", "x\nSuccessful.\n", false, false},
      {"a run that failed", "x\nFailed\n", false, false},
      {"only a last line", "Failed\n", false, false},
      {"a run stopped between lines", "x\nx: compacting into reindex.dbf\n", true, false},
      {"a last line without its line end", "x\nSuccessful.", true, true},
      {"a line cut in the middle", "x\n2026-12-17 08:0", true, true},
      {"a last line that only ends like one", "x\nNotSuccessful.\n", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // An empty "before" means no file is made at all.
    if (!c.before.empty()) write_file(dir / "reindex.log", c.before);
    TestSession session;
    {
      DBRepairAccount account(&session);
      ASSERT_TRUE(account.Open(dir.path().c_str(), "2.7.2.0", 0));
      account.RunEnded(true);
    }
    const std::string after = read_file(dir / "reindex.log");
    // Earlier text is never rewritten: the old bytes must be an exact prefix of the new file.
    ASSERT_EQ(c.before, after.substr(0, c.before.size()));
    // When the old text lacked a final line end, exactly one "\n" is added before the header, so
    // it is skipped before splitting.
    const std::vector<std::string> added =
        linesOf(after.substr(c.before.size() + (c.lineEnded ? 1 : 0)));
    if (c.lineEnded) {
      EXPECT_EQ('\n', after[c.before.size()]);
    }
    // The header and the final line are always there; the note sits between them when the previous
    // last line is not exactly "Successful." or "Failed" with its line end, e.g. "NotSuccessful."
    // is noted because the whole line is compared.
    ASSERT_EQ(c.noted ? 3u : 2u, added.size()) << after;
    EXPECT_NE(std::string::npos, added[0].find(": run started at state 0")) << added[0];
    if (c.noted) {
      EXPECT_EQ(note, added[1]);
    }
    EXPECT_EQ("Successful.", added.back());
    EXPECT_EQ("", session.output);
  }
}

TEST(RepairAccountTest, DamagedBytesAreWrittenSoThatTheyCannotBreakALine) {
  // The explicit length keeps the embedded NUL; line feed, carriage return, NUL and bytes from
  // 0x7F up become \xHH, a backslash is doubled, and printable bytes stay.
  const std::string stored("1\n\r\\\x00\x7f\xc4" "9", 8);
  EXPECT_EQ(DBAccountText(stored.data(), stored.size()), "1\\x0A\\x0D\\\\\\x00\\x7F\\xC49");
  TempDir dir;
  TestSession session;
  {
    DBRepairAccount account(&session);
    ASSERT_TRUE(account.Open(dir.path().c_str(), "1.0", 0));
    account.CompactionStarted("logs.dbf", "reindex.dbf", false);
    // The field name is escaped by the same rule, so its control byte shows as \x01.
    account.DateRepaired(1, 1, fieldNamed("D\x01TE"), stored.data(), "        ", 8);
    account.RunEnded(false);
  }
  const std::vector<std::string> lines = linesOf(read_file(dir / "reindex.log"));
  // Header, compaction line, date line and "Failed" from RunEnded(false): 4 lines.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "logs.dbf: compacting into reindex.dbf");
  EXPECT_EQ(lines[2], "logs.dbf record 1: field D\\x01TE: date \"1\\x0A\\x0D\\\\\\x00\\x7F\\xC49\" repaired to \"        \"");
  EXPECT_EQ(lines[3], "Failed");
}

// Lines are written out as the buffer fills, not kept until the end: a table with a change in every
// record does not hold its whole account in memory.
TEST(RepairAccountTest, ManyChangesReachTheFileAsTheyGo) {
  TempDir dir;
  TestSession session;
  DBRepairAccount account(&session);
  ASSERT_TRUE(account.Open(dir.path().c_str(), "1.0", 0));
  account.CompactionStarted("logs.dbf", "reindex.dbf", false);
  const FIELDREF4 created = fieldNamed("CREATED");
  // Each line is over 40 bytes, so before any Sync all but at most one buffer of kFlushAt bytes
  // must already be on disk.
  for (long r = 1; r <= 20000; ++r) account.DateRepaired(r, r, created, "09800315", "19980315", 8);
  const auto onDisk = std::filesystem::file_size(dir / "reindex.log");
  EXPECT_GT(onDisk, 20000u * 40 - DBRepairAccount::kFlushAt);
  ASSERT_TRUE(account.Sync());
  // After Sync everything is written; the bound assumes each of these lines exceeds 60 bytes.
  EXPECT_GT(std::filesystem::file_size(dir / "reindex.log"), 20000u * 60);
}

// The account must never be the reason a repair fails, nor write where it should not: each case gives
// one warning that names the file and a reason, and the account goes quiet.
TEST(RepairAccountTest, AnAccountThatCannotBeWrittenGivesOneWarning) {
  struct Case {
    const char* what;
    void (*prepare)(const TempDir& dir, const std::string& outside);
  };
  // Each case makes reindex.log something the account must not write through: a file without write
  // permission, a directory, or a link to a file elsewhere, existing or not.
  const Case cases[] = {
      {"read-only file",
       [](const TempDir& dir, const std::string&) {
         write_file(dir / "reindex.log", "kept\n");
         ASSERT_EQ(chmod((dir / "reindex.log").c_str(), 0444), 0);
       }},
      {"directory", [](const TempDir& dir, const std::string&) { std::filesystem::create_directory(dir / "reindex.log"); }},
      {"symbolic link",
       [](const TempDir& dir, const std::string& outside) {
         ASSERT_EQ(symlink(outside.c_str(), (dir / "reindex.log").c_str()), 0);
       }},
      {"dangling symbolic link",
       [](const TempDir& dir, const std::string& outside) {
         ASSERT_EQ(symlink((outside + ".new").c_str(), (dir / "reindex.log").c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    TempDir elsewhere;
    const std::string outside = elsewhere / "target";
    // The target's content is checked afterwards to show that nothing was written through the
    // link.
    write_file(outside, "not the account\n");
    c.prepare(dir, outside);
    TestSession session;
    {
      DBRepairAccount account(&session);
      // Open fails, yet the recording calls that follow are still accepted and keep their counts.
      EXPECT_FALSE(account.Open(dir.path().c_str(), "1.0", 0));
      oneCompaction(account, false);
      EXPECT_EQ(account.lastCounts().written, 4);  // the console summary still has its figures
      // Sync also reports failure, without adding a second warning.
      EXPECT_FALSE(account.Sync());
      account.RunEnded(true);
    }
    const std::string out = session.take();
    EXPECT_NE(out.find("Warning: the account of this repair cannot be written to " + (dir / "reindex.log")),
              std::string::npos)
        << out;
    // A search for "Warning" after the first hit must find nothing.
    EXPECT_EQ(out.find("Warning", out.find("Warning") + 1), std::string::npos) << out;  // only once
    EXPECT_EQ(read_file(outside), "not the account\n");
    // For the dangling link, the file it points to must not be created either.
    EXPECT_FALSE(testsupport::file_exists(outside + ".new"));
  }
}

}  // namespace

namespace {

// A new account is spelled like the files beside it with the same base name, as every new file is.
TEST(RepairAccountTest, ANewAccountIsSpelledLikeItsNeighbours) {
  const struct {
    const char* neighbour;
    const char* expected;
  } cases[] = {{nullptr, "reindex.log"}, {"REINDEX.DBF", "REINDEX.LOG"}, {"Reindex.dbf", "Reindex.log"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    TempDir dir;
    if (c.neighbour != nullptr) write_file(dir / c.neighbour, "");
    TestSession session;
    DBRepairAccount account(&session);
    ASSERT_TRUE(account.Open(dir.path().c_str(), "1.0", 0));
    EXPECT_EQ(account.path(), dir / c.expected);
    // Open creates the file at once, since it writes the header.
    EXPECT_TRUE(testsupport::file_exists(dir / c.expected));
  }
}

}  // namespace
