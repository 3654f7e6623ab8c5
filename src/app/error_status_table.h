// The error status table: the translated text that the operator sees for an engine error, keyed by
// the engine's error code and the location where it was raised.
//
// Row: code, location, flags, text ("*" key, translated in MESSAGE when shown).
//   flags kStatusAnyLocation (1): the row also stands for every location above its own, up to the
//                                 next row of the code;
//   flags kStatusSystemError (4): the error comes from a system call: the system's last error and
//                                 its text are shown after the status line.
// Order: by code, largest first; within one code by location, smallest first. Every code has a row
// at location 0 with kStatusAnyLocation; the rows of particular locations follow it. So the low-level
// file open (location 90071) shows the system's text, while the same codes raised anywhere else show
// none (the row at 90072 ends that range).
#pragma once

#include <cstdint>
#include <span>

struct ErrorStatusRow {
  std::int32_t code;
  std::int32_t location;
  std::int32_t flags;
  const char* text;
};

inline constexpr std::int32_t kStatusAnyLocation = 1;
inline constexpr std::int32_t kStatusSystemError = 4;

std::span<const ErrorStatusRow> ErrorStatusTable();

// The row for an engine error: by binary search, the last row that does not come after
// (code, location) in the table's order; it matches when it has the same code and either the same
// location or kStatusAnyLocation. -1 when none matches.
int FindErrorStatusRow(std::int32_t code, std::int32_t location);
