// Typed fields over Field4: reading, writing, blank and valid, default ranges.
#include "table/typed_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/db_session.h"
#include "engine/engine.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
// 10^18 still fits 64 bits; a width beyond that covers the whole 32-bit range anyway.
constexpr unsigned kMaxExactPower = 18;

std::int64_t power10(unsigned n) {
  std::int64_t p = 1;
  for (unsigned i = 0; i < n; ++i) p *= 10;
  return p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A floor that a long can hold (whatever the value, including values past the range of long).
long floorToLong(double value) {
  constexpr double kLimit = 0x1p62;
  return static_cast<long>(std::floor(std::clamp(value, -kLimit, kLimit)));
}

}  // namespace

Corvel::Session* fieldSession(FIELDREF4* field) {
  if (field == nullptr || field->data == nullptr) return nullptr;
  CODE4* c4 = field->data->context;
  // Only a context that a database session set up belongs to one.
  if (c4 == nullptr || c4->errorHook != &DBSession::ErrorHook) return nullptr;
  return DBSession::FromContext(c4);
}

// --- LongField ---------------------------------------------------------------------------------------

LongField::Range LongField::defaultRange(unsigned width) {
  if (width == 0) return {0, 0};
  if (width > kMaxExactPower) return {static_cast<std::int32_t>(kInt32Min), static_cast<std::int32_t>(kInt32Max)};
  const std::int64_t low = -(power10(width - 1) - 1);  // one position goes to the sign
  const std::int64_t high = power10(width) - 1;
  return {static_cast<std::int32_t>(std::max(low, kInt32Min)), static_cast<std::int32_t>(std::min(high, kInt32Max))};
}

LongField::LongField(Field4& field) : FieldStore<std::int32_t>(field) {
  const Range range = defaultRange(field_ != nullptr ? length() : 0);
  minimum = range.minimum;
  maximum = range.maximum;
}

bool LongField::isValid() {
  const char* p = chars();
  if (p == nullptr) return false;
  const unsigned n = length();
  if (trimmedEnd().length() == 0) return true;
  unsigned i = 0;
  while (i < n && p[i] == ' ') ++i;
  if (i < n && (p[i] == '+' || p[i] == '-')) ++i;
  const unsigned digits = i;
  while (i < n && isDigit(p[i])) ++i;
  if (i == digits) return false;
  while (i < n && p[i] == ' ') ++i;
  return i == n;
}

bool LongField::get(std::int32_t& value) {
  if (isBlank() || !isValid()) return false;
  // A text of more digits than 32 bits hold reads as the nearest value that fits.
  value = static_cast<std::int32_t>(std::clamp<long>(asLong(), kInt32Min, kInt32Max));
  return true;
}

int LongField::set(const std::int32_t& value) {
  const int rc = checkWritable();
  if (rc != 0) return rc;
  assignInteger(value, -1, false);
  return 0;
}

// --- DoubleField -------------------------------------------------------------------------------------

DoubleField::Range DoubleField::defaultRange(unsigned width, unsigned decimals) {
  const double r = std::pow(10.0, -static_cast<double>(decimals));
  const int k = decimals == 0 ? static_cast<int>(width) : static_cast<int>(width) - static_cast<int>(decimals) - 1;
  return {-(std::pow(10.0, k - 1) - r), std::pow(10.0, k) - r, r};
}

DoubleField::DoubleField(Field4& field) : FieldStore<double>(field) {
  if (field_ == nullptr) return;
  const Range range = defaultRange(length(), static_cast<unsigned>(std::max(decimalCount(), 0)));
  minimum = range.minimum;
  maximum = range.maximum;
  resolution = range.resolution;
}

bool DoubleField::get(double& value) {
  if (chars() == nullptr || trimmedEnd().length() == 0) return false;
  value = asDouble();
  return true;
}

int DoubleField::set(const double& value) {
  if (std::isnan(value)) return setBlank();
  const int rc = checkWritable();
  if (rc != 0) return rc;
  const int decimals = decimalCount();
  if (decimals == 0) {
    // Cut toward zero within the range of long; a value that wide does not fit the field anyway
    // and is written as asterisks.
    constexpr double kLimit = 0x1p62;
    assignInteger(static_cast<long>(std::clamp(value, -kLimit, kLimit)), -1, zeroFill);
  } else {
    assignNumber(value, -1, decimals, zeroFill);
  }
  return 0;
}

// --- DateField ---------------------------------------------------------------------------------------

DateField::DateField(Field4& field) : FieldStore<double>(field) {
  minimum = static_cast<double>(date4toDayNumber("00010101") - kDayZero);
  maximum = static_cast<double>(date4toDayNumber("99991231") - kDayZero);
}

bool DateField::isBlank() {
  const char* p = chars();
  if (p == nullptr) return false;
  if (trimmedEnd().length() == 0) return true;
  const std::string_view text(p, length());
  return text == "19000000" || text == "00000000";
}

namespace {
// The day number of a date field's text: -1 when it is not a date (or the field is too short).
long fieldDayNumber(Field4& field) {
  const char* p = field.chars();
  if (p == nullptr || field.length() < static_cast<unsigned>(kDateTextLen)) return -1;
  return date4toDayNumber(p);
}
}  // namespace

bool DateField::isValid() { return isBlank() || fieldDayNumber(*this) >= 1; }

bool DateField::get(double& value) {
  if (isBlank()) return false;
  const long day = fieldDayNumber(*this);
  if (day < 1) return false;
  value = static_cast<double>(day - kDayZero);
  return true;
}

int DateField::set(const double& value) {
  char text[kDateTextLen];
  date4assign(text, std::isnan(value) ? 0 : floorToLong(value) + kDayZero);  // NaN: the blank date
  return assign(text, kDateTextLen);  // a refused record lock: -50, reported, nothing changed
}

// --- SecondsIntervalField ----------------------------------------------------------------------------

HhmmssDays hhmmssToDays(double n) {
  const double hours = n / 10000;
  const double h = std::floor(hours);
  const double m = std::floor((hours - h) * 100);
  const double s = ((hours - h) * 100 - m) * 100;
  return {((s / 60 + m) / 60 + h) / 24, m < 60 && s < 60};
}

double daysToHhmmss(double days) {
  const long t = floorToLong(days * kSecondsPerDay + 0.5);
  return static_cast<double>((t / 3600) * 10000 + ((t / 60) % 60) * 100 + t % 60);
}

SecondsIntervalField::SecondsIntervalField(Field4& field) : DoubleField(field) {
  // DoubleField has set the numeric range of the width; turn it into days. An interval cannot be
  // negative: hhmmss has no form for it that reads back.
  resolution /= kSecondsPerDay;
  maximum = hhmmssToDays(maximum + 1).days - resolution;
  minimum = 0;
}

bool SecondsIntervalField::get(double& value) {
  double n = 0;
  if (!DoubleField::get(n)) return false;
  const HhmmssDays interval = hhmmssToDays(n);
  if (!interval.valid) return false;
  value = interval.days;
  return true;
}

int SecondsIntervalField::set(const double& value) {
  if (std::isnan(value)) return setBlank();
  return DoubleField::set(daysToHhmmss(value));
}

bool SecondsIntervalField::isValid() {
  double n = 0;
  return !DoubleField::get(n) || hhmmssToDays(n).valid;
}

// --- DateSecondsField --------------------------------------------------------------------------------

DateSecondsField::Parts DateSecondsField::split(double value) {
  // The shift keeps dates before day 0 on their own day (modf cuts toward zero); the half second
  // rounds the time to the nearest whole second.
  constexpr double kShift = 1000000;
  double whole = 0;
  const double fraction = std::modf(value + kShift + 0.5 / kSecondsPerDay, &whole);
  return {whole - kShift, std::floor(fraction * kSecondsPerDay) / kSecondsPerDay};
}

DateSecondsField::DateSecondsField(Field4& dateField, Field4& timeField) : date(dateField), time(timeField) {}

bool DateSecondsField::get(double& value) {
  double day = 0;
  double seconds = 0;
  if (!date.get(day) || !time.get(seconds)) return false;
  value = day + seconds;
  return true;
}

int DateSecondsField::set(const double& value) {
  const Parts parts = split(value);
  const int rc = date.set(parts.date);
  return rc != 0 ? rc : time.set(parts.time);
}

bool DateSecondsField::isBlank() { return date.isBlank() && time.isBlank(); }

int DateSecondsField::setBlank() {
  const int rc = date.setBlank();
  return rc != 0 ? rc : time.setBlank();
}

bool DateSecondsField::isValid() {
  return date.isValid() && time.isValid() && date.isBlank() == time.isBlank();
}

// --- BoolField ---------------------------------------------------------------------------------------

namespace {
// 1 true, 0 false, -1 not a logical value. Lower case letters are not logical values.
int logicalValue(char c) {
  if (c == 'T' || c == 'Y' || c == '1') return 1;
  if (c == 'F' || c == 'N' || c == '0') return 0;
  return -1;
}
}  // namespace

bool BoolField::get(bool& value) {
  const char* p = chars();
  if (p == nullptr || length() == 0) return false;
  const int v = logicalValue(p[0]);
  if (v < 0) return false;
  value = v == 1;
  return true;
}

int BoolField::set(const bool& value) { return assign(value ? "T" : "F"); }

bool BoolField::isValid() {
  const char* p = chars();
  if (p == nullptr) return false;
  return isBlank() || (length() > 0 && logicalValue(p[0]) >= 0);
}
