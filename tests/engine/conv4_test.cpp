// Numbers as fixed-width record text and back, and currency text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/conv4.h"

namespace {

struct LongCase {
  long value;
  int width;
  const char* text;
};

TEST(Conv4, LongToText) {
  const LongCase cases[] = {
      {7, 3, "  7"},       {-7, 3, " -7"},   {1234, 3, "***"},    {7, -3, "007"},
      {-7, -3, "***"},     {0, 4, "   0"},   {0, -2, "00"},       {-12, 5, "  -12"},
      {123456, 5, "*****"}, {-99, 3, "-99"},  {-100, 3, "***"},    {99999, 5, "99999"},
      {2016, -4, "2016"},  {LONG_MIN, 3, "***"},
  };
  for (const auto& c : cases) {
    std::string out(static_cast<std::size_t>(c.width < 0 ? -c.width : c.width), '?');
    c4longToText(c.value, out.data(), c.width);
    EXPECT_EQ(c.text, out) << "value " << c.value << " width " << c.width;
  }
}

struct DtoaCase {
  int width;
  double value;
  int decimals;
  const char* text;
  int rc;
};

TEST(Conv4, DtoaFixedDecimals) {
  const DtoaCase cases[] = {
      {5, 3.14159, 2, " 3.14", 0},     {5, -0.5, 2, "-0.50", 0},     {5, 1234.5, 0, " 1235", 0},
      {4, 12345.0, 0, "****", -440},   {6, 2.5, 2, "  2.50", 0},     {5, 0.05, 2, " 0.05", 0},
      {6, 0.005, 3, " 0.005", 0},      {5, 0.0, 2, " 0.00", 0},      {5, 0.0, 0, "    0", 0},
      {5, 99.995, 2, "*****", -440},    {6, 99.995, 2, "100.00", 0},  {3, -5.0, 0, " -5", 0},
      {2, -50.0, 0, "**", -440},       {4, -1.5, 2, "****", -440},   {5, -1.5, 2, "-1.50", 0},
      {10, 1e300, 2, "**********", -440}, {3, 0.75, 1, "0.8", 0},    {3, 2.5, 0, "  3", 0},
      {3, -2.5, 0, " -3", 0},          {8, 123.456, 20, "********", -440},
      {20, 1.5, 30, "   1.500000000000000", 0},
      // a value that rounds to zero has no sign, one that rounds away from it keeps it
      {10, -0.01, 0, "         0", 0}, {6, -0.01, 1, "   0.0", 0}, {1, -0.4, 0, "0", 0},
      {5, -0.004, 2, " 0.00", 0},      {5, -0.005, 2, "-0.01", 0},  {2, -1e-300, 0, " 0", 0},
      {1, -0.5, 0, "*", -440},         {4, -0.0, 1, " 0.0", 0},
  };
  for (const auto& c : cases) {
    std::string out(static_cast<std::size_t>(c.width), '?');
    const int rc = c4dtoa45(out.data(), c.width, c.value, c.decimals);
    EXPECT_EQ(c.text, out) << c.value << " w" << c.width << " d" << c.decimals;
    EXPECT_EQ(c.rc, rc) << c.value << " w" << c.width << " d" << c.decimals;
  }
}

// The reference for rounding: the exact decimal expansion (the C library prints every digit of a
// double when asked for enough), rounded by hand with halfway cases away from zero.
std::string reference_fixed(double a, int d) {
  char exact[1200];
  std::snprintf(exact, sizeof exact, "%.1100f", a);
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
  return out;
}

TEST(Conv4, DtoaRoundsLikeTheExactValue) {
  // Binary fractions (many exact ties), decimal-looking values and large ones, every decimal count.
  std::uint64_t seed = 12345;
  const auto next = [&seed]() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 11;
  };
  for (int i = 0; i < 6000; ++i) {
    const int d = static_cast<int>(next() % 8);
    double a = 0;
    switch (i % 4) {
      case 0: a = static_cast<double>(next() % 100000000) / 1024.0; break;
      case 1: a = static_cast<double>(next() % 10000000) / 1000.0; break;
      case 2: a = static_cast<double>(next() % 1000) + 0.5 / static_cast<double>(1 + next() % 9); break;
      default: a = static_cast<double>(next()) * 1e-3; break;
    }
    const std::string want = reference_fixed(a, d);
    const int width = static_cast<int>(want.size()) + 2;
    std::string got(static_cast<std::size_t>(width), '?');
    ASSERT_EQ(0, c4dtoa45(got.data(), width, -a, d)) << a;
    const bool zero = want.find_first_not_of("0.") == std::string::npos;
    EXPECT_EQ(zero ? " " + want : "-" + want, got.substr(1)) << a << " d" << d;
  }
}

TEST(Conv4, TextToNumbers) {
  EXPECT_DOUBLE_EQ(12.5, c4textToDouble("  12.50xyz", 10));
  EXPECT_DOUBLE_EQ(0.0, c4textToDouble("abc", 3));
  EXPECT_DOUBLE_EQ(1.0, c4textToDouble("12", 1));  // only n bytes are read
  EXPECT_DOUBLE_EQ(-3.0, c4textToDouble(" -3", 3));
  EXPECT_EQ(-42, c4textToLong("  -42  ", 7));
  EXPECT_EQ(0, c4textToLong("     ", 5));
  EXPECT_EQ(12, c4textToLong("123", 2));
  // Only the first 49 characters count for doubles: the digit after 49 blanks is not seen.
  const std::string padded = std::string(49, ' ') + "7";
  EXPECT_DOUBLE_EQ(0.0, c4textToDouble(padded.data(), static_cast<int>(padded.size())));
  EXPECT_EQ(7, c4textToLong(padded.data(), static_cast<int>(padded.size())));
}

// Only decimal notation is read: hexadecimal numbers and the words for infinity and not-a-number
// read as far as they are decimal, and an exponent beyond the range of a double gives a finite value.
TEST(Conv4, TextToDoubleReadsDecimalNotationOnly) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0x1F", 0},        {"0X1f", 0},         {" -0x8", 0},      {"inf", 0},       {"-Infinity", 0},
      {"nan", 0},         {"NAN(1)", 0},       {"x1", 0},         {"1e3", 1000},    {"1.5E+2", 150},
      {"-2e-2", -0.02},   {"7e", 7},           {"7e-", 7},        {"7ex", 7},       {"1e400", DBL_MAX},
      {"-1e400", -DBL_MAX}, {"1e-400", 0},     {"-1e-400", 0},    {".5", 0.5},      {"5.", 5},
      {"-.", 0},          {"+", 0},            {"1.2.3", 1.2},    {"\t\n 42", 42},  {"--1", 0},
      {"1 2", 1},         {"0.1", 0.1},        {"-0", 0},         {"  -0.000  ", 0}, {"1,5", 1},
  };
  for (const auto& c : cases) {
    const double got = c4textToDouble(c.text, static_cast<int>(std::strlen(c.text)));
    EXPECT_TRUE(std::isfinite(got)) << c.text;
    EXPECT_EQ(0, std::memcmp(&c.value, &got, sizeof got)) << "'" << c.text << "' gives " << got;
  }
  // The digits are converted with correct rounding, as the C library's decimal conversion does.
  for (const char* text : {"0.1", "123456.789", "9007199254740993", "2.2250738585072011e-308",
                           "1.7976931348623157e308", "0.30000000000000004", "12345678901234567890123"}) {
    EXPECT_EQ(std::strtod(text, nullptr), c4textToDouble(text, static_cast<int>(std::strlen(text)))) << text;
  }
}

// Numeric field text of up to 15 digits (the common case, read without the general conversion) and
// just beyond: every value is the correctly rounded one, as the C library's conversion gives it,
// with a zero always positive.
TEST(Conv4, TextToDoubleShortDecimalsRoundCorrectly) {
  std::uint64_t seed = 0x9E3779B97F4A7C15u;
  const auto next = [&seed](int below) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<int>(seed % static_cast<std::uint64_t>(below));
  };
  for (int n = 0; n < 200000; ++n) {
    std::string text(static_cast<std::size_t>(next(4)), ' ');
    const int sign = next(4);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    const int digits = 1 + next(17);         // 1 to 17: across the 15 digits of the quick way
    const int point = next(digits + 2) - 1;  // -1: no point; digits: a point after the last digit
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + (d == 0 && next(3) == 0 ? 0 : next(10)));
    }
    if (point == digits) text += '.';
    if (next(4) == 0) text += next(2) == 0 ? " " : "x";
    double want = std::strtod(text.c_str(), nullptr);
    if (want == 0.0) want = 0.0;
    const double got = c4textToDouble(text.data(), static_cast<int>(text.size()));
    ASSERT_EQ(0, std::memcmp(&want, &got, sizeof got)) << "'" << text << "' gives " << got;
  }
}

TEST(Conv4, TrimBlanks) {
  char a[] = "ab  ";
  c4trimBlanks(a, 5);
  EXPECT_STREQ("ab", a);
  EXPECT_EQ('\0', a[2]);
  char b[] = {'x', ' ', ' ', 'y'};  // no NUL within n: the last byte becomes one
  c4trimBlanks(b, 4);
  EXPECT_STREQ("x", b);
  char c[] = "a b\0  ";
  c4trimBlanks(c, 6);
  EXPECT_STREQ("a b", c);
  EXPECT_EQ(' ', c[4]);  // blanks after the first NUL are not touched
}

struct CurrencyCase {
  const char* text;
  int rc;
  std::int64_t value;
};

TEST(Conv4, CurrencyFromText) {
  const CurrencyCase cases[] = {
      {"12.5", 0, 125000},          {"  -0012.3456", 0, -123456},   {"+7", 0, 70000},
      {"0.0001", 0, 1},             {"1.23456", -1, 0},             {"12345678901234567", -1, 0},
      {"922337203685477.5807", 0, INT64_MAX},  {"922337203685477.5808", -1, 0},
      {"-922337203685477.5808", 0, INT64_MIN}, {"9999999999999999", -1, 0},
      {"", 0, 0},                   {"3 ", 0, 30000},
  };
  for (const auto& c : cases) {
    std::int64_t v = -777;
    const int rc = c4textToCurrency(c.text, static_cast<int>(std::string(c.text).size()), &v);
    EXPECT_EQ(c.rc, rc) << c.text;
    EXPECT_EQ(c.rc == 0 ? c.value : -777, v) << c.text;
  }
}

TEST(Conv4, CurrencyToText) {
  struct Case {
    std::int64_t value;
    int length;
    int decimals;
    const char* text;
    int rc;
  } const cases[] = {
      {125000, 8, 4, " 12.5000", 0}, {-123456, 8, 2, "  -12.34", 0}, {1, 6, 4, "0.0001", 0},
      {-1, 7, 4, "-0.0001", 0},      {125000, 4, 4, nullptr, -1},    {70000, 3, 0, "  7", 0},
      {INT64_MIN, 21, 4, "-922337203685477.5808", 0},
  };
  for (const auto& c : cases) {
    std::string out(static_cast<std::size_t>(c.length), '?');
    EXPECT_EQ(c.rc, c4currencyToText(out.data(), c.length, c.value, c.decimals)) << c.value;
    EXPECT_EQ(c.text ? std::string(c.text) : std::string(static_cast<std::size_t>(c.length), '?'), out)
        << c.value;
  }
  char buf[21];
  c4currencyIntegerText(-123456, buf);
  EXPECT_STREQ("-12", buf);
  c4currencyIntegerText(INT64_MAX, buf);
  EXPECT_STREQ("922337203685477", buf);
}

}  // namespace
