// Evaluation: expression text -> result type, length and value over the fixture table.
#include <cmath>
#include <cstdio>
#include <thread>

#include "engine/conv4.h"
#include "engine/date4.h"
#include "engine/expr/expr4_fixture.h"
#include "engine/expr/expr4table.h"

using namespace std::string_view_literals;

namespace exprtest {
namespace {

TEST_F(ExprTable, OperatorsAndPrecedence) {
  const Case cases[] = {
      {"1+2*3", 'n', 8, {}, 7},
      {"(1+2)*3", 'n', 8, {}, 9},
      {"2^3^2", 'n', 8, {}, 64},          // left-associative: (2^3)^2
      {"2**3", 'n', 8, {}, 8},
      {"10-4-3", 'n', 8, {}, 3},
      {"7/2", 'n', 8, {}, 3.5},
      {"5/0", 'n', 8, {}, 0},             // division by zero gives 0
      {"-2.5+1", 'n', 8, {}, -1.5},
      {".T. .AND. .F.", 'L', 4, {}, 0},
      {".t..or..f.", 'L', 4, {}, 1},      // any letter case
      {".TRUE..AND..T..AND..NOT..FALSE.", 'L', 4, {}, 1},
      {".NOT. .T. .AND. .F.", 'L', 4, {}, 0},  // (not T) and F
      {".NOT. .T. .OR. .T.", 'L', 4, {}, 1},   // (not T) or T
      {".NOT. STATUS = 3", 'L', 4, {}, 1},     // not (STATUS = 3)
      {"STATUS=2.AND.ACTIVE", 'L', 4, {}, 1},
      {"ACTIVE = .T.", 'L', 4, {}, 1},
      {"ACTIVE # .T.", 'L', 4, {}, 0},
      {"STATUS > 1 .AND. STATUS < 3 .AND. STATUS >= 2 .AND. STATUS <= 2", 'L', 4, {}, 1},
      {"STATUS => 3 .OR. STATUS =< 1 .OR. STATUS <> 2", 'L', 4, {}, 0},
      {"COUNT = -5", 'L', 4, {}, 1},      // I field converted to a double
      {"RATE * 2", 'n', 8, {}, 5},        // B field read as a double
      {"PRICE + 0", 'n', 8, {}, 12.3456}, // Y field through its decimal text
      {"AMOUNT - 0.5", 'n', 8, {}, 12},
      {"PRICE = PRICE .AND. PRICE >= PRICE .AND. .NOT. PRICE > PRICE", 'L', 4, {}, 1},
      {"STAMP = STAMP .AND. STAMP <= STAMP .AND. .NOT. STAMP < STAMP", 'L', 4, {}, 1},
      {"BIRTH < STOD(\"20000101\") .AND. BIRTH = BIRTH", 'L', 4, {}, 1},
      {"\"lic\" $ NAME", 'L', 4, {}, 1},
      {"\"xyz\" $ NAME", 'L', 4, {}, 0},
      {"NAME $ \"al\"", 'L', 4, {}, 0},   // the first operand is longer
      {"\"\" $ NAME", 'L', 4, {}, 1},
  };
  for (const Case& c : cases) expect_value(c, eval(c.text));
}

// Strings compare over the shorter length; a longer operand is equal only when it goes on with NUL.
TEST_F(ExprTable, StringComparisonRule) {
  const Case cases[] = {
      {"NAME = \"alice\"", 'L', 4, {}, 0},         // "alice     " goes on with blanks
      {"TRIM(NAME) = \"alice\"", 'L', 4, {}, 1},   // ... but after TRIM with NUL bytes
      {"\"alice\" = TRIM(NAME)", 'L', 4, {}, 1},
      {"TRIM(NAME) # \"alice\"", 'L', 4, {}, 0},
      {"NAME > \"alice\"", 'L', 4, {}, 1},
      {"\"alice\" < NAME", 'L', 4, {}, 1},
      {"TRIM(NAME) > \"alice\"", 'L', 4, {}, 0},
      {"NAME >= \"alicf\"", 'L', 4, {}, 0},
      {"NAME <= \"alicf\"", 'L', 4, {}, 1},
      {"\"b\" > NAME", 'L', 4, {}, 1},
      {"CHR(200) > \"a\"", 'L', 4, {}, 1},          // bytes compare unsigned
      {"NAME = NAME", 'L', 4, {}, 1},
      {"\"\" = NAME", 'L', 4, {}, 0},
      {"\"\" = \"\"", 'L', 4, {}, 1},
  };
  for (const Case& c : cases) expect_value(c, eval(c.text));
}

TEST_F(ExprTable, StringFunctions) {
  c4_.pageNo = 3;
  const Case cases[] = {
      {"NAME", 'C', 10, "alice     "},
      {"UPPER(APPNAME)", 'C', 10, "MAIL APP  "},
      {"TRIM(SHORT)", 'C', 4, "ab\0\0"sv},
      {"TRIM(SHORT)+\"x\"", 'C', 5, "abx\0\0"sv},   // trailing NULs move to the end
      {"SHORT+\"x\"", 'C', 5, "ab  x"},
      {"SHORT-\"x\"", 'C', 5, "abx  "},
      {"LTRIM(\"  ab\")", 'C', 4, "ab\0\0"sv},
      {"ALLTRIM(\" ab \")", 'C', 4, "ab\0\0"sv},
      {"ALLTRIM(\" ab \")+\"c\"", 'C', 5, "abc\0\0"sv},
      {"IIF(ACTIVE,\"1\",\"0\")", 'C', 1, "1"},
      {"IIF(.NOT.ACTIVE,\"1\",\"0\")", 'C', 1, "0"},
      {"IIF(ACTIVE,STATUS,1)", 'n', 8, {}, 2},
      {"IIF(ACTIVE,BIRTH,BIRTH+1)", 'd', 8, {}, 2451544},
      {"IIF(ACTIVE,.F.,.T.)", 'L', 4, {}, 0},
      {"STR(APPID)", 'C', 10, "        42"},
      {"STR(AMOUNT,8,2)", 'C', 8, "   12.50"},
      {"STR(2.5,6,2)", 'C', 6, "  2.50"},
      {"STR(3.14159,1,3)", 'C', 1, "3"},           // decimals dropped: no room
      {"STR(42,-1)", 'C', 10, "        42"},        // a negative length means 10
      {"STR(1234.5,6,2)", 'C', 6, "******"},       // does not fit
      {"STR(-7,4)", 'C', 4, "  -7"},
      {"STR(WIDE)", 'C', 6, "ab?   "},               // wide text as single bytes, field length
      {"WIDE+WIDE", 'W', 12, "a\0b\0\xE9\0a\0b\0\xE9\0"sv},
      {"SUBSTR(NAME,2,3)", 'C', 3, "lic"},
      {"SUBSTR(NAME,0,2)", 'C', 2, "al"},            // start 0 is the first character
      {"SUBSTR(NAME,3)", 'C', 8, "ice     "},
      {"SUBSTR(NAME,20,5)", 'C', 0, ""},
      {"SUBSTR(NAME,8,5)", 'C', 3, "   "},
      {"SUBSTR(UPPER(NAME),2)", 'C', 9, "LICE     "},
      {"LEFT(NAME,50)", 'C', 10, "alice     "},
      {"LEFT(NAME,2)", 'C', 2, "al"},
      {"RIGHT(\"abcdef\",2)", 'C', 2, "ef"},
      {"RIGHT(NAME,50)", 'C', 10, "alice     "},
      {"RIGHT(NAME,-1)", 'C', 0, ""},
      {"CHR(65)", 'C', 1, "A"},
      {"CHR(321)", 'C', 1, "A"},                   // low 8 bits
      {"DEL()", 'C', 1, " "},
      {"VAL(\"  12.5xyz\")", 'n', 8, {}, 12.5},
      {"VAL(\"\")", 'n', 8, {}, 0},
      {"BITVAL(\"A\")", 'n', 8, {}, 65},
      {"BITVAL(CHR(128))", 'n', 8, {}, 4294967168.0},
      {"AND(12,10)", 'n', 8, {}, 8},
      {"OR(12,10)", 'n', 8, {}, 14},
      {"XOR(12,10)", 'n', 8, {}, 6},
      {"AND(-1,255)", 'n', 8, {}, 255},
      {"RECNO()", 'n', 8, {}, 1},
      {"RECCOUNT()", 'n', 8, {}, 4},
      {"DELETED()", 'L', 4, {}, 0},
      {"PAGENO()", 'n', 8, {}, 3},
      {"EXPRTEST->NAME", 'C', 10, "alice     "},
      {"exprtest.STATUS = 2", 'L', 4, {}, 1},
  };
  for (const Case& c : cases) expect_value(c, eval(c.text));
}

TEST_F(ExprTable, DateAndTimeFunctions) {
  const Case cases[] = {
      {"BIRTH", 'D', 8, "19991231"},
      {"BIRTH+1", 'd', 8, {}, 2451545},
      {"1+BIRTH", 'd', 8, {}, 2451545},
      {"BIRTH-1", 'd', 8, {}, 2451543},
      {"STOD(\"20000111\")-BIRTH", 'n', 8, {}, 11},
      {"DTOS(BIRTH+1)", 'C', 8, "20000101"},
      {"DTOS(BIRTH)", 'C', 8, "19991231"},
      {"DTOS(\"       0\")", 'C', 8, "        "},
      {"DTOC(BIRTH)", 'C', 8, "12/31/99"},
      {"DTOC(BIRTH+1)", 'C', 8, "01/01/00"},
      {"DTOC(BIRTH,1)", 'C', 8, "19991231"},     // two arguments: DTOS of the first
      {"STOD(\"20000101\")", 'd', 8, {}, 2451545},
      {"STOD(\"2000\")", 'd', 8, {}, -1},        // padded with blanks: not a date
      {"CTOD(\"01/01/00\")", 'd', 8, {}, 2451545},
      {"DAY(BIRTH)", 'n', 8, {}, 31},
      {"MONTH(BIRTH)", 'n', 8, {}, 12},
      {"YEAR(BIRTH)", 'n', 8, {}, 1999},
      {"DAY(BIRTH+1)", 'n', 8, {}, 1},
      {"YEAR(BIRTH+1)", 'n', 8, {}, 2000},
      {"MONTH(BIRTH+1)", 'n', 8, {}, 1},
      {"DATEVAL(0)", 'd', 8, {}, 2415019},       // 1899-12-30
      {"DTOS(DATEVAL(36526))", 'C', 8, "20000101"},
      {"HHMM(\"0930\")", 'n', 8, {}, (30.000000000000071 / 60 + 9) / 24},
      {"HHMM(\"    \")", 'n', 8, {}, -1},
      {"HHMMSS(\"      \")", 'n', 8, {}, -1},
      {"TTOS(0.5,\"HH:MM:SS\")", 'C', 8, "12:00:00"},
      {"TTOS(0.75,\"HH:MM TT\")", 'C', 8, " 6:00 PM"},
      {"TTOS(0.01,\"HH:MM TT\")", 'C', 8, "12:14 AM"},
      {"TTOS(1.25,\"HHH:MM\")", 'C', 6, "  6:00"},   // the time of day: whole days are not shown
      {"TTOS(-1,\"HH:MM\")", 'C', 5, "     "},
      {"TTOS(HHMM(\"0930\"),\"HH:MM\")", 'C', 5, " 9:30"},
      {"TTOS(HHMMSS(\"123045\"),\"hh:mm:ss\")", 'C', 8, "12:30:45"},
      {"TTOS(0.5,\"HH\")", 'C', 2, "12"},
  };
  for (const Case& c : cases) expect_value(c, eval(c.text));
}

// Blank dates take no part in arithmetic: the result is 0.
TEST_F(ExprTable, BlankDateArithmetic) {
  std::string rec = record_one();
  put(rec, "BIRTH", "        ");
  go(rec, 1);
  const Case cases[] = {
      {"BIRTH+1", 'd', 8, {}, 0},
      {"BIRTH-1", 'd', 8, {}, 0},
      {"BIRTH-STOD(\"20000101\")", 'n', 8, {}, 0},
      {"DTOS(BIRTH)", 'C', 8, "        "},
      {"DTOS(BIRTH+1)", 'C', 8, "        "},
      {"YEAR(BIRTH)", 'n', 8, {}, 0},
      {"DAY(BIRTH)", 'n', 8, {}, 0},
  };
  for (const Case& c : cases) expect_value(c, eval(c.text));
}

TEST_F(ExprTable, OrderingFunctions) {
  std::string rec = record_one();
  put(rec, "CLIENTKEY", "        -7");
  go(rec, 1);
  const Case cases[] = {
      {"ASCEND(NAME)", 'C', 10, "alice     "},
      {"ASCEND(COUNT)", 'C', 4, "\x7F\xFF\xFF\xFB"sv},   // -5, top bit flipped, big-endian
      {"DESCEND(COUNT)", 'C', 4, "\x80\x00\x00\x04"sv},
      {"ASCEND(ACTIVE)", 'C', 1, "1"},
      {"DESCEND(ACTIVE)", 'C', 1, "\xCE"sv},
      {"ASCEND(BIRTH)", 'C', 8, "19991231"},
      {"ASCEND(BIRTH+1)", 'C', 8, "20000101"},
      {"ASCEND(APPID)", 'C', 10, "0000000042"},
      {"ASCEND(CLIENTKEY)", 'C', 10, ",,,,,,,,,%"},          // negative: 92 - c
      {"ASCEND(1)", 'C', 8, "\xBF\xF0\0\0\0\0\0\0"sv},
      {"ASCEND(-1)", 'C', 8, "\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF"sv},
      {"ASCEND(0)", 'C', 8, "\x80\0\0\0\0\0\0\0"sv},
      {"ASCEND(PRICE)", 'C', 8, "\x80\0\0\0\0\x01\xE2\x40"sv},
      {"DESCEND(\"AB\")", 'C', 2, "\xBE\xBD"sv},
  };
  for (const Case& c : cases) expect_value(c, eval(c.text));
  // A date-time sorts as its day number plus the fraction of the day.
  const Value stamp = eval("ASCEND(STAMP)");
  const Value number = eval("ASCEND(2451545 + 3600000 / 86400000)");
  EXPECT_EQ(number.bytes, stamp.bytes);
}

// The key example of the request tables: numbers as fixed text joined with a logical flag.
TEST_F(ExprTable, CompositeKey) {
  const Value v = eval("STR(APPID,10,0)+IIF(ACTIVE,\"1\",\"0\")+STR(CLIENTKEY,10,0)");
  EXPECT_EQ('C', v.type);
  EXPECT_EQ(21, v.rc);
  EXPECT_EQ("        421         7", v.bytes);
}

// The filter of the request tables is false for record 1, for a deleted record and for another
// status, and true otherwise.
TEST_F(ExprTable, RequestFilter) {
  EXPRCODE4* filter = expr4parse(data_, "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=2", nullptr);
  ASSERT_NE(nullptr, filter);
  EXPECT_EQ(kE4And, expr4functions[filter->info[filter->infoN - 1].functionIndex].code);
  EXPECT_EQ(3, filter->info[filter->infoN - 1].numParms);  // one .AND. over three operands
  struct Row { int recno; bool deleted; const char* status; int expected; } rows[] = {
      {1, false, " 2", 0}, {2, true, " 2", 0}, {3, false, " 1", 0}, {4, false, " 2", 1}, {4, false, "12", 0},
  };
  for (const Row& r : rows) {
    std::string rec = record_one();
    rec[0] = r.deleted ? '*' : ' ';
    put(rec, "STATUS", r.status);
    go(rec, r.recno);
    EXPECT_EQ(r.expected, expr4true(filter)) << "record " << r.recno;
    EXPECT_EQ(r.deleted ? "*" : " ", eval("DEL()").bytes);
  }
  expr4free(filter);
}

}  // namespace
}  // namespace exprtest

namespace exprtest {
namespace {

// Numeric fields are read the way c4textToDouble reads them, whatever the text holds.
TEST_F(ExprTable, NumericFieldTextReadsAsTheConversionDoes) {
  const char* texts[] = {"   12.50", "  -12.50", "       0", "      -0", "        ", "       -",
                         "     1.5", "1.2.3   ", "12-3    ", "  1e3   ", " 0x1A   ", "\t 7     ",
                         "99999999", ".0000001", "-.5     ", "  +3.25 ", "  inf   ", "1.      ",
                         "12345678"};
  for (const char* text : texts) {
    std::string rec = record_one();
    put(rec, "AMOUNT", text);
    go(rec, 1);
    const Value v = eval("AMOUNT*1");
    ASSERT_EQ(8, v.rc) << text;
    const double expected = c4textToDouble(text, 8) * 1;
    EXPECT_EQ(0, std::memcmp(&expected, v.bytes.data(), 8)) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace exprtest

namespace exprtest {
namespace {

// DATE() and TIME() read the clock: the result must match the clock read just before or just after.
TEST_F(ExprTable, TodayAndTimeOfDay) {
  char before[8];
  const long secs_before = date4todayText(before);
  const Value date = eval("DATE()");
  const Value time = eval("TIME()");
  char after[8];
  const long secs_after = date4todayText(after);
  if (secs_after < secs_before) GTEST_SKIP() << "the clock passed midnight during the test";
  ASSERT_EQ(8, date.rc);
  const double day = load_value<double>(date.bytes);
  EXPECT_TRUE(day == date4toDayNumber(before) || day == date4toDayNumber(after)) << day;
  ASSERT_EQ(8, time.rc);
  ASSERT_EQ(':', time.bytes[2]);
  ASSERT_EQ(':', time.bytes[5]);
  const long secs = std::stol(time.bytes.substr(0, 2)) * 3600 + std::stol(time.bytes.substr(3, 2)) * 60 +
                    std::stol(time.bytes.substr(6, 2));
  EXPECT_TRUE(secs >= secs_before && secs <= secs_after) << time.bytes;
}

}  // namespace
}  // namespace exprtest

namespace exprtest {
namespace {

// The evaluation state is process-wide: two threads evaluating in two contexts must each get their
// own results, which holds only because every evaluation runs under the evaluation lock.
TEST_F(ExprTable, EvaluationsInTwoThreadsStayApart) {
  CODE4 other_c4{};
  ASSERT_EQ(0, code4init(&other_c4));
  TABLE4* other = d4open(&other_c4, (dir_ / "EXPRTEST.DBF").c_str());
  ASSERT_NE(nullptr, other);
  std::memcpy(other->record, data_->record, static_cast<std::size_t>(data_->dataFile->recWidth));
  EXPRCODE4* mine = expr4parse(data_, "STR(RECNO(),7)+UPPER(NAME)", nullptr);
  EXPRCODE4* theirs = expr4parse(other, "STR(RECNO()*2,7)+NAME", nullptr);
  ASSERT_NE(nullptr, mine);
  ASSERT_NE(nullptr, theirs);
  auto worker = [](TABLE4* data, EXPRCODE4* expr, int factor, const char* name, int* wrong) {
    for (int i = 1; i <= 20000; ++i) {
      data->recNum = i;
      char* result = nullptr;
      if (expr4vary(expr, &result) != 17) { ++*wrong; continue; }
      char expected[18];
      std::snprintf(expected, sizeof expected, "%7d%s", i * factor, name);
      if (std::memcmp(result, expected, 17) != 0) ++*wrong;
    }
  };
  int wrong_mine = 0;
  int wrong_theirs = 0;
  std::thread a(worker, data_, mine, 1, "ALICE     ", &wrong_mine);
  std::thread b(worker, other, theirs, 2, "alice     ", &wrong_theirs);
  a.join();
  b.join();
  EXPECT_EQ(0, wrong_mine);
  EXPECT_EQ(0, wrong_theirs);
  expr4free(mine);
  expr4free(theirs);
  EXPECT_EQ(0, d4close(other));
  EXPECT_EQ(0, code4shutdown(&other_c4));
}

}  // namespace
}  // namespace exprtest

namespace exprtest {
namespace {

// A top-level .AND. comes apart into operands that each compile alone, and every record passes the
// whole exactly when it passes all of them; anything that is not such an .AND. gives no operands.
TEST_F(ExprTable, ConjunctsOfATopLevelAnd) {
  struct Split { const char* whole; std::vector<std::string> parts; };
  const Split cases[] = {
      {"RECNO()<>1.AND..NOT.DELETED().AND.STATUS=2", {"RECNO()<>1", ".NOT.DELETED()", "STATUS=2"}},
      {"NAME='a.AND.b' .and. STATUS=2", {"NAME='a.AND.b'", "STATUS=2"}},         // quoted, lower case
      {"ACTIVE.AND.[x.OR.y]<>NAME", {"ACTIVE", "[x.OR.y]<>NAME"}},              // bracket-quoted text
      {"(STATUS=1.OR.ACTIVE).AND.APPID>3", {"(STATUS=1.OR.ACTIVE)", "APPID>3"}},  // .OR. inside brackets
      {".NOT.ACTIVE.AND.STATUS>1", {".NOT.ACTIVE", "STATUS>1"}},                // .NOT. binds tighter
      {"STATUS=1.OR.ACTIVE.AND.APPID>3", {}},  // .AND. under an .OR.
      {"ACTIVE.AND.APPID>3.OR.STATUS=1", {}},
      {"(STATUS=1.AND.ACTIVE)", {}},           // one bracketed operand
      {"STATUS=2", {}},
      {"ACTIVE.AND.STATUS=1.AND.APPID>3.AND.NAME='x'", {}},  // more operands than asked for (3)
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.whole);
    EXPRCODE4* whole = nullptr;
    ASSERT_EQ(0, expr4parseCode(data_, c.whole, nullptr, &whole));
    EXPRCODE4* parts[3] = {nullptr, nullptr, nullptr};
    const int n = expr4conjuncts(whole, data_, nullptr, parts, 3);
    ASSERT_EQ(static_cast<int>(c.parts.size()), n);
    for (int k = 0; k < n; ++k) EXPECT_EQ(c.parts[static_cast<std::size_t>(k)], expr4source(parts[k]));
    for (int k = n; k < 3; ++k) EXPECT_EQ(nullptr, parts[k]);
    // Records that pass some operands and fail others.
    struct Rec { int recno; bool deleted; const char* status; const char* active; const char* name; };
    const Rec recs[] = {{1, false, " 2", "T", "a.AND.b"}, {2, true, " 2", "F", "x"}, {3, false, " 1", "T", "x"},
                        {4, false, " 2", "F", "a.AND.b"}, {5, false, " 3", "T", "[x.OR.y]"}};
    for (const Rec& r : recs) {
      std::string rec = record_one();
      rec[0] = r.deleted ? '*' : ' ';
      put(rec, "STATUS", r.status);
      put(rec, "ACTIVE", r.active);
      put(rec, "NAME", r.name);
      go(rec, r.recno);
      int all = 1;
      for (int k = 0; k < n; ++k) all = all != 0 && expr4true(parts[k]) == 1 ? 1 : 0;
      if (n > 0) {
        EXPECT_EQ(expr4true(whole), all) << "record " << r.recno;
      }
    }
    for (int k = 0; k < n; ++k) expr4free(parts[k]);
    expr4free(whole);
  }
  EXPECT_TRUE(raised().empty());
}

}  // namespace
}  // namespace exprtest

namespace exprtest {
namespace {

// A numeric field read again reads the record as it is now: after the record changes, from another
// expression, and beside another field that held the same text a moment ago.
TEST_F(ExprTable, NumericFieldReadsTheRecordAsItIsNow) {
  EXPRCODE4* status = expr4parse(data_, "STATUS+0", nullptr);
  EXPRCODE4* both = expr4parse(data_, "STATUS*100+APPID", nullptr);
  ASSERT_NE(nullptr, status);
  ASSERT_NE(nullptr, both);
  const auto number = [](EXPRCODE4* e) {
    char* v = nullptr;
    EXPECT_EQ(8, expr4vary(e, &v));
    return load_value<double>(std::string(v, 8));
  };
  const struct { const char* status; const char* appid; double alone; double combined; } rows[] = {
      {" 2", "         2", 2, 202}, {" 3", "         2", 3, 302}, {" 2", "        -7", 2, 193},
      {"  ", "         3", 0, 3},   {"-1", "        -1", -1, -101}, {" 2", "         2", 2, 202},
  };
  for (const auto& r : rows) {
    std::string rec = record_one();
    put(rec, "STATUS", r.status);
    put(rec, "APPID", r.appid);
    go(rec, 2);
    EXPECT_EQ(r.alone, number(status)) << r.status;
    EXPECT_EQ(r.combined, number(both)) << r.status << "/" << r.appid;
    EXPECT_EQ(r.alone, number(status)) << r.status;
  }
  expr4free(status);
  expr4free(both);
}

}  // namespace
}  // namespace exprtest
