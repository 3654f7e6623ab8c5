// Adding a key to a tag: the unique rules, the insert into the leaf, leaf and branch splits, a new
// root when the root splits, and the parents' last keys kept equal to their children's.
#include <cstring>
#include <vector>

#include "engine/code4.h"
#include "engine/error4.h"
#include "engine/file4.h"
#include "engine/index/cdx_format.h"
#include "engine/index/tag4.h"
#include "engine/index/tag4internal.h"

using namespace cdx;

namespace tag4 {

namespace {

void copy_entry(TBLOCK4* to, int at, const TBLOCK4* from, int i, int keyLen) {
  std::memcpy(to->keys.data() + static_cast<std::size_t>(at) * keyLen, from->key(i, keyLen), static_cast<std::size_t>(keyLen));
  to->recs[static_cast<std::size_t>(at)] = from->recs[static_cast<std::size_t>(i)];
  if (!from->leaf()) to->child[static_cast<std::size_t>(at)] = from->child[static_cast<std::size_t>(i)];
}

void resize(TBLOCK4* b, int n, int keyLen) {
  b->n = n;
  b->keys.resize(static_cast<std::size_t>(n) * keyLen);
  b->recs.resize(static_cast<std::size_t>(n));
  if (!b->leaf()) b->child.resize(static_cast<std::size_t>(n));
}

bool fits(const TAGTREE4* t, const TBLOCK4* b) {
  if (!b->leaf()) return b->n <= branch_capacity(t->keyLen);
  std::uint8_t raw[kBlockSize];
  return encode_leaf(t, *b, raw);
}

// Moves the last `count` entries of b to the front of r.
void move_right(TBLOCK4* b, TBLOCK4* r, int count, int keyLen) {
  const int rn = r->n;
  resize(r, rn + count, keyLen);
  for (int k = rn - 1; k >= 0; --k) copy_entry(r, k + count, r, k, keyLen);
  for (int k = 0; k < count; ++k) copy_entry(r, k, b, b->n - count + k, keyLen);
  resize(b, b->n - count, keyLen);
}

void move_left(TBLOCK4* b, TBLOCK4* r, int count, int keyLen) {
  const int bn = b->n;
  resize(b, bn + count, keyLen);
  for (int k = 0; k < count; ++k) copy_entry(b, bn + k, r, k, keyLen);
  for (int k = count; k < r->n; ++k) copy_entry(r, k - count, r, k, keyLen);
  resize(r, r->n - count, keyLen);
}

void set_entry(TBLOCK4* b, int pos, const std::uint8_t* key, std::uint32_t rec, int keyLen) {
  std::memcpy(b->keys.data() + static_cast<std::size_t>(pos) * keyLen, key, static_cast<std::size_t>(keyLen));
  b->recs[static_cast<std::size_t>(pos)] = rec;
  set_dirty(b);
}

int block_at(TAGTREE4* t, std::size_t level, TBLOCK4** out) {
  return load(t, tstate(t).path[level].offset, out);
}

// A branch of long keys holds only two entries, so ordinary splits would leave many blocks of one
// entry (in descending order every split would add a level to the tree). Before such a branch
// (path[level], three entries after the new one at insertPos) splits, it passes one entry to a
// neighbour that holds a single entry: its first entry to the left neighbour when the new entry is
// not its first, else its last entry to the right neighbour when that one shares the parent. The
// left neighbour may hang under another parent: its ancestors up to where the two paths meet take
// its new last key. The tracked entry is the new one or the one after it, so it stays in the block.
// Returns 1 when an entry was passed, 0 when the block must split, or negative.
int pass_to_sibling(TAGTREE4* t, std::size_t level, int insertPos) {
  TAGSTATE4& ts = tstate(t);
  const int keyLen = t->keyLen;
  const int capacity = branch_capacity(keyLen);
  if (level == 0 || capacity != 2) return 0;
  TBLOCK4* b = nullptr;
  int rc = block_at(t, level, &b);
  if (rc < 0) return rc;
  if (b->leaf() || b->root() || b->n != capacity + 1) return 0;
  if (insertPos > 0) {
    if (b->left == kNoBlock) return 0;
    // The left neighbour's ancestors: b's own down to the last level where b's entry is not the
    // first, there the entry before it, and below that the last entry of each block.
    std::vector<TPATH4> chain(ts.path.begin(), ts.path.begin() + static_cast<std::ptrdiff_t>(level));
    std::size_t top = level;
    while (top > 0 && chain[top - 1].pos == 0) --top;
    if (top == 0) return 0;
    --chain[top - 1].pos;
    std::vector<TBLOCK4*> up(level, nullptr);
    for (std::size_t lv = top - 1; lv < level; ++lv) {
      if (lv >= top) chain[lv].offset = up[lv - 1]->child[static_cast<std::size_t>(chain[lv - 1].pos)];
      if ((rc = load(t, chain[lv].offset, &up[lv])) < 0) return rc;
      if (up[lv]->leaf() || up[lv]->n == 0) return 0;
      if (lv >= top) chain[lv].pos = up[lv]->n - 1;
    }
    if (up[level - 1]->child[static_cast<std::size_t>(chain[level - 1].pos)] != b->left) return 0;
    TBLOCK4* l = nullptr;
    if ((rc = load(t, b->left, &l)) < 0) return rc;
    if (l->leaf() || l->n >= capacity) return 0;
    move_left(l, b, 1, keyLen);
    set_dirty(l);
    set_dirty(b);
    --ts.path[level].pos;
    // b keeps its last key; the neighbour's new one goes up its own ancestors.
    const TBLOCK4* below = l;
    for (std::size_t lv = level; lv-- > top - 1;) {
      set_entry(up[lv], chain[lv].pos, below->key(below->n - 1, keyLen), below->recs[static_cast<std::size_t>(below->n - 1)], keyLen);
      below = up[lv];
    }
    return 1;
  }
  TBLOCK4* p = nullptr;
  if ((rc = block_at(t, level - 1, &p)) < 0) return rc;
  const int pp = ts.path[level - 1].pos;
  if (b->right == kNoBlock || pp >= p->n - 1 || p->child[static_cast<std::size_t>(pp) + 1] != b->right) return 0;
  TBLOCK4* r = nullptr;
  if ((rc = load(t, b->right, &r)) < 0) return rc;
  if (r->leaf() || r->n >= capacity) return 0;
  move_right(b, r, 1, keyLen);
  set_dirty(b);
  set_dirty(r);
  // The neighbour keeps its last key; b's parent entry, not the parent's last, takes b's new one.
  set_entry(p, pp, b->key(b->n - 1, keyLen), b->recs[static_cast<std::size_t>(b->n - 1)], keyLen);
  return 1;
}

}  // namespace

int fix_up(TAGTREE4* t, std::size_t level) {
  TAGSTATE4& ts = tstate(t);
  const int keyLen = t->keyLen;
  for (std::size_t l = level; l > 0; --l) {
    TBLOCK4* b = nullptr;
    TBLOCK4* p = nullptr;
    int rc = block_at(t, l, &b);
    if (rc == 0) rc = block_at(t, l - 1, &p);
    if (rc < 0) return rc;
    if (b->n == 0) return 0;
    const int pp = ts.path[l - 1].pos;
    const std::uint8_t* last = b->key(b->n - 1, keyLen);
    const std::uint32_t rec = b->recs[static_cast<std::size_t>(b->n - 1)];
    if (std::memcmp(p->key(pp, keyLen), last, static_cast<std::size_t>(keyLen)) == 0 && p->recs[static_cast<std::size_t>(pp)] == rec)
      return 0;
    set_entry(p, pp, last, rec, keyLen);
    if (pp != p->n - 1) return 0;
  }
  return 0;
}

// Splits the overfull block at path[level] into itself and a new right neighbour, and gives the
// parent (or a new root) its entries. A leaf passes its last half (rounded down) to the new block; a
// branch passes (n + 1) / 2 entries, one fewer when the entry just inserted (at insertPos) lies
// beyond them, so that the side that received the new entry keeps the more room.
int split(TAGTREE4* t, std::size_t level, int insertPos) {
  TAGSTATE4& ts = tstate(t);
  const int keyLen = t->keyLen;
  TBLOCK4* b = nullptr;
  int rc = block_at(t, level, &b);
  if (rc < 0) return rc;
  const bool isLeaf = b->leaf();
  const bool wasRoot = b->root();
  TBLOCK4* r = nullptr;
  rc = make_block(t, &r, isLeaf);
  if (rc < 0) return rc;
  rc = block_at(t, level, &b);  // the cache may have grown; look the block up again
  if (rc < 0) return rc;
  if (isLeaf) r->widths = b->widths;
  r->left = b->offset;
  r->right = b->right;
  if (b->right != kNoBlock) {
    TBLOCK4* n = nullptr;
    rc = load(t, b->right, &n);
    if (rc < 0) return rc;
    n->left = r->offset;
    set_dirty(n);
  }
  b->right = r->offset;
  b->attr = isLeaf ? kAttrLeaf : kAttrBranch;
  r->attr = b->attr;
  set_dirty(b);
  const int total = b->n;
  const int half = (total + 1) / 2;
  move_right(b, r, isLeaf ? total / 2 : (insertPos >= half ? half - 1 : half), keyLen);
  while (b->n > 1 && !fits(t, b)) move_right(b, r, 1, keyLen);
  while (r->n > 1 && !fits(t, r)) move_left(b, r, 1, keyLen);
  if (!fits(t, b) || !fits(t, r)) return corrupt(t, "a key does not fit into an empty block");
  // The tracked position follows its entry.
  bool inRight = false;
  if (ts.path[level].pos >= b->n) {
    inRight = true;
    ts.path[level].offset = r->offset;
    ts.path[level].pos -= b->n;
  }
  const std::uint8_t* bLast = b->key(b->n - 1, keyLen);
  const std::uint32_t bRec = b->recs[static_cast<std::size_t>(b->n - 1)];
  if (level == 0 || wasRoot) {
    TBLOCK4* root = nullptr;
    const std::int32_t bOff = b->offset, rOff = r->offset;
    rc = make_block(t, &root, false);
    if (rc < 0) return rc;
    TBLOCK4* bb = nullptr;
    TBLOCK4* rr = nullptr;
    if ((rc = load(t, bOff, &bb)) < 0 || (rc = load(t, rOff, &rr)) < 0) return rc;
    root->attr = kAttrRoot;
    resize(root, 2, keyLen);
    set_entry(root, 0, bb->key(bb->n - 1, keyLen), bb->recs[static_cast<std::size_t>(bb->n - 1)], keyLen);
    root->child[0] = bOff;
    set_entry(root, 1, rr->key(rr->n - 1, keyLen), rr->recs[static_cast<std::size_t>(rr->n - 1)], keyLen);
    root->child[1] = rOff;
    t->root = root->offset;
    ts.rootDirty = 1;
    ts.path.insert(ts.path.begin(), TPATH4{root->offset, inRight ? 1 : 0});
    return 0;
  }
  TBLOCK4* p = nullptr;
  rc = block_at(t, level - 1, &p);
  if (rc < 0) return rc;
  const int pp = ts.path[level - 1].pos;
  resize(p, p->n + 1, keyLen);
  for (int k = p->n - 1; k > pp; --k) copy_entry(p, k, p, k - 1, keyLen);
  set_entry(p, pp, bLast, bRec, keyLen);
  p->child[static_cast<std::size_t>(pp)] = b->offset;
  set_entry(p, pp + 1, r->key(r->n - 1, keyLen), r->recs[static_cast<std::size_t>(r->n - 1)], keyLen);
  p->child[static_cast<std::size_t>(pp) + 1] = r->offset;
  if (inRight) ts.path[level - 1].pos = pp + 1;
  if (p->n > branch_capacity(keyLen)) {
    rc = pass_to_sibling(t, level - 1, pp);
    if (rc < 0) return rc;
    if (rc == 0) {
      rc = split(t, level - 1, pp);
      if (rc < 0) return rc;
      // A new root shifts every level down by one.
      return 0;
    }
  }
  return fix_up(t, level - 1);
}

int insert(TAGTREE4* t, const std::uint8_t* key, std::uint32_t rec) {
  TAGSTATE4& ts = tstate(t);
  const int keyLen = t->keyLen;
  TBLOCK4* b = leaf(t);
  if (b == nullptr) return corrupt(t, "no leaf to insert into");
  const int pos = ts.path.back().pos;
  // Leaves whose counts are too narrow for this key length, or whose record numbers are too narrow
  // for rec, are re-encoded with wider fields.
  const int d = bits_needed(static_cast<std::uint32_t>(keyLen));
  if (b->widths.dup_bits < d || b->widths.trail_bits < d || b->widths.bytes_per_entry == 0) {
    const LeafWidths w = new_widths(t);
    if (w.rec_bits >= b->widths.rec_bits) b->widths = w;
    else b->widths = maintenance_widths(keyLen, b->widths.rec_mask);
  }
  while (rec > b->widths.rec_mask && b->widths.rec_bits < 32) {
    b->widths.rec_bits += 8;
    b->widths.bytes_per_entry += 1;
    b->widths.rec_mask = b->widths.rec_bits >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << b->widths.rec_bits) - 1;
  }
  resize(b, b->n + 1, keyLen);
  for (int k = b->n - 1; k > pos; --k) copy_entry(b, k, b, k - 1, keyLen);
  set_entry(b, pos, key, rec, keyLen);
  const std::size_t level = ts.path.size() - 1;
  if (!fits(t, b)) return split(t, level, 0);
  return fix_up(t, level);
}

int unique_refusal(TAGTREE4* t, int code) {
  switch (code) {
    case 25: return kRetUniqueContinue;
    case 20:
    case 15: return kRetUnique;
    case -340:
    case -360: {
      INDEXREF4* i = t->indexFile;
      return error4raiseText(context(t), kErrUnique, loc4::t4add, t->alias,
                             i->file->displayName != nullptr ? i->file->displayName : i->name);
    }
    default: return 0;
  }
}

int touch_filter_byte(TAGTREE4* t) {
  if (t->filter == nullptr || t->hadKeyAdd) return 0;
  const std::uint8_t zero = 0;
  const int rc = file4write(t->indexFile->file, &zero, 1, t->headerOffset + static_cast<std::int64_t>(kHdrFilterTouchedOff));
  if (rc == 0) t->hadKeyAdd = 1;
  return rc;
}

}  // namespace tag4

using namespace tag4;

int tfile4add(TAGTREE4* tag, const std::uint8_t* key, std::int32_t recNo, int uniqueCode) {
  if (tag == nullptr || key == nullptr) return error4raise(tag != nullptr ? context(tag) : nullptr, kErrParmNull, loc4::t4add);
  if (recNo <= 0) return error4raise(context(tag), kErrParm, loc4::t4add);
  if ((tag->typeCode & (kOptUnique | kOptCandidate)) == 0) uniqueCode = 0;
  return run(tag, [&]() -> int {
    int rc = go(tag, key, static_cast<std::uint32_t>(recNo), 1);
    if (rc < 0) return rc;
    if (rc == 1 && uniqueCode != 0) return unique_refusal(tag, uniqueCode);
    mark_changed(tag);
    rc = touch_filter_byte(tag);
    if (rc < 0) return rc;
    rc = insert(tag, key, static_cast<std::uint32_t>(recNo));
    tstate(tag).stale = 0;
    return rc;
  });
}

int t4add(TAG4* tag, const std::uint8_t* key, std::int32_t recNo) {
  if (tag == nullptr) return error4raise(nullptr, kErrParmNull, loc4::t4add);
  return tfile4add(tag->tagFile, key, recNo, tag->errUnique);
}
