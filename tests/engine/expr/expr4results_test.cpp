// Results that decide index contents and order: DTOS of computed text, zeros with a sign, numbers
// written and read back as text, clock readings, and text that is not a decimal number.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/conv4.h"
#include "engine/expr/expr4_fixture.h"
#include "engine/index/index4.h"

using namespace std::string_view_literals;

namespace exprtest {
namespace {

// A compiled expression freed when the test leaves its scope, also through a failed assertion.
struct Compiled {
  EXPRCODE4* expr = nullptr;
  Compiled() = default;
  explicit Compiled(EXPRCODE4* e) : expr(e) {}
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() { expr4free(expr); }
};

class ExprResults : public ExprTable {
 protected:
  // Record 1 with CLIENTKEY negative, RATE holding -0.0 and a blank BIRTH on request.
  void go_signed(double rate, bool blank_birth = false) {
    std::string rec = record_one();
    put(rec, "CLIENTKEY", "        -7");
    put(rec, "AMOUNT", "   -0.00");
    put_binary<double>(rec, "RATE", rate);
    if (blank_birth) put(rec, "BIRTH", "        ");
    go(rec, 1);
  }
  void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) expect_value(c, eval(c.text), Doubles::bit_for_bit);
  }
};

// DTOS of a character operand gives its 8 characters, also when the operand was computed into the
// place where the result goes.
TEST_F(ExprResults, DtosOfComputedText) {
  go_signed(0.0, false);
  check({
      {"DTOS(\"20240131\")", 'C', 8, "20240131"},
      {"DTOS(DTOS(BIRTH))", 'C', 8, "19991231"},
      {"DTOS(DTOS(BIRTH+1))", 'C', 8, "20000101"},
      {"DTOS(SUBSTR(\"x20240131\",2,8))", 'C', 8, "20240131"},
      {"DTOS(UPPER(\"20240131\"))", 'C', 8, "20240131"},
      {"DTOS(\"2024\")", 'C', 8, "2024    "},          // shorter text: padded with blanks
      {"DTOS(LEFT(\"2024013199\",8))", 'C', 8, "20240131"},
      {"DTOS(\"       0\")", 'C', 8, "        "},
      {"\"<\"+DTOS(\"20240131\")+\">\"", 'C', 10, "<20240131>"},
      {"DTOC(STOD(SUBSTR(\"x20240131\",2,8)))", 'C', 8, "01/31/24"},
      {"STOD(SUBSTR(\"x20000101\",2,8))", 'd', 8, {}, 2451545},
  });
  go_signed(0.0, true);
  check({{"DTOS(DTOS(BIRTH))", 'C', 8, "        "}});
}

// A zero is a zero whatever its sign bit: in "=", "#", "<>", in IIF and in keys.
TEST_F(ExprResults, NegativeZeroEqualsZero) {
  go_signed(-0.0);
  check({
      {"CLIENTKEY*0=0", 'L', 4, {}, 1},
      {"CLIENTKEY*0#0", 'L', 4, {}, 0},
      {"CLIENTKEY*0<>0", 'L', 4, {}, 0},
      {"0=-0", 'L', 4, {}, 1},
      {"-0=0", 'L', 4, {}, 1},
      {"0#-0", 'L', 4, {}, 0},
      {"(0-1)*0=0", 'L', 4, {}, 1},
      {"(0-1)*0>=0.AND.(0-1)*0<=0", 'L', 4, {}, 1},
      {"(0-1)*0<0.OR.(0-1)*0>0", 'L', 4, {}, 0},
      {"RATE=0", 'L', 4, {}, 1},                      // -0.0 read in place from a B field
      {"RATE#0.OR.RATE<>0", 'L', 4, {}, 0},
      {"0=RATE", 'L', 4, {}, 1},
      {"AMOUNT=0", 'L', 4, {}, 1},                    // "-0.00" in an N field
      {"IIF(.T.,(0-1)*0,1)=0", 'L', 4, {}, 1},
      {"IIF(.T.,RATE,1)=0", 'L', 4, {}, 1},
      {"(0-1)*0", 'n', 8, {}, 0.0},                   // the result holds +0
      {"CLIENTKEY*0", 'n', 8, {}, 0.0},
      {"-0", 'n', 8, {}, 0.0},
      {"AMOUNT", 'N', 8, "   -0.00"},
      {"AMOUNT*1", 'n', 8, {}, 0.0},
      {"VAL(\"-0\")", 'n', 8, {}, 0.0},
      {"VAL(\"  -0.000\")", 'n', 8, {}, 0.0},
      {"IIF(.T.,CLIENTKEY*0,1)", 'n', 8, {}, 0.0},
      {"IIF(.T.,RATE,1)", 'n', 8, {}, 0.0},
      {"STOD(\"20000101\")+(0-1)*0=STOD(\"20000101\")", 'L', 4, {}, 1},
      {"STR(CLIENTKEY*0,4)", 'C', 4, "   0"},
      {"ASCEND((0-1)*0)", 'C', 8, "\x80\0\0\0\0\0\0\0"sv},
      {"ASCEND(RATE)", 'C', 8, "\x80\0\0\0\0\0\0\0"sv},
  });
  // Index keys of the zeros are the key of 0.
  std::uint8_t zero_key[8];
  key4double(zero_key, 0.0);
  for (const char* text : {"(0-1)*0", "CLIENTKEY*0", "RATE", "IIF(.T.,RATE,1)", "AMOUNT"}) {
    SCOPED_TRACE(text);
    const Compiled compiled(expr4parse(data_, text, nullptr));
    EXPRCODE4* expr = compiled.expr;
    ASSERT_NE(nullptr, expr);
    EXPR4KEYVALUE value{};
    ASSERT_GE(expr4key(expr, &value), 0);
    std::uint8_t key[16] = {};
    ASSERT_EQ(8, tfile4keyConvert(nullptr, value.type, reinterpret_cast<const std::uint8_t*>(value.ptr),
                                  value.len, value.hasTrim, key));
    EXPECT_EQ(0, std::memcmp(zero_key, key, 8));
  }
}

// A value that rounds to zero is written without a minus sign; one that rounds to a nonzero value
// keeps it.
TEST_F(ExprResults, StrOfValuesRoundingToZero) {
  check({
      {"STR(-0.01,10)", 'C', 10, "         0"},
      {"STR(-0.01,6,1)", 'C', 6, "   0.0"},
      {"STR(-0.4,1)", 'C', 1, "0"},
      {"STR(-0.49,3)", 'C', 3, "  0"},
      {"STR(-0.004,5,2)", 'C', 5, " 0.00"},
      {"STR(-0.005,5,2)", 'C', 5, "-0.01"},         // rounds away from zero: not zero
      {"STR(-0.05,6,1)", 'C', 6, "  -0.1"},
      {"STR(-0.5,2)", 'C', 2, "-1"},
      {"STR(-0.5,1)", 'C', 1, "*"},                 // -1 has no room for its sign
      {"STR(-0.0000001,12,5)", 'C', 12, "     0.00000"},
      {"STR(-1.004,6,2)", 'C', 6, " -1.00"},
      {"STR(0-0.01,4)", 'C', 4, "   0"},
  });
}

// TTOS reads as a clock: hours 0-23, or 12, 1 ... 11 with AM before noon and PM from noon on.
TEST_F(ExprResults, TtosGivesClockReadings) {
  check({
      {"TTOS(HHMMSS(\"235959\"),\"HH:MM\")", 'C', 5, " 0:00"},   // rounds up to the next midnight
      {"TTOS(HHMMSS(\"235959\"),\"HH:MM:SS\")", 'C', 8, "23:59:59"},
      {"TTOS(0.9999999,\"HH:MM:SS TT\")", 'C', 11, "12:00:00 AM"},
      {"TTOS(0.9999999,\"HH:MM:SS\")", 'C', 8, " 0:00:00"},
      {"TTOS(0.5,\"HH:MM TT\")", 'C', 8, "12:00 PM"},
      {"TTOS(0.5,\"HH:MM:SS\")", 'C', 8, "12:00:00"},
      {"TTOS(HHMMSS(\"115959\"),\"HH:MM:SS TT\")", 'C', 11, "11:59:59 AM"},
      {"TTOS(HHMMSS(\"115959\"),\"HH:MM TT\")", 'C', 8, "12:00 PM"},
      {"TTOS(HHMMSS(\"120001\"),\"HH:MM:SS T\")", 'C', 10, "12:00:01 P"},
      {"TTOS(HHMMSS(\"130000\"),\"HH:MM TT\")", 'C', 8, " 1:00 PM"},
      {"TTOS(HHMMSS(\"235959\"),\"HH:MM:SS tt\")", 'C', 11, "11:59:59 PM"},
      {"TTOS(0,\"HH:MM TT\")", 'C', 8, "12:00 AM"},
      {"TTOS(HHMMSS(\"003000\"),\"HH:MM TT\")", 'C', 8, "12:30 AM"},
      {"TTOS(HHMMSS(\"010000\"),\"HH TT\")", 'C', 5, " 1 AM"},
      {"TTOS(0.75,\"HH:MM TT\")", 'C', 8, " 6:00 PM"},
      {"TTOS(1.25,\"HH:MM\")", 'C', 5, " 6:00"},                // whole days are not shown
      {"TTOS(2,\"HH:MM TT\")", 'C', 8, "12:00 AM"},
      {"TTOS(HHMMSS(\"095959\"),\"MM:SS\")", 'C', 5, "59:59"},
      {"TTOS(HHMMSS(\"095959\"),\"HH:MM\")", 'C', 5, "10:00"},   // 59.98 minutes round up
  });
}

// Every time of day, whatever its rounding, reads back as the nearest second as a valid clock.
TEST_F(ExprResults, TtosEverySecondIsAValidClock) {
  const Compiled plain_expr(expr4parse(data_, "TTOS(RATE,\"HH:MM:SS\")", nullptr));
  const Compiled marked_expr(expr4parse(data_, "TTOS(RATE,\"HH:MM:SS TT\")", nullptr));
  EXPRCODE4* plain = plain_expr.expr;
  EXPRCODE4* marked = marked_expr.expr;
  ASSERT_NE(nullptr, plain);
  ASSERT_NE(nullptr, marked);
  std::string rec = record_one();
  for (long s = 0; s < 86400; s += s < 86390 ? 5 : 1) {  // the last seconds of the day one by one
    // a second, and the same second approached from below and from above
    for (const double offset : {0.0, -0.49, 0.49}) {
      const double t = (static_cast<double>(s) + offset) / 86400.0;
      if (t < 0) continue;
      put_binary<double>(rec, "RATE", t);
      go(rec, 1);
      char* r = nullptr;
      ASSERT_EQ(8, expr4vary(plain, &r));
      const std::string clock(r, 8);
      ASSERT_EQ(11, expr4vary(marked, &r));
      const std::string clock12(r, 11);
      const int h = std::atoi(clock.substr(0, 2).c_str());
      const int m = std::atoi(clock.substr(3, 2).c_str());
      const int sec = std::atoi(clock.substr(6, 2).c_str());
      ASSERT_EQ(s, h * 3600L + m * 60 + sec) << t << " " << clock;
      ASSERT_TRUE(h <= 23 && m <= 59 && sec <= 59) << clock;
      const int h12 = std::atoi(clock12.substr(0, 2).c_str());
      ASSERT_EQ(h % 12 == 0 ? 12 : h % 12, h12) << clock12;
      ASSERT_EQ(h < 12 ? "AM" : "PM", clock12.substr(9)) << clock12;
      ASSERT_EQ(clock.substr(2), clock12.substr(2, 6)) << clock12;
    }
  }
}

// Only decimal text is a number: other notations read as far as they are decimal, and nothing
// gives infinity or NaN.
TEST_F(ExprResults, ValReadsDecimalNumbersOnly) {
  check({
      {"VAL(\"0x1F\")", 'n', 8, {}, 0},
      {"VAL(\"  0X1F\")", 'n', 8, {}, 0},
      {"VAL(\"-0x10\")", 'n', 8, {}, 0},
      {"VAL(\"inf\")", 'n', 8, {}, 0},
      {"VAL(\"-INF\")", 'n', 8, {}, 0},
      {"VAL(\"infinity\")", 'n', 8, {}, 0},
      {"VAL(\"nan\")", 'n', 8, {}, 0},
      {"VAL(\"NAN(123)\")", 'n', 8, {}, 0},
      {"VAL(\"x12\")", 'n', 8, {}, 0},
      {"VAL(\"12x\")", 'n', 8, {}, 12},
      {"VAL(\"1.5e3\")", 'n', 8, {}, 1500},
      {"VAL(\"-2E-2\")", 'n', 8, {}, -0.02},
      {"VAL(\"7e\")", 'n', 8, {}, 7},               // an exponent needs digits
      {"VAL(\"7e+\")", 'n', 8, {}, 7},
      {"VAL(\"1e999\")", 'n', 8, {}, DBL_MAX},      // beyond the range: the largest double
      {"VAL(\"-1e999\")", 'n', 8, {}, -DBL_MAX},
      {"VAL(\"1e-999\")", 'n', 8, {}, 0},
      {"VAL(\" -.5x\")", 'n', 8, {}, -0.5},
      {"VAL(\"+3.25\")", 'n', 8, {}, 3.25},
      {"VAL(\"1.5.3\")", 'n', 8, {}, 1.5},
      {"VAL(\"1,5\")", 'n', 8, {}, 1},
      {"VAL(\".\")", 'n', 8, {}, 0},
      {"VAL(\"-\")", 'n', 8, {}, 0},
      {"VAL(\"5.\")", 'n', 8, {}, 5},
      {"VAL(\"0.1\")", 'n', 8, {}, 0.1},
      {"VAL(\"123456789012345678901234567890\")", 'n', 8, {}, 123456789012345678901234567890.0},
      {"STR(VAL(\"inf\"),5)", 'C', 5, "    0"},
      {"STR(VAL(\"1e999\"),5)", 'C', 5, "*****"},
  });
}

// Numeric field text and the text of keys read the same way as VAL.
TEST_F(ExprResults, NumericTextInFieldsIsDecimalOnly) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{" 0x1F   ", 0}, {"  inf   ", 0}, {"  nan   ", 0}, {"-inf    ", 0}, {"  1e3   ", 1000},
               {"1e999   ", DBL_MAX}, {"   -0.00", 0}, {"   12.50", 12.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string rec = record_one();
    put(rec, "AMOUNT", c.text);
    go(rec, 1);
    const Value v = eval("AMOUNT+0");
    const double got = load_value<double>(v.bytes);
    EXPECT_EQ(0, std::memcmp(&c.value, &got, sizeof got)) << got;
    EXPECT_EQ(c.value, c4textToDouble(c.text, 8));
    std::uint8_t key[8];
    std::uint8_t want[8];
    key4double(want, c.value);
    ASSERT_EQ(8, tfile4keyConvert(nullptr, 'N', reinterpret_cast<const std::uint8_t*>(c.text), 8, 0, key));
    EXPECT_EQ(0, std::memcmp(want, key, 8));
  }
}

// Garbage given to the date functions gives a blank or invalid date, never a date read from part of
// a non-decimal notation.
TEST_F(ExprResults, GarbageDateText) {
  for (const char* text : {"0x1F1231", "infinity", "nan     ", "1e3     ", "2024-1-1", "        ", "\x01\x02"}) {
    SCOPED_TRACE(text);
    const std::string quoted = std::string("\"") + text + "\"";
    const double stod = load_value<double>(eval(("STOD(" + quoted + ")").c_str()).bytes);
    const double ctod = load_value<double>(eval(("CTOD(" + quoted + ")").c_str()).bytes);
    EXPECT_LE(stod, 0.0);
    EXPECT_LE(ctod, 0.0);
    EXPECT_EQ("        ", eval(("DTOS(STOD(" + quoted + "))").c_str()).bytes);
    EXPECT_EQ("        ", eval(("DTOS(CTOD(" + quoted + "))").c_str()).bytes);
  }
}

// DATEVAL beyond the year 9999: date4assign writes the year as "****".
TEST_F(ExprResults, DatevalBeyondYear9999) {
  check({
      {"DTOS(DATEVAL(2958465))", 'C', 8, "99991231"},
      {"DTOS(DATEVAL(2958466))", 'C', 8, "****0101"},     // 10000-01-01
      {"DATEVAL(2958466)", 'd', 8, {}, 5373485},
      {"DTOS(DATEVAL(-2415020))", 'C', 8, "****1213"},    // modulo 2^32: day 4294967295
      {"DTOS(DATEVAL(1000000000))", 'C', 8, "****0102"},
      {"DTOS(DATEVAL(-1))", 'C', 8, "18991229"},
      {"DTOS(DATEVAL(-2415019))", 'C', 8, "        "},    // day 0 is the blank date
      {"DTOC(DATEVAL(2958466))", 'C', 8, "01/01/**"},
      {"ASCEND(DATEVAL(2958466))", 'C', 8, "****0101"},
      {"DTOS(STOD(\"20000101\")+10^300)", 'C', 8, "****0528"},  // cut to day 10^15
  });
}

// The reference for STR: the exact decimal expansion of |x| rounded by hand to d decimals, halfway
// cases away from zero, with "-" only when a digit is not zero.
std::string reference_str(double x, int d) {
  // A double m * 2^(k-53) with a 53-bit m has at most 53 - k digits after the point, all exact.
  int k = 0;
  (void)std::frexp(x, &k);
  const int exact_digits = std::max(d + 1, std::min(1100, 53 - k));
  static char exact[1500];
  std::snprintf(exact, sizeof exact, "%.*f", exact_digits, std::fabs(x));
  std::string s = exact;
  const std::size_t dot = s.find('.');
  const bool up = s[dot + 1 + static_cast<std::size_t>(d)] >= '5';
  std::string digits = s.substr(0, dot) + s.substr(dot + 1, static_cast<std::size_t>(d));
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) digits.insert(digits.begin(), '1');
    else ++digits[static_cast<std::size_t>(i)];
  }
  const std::size_t int_len = digits.size() - static_cast<std::size_t>(d);
  std::string out = digits.substr(0, int_len);
  if (d > 0) out += "." + digits.substr(int_len);
  if (x < 0 && digits.find_first_not_of('0') != std::string::npos) out = "-" + out;
  return out;
}

// STR(x, w, d) over random finite doubles: right-aligned rounded text when it fits, stars when not,
// never "-0", and VAL reads it back as x rounded to d decimals. x*0=0 and x=x hold for every x.
TEST_F(ExprResults, StrValRoundTripProperty) {
  struct Format {
    int w;
    int d;
    Compiled str;
    Compiled back;
  };
  Format formats[] = {{10, 0, {}, {}}, {10, 2, {}, {}}, {6, 1, {}, {}},   {1, 0, {}, {}},  {3, 1, {}, {}},
                      {12, 4, {}, {}}, {20, 6, {}, {}}, {25, 10, {}, {}}, {30, 15, {}, {}}, {8, 3, {}, {}}};
  for (Format& f : formats) {
    const std::string str = "STR(RATE," + std::to_string(f.w) + "," + std::to_string(f.d) + ")";
    f.str.expr = expr4parse(data_, str.c_str(), nullptr);
    f.back.expr = expr4parse(data_, ("VAL(" + str + ")").c_str(), nullptr);
    ASSERT_NE(nullptr, f.str.expr);
    ASSERT_NE(nullptr, f.back.expr);
  }
  const Compiled identities(expr4parse(data_, "RATE*0=0.AND.RATE=RATE.AND..NOT.RATE#RATE.AND.0=RATE*0", nullptr));
  ASSERT_NE(nullptr, identities.expr);

  std::uint64_t seed = 20240131;
  const auto next = [&seed]() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;  // 53 bits
  };
  std::string rec = record_one();
  int fitted = 0;
  for (int i = 0; i < 10000; ++i) {
    double x = 0;
    switch (i % 6) {
      case 0:  // any magnitude from tiny to huge
        x = std::ldexp(static_cast<double>(next()) / 9007199254740992.0, static_cast<int>(next() % 220) - 120);
        break;
      case 1:  // exact binary halves and quarters: ties at some decimal count
        x = static_cast<double>(next() % 2000000) / static_cast<double>(1u << (1 + next() % 12));
        break;
      case 2:  // decimal-looking values
        x = static_cast<double>(next() % 100000000) / std::pow(10.0, static_cast<double>(next() % 9));
        break;
      case 3:  // values close to zero, which round to zero at most decimal counts
        x = static_cast<double>(next() % 1000) * std::pow(10.0, -static_cast<double>(1 + next() % 18));
        break;
      case 4:  // the extremes
        x = std::ldexp(1.0 + static_cast<double>(next() % 1000) / 1000.0,
                       (next() % 2) ? 1000 + static_cast<int>(next() % 23) : -1070 + static_cast<int>(next() % 30));
        break;
      default:  // integers and halves around them
        x = static_cast<double>(static_cast<std::int64_t>(next() % 20000000) - 10000000) / 2.0;
        break;
    }
    if (next() % 2) x = -x;
    if (i == 0) x = -0.0;
    ASSERT_TRUE(std::isfinite(x));
    put_binary<double>(rec, "RATE", x);
    go(rec, 1);
    ASSERT_EQ(1, expr4true(identities.expr)) << x;
    for (const Format& f : formats) {
      char* r = nullptr;
      ASSERT_EQ(f.w, expr4vary(f.str.expr, &r));
      const std::string got(r, static_cast<std::size_t>(f.w));
      const int d = f.d;
      std::string want = reference_str(x, d);
      // With one place before the point a negative fraction drops its "0": -.5 in 3 characters.
      if (static_cast<int>(want.size()) == f.w + 1 && want.starts_with("-0.")) want.erase(1, 1);
      char shown[64];
      std::snprintf(shown, sizeof shown, "%.17g w%d d%d", x, f.w, d);
      if (static_cast<int>(want.size()) <= f.w) {
        ++fitted;
        ASSERT_EQ(std::string(static_cast<std::size_t>(f.w) - want.size(), ' ') + want, got) << shown;
        ASSERT_EQ(8, expr4vary(f.back.expr, &r));
        const double back = load_value<double>(std::string(r, 8));
        const double rounded = std::strtod(want.c_str(), nullptr) + 0.0;  // the zero of "0.00" is +0
        ASSERT_EQ(0, std::memcmp(&rounded, &back, sizeof back)) << shown << " read back " << back;
      } else {
        ASSERT_EQ(std::string(static_cast<std::size_t>(f.w), '*'), got) << shown;
      }
      if (got.find('-') != std::string::npos) {
        ASSERT_NE(std::string::npos, got.find_first_of("123456789")) << "minus on a zero: " << shown << " '" << got << "'";
      }
    }
  }
  EXPECT_GT(fitted, 10000);  // most values fit most formats: the comparisons above did run
}

}  // namespace
}  // namespace exprtest
