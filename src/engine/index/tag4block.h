// Blocks of an open index in memory, and the path of each tag (internal to the tag operations).
//
// A block is held decoded: keys back to back, record numbers, child offsets for a branch; the raw
// 512 bytes are rebuilt from that when the block is written. Every block read from the file is
// checked first (counts, bit widths, masks, free bytes, sibling offsets inside the file).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/index/cdx_block.h"
#include "engine/index/index4.h"
#include "engine/lock4.h"

struct TBLOCK4 {
  std::int32_t offset = 0;
  TAGTREE4* tag = nullptr;
  bool dirty = false;
  std::uint16_t attr = 0;
  std::int32_t left = cdx::kNoBlock;
  std::int32_t right = cdx::kNoBlock;
  int n = 0;
  std::vector<std::uint8_t> keys;     // n * keyLen
  std::vector<std::uint32_t> recs;    // n
  std::vector<std::int32_t> child;    // n, branches only
  cdx::LeafWidths widths;             // leaves only
  bool leaf() const { return (attr & cdx::kAttrLeaf) != 0; }
  bool root() const { return (attr & cdx::kAttrRoot) != 0; }
  const std::uint8_t* key(int i, int keyLen) const { return keys.data() + static_cast<std::size_t>(i) * keyLen; }
};

struct TPATH4 {
  std::int32_t offset;
  int pos;
};

struct TAGSTATE4 {
  std::vector<TPATH4> path;  // root first; empty: no path
  int rootDirty = 0;         // the root offset must be written into the tag header
  int stale = 0;             // the leaf moved sideways: the branch positions of the path are old
  std::string refused;       // why the tag cannot be read (a kind this engine does not describe)
};

// A leaf as last encoded, with everything its bytes depend on: a leaf whose contents are the same
// again encodes to the same bytes, so an insert's room check leaves the write at the next unlock
// nothing to encode. Kept by content, never by which block it was: a match is exact or not used.
struct LEAFIMAGE4 {
  const TAGTREE4* tag = nullptr;  // null: no image
  int keyLen = 0;
  std::uint8_t pad = 0;
  bool noTrail = false;
  std::uint16_t attr = 0;
  std::int32_t left = 0, right = 0;
  int n = 0;
  cdx::LeafWidths widths;
  std::vector<std::uint8_t> keys;
  std::vector<std::uint32_t> recs;
  bool fits = false;  // false: the entries did not fit, raw is not a block
  std::uint8_t raw[cdx::kBlockSize];
};

struct INDEX4STATE {
  LOCK4INDEX lock;                                   // linked into the data file's indexLocks
  int lockLinked = 0;
  std::unordered_map<std::int32_t, std::unique_ptr<TBLOCK4>> cache;
  std::unordered_map<const TAGTREE4*, TAGSTATE4> tags;
  // Offsets of the blocks marked dirty since the last write_dirty, so that a flush writes those
  // without walking the whole cache (an offset may repeat, or name a block since freed).
  std::vector<std::int32_t> dirtyList;
  std::uint32_t versionNew = 0;                      // version to write; == versionWritten when none
  int changed = 0;                                   // blocks or header changed since the last flush
  std::string lastFault;                             // the fault that asked for the last restart
  // write_dirty's working lists, kept so that a flush at every unlock allocates nothing
  std::vector<std::int32_t> writeList;
  std::vector<TBLOCK4*> writeRun;
  std::vector<std::uint8_t> writeRaw;
  LEAFIMAGE4 images[4];                              // leaves encoded lately (encode_leaf)
  int nextImage = 0;                                 // the image the next new encoding replaces
};

namespace tag4 {

inline constexpr int kRetRestart = -99999;  // internal, never returned: start the operation again
inline constexpr int kMaxDepth = 32;
inline constexpr std::size_t kCacheLimit = 32768;

CODE4* context(const TAGTREE4* t);
INDEX4STATE* state(INDEXREF4* i);  // created on first use; null when out of memory (raised)
TAGSTATE4& tstate(TAGTREE4* t);
// 1 when another process may change the file right now (shared and not locked by this process).
bool volatile_file(INDEXREF4* i);

// Reads (or finds) the block at offset for tag t. expectRoot: the block must be the root. 0, kRetRestart
// (shared file changed under us), or negative (-310 raised with a detail).
int load(TAGTREE4* t, std::int32_t offset, TBLOCK4** out);
// A new, empty block from index4extend (added to the cache, dirty). 0 or negative.
int make_block(TAGTREE4* t, TBLOCK4** out, bool leaf);
// Encodes a leaf into raw bytes; false when the entries do not fit in 488 bytes. A leaf encoded
// lately with the same contents is copied from its image in the index's state.
bool encode_leaf(const TAGTREE4* t, const TBLOCK4& b, std::uint8_t* raw);
void encode_branch(const TAGTREE4* t, const TBLOCK4& b, std::uint8_t* raw);
// Marks a block of the cache changed: it is written at the next write_dirty.
void set_dirty(TBLOCK4* b);
// Writes every dirty block of the index, in ascending order, blocks that follow each other in the
// file with one write: 0 or the first error (blocks not written stay dirty).
int write_dirty(INDEXREF4* i);
// Drops the cache (writing dirty blocks first) and every tag's path.
int drop_cache(INDEXREF4* i);
// Frees a block: written with the free-list link, removed from the cache. 0 or negative.
int free_block(TAGTREE4* t, TBLOCK4* b);
// Raises -310 with a detail for the tag's file.
int corrupt(TAGTREE4* t, const std::string& detail);
// Fault on a shared file: restart when another process may be writing, else -310.
int fault(TAGTREE4* t, const std::string& detail, int location);
// Marks the index changed (version counter to be raised).
void mark_changed(TAGTREE4* t);
// Trims the cache when it grew too large (between operations only).
int trim(INDEXREF4* i);
// Widths for a new leaf made by key maintenance.
cdx::LeafWidths new_widths(const TAGTREE4* t);
// The root offset, read from the tag header when not known.
int root_offset(TAGTREE4* t, std::int32_t* out);

}  // namespace tag4
