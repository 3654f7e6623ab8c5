// A logs.dbf whose memos another runtime wrote -- arrays, numbers, dates, logicals as memos of
// length 0, texts with zero bytes and end-of-file marks -- comes out of the repair with every memo
// as it was: block type, length and bytes. Only the unreadable memos the account names are
// discarded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "repair/repair_support.h"
#include "repair/typed_memo_fixture.h"
#include "support/test_support.h"

using repairtest::MemoSlot;
using repairtest::memoSlots;
using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

TEST(TypedMemoRepair, EveryMemoKeepsItsTypeLengthAndBytes) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(
      dir.path(), {"--accounts", "5", "--logs", "80", "--seed", "3", "--deleted", "10", "--memos",
                   "100", "--bad-memos", "2"}));
  const std::string db = dir / "@Vorlane";
  const std::string logs = db + "/logs.dbf";
  const std::string fpt = db + "/logs.fpt";
  ASSERT_GE(repairtest::retypeMemos(logs, fpt, 2), 20);
  const auto before = memoSlots(logs, fpt);
  // The fixture holds each value of the other runtime on live records, and the unreadable memos.
  long unreadable = 0;
  std::vector<repairtest::RawMemo> seen;
  for (const auto& record : before) {
    for (const MemoSlot& s : record) {
      if (s.kind == MemoSlot::unreadable) ++unreadable;
      if (s.kind == MemoSlot::present) seen.push_back(s.memo);
    }
  }
  for (const repairtest::RawMemo& v : repairtest::typedMemos()) {
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), v)) << "type " << v.type;
  }
  ASSERT_GT(unreadable, 0);

  const auto expected = repairtest::afterRepair(before);
  for (int run = 1; run <= 2; ++run) {  // the second run compacts and installs the repaired table
    SCOPED_TRACE(run);
    const ProcessResult r = repairtest::runTool(dir.path());
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Successful.")) << r.err;
    const long discarded = run == 1 ? unreadable : 0;
    const std::vector<std::string> screen = repairtest::screenLines(r.err);
    const auto line = std::find_if(screen.begin(), screen.end(), [](const std::string& l) {
      return l.starts_with("Compacted logs.dbf: ");
    });
    ASSERT_NE(screen.end(), line) << r.err;
    EXPECT_TRUE(line->ends_with(", " + std::to_string(discarded) + " memos discarded")) << *line;
    EXPECT_EQ(expected, memoSlots(logs, repairtest::findFile(db, "logs.fpt")));
  }
  const std::string account = testsupport::read_file(db + "/reindex.log");
  EXPECT_NE(std::string::npos,
            account.find(", " + std::to_string(unreadable) + " memos discarded;"))
      << account;
}

}  // namespace
