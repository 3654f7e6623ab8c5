// Range checks of typed values, their messages, and the interval text they use.
#include "table/data_restriction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/error_format.h"

namespace {

// Creates the error, reports it and deletes it; without a session there is nobody to tell.
template <class... Args>
void reportRange(DataRestrictionGeneric& restriction, const char* format, const Args&... args) {
  Corvel::Session* session = restriction.restrictionSession();
  if (session == nullptr) return;
  delete (new Corvel::Session::Error_Format(session, format, args...))->Report();
}

// The interval text finds the significant decimals of the seconds' fraction by writing the fraction
// a little below and a little above its value: the digits both texts share are certain, the first
// one where they differ is the last that means anything. The margin is a hundred times the
// precision of a double near 1, and grows with the number of seconds: days * 86400 carries an error
// of a few units in the last place of the product, which for 12:34:56 is already 7e-12 seconds and
// would otherwise show as decimals ("12:34:56.00000000000727").
constexpr double kFractionMargin = 2.220446049250313e-14;
constexpr double kRelativeMargin = 0x1p-50;  // four units in the last place
constexpr double kSecondsPerDay = 24.0 * 3600.0;
// Whole seconds are counted in 64 bits; beyond this a double has no fraction left anyway.
constexpr double kMaxWholeSeconds = 0x1p62;

}  // namespace

bool LongRestriction::check(const std::int32_t& value) {
  if (isValid(value)) return true;
  reportRange(*this, "*Value must be between %1!ld! and %2!ld!", minimum, maximum);
  return false;
}

bool DoubleRestriction::check(const double& value) {
  if (isValid(value)) return true;
  reportRange(*this, "*Value must be between %1!s! and %2!s!", shortNumberText(minimum),
              shortNumberText(maximum));
  return false;
}

bool IntervalRestriction::check(const double& value) {
  if (isValid(value)) return true;
  if (value < minimum) {
    reportRange(*this, "*Value must not be less than %1!s!", intervalText(minimum));
  } else {
    // Above the maximum, or not a number at all: the upper bound is the one to name.
    reportRange(*this, "*Value must not be more than %1!s!", intervalText(maximum));
  }
  return false;
}

std::string shortNumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string intervalText(double days) {
  const double seconds = days * kSecondsPerDay;
  if (!std::isfinite(seconds)) return shortNumberText(days);
  const double whole = std::floor(std::clamp(seconds, -kMaxWholeSeconds, kMaxWholeSeconds));
  const double fraction = std::clamp(seconds, -kMaxWholeSeconds, kMaxWholeSeconds) - whole;  // [0, 1)
  long long w = static_cast<long long>(whole);

  // Sign, one digit, point, 18 decimals: 21 characters each.
  char below[32];
  char above[32];
  const double margin = std::max(kFractionMargin, std::fabs(whole) * kRelativeMargin);
  std::snprintf(below, sizeof below, "%+21.18f", fraction - margin);
  std::snprintf(above, sizeof above, "%+21.18f", fraction + margin);
  std::size_t i = 0;
  while (below[i] != '\0' && below[i] == above[i]) ++i;
  if (i > 0 && below[i] != '\0' && above[i] != '\0') {
    // The first differing digit becomes the mean of the two, rounded up, and ends the text.
    below[i] = static_cast<char>((below[i] + above[i] + 1) / 2);
    below[i + 1] = '\0';
  } else {
    // The texts differ in the sign: the fraction is zero within the margin.
    char* point = std::strchr(below, '.');
    if (point != nullptr) point[1] = '\0';
  }
  if (below[1] == '1') ++w;  // the fraction rounded up to a whole second
  const char* point = std::strchr(below, '.');
  const bool hasDecimals = point != nullptr && point[1] != '\0';

  char text[96];
  if (w == 0 && !hasDecimals) {
    std::snprintf(text, sizeof text, "%d:%2.2d", 0, 0);
  } else {
    std::snprintf(text, sizeof text, "%lld:%2.2lld:%2.2lld%s", w / 3600, (w / 60) % 60, w % 60,
                  hasDecimals ? point : "");
  }
  return text;
}
