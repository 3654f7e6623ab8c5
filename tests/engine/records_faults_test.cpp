// Every I/O failure point of creating a table and of appending and rewriting records with memos: each
// run ends in success or a reported error, a failed create leaves no file behind, and what was written
// before a failure reads back intact.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "records_support.h"

namespace {

using recordstest::EngineTest;

class RecordsFaults : public EngineTest {};

const FIELDDEF4 kFields[] = {{"NAME", 'C', 10, 0, 0}, {"NOTES", 'M', 0, 0, 0}, {nullptr, 0, 0, 0, 0}};

TEST_F(RecordsFaults, CreateLeavesNoHalfMadeDataFile) {
  for (int n = 1;; ++n) {
    const std::string name = path("T" + std::to_string(n));
    plat_test_fail_call(n, PlatErr::disk_full);
    TABLE4* t = d4create(&c4, name.c_str(), kFields, nullptr);
    const bool reached = plat_test_fault_fired();
    const int rc = c4.errorCode;
    c4.errorCode = 0;
    if (t != nullptr) {
      EXPECT_EQ(0, rc) << "n=" << n;
      EXPECT_EQ(0, d4close(t)) << "n=" << n;
      // A table that was made is whole: it opens and takes a record.
      t = d4open(&c4, name.c_str());
      ASSERT_NE(nullptr, t) << "n=" << n;
      EXPECT_EQ(0, append(t, {"x", "memo"})) << "n=" << n;
      EXPECT_EQ(0, d4close(t)) << "n=" << n;
    } else {
      EXPECT_LT(rc, 0) << "n=" << n;
      // Either nothing is left, or the table was made whole and only opening it afterwards failed:
      // then it opens now, empty. A memo file alone is never left.
      if (testsupport::file_exists(name + ".DBF")) {
        TABLE4* left = d4open(&c4, name.c_str());
        if (left == nullptr) {
          ADD_FAILURE() << "n=" << n << ": a half-made table was left behind";
        } else {
          EXPECT_EQ(0, d4recCount(left)) << "n=" << n;
          EXPECT_EQ(0, d4close(left));
        }
        c4.errorCode = 0;
      } else {
        EXPECT_FALSE(testsupport::file_exists(name + ".FPT")) << "n=" << n << ": a memo file alone";
      }
    }
    if (!reached) break;
  }
}

TEST_F(RecordsFaults, AppendAndRewriteKeepEarlierRecords) {
  for (int n = 1;; ++n) {
    const std::string name = path("A" + std::to_string(n));
    TABLE4* t = d4create(&c4, name.c_str(), kFields, nullptr);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, append(t, {"first", "the first memo"}));
    plat_test_fail_call(n, PlatErr::disk_full);
    int rc = append(t, {"second", std::string(700, 's')});
    if (rc == 0) {
      rc = d4go(t, 1);
      if (rc == 0) rc = f4memoAssign(d4field(t, "NOTES"), std::string(900, 'r').c_str());
      if (rc == 0) rc = d4flushData(t);
    }
    const bool reached = plat_test_fault_fired();
    EXPECT_TRUE(rc == 0 || rc < 0) << "n=" << n << " rc=" << rc;
    c4.errorCode = 0;
    t->recordChanged = 0;  // a change the failure kept pending is dropped here
    (void)d4close(t);
    c4.errorCode = 0;
    // Record 1 reads back with one of its two memo texts.
    t = d4open(&c4, name.c_str());
    ASSERT_NE(nullptr, t) << "n=" << n;
    ASSERT_GE(d4recCount(t), 1) << "n=" << n;
    ASSERT_EQ(0, d4go(t, 1));
    EXPECT_EQ("first     ", field_text(t, "NAME")) << "n=" << n;
    const std::string memo = f4memoStr(d4field(t, "NOTES"));
    EXPECT_TRUE(memo == "the first memo" || memo == std::string(900, 'r')) << "n=" << n << " " << memo.size();
    EXPECT_EQ(0, c4.errorCode) << "n=" << n;
    EXPECT_EQ(0, d4close(t));
    c4.errorCode = 0;
    if (!reached) break;
  }
}

}  // namespace
