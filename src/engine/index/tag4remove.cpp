// Removing a key from a tag: the entry leaves its block, a block left empty is freed (its neighbours
// linked to each other, its parent entry removed in turn), and the root, never freed, becomes an empty
// leaf when its last entry goes.
#include <cstring>

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/expr/expr4.h"
#include "engine/index/cdx_build.h"
#include "engine/index/cdx_format.h"
#include "engine/index/tag4.h"
#include "engine/index/tag4internal.h"

using namespace cdx;

namespace tag4 {

int fix_up(TAGTREE4* t, std::size_t level);

namespace {

// Removes the entry at path[level].pos from the block at path[level]; a block left empty is
// unlinked and freed and the parent's entry for it is removed by recursing one level up.
int remove_at(TAGTREE4* t, std::size_t level) {
  TAGSTATE4& ts = tstate(t);
  const int keyLen = t->keyLen;
  TBLOCK4* b = nullptr;
  int rc = load(t, ts.path[level].offset, &b);
  if (rc < 0) return rc;
  const int pos = ts.path[level].pos;
  // A position outside 0 to n - 1 means the path does not name an entry.
  if (pos < 0 || pos >= b->n) return corrupt(t, "no entry to remove");
  b->keys.erase(b->keys.begin() + static_cast<std::ptrdiff_t>(pos) * keyLen,
                b->keys.begin() + static_cast<std::ptrdiff_t>(pos + 1) * keyLen);
  b->recs.erase(b->recs.begin() + pos);
  if (!b->leaf()) b->child.erase(b->child.begin() + pos);
  --b->n;
  set_dirty(b);
  if (b->n > 0) {
    // Removing the last entry changes the block's greatest entry, so fix_up is run with the
    // position on the new last entry, then the position is put after the last. Example: n 5, pos
    // 4; after the erase n is 4, fix_up sees pos 3, and pos returns to 4.
    if (pos == b->n) {
      ts.path[level].pos = b->n - 1;
      rc = fix_up(t, level);
      ts.path[level].pos = b->n;
      return rc;
    }
    return 0;
  }
  // The root, or the top of the path, is never freed: it becomes an empty root leaf with no
  // siblings and fresh widths, and the path is cut to it at position 0.
  if (b->root() || level == 0) {
    b->attr = kAttrRoot | kAttrLeaf;
    b->left = kNoBlock;
    b->right = kNoBlock;
    b->child.clear();
    b->widths = new_widths(t);
    ts.path.resize(1);
    ts.path[0].pos = 0;
    return 0;
  }
  const std::int32_t left = b->left, right = b->right;
  // The neighbours are joined before the free so that the sibling chain skips the block: with L,
  // b, R in order, L.right becomes R and R.left becomes L.
  if (left != kNoBlock) {
    TBLOCK4* l = nullptr;
    rc = load(t, left, &l);
    if (rc < 0) return rc;
    l->right = right;
    set_dirty(l);
  }
  if (right != kNoBlock) {
    TBLOCK4* r = nullptr;
    rc = load(t, right, &r);
    if (rc < 0) return rc;
    r->left = left;
    set_dirty(r);
  }
  // b is fetched again by its offset after the neighbour loads, before it is freed.
  rc = load(t, ts.path[level].offset, &b);
  if (rc < 0) return rc;
  rc = free_block(t, b);
  if (rc < 0) return rc;
  // The path now ends at the parent, whose position names the entry for the freed child; that
  // entry is removed in turn, which may free the parent too.
  ts.path.resize(level);
  return remove_at(t, level - 1);
}

}  // namespace

int remove_current(TAGTREE4* t) {
  mark_changed(t);
  const int rc = remove_at(t, tstate(t).path.size() - 1);
  // The path may now end in a branch or past an entry; the next operation starts afresh.
  tstate(t).path.clear();
  return rc;
}

}  // namespace tag4

using namespace tag4;

int tfile4remove(TAGTREE4* tag, const std::uint8_t* key, std::int32_t recNo) {
  if (tag == nullptr || key == nullptr) return error4raise(tag != nullptr ? context(tag) : nullptr, kErrParmNull, loc4::t4remove);
  return run(tag, [&]() -> int {
    // go gives 0 only when both the key and the record number match; any other result removes
    // nothing and reports kRetNotFound.
    const int rc = go(tag, key, static_cast<std::uint32_t>(recNo), 0);
    if (rc < 0) return rc;
    if (rc != 0) return kRetNotFound;
    return remove_current(tag);
  });
}

int t4remove(TAG4* tag, const std::uint8_t* key, std::int32_t recNo) {
  if (tag == nullptr) return error4raise(nullptr, kErrParmNull, loc4::t4remove);
  return tfile4remove(tag->tagFile, key, recNo);
}

int t4removeCalc(TAG4* tag, std::int32_t recNo) {
  if (tag == nullptr) return error4raise(nullptr, kErrParmNull, loc4::t4remove);
  TAGTREE4* t = tag->tagFile;
  // The key is built from tag->data's current record buffer.
  std::vector<std::uint8_t> key(static_cast<std::size_t>(t->keyLen) + 1);
  int rc = expr4context(t->expr, tag->data);
  if (rc == 0) rc = tfile4exprKey(t, key.data());
  if (rc < 0) return rc;
  return tfile4remove(t, key.data(), recNo);
}

int tfile4removeCurrent(TAGTREE4* tag) {
  if (tag == nullptr) return error4raise(nullptr, kErrParmNull, loc4::tfile4removeCurrent);
  const std::uint8_t* k = tfile4key(tag);
  const std::int32_t rec = tfile4recNo(tag);
  // With no current entry (end of file or no entry) nothing is removed.
  if (k == nullptr || rec <= 0) return kRetNotFound;
  // The key is copied because k points into a cached block that the removal changes.
  std::vector<std::uint8_t> key(k, k + tag->keyLen);
  return tfile4remove(tag, key.data(), rec);
}
