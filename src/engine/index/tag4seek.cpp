// Descending a tag's tree, searching blocks, seeking keys and going to entries.
//
// Branch entry k holds the greatest (key, record number) of child k's subtree, so the child to descend
// into is the first entry not below what is sought (the last entry when all are below). In a leaf the
// position is the first entry not below it, or the count of entries when none is (after the last).
#include <cstring>
#include <vector>

#include "engine/code4.h"
#include "engine/error4.h"
#include "engine/index/cdx_collate.h"
#include "engine/index/tag4.h"
#include "engine/index/tag4internal.h"

using namespace cdx;

namespace tag4 {

namespace {

int cmp_entry(const std::uint8_t* key, std::uint32_t rec, const std::uint8_t* k2, std::uint32_t r2, int keyLen) {
  const int c = std::memcmp(key, k2, static_cast<std::size_t>(keyLen));
  if (c != 0) return c;
  return rec < r2 ? -1 : rec > r2 ? 1 : 0;
}

// First position in b whose entry is not below the target.
int search(const TBLOCK4* b, const Target& q, int keyLen) {
  int lo = 0, hi = b->n;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const std::uint8_t* k = b->key(mid, keyLen);
    int c;
    if (q.byEntry) c = cmp_entry(k, b->recs[static_cast<std::size_t>(mid)], q.key, q.rec, keyLen);
    else c = std::memcmp(k, q.key, static_cast<std::size_t>(q.len));
    if (c < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

}  // namespace

int path_root(TAGTREE4* t) {
  TAGSTATE4& ts = tstate(t);
  ts.path.clear();
  std::int32_t root = 0;
  int rc = root_offset(t, &root);
  if (rc < 0) return rc;
  TBLOCK4* b = nullptr;
  rc = load(t, root, &b);
  if (rc < 0) return rc;
  if (!b->root()) return fault(t, "block " + std::to_string(root) + " named as root lacks the root attribute", loc4::indexCorrupt);
  ts.path.push_back(TPATH4{root, 0});
  return 0;
}

int descend(TAGTREE4* t, Where where, const Target* q) {
  int rc = path_root(t);
  if (rc < 0) return rc;
  TAGSTATE4& ts = tstate(t);
  const int keyLen = t->keyLen;
  for (;;) {
    TBLOCK4* b = nullptr;
    rc = load(t, ts.path.back().offset, &b);
    if (rc < 0) return rc;
    int pos;
    if (where == Where::first) pos = 0;
    else if (where == Where::last) pos = b->n - 1;
    else pos = search(b, *q, keyLen);
    if (b->leaf()) {
      if (where == Where::last && pos < 0) pos = 0;
      ts.path.back().pos = pos;
      return 0;
    }
    if (pos >= b->n) pos = b->n - 1;
    ts.path.back().pos = pos;
    if (ts.path.size() >= static_cast<std::size_t>(kMaxDepth))
      return fault(t, "tree deeper than " + std::to_string(kMaxDepth) + " levels (a child points back up)", loc4::indexCorrupt);
    const std::int32_t child = b->child[static_cast<std::size_t>(pos)];
    for (const TPATH4& p : ts.path)
      if (p.offset == child) return fault(t, "child " + std::to_string(child) + " is its own ancestor", loc4::indexCorrupt);
    ts.path.push_back(TPATH4{child, 0});
  }
}

TBLOCK4* leaf(TAGTREE4* t) {
  TAGSTATE4& ts = tstate(t);
  if (ts.path.empty()) return nullptr;
  auto it = t->indexFile->state->cache.find(ts.path.back().offset);
  return it == t->indexFile->state->cache.end() ? nullptr : it->second.get();
}

int ensure_path(TAGTREE4* t) {
  TAGSTATE4& ts = tstate(t);
  if (!ts.path.empty() && leaf(t) != nullptr) return 0;
  return descend(t, Where::first, nullptr);
}

// Moves to the neighbouring leaf (right when dir > 0). 0 moved, 1 no neighbour, negative.
int sibling(TAGTREE4* t, int dir) {
  TBLOCK4* cur = leaf(t);
  const std::int32_t next = dir > 0 ? cur->right : cur->left;
  if (next == kNoBlock) return 1;
  const int keyLen = t->keyLen;
  TBLOCK4* b = nullptr;
  int rc = load(t, next, &b);
  if (rc < 0) return rc;
  cur = leaf(t);  // the cache may not move blocks, but stay safe
  if (!b->leaf()) return fault(t, "sibling " + std::to_string(next) + " of a leaf is not a leaf", loc4::indexParentMismatch);
  if ((dir > 0 ? b->left : b->right) != cur->offset)
    return fault(t, "sibling links of blocks " + std::to_string(cur->offset) + " and " + std::to_string(next) + " disagree",
                 loc4::indexParentMismatch);
  if (b->n == 0 || cur->n == 0) return fault(t, "empty leaf in the sibling chain", loc4::indexParentMismatch);
  // Keys ascend along the chain; anything else is a cycle or a misplaced block.
  const std::uint8_t* lastLeft = dir > 0 ? cur->key(cur->n - 1, keyLen) : b->key(b->n - 1, keyLen);
  const std::uint32_t recLeft = dir > 0 ? cur->recs[static_cast<std::size_t>(cur->n - 1)] : b->recs[static_cast<std::size_t>(b->n - 1)];
  const std::uint8_t* firstRight = dir > 0 ? b->key(0, keyLen) : cur->key(0, keyLen);
  const std::uint32_t recRight = dir > 0 ? b->recs[0] : cur->recs[0];
  if (cmp_entry(lastLeft, recLeft, firstRight, recRight, keyLen) >= 0)
    return fault(t, "keys do not ascend from block " + std::to_string(dir > 0 ? cur->offset : next) + " to block " +
                        std::to_string(dir > 0 ? next : cur->offset),
                 loc4::indexParentMismatch);
  TAGSTATE4& ts = tstate(t);
  ts.path.back().offset = next;
  ts.path.back().pos = dir > 0 ? 0 : b->n - 1;
  ts.stale = 1;
  return 0;
}

std::int32_t skip(TAGTREE4* t, std::int32_t n, std::int32_t* moved) {
  *moved = 0;
  int rc = ensure_path(t);
  if (rc < 0) return rc;
  TAGSTATE4& ts = tstate(t);
  TBLOCK4* b = leaf(t);
  if (b->n == 0) return 0;
  while (n > 0) {
    b = leaf(t);
    int& pos = ts.path.back().pos;
    if (pos >= b->n) {  // after the last entry: nowhere to go forward
      pos = b->n - 1;
      return 0;
    }
    const int room = b->n - 1 - pos;
    if (room >= n) {
      pos += n;
      *moved += n;
      return 0;
    }
    pos = b->n - 1;
    n -= room;
    *moved += room;
    rc = sibling(t, 1);
    if (rc < 0) return rc;
    if (rc == 1) return 0;
    --n;
    *moved += 1;
  }
  while (n < 0) {
    b = leaf(t);
    int& pos = ts.path.back().pos;
    if (pos >= b->n) {  // after the last entry: one step back lands on it
      pos = b->n - 1;
      ++n;
      *moved -= 1;
      continue;
    }
    if (pos + n >= 0) {
      pos += n;
      *moved += n;
      return 0;
    }
    n += pos;
    *moved -= pos;
    pos = 0;
    rc = sibling(t, -1);
    if (rc < 0) return rc;
    if (rc == 1) return 0;
    ++n;
    *moved -= 1;
  }
  return 0;
}

int go(TAGTREE4* t, const std::uint8_t* key, std::uint32_t rec, int byKeyOnly) {
  Target q{key, t->keyLen, rec, true};
  int rc = descend(t, Where::search, &q);
  if (rc < 0) return rc;
  const int keyLen = t->keyLen;
  TBLOCK4* b = leaf(t);
  const int pos = tstate(t).path.back().pos;
  if (pos < b->n && std::memcmp(b->key(pos, keyLen), key, static_cast<std::size_t>(keyLen)) == 0) {
    if (byKeyOnly == 0 && b->recs[static_cast<std::size_t>(pos)] == rec) return 0;
    return 1;
  }
  if (pos > 0) return std::memcmp(b->key(pos - 1, keyLen), key, static_cast<std::size_t>(keyLen)) == 0 ? 1 : 2;
  if (b->left == kNoBlock) return 2;
  TBLOCK4* l = nullptr;
  rc = load(t, b->left, &l);
  if (rc < 0) return rc;
  if (!l->leaf() || l->n == 0) return fault(t, "left sibling of a leaf is not a filled leaf", loc4::indexParentMismatch);
  return std::memcmp(l->key(l->n - 1, keyLen), key, static_cast<std::size_t>(keyLen)) == 0 ? 1 : 2;
}

int seek_ascending(TAGTREE4* t, const std::uint8_t* value, int len);

namespace {

// GENERAL character keys are primary weights (0x10 and up), then secondary weights (0 to 8), then
// zero bytes. A search value may stop anywhere: it matches a key that continues with secondary
// weights only (the same letters with any accents), not one that continues with more letters.
constexpr std::uint8_t kSecondaryMax = 9;

bool general_keys(const TAGTREE4* t) { return t->collation.kind == 1 && t->keyType == 'C'; }

// The key equals the value over len bytes; for GENERAL keys the rest of the key is secondary only.
bool key_matches(const TAGTREE4* t, const std::uint8_t* key, const std::uint8_t* value, int len) {
  if (std::memcmp(key, value, static_cast<std::size_t>(len)) != 0) return false;
  if (!general_keys(t)) return true;
  for (int i = len; i < t->keyLen; ++i)
    if (key[i] > kSecondaryMax) return false;
  return true;
}

int result_at_current(TAGTREE4* t, const std::uint8_t* value, int len) {
  TBLOCK4* b = leaf(t);
  const int pos = tstate(t).path.back().pos;
  return key_matches(t, b->key(pos, t->keyLen), value, len) ? 0 : kRetAfter;
}

// Descending tags end on the last key (in stored order) not above the value. The first key above it
// is found with `above` over aboveLen bytes; the step back from there lands on the wanted key.
int seek_below(TAGTREE4* t, const std::uint8_t* above, int aboveLen, const std::uint8_t* value, int len) {
  int rc = seek_ascending(t, above, aboveLen);
  if (rc < 0) return rc;
  if (leaf(t)->n == 0) return to_eof(t);
  if (rc == kRetEof) {  // no key is above the value: the greatest key is the one
    rc = descend(t, Where::last, nullptr);
    if (rc < 0) return rc;
  } else {
    std::int32_t moved = 0;
    rc = skip(t, -1, &moved);
    if (rc < 0) return rc;
    if (moved == 0) return to_eof(t);  // every key is above the value
  }
  return result_at_current(t, value, len);
}

}  // namespace

int search_len(const TAGTREE4* t, const std::uint8_t* value, int len) {
  if (len > t->keyLen) len = t->keyLen;
  if (t->keyType == 'C' || t->keyType == 'W') {
    if (general_keys(t)) {
      // Blanks weigh 0x11 in a value that keeps them; the zero fill of a full key is the pad.
      while (len > 0 && (value[len - 1] == kBlankWeight || value[len - 1] == t->pad)) --len;
    } else {
      while (len > 0 && value[len - 1] == t->pad) --len;
    }
  }
  return len;
}

int seek_ascending(TAGTREE4* t, const std::uint8_t* value, int len) {
  Target q{value, len, 0, false};
  int rc = descend(t, Where::search, &q);
  if (rc < 0) return rc;
  TBLOCK4* b = leaf(t);
  const int pos = tstate(t).path.back().pos;
  if (pos >= b->n) return kRetEof;
  return key_matches(t, b->key(pos, t->keyLen), value, len) ? 0 : kRetAfter;
}

int to_eof(TAGTREE4* t) {
  int rc = descend(t, Where::last, nullptr);
  if (rc < 0) return rc;
  TBLOCK4* b = leaf(t);
  tstate(t).path.back().pos = b->n;
  return kRetEof;
}

int seek(TAGTREE4* t, const std::uint8_t* value, int len) {
  len = search_len(t, value, len);
  if (!t->descending) return seek_ascending(t, value, len);
  std::uint8_t up[512];
  std::memcpy(up, value, static_cast<std::size_t>(len));
  if (general_keys(t) && len < t->keyLen) {
    // Keys above a shorter GENERAL value are those that continue with a primary weight after it.
    up[len] = kSecondaryMax + 1;
    return seek_below(t, up, len + 1, value, len);
  }
  int k = len - 1;
  while (k >= 0 && up[k] == 0xFF) up[k--] = 0;
  if (k < 0 || len == 0) {  // nothing is above the value: the greatest equal key, if any
    int rc = seek_ascending(t, value, len);
    if (rc < 0) return rc;
    if (rc != 0) return to_eof(t);
    rc = descend(t, Where::last, nullptr);
    return rc < 0 ? rc : 0;
  }
  ++up[k];
  return seek_below(t, up, len, value, len);
}

}  // namespace tag4

using namespace tag4;

int tfile4top(TAGTREE4* tag) {
  if (tag == nullptr) return error4raise(nullptr, kErrParmNull, loc4::tfile4top);
  const int rc = run(tag, [&] { return descend(tag, Where::first, nullptr); });
  if (rc < 0) return rc;
  return leaf(tag)->n == 0 ? kRetEof : 0;
}

int tfile4bottom(TAGTREE4* tag) {
  if (tag == nullptr) return error4raise(nullptr, kErrParmNull, loc4::tfile4bottom);
  const int rc = run(tag, [&] { return descend(tag, Where::last, nullptr); });
  if (rc < 0) return rc;
  return leaf(tag)->n == 0 ? kRetEof : 0;
}

std::int32_t tfile4skip(TAGTREE4* tag, std::int32_t n) {
  if (tag == nullptr) return error4raise(nullptr, kErrParmNull, loc4::tfile4skip);
  std::int32_t moved = 0;
  // After a restart the path is gone: go back to the entry the skip started from. (Key lengths are
  // checked against the largest an index key can have when a tag is opened or made.)
  if (tag->keyLen <= 0 || tag->keyLen > kMaxKeyLen) return error4raise(context(tag), kErrInfo, loc4::tfile4skip);
  std::uint8_t from[kMaxKeyLen];
  bool haveFrom = false;
  std::uint32_t fromRec = 0;
  bool fromEof = false;
  if (tag->indexFile->state != nullptr && leaf(tag) != nullptr) {
    const std::uint8_t* k = tfile4key(tag);
    if (k != nullptr) {
      std::memcpy(from, k, static_cast<std::size_t>(tag->keyLen));
      haveFrom = true;
      fromRec = static_cast<std::uint32_t>(tfile4recNo(tag));
    } else {
      fromEof = tfile4recNo(tag) == -1;
    }
  }
  const int rc = run(tag, [&]() -> int {
    if (tstate(tag).path.empty()) {
      int r = 0;
      if (haveFrom) r = go(tag, from, fromRec, 0);
      else if (fromEof) r = to_eof(tag);
      if (r < 0) return r;
    }
    return skip(tag, n, &moved);
  });
  return rc < 0 ? rc : moved;  // callers tell an error from a backward count by the context's code
}

std::int32_t tfile4recNo(TAGTREE4* tag) {
  if (tag == nullptr || tag->indexFile->state == nullptr) return -2;
  TBLOCK4* b = leaf(tag);
  if (b == nullptr) return -2;
  const int pos = tstate(tag).path.back().pos;
  if (b->n == 0) return 0;
  if (pos >= b->n || pos < 0) return -1;
  return static_cast<std::int32_t>(b->recs[static_cast<std::size_t>(pos)]);
}

const std::uint8_t* tfile4key(TAGTREE4* tag) {
  if (tag == nullptr || tag->indexFile->state == nullptr) return nullptr;
  TBLOCK4* b = leaf(tag);
  if (b == nullptr) return nullptr;
  const int pos = tstate(tag).path.back().pos;
  if (pos < 0 || pos >= b->n) return nullptr;
  return b->key(pos, tag->keyLen);
}

int tfile4eof(TAGTREE4* tag) { return tfile4recNo(tag) <= 0 ? 1 : 0; }

int tfile4seek(TAGTREE4* tag, const void* value, int len) {
  if (tag == nullptr || value == nullptr) return error4raise(tag != nullptr ? context(tag) : nullptr, kErrParmNull, loc4::tfile4seek);
  if (len < 0) len = 0;
  return run(tag, [&] { return seek(tag, static_cast<const std::uint8_t*>(value), len); });
}

int tfile4go(TAGTREE4* tag, const std::uint8_t* key, std::int32_t recNo, int byKeyOnly) {
  if (tag == nullptr || key == nullptr) return error4raise(tag != nullptr ? context(tag) : nullptr, kErrParmNull, loc4::tfile4go);
  return run(tag, [&] { return go(tag, key, static_cast<std::uint32_t>(recNo), byKeyOnly); });
}

int t4top(TAG4* tag) {
  if (tag == nullptr) return error4raise(nullptr, kErrParmNull, loc4::t4top);
  return tag->tagFile->descending ? tfile4bottom(tag->tagFile) : tfile4top(tag->tagFile);
}

int t4bottom(TAG4* tag) {
  if (tag == nullptr) return error4raise(nullptr, kErrParmNull, loc4::t4bottom);
  return tag->tagFile->descending ? tfile4top(tag->tagFile) : tfile4bottom(tag->tagFile);
}

std::int32_t t4skip(TAG4* tag, std::int32_t n) {
  if (tag == nullptr) return error4raise(nullptr, kErrParmNull, loc4::t4skip);
  if (!tag->tagFile->descending) return tfile4skip(tag->tagFile, n);
  const std::int32_t moved = tfile4skip(tag->tagFile, -n);
  if (code4inError(context(tag->tagFile))) return context(tag->tagFile)->errorCode;
  return -moved;
}
