// Dates: day numbers, "CCYYMMDD" text, pictures, today, and the engine's day and month names.
#include "engine/date4.h"

#include <cctype>
#include <cstring>

#include "engine/conv4.h"
#include "platform/platform.h"

namespace {

// The constant is added to a count of days since the start of year 1. For 2000-01-01,
// days_before_year(2000) = 730119 and the day of year is 1, so 730119 + 1 + 1721425 = 2451545.
constexpr long kDayNumberOfYearZero = 1721425;  // day number of 0000-12-31 (day 0 of year 1)
// Days before the first of each month in a common year; for example, March starts after 59 days.
// Leap years add one from March onwards.
constexpr int kCumulativeDays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kLeapDayOfYear = 60;  // in a leap year, the first day that comes after 29 February

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 0001-01-01 up to the end of year y (y >= 0).
long days_before_year(long year) {
  // Counts the days in years 1 through year-1 with the Gregorian rule. For year 2001, y = 2000
  // gives 730000 + 500 - 20 + 5 = 730485.
  const long y = year - 1;
  return 365 * y + y / 4 - y / 100 + y / 400;
}

bool all_blank(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != ' ') return false;
  return true;
}

// The name tables. Process-wide, because formatting a date takes no context; they change only when
// the application loads its translations at start-up.
struct NameTable {
  char day[7][kDate4NameMax + 1];
  char month[12][kDate4NameMax + 1];
  char shortMonth[12][kDate4NameMax + 1];
};

NameTable make_default_names() {
  static const char* const days[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
  static const char* const months[12] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};
  // The table starts zeroed, and each strncpy copies at most kDate4NameMax characters, so every
  // slot keeps its terminator. The short months take the first three letters, so "January" becomes
  // "Jan".
  NameTable t{};
  for (int i = 0; i < 7; ++i) std::strncpy(t.day[i], days[i], kDate4NameMax);
  for (int i = 0; i < 12; ++i) {
    std::strncpy(t.month[i], months[i], kDate4NameMax);
    std::strncpy(t.shortMonth[i], months[i], 3);
  }
  return t;
}

NameTable& names() {
  // The table is built on first use, so the English defaults are in place whichever of
  // date4namesSet or the accessors runs first.
  static NameTable table = make_default_names();
  return table;
}

void copy_names(char (*dst)[kDate4NameMax + 1], const char* const* src, int count) {
  for (int i = 0; i < count; ++i) {
    // The whole slot is cleared first, so a shorter new name leaves nothing of the old one behind.
    // A null entry leaves an empty name.
    std::memset(dst[i], 0, kDate4NameMax + 1);
    if (src[i] != nullptr) std::strncpy(dst[i], src[i], kDate4NameMax);
  }
}

bool local_now(PlatTime* out) { return plat_local_time(plat_time_now(), out); }

int current_local_year() {
  PlatTime now{};
  // When the local time cannot be read, the window is centred on 2000.
  return local_now(&now) ? now.year : 2000;
}

// Century of a two-digit year: the one that puts the year within 50 years of the current year.
int century_for(int yy, int currentYear) {
  // With a current year of 2024: yy = 80 gives d = 56, which is above 50, so the century is 19
  // (1980). yy = 70 gives d = 46, so the year is 2070. A difference of exactly 50 stays in the
  // current century.
  const int d = yy - currentYear % 100;
  int century = currentYear / 100;
  if (d < -50) ++century;
  if (d > 50) --century;
  return century;
}

}  // namespace

int date4dayOfYear(int year, int month, int day) {
  if (year < 0 || month < 1 || month > 12 || day <= 0) return -1;
  const bool leap = is_leap(year);
  const int len = kMonthDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > len) return -1;
  // For 2024-03-15: 59 days before March, plus 1 for the leap day, plus 15 gives 75.
  return kCumulativeDays[month - 1] + (month > 2 && leap ? 1 : 0) + day;
}

int date4monthDay(int year, int dayOfYear, int* month, int* day) {
  const bool leap = is_leap(year);
  if (dayOfYear < 1 || dayOfYear > (leap ? 366 : 365)) return -1;
  const int extra = leap && dayOfYear >= kLeapDayOfYear ? 1 : 0;
  int m = 12;
  // Finds the first month whose cumulative end reaches dayOfYear; m stays 12 when none does. For
  // day 366 of a leap year: 334 + 1 < 366, so the month is 12 and the day is 366 - 334 - 1 = 31.
  for (int i = 1; i < 12; ++i) {
    const int end_of_month = kCumulativeDays[i] + (i >= 2 ? extra : 0);
    if (end_of_month >= dayOfYear) {
      m = i;
      break;
    }
  }
  *month = m;
  *day = dayOfYear - kCumulativeDays[m - 1] - (m > 2 ? extra : 0);
  return 0;
}

long date4toDayNumber(const char* date) {
  // Only the first kDateTextLen characters are read. Blanks and digits may not be mixed.
  if (all_blank(date, kDateTextLen)) return 0;
  for (int i = 0; i < kDateTextLen; ++i)
    if (date[i] < '0' || date[i] > '9') return -1;
  auto num = [date](int from, int n) {
    int v = 0;
    for (int i = from; i < from + n; ++i) v = v * 10 + (date[i] - '0');
    return v;
  };
  const int year = num(0, 4);
  const int doy = date4dayOfYear(year, num(4, 2), num(6, 2));
  if (doy <= 0) return -1;
  return days_before_year(year) + doy + kDayNumberOfYearZero;
}

void date4assign(char* date, long dayNumber) {
  if (dayNumber <= 0) {
    std::memset(date, ' ', kDateTextLen);
    return;
  }
  const long a = dayNumber - kDayNumberOfYearZero;
  // The year is estimated from the mean Gregorian year of 365.2425 days, then moved by at most one
  // year either side. For 2451545: a = 730120, the estimate is 2000, and r = 730120 - 730119 = 1,
  // which is 1 January.
  long year = 1 + static_cast<long>(static_cast<double>(a) / 365.2425);
  long r = a - days_before_year(year);
  if (r <= 0) {
    --year;
    r = a - days_before_year(year);
  }
  // The leap rule repeats every 400 years, so year % 400 decides leapness while keeping the cast
  // in int range.
  const int year_len = is_leap(static_cast<int>(year % 400)) ? 366 : 365;
  if (r > year_len) {
    ++year;
    r -= year_len;
  }
  int month = 1;
  int day = 1;
  (void)date4monthDay(static_cast<int>(year % 400 + 400), static_cast<int>(r), &month, &day);
  // year % 400 + 400 has the same leap rule as year and stays a small positive int
  c4longToText(year, date, -4);
  c4longToText(month, date + 4, -2);
  c4longToText(day, date + 6, -2);
}

void date4formatPicture(const char* date, char* out, const char* picture) {
  const std::size_t len = std::strlen(picture);
  // The picture is copied with its NUL, so characters that are not picture letters pass through
  // unchanged.
  std::memcpy(out, picture, len + 1);
  static constexpr char kLetters[4] = {'C', 'Y', 'M', 'D'};
  // Only the first occurrence of each letter and the character after it are filled, from the
  // part's two digits. "MM/DD/YY" with "20240315" gives "03/15/24". A later run of the same letter
  // keeps its letters.
  for (int g = 0; g < 4; ++g) {
    const char* hit = std::strchr(picture, kLetters[g]);
    if (hit == nullptr) continue;
    const std::size_t pos = static_cast<std::size_t>(hit - picture);
    out[pos] = date[g * 2];
    if (picture[pos + 1] == kLetters[g]) out[pos + 1] = date[g * 2 + 1];
  }
  const char* m = std::strchr(picture, 'M');
  if (m == nullptr) return;
  std::size_t run = 0;
  while (m[run] == 'M') ++run;
  if (run <= 2) return;
  const std::size_t start = static_cast<std::size_t>(m - picture);
  // A run of three or more M's is blanked over the digits just written, then filled with the month
  // name cut to the run's width. "MMM" gives "Mar". A blank, non-digit or out-of-range month
  // leaves the run blank.
  std::memset(out + start, ' ', run);
  if (all_blank(date + 4, 2)) return;
  if (date[4] < '0' || date[4] > '9' || date[5] < '0' || date[5] > '9') return;
  const char* name = date4monthName((date[4] - '0') * 10 + (date[5] - '0'));
  if (name == nullptr) return;
  const std::size_t name_len = std::strlen(name);
  std::memcpy(out + start, name, name_len < run ? name_len : run);
}

void date4parsePictureYear(char* out, const char* text, const char* picture_in, int currentYear) {
  std::memset(out, ' ', kDateTextLen);
  char picture[256];
  std::size_t plen = std::strlen(picture_in);
  // The picture is cut to 255 characters so that it fits the upper-casing buffer.
  if (plen >= sizeof picture) plen = sizeof picture - 1;
  for (std::size_t i = 0; i < plen; ++i)
    picture[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(picture_in[i])));
  picture[plen] = '\0';

  int c_count = 0, y_count = 0, m_count = 0, d_count = 0;
  bool supplied = false;
  // The text may be shorter than the picture; its missing characters read as blanks.
  const std::size_t tlen = std::strlen(text);
  const char* first_m_text = nullptr;
  for (std::size_t i = 0; i < plen; ++i) {
    const char ch = i < tlen ? text[i] : ' ';
    int* counter = nullptr;
    int slot = -1;
    switch (picture[i]) {
      case 'C': counter = &c_count; slot = 0; break;
      case 'Y': counter = &y_count; slot = 2; break;
      case 'M': counter = &m_count; slot = 4; break;
      case 'D': counter = &d_count; slot = 6; break;
      default: break;
    }
    if (counter == nullptr) continue;
    if (picture[i] == 'M' && first_m_text == nullptr && i < tlen) first_m_text = text + i;
    // Each part keeps only its first two characters, but the count goes on. A count of three or
    // more M's marks a month name.
    if (*counter < 2) out[slot + *counter] = ch;
    ++*counter;
    if (ch != ' ') supplied = true;
  }
  if (!supplied) {
    std::memset(out, ' ', kDateTextLen);
    return;
  }
  auto two_digits = [](const char* p) {
    return (p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9') ? (p[0] - '0') * 10 + (p[1] - '0') : -1;
  };
  auto put_century = [&](void) {
    const int yy = two_digits(out + 2);
    if (yy < 0) return;  // not digits: leave the century as read; the date will be invalid
    c4longToText(century_for(yy, currentYear), out, -2);
  };
  // When century letters carry digits but no year digits were read, those two digits become the
  // year and the century is taken from the window.
  if (c_count > 0 && !all_blank(out, 2) && all_blank(out + 2, 2)) {
    out[2] = out[0];
    out[3] = out[1];
    put_century();
  }
  if (c_count == 0) {
    if (y_count >= 2)
      put_century();
    else if (y_count == 0)
      std::memcpy(out, "19", 2);
  }
  // Without Y the year is fixed, unless century digits were just taken as the year.
  if (y_count == 0 && all_blank(out + 2, 2)) std::memcpy(out + 2, c_count == 0 ? "00" : "01", 2);
  if (m_count == 0) std::memcpy(out + 4, "01", 2);
  if (d_count == 0) std::memcpy(out + 6, "01", 2);

  if (m_count >= 3) {
    std::memset(out + 4, ' ', 2);
    char probe[4] = {0, 0, 0, 0};
    int n = 0;
    // Up to three characters from the text under the first M are taken, and trailing blanks are
    // dropped. They are compared as a case-insensitive prefix of each name in calendar order, so
    // "ma" picks March before May. When no name matches, the month stays blank.
    for (; first_m_text != nullptr && n < 3 && first_m_text[n] != '\0'; ++n) probe[n] = first_m_text[n];
    while (n > 0 && probe[n - 1] == ' ') probe[--n] = '\0';
    for (int month = 1; n > 0 && month <= 12; ++month) {
      const char* name = date4monthName(month);
      // Names shorter than the probe are skipped, so the comparison never reads past a name's end.
      if (std::strlen(name) < static_cast<std::size_t>(n)) continue;
      bool same = true;
      for (int k = 0; k < n && same; ++k)
        same = std::toupper(static_cast<unsigned char>(probe[k])) ==
               std::toupper(static_cast<unsigned char>(name[k]));
      if (same) {
        c4longToText(month, out + 4, -2);
        break;
      }
    }
  }
  // A leading blank in the month or day becomes '0', so " 3" reads as "03".
  if (out[4] == ' ') out[4] = '0';
  if (out[6] == ' ') out[6] = '0';
}

void date4parsePicture(char* out, const char* text, const char* picture) {
  date4parsePictureYear(out, text, picture, current_local_year());
}

long date4todayText(char* out) {
  PlatTime now{};
  if (!local_now(&now)) {
    std::memset(out, ' ', kDateTextLen);
    return 0;
  }
  c4longToText(now.year, out, -4);
  c4longToText(now.month, out + 4, -2);
  c4longToText(now.day, out + 6, -2);
  // The result is the number of seconds since local midnight. For example, 13:05:09 gives 47109.
  return now.hour * 3600L + now.minute * 60L + now.second;
}

void date4todayBytes(std::uint8_t* out) {
  PlatTime now{};
  if (!local_now(&now)) {
    // When the local time cannot be read, the stamp is three zero bytes.
    out[0] = out[1] = out[2] = 0;
    return;
  }
  out[0] = static_cast<std::uint8_t>(now.year % 100);
  out[1] = static_cast<std::uint8_t>(now.month);
  out[2] = static_cast<std::uint8_t>(now.day);
}

void date4namesSet(const char* const* dayNames, const char* const* monthNames,
                   const char* const* shortMonthNames) {
  NameTable& t = names();
  // Each null array leaves its table unchanged, so the names can be replaced one table at a time.
  if (dayNames != nullptr) copy_names(t.day, dayNames, 7);
  if (monthNames != nullptr) copy_names(t.month, monthNames, 12);
  if (shortMonthNames != nullptr) copy_names(t.shortMonth, shortMonthNames, 12);
}

const char* date4dayName(int dayOfWeek) {
  // Indices outside the table give null rather than reading beyond it.
  return dayOfWeek >= 0 && dayOfWeek < 7 ? names().day[dayOfWeek] : nullptr;
}

const char* date4monthName(int month) {
  return month >= 1 && month <= 12 ? names().month[month - 1] : nullptr;
}

const char* date4shortMonthName(int month) {
  return month >= 1 && month <= 12 ? names().shortMonth[month - 1] : nullptr;
}
