// The block cache of an open index: reading and checking blocks, writing changed ones back, taking
// new blocks and freeing old ones.
#include "engine/index/tag4block.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/file4.h"
#include "engine/index/cdx_format.h"
#include "engine/index/tag4.h"

using namespace cdx;

namespace tag4 {

CODE4* context(const TAGTREE4* t) { return t->indexFile->file->context; }

// Creates the index's shared state on first use; if the allocation fails it raises kErrMemory and
// returns null, which load and make_block turn into kErrMemory. A new state starts with versionNew
// equal to the file's versionOld, and its lock is tied to this file and index.
INDEX4STATE* state(INDEXREF4* i) {
  if (i->state == nullptr) {
    i->state = new (std::nothrow) INDEX4STATE();
    if (i->state == nullptr) {
      (void)error4raise(i->file->context, kErrMemory, loc4::index4open);
      return nullptr;
    }
    i->state->versionNew = i->versionOld;
    i->state->lock.file = i->file;
    i->state->lock.index = i;
  }
  return i->state;
}

// The map's operator[] default-constructs the tag's entry the first time a tag is looked up.
TAGSTATE4& tstate(TAGTREE4* t) { return state(t->indexFile)->tags[t]; }

// Only a file with shareMode 0 that this state's lock does not hold counts as one another process
// may be changing. The same holds while no state exists yet.
bool volatile_file(INDEXREF4* i) {
  if (i->file->shareMode != 0) return false;
  INDEX4STATE* s = i->state;
  return s == nullptr || s->lock.holder == 0;
}

// Always raises kErrIndex at loc4::indexCorrupt, with "tag alias: detail" as text. It names the
// display name when there is one, else the index name.
int corrupt(TAGTREE4* t, const std::string& detail) {
  INDEXREF4* i = t->indexFile;
  const std::string text = std::string("tag ") + t->alias + ": " + detail;
  return error4raiseText(i->file->context, kErrIndex, loc4::indexCorrupt,
                         i->file->displayName != nullptr ? i->file->displayName : i->name, text.c_str());
}

// On a file another process may be changing, the detail goes to lastFault and kRetRestart asks the
// caller to start again from a fresh read. Otherwise it raises like corrupt, but at the given
// location.
int fault(TAGTREE4* t, const std::string& detail, int location) {
  INDEXREF4* i = t->indexFile;
  if (volatile_file(i)) {
    if (i->state != nullptr) i->state->lastFault = detail;
    return kRetRestart;
  }
  const std::string text = std::string("tag ") + t->alias + ": " + detail;
  return error4raiseText(i->file->context, kErrIndex, location,
                         i->file->displayName != nullptr ? i->file->displayName : i->name, text.c_str());
}

namespace {

// The file length is read once and kept in i->eof; only a value of zero or below makes it read
// again.
std::int64_t limit_of(INDEXREF4* i) {
  if (i->eof <= 0) i->eof = file4len(i->file);
  return i->eof;
}

// With 512-byte blocks and a 2048-byte file, offsets 512, 1024 and 1536 pass. Offset 0 (the file
// header), 2048 (past the end) and 700 (not aligned) fail.
bool offset_ok(INDEXREF4* i, std::int32_t off) {
  return off >= kBlockSize && off % kBlockSize == 0 && static_cast<std::int64_t>(off) + kBlockSize <= limit_of(i);
}

bool sibling_ok(INDEXREF4* i, std::int32_t off) { return off == kNoBlock || offset_ok(i, off); }

}  // namespace

// A cache hit is returned only when the block belongs to this tag. On a miss the block is read,
// checked and decoded, and it enters the cache only after every check has passed. A refused block
// is never cached, so a restart reads it from the file again.
int load(TAGTREE4* t, std::int32_t offset, TBLOCK4** out) {
  INDEXREF4* i = t->indexFile;
  INDEX4STATE* s = state(i);
  if (s == nullptr) return kErrMemory;
  auto it = s->cache.find(offset);
  if (it != s->cache.end()) {
    if (it->second->tag != t) return fault(t, "block " + std::to_string(offset) + " belongs to two tags", loc4::indexCorrupt);
    *out = it->second.get();
    return 0;
  }
  if (!offset_ok(i, offset)) return fault(t, "block offset " + std::to_string(offset) + " outside the file", loc4::indexCorrupt);
  std::uint8_t raw[kBlockSize];
  // A short read with an error already raised returns that error rather than calling the block
  // corrupt.
  if (file4read(i->file, raw, kBlockSize, offset) != kBlockSize) {
    CODE4* c4 = i->file->context;
    if (code4inError(c4)) return c4->errorCode;
    return fault(t, "block " + std::to_string(offset) + " cut short by the end of the file", loc4::indexCorrupt);
  }
  const NodeHeader h = read_node_header(raw);
  const std::string where = "block " + std::to_string(offset) + ": ";
  // Bits above 0x02 are set by some other programs; only root and leaf matter here.
  if (h.attr > 7) return fault(t, where + "attributes " + std::to_string(h.attr), loc4::indexCorrupt);
  if (!sibling_ok(i, h.left) || !sibling_ok(i, h.right) || h.left == offset || h.right == offset)
    return fault(t, where + "sibling offset outside the file", loc4::indexCorrupt);
  auto b = std::make_unique<TBLOCK4>();
  b->offset = offset;
  b->tag = t;
  // Only the root and leaf bits are kept, so bits set by other programs are dropped when the block
  // is written back.
  b->attr = static_cast<std::uint16_t>(h.attr & (kAttrRoot | kAttrLeaf));
  b->left = h.left;
  b->right = h.right;
  const int keyLen = t->keyLen;
  if ((h.attr & kAttrLeaf) != 0) {
    LeafKeys leaf;
    const std::string err = decode_leaf_keys(raw, keyLen, t->pad, leaf);
    if (!err.empty()) return fault(t, where + err, loc4::indexCorrupt);
    // The leaf's field widths are kept from its header, so re-encoding uses the same layout unless
    // insert widens it.
    b->widths.rec_bits = raw[kLeafRecBitsOff];
    b->widths.dup_bits = raw[kLeafDupBitsOff];
    b->widths.trail_bits = raw[kLeafTrailBitsOff];
    b->widths.bytes_per_entry = raw[kLeafEntryBytesOff];
    b->widths.rec_mask = le32(raw + kLeafRecMaskOff);
    b->widths.dup_mask = raw[kLeafDupMaskOff];
    b->widths.trail_mask = raw[kLeafTrailMaskOff];
    b->n = leaf.count;
    // The decoder's flat arrays are the block's own layout: n keys of keyLen bytes, n records.
    leaf.keys.resize(static_cast<std::size_t>(b->n) * keyLen);
    leaf.recs.resize(static_cast<std::size_t>(b->n));
    b->keys = std::move(leaf.keys);
    b->recs = std::move(leaf.recs);
  } else {
    std::vector<BranchEntry> entries;
    const std::string err = decode_branch(raw, keyLen, entries);
    if (!err.empty()) return fault(t, where + err, loc4::indexCorrupt);
    // The branch's count comes from its header; its decoded entries are copied into the same flat
    // layout leaves use.
    b->n = h.count;
    b->keys.resize(static_cast<std::size_t>(b->n) * keyLen);
    b->recs.resize(static_cast<std::size_t>(b->n));
    b->child.resize(static_cast<std::size_t>(b->n));
    for (int k = 0; k < b->n; ++k) {
      const auto& e = entries[static_cast<std::size_t>(k)];
      std::memcpy(b->keys.data() + static_cast<std::size_t>(k) * keyLen, e.key.data(), static_cast<std::size_t>(keyLen));
      b->recs[static_cast<std::size_t>(k)] = e.rec_no;
      b->child[static_cast<std::size_t>(k)] = e.child;
    }
  }
  // Only the root may be empty, as the root of an empty tag.
  if (b->n == 0 && (h.attr & kAttrRoot) == 0) return fault(t, where + "empty block that is not the root", loc4::indexCorrupt);
  *out = b.get();
  // The returned pointer stays valid while the cache holds the block; trim, drop_cache, free_block
  // and make_block's erase can release it.
  s->cache.emplace(offset, std::move(b));
  return 0;
}

// The record-number field is sized for the data file's record count. A negative header count falls
// back to the handle's numRecs. The tag list's "records" are tag header offsets, so its largest
// value is nTags * kTagHeaderSize. A count still negative becomes 0.
LeafWidths new_widths(const TAGTREE4* t) {
  std::int32_t count = 0;
  if (t->indexFile->dataFile != nullptr) count = t->indexFile->dataFile->header.numRecs;
  if (count < 0) count = t->indexFile->dataFile->numRecs;
  if (t->alias[0] == 0 || (t->typeCode & kOptTagList) != 0) count = t->indexFile->nTags * kTagHeaderSize;
  return maintenance_widths(t->keyLen, static_cast<std::uint32_t>(count < 0 ? 0 : count));
}

namespace {

// Whether the free list's head may be given out. It comes from the file, and a damaged head that names
// a block in use would have that block overwritten by whatever the split puts there: so it must be a
// whole block past the file header and every tag header, inside the file, no block we hold as in use
// (cached, or a tag's root), and read as a freed block: a freed block holds the next link and zeros,
// where a node in use has its sibling links (-1 or an offset past the headers, never 0). A block that
// fails is never taken; the list is dropped and the file grows instead (at worst some room is lost).
// 1 usable, 0 not, negative when the file could not be read (raised).
int free_head_usable(INDEXREF4* i, std::int32_t head) {
  if (head < kTagHeaderSize || head % kBlockSize != 0) return 0;
  // The head may not lie inside any tag's header or be any tag's root.
  for (int k = 0; k < i->nTags; ++k) {
    const TAGTREE4& t = i->tags[k];
    if (head >= t.headerOffset && head < static_cast<std::int64_t>(t.headerOffset) + kTagHeaderSize) return 0;
    if (head == t.root) return 0;
  }
  if (head == i->tagIndex.root) return 0;
  if (i->state != nullptr && i->state->cache.count(head) != 0) return 0;
  const std::int64_t len = file4len(i->file);
  if (len < 0) return -1;
  if (static_cast<std::int64_t>(head) + kBlockSize > len) return 0;
  // Only the node header is read. From kNodeLeftOff on it must be all zeros; bytes before that
  // hold the free-list link and are not checked.
  std::uint8_t raw[kNodeHeaderLen];
  if (file4read(i->file, raw, sizeof raw, head) != sizeof raw) return code4inError(i->file->context) ? -1 : 0;
  for (std::size_t k = kNodeLeftOff; k < sizeof raw; ++k)
    if (raw[k] != 0) return 0;
  return 1;
}

}  // namespace

// A free-list head that fails the checks is cleared and the header is marked dirty, so the cleared
// head reaches the file. Any cached block at the offset index4extend gives is erased, so no stale
// copy shadows the new block. The new block starts dirty, and the index is marked changed.
int make_block(TAGTREE4* t, TBLOCK4** out, bool leaf) {
  INDEXREF4* i = t->indexFile;
  INDEX4STATE* s = state(i);
  if (s == nullptr) return kErrMemory;
  if (i->tagIndex.freeList != 0) {
    const int usable = free_head_usable(i, i->tagIndex.freeList);
    // Returns the context's error when it is negative, else -1.
    if (usable < 0) return context(t)->errorCode < 0 ? context(t)->errorCode : -1;
    if (usable == 0) {
      i->tagIndex.freeList = 0;
      i->headerDirty = 1;
    }
  }
  const std::int32_t off = index4extend(i);
  if (off < 0) return off;
  s->cache.erase(off);
  auto b = std::make_unique<TBLOCK4>();
  b->offset = off;
  b->tag = t;
  b->attr = leaf ? kAttrLeaf : kAttrBranch;
  if (leaf) b->widths = new_widths(t);
  *out = b.get();
  s->cache.emplace(off, std::move(b));
  set_dirty(*out);
  s->changed = 1;
  return 0;
}

namespace {

bool same_widths(const LeafWidths& a, const LeafWidths& b) {
  return a.rec_bits == b.rec_bits && a.dup_bits == b.dup_bits && a.trail_bits == b.trail_bits &&
         a.bytes_per_entry == b.bytes_per_entry && a.rec_mask == b.rec_mask && a.dup_mask == b.dup_mask &&
         a.trail_mask == b.trail_mask;
}

// A stored encoding is reused only when every input to the encoder matches: tag, key length, pad,
// trailing mode, header fields, widths, keys and records.
bool image_of(const LEAFIMAGE4& m, const TAGTREE4* t, const TBLOCK4& b) {
  return m.tag == t && m.keyLen == t->keyLen && m.pad == t->pad && m.noTrail == (t->noTrail != 0) &&
         m.attr == b.attr && m.left == b.left && m.right == b.right && m.n == b.n &&
         same_widths(m.widths, b.widths) && m.keys == b.keys && m.recs == b.recs;
}

// Each key is added with the previous key (the first key with itself), from which the writer takes
// the shared prefix. False means the entries do not fit in one block.
bool encode_leaf_bytes(const TAGTREE4* t, const TBLOCK4& b, std::uint8_t* raw) {
  const int keyLen = t->keyLen;
  LeafWriter w;
  w.start(raw, b.widths, keyLen, t->pad, t->noTrail != 0);
  const std::uint8_t* prev = nullptr;
  for (int k = 0; k < b.n; ++k) {
    const std::uint8_t* key = b.key(k, keyLen);
    if (!w.add(key, b.recs[static_cast<std::size_t>(k)], prev != nullptr ? prev : key, w.last_trail())) return false;
    prev = key;
  }
  w.finish();
  write_node_header(raw, NodeHeader{b.attr, static_cast<std::uint16_t>(b.n), b.left, b.right});
  return true;
}

}  // namespace

// Results are kept in a small ring of images and replaced in turn through nextImage. This lets the
// repeated fits checks during a split, and the later write, reuse the bytes. A failed fit is
// remembered too, but without bytes. Without index state the leaf is simply encoded.
bool encode_leaf(const TAGTREE4* t, const TBLOCK4& b, std::uint8_t* raw) {
  INDEX4STATE* s = t->indexFile != nullptr ? t->indexFile->state : nullptr;
  if (s == nullptr) return encode_leaf_bytes(t, b, raw);
  for (const LEAFIMAGE4& m : s->images)
    if (image_of(m, t, b)) {
      if (m.fits) std::memcpy(raw, m.raw, kBlockSize);
      return m.fits;
    }
  LEAFIMAGE4& m = s->images[s->nextImage];
  s->nextImage = (s->nextImage + 1) % static_cast<int>(std::size(s->images));
  m.fits = encode_leaf_bytes(t, b, raw);
  m.tag = t;
  m.keyLen = t->keyLen;
  m.pad = t->pad;
  m.noTrail = t->noTrail != 0;
  m.attr = b.attr;
  m.left = b.left;
  m.right = b.right;
  m.n = b.n;
  m.widths = b.widths;
  m.keys = b.keys;
  m.recs = b.recs;
  if (m.fits) std::memcpy(m.raw, raw, kBlockSize);
  return m.fits;
}

void encode_branch(const TAGTREE4* t, const TBLOCK4& b, std::uint8_t* raw) {
  // Zeroing first leaves the unused part of the block all zeros.
  std::memset(raw, 0, kBlockSize);
  write_node_header(raw, NodeHeader{b.attr, static_cast<std::uint16_t>(b.n), b.left, b.right});
  for (int k = 0; k < b.n; ++k)
    put_branch_entry(raw, t->keyLen, k, b.key(k, t->keyLen), b.recs[static_cast<std::size_t>(k)],
                     b.child[static_cast<std::size_t>(k)]);
}

// A block's offset goes on dirtyList once, when it turns from clean to dirty. The block's index
// state must already exist.
void set_dirty(TBLOCK4* b) {
  if (b->dirty) return;
  b->dirty = true;
  b->tag->indexFile->state->dirtyList.push_back(b->offset);
}

namespace {

// Encodes a dirty block into raw: 0, or -310 raised when a leaf no longer fits its block.
int encode(TBLOCK4* b, std::uint8_t* raw) {
  if (!b->leaf()) {
    encode_branch(b->tag, *b, raw);
    return 0;
  }
  if (encode_leaf(b->tag, *b, raw)) return 0;
  return corrupt(b->tag, "leaf " + std::to_string(b->offset) + " overfull");
}

// Dirty blocks that follow each other in the file are written together, up to this many at once.
constexpr std::size_t kWriteRun = 16;

}  // namespace

// Takes the dirty list by swapping, so blocks dirtied meanwhile go on a fresh list, then sorts it
// and drops duplicates. Adjacent blocks, up to kWriteRun at a time, go out as one write. Example:
// dirty 1536, 512, 1024, 4096 sort to 512, 1024, 1536, 4096. That gives one 1536-byte write at 512
// and one block at 4096.
int write_dirty(INDEXREF4* i) {
  INDEX4STATE* s = i->state;
  if (s == nullptr || s->dirtyList.empty()) return 0;
  std::vector<std::int32_t>& list = s->writeList;
  list.clear();
  list.swap(s->dirtyList);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  std::vector<TBLOCK4*>& run = s->writeRun;
  run.clear();
  std::vector<std::uint8_t>& raw = s->writeRaw;
  int first = 0;
  // Writes the run gathered so far as one piece; its blocks stay dirty (and listed) on failure.
  const auto flush_run = [&]() {
    if (run.empty()) return;
    raw.resize(run.size() * kBlockSize);
    std::size_t n = 0;
    int rc = 0;
    for (; n < run.size() && rc == 0; ++n) rc = encode(run[n], raw.data() + n * kBlockSize);
    // The loop has already counted the failed block. For a run of three whose second block fails,
    // n ends at 2 and becomes 1, so only the first block is written.
    if (rc < 0) --n;  // the block that failed is not written
    if (n > 0) {
      const int wrc = file4write(i->file, raw.data(), static_cast<std::uint32_t>(n * kBlockSize), run[0]->offset);
      if (wrc < 0 && rc == 0) rc = wrc;
      if (wrc == 0)
        for (std::size_t k = 0; k < n; ++k) run[k]->dirty = false;
    }
    // Blocks still dirty go back on dirtyList, so the next call tries them again.
    for (TBLOCK4* b : run)
      if (b->dirty) s->dirtyList.push_back(b->offset);
    // Only the first error is returned, and later runs are still written.
    if (rc < 0 && first == 0) first = rc;
    run.clear();
  };
  for (const std::int32_t off : list) {
    auto it = s->cache.find(off);
    if (it == s->cache.end() || !it->second->dirty) continue;  // freed, or written meanwhile
    TBLOCK4* b = it->second.get();
    if (!run.empty() && (run.back()->offset + kBlockSize != off || run.size() >= kWriteRun)) flush_run();
    run.push_back(b);
  }
  flush_run();
  return first;
}

// If the write fails, nothing is dropped, so no change is lost. Every path is cleared because its
// offsets name blocks no longer cached.
int drop_cache(INDEXREF4* i) {
  if (i->state == nullptr) return 0;
  const int rc = write_dirty(i);
  if (rc < 0) return rc;
  i->state->cache.clear();
  for (auto& [t, ts] : i->state->tags) ts.path.clear();
  return 0;
}

// Runs only once the cache holds at least kCacheLimit blocks. It writes first so the dropped
// blocks are clean. Blocks on any tag's path survive; every other block, and any pointer to it, is
// released.
int trim(INDEXREF4* i) {
  if (i->state == nullptr || i->state->cache.size() < kCacheLimit) return 0;
  const int rc = write_dirty(i);
  if (rc < 0) return rc;
  // Keep the blocks on the tags' paths; drop the rest.
  std::unordered_map<std::int32_t, std::unique_ptr<TBLOCK4>> keep;
  for (auto& [t, ts] : i->state->tags)
    for (const TPATH4& p : ts.path) {
      auto it = i->state->cache.find(p.offset);
      if (it != i->state->cache.end()) keep.emplace(p.offset, std::move(it->second));
    }
  i->state->cache.swap(keep);
  return 0;
}

int free_block(TAGTREE4* t, TBLOCK4* b) {
  INDEXREF4* i = t->indexFile;
  std::uint8_t raw[kBlockSize];
  std::memset(raw, 0, kBlockSize);
  // A freed block holds the old head as its link and zeros after it, which is the form
  // free_head_usable looks for.
  put_le32(raw, static_cast<std::uint32_t>(i->tagIndex.freeList));
  const std::int32_t off = b->offset;
  const int rc = file4write(i->file, raw, kBlockSize, off);
  if (rc < 0) return rc;
  // The head moves only after the write succeeds. The cache entry is erased, so b must not be used
  // afterwards. A dirty offset left on dirtyList is skipped by write_dirty because it is no longer
  // cached.
  i->tagIndex.freeList = off;
  i->headerDirty = 1;
  i->state->cache.erase(off);
  return 0;
}

void mark_changed(TAGTREE4* t) {
  INDEXREF4* i = t->indexFile;
  INDEX4STATE* s = i->state;
  // Any number of changes before the version is written raise it by one over what was last read.
  s->versionNew = i->versionOld + 1;
  s->changed = 1;
}

// The root offset is read from the first four bytes of the tag header only while t->root is zero
// or below, then kept.
int root_offset(TAGTREE4* t, std::int32_t* out) {
  if (t->root <= 0) {
    std::uint8_t b[4];
    INDEXREF4* i = t->indexFile;
    if (file4read(i->file, b, 4, t->headerOffset) != 4) {
      CODE4* c4 = i->file->context;
      if (code4inError(c4)) return c4->errorCode;
      return fault(t, "tag header cut short", loc4::indexCorrupt);
    }
    t->root = static_cast<std::int32_t>(le32(b));
  }
  *out = t->root;
  return 0;
}

}  // namespace tag4
