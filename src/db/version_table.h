// The version table Versions.dbf: per program that uses a database, the version of the database
// structure that program last established.
//
//   field    type  len  contents
//   PROGID   C       2  the program's two-letter identifier (kVersionProgramIds)
//   VERSION  C      15  "%u.%u.%u.%u" (major.minor.build.revision), blank-padded
//   CHECK    C      15  versionCheckValue of VERSION
//
// Record n + 1 belongs to program index n (0 to kVersionPrograms - 1); index 0 is the database
// itself. A missing record, and one whose three fields are all blank, stands for 0.0.0.0. A record
// whose identifier is not its program's or whose CHECK does not match its VERSION has been edited by
// hand and is not valid.
//
// The check value is not a secret and protects nothing; it only makes a hand-edited version show:
//   1. the VERSION text without trailing blanks, in upper case;
//   2. copied over the start of kVersionCheckLength "Z"s (cut at that length);
//   3. each character exclusive-or the character of kVersionCheckKey at its position modulo 6.
// The key's characters lie in 0x60-0x6F, so digits, "." and the "Z" filler all give printable
// characters (0x50-0x5F, 0x40-0x4F and 0x30-0x3F): the CHECK field holds plain text.
//
// Example: "1.2.3.4" gives the work text "1.2.3.4ZZZZZZZZ" and the check value "WLSJTKR8;>=?<8;".
//
// The operations on the table are members of DBDatabase (database.h), which owns it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Results of the version operations besides 0 and the engine's own codes.
inline constexpr int kVersionTableNotAvailable = 6;
inline constexpr int kVersionTableNotValid = -200;

inline constexpr int kVersionPrograms = 6;
// The identifier of each program index; index 0 is the database itself.
inline constexpr const char* kVersionProgramIds[kVersionPrograms] = {"DB", "KL", "RP", "MS", "AC", "SV"};
inline constexpr const char kVersionCheckKey[] = "fbadge";
inline constexpr unsigned kVersionCheckKeyLength = 6;
inline constexpr unsigned kVersionCheckLength = 15;  // the width of CHECK
inline constexpr unsigned kVersionTextLength = 15;   // the width of VERSION

// A version: four unsigned 32-bit numbers, major, minor, build and revision.
struct DBVersion {
  std::uint32_t part[4] = {0, 0, 0, 0};

  bool operator==(const DBVersion&) const = default;
  bool isZero() const { return part[0] == 0 && part[1] == 0 && part[2] == 0 && part[3] == 0; }
};

// "%u.%u.%u.%u" of the version.
std::string versionText(const DBVersion& version);
// Reads "%u.%u.%u.%u" from text: each number as the C library reads "%u" (leading blanks and a sign
// allowed); the numbers after the first one that is missing stay 0.
DBVersion parseVersionText(std::string_view text);
// The check value of a VERSION text, exactly kVersionCheckLength characters.
std::string versionCheckValue(std::string_view versionText);
