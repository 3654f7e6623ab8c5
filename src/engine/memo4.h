// Memo files (.fpt, memo_format.h) and the memo contents of a handle's memo fields.
//
// A table with memo fields has one MEMO4FILE (TABLEFILE4::memoFile), and every handle has one
// MEMO4ENTRY per memo field (TABLE4::memos, FIELDREF4::memo). An entry caches the contents of its field
// for the current record: it is stale until read (f4memoRead), changed once assigned (f4memoSetLen,
// f4memoAssign); a changed entry is written to the memo file when the record is written or appended
// (record4), which puts the memo's block number into the field.
#pragma once

#include <cstdint>

#include "engine/file4.h"

struct CODE4;
struct TABLE4;
struct TABLEFILE4;
struct FIELDREF4;

// Why a memo cannot be read. A failed read raises -70 ("Reading File") for every one of these alike;
// f4memoCheck and memo4fileLocate tell them apart, for reports that give the reason.
enum class MemoFault {
  none,             // readable, or no memo at all
  not_a_block,      // the reference is no block number: not blanks, zero bytes or one run of digits
                    // with blanks before or after it, or a number inside the file header or from 2^31 up
  block_past_end,   // the block's 8-byte header does not lie inside the file
  length_past_end,  // the stated length runs past the end of the file
  read_failed,      // the file could not be read (raised) or the context is in error
};

struct MEMO4FILE {
  DISKFILE4 file;
  short blockSize;       // bytes per block, from the file header (1..32767)
  TABLEFILE4* data;      // the data file this memo file belongs to
  int fileLock;          // 1 while this process holds the memo lock
  std::int64_t readLow;  // lowest position of a memo read since d4releaseReadBehind; 0: none
};

struct MEMO4ENTRY {
  int isChanged;         // assigned and not yet written to the memo file
  int status;            // 1 stale: must be read again before use
  char* contents;        // owned buffer (lenMax + 1 bytes), or the shared empty text (lenMax 0)
  std::uint32_t len;     // bytes of contents
  std::uint32_t lenMax;  // bytes allocated for contents, the terminator not counted; 0 when shared
  FIELDREF4* field;
  std::uint32_t type;    // the memo type of the contents: as read from the block, or as assigned
                         // (text for every assignment but f4memoAssignTyped)
  int isMemo;            // 1 when the contents are a memo even when empty: a memo of length 0 read
                         // from the file, or assigned with f4memoAssignTyped; it is written as a
                         // block of its own. 0: empty contents mean no memo (a blank reference)
};

// --- the memo file -------------------------------------------------------------------------------------

// Opens NAME.FPT for the data file (d->memoFile is allocated and set): 0, or negative raised (the
// table's open then fails). A file shorter than the header's 8 bytes of values, or a block size of 0
// in the header, is refused as not a memo file (-1110).
[[nodiscard]] int memo4fileOpen(TABLEFILE4* d, const char* name);
// Closes and frees d->memoFile (nothing when null): 0 or negative.
int memo4fileClose(TABLEFILE4* d);

// Creates the memo file of a new table under `name` with the extension FPT (any other extension is
// replaced): a 512-byte header with the context's memoBlockSize (at least 33). The file stays open in
// *m. 0 or negative (raised).
[[nodiscard]] int memo4fileCreate(MEMO4FILE* m, CODE4* c4, TABLEFILE4* d, const char* name);

// Reads the memo at `block` into *buffer (grown when *bufferLen is too small; the old buffer is freed
// with u4free-compatible release, the new one holds at least length + 1 bytes). *length receives the
// contents' length and *type the memo type. Block <= 0: length 0, result 0. A block inside the file
// header, a block that does not lie inside the file, or a stated length that runs past its end is a
// damaged memo: -70 raised ("Reading File", the file-read error naming "memo4fileRead"), nothing
// allocated. -1 when the block header cannot be read, -920 when memory runs out.
[[nodiscard]] int memo4fileRead(MEMO4FILE* m, std::int32_t block, char** buffer,
                                std::uint32_t* bufferLen, std::uint32_t* length, std::uint32_t* type);

// The first block a memo may use (the blocks before it hold the file header), and whether `block` is a
// block number a memo of this file can have: from the first block up and below 2^31.
std::int64_t memo4fileFirstBlock(const MEMO4FILE* m);
bool memo4fileBlockValid(const MEMO4FILE* m, std::int64_t block);
// Checks the memo at `block` by its 8-byte header without reading its contents: MemoFault::none with
// *length (and *type, when not null) set, or why it cannot be read. Damage raises nothing; a read of
// the file that fails raises its error (read_failed).
MemoFault memo4fileLocate(MEMO4FILE* m, std::int64_t block, std::uint32_t* length, std::uint32_t* type);

// Stores contents as a text memo: *block is the field's current block number (0 none) and receives
// the memo's block (0 when length is 0; then nothing is written). Reuses the old blocks when they
// suffice (only those of a memo that can be read: memo4fileLocate gives none), else allocates under
// the memo lock at the next free block: the header's value, but never below the file's length in
// whole blocks, so that a header that fell behind cannot give out blocks in use. 0, or -1 when a
// write failed (raised).
[[nodiscard]] int memo4fileWritePart(MEMO4FILE* m, std::int32_t* block, const char* contents,
                                     std::uint32_t length);
// The same for a memo kept as it is: the block header gets `type`, and a memo of length 0 is
// written too (a block header with length 0, in a block of its own), so that the field keeps a
// reference.
[[nodiscard]] int memo4fileWriteTyped(MEMO4FILE* m, std::int32_t* block, const char* contents,
                                      std::uint32_t length, std::uint32_t type);
// Stores a handle's memo entry: with its type, and as a memo of length 0 when the entry holds an
// empty memo (MEMO4ENTRY::isMemo); empty contents that are no memo give block 0 (nothing written).
[[nodiscard]] int memo4fileWriteEntry(MEMO4FILE* m, std::int32_t* block, const MEMO4ENTRY* e);
// Writes one memo with its type at `block`, lengthening the file to whole blocks. 0 or -1.
[[nodiscard]] int memo4fileWriteBlock(MEMO4FILE* m, std::int32_t block, const char* contents,
                                      std::uint32_t length, std::uint32_t type);

// The memo lock of d's memo file: one byte at 0x40000000 (high half lockRegionHigh), waited for
// without limit. 0 when d has no memo file or already holds it; else 0, 50 or negative. The release
// does nothing when the lock is not held.
[[nodiscard]] int memo4fileLock(TABLEFILE4* d);
int memo4fileUnlock(TABLEFILE4* d);

// --- memo entries of a handle --------------------------------------------------------------------------

// Allocates data->memos for the handle's memo fields and links each memo field to its entry.
[[nodiscard]] int memo4entriesInit(TABLE4* data);
// Frees the handle's memo entries and their contents.
void memo4entriesFree(TABLE4* data);
// Marks every entry of the handle unchanged and stale (contents read again when next asked for).
void d4memoReset(TABLE4* data);
// Stores a block number in a memo field of the record buffer (0: no memo, written as blanks or, in a
// 4-byte field, zeros). Record bookkeeping only: no lock check, no changed flag.
void f4memoRefSet(FIELDREF4* field, std::int32_t block);
// The block number a memo field of the record buffer holds: 0 for none, -1 when the field holds no
// block number. A 10-byte reference is all blanks or all zero bytes (none), or one run of digits with
// blanks before or after it (leading zeros allowed; all zeros is none); anything else, and a number
// from 2^31 up, is no block number. A 4-byte reference is a little-endian number below 2^31.
// (Whether the number lies past the memo file's header is memo4fileBlockValid's to say.)
std::int32_t f4memoRef(FIELDREF4* field);

// --- field level ---------------------------------------------------------------------------------------

// Reads the field's memo of the current record into its entry: 0 or negative. Without a current record
// the contents are empty. A reference that is no block number of the memo file (f4memoRef -1, or a
// number inside the file header) is a damaged memo like one past the end: -70 raised, at f4memoReadLow,
// naming the memo file, the record and the reference; the contents are empty.
[[nodiscard]] int f4memoRead(FIELDREF4* field);
[[nodiscard]] int f4memoReadLow(FIELDREF4* field);
// Entry unchanged, stale, length 0.
void f4memoReset(FIELDREF4* field);
// Makes the contents `length` bytes long (existing bytes kept, the rest zero), marks the entry and
// the record changed. 0; -50 without a required record lock; -920.
[[nodiscard]] int f4memoSetLen(FIELDREF4* field, std::uint32_t length);
// Writes the entry's contents to the memo file and the block number into the field. 0 or negative.
// Over a reference that is no valid block number the memo goes to new blocks (never to the block a
// damaged reference seems to name), and the field gets the new reference even when it is empty.
[[nodiscard]] int f4memoStore(FIELDREF4* field);
// Makes sure no memo reference that another user replaced is written back: see memo4.cpp.
[[nodiscard]] int d4validateMemoIds(TABLE4* data);

// Why the memo the field's reference (in the record buffer) names cannot be read, without reading its
// contents and without raising for damage: MemoFault::none when it can be read or there is none (also
// for a field without memo entry or a table without memo file). For the reason behind a failed read.
MemoFault f4memoCheck(FIELDREF4* field);

// Accessors. They read the memo first when the entry is stale. For a field that is not a memo field
// they give the field's own bytes (length f4len). Null field: -935 raised, 0 / null.
std::uint32_t f4memoLen(FIELDREF4* field);
const char* f4memoPtr(FIELDREF4* field);   // contents, terminated by a zero byte
const char* f4memoStr(FIELDREF4* field);   // the same, for text use
// Assigns contents (n bytes, or a NUL-terminated text): 0 or negative. For a non-memo field this is
// f4assignN.
[[nodiscard]] int f4memoAssignN(FIELDREF4* field, const char* contents, std::uint32_t n);
[[nodiscard]] int f4memoAssign(FIELDREF4* field, const char* text);
// Assigns a memo as another file holds it: its contents (n bytes, 0 allowed), and its memo type
// (memo_format.h). The record then keeps a memo even of length 0, with that type in its block
// header. For copies that must not turn an array, a number or an empty logical of another program
// into text or into no memo. A field without memo entry: -930 raised.
[[nodiscard]] int f4memoAssignTyped(FIELDREF4* field, const char* contents, std::uint32_t n,
                                    std::uint32_t type);
// The memo type of the field's contents (read first when stale): the block's type for a memo read
// from the file, text (1) for assigned contents and for no memo. 0 for a null or non-memo field.
std::uint32_t f4memoType(FIELDREF4* field);
