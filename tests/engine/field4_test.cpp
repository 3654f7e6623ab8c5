// Field values by type: numbers into text, binary and currency fields, dates, refused types, null
// flags, the lock check and the normalised types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/bytes.h"
#include "records_support.h"

namespace {

using recordstest::EngineTest;

// A fixture that builds two tables and appends one record to each, so every test works on a live
// record buffer. The classic table uses the older field types, and the extended table uses the
// newer types and is made at format level 30.
class Field4 : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Each field entry gives the name, type, length and decimals, then a fifth value. In the tests
    // below, only the extended NAME and NOTES (fifth value 190) turn out to be nullable.
    classic = create("classic", {{"NUM", 'N', 5, 0, 0}, {"AMT", 'N', 6, 2, 0}, {"DAY", 'D', 0, 0, 0},
                                 {"FLAG", 'L', 0, 0, 0}, {"NAME", 'C', 6, 0, 0}, {"RATE", 'F', 8, 3, 0},
                                 {"NOTES", 'M', 0, 0, 0}});
    // The level is raised only for the extended create and is set back to 25 straight afterwards.
    c4.fileFormatLevel = 30;
    extended = create("extended", {{"COUNT", 'I', 0, 0, 0}, {"REAL", 'B', 0, 2, 0}, {"PRICE", 'Y', 0, 0, 0},
                                   {"STAMP", 'T', 0, 0, 0}, {"NAME", 'C', 6, 0, 190}, {"RAW", 'Z', 4, 0, 0},
                                   {"PIC", 'X', 0, 0, 0}, {"NOTES", 'M', 0, 0, 190}});
    c4.fileFormatLevel = 25;
    ASSERT_NE(nullptr, classic);
    ASSERT_NE(nullptr, extended);
    ASSERT_EQ(0, d4appendStart(classic));
    ASSERT_EQ(0, d4append(classic));
    ASSERT_EQ(0, d4appendStart(extended));
    ASSERT_EQ(0, d4append(extended));
  }
  void TearDown() override {
    // Tests leave errors set on purpose, and a context still holding an error refuses work (see
    // ContextInErrorRefusesWork), so it is cleared before the closes.
    c4.errorCode = 0;
    EXPECT_EQ(0, d4close(classic));
    EXPECT_EQ(0, d4close(extended));
    EngineTest::TearDown();
  }
  FIELDREF4* c(const char* name) { return d4field(classic, name); }
  FIELDREF4* x(const char* name) { return d4field(extended, name); }
  // Gives the raw field bytes, f4len of them, so padding and zero bytes are kept as they are.
  static std::string text(FIELDREF4* f) { return std::string(f4ptr(f), f4len(f)); }

  TABLE4* classic = nullptr;
  TABLE4* extended = nullptr;
};

// Worked cases: 123456 does not fit NUM's 5 places, so it is stored as asterisks and reads back as
// 0. 2.5 rounds to 3 when there are no decimals. -0.004 becomes 0.00 with no sign. DAY takes a day
// number: 2451545 is 20000101, and the fraction of 2415019.9 is dropped. 0 and 3e10 leave the date
// blank.
TEST_F(Field4, NumbersIntoTextFields) {
  const struct {
    const char* field;
    char how;  // 'l' f4assignLong, 'i' f4assignInt, 'd' f4assignDouble
    double value;
    const char* stored;
    long back;  // f4long of the result
  } cases[] = {
      {"NUM", 'l', -12, "  -12", -12},      {"NUM", 'l', 123456, "*****", 0}, {"NUM", 'i', 99999, "99999", 99999},
      {"NUM", 'd', 2.5, "    3", 3},        {"AMT", 'd', 2.5, "  2.50", 2},   {"AMT", 'l', 3, "  3.00", 3},
      {"AMT", 'd', -0.004, "  0.00", 0},   {"AMT", 'd', 1e6, "******", 0},   {"RATE", 'd', 3.14159, "   3.142", 3},
      {"DAY", 'l', 2451545, "20000101", 2451545}, {"DAY", 'd', 2415019.9, "18991230", 2415019},
      {"DAY", 'l', 0, "        ", 0},     {"DAY", 'd', 3e10, "        ", 0},
  };
  for (const auto& k : cases) {
    FIELDREF4* f = c(k.field);
    ASSERT_NE(nullptr, f) << k.field;
    if (k.how == 'l') f4assignLong(f, static_cast<long>(k.value));
    if (k.how == 'i') f4assignInt(f, static_cast<int>(k.value));
    if (k.how == 'd') f4assignDouble(f, k.value);
    EXPECT_EQ(k.stored, text(f)) << k.field << " " << k.how << " " << k.value;
    EXPECT_EQ(k.back, f4long(f)) << k.field << " " << k.value;
    // No case sets an error, not even an overflow: a number that does not fit shows only as
    // asterisks.
    EXPECT_EQ(0, c4.errorCode);
  }
}

TEST_F(Field4, BinaryAndCurrencyFields) {
  f4assignLong(x("COUNT"), -7);
  EXPECT_EQ(static_cast<std::uint32_t>(-7), le32(f4ptr(x("COUNT"))));
  EXPECT_EQ(-7, f4long(x("COUNT")));
  f4assignDouble(x("COUNT"), 3e10);  // beyond 32 bits
  EXPECT_EQ(-2147483648L, f4long(x("COUNT")));
  f4assignDouble(x("COUNT"), -9.9);
  EXPECT_EQ(-9, f4long(x("COUNT")));

  // REAL is an 8-byte little-endian double, and f4long truncates -2.75 to -2.
  f4assignLong(x("REAL"), 5);
  EXPECT_EQ(5.0, le_double(f4ptr(x("REAL"))));
  f4assignDouble(x("REAL"), -2.75);
  EXPECT_EQ(-2, f4long(x("REAL")));
  EXPECT_EQ(-2.75, f4double(x("REAL")));

  // PRICE holds an 8-byte integer scaled by 10000, so "12.5" is stored as 125000. Leading blanks
  // and a plus sign are accepted. More than four decimals, or too many digits, return -1 and keep
  // the value from the case before (1). f4currency gives the integer part as text.
  const struct {
    const char* text;
    int rc;
    std::int64_t stored;
    const char* integer;
  } currency[] = {
      {"12.5", 0, 125000, "12"},  {"-3.2599", 0, -32599, "-3"}, {"  +0.0001", 0, 1, "0"},
      {"1.23456", -1, 1, "0"},    {"12345678901234567", -1, 1, "0"},
  };
  for (const auto& k : currency) {
    EXPECT_EQ(k.rc, f4assignCurrency(x("PRICE"), k.text)) << k.text;
    EXPECT_EQ(k.stored, static_cast<std::int64_t>(le64(f4ptr(x("PRICE"))))) << k.text;
    EXPECT_STREQ(k.integer, f4currency(x("PRICE"))) << k.text;
  }
  // -3.25 times 10000 is -32500, and f4long truncates it to -3. The int 42 becomes 420000.
  f4assignDouble(x("PRICE"), -3.25);
  EXPECT_EQ(-32500, static_cast<std::int64_t>(le64(f4ptr(x("PRICE")))));
  EXPECT_EQ(-3, f4long(x("PRICE")));
  f4assignInt(x("PRICE"), 42);
  EXPECT_EQ(420000, static_cast<std::int64_t>(le64(f4ptr(x("PRICE")))));
  // Currency operations need a currency field.
  EXPECT_EQ(kErrParm, f4assignCurrency(c("AMT"), "1"));
  EXPECT_EQ(nullptr, f4currency(c("AMT")));
  c4.errorCode = 0;
}

TEST_F(Field4, RefusedTypesWriteNothing) {
  // A snapshot of the whole record (recWidth bytes), used to show that no refused assign writes a
  // byte.
  const std::string before(classic->record, static_cast<std::size_t>(classic->dataFile->recWidth));
  const struct {
    const char* field;
    char how;
  } cases[] = {{"FLAG", 'l'}, {"FLAG", 'i'}, {"FLAG", 'd'}, {"DAY", 'i'}, {"NOTES", 'i'}};
  for (const auto& k : cases) {
    // Reset before each case, so the recordChanged check holds for that case alone.
    classic->recordChanged = 0;
    if (k.how == 'l') f4assignLong(c(k.field), 1);
    if (k.how == 'i') f4assignInt(c(k.field), 1);
    if (k.how == 'd') f4assignDouble(c(k.field), 1.0);
    EXPECT_EQ(kErrParm, c4.errorCode) << k.field << " " << k.how;
    EXPECT_EQ(loc4::fieldFunctionUnsupported, c4.errorLocation);
    EXPECT_EQ(0, classic->recordChanged);
    c4.errorCode = 0;
  }
  EXPECT_EQ(before, std::string(classic->record, before.size()));
  // On the logical field, f4long gives -1.
  EXPECT_EQ(-1, f4long(c("FLAG")));
  c4.errorCode = 0;
  // The extended datetime type refuses f4assignLong as well.
  f4assignLong(x("STAMP"), 1);
  EXPECT_EQ(kErrParm, c4.errorCode);
  c4.errorCode = 0;
}

TEST_F(Field4, TextAssignmentAndBlanks) {
  // Character fields are padded with blanks and cut to their 6 bytes (8 input bytes become 6).
  // Binary character and integer fields pad and blank with zero bytes instead.
  f4assign(c("NAME"), "AB");
  EXPECT_EQ("AB    ", text(c("NAME")));
  f4assignN(c("NAME"), "ABCDEFGH", 8);
  EXPECT_EQ("ABCDEF", text(c("NAME")));
  f4blank(c("NAME"));
  EXPECT_EQ("      ", text(c("NAME")));
  f4assign(x("RAW"), "ab");  // binary character field: blanked with zero bytes
  EXPECT_EQ(std::string("ab\0\0", 4), text(x("RAW")));
  f4blank(x("COUNT"));
  EXPECT_EQ(std::string(4, '\0'), text(x("COUNT")));
  EXPECT_EQ(0, c4.errorCode);
}

// f4number is the 1-based position in the create list, for example RATE is 6th. Type 'F' is
// reported as 'N'. Memo length is 10 in the classic layout and 4 in the extended one. Currency
// reports 8 bytes with 4 decimals.
TEST_F(Field4, NormalisedTypesAndAccessors) {
  const struct {
    TABLE4** table;
    const char* field;
    int type;
    unsigned len, dec;
    int number;
  } cases[] = {
      {&classic, "RATE", 'N', 8, 3, 6},  {&classic, "NOTES", 'M', 10, 0, 7}, {&classic, "NAME", 'C', 6, 0, 5},
      {&extended, "RAW", 'Z', 4, 0, 6}, {&extended, "PIC", 'X', 4, 0, 7},   {&extended, "NOTES", 'M', 4, 0, 8},
      {&extended, "PRICE", 'Y', 8, 4, 3}, {&extended, "REAL", 'B', 8, 2, 2},
  };
  for (const auto& k : cases) {
    FIELDREF4* f = d4field(*k.table, k.field);
    ASSERT_NE(nullptr, f) << k.field;
    EXPECT_EQ(k.type, f4type(f)) << k.field;
    EXPECT_EQ(k.len, f4len(f)) << k.field;
    EXPECT_EQ(k.dec, f4decimals(f)) << k.field;
    EXPECT_EQ(k.number, f4number(f)) << k.field;
  }
  // For a null field reference, f4type returns kErrParmNull and f4ptr returns nullptr.
  EXPECT_EQ(kErrParmNull, f4type(nullptr));
  EXPECT_EQ(nullptr, f4ptr(nullptr));
  c4.errorCode = 0;
}

// Setting or clearing one field's null flag leaves the others alone. The flags survive d4update
// and a reread through d4top.
TEST_F(Field4, NullFlags) {
  FIELDREF4* name = x("NAME");
  FIELDREF4* notes = x("NOTES");
  EXPECT_EQ(0, f4null(name));
  f4assignNull(name);
  f4assignNull(notes);
  EXPECT_EQ(1, f4null(name));
  EXPECT_EQ(1, f4null(notes));
  EXPECT_EQ(0, f4null(x("COUNT")));  // not nullable
  f4assign(name, "X");                 // writing clears the bit
  EXPECT_EQ(0, f4null(name));
  EXPECT_EQ(1, f4null(notes));
  ASSERT_EQ(0, d4update(extended));
  ASSERT_EQ(0, d4top(extended));
  EXPECT_EQ(0, f4null(name));
  EXPECT_EQ(1, f4null(notes));
  EXPECT_EQ(0, f4null(c("NAME")));  // classic layout: never null
}

TEST_F(Field4, WritesNeedTheRecordLockWhenRequired) {
  c4.errorCode = 0;
  ASSERT_EQ(0, d4close(classic));
  classic = d4open(&c4, path("classic").c_str());  // shared: no lock without asking
  ASSERT_NE(nullptr, classic);
  // The appended record is loaded without taking a lock, so that the write checks below meet an
  // unlocked record.
  ASSERT_EQ(0, d4go(classic, 1));
  c4.requireRecordLock = 1;
  f4assign(c("NAME"), "NOLOCK");
  // The refused write leaves the field blank and recordChanged at 0. f4memoAssign and d4changed
  // refuse in the same way.
  EXPECT_EQ(kErrLock, c4.errorCode);
  EXPECT_EQ("      ", text(c("NAME")));
  EXPECT_EQ(0, classic->recordChanged);
  c4.errorCode = 0;
  EXPECT_EQ(kErrLock, f4memoAssign(c("NOTES"), "memo"));
  c4.errorCode = 0;
  EXPECT_EQ(kErrLock, d4changed(classic));
  c4.errorCode = 0;
  // Once record 1 is locked, the same kind of assignment goes through with no error.
  ASSERT_EQ(0, d4lock(classic, 1));
  f4assign(c("NAME"), "LOCKED");
  EXPECT_EQ("LOCKED", text(c("NAME")));
  EXPECT_EQ(0, c4.errorCode);
  c4.requireRecordLock = 0;
}

}  // namespace
