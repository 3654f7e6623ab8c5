// Bottom-up build of one tag from the sort (see cdx_build.h).
#include "engine/index/cdx_build.h"

#include <cstring>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/file4.h"
#include "engine/index/sort4.h"
#include "engine/util4.h"

using namespace cdx;

namespace {

constexpr int kMaxLevels = 32;

// Each level owns one kBlockSize block inside b->levels, with the leaf at level 0, so `level` must
// stay below b->depth or the pointer runs past the allocation.
std::uint8_t* level_block(BUILD4* b, int level) { return b->levels + level * kBlockSize; }

// Sets the right link of the block at `at` (written earlier) to `to`: in the writer's buffer while the
// block is still there, else on disk.
int patch_right(BUILD4* b, std::int32_t at, std::int32_t to) {
  // The bytes the sequential writer holds but has not yet written, starting at file offset
  // seq.pos; with no buffer nothing is held.
  const std::int64_t held = b->seq.buffer == nullptr ? 0 : b->seq.working - b->seq.avail;
  // Patch in the buffer only when the whole block lies inside it. For example, with pos 1024 and
  // 1536 bytes held, a block at 1536 ends at 2048, which is at most 2560, so it is patched in
  // memory.
  if (at >= b->seq.pos && at + kBlockSize <= b->seq.pos + held) {
    put_le32(b->seq.buffer + (at - b->seq.pos) + kNodeRightOff, static_cast<std::uint32_t>(to));
    return 0;
  }
  std::uint8_t link[4];
  put_le32(link, static_cast<std::uint32_t>(to));
  // The block already reached the file, so only its four-byte right link is rewritten in place.
  return file4write(b->file, link, 4, at + static_cast<std::int64_t>(kNodeRightOff));
}

// Writes the block of a level at the next offset. last: 1 for the final block of its level (right
// link -1), else the right link is the following offset (patched later when needed).
int write_level_block(BUILD4* b, int level, std::uint16_t attr, bool last, std::int32_t* offset) {
  std::uint8_t* block = level_block(b, level);
  if (level == 0) {
    b->leaf.finish();
  } else {
    put_le16(block + kNodeCountOff, static_cast<std::uint16_t>(b->levelCount[level]));
  }
  // blockOffset is advanced first, so it always names the block just written. build4tag starts the
  // writer one block past it, which makes the first block land exactly there.
  b->blockOffset += kBlockSize;
  const std::int32_t off = b->blockOffset;
  put_le16(block + kNodeAttrOff, attr);
  put_le32(block + kNodeLeftOff, static_cast<std::uint32_t>(b->levelLeft[level]));
  put_le32(block + kNodeRightOff, static_cast<std::uint32_t>(last ? kNoBlock : off + kBlockSize));
  int rc = 0;
  const std::int32_t prev = b->levelLastWritten[level];
  // Another level's block came between this level's previous block and this one. For example, a
  // leaf at 1024, a branch at 1536 and the next leaf at 2048: the first leaf's right link of 1536
  // is patched to 2048.
  if (prev != kNoBlock && prev + kBlockSize != off) rc = patch_right(b, prev, off);
  if (rc == 0) rc = file4seqWrite(&b->seq, block, kBlockSize);
  b->levelLastWritten[level] = off;
  // The next block of this level takes this offset as its left link.
  b->levelLeft[level] = off;
  *offset = off;
  return rc;
}

int add_branch(BUILD4* b, int level, const std::uint8_t* key, std::uint32_t rec, std::int32_t child,
               bool may_flush);

// A full block at `level` goes to disk and passes its last key up.
int flush_level(BUILD4* b, int level) {
  std::int32_t off = 0;
  int rc = write_level_block(b, level, level == 0 ? kAttrLeaf : kAttrBranch, false, &off);
  if (rc < 0) return rc;
  if (level > 0) {
    // Only branch blocks are cleared here; the leaf is restarted by start_leaf after add_key
    // flushes it.
    std::memset(level_block(b, level), 0, kBlockSize);
    b->levelCount[level] = 0;
  }
  // The last key added (prevKey, prevRec) is the greatest key below the block just written, so it
  // becomes the block's entry one level up. The record number is cut to the leaves' width.
  return add_branch(b, level + 1, b->prevKey, b->prevRec & b->widths.rec_mask, off, true);
}

int add_branch(BUILD4* b, int level, const std::uint8_t* key, std::uint32_t rec, std::int32_t child,
               bool may_flush) {
  // A tree taller than the allocated level buffers cannot be built, so this is raised as an error
  // instead of writing past them.
  if (level >= b->depth) return error4raise(b->context, kErrInfo, loc4::i4reindex);
  if (level > b->maxLevel) b->maxLevel = level;
  put_branch_entry(level_block(b, level), b->keyLen, b->levelCount[level]++, key, rec, child);
  // finish_tag passes false so the closing blocks are not written as non-last blocks. A full
  // branch is written at once, which can cascade upward.
  if (may_flush && b->levelCount[level] == b->branchCap) return flush_level(b, level);
  return 0;
}

void start_leaf(BUILD4* b, const TAGTREE4* tag) {
  b->leaf.start(level_block(b, 0), b->widths, b->keyLen, tag->pad, tag->noTrail != 0);
  put_le32(level_block(b, 0) + kNodeLeftOff, static_cast<std::uint32_t>(b->levelLeft[0]));
}

int add_key(BUILD4* b, const TAGTREE4* tag, const std::uint8_t* key, std::uint32_t rec) {
  // When the key does not fit, the leaf is written, a fresh one is started and the key is retried
  // there; failing again means a single key cannot fit in an empty leaf.
  if (!b->leaf.add(key, rec, b->prevKey, b->leaf.last_trail())) {
    const int rc = flush_level(b, 0);
    if (rc < 0) return rc;
    start_leaf(b, tag);
    if (!b->leaf.add(key, rec, b->prevKey, 0)) return error4raise(b->context, kErrInfo, loc4::i4reindex);
  }
  std::memcpy(b->prevKey, key, static_cast<std::size_t>(b->keyLen));
  b->prevRec = rec;
  b->hasPrev = 1;
  return 0;
}

// Writes the partly filled block of every level, each passing the last key up; the top one is root.
int finish_tag(BUILD4* b, TAGTREE4* tag) {
  std::int32_t off = 0;
  // Every key fit in one leaf, or the sort was empty, so that leaf is both root and leaf.
  if (b->maxLevel == 0) {
    const int rc = write_level_block(b, 0, kAttrRoot | kAttrLeaf, true, &off);
    tag->root = off;
    return rc;
  }
  // Levels must go upward: writing a level adds its entry to the level above before that level is
  // written.
  for (int level = 0; level <= b->maxLevel; ++level) {
    const bool top = level == b->maxLevel;
    const std::uint16_t attr = top ? kAttrRoot : level == 0 ? kAttrLeaf : kAttrBranch;
    int rc = write_level_block(b, level, attr, true, &off);
    if (rc == 0 && !top) rc = add_branch(b, level + 1, b->prevKey, b->prevRec & b->widths.rec_mask, off, false);
    if (rc < 0) return rc;
  }
  tag->root = off;
  return 0;
}

// What a duplicate key in a unique tag does under the tag's code: 0 skip it, else the result.
int duplicate_result(BUILD4* b, const TAGTREE4* tag, int uniqueCode) {
  // Codes 15 and 20 stop with kRetUnique, -340 and -360 raise a unique-key error naming the tag,
  // and every other code skips the duplicate.
  switch (uniqueCode) {
    case 15:
    case 20:
      return kRetUnique;
    case -340:
    case -360:
      return error4raiseText(b->context, kErrUnique, loc4::tagCreate, tag->alias);
    default:
      return 0;
  }
}

}  // namespace

int build4init(BUILD4* b, INDEXREF4* index, int depth, int maxKeyLen) {
  CODE4* c4 = index->data->context;
  *b = BUILD4{};
  b->context = c4;
  b->index = index;
  b->file = index->file;
  // Depth is clamped because the per-level arrays in BUILD4 hold 32 entries.
  if (depth > kMaxLevels) depth = kMaxLevels;
  b->depth = depth;
  b->seqBufferLen = static_cast<int>(c4->sortBufferSize < 4096 ? 4096 : c4->sortBufferSize);
  b->levels = static_cast<std::uint8_t*>(u4allocErDefault(c4, static_cast<std::size_t>(depth) * kBlockSize));
  b->seqBuffer = static_cast<std::uint8_t*>(u4allocErDefault(c4, static_cast<std::size_t>(b->seqBufferLen)));
  b->prevKey = static_cast<std::uint8_t*>(u4allocErDefault(c4, static_cast<std::size_t>(maxKeyLen) + 1));
  // If any allocation fails, all three buffers are released together and the build cannot start.
  if (b->levels == nullptr || b->seqBuffer == nullptr || b->prevKey == nullptr) {
    build4free(b);
    return kErrMemory;
  }
  return 0;
}

void build4free(BUILD4* b) {
  u4free(b->levels);
  u4free(b->seqBuffer);
  u4free(b->prevKey);
  b->levels = nullptr;
  b->seqBuffer = nullptr;
  b->prevKey = nullptr;
}

int build4tag(BUILD4* b, TAGTREE4* tag, SORTER4* sort, int uniqueCode, std::uint32_t maxRecNo) {
  b->keyLen = tag->keyLen;
  b->widths = build_widths(b->keyLen, maxRecNo);
  b->branchLen = b->keyLen + 8;
  b->branchCap = branch_capacity(b->keyLen);
  b->maxLevel = 0;
  b->hasPrev = 0;
  b->prevRec = 0;
  // Before the first key, prevKey is all pad bytes; hasPrev stays 0, so no duplicate is matched
  // against it.
  std::memset(b->prevKey, tag->pad, static_cast<std::size_t>(b->keyLen));
  std::memset(b->levels, 0, static_cast<std::size_t>(b->depth) * kBlockSize);
  // The per-level state is left over from the previous tag of the same build, so it is reset for
  // each tag.
  for (int i = 0; i < kMaxLevels; ++i) {
    b->levelCount[i] = 0;
    b->levelLeft[i] = kNoBlock;
    b->levelLastWritten[i] = kNoBlock;
  }
  int rc = file4seqWriteInit(&b->seq, b->file, b->seqBuffer, static_cast<std::uint32_t>(b->seqBufferLen),
                             b->blockOffset + kBlockSize);
  if (rc < 0) return rc;
  start_leaf(b, tag);
  // The sort hands out keys in order, so a duplicate can only equal the key just added.
  const bool unique = (tag->typeCode & kOptUnique) != 0;
  for (;;) {
    const std::uint8_t* entry = nullptr;
    rc = sort4get(sort, &entry);
    if (rc == r4done) break;
    if (rc < 0) return rc;
    const auto rec = static_cast<std::uint32_t>(sort4entryRecNo(sort, entry));
    if (unique && b->hasPrev && std::memcmp(entry, b->prevKey, static_cast<std::size_t>(b->keyLen)) == 0) {
      rc = duplicate_result(b, tag, uniqueCode);
      if (rc != 0) return rc;
      continue;
    }
    rc = add_key(b, tag, entry, rec);
    if (rc < 0) return rc;
  }
  rc = finish_tag(b, tag);
  // tag->root is already set, but the last blocks sit in the writer's buffer until this flush.
  if (rc == 0) rc = file4seqWriteFlush(&b->seq);
  return rc;
}
