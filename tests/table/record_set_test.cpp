// Record sets in record-number order: virtual positions, ranges, moves across the ends, seeks by
// record number, keys and bookmarks.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "table/table.h"
#include "table_fixture.h"

namespace {

// Each test starts from NAMES.DBF with twenty records and one four-character field, opened with no
// tag, so positions run by record number from 1 to 20.
class RecordSetTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    writeTable("NAMES.DBF", dbftest::DbfBuilder().field("NAME", 'C', 4).records(20));
    // The table is a raw pointer deleted in TearDown before the base fixture's TearDown runs.
    table = new DBTable(db, "NAMES.DBF", 0);
    ASSERT_TRUE(table->isOpen());
  }
  void TearDown() override {
    delete table;
    TableTest::TearDown();
  }
  // The record number is read straight from the table's data; on a virtual position it says
  // nothing, so the tests check isAfterLast or isBeforeFirst there instead.
  int recNo() { return table->data->recNum; }

  DBTable* table = nullptr;
};

// skip takes the count by reference and hands back the steps not taken; it returns 3 when it runs
// past the last record and 4 when it runs before the first.
TEST_F(RecordSetTest, UnboundedMovesAcrossBothEnds) {
  EXPECT_EQ(0, table->first());
  EXPECT_EQ(1, recNo());
  int count = 5;
  EXPECT_EQ(0, table->skip(count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(6, recNo());

  count = 100;
  // From record 6, fourteen steps reach record 20 and the fifteenth leaves the file, so 100 - 14 =
  // 86 is left and the position is after the last record.
  EXPECT_EQ(3, table->skip(count));
  EXPECT_EQ(86, count);  // 14 records moved to the last one
  EXPECT_TRUE(table->isAfterLast());
  EXPECT_EQ(kPosAfterLast, table->positionState());

  // One step back from after the last record lands on the last record itself.
  count = -1;
  EXPECT_EQ(0, table->skip(count));
  EXPECT_EQ(20, recNo());

  count = -100;
  // From record 20, nineteen steps reach record 1 and the next leaves the file: -100 + 19 = -81.
  EXPECT_EQ(4, table->skip(count));
  EXPECT_EQ(-81, count);  // 19 records moved to the first one
  EXPECT_TRUE(table->isBeforeFirst());

  count = 1;
  EXPECT_EQ(0, table->skip(count));
  EXPECT_EQ(1, recNo());
  EXPECT_TRUE(table->isOnRecord());
  // positionState is 0 on a record and kPosAfterLast after the end.
  EXPECT_EQ(0, table->positionState());

  count = -1;  // off the first record of the file: before first, and back again
  EXPECT_EQ(4, table->skip(count));
  EXPECT_TRUE(table->isBeforeFirst());
  count = 1;
  EXPECT_EQ(0, table->skip(count));
  EXPECT_EQ(1, recNo());

  EXPECT_EQ(0, table->last());
  EXPECT_EQ(20, recNo());
}

// Each case goes to a virtual position, then skips once: forward from nowhere or after last gives
// 3, backward from nowhere or before first gives 4, and a step into the file lands on record 1 or,
// for -2 from after last, on 20 and then 19.
TEST_F(RecordSetTest, VirtualPositions) {
  struct Case {
    int (DBTable::*go)();
    bool (DBTable::*is)();
    int count;
    int result;
    // When this is 0 the case checks which side of the file the skip ended on.
    int recordAfter;  // 0: a virtual position
    bool afterLast;
  } cases[] = {
      {&DBTable::goNowhere, &DBTable::isNowhere, 1, 3, 0, true},
      {&DBTable::goNowhere, &DBTable::isNowhere, -1, 4, 0, false},
      {&DBTable::goBeforeFirst, &DBTable::isBeforeFirst, 1, 0, 1, false},
      {&DBTable::goBeforeFirst, &DBTable::isBeforeFirst, -1, 4, 0, false},
      {&DBTable::goAfterLast, &DBTable::isAfterLast, -2, 0, 19, false},
      {&DBTable::goAfterLast, &DBTable::isAfterLast, 1, 3, 0, true},
  };
  // The go and is members are called through member pointers, so one loop covers all three virtual
  // positions.
  for (const Case& c : cases) {
    EXPECT_EQ(0, (table->*c.go)());
    EXPECT_TRUE((table->*c.is)());
    EXPECT_FALSE(table->isOnRecord());
    int count = c.count;
    EXPECT_EQ(c.result, table->skip(count)) << c.count;
    if (c.recordAfter != 0) {
      EXPECT_EQ(c.recordAfter, recNo()) << c.count;
    } else {
      EXPECT_EQ(c.afterLast, table->isAfterLast()) << c.count;
      EXPECT_EQ(!c.afterLast, table->isBeforeFirst()) << c.count;
    }
  }
}

// Numeric bounds are record numbers; inclusive bounds 5 and 9 make records 5 through 9 the whole
// record set.
TEST_F(RecordSetTest, InclusiveRange) {
  table->setLowBound(kBoundInclusive, 5.0);
  table->setHighBound(kBoundInclusive, 9.0);
  EXPECT_EQ(0, table->first());
  EXPECT_EQ(5, recNo());
  int count = -1;
  EXPECT_EQ(4, table->skip(count));
  EXPECT_TRUE(table->isBeforeFirst());
  count = 1;
  EXPECT_EQ(0, table->skip(count));
  EXPECT_EQ(5, recNo());

  count = 10;
  EXPECT_EQ(3, table->skip(count));
  EXPECT_EQ(6, count);  // four steps to record 9, the fifth leaves the range
  EXPECT_TRUE(table->isAfterLast());
  count = -1;
  EXPECT_EQ(0, table->skip(count));
  EXPECT_EQ(9, recNo());
  EXPECT_EQ(0, table->last());
  EXPECT_EQ(9, recNo());
  // validatePosition holds on record 9 because it lies inside the range.
  EXPECT_TRUE(table->validatePosition());

  // A seek outside the range lands on its edge or outside it.
  EXPECT_EQ(0, table->seekAtLeast(2.0));
  // Below the range, seekAtLeast lands on the low edge 5 with 0; above it, it returns 3 after the
  // last; seekAtMost clamps 15 to 9 and returns 4 for 3, before the first.
  EXPECT_EQ(5, recNo());
  EXPECT_EQ(3, table->seekAtLeast(12.0));
  EXPECT_TRUE(table->isAfterLast());
  EXPECT_EQ(0, table->seekAtMost(15.0));
  EXPECT_EQ(9, recNo());
  EXPECT_EQ(4, table->seekAtMost(3.0));
  EXPECT_TRUE(table->isBeforeFirst());

  // The seek of the Data4 base is called qualified and reaches record 12 in spite of the bounds,
  // so the table's own check then fails.
  ASSERT_EQ(0, table->Data4::seekAtLeast(12.0));
  EXPECT_FALSE(table->validatePosition());  // record 12 is outside
}

// Text bounds are read as record numbers too; exclusive 5 and 9 leave records 6 to 8.
TEST_F(RecordSetTest, ExclusiveAndTextBounds) {
  Str4ptr five("5"), nine("9");
  table->setLowBound(kBoundExclusive, five);
  table->setHighBound(kBoundExclusive, nine);
  EXPECT_EQ(0, table->first());
  EXPECT_EQ(6, recNo());
  EXPECT_EQ(0, table->last());
  EXPECT_EQ(8, recNo());
  ASSERT_EQ(0, table->first());
  int count = 5;
  EXPECT_EQ(3, table->skip(count));
  EXPECT_EQ(3, count);  // records 7 and 8, then 9 is outside
}

// A low bound above the high bound leaves nothing: first reports after last (3) and last reports
// before first (4); clearing both bounds brings the whole file back.
TEST_F(RecordSetTest, EmptyRange) {
  table->setLowBound(kBoundInclusive, 15.0);
  table->setHighBound(kBoundInclusive, 10.0);
  EXPECT_EQ(3, table->first());
  EXPECT_TRUE(table->isAfterLast());
  EXPECT_EQ(4, table->last());
  EXPECT_TRUE(table->isBeforeFirst());
  table->clearLowBound();
  table->clearHighBound();
  EXPECT_EQ(0, table->first());
  EXPECT_EQ(1, recNo());
}

// A bookmark on a record is one word, the record number; after-last and before-first positions get
// bookmarks of their own that go back to those positions.
TEST_F(RecordSetTest, Bookmarks) {
  EXPECT_EQ(0, table->seekAtLeast(17.0));
  DBRecordBookmark on17, afterLast, beforeFirst;
  table->getBookmark(on17);
  ASSERT_EQ(1u, on17.count());
  EXPECT_EQ(17, on17.words()[0]);
  EXPECT_EQ(0, table->goAfterLast());
  table->getBookmark(afterLast);
  EXPECT_EQ(0, table->goBeforeFirst());
  table->getBookmark(beforeFirst);

  EXPECT_EQ(0, table->goBookmark(on17));
  EXPECT_EQ(17, recNo());
  EXPECT_EQ(0, table->goBookmark(afterLast));
  EXPECT_TRUE(table->isAfterLast());
  EXPECT_EQ(0, table->goBookmark(beforeFirst));
  EXPECT_TRUE(table->isBeforeFirst());

  EXPECT_EQ(0, table->beginAppend());
  DBRecordBookmark appending;
  table->getBookmark(appending);
  // A record being appended has no number yet; its bookmark word is -2.
  EXPECT_EQ(-2, appending.words()[0]);
  EXPECT_TRUE(table->isNewRecord());
  EXPECT_EQ(0, table->cancel());

  DBRecordBookmark empty;  // nothing to read: refused
  // An empty bookmark is refused with -930, and what the session collected for it is taken so it
  // does not remain.
  EXPECT_EQ(-930, table->goBookmark(empty));
  (void)session.take();
}

// resize(5) makes room for exactly five words, so the Writer accepts five puts and refuses the
// sixth; setCount must be called with the words written before a copy or Reader sees them.
TEST_F(RecordSetTest, BookmarksGrowToTheHeapAndBack) {
  DBRecordBookmark b;
  b.resize(5);
  DBRecordBookmark::Writer w{&b, 0};
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(w.put(i * 10));
  EXPECT_FALSE(w.put(60));
  b.setCount(w.written);
  DBRecordBookmark copy(b);
  // The Reader stops at the copy's count, so a sixth take fails.
  DBRecordBookmark::Reader r{&copy, 0, copy.count()};
  std::int32_t word = 0;
  for (int i = 1; i <= 5; ++i) {
    ASSERT_TRUE(r.take(&word));
    EXPECT_EQ(i * 10, word);
  }
  EXPECT_FALSE(r.take(&word));
  // Shrinking to one word goes back to a capacity of 2 and clears the count.
  b.resize(1);
  EXPECT_EQ(2u, b.capacity());
  EXPECT_EQ(0u, b.count());
}

// The Data4 seeks by record-number key: a key between records (2.5) or below the first gives 2 on
// the next record, an exact key 0, past the end 3 with the end-of-file flag; seekAtMost returns 0
// for 2.5 on record 2 and 4 below record 1.
TEST_F(RecordSetTest, SeeksByRecordNumber) {
  struct Case {
    bool atLeast;
    double key;
    int result;
    int record;  // 0: end of file
  } cases[] = {
      {true, 2.5, 2, 3},  {true, 3.0, 0, 3},   {true, 0.5, 2, 1},   {true, -4.0, 2, 1},
      {true, 21.0, 3, 0}, {false, 2.5, 0, 2},  {false, 25.0, 0, 20}, {false, 0.5, 4, 0},
  };
  for (const Case& c : cases) {
    const int rc = c.atLeast ? table->Data4::seekAtLeast(c.key) : table->Data4::seekAtMost(c.key);
    EXPECT_EQ(c.result, rc) << c.atLeast << " " << c.key;
    if (c.record != 0) {
      EXPECT_EQ(c.record, recNo()) << c.atLeast << " " << c.key;
    } else {
      EXPECT_EQ(1, table->data->eofFlag) << c.atLeast << " " << c.key;
    }
  }
  // The seeks leave the file at its twenty records.
  EXPECT_EQ(20, table->recordCount());
}

// Without a tag the current key is the record number right-aligned in ten characters; compareKey's
// sign follows the given key against it, so 16.5 gives -1 and "18" gives 1.
TEST_F(RecordSetTest, KeysWithoutATagAreRecordNumbers) {
  ASSERT_EQ(0, table->Data4::seekAtLeast(17.0));
  Str4var key;
  EXPECT_EQ(0, table->currentKey(key));
  EXPECT_STREQ("        17", key.cString());
  EXPECT_DOUBLE_EQ(17.0, table->currentKeyValue());
  EXPECT_EQ(0, table->compareKey(key));
  EXPECT_EQ(-1, table->compareKey(16.5));
  EXPECT_EQ(1, table->compareKey("18", 2));
  // Only the first 49 characters are read: 47 zeros and "17" read as 17, and the trailing 9 is
  // ignored.
  const std::string long_key = std::string(47, '0') + "17" + "9";  // the 50th character is not read
  EXPECT_EQ(0, table->compareKey(long_key.c_str(), static_cast<unsigned>(long_key.size())));
}

// key4successor raises the last byte below 0xFF and zeroes the 0xFF bytes after it, so AB\xFF
// becomes AC\0; when every byte is 0xFF there is no successor and it returns false.
TEST(KeySuccessor, TextAndNumbers) {
  unsigned char ab[] = {'A', 'B', 0xFF};
  EXPECT_TRUE(key4successor(ab, 3));
  EXPECT_EQ(0, std::memcmp(ab, "AC\0", 3));
  unsigned char ff[] = {0xFF, 0xFF};
  EXPECT_FALSE(key4successor(ff, 2));

  EXPECT_EQ(std::nextafter(1.0, 2.0), double4successor(1.0));
  EXPECT_EQ(std::nextafter(1e300, 1e301), double4successor(1e300));
  // The successor of zero is the smallest normal double, DBL_MIN.
  EXPECT_EQ(DBL_MIN, double4successor(0.0));
  EXPECT_GT(double4successor(-3.0), -3.0);
}

}  // namespace

namespace {

// An ordering not made by the table: setOrdering refuses it with -930 and leaves no ordering set.
class ForeignOrdering : public DBRecordOrdering {
 public:
  DBRecordOrdering* clone() const override { return new ForeignOrdering; }
  bool hasTextKeys() const override { return true; }
};

TEST_F(RecordSetTest, OrderingsOfTheTableOnly) {
  ForeignOrdering foreign;
  EXPECT_EQ(-930, table->setOrdering(foreign));
  EXPECT_EQ(nullptr, table->ordering());
  (void)session.take();

  // An ordering over a tag variable holding null is accepted and selects no tag, so moves stay in
  // record-number order; its clone reports text keys.
  TAG4* none = nullptr;  // an ordering whose tag variable holds no tag: record-number order
  DBTable::Ordering byNothing(&none);
  EXPECT_EQ(0, table->setOrdering(byNothing));
  EXPECT_EQ(&byNothing, table->ordering());
  EXPECT_EQ(nullptr, table->data->tagSelected);
  DBRecordOrdering* copy = byNothing.clone();
  EXPECT_TRUE(copy->hasTextKeys());
  delete copy;
  table->clearOrdering();
  EXPECT_EQ(nullptr, table->ordering());
  EXPECT_EQ(0, table->first());
  EXPECT_EQ(1, recNo());
}

}  // namespace
