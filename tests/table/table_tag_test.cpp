// A table ordered by the tags of its production index: walking, ranges over keys, seeks, keys of the
// current record, bookmarks and re-synchronising the tag with the current record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "table/record_bookmark.h"
#include "table/table.h"
#include "table_fixture.h"

namespace {

const FIELDDEF4 kFields[] = {{"NAME", 'C', 8, 0, 0}, {"NUM", 'N', 6, 0, 0}, {nullptr, 0, 0, 0, 0}};

// Record number: name, number.  Name order 2 4 3 1 5; number order 3 1 5 4 2.
struct Row {
  const char* name;
  long num;
};
const Row kRows[] = {{"DELTA", 20}, {"ALPHA", 50}, {"CHARLIE", 10}, {"BRAVO", 40}, {"ECHO", 30}};

const TAGDEF4 kTags[] = {
    {"NAME", "NAME", nullptr, 0, 0},
    {"NUM", "NUM", nullptr, 0, 0},
    {"NAMED", "NAME", nullptr, 0, 10},     // descending
    {"BIG", "NAME", "NUM>=30", 0, 0},      // filtered: records 2, 4, 5
    {"DIGITS", "STR(NUM*10000000,13)", nullptr, 0, 0},  // digits in a character key
    {nullptr, nullptr, nullptr, 0, 0},
};

class TagTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    table = new DBTable(db, "KEYS.DBF", 0x406, kFields, nullptr);
    ASSERT_TRUE(table->isOpen());
    for (const Row& r : kRows) {
      ASSERT_EQ(0, table->beginAppend());
      f4assign(d4field(table->data, "NAME"), r.name);
      f4assignLong(d4field(table->data, "NUM"), r.num);
      ASSERT_EQ(0, table->commit());
    }
    ASSERT_TRUE(table->createIndex(kTags)) << session.take();
    for (int i = 0; i < 5; ++i) {
      tags[i] = d4tag(table->data, kTags[i].name);
      ASSERT_NE(nullptr, tags[i]) << kTags[i].name;
    }
    ASSERT_EQ("", session.take());
  }
  void TearDown() override {
    delete table;
    TableTest::TearDown();
  }

  int rec() const { return table->data->recNum; }
  // The record number of the selected tag's current entry.
  int tagEntry() const { return tfile4recNo(d4tagSelected(table->data)->tagFile); }

  // Record numbers met by first() and skip(1) until the end, then by last() and skip(-1).
  std::vector<int> forward() {
    std::vector<int> seen;
    for (int rc = table->first(); rc == 0; rc = step(1)) seen.push_back(rec());
    return seen;
  }
  std::vector<int> backward() {
    std::vector<int> seen;
    for (int rc = table->last(); rc == 0; rc = step(-1)) seen.insert(seen.begin(), rec());
    return seen;
  }
  int step(int n) {
    int count = n;
    return table->skip(count);
  }

  DBTable* table = nullptr;
  TAG4* tags[5] = {};
  // The orderings keep the address of their tag variable; they live as long as the test.
  DBTable::Ordering orderings[5] = {DBTable::Ordering(&tags[0]), DBTable::Ordering(&tags[1]),
                                    DBTable::Ordering(&tags[2]), DBTable::Ordering(&tags[3]),
                                    DBTable::Ordering(&tags[4])};
};

TEST_F(TagTest, EachOrderingWalksItsRecordsBothWays) {
  const struct {
    int tag;  // -1: record-number order
    std::vector<int> records;
    bool textKeys;
  } cases[] = {
      {0, {2, 4, 3, 1, 5}, true},
      {1, {3, 1, 5, 4, 2}, false},
      {2, {5, 1, 3, 4, 2}, true},
      {3, {2, 4, 5}, true},
      {4, {3, 1, 5, 4, 2}, true},
      {-1, {1, 2, 3, 4, 5}, true},
  };
  for (const auto& c : cases) {
    if (c.tag < 0) {
      table->clearOrdering();
      EXPECT_EQ(nullptr, table->ordering());
      EXPECT_EQ(nullptr, d4tagSelected(table->data));
    } else {
      ASSERT_EQ(0, table->setOrdering(orderings[c.tag]));
      EXPECT_EQ(&orderings[c.tag], table->ordering());
      EXPECT_EQ(tags[c.tag], d4tagSelected(table->data));
      EXPECT_EQ(c.textKeys, orderings[c.tag].hasTextKeys());
    }
    EXPECT_EQ(c.records, forward()) << c.tag;
    EXPECT_TRUE(table->isAfterLast()) << c.tag;
    EXPECT_EQ(c.records, backward()) << c.tag;
    EXPECT_TRUE(table->isBeforeFirst()) << c.tag;
  }
}

TEST_F(TagTest, OrderingsFollowTheirTagVariableAndOnlyTableOrderingsAreAccepted) {
  DBRecordOrdering* copy = orderings[0].clone();
  tags[0] = tags[1];  // the variable now holds the numeric tag
  ASSERT_EQ(0, table->setOrdering(*copy));
  EXPECT_EQ(tags[1], d4tagSelected(table->data));
  EXPECT_FALSE(copy->hasTextKeys());
  EXPECT_EQ((std::vector<int>{3, 1, 5, 4, 2}), forward());
  delete copy;

  struct Foreign : DBRecordOrdering {
    DBRecordOrdering* clone() const override { return new Foreign; }
    bool hasTextKeys() const override { return true; }
  } foreign;
  ASSERT_EQ(0, table->setOrdering(orderings[2]));
  EXPECT_LT(table->setOrdering(foreign), 0);
  EXPECT_NE("", session.take());
  db->Context()->errorCode = 0;
  EXPECT_EQ(&orderings[2], table->ordering());
  EXPECT_EQ(tags[2], d4tagSelected(table->data));
}

TEST_F(TagTest, SkipByManyThroughATagReportsWhatWasNotMoved) {
  ASSERT_EQ(0, table->setOrdering(orderings[0]));
  ASSERT_EQ(0, table->first());
  int count = 3;
  EXPECT_EQ(0, table->skip(count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(1, rec());  // ALPHA BRAVO CHARLIE DELTA
  count = 5;
  EXPECT_EQ(3, table->skip(count));
  EXPECT_EQ(4, count);  // only ECHO was left
  EXPECT_TRUE(table->isAfterLast());
  ASSERT_EQ(0, table->last());
  count = -7;
  EXPECT_EQ(4, table->skip(count));
  EXPECT_EQ(-3, count);
  EXPECT_TRUE(table->isBeforeFirst());
  count = 1;
  EXPECT_EQ(0, table->skip(count));
  EXPECT_EQ(2, rec());
}

TEST_F(TagTest, SeeksFindTheNearestKey) {
  const struct {
    int tag;
    bool atLeast;
    const char* text;  // null: seek the number
    double number;
    int rc;
    int record;  // -3 after last, -4 before first
  } cases[] = {
      {0, true, "BRAVO", 0, 0, 4},
      {0, true, "BR", 0, 0, 4},
      {0, true, "BZ", 0, 0, 3},  // the table answers 0 for a record within the range
      {0, true, "F", 0, 3, -3},
      {0, false, "BZ", 0, 0, 4},
      {0, false, "CHARLIE", 0, 0, 3},
      {0, false, "ZZ", 0, 0, 5},
      {0, false, "A", 0, 0, 2},  // ALPHA starts with "A": compared over the shorter key
      {0, false, "0", 0, 4, -4},
      {0, false, "BRAVO\xFF", 0, 0, 4},  // sought as BRAVP and a 0x00 byte, then one back
      {1, true, nullptr, 25, 0, 5},
      {1, true, nullptr, 30, 0, 5},
      {1, true, nullptr, 51, 3, -3},
      {1, true, "40", 0, 0, 4},
      {1, false, nullptr, 35, 0, 5},
      {1, false, nullptr, 40, 0, 4},
      {1, false, nullptr, 9.5, 4, -4},
      {1, false, nullptr, 1e9, 0, 2},
      {1, false, "20", 0, 0, 1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0, table->setOrdering(orderings[c.tag]));
    int rc;
    if (c.text != nullptr) {
      const unsigned n = static_cast<unsigned>(std::strlen(c.text));
      rc = c.atLeast ? table->seekAtLeast(c.text, n) : table->seekAtMost(c.text, n);
    } else {
      rc = c.atLeast ? table->seekAtLeast(c.number) : table->seekAtMost(c.number);
    }
    const std::string what = std::string(c.atLeast ? "atLeast " : "atMost ") +
                             (c.text ? c.text : std::to_string(c.number));
    EXPECT_EQ(c.rc, rc) << what;
    if (c.record == -3) {
      EXPECT_TRUE(table->isAfterLast()) << what;
    } else if (c.record == -4) {
      EXPECT_TRUE(table->isBeforeFirst()) << what;
    } else {
      EXPECT_TRUE(table->isOnRecord()) << what;
      EXPECT_EQ(c.record, rec()) << what;
    }
  }

  // Under the range logic the handle's own seek tells a key found from the next greater one.
  ASSERT_EQ(0, table->setOrdering(orderings[0]));
  EXPECT_EQ(2, table->Data4::seekAtLeast("BZ", 2));
  EXPECT_EQ(3, rec());
  ASSERT_EQ(0, table->setOrdering(orderings[1]));
  EXPECT_EQ(2, table->Data4::seekAtLeast(25.0));
  EXPECT_EQ(5, rec());
  EXPECT_EQ(0, table->Data4::seekAtLeast(" 30", 3));
  EXPECT_EQ(5, rec());
}

TEST_F(TagTest, RangesOverKeysLimitEveryMove) {
  const struct {
    int tag;
    int lowKind;
    const char* low;  // null with a numeric bound
    double lowNumber;
    int highKind;
    const char* high;
    double highNumber;
    std::vector<int> records;
  } cases[] = {
      {0, 0, "B", 0, 0, "D", 0, {4, 3, 1}},
      {0, 0, "A", 0, 0, "Z", 0, {2, 4, 3, 1, 5}},  // bounds beyond both ends of the tag
      {0, 1, "B", 0, 1, "D", 0, {3}},
      {0, 0, "BRAVO", 0, 1, "DELTA", 0, {4, 3}},
      {0, 1, "ALPHA", 0, 2, nullptr, 0, {4, 3, 1, 5}},
      {0, 2, nullptr, 0, 0, "C", 0, {2, 4, 3}},
      {0, 0, "X", 0, 2, nullptr, 0, {}},
      {0, 0, "C", 0, 0, "B", 0, {}},
      {1, 0, nullptr, 20, 0, nullptr, 40, {1, 5, 4}},
      {1, 1, nullptr, 20, 1, nullptr, 40, {5}},
      {1, 1, nullptr, 5, 1, nullptr, 25, {3, 1}},
      {1, 0, nullptr, 41, 0, nullptr, 49, {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(0, table->setOrdering(orderings[c.tag]));
    Str4var low, high;
    if (c.lowKind == 2) {
      table->clearLowBound();
    } else if (c.low != nullptr) {
      (void)low.assign(c.low);
      table->setLowBound(c.lowKind, low);
    } else {
      table->setLowBound(c.lowKind, c.lowNumber);
    }
    if (c.highKind == 2) {
      table->clearHighBound();
    } else if (c.high != nullptr) {
      (void)high.assign(c.high);
      table->setHighBound(c.highKind, high);
    } else {
      table->setHighBound(c.highKind, c.highNumber);
    }
    const std::string what = std::to_string(c.lowKind) + (c.low ? c.low : "#") + " " +
                             std::to_string(c.highKind) + (c.high ? c.high : "#");
    EXPECT_EQ(c.records, forward()) << what;
    EXPECT_TRUE(table->isAfterLast()) << what;
    EXPECT_EQ(c.records, backward()) << what;
    EXPECT_TRUE(table->isBeforeFirst()) << what;
    if (c.records.empty()) {
      EXPECT_EQ(3, table->first()) << what;
      EXPECT_TRUE(table->isAfterLast()) << what;
      EXPECT_EQ(4, table->last()) << what;
      EXPECT_TRUE(table->isBeforeFirst()) << what;
    }
  }
}

TEST_F(TagTest, MovesAndSeeksStopAtTheEdgesOfARange) {
  ASSERT_EQ(0, table->setOrdering(orderings[0]));
  Str4var low, high;
  (void)low.assign("B");
  (void)high.assign("D");
  table->setLowBound(0, low);
  table->setHighBound(0, high);

  ASSERT_EQ(0, table->first());
  EXPECT_EQ(4, rec());
  EXPECT_EQ(4, step(-1));
  EXPECT_TRUE(table->isBeforeFirst());
  EXPECT_EQ(0, step(1));
  EXPECT_EQ(4, rec());

  // Seeks below the range land on its first record, above it after its last.
  EXPECT_EQ(0, table->seekAtLeast("A", 1));
  EXPECT_EQ(4, rec());
  EXPECT_EQ(3, table->seekAtLeast("E", 1));
  EXPECT_TRUE(table->isAfterLast());
  EXPECT_EQ(0, table->seekAtMost("Z", 1));
  EXPECT_EQ(1, rec());
  EXPECT_EQ(4, table->seekAtMost("AZ", 2));
  EXPECT_TRUE(table->isBeforeFirst());
}

TEST_F(TagTest, KeysOfTheCurrentRecord) {
  ASSERT_EQ(0, table->setOrdering(orderings[0]));
  ASSERT_EQ(0, table->seekAtLeast("BRAVO", 5));
  Str4var key;
  ASSERT_EQ(0, table->currentKey(key));
  EXPECT_STREQ("BRAVO   ", key.cString());
  Str4n<4> shortKey;
  ASSERT_EQ(0, table->currentKey(shortKey));
  EXPECT_STREQ("BRAV", shortKey.cString());
  const struct {
    const char* key;
    int sign;
  } texts[] = {{"BRAVO", 0}, {"BRAVO   ", 0}, {"B", 0}, {"A", -1}, {"BRAVOZ", 1}, {"C", 1}, {"", 0}};
  for (const auto& c : texts) {
    Str4var s;
    (void)s.assign(c.key);
    EXPECT_EQ(c.sign, table->compareKey(s)) << c.key;
  }

  ASSERT_EQ(0, table->setOrdering(orderings[1]));
  ASSERT_EQ(0, table->seekAtLeast(40.0));
  EXPECT_EQ(4, rec());
  EXPECT_DOUBLE_EQ(40.0, table->currentKeyValue());
  ASSERT_EQ(0, table->currentKey(key));
  EXPECT_STREQ("    40", key.cString());
  EXPECT_EQ(-1, table->compareKey(39.5));
  EXPECT_EQ(0, table->compareKey(40.0));
  EXPECT_EQ(1, table->compareKey("41", 2));
  EXPECT_EQ(-1, table->compareKey("  4", 3));
  // A numeric key text is read from its first 49 characters: 49 zeros and then 99 is zero.
  const std::string longText = std::string(49, '0') + "99";
  EXPECT_EQ(-1, table->compareKey(longText.c_str(), static_cast<unsigned>(longText.size())));
  EXPECT_EQ(1, table->compareKey((std::string(47, '0') + "99").c_str(), 49));

  // A character key counts as a number from its first ten characters only.
  ASSERT_EQ(0, table->setOrdering(orderings[4]));
  ASSERT_EQ(0, table->currentKey(key));
  EXPECT_STREQ("    400000000", key.cString());
  EXPECT_DOUBLE_EQ(400000.0, table->currentKeyValue());

  table->clearOrdering();
  EXPECT_DOUBLE_EQ(4.0, table->currentKeyValue());
  ASSERT_EQ(0, table->currentKey(key));
  EXPECT_STREQ("         4", key.cString());
}

TEST_F(TagTest, BookmarksReturnToTheRecordAndTheTagFollows) {
  ASSERT_EQ(0, table->setOrdering(orderings[0]));
  ASSERT_EQ(0, table->seekAtLeast("CHARLIE", 7));
  DBRecordBookmark mark;
  table->getBookmark(mark);
  ASSERT_EQ(0, table->first());
  ASSERT_EQ(0, table->goBookmark(mark));
  EXPECT_EQ(3, rec());
  EXPECT_EQ(0, step(1));  // the tag moves on from CHARLIE, not from ALPHA
  EXPECT_EQ(1, rec());
  ASSERT_EQ(0, table->goBookmark(mark));
  EXPECT_EQ(0, step(-1));
  EXPECT_EQ(4, rec());

  ASSERT_EQ(0, table->goAfterLast());
  DBRecordBookmark after;
  table->getBookmark(after);
  ASSERT_EQ(0, table->first());
  ASSERT_EQ(0, table->goBookmark(after));
  EXPECT_TRUE(table->isAfterLast());
  EXPECT_EQ(0, step(-1));
  EXPECT_EQ(5, rec());
}

TEST_F(TagTest, ValidatePositionResynchronisesTheTag) {
  ASSERT_EQ(0, table->setOrdering(orderings[0]));
  // Moving the handle by record number leaves the tag on ALPHA; validation puts it on ECHO.
  ASSERT_EQ(0, table->seekAtLeast("ALPHA", 5));
  ASSERT_EQ(0, d4go(table->data, 5));
  ASSERT_EQ(2, tagEntry());
  EXPECT_TRUE(table->validatePosition());
  EXPECT_EQ(5, tagEntry());
  EXPECT_EQ(0, step(-1));
  EXPECT_EQ(1, rec());

  // The current record's key changes: the record moves within the tag.
  ASSERT_EQ(0, table->seekAtLeast("ALPHA", 5));
  f4assign(d4field(table->data, "NAME"), "CZ");
  ASSERT_EQ(0, table->commit());
  EXPECT_TRUE(table->validatePosition());
  EXPECT_EQ(2, rec());
  EXPECT_EQ(2, tagEntry());
  EXPECT_EQ(0, step(1));
  EXPECT_EQ(1, rec());  // DELTA follows CZ
  ASSERT_EQ(0, table->first());
  EXPECT_EQ(4, rec());  // BRAVO is first now

  // Another handle gives record 4 (BRAVO) a new key. Its key expression is shared with this handle
  // through the index; the keys evaluated here must still be this handle's.
  ASSERT_EQ(0, table->seekAtLeast("BRAVO", 5));
  {
    DBTable other(db, "KEYS.DBF", 0);
    ASSERT_TRUE(other.isOpen());
    ASSERT_EQ(0, d4go(other.data, 4));
    f4assign(d4field(other.data, "NAME"), "AA");
    ASSERT_EQ(0, other.commit());
  }
  Str4var key;
  ASSERT_EQ(0, table->currentKey(key));
  EXPECT_STREQ("BRAVO   ", key.cString());  // this handle has not re-read the record
  ASSERT_EQ(0, table->cancel());
  ASSERT_EQ(0, table->currentKey(key));
  EXPECT_STREQ("AA      ", key.cString());
  EXPECT_TRUE(table->validatePosition());
  EXPECT_EQ(4, tagEntry());
  EXPECT_EQ(0, step(1));
  EXPECT_EQ(3, rec());  // AA, then CHARLIE: BRAVO is gone

  // A record the filter leaves out, and one outside the range, are not valid positions.
  ASSERT_EQ(0, table->setOrdering(orderings[3]));
  ASSERT_EQ(0, d4go(table->data, 3));
  EXPECT_FALSE(table->validatePosition());
  ASSERT_EQ(0, table->setOrdering(orderings[0]));
  Str4var high;
  (void)high.assign("D");
  table->setHighBound(0, high);
  ASSERT_EQ(0, d4go(table->data, 5));
  EXPECT_FALSE(table->validatePosition());
  ASSERT_EQ(0, d4go(table->data, 1));
  EXPECT_TRUE(table->validatePosition());
  ASSERT_EQ(0, table->goNowhere());
  EXPECT_TRUE(table->validatePosition());
}

}  // namespace
