// Operations on the open tags of a compound index: moving through keys, seeking, adding and removing
// keys, opening an index with its table and choosing the tag that orders a data handle.
//
// A tag (TAGTREE4) is a B+tree of 512-byte blocks (cdx_format.h). An operation walks a path from the
// root to a leaf; the current key of the tag is the current entry of that leaf. Blocks are kept in a
// per-index cache while the file's version counter (offset 8 of the file) stays what this process last
// read; changed blocks are written back when the index is flushed, unlocked or closed.
//
// Everything read from an index file is checked before it is used: a block with impossible counts or
// bit widths, a pointer outside the file, a sibling chain that does not ascend, an empty block that is
// not the root, are refused with -310 "Not a Correct Index File" and a detail naming the fault, unless
// another process may be changing the file at that moment (shared and not locked here), in which case
// the operation starts again from a fresh read of the file.
//
// Results: 0; 2 positioned after the sought key; 3 end of file; 4 beginning of file; 5 key not found;
// 20 / 25 a unique tag refused / skipped a duplicate; 80 no tag selected; negative errors.
#pragma once

#include <cstdint>

#include "engine/index/index4.h"
#include "engine/util4.h"

struct TABLE4;
struct INDEXREF4;
struct TAGTREE4;
struct TAG4;

// A data handle's view of one open index file: its TAG4s in tag-list order. Linked into
// TABLE4::indexes.
struct INDEX4 {
  RINGLINK4 link;
  INDEXREF4* indexFile;
  TABLE4* data;
  TAG4* tags;         // nTags TAG4s linked through next
  int nTags;
  int ownsTags;       // 1 when tags was allocated for this handle (else the index's handleTags)
};

// ---- positioning in stored (ascending) order -----------------------------------------------------
[[nodiscard]] int tfile4top(TAGTREE4* tag);     // 0, 3 for an empty tag, negative
[[nodiscard]] int tfile4bottom(TAGTREE4* tag);  // 0, 3 for an empty tag, negative
// Moves n entries (backwards when n < 0); returns the number moved with the sign of n, or a negative
// error (n is never 0x80000000).
std::int32_t tfile4skip(TAGTREE4* tag, std::int32_t n);
// Record number of the current entry; -1 after the last entry; 0 for an empty tag; -2 without a path.
std::int32_t tfile4recNo(TAGTREE4* tag);
// The current key (keyLen bytes), null without a current entry.
const std::uint8_t* tfile4key(TAGTREE4* tag);
// 1 when the tag stands after its last entry (or is empty).
int tfile4eof(TAGTREE4* tag);
// First key in tag order whose first len bytes are not below (descending: above) value: 0 equal over
// len, 2 otherwise, 3 when no key qualifies (the tag then stands after its last entry).
[[nodiscard]] int tfile4seek(TAGTREE4* tag, const void* value, int len);
// Positions on the entry (key, recNo): byKeyOnly 0: 0 exact, 1 the key exists with other records, 2
// no such key; byKeyOnly 1: 1 the key exists, 2 it does not. Always at the insertion point.
[[nodiscard]] int tfile4go(TAGTREE4* tag, const std::uint8_t* key, std::int32_t recNo, int byKeyOnly);

// ---- positioning in tag order (descending tags run backwards) ------------------------------------
[[nodiscard]] int t4top(TAG4* tag);
[[nodiscard]] int t4bottom(TAG4* tag);
std::int32_t t4skip(TAG4* tag, std::int32_t n);

// ---- key maintenance -----------------------------------------------------------------------------
// Adds (key, recNo) under uniqueCode (0, 15, 20, 25, -340, -360): 0, 20, 25 or negative.
[[nodiscard]] int t4add(TAG4* tag, const std::uint8_t* key, std::int32_t recNo);
[[nodiscard]] int tfile4add(TAGTREE4* tag, const std::uint8_t* key, std::int32_t recNo, int uniqueCode);
// Removes (key, recNo): 0, or 5 when the tag does not hold it.
[[nodiscard]] int t4remove(TAG4* tag, const std::uint8_t* key, std::int32_t recNo);
[[nodiscard]] int tfile4remove(TAGTREE4* tag, const std::uint8_t* key, std::int32_t recNo);
// The variant that takes the key of the handle's current record (recordOld when old is 1).
[[nodiscard]] int t4removeCalc(TAG4* tag, std::int32_t recNo);
// Removes the current entry: 0, 5 without one.
[[nodiscard]] int tfile4removeCurrent(TAGTREE4* tag);

// ---- record-level operations ---------------------------------------------------------------------
// Seek in the selected tag and go to the record found: 0, 2, 3, 80 (no tag), negative.
[[nodiscard]] int d4seekN(TABLE4* data, const char* value, int len);
[[nodiscard]] int d4seek(TABLE4* data, const char* value);  // len = strlen(value)
[[nodiscard]] int d4seekDouble(TABLE4* data, double number);

// ---- opening and choosing tags -------------------------------------------------------------------
// The shared part of the open: the INDEXREF4 of the file `name` for data (shared when already open).
INDEXREF4* index4open(TABLE4* data, const char* name);
// Reads one tag header at headerOffset into tag: 0 or negative (-310 with a detail).
[[nodiscard]] int tfile4open(TAGTREE4* tag, INDEXREF4* index, std::int32_t headerOffset,
                             const char* name);
int index4isProduction(INDEXREF4* index);
TAG4* d4tag(TABLE4* data, const char* name);
TAG4* d4tagDefault(TABLE4* data);
TAG4* d4tagNext(TABLE4* data, TAG4* tag);
TAG4* d4tagPrev(TABLE4* data, TAG4* tag);
void d4tagSelect(TABLE4* data, TAG4* tag);
TAG4* d4tagSelected(TABLE4* data);
// Puts the selected tag on the handle's current record (by its key and record number): 1 when the
// tag holds the record (or no tag is selected), 0 when it does not (filtered out, or no current
// record), negative on error.
[[nodiscard]] int d4tagSync(TABLE4* data);
// The unique code an opened tag gets from its options and the context's errDefaultUnique.
int tfile4uniqueCode(const TAGTREE4* tag);

// ---- hooks called by the index file's close (cdx_create.cpp) -------------------------------------
// Writes pending blocks, releases the lock and frees the cache; safe to call more than once.
int index4detach(INDEXREF4* index);
// Forgets every cached block and path without writing them (the index is being rebuilt).
void index4discardBlocks(INDEXREF4* index);
// Releases the handle's INDEX4 views before its indexes are closed, so that an index shared with
// another handle stays with that handle.
void index4handleClose(TABLE4* data);
// Gives the handle a view of every index of its data file (indexes made by i4create or opened through
// another handle have none yet) and joins each index's lock to the data file's index locks.
void index4syncViews(TABLE4* data);
