// Memo references damaged in ways that older readers took for other blocks or for "no memo": the real
// repair tool on a sample database reports each of them and discards it, and no record of the
// compacted table receives another record's memo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "repair/repair_support.h"
#include "support/test_support.h"

using repairtest::readTable;
using repairtest::TableImage;
using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::size_t le16(const std::string& b, std::size_t off) {
  return static_cast<std::uint8_t>(b[off]) | static_cast<std::size_t>(static_cast<std::uint8_t>(b[off + 1])) << 8;
}

// Where record rec's DETAILS reference lies in logs.dbf (KEY N10 comes first, DETAILS M10 after it).
std::size_t detailsAt(const std::string& dbf, long rec) {
  return le16(dbf, 8) + static_cast<std::size_t>(rec - 1) * le16(dbf, 10) + 1 + 10;
}

TEST(MemoReferenceRepair, DamagedReferencesAreReportedAndNeverReadAsAnotherRecordsMemo) {
  TempDir dir;
  const std::string db = dir / "@Vorlane";
  ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(
      dir.path(), {"--accounts", "5", "--logs", "30", "--seed", "2", "--deleted", "0", "--memos", "100",
                   "--bad-memos", "0"}));
  const std::string logsPath = db + "/logs.dbf";
  std::string dbf = testsupport::read_file(logsPath);
  // Record 1's DETAILS memo: the block that the damaged references below seem to name.
  const std::string held = dbf.substr(detailsAt(dbf, 1), 10);
  const long block = std::stol(held);
  ASSERT_GT(block, 0);
  const std::string digits = std::to_string(block);
  auto right = [](const std::string& s) { return std::string(10 - s.size(), ' ') + s; };
  const struct {
    long rec;
    std::string ref;
  } damaged[] = {
      {5, right(std::to_string(4294967296LL + block))},  // cut to 32 bits: record 1's block
      {9, right(digits + "x")},
      {13, " " + digits + " 2" + std::string(10 - 3 - digits.size(), ' ')},
      {17, "        -1"},
      {21, "2147483649"},  // read as a negative number: "no memo"
  };
  for (const auto& d : damaged) {
    ASSERT_EQ(10u, d.ref.size()) << d.ref;
    dbf.replace(detailsAt(dbf, d.rec), 10, d.ref);
  }
  testsupport::write_file(logsPath, dbf);
  const TableImage before = readTable(logsPath);
  ASSERT_TRUE(before.opened);
  ASSERT_EQ(30u, before.live.size());
  ASSERT_EQ(std::size(damaged), before.unreadable.size());
  // Record 1's memo text, as DETAILS gives it (the field after KEY).
  const std::string first = before.live[0].substr(11, before.live[0].find('|', 11) - 11);
  ASSERT_FALSE(first.empty());

  const ProcessResult r = repairtest::runTool(dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Successful.")) << r.err;
  for (const auto& d : damaged) {
    EXPECT_EQ(1, countOf(r.err, "Invalid data in field logs.dbf.DETAILS, record number " + std::to_string(d.rec) +
                                    "; field contents have been discarded.\n"))
        << d.ref << "\n" << r.err;
  }
  EXPECT_EQ(static_cast<int>(std::size(damaged)), countOf(r.err, "Invalid data in field"));

  const TableImage after = readTable(logsPath);
  ASSERT_TRUE(after.opened);
  EXPECT_TRUE(after.unreadable.empty());
  ASSERT_EQ(before.live, after.live);
  // Record 1's memo stays with record 1 alone; the damaged records have none.
  int holders = 0;
  for (const std::string& rec : after.live) holders += countOf(rec, first);
  EXPECT_EQ(1, holders);
  for (const auto& d : damaged) EXPECT_EQ('|', after.live[static_cast<std::size_t>(d.rec - 1)].at(11)) << d.rec;

  // An independent reader agrees: the damaged records' DETAILS are empty, record 1's is its own.
  const ProcessResult py = testsupport::run_process(
      {"/usr/bin/python3", "-c",
       "import dbf,sys\n"
       "t=dbf.Table(sys.argv[1]); t.open()\n"
       "print(len(t), (t[0].details or '').strip() == sys.argv[2].strip())\n"
       "for n in [int(x) for x in sys.argv[3:]]:\n"
       "  print(n, len((t[n-1].details or '').strip()))\n",
       logsPath, first, "5", "9", "13", "17", "21"});
  ASSERT_EQ(0, py.exit_code) << py.err;
  EXPECT_EQ("30 True\n5 0\n9 0\n13 0\n17 0\n21 0\n", py.out);
}

}  // namespace
