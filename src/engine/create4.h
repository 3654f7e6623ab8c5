// Creating tables: the data file's header and descriptors, the memo file when a memo type occurs, and
// (through the index module) the production index.
//
// Types and their width by layout (the context's fileFormatLevel: 30 extended, else classic):
//   C            length             length       descriptor bytes 16/17 = length low/high
//   D            8                  8
//   F, N         length             length       16/17 = length/decimals
//   G, M         10                 4            memo
//   L            1                  1
//   B            refused            8            16/17 = 8/decimals, binary
//   I            refused            4            binary
//   T            refused            8            binary
//   Y            refused            8            16/17 = 8/4, binary
//   X            refused            4, as M      binary, memo
//   Z            refused            length, as C binary
//   W            with binaryFieldsAnywhere only  16/17 = length low/high, binary
// Anything else is refused with -200 "illegal field data" before any file is made.
#pragma once

#include <cstdint>

struct CODE4;
struct TABLE4;
struct TABLEFILE4;

inline constexpr short kField4Nullable = 190;  // FIELDDEF4::nulls value that makes a field nullable

struct FIELDDEF4 {
  const char* name;        // at most 10 characters used; trailing blanks dropped; upper-cased
  short type;              // type letter (upper-cased when written)
  std::uint16_t len;       // for C, F, N, Z and W; ignored for fixed widths
  short dec;               // for F, N and B
  short nulls;             // kField4Nullable marks a nullable field (extended layout only)
};

struct TAGDEF4 {
  const char* name;
  const char* expression;
  const char* filter;      // null or empty for none
  short unique;            // duplicate-key handling of the tag
  std::uint16_t descending;
};

// Writes a new table (name null: a temporary one) and, with tags, its production index. With
// handleOut and a temporary table the open handle is handed back, else the new table is closed.
// 0, a positive quiet code (60) or negative. A failure after the data file was written removes it.
[[nodiscard]] int dfile4create(CODE4* c4, const char* name, const FIELDDEF4* fields,
                               const TAGDEF4* tags, TABLE4** handleOut);
// Writes a new, empty table NAME whose record layout is exactly that of the open table `source`: the
// same version byte (so the same layout, classic or extended), table flags (without the production
// index), code page, header length, record length and field descriptors byte for byte (the null-flags
// field included), each descriptor's offset set to where the field's bytes lie in the record. A memo
// file is made when the source has one, with the source's block size, and the new header announces it
// even where the source's did not (a salvaged source whose memo file was found by its fields): see
// dfile4versionOfCopy. The new table is closed again. 0, or the raised error; a descriptor block that
// does not end where the header does is refused with -200 before any file is made.
[[nodiscard]] int dfile4createLike(CODE4* c4, const char* name, TABLE4* source);
// The version byte and table flags dfile4createLike writes for a copy of `source`: the source's, less
// the production index flag, with the memo file announced when the source has one open (flag bit 1 in
// the extended layout; otherwise a version without bit 7 becomes 0xF5, the classic version with memo).
void dfile4versionOfCopy(const TABLEFILE4* source, std::uint8_t* version, std::uint8_t* flags);
// Creates and opens a table; null on failure (the error is in the context).
TABLE4* d4create(CODE4* c4, const char* name, const FIELDDEF4* fields, const TAGDEF4* tags);
// The outward entry: the handle through *out, result the context's errorCode; -935 for missing fields,
// or for a missing name while createdFilesTemporary is not 1.
[[nodiscard]] int d4createOut(CODE4* c4, const char* name, const FIELDDEF4* fields,
                              const TAGDEF4* tags, TABLE4** out);
// Closes a handle and removes its files (data file; memo file when createdFilesTemporary).
int d4closeRemove(TABLE4* data);

// Defined by the index module (engine/index/cdx_create.cpp). i4createProduction builds the
// production index of a new table from the tag list (0 or negative); d4createTagSettings finds each
// tag of the list in the new handle and gives it the list's duplicate-key handling (-1420 "tag not
// found" raised for a missing tag).
[[nodiscard]] int i4createProduction(TABLE4* data, const TAGDEF4* tags);
[[nodiscard]] int d4createTagSettings(TABLE4* data, const TAGDEF4* tags);
