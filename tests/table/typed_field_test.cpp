// Typed fields over the fields of a record: reading, writing, blank and valid texts, default ranges,
// and the messages of the range checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "app/map_text_implementation.h"
#include "engine/engine.h"
#include "table/data_restriction.h"
#include "table/table_fields.h"
#include "table/typed_fields.h"
#include "table_fixture.h"

namespace {

// Typed date and time values count in days, so one second is this fraction of a day.
constexpr double kSecond = 1.0 / 86400;

// The widths and decimals here decide the default ranges checked below, such as -99 to 999 for
// COUNT's width of 3.
const FIELDDEF4 kTyped[] = {
    {"COUNT", 'N', 3, 0, 0},   // 0: LongField
    {"AMOUNT", 'N', 6, 2, 0},  // 1: DoubleField
    {"DAY", 'D', 8, 0, 0},     // 2: DateField
    {"TIME", 'N', 6, 0, 0},    // 3: SecondsIntervalField
    {"FLAG", 'L', 1, 0, 0},    // 4: BoolField
    {"WIDE", 'N', 8, 1, 0},    // 5: SecondsIntervalField with a decimal
    {nullptr, 0, 0, 0, 0},
};

// One record of kTyped, open and positioned; raw() puts a text into a field as another program
// would have stored it, text() reads the stored bytes.
class TypedFieldTest : public TableTest {
 protected:
  // One blank record is appended and the creating handle is closed by its scope, so DBTableFields
  // opens the file anew and stands on that record.
  void SetUp() override {
    TableTest::SetUp();
    {
      DBTable create(db, "TYPED.DBF", 0x406, kTyped, nullptr);
      ASSERT_TRUE(create.isOpen());
      ASSERT_EQ(0, create.beginAppend());
      ASSERT_EQ(0, create.commit());
    }
    table = new DBTableFields(db, "TYPED.DBF", 0);
    ASSERT_TRUE(table->isOpen());
    ASSERT_EQ(0, table->first());
  }
  void TearDown() override {
    delete table;
    TableTest::TearDown();
  }

  // Indexes follow the order of kTyped.
  Field4& field(int i) { return table->field(i); }
  // Puts the text straight into the field, past every typed conversion, as another program might
  // have written it.
  void raw(int i, const char* text) { ASSERT_EQ(0, field(i).assign(text)); }
  // Reads exactly length() bytes, so no terminator is needed.
  std::string text(int i) { return std::string(field(i).chars(), field(i).length()); }

  DBTableFields* table = nullptr;
};

// --- LongField ---------------------------------------------------------------------------------------

TEST_F(TypedFieldTest, LongFieldTexts) {
  // The sign may stand before or after the digits and leading zeros are read, but embedded spaces,
  // a lone sign, letters, a decimal point or two signs make the text invalid; all spaces is blank
  // and valid yet not readable.
  struct Case {
    const char* stored;
    bool blank;
    bool valid;
    bool readable;
    std::int32_t value;
  } cases[] = {
      {"  5", false, true, true, 5},    {" -5", false, true, true, -5},  {"-5 ", false, true, true, -5},
      {"+12", false, true, true, 12},   {"007", false, true, true, 7},   {"   ", true, true, false, 0},
      {"1 2", false, false, false, 0},  {" - ", false, false, false, 0}, {"12a", false, false, false, 0},
      {" 1.", false, false, false, 0},  {"--1", false, false, false, 0},
  };
  LongField count(field(0));
  for (const Case& c : cases) {
    raw(0, c.stored);
    // Starts at 99 so a failed get() can be seen to leave the variable untouched.
    std::int32_t value = 99;
    EXPECT_EQ(c.blank, count.isBlank()) << c.stored;
    EXPECT_EQ(c.valid, count.isValid()) << c.stored;
    EXPECT_EQ(c.readable, count.get(value)) << c.stored;
    EXPECT_EQ(c.readable ? c.value : 99, value) << c.stored;  // untouched when not readable
  }
}

TEST_F(TypedFieldTest, LongFieldWritesRightAlignedWithoutZeros) {
  LongField count(field(0));
  ASSERT_EQ(0, count.set(-5));
  EXPECT_EQ(" -5", text(0));
  ASSERT_EQ(0, count.set(42));
  EXPECT_EQ(" 42", text(0));
  std::int32_t value = 0;
  ASSERT_TRUE(count.get(value));
  EXPECT_EQ(42, value);
  // set() still returns 0 when the value cannot fit in three characters; the asterisks written
  // then fail isValid().
  ASSERT_EQ(0, count.set(1000));  // wider than the field: the engine's asterisks
  EXPECT_EQ("***", text(0));
  EXPECT_FALSE(count.isValid());
  ASSERT_EQ(0, count.setBlank());
  EXPECT_EQ("   ", text(0));
  EXPECT_TRUE(count.isBlank());
}

// For width w the maximum is 10^w - 1 and the minimum -(10^(w-1) - 1), one character going to the
// sign; width 3 gives -99 to 999, width 1 gives 0 to 9. From width 10 the maximum stops at the
// 32-bit limit, from 11 the minimum too.
TEST(LongFieldRange, FollowsTheWidthWithinThirtyTwoBits) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Case {
    unsigned width;
    std::int32_t minimum;
    std::int32_t maximum;
  } cases[] = {
      {1, 0, 9},           {2, -9, 99},         {3, -99, 999},   {5, -9999, 99999},
      {9, -99999999, 999999999}, {10, -999999999, kMax}, {11, kMin, kMax}, {20, kMin, kMax},
      {40, kMin, kMax},
  };
  for (const Case& c : cases) {
    const LongField::Range r = LongField::defaultRange(c.width);
    EXPECT_EQ(c.minimum, r.minimum) << c.width;
    EXPECT_EQ(c.maximum, r.maximum) << c.width;
  }
}

TEST_F(TypedFieldTest, AFieldTakesTheRangeOfItsWidth) {
  LongField count(field(0));
  EXPECT_EQ(-99, count.minimum);
  EXPECT_EQ(999, count.maximum);
  EXPECT_TRUE(count.isValid(999));
  EXPECT_FALSE(count.isValid(1000));
  DoubleField amount(field(1));
  // N(6,2) gives -99.99 to 999.99: six characters including the point, one of them taken by a
  // minus sign below zero.
  EXPECT_DOUBLE_EQ(-99.99, amount.minimum);
  EXPECT_DOUBLE_EQ(999.99, amount.maximum);
  EXPECT_DOUBLE_EQ(0.01, amount.resolution);
  // A field takes blanks unless told otherwise.
  EXPECT_TRUE(count.allowsBlank());
}

// --- DoubleField -------------------------------------------------------------------------------------

TEST(DoubleFieldRange, FollowsWidthAndDecimals) {
  // The resolution is 10 to the minus decimals; width 3 with one decimal leaves "9.9" at most and
  // "-.9" at least, as the {3, 1} row shows.
  struct Case {
    unsigned width;
    unsigned decimals;
    double minimum;
    double maximum;
    double resolution;
  } cases[] = {
      {6, 2, -99.99, 999.99, 0.01},  {1, 0, 0, 9, 1},          {6, 0, -99999, 999999, 1},
      {8, 3, -999.999, 9999.999, 0.001}, {3, 1, -0.9, 9.9, 0.1}, {12, 4, -999999.9999, 9999999.9999, 0.0001},
  };
  for (const Case& c : cases) {
    const DoubleField::Range r = DoubleField::defaultRange(c.width, c.decimals);
    EXPECT_DOUBLE_EQ(c.minimum, r.minimum) << c.width << "," << c.decimals;
    EXPECT_DOUBLE_EQ(c.maximum, r.maximum) << c.width << "," << c.decimals;
    EXPECT_DOUBLE_EQ(c.resolution, r.resolution) << c.width << "," << c.decimals;
  }
}

TEST_F(TypedFieldTest, DoubleFieldReadsAndWritesWithTheFieldsDecimals) {
  DoubleField amount(field(1));
  double value = 7;
  // A blank field is not readable and get() leaves the value at 7.
  raw(1, "      ");
  EXPECT_TRUE(amount.isBlank());
  EXPECT_FALSE(amount.get(value));
  EXPECT_EQ(7, value);

  // The value is rounded to the field's two decimals and right-aligned with spaces.
  ASSERT_EQ(0, amount.set(3.14159));
  EXPECT_EQ("  3.14", text(1));
  ASSERT_TRUE(amount.get(value));
  EXPECT_DOUBLE_EQ(3.14, value);
  // With zeroFill the padding is zeros after the sign: -2.5 becomes "-02.50".
  amount.zeroFill = true;
  ASSERT_EQ(0, amount.set(-2.5));
  EXPECT_EQ("-02.50", text(1));
  ASSERT_EQ(0, amount.set(std::nan("")));  // no text for it: blank
  EXPECT_TRUE(amount.isBlank());

  // The text is read as far as it forms a number, so "12abc" is valid and gives 12.
  raw(1, "12abc");  // read as far as it is a number; never invalid
  EXPECT_TRUE(amount.isValid());
  ASSERT_TRUE(amount.get(value));
  EXPECT_DOUBLE_EQ(12, value);
}

TEST_F(TypedFieldTest, AWriteRefusedForTheRecordLockChangesNothing) {
  raw(1, "  1.00");
  raw(4, "F");
  raw(2, "20000101");
  // The values are committed and the handle closed so the shared handle below reads them back.
  ASSERT_EQ(0, table->commit());
  delete table;
  table = nullptr;
  (void)session.take();
  db->Lock(false);  // a shared database: the table is opened shared and needs the record lock
  ASSERT_TRUE(db->isLocked());
  ASSERT_FALSE(db->isExclusive());
  DBTableFields shared(db, "TYPED.DBF", 0);
  ASSERT_TRUE(shared.isOpen());
  ASSERT_EQ(0, shared.first());
  CODE4* c4 = db->Context();
  // With this set, a write on a shared table needs the record lock, which is not yet held.
  c4->requireRecordLock = 1;
  DoubleField sharedAmount(shared.field(1));
  BoolField sharedFlag(shared.field(4));
  DateField sharedDay(shared.field(2));
  // Each typed write returns -50, and the stored bytes are checked below to be unchanged.
  EXPECT_EQ(-50, sharedAmount.set(9));
  EXPECT_EQ(-50, sharedFlag.set(true));
  EXPECT_EQ(-50, sharedDay.set(0));
  EXPECT_EQ(0, std::memcmp(shared.field(1).chars(), "  1.00", 6));
  EXPECT_EQ('F', shared.field(4).chars()[0]);
  EXPECT_EQ(0, std::memcmp(shared.field(2).chars(), "20000101", 8));
  const std::string said = session.take();
  EXPECT_NE(std::string::npos, said.find("Status -50")) << said;
  // Once record 1 is locked, the same write goes through.
  ASSERT_EQ(0, d4lock(shared.data, 1));
  EXPECT_EQ(0, sharedAmount.set(9));
  EXPECT_EQ(0, std::memcmp(shared.field(1).chars(), "  9.00", 6));
  // Put back to 0 before TearDown, as the context belongs to the fixture's database.
  c4->requireRecordLock = 0;
}

// --- DateField ---------------------------------------------------------------------------------------

TEST_F(TypedFieldTest, DateFieldTexts) {
  // All spaces, "19000000" and "00000000" count as blank; day 0 is 1899-12-30, so 1899-12-29 is -1
  // and 2016-12-31 is 42735. Month 13, a trailing space, or day 01 with month 00 are invalid.
  struct Case {
    const char* stored;
    bool blank;
    bool valid;
    bool readable;
    double value;
  } cases[] = {
      {"        ", true, true, false, 0},     {"19000000", true, true, false, 0},
      {"00000000", true, true, false, 0},     {"18991230", false, true, true, 0},
      {"20161231", false, true, true, 42735}, {"18991229", false, true, true, -1},
      {"00010101", false, true, true, -693593}, {"20161331", false, false, false, 0},
      {"2016123 ", false, false, false, 0},   {"19000001", false, false, false, 0},
  };
  DateField day(field(2));
  for (const Case& c : cases) {
    raw(2, c.stored);
    // A fraction no date gives, so an untouched value shows.
    double value = 0.5;
    EXPECT_EQ(c.blank, day.isBlank()) << c.stored;
    EXPECT_EQ(c.valid, day.isValid()) << c.stored;
    EXPECT_EQ(c.readable, day.get(value)) << c.stored;
    EXPECT_EQ(c.readable ? c.value : 0.5, value) << c.stored;
  }
}

// Only the day is written, taken downward: 42735.75 becomes 2016-12-31 and -0.25 the day before
// day 0, not day 0.
TEST_F(TypedFieldTest, DateFieldWritesTheDayOfTheValue) {
  struct Case {
    double value;
    const char* stored;
  } cases[] = {
      {0, "18991230"}, {42735.75, "20161231"}, {-0.25, "18991229"}, {36526, "20000101"}, {2958465, "99991231"},
  };
  DateField day(field(2));
  for (const Case& c : cases) {
    ASSERT_EQ(0, day.set(c.value)) << c.value;
    EXPECT_EQ(c.stored, text(2)) << c.value;
  }
  EXPECT_DOUBLE_EQ(-693593, day.minimum);  // 0001-01-01
  EXPECT_DOUBLE_EQ(2958465, day.maximum);  // 9999-12-31
}

// --- SecondsIntervalField ----------------------------------------------------------------------------

TEST(Hhmmss, ConvertsToAndFromDays) {
  // The number reads as hours, minutes and seconds: 13045 is 1:30:45, or 5445 seconds. Minutes or
  // seconds of 60 and above are invalid, hours may pass 99, and a fraction stays as part of a
  // second, so 159.5 is 119.5 seconds.
  struct Case {
    double hhmmss;
    bool valid;
    double seconds;  // of the days it reads as
  } cases[] = {
      {13045, true, 5445},  {13075, false, 0}, {5959, true, 3599}, {6000, false, 0}, {0, true, 0},
      {995959, true, 359999}, {1000000, true, 360000}, {130, true, 90}, {159.5, true, 119.5},
  };
  for (const Case& c : cases) {
    const HhmmssDays d = hhmmssToDays(c.hhmmss);
    EXPECT_EQ(c.valid, d.valid) << c.hhmmss;
    if (!c.valid) continue;
    EXPECT_NEAR(c.seconds, d.days * 86400, 1e-6) << c.hhmmss;
    // The way back is checked only for whole seconds.
    if (c.seconds == std::floor(c.seconds)) {
      EXPECT_EQ(c.hhmmss, daysToHhmmss(d.days)) << c.hhmmss;
    }
  }
  // Writing rounds to the nearest whole second.
  EXPECT_EQ(100, daysToHhmmss(59.6 * kSecond));
  // 59.4 seconds rounds down to 59, while 59.6 rounds up to a whole minute, written 100.
  EXPECT_EQ(59, daysToHhmmss(59.4 * kSecond));
  EXPECT_EQ(240000, daysToHhmmss(1));
}

TEST_F(TypedFieldTest, SecondsIntervalFieldTexts) {
  // TIME is N(6,0), so its texts are six characters wide.
  SecondsIntervalField time(field(3));
  struct Case {
    const char* stored;
    bool valid;
    bool readable;
    double seconds;
  } cases[] = {
      {" 13045", true, true, 5445}, {" 13075", false, false, 0}, {"   130", true, true, 90},
      {"      ", true, false, 0},    {"  6000", false, false, 0},
  };
  for (const Case& c : cases) {
    raw(3, c.stored);
    double value = -1;
    EXPECT_EQ(c.valid, time.isValid()) << c.stored;
    EXPECT_EQ(c.readable, time.get(value)) << c.stored;
    if (c.readable) {
      EXPECT_NEAR(c.seconds, value * 86400, 1e-6) << c.stored;
    }
  }
  // One and a half hours is written 1:30:00, that is 13000 right-aligned.
  ASSERT_EQ(0, time.set(1.5 / 24));
  EXPECT_EQ(" 13000", text(3));
  ASSERT_EQ(0, time.set(59.6 * kSecond));
  EXPECT_EQ("   100", text(3));
}

TEST_F(TypedFieldTest, SecondsIntervalFieldRangeIsThatOfItsWidthInDays) {
  SecondsIntervalField time(field(3));
  // The lowest value is zero, as the field holds no sign, and the resolution is one second.
  EXPECT_EQ(0, time.minimum);
  EXPECT_DOUBLE_EQ(kSecond, time.resolution);
  EXPECT_EQ("99:59:59", intervalText(time.maximum));
  // 995959 is the widest hhmmss in six digits: 99:59:59, or 359999 seconds, so 100 hours fails.
  EXPECT_NEAR(359999, time.maximum * 86400, 1e-6);
  EXPECT_TRUE(time.isValid(time.maximum));
  EXPECT_FALSE(time.isValid(100.0 / 24));

  SecondsIntervalField wide(field(5));  // N(8,1): hhmmss up to 999999.9, plus one: 100:00:00.9
  EXPECT_DOUBLE_EQ(0.1 * kSecond, wide.resolution);
  EXPECT_NEAR(360000.8, wide.maximum * 86400, 1e-6);
  EXPECT_EQ("100:00:00.8", intervalText(wide.maximum));
}

// --- DateSecondsField --------------------------------------------------------------------------------

TEST(DateSecondsSplit, KeepsTheDayAndRoundsToTheSecond) {
  // The date is the day taken downward and the time the rest rounded to a whole second; a rest
  // that rounds to a full day moves to the next day at 0 seconds.
  struct Case {
    double value;
    double date;
    double seconds;
  } cases[] = {
      {42735.75, 42735, 64800},
      {-0.25, -1, 64800},              // before day 0: the day before, 18:00
      {-1.75, -2, 21600},
      {2.0 - 0.4 * kSecond, 2, 0},     // 0.4 s before midnight: the next day
      {2.0 - 0.6 * kSecond, 1, 86399},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    const DateSecondsField::Parts p = DateSecondsField::split(c.value);
    EXPECT_EQ(c.date, p.date) << c.value;
    EXPECT_NEAR(c.seconds, p.time * 86400, 1e-6) << c.value;
  }
}

TEST_F(TypedFieldTest, DateSecondsFieldSpreadsOverTwoFields) {
  // DAY takes the date and TIME the time of day; the combined value has no range limit of its own.
  DateSecondsField stamp(field(2), field(3));
  EXPECT_EQ(-std::numeric_limits<double>::max(), stamp.minimum);
  EXPECT_EQ(std::numeric_limits<double>::max(), stamp.maximum);

  // 30.4 seconds past 18:00 rounds to 30, so DAY gets 20161231 and TIME 180030.
  ASSERT_EQ(0, stamp.set(42735.75 + 30.4 * kSecond));
  EXPECT_EQ("20161231", text(2));
  EXPECT_EQ("180030", text(3));
  double value = 0;
  ASSERT_TRUE(stamp.get(value));
  EXPECT_NEAR(42735.75 + 30 * kSecond, value, 1e-9);

  struct Case {
    const char* day;
    const char* time;
    bool blank;
    bool valid;
    bool readable;
  } cases[] = {
      {"        ", "      ", true, true, false},
      {"20161231", "      ", false, false, false},  // one part blank
      {"        ", "   130", false, false, false},
      {"20161231", " 13075", false, false, false},  // a part not valid
      {"20161231", "     0", false, true, true},
  };
  for (const Case& c : cases) {
    raw(2, c.day);
    raw(3, c.time);
    EXPECT_EQ(c.blank, stamp.isBlank()) << c.day << "|" << c.time;
    EXPECT_EQ(c.valid, stamp.isValid()) << c.day << "|" << c.time;
    EXPECT_EQ(c.readable, stamp.get(value)) << c.day << "|" << c.time;
  }
  ASSERT_EQ(0, stamp.setBlank());
  EXPECT_TRUE(stamp.isBlank());
}

// --- BoolField ---------------------------------------------------------------------------------------

TEST_F(TypedFieldTest, BoolFieldTexts) {
  // Only upper-case T, Y and 1 read as true and F, N and 0 as false; lower case is invalid, and a
  // space is blank.
  struct Case {
    const char* stored;
    bool blank;
    bool valid;
    bool readable;
    bool value;
  } cases[] = {
      {"T", false, true, true, true},   {"Y", false, true, true, true},   {"1", false, true, true, true},
      {"F", false, true, true, false},  {"N", false, true, true, false},  {"0", false, true, true, false},
      {"y", false, false, false, false}, {"t", false, false, false, false}, {"?", false, false, false, false},
      {" ", true, true, false, false},
  };
  BoolField flag(field(4));
  for (const Case& c : cases) {
    raw(4, c.stored);
    // Starts opposite to the expected value so a read has to change it.
    bool value = !c.value;
    EXPECT_EQ(c.blank, flag.isBlank()) << c.stored;
    EXPECT_EQ(c.valid, flag.isValid()) << c.stored;
    EXPECT_EQ(c.readable, flag.get(value)) << c.stored;
    if (c.readable) {
      EXPECT_EQ(c.value, value) << c.stored;
    }
  }
  ASSERT_EQ(0, flag.set(true));
  EXPECT_EQ("T", text(4));
  ASSERT_EQ(0, flag.set(false));
  EXPECT_EQ("F", text(4));
}

// --- restrictions and their messages ------------------------------------------------------------------

TEST_F(TypedFieldTest, RestrictionChecksReportTheirRange) {
  LongField count(field(0));
  // The range is set wider than the field's width allows; check() uses these limits, not the
  // width's.
  count.minimum = -9999;
  count.maximum = 99999;
  DoubleField amount(field(1));
  SecondsIntervalField time(field(3));
  struct Case {
    const char* what;
    bool accepted;
    const char* said;
  } cases[] = {
      {"long inside", count.check(99999), ""},
      {"long above", count.check(100000), "*Value must be between -9999 and 99999\n"},
      {"long below", count.check(-10000), "*Value must be between -9999 and 99999\n"},
      {"double inside", amount.check(-99.99), ""},
      {"double above", amount.check(1000), "*Value must be between -99.99 and 999.99\n"},
      {"double not a number", amount.check(std::nan("")), "*Value must be between -99.99 and 999.99\n"},
      {"interval inside", time.check(99.5 / 24), ""},
      {"interval above", time.check(100.0 / 24), "*Value must not be more than 99:59:59\n"},
      {"interval below", time.check(-1.0 / 24), "*Value must not be less than 0:00\n"},
  };
  // Each check ran as its row was made; the session kept the messages in that order.
  std::string expected;
  for (const Case& c : cases) expected += c.said;
  EXPECT_EQ(expected, session.take());
  // A value is accepted exactly when its check produced no message.
  for (const Case& c : cases) EXPECT_EQ(c.said[0] == '\0', c.accepted) << c.what;
}

TEST_F(TypedFieldTest, RangeMessagesAreTranslatedWithTheirInserts) {
  // The inserts go into the translation wherever it puts them.
  class German : public TestSession, public MapTextImplementation {
   public:
    // Messages are looked up in the message database loaded from the source tree.
    German() : MapTextImplementation(0x0407) { LoadMessageDatabase(testsupport::source_dir() + "/messages"); }
  };
  German german;
  ASSERT_EQ(0x0407, german.GetLanguageInUse());
  (void)german.take();
  // A second database object on the same directory, bound to this session, so checks on its fields
  // report here.
  DBDatabase other(&german, dbPath.c_str());
  // The fixture's handle on the file is closed before this one opens it.
  delete table;
  table = nullptr;
  DBTableFields t(&other, "TYPED.DBF", 0);
  ASSERT_TRUE(t.isOpen());
  LongField count(t.field(0));
  DoubleField amount(t.field(1));
  SecondsIntervalField time(t.field(3));
  EXPECT_FALSE(count.check(1000));
  EXPECT_FALSE(amount.check(1000));
  EXPECT_FALSE(time.check(100.0 / 24));
  // The numbers and interval keep the same form as in English; only the words around them change.
  EXPECT_EQ("Der Wert muss zwischen -99 und 999 liegen\n"
            "Der Wert muss zwischen -99.99 und 999.99 liegen\n"
            "Der Wert darf nicht größer als 99:59:59 sein\n",
            german.take());
}

TEST(Restriction, WithoutAFieldThereIsNobodyToTell) {
  // Its range starts at the 32-bit minimum; with no field attached, a failed check returns false
  // without telling any session.
  LongRestriction free;
  EXPECT_TRUE(free.check(std::numeric_limits<std::int32_t>::min()));
  free.maximum = 5;
  EXPECT_FALSE(free.check(6));
  EXPECT_TRUE(free.allowsBlank());
  free.setAllowBlank(false);
  EXPECT_FALSE(free.allowsBlank());
  DoubleRestriction d;
  // Without a field the resolution defaults to 2^-52, and the range covers every finite double but
  // not infinity.
  EXPECT_DOUBLE_EQ(0x1p-52, d.resolution);
  EXPECT_TRUE(d.isValid(-std::numeric_limits<double>::max()));
  EXPECT_FALSE(d.isValid(std::numeric_limits<double>::infinity()));
  // Always gives the value it was built with.
  ConstDataSource<double> fixed(2.5);
  double v = 0;
  EXPECT_TRUE(fixed.get(v));
  EXPECT_EQ(2.5, v);
}

// --- the interval text -------------------------------------------------------------------------------

TEST(IntervalText, ShowsTheSignificantFractionOfASecond) {
  // Hours take no padding, minutes and seconds two digits; zero is "0:00", and a fraction of a
  // second shows only the digits it needs, so 0.25 seconds is "0:00:00.25".
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {90, "0:01:30"},          {0.5, "0:00:00.5"},       {359999, "99:59:59"}, {0, "0:00"},
      {0.25, "0:00:00.25"},     {86400, "24:00:00"},      {1, "0:00:01"},
      {3600.999, "1:00:00.999"}, {0.1, "0:00:00.1"},     {45296, "12:34:56"},  {360000, "100:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, intervalText(c.seconds / 86400)) << c.seconds;
  // Infinity has no hours and minutes and comes out as "inf".
  EXPECT_EQ("inf", intervalText(std::numeric_limits<double>::infinity()));
}

}  // namespace
