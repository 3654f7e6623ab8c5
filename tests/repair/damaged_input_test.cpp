// The repair tool on damaged copies of a sample database, as an operator meets them: damage never
// becomes a value that looks valid, and wherever the run stops, the files are as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/test_session.h"
#include "repair/repair_support.h"
#include "support/test_support.h"

using repairtest::readTable;
using repairtest::runTool;
using repairtest::screenLines;
using repairtest::snapshot;
using repairtest::TableImage;
using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

constexpr const char kPause[] = "Press 'Enter' to continue.";

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::uint32_t le(const std::string& b, std::size_t off, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[off + static_cast<std::size_t>(i)]);
  return v;
}

void putLe(std::string& b, std::size_t off, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The same table in the extended layout: version 0x30 with the memo flag, the 263 reserved bytes after
// the descriptors, memo references of 4 binary bytes instead of 10 digits (the memo file stays as it
// is: references are block numbers either way).
std::string toExtendedLayout(const std::string& classic) {
  const std::size_t headerLen = le(classic, 8, 2);
  const std::size_t recLen = le(classic, 10, 2);
  const std::size_t count = le(classic, 4, 4);
  const std::size_t fields = (headerLen - 33) / 32;
  std::string header = classic.substr(0, 32);
  header[0] = 0x30;
  header[28] = 0x02;
  std::vector<std::pair<std::size_t, std::size_t>> widths;  // (old width, new width)
  std::size_t offset = 1;
  std::string descriptors;
  for (std::size_t j = 0; j < fields; ++j) {
    std::string d = classic.substr(32 + 32 * j, 32);
    const std::size_t w = static_cast<std::uint8_t>(d[16]);
    const std::size_t nw = d[11] == 'M' ? 4 : w;
    putLe(d, 12, static_cast<std::uint32_t>(offset), 4);
    d[16] = static_cast<char>(nw);
    widths.emplace_back(w, nw);
    offset += nw;
    descriptors += d;
  }
  putLe(header, 8, static_cast<std::uint32_t>(32 + descriptors.size() + 1 + 263), 2);
  putLe(header, 10, static_cast<std::uint32_t>(offset), 2);
  std::string out = header + descriptors + '\x0D' + std::string(263, '\0');
  for (std::size_t r = 0; r < count; ++r) {
    const std::string rec = classic.substr(headerLen + r * recLen, recLen);
    std::string nr(1, rec[0]);
    std::size_t at = 1;
    for (const auto& [w, nw] : widths) {
      std::string value = rec.substr(at, w);
      if (nw != w) {  // a memo reference: right-aligned digits to a 4-byte integer
        std::string v(4, '\0');
        const std::size_t digit = value.find_first_not_of(' ');
        putLe(v, 0, digit == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(value.substr(digit))), 4);
        value = v;
      }
      nr += value;
      at += w;
    }
    out += nr;
  }
  return out + '\x1A';
}

class DamagedInput : public ::testing::Test {
 protected:
  void make(std::vector<std::string> options) {
    ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(dir.path(), options));
  }

  // The lines a failed run leaves on the screen, before the pause.
  static std::vector<std::string> failedLines(const ProcessResult& r) {
    return screenLines(r.err.substr(0, r.err.rfind(kPause)));
  }

  // Makes the scratch table as an earlier run left it after compacting `table`, and sets STATE.
  void leaveScratchOf(const char* table, const std::string& state) {
    TestSession session;
    DBDatabase database(&session, db.c_str());
    ASSERT_TRUE(database.CopyTable("reindex.dbf", table)) << session.output;
    ASSERT_EQ(0, dfile4markWholeCopy(database.Context(), (db + "/reindex.dbf").c_str()));  // as a compaction ends
    repairtest::writeIndexing(db, {state});
  }

  TempDir dir;
  std::string db = dir / "@Vorlane";
};

// A logs.dbf in the extended layout keeps it: every field where it stood, STATUS read as stored, the
// memos with their records, and the index built on those values.
TEST_F(DamagedInput, AnExtendedLayoutTableKeepsItsLayoutThroughTheRepair) {
  make({"--accounts", "10", "--logs", "80", "--seed", "5", "--bad-memos", "0"});
  const std::string logs = db + "/logs.dbf";
  testsupport::write_file(logs, toExtendedLayout(testsupport::read_file(logs)));
  const TableImage original = readTable(logs);
  ASSERT_TRUE(original.opened);
  ASSERT_GT(original.deleted, 0);
  const std::string descriptors = testsupport::read_file(logs).substr(32, 11 * 32 + 1 + 263);

  const ProcessResult r = runTool(dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  const TableImage now = readTable(logs);
  EXPECT_EQ(original.live, now.live);
  EXPECT_EQ(0, now.deleted);
  EXPECT_EQ(0, now.unrepairedDates);
  const std::string after = testsupport::read_file(logs);
  EXPECT_EQ(0x30, after[0]);
  EXPECT_EQ(descriptors, after.substr(32, descriptors.size()));
  const ProcessResult check = testsupport::run_process({repairtest::tool("cdxcheck"), logs});
  EXPECT_EQ(0, check.exit_code) << check.out << check.err;

  // An independent reader finds the same STATUS and memo texts, record by record.
  const char* script =
      "import dbf,sys\n"
      "t=dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
      "for r in t:\n"
      "  if not dbf.is_deleted(r): print(r.key, r.status, repr(r.details), repr(r.history))\n";
  std::string expected;
  for (const std::string& live : original.live) {
    const std::size_t bar = live.find('|');
    expected += std::to_string(std::stol(live.substr(0, bar))) + " ";
  }
  const ProcessResult py = testsupport::run_process({"/usr/bin/python3", "-c", script, logs});
  ASSERT_EQ(0, py.exit_code) << py.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = py.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(py.out.substr(at, end - at));
  }
  ASSERT_EQ(original.live.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // KEY|DETAILS|MESSAGE|HISTORY|STATUS|...: STATUS is the fifth value of the record image.
    std::vector<std::string> values;
    for (std::size_t at = 0, bar; (bar = original.live[i].find('|', at)) != std::string::npos; at = bar + 1) {
      values.push_back(original.live[i].substr(at, bar - at));
    }
    ASSERT_GE(values.size(), 5u);
    const std::string prefix = std::to_string(std::stol(values[0])) + " " + std::to_string(std::stol(values[4])) + " ";
    EXPECT_EQ(prefix, lines[i].substr(0, prefix.size())) << lines[i];
  }
}

// Only "*" marks a deleted record: 0x00 or "#" in the deletion byte is damage. Such a record is kept,
// written with a blank, and reported once, with the table and its record number.
TEST_F(DamagedInput, ARecordWithADamagedDeletionMarkIsKeptAndReported) {
  make({"--accounts", "10", "--logs", "40", "--seed", "2", "--bad-memos", "0", "--deleted", "0"});
  const std::string logs = db + "/logs.dbf";
  std::string bytes = testsupport::read_file(logs);
  const std::size_t headerLen = le(bytes, 8, 2);
  const std::size_t recLen = le(bytes, 10, 2);
  ASSERT_EQ(' ', bytes[headerLen]);
  const TableImage whole = readTable(logs);  // every record live
  ASSERT_EQ(40u, whole.live.size());
  bytes[headerLen] = '\0';             // record 1
  bytes[headerLen + 6 * recLen] = '#';  // record 7
  testsupport::write_file(logs, bytes);

  const ProcessResult r = runTool(dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  for (const int record : {1, 7}) {
    EXPECT_EQ(1, countOf(r.err, "Record " + std::to_string(record) +
                                    " of logs.dbf has a damaged deletion mark; it was kept as a live record"))
        << r.err;
  }
  EXPECT_EQ(2, countOf(r.err, "damaged deletion mark")) << r.err;
  const TableImage now = readTable(logs);
  EXPECT_EQ(whole.live, now.live);  // record 1 is still record 1: nothing moved up
  EXPECT_EQ(40, now.count);
  const std::string after = testsupport::read_file(logs);
  EXPECT_EQ(' ', after[le(after, 8, 2)]);
  const ProcessResult check = testsupport::run_process({repairtest::tool("cdxcheck"), logs});
  EXPECT_EQ(0, check.exit_code) << check.out << check.err;
}

// STATE is blank or a number; any other text stops the run before anything changes, also when it
// would otherwise have compacted a half-installed table over reindex.dbf.
TEST_F(DamagedInput, AStateThatIsNoNumberStopsTheRunAndNothingChanges) {
  const struct {
    const char* stored;
    const char* shown;
    bool scratch;
  } cases[] = {{"q", "q", false}, {"1x", "1x", false}, {"q", "q", true}, {"3 3", "3 3", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + (c.scratch ? " with reindex.dbf" : ""));
    testsupport::remove_tree(db);
    make({"--accounts", "20", "--logs", "30", "--seed", "7"});
    if (c.scratch) {
      ASSERT_NO_FATAL_FAILURE(leaveScratchOf("accounts.dbf", c.stored));
    } else {
      repairtest::writeIndexing(db, {c.stored});
    }
    const auto before = snapshot(db);
    const ProcessResult r = runTool(dir.path());
    EXPECT_EQ(255, r.exit_code);
    EXPECT_EQ((std::vector<std::string>{"Reindexing @Vorlane tables",
                                        std::string("The stored value of Indexing.State (") + c.shown +
                                            ") is not a number from 0 to 4; nothing was changed",
                                        "Failed"}),
              failedLines(r));
    EXPECT_EQ(before, snapshot(db));
  }
}

// With reindex.dbf present, an indexing.dbf that cannot be read is not replaced: the run stops, says
// what to check and how to start afresh, and changes nothing.
TEST_F(DamagedInput, AnUnreadableIndexingTableBesideAScratchTableStopsTheRun) {
  const struct {
    const char* what;
    std::vector<std::string> records;
    const char* field;
    char type;
    int length;
    const char* bytes;  // when given: the file's whole contents
  } cases[] = {
      {"wrong field", {"1"}, "PHASE", 'C', 5, nullptr},
      {"no record", {}, "STATE", 'N', 10, nullptr},
      {"not a table", {}, "STATE", 'N', 10, "this is not a table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::remove_tree(db);
    make({"--accounts", "20", "--logs", "30", "--seed", "8"});
    ASSERT_NO_FATAL_FAILURE(leaveScratchOf("logs.dbf", "3"));
    repairtest::writeIndexing(db, c.records, c.field, c.type, c.length);
    if (c.bytes != nullptr) testsupport::write_file(db + "/indexing.dbf", c.bytes);
    const auto before = snapshot(db);
    const ProcessResult r = runTool(dir.path());
    EXPECT_EQ(255, r.exit_code);
    const std::string indexing = db + "/indexing.dbf";
    const std::string scratch = db + "/reindex.dbf";
    // A file that is not a table at all also gets the engine's word on it, before the advice.
    const std::vector<std::string> lines = failedLines(r);
    ASSERT_GE(lines.size(), 3u) << r.err;
    EXPECT_EQ("Reindexing @Vorlane tables", lines.front());
    EXPECT_EQ("Cannot read the repair state from " + indexing + " while " + scratch +
                  " exists; nothing was changed. Check that " + indexing +
                  " opens and has the single numeric field STATE; removing " + scratch +
                  " starts the repair afresh",
              lines[lines.size() - 2]);
    EXPECT_EQ("Failed", lines.back());
    // (The engine's word: its text, its status, and the file named once, as it is on disk.)
    EXPECT_EQ(c.bytes != nullptr ? 6u : 3u, lines.size()) << r.err;
    if (c.bytes != nullptr) {
      EXPECT_EQ(indexing, lines[3]) << r.err;
    }
    EXPECT_EQ(before, snapshot(db));
  }
}

// Every table the run will rewrite is opened for writing before the first step: a read-only or
// unreadable logs.dbf or logs.fpt stops a run at state 0 before accounts.dbf is touched. A run that
// resumes at state 2 no longer rewrites accounts.dbf and does not ask for it.
TEST_F(DamagedInput, ATableThatCannotBeRewrittenStopsTheRunBeforeTheFirstStep) {
  const struct {
    const char* what;
    const char* file;
    bool readOnly;  // else the memo file's header is damaged (block size 0)
    const char* state;
    bool fails;
  } cases[] = {
      {"read-only logs.dbf", "logs.dbf", true, "0", true},
      {"read-only logs.fpt", "logs.fpt", true, "0", true},
      {"unreadable logs.fpt", "logs.fpt", false, "0", true},
      {"read-only logs.dbf at state 1", "logs.dbf", true, "1", true},
      {"read-only accounts.dbf at state 2", "accounts.dbf", true, "2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::filesystem::exists(db)) {
      for (const auto& e : std::filesystem::directory_iterator(db)) {
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      }
    }
    testsupport::remove_tree(db);
    make({"--accounts", "20", "--logs", "30", "--seed", "9"});
    if (std::string(c.state) == "1") {
      ASSERT_NO_FATAL_FAILURE(leaveScratchOf("accounts.dbf", c.state));
    } else {
      repairtest::writeIndexing(db, {c.state});
    }
    const std::string path = db + "/" + c.file;
    if (c.readOnly) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    } else {
      std::string memo = testsupport::read_file(path);
      memo[6] = memo[7] = '\0';
      testsupport::write_file(path, memo);
    }
    const auto before = snapshot(db);
    const ProcessResult r = runTool(dir.path());
    if (!c.fails) {
      EXPECT_EQ(0, r.exit_code) << r.err;
      continue;
    }
    EXPECT_EQ(255, r.exit_code);
    const std::vector<std::string> lines = failedLines(r);
    ASSERT_GE(lines.size(), 3u) << r.err;
    EXPECT_EQ("Reindexing @Vorlane tables", lines.front());
    EXPECT_EQ("Failed", lines.back());
    EXPECT_NE(std::string::npos, r.err.find(c.file)) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("Compacting")) << r.err;
    EXPECT_EQ(before, snapshot(db));
  }
  for (const auto& e : std::filesystem::directory_iterator(db)) {
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
}

// Every name the run will write a new file under -- each table's data, memo and index file, and the
// scratch table's -- is checked before the first step: a directory there, or a file that may not be
// replaced, stops the run with the name and the system's reason, and nothing changes. At state 3
// the scratch table holds the copy to install: it is read, not replaced, and not in the way.
TEST_F(DamagedInput, ANameThatCannotBeReplacedStopsTheRunBeforeTheFirstStep) {
  enum Kind { directory, readOnlyFile };
  const struct {
    const char* name;
    Kind kind;
    const char* reason;  // for a directory: the system's text after the name
  } cases[] = {
      {"accounts.cdx", directory, "Is a directory"}, {"accounts.fpt", directory, "Is a directory"},
      {"logs.cdx", directory, "Is a directory"},     {"reindex.dbf", directory, "Is a directory"},
      {"reindex.fpt", directory, "Is a directory"},  {"REINDEX.CDX", directory, "Is a directory"},
      {"accounts.cdx", readOnlyFile, nullptr},       {"logs.cdx", readOnlyFile, nullptr},
      {"reindex.fpt", readOnlyFile, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) +
                 (c.kind == directory ? " (directory)" : " (read-only file)"));
    if (std::filesystem::exists(db)) {
      for (const auto& e : std::filesystem::directory_iterator(db)) {
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
      }
    }
    testsupport::remove_tree(db);
    make({"--accounts", "20", "--logs", "30", "--seed", "9"});
    repairtest::writeIndexing(db, {"0"});
    const std::string path = db + "/" + c.name;
    if (c.kind == directory) {
      std::filesystem::create_directory(path);
      testsupport::write_file(path + "/inside", "kept");
    } else {
      testsupport::write_file(path, "an index file of another program");
      std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    }
    const auto before = snapshot(db);
    const ProcessResult r = runTool(dir.path());
    EXPECT_EQ(255, r.exit_code);
    const std::vector<std::string> lines = failedLines(r);
    ASSERT_GE(lines.size(), 3u) << r.err;
    EXPECT_EQ("Failed", lines.back());
    EXPECT_EQ(std::string::npos, r.err.find("Compacting")) << r.err;
    if (c.reason != nullptr) {
      EXPECT_NE(std::string::npos, r.err.find("Cannot replace " + path + ": " + c.reason)) << r.err;
    } else {
      EXPECT_NE(std::string::npos, r.err.find(path)) << r.err;
    }
    EXPECT_EQ(before, snapshot(db));
    if (c.kind == directory) {
      EXPECT_EQ("kept", testsupport::read_file(path + "/inside"));
    }
  }
}

TEST_F(DamagedInput, AtStateThreeTheScratchTableIsNotReplacedAndNotChecked) {
  make({"--accounts", "20", "--logs", "30", "--seed", "9"});
  ASSERT_NO_FATAL_FAILURE(leaveScratchOf("logs.dbf", "3"));
  // No compaction is ahead, so no scratch file is written any more: the scratch table is read and
  // removed at the end, and its names are not checked. A directory under its index name is only
  // reported by the clean-up, which cannot remove it, and the run still succeeds.
  std::filesystem::create_directory(db + "/reindex.cdx");
  const TableImage logs = readTable(repairtest::findFile(db, "reindex.dbf"));
  ASSERT_TRUE(logs.opened);
  const ProcessResult r = runTool(dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("Cannot replace")) << r.err;
  EXPECT_EQ(logs.live, readTable(db + "/logs.dbf").live);
}

// --- salvage: tables whose header disagrees with the file
// -----------------------------------------

// The live records among the first `records` of a data file, in order, as readTable shows them.
std::vector<std::string> liveAmongFirst(const std::string& bytes, const TableImage& whole,
                                        long records) {
  const std::size_t headerLen = le(bytes, 8, 2);
  const std::size_t recLen = le(bytes, 10, 2);
  std::size_t live = 0;
  for (long r = 0; r < records; ++r) {
    if (bytes[headerLen + static_cast<std::size_t>(r) * recLen] == ' ') ++live;
  }
  return std::vector<std::string>(whole.live.begin(), whole.live.begin() + static_cast<long>(live));
}

// What python3-dbf reads of logs.dbf: per live record its key and the lengths of its three memos.
std::vector<std::string> independentLogs(const std::string& logs) {
  const char* script =
      "import dbf,sys\n"
      "t=dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
      "for r in t:\n"
      "  if not dbf.is_deleted(r): print(int(r.key), len(r.details or ''), len(r.message or ''), "
      "len(r.history or ''))\n";
  const ProcessResult py = testsupport::run_process({"/usr/bin/python3", "-c", script, logs});
  EXPECT_EQ(0, py.exit_code) << py.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = py.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(py.out.substr(at, end - at));
  }
  return lines;
}

// The same from a table image (KEY|DETAILS|MESSAGE|HISTORY|...).
std::vector<std::string> imageLogs(const std::vector<std::string>& live) {
  std::vector<std::string> lines;
  for (const std::string& record : live) {
    std::vector<std::string> values;
    for (std::size_t at = 0, bar; (bar = record.find('|', at)) != std::string::npos; at = bar + 1) {
      values.push_back(record.substr(at, bar - at));
    }
    lines.push_back(std::to_string(std::stol(values[0])) + " " + std::to_string(values[1].size()) +
                    " " + std::to_string(values[2].size()) + " " +
                    std::to_string(values[3].size()));
  }
  return lines;
}

std::string hexOf(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", static_cast<unsigned char>(c));
    text += hex;
  }
  return text;
}

// Each damage that another runtime's PACK still reads is salvaged by the repair: the records that
// are there are kept in order with their memos, the salvage is said once on the console and once in
// the account (with the bytes that make no record, in hex), and the installed table is sound: its
// header counts its records, the end-of-file byte follows them, its memo file is announced, its
// index builds, and an independent reader reads the same records and memos.
TEST_F(DamagedInput, DamagedTablesThatOtherProgramsStillReadAreSalvaged) {
  constexpr long kRecords = 40;
  struct Case {
    const char* what;
    // Damages the data file's bytes; returns the source records the salvage must read.
    long (*damage)(std::string& bytes, std::size_t headerLen, std::size_t recLen);
    bool extended;  // the table is first put into the extended layout
    // The salvage line after "logs.dbf: " (empty: none); %W stands for the record length.
    std::string line;
    bool memoLine;       // "the header announces no memo file; logs.fpt is used"
    std::string listed;  // the hex line's text after "logs.dbf bytes ...: " ("" none)
  };
  const Case cases[] = {
      {"cut in the middle of a record",
       [](std::string& b, std::size_t h, std::size_t w) {
         b.resize(h + 25 * w + 9);
         return 25L;
       },
       false,
       "the header counts 40 records, the file holds 25 whole records and 9 bytes; 25 records "
       "read, 9 bytes listed below",
       false, "tail"},
      {"header count lower than the records",
       [](std::string& b, std::size_t, std::size_t) {
         putLe(b, 4, 30, 4);
         return kRecords;
       },
       false,
       "the header counts 30 records, the file holds 40 whole records and 0 bytes; 40 records "
       "read, 0 bytes listed below",
       false, ""},
      {"header count 0",
       [](std::string& b, std::size_t, std::size_t) {
         putLe(b, 4, 0, 4);
         return kRecords;
       },
       false,
       "the header counts 0 records, the file holds 40 whole records and 0 bytes; 40 records read, "
       "0 bytes listed below",
       false, ""},
      {"header count 0, the file padded with zeros",
       [](std::string& b, std::size_t, std::size_t w) {
         putLe(b, 4, 0, 4);
         b.pop_back();  // the end-of-file byte
         b += std::string(5 * w + 3, '\0');
         return kRecords;
       },
       false, "", false, "all zero"},
      {"version byte without its memo bit",
       [](std::string& b, std::size_t, std::size_t) {
         b[0] = 0x03;
         return kRecords;
       },
       false, "", true, ""},
      {"extended layout without the memo flag",
       [](std::string& b, std::size_t, std::size_t) {
         b[28] = static_cast<char>(b[28] & ~0x02);
         return kRecords;
       },
       true, "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::remove_tree(db);
    make({"--accounts", "10", "--logs", std::to_string(kRecords), "--seed", "4", "--bad-memos", "0",
          "--deleted", "15"});
    const std::string logs = db + "/logs.dbf";
    if (c.extended) testsupport::write_file(logs, toExtendedLayout(testsupport::read_file(logs)));
    std::string bytes = testsupport::read_file(logs);
    const TableImage whole = readTable(logs);
    ASSERT_EQ(kRecords, whole.count);
    const std::size_t headerLen = le(bytes, 8, 2);
    const std::size_t recLen = le(bytes, 10, 2);
    const std::string original = bytes;
    const long read = c.damage(bytes, headerLen, recLen);
    testsupport::write_file(logs, bytes);
    EXPECT_NE(whole.live, readTable(logs).live)
        << "an ordinary open does not read the damaged table as it was";
    const std::vector<std::string> expected = liveAmongFirst(original, whole, read);
    ASSERT_FALSE(expected.empty());

    const ProcessResult r = runTool(dir.path());
    ASSERT_EQ(0, r.exit_code) << r.err;
    std::string line = c.line;
    if (std::string(c.what).find("padded") != std::string::npos) {
      const std::size_t trailing = 5 * recLen + 3;
      line =
          "the header counts 0 records, the file holds 45 whole records and 3 bytes; 40 records "
          "read, " +
          std::to_string(trailing) + " bytes listed below";
    }
    const std::string account = testsupport::read_file(db + "/reindex.log");
    if (!line.empty()) {
      EXPECT_EQ(1, countOf(r.err, "logs.dbf: " + line + "\n")) << r.err;
      EXPECT_EQ(1, countOf(account, "\nlogs.dbf: " + line + "\n")) << account;
    }
    EXPECT_EQ(c.memoLine ? 1 : 0,
              countOf(r.err, "logs.dbf: the header announces no memo file; logs.fpt is used\n"))
        << r.err;
    EXPECT_EQ(c.memoLine ? 1 : 0,
              countOf(account, "logs.dbf: the header announces no memo file; logs.fpt is used\n"))
        << account;
    EXPECT_EQ(0, countOf(r.err, "header counts") + countOf(r.err, "announces no memo") -
                     (line.empty() ? 0 : 1) - (c.memoLine ? 1 : 0))
        << "accounts.dbf is whole and says nothing\n"
        << r.err;
    if (c.listed == "tail") {
      const std::size_t at = headerLen + 25 * recLen;
      EXPECT_EQ(1, countOf(account, "logs.dbf bytes " + std::to_string(at) + " to " +
                                        std::to_string(at + 8) +
                                        " (9): " + hexOf(bytes.substr(at, 9)) + "\n"))
          << account;
    } else if (c.listed == "all zero") {
      const std::size_t at = headerLen + kRecords * recLen;
      const std::size_t n = 5 * recLen + 3;
      EXPECT_EQ(1, countOf(account, "logs.dbf bytes " + std::to_string(at) + " to " +
                                        std::to_string(at + n - 1) + " (" + std::to_string(n) +
                                        "): all zero\n"))
          << account;
    } else {
      EXPECT_EQ(0, countOf(account, "logs.dbf bytes ")) << account;
    }

    // The installed table: every record that was there, in order, with its memos; sound, and read
    // alike by an independent reader.
    const TableImage now = readTable(logs);
    ASSERT_TRUE(now.opened);
    EXPECT_EQ(expected, now.live);
    EXPECT_EQ(static_cast<long>(expected.size()), now.count);
    EXPECT_TRUE(now.unreadable.empty());
    const std::string after = testsupport::read_file(logs);
    // The end-of-file byte follows the records in the classic layout; the extended layout has none.
    EXPECT_EQ(le(after, 8, 2) + now.count * le(after, 10, 2) + (c.extended ? 0 : 1), after.size());
    if (!c.extended) {
      EXPECT_EQ('\x1A', after.back());
    }
    if (c.extended) {
      EXPECT_EQ(0x30, static_cast<unsigned char>(after[0]));
      EXPECT_EQ(0x02, after[28] & 0x02);
    } else {
      EXPECT_EQ(0xF5, static_cast<unsigned char>(after[0]));
    }
    const ProcessResult check = testsupport::run_process({repairtest::tool("cdxcheck"), logs});
    EXPECT_EQ(0, check.exit_code) << check.out << check.err;
    EXPECT_EQ(imageLogs(expected), independentLogs(logs));
  }
}

// What cannot be read reliably is refused before anything changes: the run names the file and the
// condition, and every file stays byte for byte as it was.
TEST_F(DamagedInput, ATableThatCannotBeReadReliablyIsRefusedAndNothingChanges) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& db);
    const char* said;  // a text the refusal shows
  };
  const Case cases[] = {
      {"record length 0",
       [](const std::string& d) {
         std::string b = testsupport::read_file(d + "/logs.dbf");
         putLe(b, 10, 0, 2);
         testsupport::write_file(d + "/logs.dbf", b);
       },
       "File is not a Data File: its record length is 0"},
      {"record length that disagrees with the fields",
       [](const std::string& d) {
         std::string b = testsupport::read_file(d + "/logs.dbf");
         putLe(b, 10, le(b, 10, 2) + 1, 2);
         testsupport::write_file(d + "/logs.dbf", b);
       },
       "File is not a Data File: its record length does not agree with its field descriptors"},
      {"header length that disagrees with the fields",
       [](const std::string& d) {
         std::string b = testsupport::read_file(d + "/logs.dbf");
         putLe(b, 8, le(b, 8, 2) + 300, 2);
         testsupport::write_file(d + "/logs.dbf", b);
       },
       "File is not a Data File: its header length does not agree with its field descriptors"},
      {"descriptors without their terminator",
       [](const std::string& d) {
         std::string b = testsupport::read_file(d + "/logs.dbf");
         b[le(b, 8, 2) - 1] = 'X';
         testsupport::write_file(d + "/logs.dbf", b);
       },
       "File is not a Data File: its field descriptors lack their terminator"},
      {"file shorter than its header",
       [](const std::string& d) {
         std::string b = testsupport::read_file(d + "/logs.dbf");
         b.resize(le(b, 8, 2) - 5);
         testsupport::write_file(d + "/logs.dbf", b);
       },
       "File is not a Data File\nStatus -200 80152"},
      {"memo references without the memo file",
       [](const std::string& d) {
         std::string b = testsupport::read_file(d + "/logs.dbf");
         b[0] = 0x03;
         testsupport::write_file(d + "/logs.dbf", b);
         std::filesystem::remove(d + "/logs.fpt");
       },
       "Opening File: the memo fields hold references, but the memo file is missing\nStatus -60 "
       "80205\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::remove_tree(db);
    make({"--accounts", "10", "--logs", "30", "--seed", "6", "--bad-memos", "0"});
    repairtest::writeIndexing(db, {"0"});
    c.damage(db);
    const auto before = snapshot(db);
    const ProcessResult r = runTool(dir.path());
    EXPECT_EQ(255, r.exit_code) << r.err;
    const std::vector<std::string> lines = failedLines(r);
    ASSERT_GE(lines.size(), 3u) << r.err;
    EXPECT_EQ("Failed", lines.back());
    EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("logs.")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("Compacting")) << r.err;
    EXPECT_TRUE(before == snapshot(db)) << "a file changed";
  }
}

}  // namespace

namespace {

// A table whose install stopped part way -- the memo file copied, the data file only up to some of
// its records, its header claiming them all -- is never compacted over the whole scratch table,
// whatever number STATE holds: the run installs reindex.dbf again, says so, and the table comes out
// whole. (A salvaging read would find whole records in such a table: they are not all of them.)
TEST_F(DamagedInput, AHalfInstalledTableIsNeverCompactedOverItsWholeCopy) {
  for (const char* state : {"0", "", "2", "3", "4"}) {
    SCOPED_TRACE(std::string("STATE '") + state + "'");
    testsupport::remove_tree(db);
    make({"--accounts", "40", "--logs", "30", "--seed", "12"});
    const TableImage original = readTable(db + "/accounts.dbf");
    ASSERT_GT(original.live.size(), 10u);
    ASSERT_NO_FATAL_FAILURE(leaveScratchOf("accounts.dbf", state));
    const std::string scratch = testsupport::read_file(repairtest::findFile(db, "reindex.dbf"));
    const std::size_t headerLen = le(scratch, 8, 2);
    const std::size_t recLen = le(scratch, 10, 2);
    testsupport::write_file(repairtest::findFile(db, "accounts.dbf"), scratch.substr(0, headerLen + 7 * recLen + 3));
    const std::string scratchMemo = repairtest::findFile(db, "reindex.fpt");
    if (!scratchMemo.empty()) {
      testsupport::write_file(repairtest::findFile(db, "accounts.fpt"), testsupport::read_file(scratchMemo));
    }

    const ProcessResult r = runTool(dir.path());
    ASSERT_EQ(0, r.exit_code) << r.err;
    const std::string parsed = std::string(state).empty() ? "0" : state;
    EXPECT_EQ(1, countOf(r.err, "Indexing.State (" + parsed +
                                    ") does not agree with the files; the repair goes on at state 1 as they show"))
        << r.err;
    EXPECT_EQ(original.live, readTable(db + "/accounts.dbf").live);
    EXPECT_EQ("", repairtest::findFile(db, "reindex.dbf"));
    EXPECT_NE(std::string::npos, testsupport::read_file(db + "/reindex.log").find("whose install did not end"));
  }
}

// Which table the scratch table is a copy of is told by the fields that cut its records, not by
// the bytes other writers fill differently: a table written without field offsets (zeros) still
// owns its copy, and a run at STATE 1 installs it without a word of disagreement.
TEST_F(DamagedInput, ATableWrittenWithoutFieldOffsetsStillOwnsItsCopy) {
  make({"--accounts", "30", "--logs", "20", "--seed", "14"});
  const std::string accounts = db + "/accounts.dbf";
  std::string bytes = testsupport::read_file(accounts);
  const std::size_t headerLen = le(bytes, 8, 2);
  for (std::size_t at = 32; at + 32 <= headerLen && bytes[at] != '\x0D'; at += 32) putLe(bytes, at + 12, 0, 4);
  testsupport::write_file(accounts, bytes);
  const TableImage original = readTable(accounts);
  ASSERT_NO_FATAL_FAILURE(leaveScratchOf("accounts.dbf", "1"));
  ASSERT_NE(bytes.substr(32, headerLen - 32),
            testsupport::read_file(repairtest::findFile(db, "reindex.dbf")).substr(32, headerLen - 32))
      << "the copy writes the offsets";

  const ProcessResult r = runTool(dir.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("does not agree")) << r.err;
  EXPECT_EQ(original.live, readTable(accounts).live);
}

// A scratch table the compaction did not finish (no whole-copy mark) is never installed: a STATE that
// would install it goes on with the compaction that the files show was interrupted.
TEST_F(DamagedInput, AnUnfinishedCompactionIsNeverInstalled) {
  for (const char* state : {"1", "3"}) {
    SCOPED_TRACE(std::string("STATE ") + state);
    testsupport::remove_tree(db);
    make({"--accounts", "40", "--logs", "30", "--seed", "13"});
    const std::string accountsBefore = testsupport::read_file(db + "/accounts.dbf");
    const TableImage logsBefore = readTable(db + "/logs.dbf");
    {
      TestSession session;
      DBDatabase database(&session, db.c_str());
      ASSERT_TRUE(database.CopyTable("reindex.dbf", "logs.dbf")) << session.output;
    }
    // Cut back to a few records, as a compaction stopped early leaves it (count and length agree).
    const std::string path = repairtest::findFile(db, "reindex.dbf");
    std::string scratch = testsupport::read_file(path);
    const std::size_t headerLen = le(scratch, 8, 2);
    const std::size_t recLen = le(scratch, 10, 2);
    putLe(scratch, 4, 3, 4);
    testsupport::write_file(path, scratch.substr(0, headerLen + 3 * recLen));
    repairtest::writeIndexing(db, {state});

    const ProcessResult r = runTool(dir.path());
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(1, countOf(r.err, std::string("Indexing.State (") + state +
                                    ") does not agree with the files; the repair goes on at state 2 as they show"))
        << r.err;
    EXPECT_EQ(logsBefore.live, readTable(db + "/logs.dbf").live);
    EXPECT_EQ(0, readTable(db + "/logs.dbf").deleted);
    EXPECT_EQ(accountsBefore, testsupport::read_file(db + "/accounts.dbf"))
        << "accounts.dbf is left to the run that the files show has done it";
  }
}

// Counts that cannot be true and an empty memo file: a count of 4,000,000,000 on a file of about 1
// KB and a count of 0 on a (sparse) 2 GB file are salvaged as exactly what the file holds; the 2 GB
// of zeros after the records are listed as one run, not as records. A memo file of 0 bytes beside a
// table with memo fields is refused as no memo file, and nothing changes.
TEST_F(DamagedInput, ImpossibleCountsAreSalvagedAndAnEmptyMemoFileIsRefused) {
  {
    SCOPED_TRACE("4,000,000,000 records on 1 KB");
    make({"--accounts", "5", "--logs", "5", "--seed", "2", "--bad-memos", "0", "--deleted", "0"});
    const std::string logs = db + "/logs.dbf";
    std::string bytes = testsupport::read_file(logs);
    ASSERT_LT(bytes.size(), 1100u);
    const TableImage whole = readTable(logs);
    putLe(bytes, 4, 4000000000u, 4);
    testsupport::write_file(logs, bytes);
    const ProcessResult r = runTool(dir.path());
    ASSERT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(
        1,
        countOf(
            r.err,
            "logs.dbf: the header counts 4000000000 records, the file holds 5 whole records and 0 "
            "bytes; 5 records read, 0 bytes listed below\n"))
        << r.err;
    EXPECT_EQ(whole.live, readTable(logs).live);
  }
  {
    SCOPED_TRACE("0 records on 2 GB");
    testsupport::remove_tree(db);
    make({"--accounts", "5", "--logs", "30", "--seed", "2", "--bad-memos", "0"});
    const std::string logs = db + "/logs.dbf";
    std::string bytes = testsupport::read_file(logs);
    const TableImage whole = readTable(logs);
    const std::uint64_t headerLen = le(bytes, 8, 2);
    const std::uint64_t recLen = le(bytes, 10, 2);
    putLe(bytes, 4, 0, 4);
    testsupport::write_file(logs, bytes);
    const std::uint64_t size = std::uint64_t{2} << 30;
    std::filesystem::resize_file(logs,
                                 size);  // zeros after the end-of-file byte, without disk blocks
    const ProcessResult r = runTool(dir.path());
    ASSERT_EQ(0, r.exit_code) << r.err;
    const std::uint64_t wholeRecords = (size - headerLen) / recLen;
    const std::uint64_t listedAt = headerLen + 30 * recLen + 1;  // after the end-of-file byte
    const std::uint64_t listed = size - listedAt;
    EXPECT_EQ(1, countOf(r.err, "logs.dbf: the header counts 0 records, the file holds " +
                                    std::to_string(wholeRecords) + " whole records and " +
                                    std::to_string(size - headerLen - wholeRecords * recLen) +
                                    " bytes; 30 records read, " + std::to_string(listed) +
                                    " bytes listed below\n"))
        << r.err;
    const std::string account = testsupport::read_file(db + "/reindex.log");
    EXPECT_EQ(1, countOf(account, "logs.dbf bytes " + std::to_string(listedAt) + " to " +
                                      std::to_string(size - 1) + " (" + std::to_string(listed) +
                                      "): all zero\n"))
        << account.substr(0, 2000);
    EXPECT_LT(account.size(), 8192u);
    EXPECT_EQ(whole.live, readTable(logs).live);
    EXPECT_EQ(headerLen + whole.live.size() * recLen + 1, std::filesystem::file_size(logs));
  }
  {
    SCOPED_TRACE("a memo file of 0 bytes");
    testsupport::remove_tree(db);
    make({"--accounts", "5", "--logs", "20", "--seed", "3", "--bad-memos", "0"});
    repairtest::writeIndexing(db, {"0"});
    testsupport::write_file(db + "/logs.fpt", "");
    const auto before = snapshot(db);
    const ProcessResult r = runTool(dir.path());
    EXPECT_EQ(255, r.exit_code);
    EXPECT_NE(std::string::npos, r.err.find("Memo File Corrupt\nStatus -1110")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("/logs.fpt\n")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("Compacting")) << r.err;
    EXPECT_TRUE(before == snapshot(db)) << "a file changed";
  }
}

}  // namespace
