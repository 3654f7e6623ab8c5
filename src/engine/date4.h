// Dates. A date is stored in a record as the text "CCYYMMDD" (8 characters, no NUL) and exchanged as
// a day number: the Julian Day Number of the proleptic Gregorian calendar (1721426 is 0001-01-01,
// 2415019 is 1899-12-30, 2451545 is 2000-01-01). Day number 0 is the blank date (8 blanks); -1 stands
// for a date text that is not a valid date.
//
// Pictures: the letters C (century digit), Y (year digit), M (month digit, or the month's name when
// three or more M's stand together) and D (day digit) stand for parts of the date; every other
// character is copied as it is. The context's picture is "MM/DD/YY" unless code4dateFormatSet
// changes it.
#pragma once

#include <cstdint>

struct CODE4;

inline constexpr int kDateTextLen = 8;  // "CCYYMMDD"

// Writes the date of `dayNumber` as "CCYYMMDD" into date[0..7] (no NUL). A day number <= 0 writes 8
// blanks; a year above 9999 writes "****" for the year.
void date4assign(char* date, long dayNumber);

// Day number of the 8 characters at `date`: 0 when all are blank, -1 when any is not a digit or they
// do not form a valid date.
long date4toDayNumber(const char* date);

// 1-based day of the year, or -1 for a year below 0, a month outside 1-12 or a day outside the month.
int date4dayOfYear(int year, int month, int day);

// Month and day of the `dayOfYear`-th day of `year`. Returns 0, or -1 when dayOfYear is outside the
// year (month and day are then left alone).
int date4monthDay(int year, int dayOfYear, int* month, int* day);

// Writes the 8-character date through `picture` into `out`, which receives as many characters as the
// picture has plus a NUL. A blank date leaves the digit positions blank.
void date4formatPicture(const char* date, char* out, const char* picture);

// Reads `text` through `picture` (position by position, case-insensitive picture letters) into the 8
// characters at `out` (no NUL). Nothing supplied gives 8 blanks. A two-digit year takes its century
// from the current local year (50 years either side). The result may be an invalid date.
void date4parsePicture(char* out, const char* text, const char* picture);

// The same with the current year given, so that the century window can be chosen by the caller.
void date4parsePictureYear(char* out, const char* text, const char* picture, int currentYear);

// Today's local date as "CCYYMMDD" (no NUL); returns the seconds since local midnight.
long date4todayText(char* out);

// Today's local date as three bytes: year modulo 100, month 1-12, day 1-31 (the .dbf header stamp).
void date4todayBytes(std::uint8_t* out);


// The engine's day and month names, used by pictures with three or more M's. They start in English;
// the application replaces them with translated names once at start-up. The names live in one
// process-wide table because date formatting takes no context; set them before any table is used.
//   dayNames: 7 names, Sunday first; monthNames and shortMonthNames: 12 names, January first.
// A null array leaves that table as it is; names longer than kDate4NameMax characters are cut.
inline constexpr int kDate4NameMax = 31;
void date4namesSet(const char* const* dayNames, const char* const* monthNames,
                   const char* const* shortMonthNames);
const char* date4dayName(int dayOfWeek);      // 0 = Sunday .. 6; null outside
const char* date4monthName(int month);        // 1 = January .. 12; null outside
const char* date4shortMonthName(int month);   // 1 = Jan .. 12; null outside
