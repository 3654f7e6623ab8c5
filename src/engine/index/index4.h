// Compound index files: the tag structures, key encoding, and creating and rebuilding an index.
// File format: index/cdx_format.h. Keys of a tag are the bytes that expr4key makes from the key
// expression's value (tfile4keyConvert below); tags are B+trees ordered by those bytes compared as
// unsigned bytes, ties ordered by record number.
#pragma once

#include <cstdint>

#include "engine/util4.h"

struct CODE4;
struct TABLE4;
struct TABLEFILE4;
struct EXPRCODE4;
struct DISKFILE4;
struct TAGDEF4;
struct INDEXREF4;
struct TAGTREE4;

// Collation of a tag: machine order (kind 0) or GENERAL (kind 1), which orders C keys by primary
// weights and then secondary (accent) weights and stores keys twice the value's length.
struct COLLATE4 {
  int kind;                        // 0 machine, 1 GENERAL
  const std::uint8_t* translate;   // bytes 0x80..0xFF translated before weighing; null: as they are
};

// Converts a search text (len bytes) into key bytes; returns the search length, negative on error.
using TAG4STOK = int (*)(TAGTREE4* tag, std::uint8_t* out, const char* text, int len);
// Converts a number into key bytes (full key length).
using TAG4DTOK = void (*)(TAGTREE4* tag, std::uint8_t* out, double value);

// The longest tag name an index file keeps: a longer name is kept in its first kTag4NameMax
// characters (TRANSFERRED is kept as TRANSFERRE), upper case.
inline constexpr int kTag4NameMax = 10;

// One tag's tree in an index file.
struct TAGTREE4 {
  INDEXREF4* indexFile;
  char alias[12];                  // tag name, upper case, NUL-terminated
  std::int32_t headerOffset;       // 0 for the tag-list tag, 1024 * k for the k-th tag
  // header fields
  std::int32_t root;
  std::int32_t freeList;
  std::uint32_t version;
  std::int16_t keyLen;
  std::uint8_t typeCode;           // options byte
  std::uint8_t signature;
  std::int16_t descending;         // 1 for a descending tag
  COLLATE4 collation;
  // expressions (null for the tag-list tag)
  EXPRCODE4* expr;
  EXPRCODE4* filter;
  char keyType;                    // value type of the key expression: C W L D d N n I Y T
  std::uint8_t pad;                // pad byte: not stored when trailing
  int noTrail;                     // level-26 rule: no trailing counts for this tag
  TAG4STOK stok;
  TAG4DTOK dtok;
  int hadKeyAdd;                   // header byte 260 rewritten since open
  int unique;                      // unique code of the definition (used by builds)
  TAGTREE4* next;                  // next tag of the index file, in tag-list order
};

// A data handle's view of a tag.
struct TAG4 {
  TAGTREE4* tagFile;
  TABLE4* data;
  int errUnique;                   // unique code used when this handle adds keys
  TAG4* next;
};

// One open index file.
struct INDEXREF4 {
  RINGLINK4 link;                  // in the data file's list of open indexes
  DISKFILE4* file;                 // owned
  char name[260];                  // upper-case file name
  TAGTREE4 tagIndex;               // the tag-list tag
  TAGTREE4* tags;                  // tag files, in tag-list order
  int nTags;
  int useCount;
  std::uint32_t versionOld;        // version last read
  std::uint32_t versionWritten;    // version last written
  std::int64_t eof;                // end-of-file offset used by index4extend
  int isProduction;
  int headerDirty;                 // the 16 bytes at offset 0 must be written
  TABLEFILE4* dataFile;
  TABLE4* data;                    // the handle that opened or created the index
  TAG4* handleTags;                // the creating handle's TAG4s
  INDEXREF4* next;                 // next index of the data file
  struct INDEX4STATE* state;       // block cache, tag paths and lock of the tag operations (tag4.h)
};

// ---- key encoding (cdx_key.cpp) -----------------------------------------------------------------

// 8 key bytes of a double: big-endian, 0x80 added to the first byte for values >= 0, every byte
// inverted for negative values, so that the bytes sort as the numbers do.
void key4double(std::uint8_t out[8], double value);
double key4toDouble(const std::uint8_t in[8]);
// 4 key bytes of a 32-bit integer and 8 of a 64-bit one: big-endian, 0x80 added to the first byte.
void key4int32(std::uint8_t out[4], std::int32_t value);
void key4int64(std::uint8_t out[8], std::int64_t value);

// Sets the tag's pad byte and search converters for key type `type` (a value type letter); returns
// 0, or -910 for a type that cannot be a key.
[[nodiscard]] int tfile4setKeyType(TAGTREE4* tag, int type);

// Converts an evaluated value of `type` (len bytes; C text, W bytes, N digits, D CCYYMMDD, n/d double,
// I int32, Y int64, T day number + milliseconds as two int32, L int32 0/1) into the tag's key bytes
// at out (room for at least the key length). hasTrim: the value may end in NUL bytes that a machine-
// order C key turns into blanks. Returns the key length written (without any null-mark byte).
[[nodiscard]] int tfile4keyConvert(const TAGTREE4* tag, int type, const std::uint8_t* value, int len,
                                   int hasTrim, std::uint8_t* out);

// ---- collation (cdx_collate.cpp) ----------------------------------------------------------------

// Sets up machine order (kind 0) or GENERAL (kind 1) for a data file of code page `codePage`
// (header byte 29). GENERAL accepts code pages 0 and 3 (bytes as they are) and 1 (translated);
// others raise -930 "code page unsupported.  foreign language support required".
[[nodiscard]] int collate4setup(CODE4* c4, COLLATE4* coll, int kind, int codePage);
// GENERAL key of a value of length len into n bytes at out (n = 2 * len for a stored key; a shorter
// n makes a partial key of primary weights only). Returns the bytes written.
int collate4key(const COLLATE4* coll, const std::uint8_t* value, int len, std::uint8_t* out, int n);

// ---- creation (cdx_create.cpp) ------------------------------------------------------------------

// Creates the production index of `data` from the definitions (ended by a record with a null name)
// and builds every tag. Returns the index, or null with the context's error code telling why (20 when
// a unique tag met a duplicate under code 15 or 20). On failure no index file is left behind.
INDEXREF4* i4create(TABLE4* data, const TAGDEF4* tagInfo);
// Rebuilds every tag of an open index from the records: 0, 20, or a negative error.
[[nodiscard]] int i4reindex(INDEXREF4* index);
// Closes an index made by i4create and frees it (the data file's index list is not touched).
int index4close(INDEXREF4* index);

// Takes a block for a tag: the head of the free list, or the end of the file.
[[nodiscard]] std::int32_t index4extend(INDEXREF4* index);
