// Restrictions: the range of values a typed value accepts (data_interfaces.h), and the message that
// check reports when a value lies outside it.
//
//   class                bounds                       check reports (Error_Format, translated)
//   LongRestriction      minimum..maximum, 32-bit     "*Value must be between %1!ld! and %2!ld!"
//   DoubleRestriction    minimum..maximum, doubles    "*Value must be between %1!s! and %2!s!"
//                                                     with the bounds in "%g" form
//   IntervalRestriction  as DoubleRestriction; the    below: "*Value must not be less than %1!s!"
//                        values are intervals in days above: "*Value must not be more than %1!s!"
//                                                     with the bound as an interval text
//
// Both bounds are inclusive. A restriction reports through restrictionSession(); a typed field
// answers with the session of its table, a free-standing restriction has none and only answers false.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "table/data_interfaces.h"

class LongRestriction : public virtual DataRestrictionBlankSettable<std::int32_t> {
 public:
  LongRestriction() = default;
  LongRestriction(std::int32_t minimumValue, std::int32_t maximumValue)
      : minimum(minimumValue), maximum(maximumValue) {}

  bool isValid(const std::int32_t& value) override { return minimum <= value && value <= maximum; }
  bool check(const std::int32_t& value) override;

  std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
  std::int32_t maximum = std::numeric_limits<std::int32_t>::max();
};

class DoubleRestriction : public virtual DataRestrictionBlankSettable<double> {
 public:
  static constexpr double kDefaultResolution = 0x1p-52;

  // The owner gives the range; without one, every finite double.
  DoubleRestriction() = default;
  DoubleRestriction(double minimumValue, double maximumValue)
      : minimum(minimumValue), maximum(maximumValue) {}

  // A NaN lies in no range.
  bool isValid(const double& value) override { return value >= minimum && value <= maximum; }
  bool check(const double& value) override;

  double minimum = -std::numeric_limits<double>::max();
  double maximum = std::numeric_limits<double>::max();
  double resolution = kDefaultResolution;  // the smallest step a stored value can take
};

class IntervalRestriction : public virtual DoubleRestriction {
 public:
  bool check(const double& value) override;
};

// An interval of `days` as hours:minutes:seconds, with the seconds' fraction only as far as it is
// significant: 90 seconds "0:01:30", half a second "0:00:00.5", 359999 seconds "99:59:59", and
// nothing at all "0:00". Hours are not limited to a day. Not a finite number: its "%g" form.
std::string intervalText(double days);
// A double in the C library's shortest general form ("%g"): 999.99, -99.99, 1e+06.
std::string shortNumberText(double value);
