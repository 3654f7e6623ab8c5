// Day numbers, date text, pictures both ways, and the name tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/date4.h"

namespace {

// Starts from eight '?' characters, so any position that date4assign leaves unwritten shows up in
// the result.
std::string assign(long day) {
  std::string out(8, '?');
  date4assign(out.data(), day);
  return out;
}

TEST(Date4, DayNumbersBothWays) {
  const struct {
    const char* text;
    long day;
  } cases[] = {
      {"00010101", 1721426}, {"18991230", 2415019}, {"20000101", 2451545}, {"20000229", 2451604},
      {"20000301", 2451605}, {"19000228", 2415079}, {"19000301", 2415080}, {"20161231", 2457754},
      {"99991231", 5373484}, {"17000301", 2342032},
  };
  // Each pair is checked both ways: the text gives the day number, and that day number gives back
  // the same text.
  for (const auto& c : cases) {
    EXPECT_EQ(c.day, date4toDayNumber(c.text)) << c.text;
    EXPECT_EQ(c.text, assign(c.day)) << c.day;
  }
  // Every day over four centuries (leap rules of 1900, 2000, 2100) comes back unchanged.
  for (long day = 2415019; day < 2415019 + 400 * 366; ++day) {
    // The loop starts at 18991230 (day 2415019 in the table above) and runs 400 × 366 days, so it
    // passes the century years 1900, 2000 and 2100.
    const std::string text = assign(day);
    ASSERT_EQ(day, date4toDayNumber(text.c_str())) << text;
  }
}

TEST(Date4, InvalidAndBlankText) {
  const struct {
    const char* text;
    long day;
  } cases[] = {
      {"        ", 0},  {"20000230", -1}, {"2000a101", -1}, {"19000229", -1}, {"20001301", -1},
      {"20000100", -1}, {"2000 101", -1}, {"20210431", -1},
  };
  // Blank text gives 0, while an impossible date or a non-digit gives -1. For example, 19000229
  // fails because 1900 is no leap year, and 20210431 fails because April has 30 days.
  for (const auto& c : cases) EXPECT_EQ(c.day, date4toDayNumber(c.text)) << c.text;
  // Day 0 and negative days both write eight blanks.
  EXPECT_EQ("        ", assign(0));
  EXPECT_EQ("        ", assign(-5));
  // A day 366,000 past 99991231 lies beyond year 9999, so the year positions come out as
  // asterisks; only those four characters are compared.
  EXPECT_EQ("****1231", assign(5373484 + 366 * 1000).substr(0, 4) + "1231");
}

TEST(Date4, DayOfYearAndBack) {
  const struct {
    int year, month, day, doy;
  } cases[] = {
      {2016, 1, 1, 1},   {2016, 2, 29, 60}, {2016, 3, 1, 61},   {2015, 3, 1, 60},  {2016, 12, 31, 366},
      {2015, 12, 31, 365}, {2015, 2, 29, -1}, {2016, 13, 1, -1}, {-1, 1, 1, -1},    {2016, 4, 31, -1},
      {2016, 1, 0, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.doy, date4dayOfYear(c.year, c.month, c.day)) << c.year << "-" << c.month << "-" << c.day;
    // Only valid results are reversed: the day of year goes back through date4monthDay to the same
    // month and day.
    if (c.doy > 0) {
      int m = 0, d = 0;
      ASSERT_EQ(0, date4monthDay(c.year, c.doy, &m, &d));
      EXPECT_EQ(c.month, m);
      EXPECT_EQ(c.day, d);
    }
  }
  // The sentinel -9 shows that a failed call leaves its outputs untouched; 2015 has 365 days, so
  // day 366 fails.
  int m = -9, d = -9;
  EXPECT_EQ(-1, date4monthDay(2015, 366, &m, &d));
  EXPECT_EQ(-9, m);
}

TEST(Date4, FormatPicture) {
  const struct {
    const char* date;
    const char* picture;
    const char* out;
  } cases[] = {
      {"20161231", "MM/DD/YY", "12/31/16"},       {"20161231", "CCYY.MM.DD", "2016.12.31"},
      {"20161231", "DD MMM CCYY", "31 Dec 2016"}, {"20161231", "MMMMMMMMM DD", "December  31"},
      {"20160501", "MMMMM", "May  "},             {"        ", "MM/DD/YY", "  /  /  "},
      {"        ", "DD MMM CCYY", "           "},
      {"20161231", "YY", "16"},                   {"20161231", "Y-M-D", "1-1-3"},
  };
  // A run of M longer than three gives the month name padded with blanks to the run's length
  // ("May" in MMMMM becomes "May  "). A blank date blanks the letter positions but keeps the
  // separators. A single letter takes the first digit of its two-digit value: Y, M and D of
  // 20161231 give 1, 1 and 3.
  for (const auto& c : cases) {
    char out[64];
    date4formatPicture(c.date, out, c.picture);
    EXPECT_EQ(c.out, std::string(out)) << c.date << " through " << c.picture;
  }
}

TEST(Date4, ParsePictureWithCenturyWindow) {
  const struct {
    const char* text;
    const char* picture;
    int year;
    const char* out;
  } cases[] = {
      {"12/31/16", "MM/DD/YY", 2016, "20161231"},   {"12/31/80", "MM/DD/YY", 2016, "19801231"},
      {"12/31/66", "MM/DD/YY", 2016, "20661231"},   {"12/31/67", "MM/DD/YY", 2016, "19671231"},
      {"01/01/10", "MM/DD/YY", 2090, "21100101"},   {"01/01/39", "mm/dd/yy", 2090, "21390101"},
      {"01/01/40", "MM/DD/YY", 2090, "20400101"},
      {"31 Dec 2016", "DD MMM CCYY", 2016, "20161231"}, {"31 jan 2016", "DD MMM CCYY", 2016, "20160131"},
      {"31 xyz 2016", "DD MMM CCYY", 2016, "20160 31"}, {"1/2/16", "MM/DD/YY", 2016, "    1//1"},
      {"  /  /  ", "MM/DD/YY", 2016, "        "},   {"", "MM/DD/YY", 2016, "        "},
      {"2016", "CCYY", 2016, "20160101"},           {"12", "MM", 2016, "19001201"},
      {"16", "CC", 2016, "20160101"},               {"7/ 5", "M/ D", 2016, "19007 5 "},
  };
  // Two-digit years follow the given year. With 2016, 66 becomes 2066 and 67 becomes 1967; with
  // 2090, 39 becomes 2139 and 40 becomes 2040. Parts missing from the picture default to January 1
  // and year 1900, and an unknown month name leaves the month blank.
  for (const auto& c : cases) {
    std::string out(8, '?');
    date4parsePictureYear(out.data(), c.text, c.picture, c.year);
    EXPECT_EQ(c.out, out) << c.text << " through " << c.picture << " in " << c.year;
  }
  // A short field such as "1/2/16" against MM/DD/YY writes text that date4toDayNumber rejects with
  // -1.
  std::string bad(8, '?');
  date4parsePictureYear(bad.data(), "1/2/16", "MM/DD/YY", 2016);
  EXPECT_EQ(-1, date4toDayNumber(bad.c_str()));
}

TEST(Date4, TodayTextAndBytesAgree) {
  char before[8], after[8];
  std::uint8_t bytes[3];
  // The return value is the seconds since midnight, so it must lie in [0, 86400).
  const long secs = date4todayText(before);
  date4todayBytes(bytes);
  (void)date4todayText(after);
  EXPECT_GE(secs, 0);
  EXPECT_LT(secs, 86400);
  // Today must fall after 20000101, which is day 2451545.
  ASSERT_GT(date4toDayNumber(before), 2451545);
  // Reading the text on both sides of the byte call detects a change of date; if it changed, the
  // comparison could mix two days.
  if (std::memcmp(before, after, 8) != 0) GTEST_SKIP() << "the date changed during the test";
  // The three bytes are year within century, month and day, matching the digit pairs at positions
  // 2, 4 and 6 of the CCYYMMDD text.
  const auto two = [](const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
  EXPECT_EQ(two(before + 2), bytes[0]);
  EXPECT_EQ(two(before + 4), bytes[1]);
  EXPECT_EQ(two(before + 6), bytes[2]);
}

TEST(Date4, NameTablesCanBeReplaced) {
  const char* const months[12] = {"Januar", "Februar", "Maerz", "April", "Mai", "Juni",
                                  "Juli", "August", "September", "Oktober", "November", "Dezember"};
  // Only the month table is given here; date4dayName(0) still returns Sunday afterwards.
  date4namesSet(nullptr, months, nullptr);
  char out[32];
  date4formatPicture("20160301", out, "DD MMMMMMMMM");
  EXPECT_STREQ("01 Maerz    ", out);
  std::string parsed(8, '?');
  // The parser matches "dez" against the replaced names regardless of case.
  date4parsePictureYear(parsed.data(), "01 dez 2016", "DD MMM CCYY", 2016);
  EXPECT_EQ("20161201", parsed);
  EXPECT_STREQ("Sunday", date4dayName(0));
  // Month 13 is out of range, so no name is returned.
  EXPECT_EQ(nullptr, date4monthName(13));
  const char* const english[12] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
  // The tables stay set for later tests in the process, so the English names are put back.
  date4namesSet(nullptr, english, nullptr);
  EXPECT_STREQ("December", date4monthName(12));
}

}  // namespace
