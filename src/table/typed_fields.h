// Typed fields: a field of the current record read and written as a typed value, with a notion of
// blank, a validity test of the stored text, and a restriction (data_restriction.h) whose default
// range follows from the field's width and decimals.
//
//   class                 value                        stored text
//   LongField             32-bit signed integer        right-aligned digits (N without decimals)
//   DoubleField           double                       right-aligned number with the field's decimals
//   DateField             days since 1899-12-30        "CCYYMMDD"; fractions of a day are dropped
//   SecondsIntervalField  an interval in days          hhmmss = hours*10000 + minutes*100 + seconds
//   DateSecondsField      days since 1899-12-30 and    a DateField and a SecondsIntervalField (the
//                         the time of day as fraction  time of day), two fields of one record
//   BoolField             logical                      "T" or "F"; "Y", "N", "1", "0" are read too
//
// Blank and valid, by class (a blank field is valid and has no value: get answers false):
//   Long     blank: nothing but blanks/NULs. Valid: blanks, optional sign, digits, then only blanks.
//   Double   blank: as Long. Valid: always (the text is read as far as it is a number).
//   Date     blank: as Long, or "19000000" or "00000000". Valid: a date from day number 1 on.
//   Seconds  blank: as Long. Valid: minutes and seconds of hhmmss below 60.
//   DateSec  blank: both parts. Valid: both parts, and both blank or neither.
//   Bool     blank: as Long. Valid: first character one of T Y 1 F N 0 (upper case only).
//
// Default ranges:
//   LongField, width w        -(10^(w-1) - 1) .. 10^w - 1, each within the 32-bit range
//   DoubleField, w, d         r = 10^-d; k = w - d - 1 (w without decimals): -(10^(k-1) - r) .. 10^k - r
//   DateField                 0001-01-01 .. 9999-12-31, the dates "CCYYMMDD" can hold
//   SecondsIntervalField      0 .. (hhmmss of the DoubleField maximum + 1, in days) - r / 86400;
//                             width 6 without decimals: 0 .. 99:59:59
//   DateSecondsField          every finite double
//
// A typed field is itself a Field4: it is bound to the engine field that the Field4 given at
// construction is bound to at that moment (bind() moves it to another). Writes go through the Str4
// assignments, so they mark the record changed and honour the record lock: a refused write answers
// the engine's code (already reported) and changes nothing. Restriction failures are reported through
// the session of the field's table.
#pragma once

#include <cstdint>

#include "table/data_interfaces.h"
#include "table/data_restriction.h"
#include "table/field_object.h"
#include "table/str4_types.h"

// The session that owns the engine context of a field's table, or null.
Corvel::Session* fieldSession(FIELDREF4* field);

template <class T>
class FieldStore : public Field4, public virtual DataStore<T>, public virtual DataRestriction<T> {
 public:
  explicit FieldStore(Field4& field) : Field4(field.field()) {}

  // Nothing but blanks and NULs.
  bool isBlank() override { return chars() != nullptr && trimmedEnd().length() == 0; }
  [[nodiscard]] int setBlank() override { return assign(""); }
  Corvel::Session* restrictionSession() override { return fieldSession(field_); }
};

class LongField : public FieldStore<std::int32_t>, public LongRestriction {
 public:
  struct Range {
    std::int32_t minimum;
    std::int32_t maximum;
  };
  static Range defaultRange(unsigned width);

  explicit LongField(Field4& field);
  bool get(std::int32_t& value) override;
  [[nodiscard]] int set(const std::int32_t& value) override;
  bool isValid() override;
  using LongRestriction::isValid;
  using LongRestriction::check;
};

class DoubleField : public FieldStore<double>, public virtual DoubleRestriction {
 public:
  struct Range {
    double minimum;
    double maximum;
    double resolution;
  };
  static Range defaultRange(unsigned width, unsigned decimals);

  explicit DoubleField(Field4& field);
  bool get(double& value) override;
  // The number with the field's decimals over the field's width (zeroFill: leading zeros). Without
  // decimals the value is cut toward zero. A NaN has no text: the field becomes blank.
  [[nodiscard]] int set(const double& value) override;
  bool isValid() override { return true; }
  using DoubleRestriction::isValid;
  using DoubleRestriction::check;

  bool zeroFill = false;
};

class DateField : public FieldStore<double>, public virtual DoubleRestriction {
 public:
  // Day number (date4.h) of 1899-12-30, the day 0 of the values.
  static constexpr long kDayZero = 2415019;

  explicit DateField(Field4& field);
  bool get(double& value) override;
  [[nodiscard]] int set(const double& value) override;  // the day of floor(value)
  bool isBlank() override;
  bool isValid() override;
  using DoubleRestriction::isValid;
  using DoubleRestriction::check;
};

// hhmmss as a number of days: hours, minutes and seconds taken apart by decimal position.
struct HhmmssDays {
  double days;
  bool valid;  // minutes and seconds below 60
};
HhmmssDays hhmmssToDays(double hhmmss);
// Days as hhmmss, rounded to the nearest whole second.
double daysToHhmmss(double days);

class SecondsIntervalField : public DoubleField, public IntervalRestriction {
 public:
  explicit SecondsIntervalField(Field4& field);
  bool get(double& value) override;
  [[nodiscard]] int set(const double& value) override;
  bool isValid() override;
  using DoubleRestriction::isValid;
  using IntervalRestriction::check;
};

class DateSecondsField : public virtual DataStore<double>, public virtual DoubleRestriction {
 public:
  struct Parts {
    double date;  // whole days
    double time;  // whole seconds as a fraction of a day
  };
  // The date and the time of day of value, the time rounded to the nearest second.
  static Parts split(double value);

  DateSecondsField(Field4& dateField, Field4& timeField);
  bool get(double& value) override;
  [[nodiscard]] int set(const double& value) override;
  bool isBlank() override;
  [[nodiscard]] int setBlank() override;
  bool isValid() override;
  using DoubleRestriction::isValid;
  using DoubleRestriction::check;
  Corvel::Session* restrictionSession() override { return date.restrictionSession(); }

  DateField date;
  SecondsIntervalField time;
};

class BoolField : public FieldStore<bool> {
 public:
  explicit BoolField(Field4& field) : FieldStore<bool>(field) {}
  bool get(bool& value) override;
  [[nodiscard]] int set(const bool& value) override;
  bool isValid() override;
  // Every logical value is allowed.
  bool isValid(const bool&) override { return true; }
  bool check(const bool&) override { return true; }
};
