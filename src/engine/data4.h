// Open tables. A TABLEFILE4 is one data file (.dbf) open in a context, shared by its handles; a TABLE4
// is one handle on it (current record, record buffers, fields, alias, tags); a FIELDREF4 is one field of
// a handle. dbf_format.h describes the file.
//
// d4open opens a table: it checks the header against the file (refusing with -200 "File is not a Data
// File" whatever it cannot trust), repairs a record count that is one too high or a partial last record
// when this process alone may write, opens the memo file and, with autoOpen, the production index.
// d4close writes the header back (date and count) when it changed and releases everything.
#pragma once

#include <cstdint>

#include "engine/dbf_format.h"
#include "engine/file4.h"
#include "engine/lock4.h"
#include "engine/util4.h"

struct CODE4;
struct MEMO4FILE;   // the memo file of a table (memo4.h)
struct MEMO4ENTRY;  // a handle's memo contents for one field (memo4.h)
struct INDEXREF4;   // an open index file (index/index4.h)
struct TAG4;        // a handle's tag (index/index4.h)
struct TABLE4;

inline constexpr int kTable4AliasSize = 33;  // 32 characters and the terminator

// The header fields kept in memory.
struct DATA4HEADER {
  std::uint8_t version;
  std::uint8_t yy, mm, dd;  // date of the last update, year modulo 100
  std::int32_t numRecs;     // cached record count; -1 when unknown
};

// What a salvaging open (d4openSalvage) found in a data file whose header and length disagree, or
// whose header does not announce the memo file its fields use. Counts are those of the file as read.
struct DBF4SALVAGE {
  std::uint32_t headerCount;   // the record count the header states (unsigned, as stored)
  std::int64_t wholeRecords;   // whole records between the header and the end of the file (a last
                               // "record" that is an end-of-file byte and junk is not counted)
  std::int64_t partialBytes;   // bytes after the whole records (a lone end-of-file byte not counted)
  std::int32_t records;        // the records the open reads: the table's record count
  std::int64_t trailingAt;     // file offset of the bytes after those records that are no records
  std::int64_t trailingBytes;  // their number (one end-of-file byte right after the records excluded)
  int countDisagrees;          // header count differs from `records`, or trailing bytes exist
  int memoUnannounced;         // the memo file was found by the fields; the header announces none
};

struct TABLEFILE4 {
  RINGLINK4 link;          // in the context's list of open data files
  int recWidth;            // 1 + the sum of the field widths
  std::uint16_t infoLen;   // header length - 32: the descriptor block
  int nFields;             // fields, the null-flags field included
  int nFieldsMemo;         // fields of type G or M
  std::int32_t numRecs;    // the record count as last read from or written to the header
  int userCount;           // TABLE4 handles on this file
  CODE4* context;
  std::uint8_t* info;      // the descriptor block (header bytes 32 .. header length), infoLen bytes
  int fileChanged;         // the header was written; the date is stamped when the lock is released
  DATA4HEADER header;      // version, date, cached record count
  std::uint16_t headerLen;
  DISKFILE4 file;          // the data file; file.isTemp is the table's remove-on-close flag
  std::uint8_t flags;      // table flags, header byte 28
  int headerDirty;         // the record count or date must be written back at close
  MEMO4FILE* memoFile;     // the memo file; null when the table has none
  LOCK4STATE locks;        // in-process lock bookkeeping
  RING4 indexLocks;        // LOCK4INDEX of every open index file of this data file
  int productionIndexOpen; // 1 once the production index was opened
  RING4 indexes;           // the open index files (INDEXREF4)
  int salvaged;            // opened by d4openSalvage: read-only, record count from `salvage`
  DBF4SALVAGE salvage;
};

struct FIELDREF4 {
  char name[kDbfFieldNameSize + 1];  // as in the descriptor, always terminated
  std::uint16_t len;
  std::uint16_t dec;
  short type;          // the type letter, upper case
  int offset;          // position in the record buffer
  TABLE4* data;        // the handle
  std::uint8_t null;   // nullable (extended layout only)
  short nullBit;       // bit number in _NullFlags, counted over the nullable fields
  std::uint8_t binary; // extended layout: 1 flag bit 2 set, else 2 for M and G, else 0
  MEMO4ENTRY* memo;    // the memo entry of a memo field, else null
  // The text an expression last read as a number from this field, and that number: the filters of
  // an index build read the same field of one record many times, and equal bytes read as the same
  // number. Guarded by the evaluation lock; numTextLen 0: nothing kept.
  char numText[24];
  std::uint8_t numTextLen;
  double numValue;
};

struct TABLE4 {
  RINGLINK4 link;           // in the context's list of data handles
  int bofFlag;
  int eofFlag;
  int readOnly;             // 1 when the data file is read-only, else the context's readOnly
  int recordChanged;        // the record buffer differs from the file
  std::int32_t count;       // the last record count this handle saw
  std::int32_t recNum;      // current record; -1 after open
  std::int32_t recNumOld;   // the record held in recordOld; -1 after open
  char alias[kTable4AliasSize];
  CODE4* context;
  void* owner;              // the framework object that opened the handle, if any
  FIELDREF4* fields;        // nFields entries in descriptor order
  RING4 indexes;            // the handle's open indexes with their tags
  TAG4* tagSelected;
  int codePage;             // header byte 29, sign-extended
  TABLEFILE4* dataFile;
  char* record;             // recWidth + 1 bytes, the last 0
  char* recordOld;
  char* recordBlank;
  MEMO4ENTRY* memos;        // one per memo field, or null
  std::uint8_t recordOldValid;  // recordOld holds the current record as read under a lock
  int serial;               // identifies this handle's locks
};

// Opens a table; returns the handle or null (the error is raised in the context and closed cleanly).
TABLE4* d4open(CODE4* c4, const char* name);
// Opens a damaged table to read what is there (the compaction's salvage), where d4open refuses. The
// data file and memo file are opened read-only and nothing is ever written to them; the sharing mode
// is the context's. Differences from d4open:
//   - the record count comes from the file when the header's disagrees with its length: every whole
//     record up to the end (a last end-of-file byte 0x1A with less than a record of junk after it is
//     no record); records beyond the header's count only while their deletion byte is ' ' or '*' --
//     the first other byte ends the table, and what follows counts as trailing bytes;
//   - a table with memo fields uses the memo file of its base name whenever that file exists,
//     whatever the version byte or table flags say; when none exists and a record holds a memo
//     reference, the open fails with -60 naming the missing memo file;
//   - what cannot be read reliably is refused with -200 and its condition: record length 0, a header
//     length or record length that disagrees with the field descriptors, descriptors without their
//     terminator, a file shorter than its header, more records than a table can hold.
// What it found is in d4salvage. A table the context already has open is used as it is (it passed
// the strict open). Null on failure, raised.
TABLE4* d4openSalvage(CODE4* c4, const char* name);
// The findings of the salvaging open of the handle's data file; null when it was opened by d4open.
const DBF4SALVAGE* d4salvage(const TABLE4* data);
// Reads `len` bytes of the data file at `offset` (the trailing bytes a salvage lists), straight from
// the file: 0, or negative (raised, also for a file that ends before them).
[[nodiscard]] int d4salvageReadBytes(TABLE4* data, std::int64_t offset, char* buffer,
                                     std::uint32_t len);
// Closes a handle, and its data file when this was the last handle. 0 or the first error.
int d4close(TABLE4* data);

// Visible fields: the null-flags field is not counted.
short d4numFields(TABLE4* data);
// Field j, 1-based; -930 raised and null outside 1 .. field count.
FIELDREF4* d4fieldJ(TABLE4* data, int j);
// The 1-based number of a field (name compared without regard to case), or -210 (raised when the
// context's reportFieldNameErrors is set).
int d4fieldNumber(TABLE4* data, const char* name);
FIELDREF4* d4field(TABLE4* data, const char* name);

// The open data file of the given upper-case full name, or null.
TABLEFILE4* dfile4find(CODE4* c4, const char* fullName);
// The first handle whose alias equals name (upper-cased, at most 32 characters), or, with matchFullName,
// whose data file's full name equals it; null when none.
TABLE4* code4data(CODE4* c4, const char* name, int matchFullName);

// Writes the header: version and date, and the record count and header length when the count is known
// (then numRecs becomes that count). Marks the file changed, clears headerDirty. 0 or negative.
[[nodiscard]] int dfile4writeHeader(TABLEFILE4* d);
// Stamps today's date (year modulo 100) into the header image.
void dfile4stampDate(TABLEFILE4* d);

// What the data file module asks of the memo module (memo4.cpp, memo4entry.cpp) and of the index
// module (engine/index/), declared here so that opening, locking and closing a table can call them.
// Opens NAME.FPT for d (setting d->memoFile): 0 or negative, raised.
[[nodiscard]] int memo4fileOpen(TABLEFILE4* d, const char* name);
// Closes and frees d->memoFile (nothing when null): 0 or negative.
int memo4fileClose(TABLEFILE4* d);
// Whether the memo file of the data file `name` (NAME.FPT) exists: *exists 1 or 0; 0 or negative.
[[nodiscard]] int memo4fileExists(const char* name, int* exists);
// Raises -60 "Opening File" naming the missing memo file of the data file `name`; returns -60.
int memo4fileMissing(TABLEFILE4* d, const char* name);
// The memo file's allocation lock, taken by d4lockAll, and its release: 0, 50 or negative.
[[nodiscard]] int memo4fileLock(TABLEFILE4* d);
int memo4fileUnlock(TABLEFILE4* d);
// Allocates data->memos for the handle's memo fields and links each memo field to its entry.
[[nodiscard]] int memo4entriesInit(TABLE4* data);
// Frees the handle's memo entries and their contents.
void memo4entriesFree(TABLE4* data);
// Opens the production index of the handle (the index open); null on failure, raised.
INDEXREF4* i4open(TABLE4* data);
// Closes every index of the handle, and each index file when no handle uses it any more.
int i4closeAll(TABLE4* data);
// Before a seek or skip and after an index file was locked: re-read its header; when another process
// changed the file, drop the cached blocks and put the tags selected by this file's handles back on
// their entry (key and record number), or after the last entry when they stood there.
int i4versionCheck(INDEXREF4* index);
// Writes an index file's pending blocks and header, before its lock is released.
int index4flush(INDEXREF4* index);
// The record module's writes (record4.cpp): the current record when it was changed
// (d4updateRecord), and that plus the header and index flush (d4update). 0 or negative.
int d4updateRecord(TABLE4* data, int unlockAfter);
int d4update(TABLE4* data);
