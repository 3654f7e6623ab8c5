// Date and time functions: DTOS, DTOC, STOD, CTOD, DATE, DAY, MONTH, YEAR, TIME, HHMM, HHMMSS, TTOS,
// DATEVAL. Dates travel as CCYYMMDD text (D) or as a double day number (d, 0 = blank).
#include <cstdio>

#include "engine/conv4.h"
#include "engine/date4.h"
#include "engine/expr/expr4eval.h"
#include "engine/expr/expr4routines.h"

namespace {

constexpr int kDate = kDateTextLen;
constexpr int kPictureMax = 64;           // date pictures are far shorter (the context holds 19)
constexpr long kSecondsPerHour = 3600;
constexpr double kSecondsPerDay = 86400.0;
constexpr long kHoursPerHalfDay = 12;
constexpr double kDayOfDateval = 2415019.0;  // day number of 1899-12-30
constexpr double kMaxDays = 1e9;           // TTOS: day fractions beyond this are not times of day

// The operand's first 8 bytes as a date text; a shorter operand is padded with blanks. out may be
// where the operand lies (a computed operand sits at the result position): the bytes are taken
// before anything is written.
void date_text(char* out, int i) {
  const int len = e4::operandStep(i).len;
  const int n = len < kDate ? len : kDate;
  char date[kDate];
  std::memset(date, ' ', kDate);
  std::memcpy(date, e4::operands()[i], static_cast<std::size_t>(n));
  std::memcpy(out, date, kDate);
}

// DAY, MONTH, YEAR: a part of the CCYYMMDD text as a number; blanks read as 0.
void date_part(const char* date, int at, int n) { e4::finishDouble(c4textToDouble(date + at, n)); }

void date_part_of_double(int at, int n) {
  char date[kDate];
  date4assign(date, e4::dayNumberOf(e4::load<double>(e4::operands()[0])));
  date_part(date, at, n);
}

void format_date(const char* date) {
  char out[kPictureMax + 1];
  const char* picture = expr4state.expr->constants + e4::step().i1;
  date4formatPicture(date, out, picture);
  char* r = e4::result();
  std::memcpy(r, out, static_cast<std::size_t>(e4::step().len));
  e4::finish(r);
}

bool all_blank(const char* s, int n) {
  for (int i = 0; i < n; ++i)
    if (s[i] != ' ') return false;
  return true;
}

// Writes value into the width characters at out: right-aligned with blanks, or zero-padded.
void put_number(char* out, int width, long long value, bool zeros) {
  char text[32];
  std::snprintf(text, sizeof text, zeros ? "%0*lld" : "%*lld", width < 24 ? width : 24, value);
  std::memcpy(out, text, static_cast<std::size_t>(width < 24 ? width : 24));
}

struct Run {
  int at = -1;
  int width = 0;
  int count = 0;
};

}  // namespace

namespace e4 {

void dtosText() {
  char* r = result();
  date_text(r, 0);
  if (std::memcmp(r, "       0", kDate) == 0) std::memset(r, ' ', kDate);
  finish(r);
}

void dtosDouble() {
  char* r = result();
  date4assign(r, e4::dayNumberOf(load<double>(operands()[0])));
  finish(r);
}

void dtocText() {
  char date[kDate];
  date_text(date, 0);
  format_date(date);
}

void dtocDouble() {
  char date[kDate];
  date4assign(date, e4::dayNumberOf(load<double>(operands()[0])));
  format_date(date);
}

void stod() {
  char date[kDate];
  date_text(date, 0);
  finishDouble(static_cast<double>(date4toDayNumber(date)));
}

void ctod() {
  char text[kPictureMax + 1] = {};
  const int len = operandStep(0).len;
  std::memcpy(text, operands()[0], static_cast<std::size_t>(len < kPictureMax ? len : kPictureMax));
  char picture[kPictureMax + 1] = {};
  std::strncpy(picture, expr4state.expr->constants + step().i1, kPictureMax);
  char date[kDate];
  date4parsePicture(date, text, picture);
  finishDouble(static_cast<double>(date4toDayNumber(date)));
}

void date() {
  char today[kDate];
  (void)date4todayText(today);  // the seconds since midnight are not needed here
  finishDouble(static_cast<double>(date4toDayNumber(today)));
}

void time() {
  char today[kDate];
  const long secs = date4todayText(today);
  char* r = result();
  char text[16];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", (secs / kSecondsPerHour) % 24,
                (secs / 60) % 60, secs % 60);
  std::memcpy(r, text, 8);
  finish(r);
}

void dayText() { date_part(operands()[0], 6, 2); }
void dayDouble() { date_part_of_double(6, 2); }
void monthText() { date_part(operands()[0], 4, 2); }
void monthDouble() { date_part_of_double(4, 2); }
void yearText() { date_part(operands()[0], 0, 4); }
void yearDouble() { date_part_of_double(0, 4); }

// HHMM: a time of day written HHMM as a fraction of a day; all blanks give -1.
void hhmm() {
  const char* s = operands()[0];
  const int len = operandStep(0).len;
  if (all_blank(s, len)) return finishDouble(-1.0);
  const double v = c4textToDouble(s, len) / 100.0;
  const double h = std::floor(v);
  const double m = (v - h) * 100.0;
  finishDouble((m / 60.0 + h) / 24.0);
}

void hhmmss() {
  const char* s = operands()[0];
  const int len = operandStep(0).len;
  if (all_blank(s, len)) return finishDouble(-1.0);
  const double v = c4textToDouble(s, len) / 10000.0;
  const double h = std::floor(v);
  const double w = (v - h) * 100.0;
  const double m = std::floor(w);
  const double sec = (w - m) * 100.0;
  finishDouble(((sec / 60.0 + m) / 60.0 + h) / 24.0);
}

// TTOS(t, picture): the day fraction t through a picture in which runs of H, M, S stand for hours,
// minutes and seconds and T for an AM/PM marker (letters in any case). The result is a clock reading
// of the time of day: hours 0-23, or with a marker 12, 1 ... 11 marked AM before noon and PM from
// noon on; whole days are not shown, so a time that rounds up to the end of the day reads as the
// next day's midnight.
void ttos() {
  char** ops = operands();
  double t = load<double>(ops[0]);
  char* r = result();
  const int len = step().len;
  if (!(t >= 0.0) || t >= kMaxDays) {
    std::memset(r, ' ', static_cast<std::size_t>(len));
    return finish(r);
  }
  std::memmove(r, ops[1], static_cast<std::size_t>(len));
  Run runs[4];  // H, M, S, T
  const char letters[] = "HMST";
  for (int i = 0; i < len; ++i) {
    const char c = (r[i] >= 'a' && r[i] <= 'z') ? static_cast<char>(r[i] - 'a' + 'A') : r[i];
    for (int k = 0; k < 4; ++k) {
      if (c != letters[k]) continue;
      Run& run = runs[k];
      if (run.at < 0) run.at = i;
      if (i == run.at + run.width) ++run.width;
      ++run.count;
    }
  }
  Run& hours = runs[0];
  Run& minutes = runs[1];
  Run& seconds = runs[2];
  Run& marker = runs[3];
  // Round once, to half of the smallest unit shown; only a picture without H, M and S rounds to the
  // nearest second. (Rounding twice would show a time that lies exactly on a second one second late.)
  double half = 0.5;
  if (seconds.count > 0) half = 0.5;
  else if (minutes.count > 0) half = 30.0;
  else if (hours.count > 0) half = kSecondsPerHour / 2.0;
  t += half / kSecondsPerDay;
  long secs = static_cast<long>((t - std::floor(t)) * kSecondsPerDay);
  if (secs >= kSecondsPerDay) secs = 0;  // a fraction just below 1 whose product rounded up to a day
  long hour = secs / kSecondsPerHour;
  if (marker.count > 0) {
    const int n = marker.width < 2 ? marker.width : 2;
    std::memcpy(r + marker.at, hour >= kHoursPerHalfDay ? "PM" : "AM", static_cast<std::size_t>(n));
    hour %= kHoursPerHalfDay;
    if (hour == 0) hour = kHoursPerHalfDay;  // midnight is 12 AM, noon 12 PM
  }
  if (hours.count > 0) put_number(r + hours.at, hours.width, hour, false);
  if (minutes.count > 0) put_number(r + minutes.at, minutes.width, (secs / 60) % 60, true);
  if (seconds.count > 0) put_number(r + seconds.at, seconds.width, secs % 60, true);
  finish(r);
}

// DATEVAL(n): the day number of n days after 1899-12-30, modulo 2^32.
void dateval() {
  const std::int64_t days = truncInt64(load<double>(operands()[0]));
  const auto day = static_cast<std::uint32_t>(static_cast<std::uint64_t>(days) +
                                              static_cast<std::uint64_t>(kDayOfDateval));
  finishDouble(static_cast<double>(day));
}

}  // namespace e4
