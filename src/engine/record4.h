// Moving between records, reading, writing and appending them.
//
// A handle is always in one of these states:
//   on a record        recNum > 0, bofFlag = eofFlag = 0
//   at end of file     recNum = count + 1, eofFlag = 1, record buffer blank
//   before the first   bofFlag = 1 after a backward move that ran out of records
//   preparing append   recNum = 0 (after d4appendStart)
//   unpositioned       recNum = -1 (after open or a failed read)
// A changed record (recordChanged) is written before any move, at d4update and at close.
//
// Results: 0; 3 at end of file; 4 at beginning of file; 5 record not found; 20 a unique tag refused
// the key; 50 a lock was refused; negative errors. On every failure of a write the record-changed flag
// is left as it was, so the change is not lost.
//
// Record n (1-based) starts at header length + (n - 1) * record width.
#pragma once

#include <cstdint>

struct TABLE4;
struct TABLEFILE4;

inline constexpr int r4eof = 3;
inline constexpr int r4bof = 4;
inline constexpr int r4entry = 5;
inline constexpr int r4unique = 20;
inline constexpr int r4locked = 50;

// The record count, or negative. Under the append or file lock (or for an unshared file) the cached
// count; otherwise the count read from the header.
std::int32_t d4recCount(TABLE4* data);
// 1 when n <= the record count, 0 otherwise, negative on error.
int d4recCountLessEq(TABLE4* data, std::int32_t n);
std::int32_t d4recNo(TABLE4* data);
int d4bof(TABLE4* data);  // -1410 when the context is in error
int d4eof(TABLE4* data);

[[nodiscard]] int d4go(TABLE4* data, std::int32_t recNo);  // 0, 5 or negative
[[nodiscard]] int d4goEof(TABLE4* data);                   // 3 or negative
[[nodiscard]] int d4top(TABLE4* data);                     // 0, 3 or negative
// 0, 3 or negative; -1 (not raised, the handle unmoved) when every key of the selected tag names a
// record beyond the count this handle knows (appended by another process meanwhile).
[[nodiscard]] int d4bottom(TABLE4* data);
// Skips n records (n may be negative): 0, 3, 4 or negative. When the move runs out of records the
// number that could not be skipped is left in the context's errorLocation.
[[nodiscard]] int d4skip(TABLE4* data, std::int32_t n);

// The record buffer becomes the blank record; marks it changed.
void d4blank(TABLE4* data);
// Returns the previous record-changed flag and sets it (with requireRecordLock, an unlocked current
// record raises -50 instead).
int d4changed(TABLE4* data);
// Loads record n into the old-record buffer (n <= 0: the blank record). 0 or negative.
[[nodiscard]] int d4readOld(TABLE4* data, std::int32_t recNo);

// Writes the record buffer as record n (-1 the current record), with memo fields and index keys.
[[nodiscard]] int d4write(TABLE4* data, std::int32_t recNo, int unlockAfter);
// The raw record write (no memo, no keys). 0 or negative.
[[nodiscard]] int d4writeData(TABLE4* data, std::int32_t recNo);
// Writes the current record when it was changed.
[[nodiscard]] int d4updateRecord(TABLE4* data, int unlockAfter);
// d4updateRecord, then the header (under the append lock) and the index files' pending blocks.
[[nodiscard]] int d4update(TABLE4* data);
// d4update, the header of an exclusive file, and a system flush of the data and memo files.
[[nodiscard]] int d4flushData(TABLE4* data);
// Lets the system start writing what the data and memo files were given so far, without waiting (see
// file4startWriteback): a long run of appends that ends in d4flushData calls it now and then, so
// that the device writes while the records are made instead of all at the flush. Changes nothing.
void d4startWriteback(TABLE4* data);
// For a table read once from its first record to its last (the source of a copy), called now and
// then: the system may give up the memory holding the data file before the current record and the
// memo file below the lowest memo read since the last call. Memos read in record order lie behind
// that; one read again later (a memo out of order, shared by two records) comes from the device,
// with the same bytes. Changes nothing in the files.
void d4releaseReadBehind(TABLE4* data);

// Prepares the record buffer for an append (recNum 0); the caller fills it, typically from d4blank.
[[nodiscard]] int d4appendStart(TABLE4* data);
// Appends the record buffer as a new last record: 0, 20 or negative.
[[nodiscard]] int d4append(TABLE4* data);

const char* d4alias(TABLE4* data);

// Defined by the index module (engine/index/tag4keys.cpp, tag4select.cpp): key maintenance when a
// record is written or appended, positioning through a selected tag.
//   d4writeKeys: replace the keys of the old record (d4readOld) by those of the record buffer for
//     record recNo: 0, 20 or negative. d4unwriteKeys undoes it after a failed data write.
//   d4appendKeys: add the keys of the record buffer as record recNo to every tag: 0, 20 or negative;
//     on failure no key of the record is left. d4unappendKeys removes them again.
//   d4tagTop/d4tagBottom/d4tagSkip: the tag-order forms of d4top, d4bottom, d4skip.
[[nodiscard]] int d4writeKeys(TABLE4* data, std::int32_t recNo);
[[nodiscard]] int d4unwriteKeys(TABLE4* data, std::int32_t recNo);
[[nodiscard]] int d4appendKeys(TABLE4* data, std::int32_t recNo);
[[nodiscard]] int d4unappendKeys(TABLE4* data, std::int32_t recNo);
[[nodiscard]] int d4tagTop(TABLE4* data);
[[nodiscard]] int d4tagBottom(TABLE4* data);
[[nodiscard]] int d4tagSkip(TABLE4* data, std::int32_t n);
// 1 when the handle's data file has index files whose keys must be maintained.
int d4hasIndexes(TABLE4* data);
