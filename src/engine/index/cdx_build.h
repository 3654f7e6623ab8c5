// Building the tags of an index file bottom-up from sorted keys, written sequentially.
//
// Blocks are written in the order they fill: a leaf when the next key does not fit, a branch as soon
// as it holds its capacity of entries, so each tag's blocks follow one another through one sequential
// writer. A block's right link is written as the next offset of the file; when the next block of the
// same level lands elsewhere (a branch was written in between), the link is patched as soon as that
// block's offset is known, in the writer's buffer while the block is still there, else on disk. The
// last block of every level gets right link -1.
#pragma once

#include <cstdint>

#include "engine/file4seq.h"
#include "engine/index/cdx_block.h"
#include "engine/index/index4.h"

struct SORTER4;

// State of one index build (all tags of one file).
struct BUILD4 {
  CODE4* context;
  INDEXREF4* index;
  DISKFILE4* file;
  FILE4SEQ_WRITE seq;
  std::uint8_t* seqBuffer;
  int seqBufferLen;
  std::int32_t blockOffset;        // offset of the last block written
  int depth;                       // level buffers allocated
  std::uint8_t* levels;            // depth blocks of 512 bytes, leaf at level 0
  // per tag
  int keyLen;
  cdx::LeafWidths widths;
  cdx::LeafWriter leaf;
  int branchLen;
  int branchCap;
  int levelCount[32];              // entries in each branch level's block
  std::int32_t levelLeft[32];      // left link of each level's current block
  std::int32_t levelLastWritten[32];  // offset of the last block written at each level, -1 none
  int maxLevel;                    // highest level that received an entry
  std::uint8_t* prevKey;           // keyLen bytes
  std::uint32_t prevRec;
  int hasPrev;
};

// Sets up the build: level buffers for `depth` levels, the sequential writer's buffer, the key buffer
// for keys up to maxKeyLen bytes. 0 or -920.
[[nodiscard]] int build4init(BUILD4* b, INDEXREF4* index, int depth, int maxKeyLen);
void build4free(BUILD4* b);

// Builds one tag from a sort that sort4getInit prepared: applies the unique code, writes every block
// and sets tag->root. maxRecNo: the largest record number (for the leaves' record-number width).
// 0, 20 (a duplicate under code 15 or 20), -340, or a negative error.
[[nodiscard]] int build4tag(BUILD4* b, TAGTREE4* tag, SORTER4* sort, int uniqueCode,
                            std::uint32_t maxRecNo);

// The key of the data handle's current record for a tag (tag->keyLen bytes at out): the value of the
// key expression converted to key bytes, with the null marker byte when the expression can be null.
// 0 or negative.
[[nodiscard]] int tfile4exprKey(TAGTREE4* tag, std::uint8_t* out);

// Receives the key of one record that passed the tag's filter; non-zero stops the scan.
using TAG4SINK = int (*)(void* ctx, std::int32_t recNo, const std::uint8_t* key);

// Reads records 1 .. count of data front to back (through readBuf, readLen bytes) into the handle's
// record buffer and hands the key of every record that passes the tag's filter to sink; key is a
// buffer of at least tag->keyLen bytes. With callback set, the context's recordCallback is called
// once per record. 0, or the first non-zero result.
[[nodiscard]] int tfile4scan(TAGTREE4* tag, TABLE4* data, std::int32_t count, std::uint8_t* readBuf,
                             int readLen, std::uint8_t* key, TAG4SINK sink, void* ctx, int callback);

// One pass over records 1 .. count for several tags at once, each with its own sort: the record is
// read once; a filter that is an .AND. is evaluated operand by operand, stopping at the first false
// one, and each operand (or filter) text is evaluated at most once per record, its result shared by
// every tag that has it; each key is evaluated once per record (tags with the same key text, length
// and collation share the bytes). scratch: 2 * n ints; keys: n * keyStride bytes. With callback set
// the context's recordCallback is called once per record and tag. 0, or the first negative result.
[[nodiscard]] int tfile4scanTags(TAGTREE4* const* tags, SORTER4* sorts, int n, TABLE4* data,
                                 std::int32_t count, std::uint8_t* readBuf, int readLen,
                                 std::uint8_t* keys, int keyStride, int* scratch, int callback);

// Receives the key of tag k (numbered as in tags) for one record that passed the tag's filter; a
// negative result stops the scan and is returned.
using TAGS4SINK = int (*)(void* ctx, int k, std::int32_t recNo, const std::uint8_t* key);

// The pass of tfile4scanTags, each key handed to sink instead of a sort (no record callback).
[[nodiscard]] int tfile4scanTagsTo(TAGTREE4* const* tags, int n, TABLE4* data, std::int32_t count,
                                   std::uint8_t* readBuf, int readLen, std::uint8_t* keys,
                                   int keyStride, int* scratch, TAGS4SINK sink, void* ctx);

// The pass of tfile4scanTagsTo over records that the caller reads, one at a time, into the handle's
// record buffer (d4go, d4skip: the record's bytes and data->recNum), for whoever reads a table for
// another purpose and needs its keys too. tfile4feedStart binds the tags' expressions to data;
// tfile4feedRecord hands sink the keys of the current record (0, or the first negative result);
// tfile4feedEnd frees the feed. Between the first record and the end the feed holds the
// expression evaluation lock over stretches of records, as a pass does: the caller ends the feed on
// the thread that started it, and evaluations on other threads wait for the next stretch.
struct TAGS4FEED;
[[nodiscard]] int tfile4feedStart(TAGTREE4* const* tags, int n, TABLE4* data, TAGS4SINK sink,
                                  void* ctx, TAGS4FEED** feed);
[[nodiscard]] int tfile4feedRecord(TAGS4FEED* feed);
void tfile4feedEnd(TAGS4FEED* feed);
