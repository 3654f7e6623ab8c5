// Tags of long keys: a branch block holds only two entries, and a full one passes an entry to a
// neighbour holding one instead of splitting. Inserts in several orders, then removals, each phase
// checked by the index checker, by walks in both directions against an in-memory model, and after
// reopening the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>

#include "engine/file4.h"
#include "engine/index/cdx_block.h"
#include "engine/index/tag4.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

constexpr int kNameLen = 220;  // keys of 220 bytes: floor(500 / 228) = 2 entries a branch

using Model = std::set<std::pair<std::string, std::int32_t>>;

// A key that differs from its neighbours early and has no trailing blanks to drop, so that a leaf
// holds two or three of them and the branches above fill quickly. Some are shorter, so that leaves
// hold different numbers of keys.
std::string name_of(int v) {
  std::string s = std::to_string(100000 + v);
  const int len = v % 5 == 0 ? 60 : kNameLen;
  for (int j = static_cast<int>(s.size()); j < len; ++j) s += static_cast<char>('a' + (v * 7 + j * 13) % 26);
  return s;
}

enum class Order { ascending, descending, random, outsideIn };

std::vector<int> order_of(Order o, int n, std::mt19937& rng) {
  std::vector<int> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), 0);
  switch (o) {
    case Order::ascending: break;
    case Order::descending: std::reverse(v.begin(), v.end()); break;
    case Order::random: std::shuffle(v.begin(), v.end(), rng); break;
    case Order::outsideIn: {  // both ends alternately, towards the middle
      std::vector<int> w;
      for (int lo = 0, hi = n - 1; lo <= hi; ++lo, --hi) {
        w.push_back(lo);
        if (hi != lo) w.push_back(hi);
      }
      v = w;
      break;
    }
  }
  return v;
}

// Entry counts of the blocks of each level of the tag, root first, read from the file as it stands.
std::vector<std::vector<int>> level_counts(TAG4* tag) {
  TAGTREE4* t = tag->tagFile;
  DISKFILE4* f = t->indexFile->file;
  std::vector<std::vector<int>> out;
  std::uint8_t raw[cdx::kBlockSize];
  if (file4read(f, raw, 4, t->headerOffset) != 4) return out;
  std::int32_t first = static_cast<std::int32_t>(le32(raw));
  while (first != cdx::kNoBlock && out.size() < 64) {
    out.emplace_back();
    std::int32_t next = cdx::kNoBlock;
    for (std::int32_t off = first; off != cdx::kNoBlock;) {
      if (file4read(f, raw, cdx::kBlockSize, off) != cdx::kBlockSize) return {};
      const cdx::NodeHeader h = cdx::read_node_header(raw);
      out.back().push_back(h.count);
      if (off == first && (h.attr & cdx::kAttrLeaf) == 0) {
        std::vector<cdx::BranchEntry> e;
        if (!cdx::decode_branch(raw, t->keyLen, e).empty() || e.empty()) return {};
        next = e[0].child;
      }
      off = h.right;
    }
    first = next;
  }
  return out;
}

class TagLongKeys : public TagTest {
 protected:
  // NAME is the tag's key; the filter lets a record leave the tag and come back (NUM 0 / 1).
  TABLE4* make(const std::string& name) {
    return create(name, {{"NAME", 'C', kNameLen, 0, 0}, {"NUM", 'N', 4, 0, 0}}, {{"NAME", "NAME", "NUM > 0", 0, 0}});
  }

  Entries expected() const { return Entries(model.begin(), model.end()); }

  // The checker's verdict, the walks in both directions, and the number of levels of the tag.
  void verify(TABLE4* t, int* levels = nullptr) {
    ASSERT_EQ("", check(t));
    TAG4* tag = d4tag(t, "NAME");
    ASSERT_NE(nullptr, tag);
    const Entries fwd = walk(tag);
    ASSERT_EQ(expected(), fwd);
    ASSERT_EQ(fwd, walk_back(tag));
    CDX4REPORT report;
    ASSERT_EQ(0, index4check(t, static_cast<INDEXREF4*>(l4first(&t->dataFile->indexes))->name, &report));
    ASSERT_EQ(1u, report.tags.size());
    if (levels != nullptr) *levels = report.tags[0].levels;
  }

  void add(TABLE4* t, int v) {
    ASSERT_EQ(0, append(t, {name_of(v), "1"})) << v;
    const auto rec = static_cast<std::int32_t>(d4recCount(t));
    model.insert({pad(name_of(v), kNameLen), rec});
  }

  // Sets NUM of record rec: 1 puts its key into the tag, 0 takes it out.
  void set_in(TABLE4* t, std::int32_t rec, bool in) {
    ASSERT_EQ(0, d4go(t, rec));
    const std::string key(f4ptr(d4field(t, "NAME")), kNameLen);
    ASSERT_EQ(0, rewrite(t, rec, {key, in ? "1" : "0"})) << rec;
    if (in)
      model.insert({key, rec});
    else
      model.erase({key, rec});
  }

  Model model;
  std::mt19937 rng{4242};
};

// Inserts in each order, checked every 60 keys; then removal of most keys in random order and
// re-adding some, still checked; the reopened file holds the same tag.
TEST_F(TagLongKeys, InsertsAndRemovalsInEveryOrderKeepTheTagExact) {
  constexpr int kKeys = 360;
  const Order orders[] = {Order::ascending, Order::descending, Order::random, Order::outsideIn};
  for (Order o : orders) {
    SCOPED_TRACE(static_cast<int>(o));
    model.clear();
    const std::string name = "long" + std::to_string(static_cast<int>(o));
    TABLE4* t = make(name);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(kNameLen, d4tag(t, "NAME")->tagFile->keyLen);
    int done = 0;
    for (int v : order_of(o, kKeys, rng)) {
      add(t, v);
      if (HasFatalFailure()) return;
      if (++done % 60 == 0) {
        SCOPED_TRACE(done);
        verify(t);
        if (HasFatalFailure()) return;
      }
    }
    std::vector<std::int32_t> recs(kKeys);
    std::iota(recs.begin(), recs.end(), 1);
    std::shuffle(recs.begin(), recs.end(), rng);
    for (int k = 0; k < kKeys - 20; ++k) {
      set_in(t, recs[static_cast<std::size_t>(k)], false);
      if (HasFatalFailure()) return;
      if ((k + 1) % 60 == 0) {
        SCOPED_TRACE("removed " + std::to_string(k + 1));
        verify(t);
        if (HasFatalFailure()) return;
      }
    }
    // Half of the removed keys come back into the thinned tree, then every key leaves.
    for (int k = 0; k < kKeys / 2; ++k) set_in(t, recs[static_cast<std::size_t>(k)], true);
    verify(t);
    if (HasFatalFailure()) return;
    const Model left = model;
    for (const auto& e : left) {
      set_in(t, e.second, false);
      if (HasFatalFailure()) return;
    }
    verify(t);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(model.empty());
    // Refilled once more and reopened from the file.
    for (int k = 0; k < kKeys; k += 3) set_in(t, recs[static_cast<std::size_t>(k)], true);
    ASSERT_EQ(0, d4close(t));
    t = d4open(&c4, path(name).c_str());
    ASSERT_NE(nullptr, t);
    verify(t);
    ASSERT_EQ(0, d4close(t));
  }
}

// In descending order every new key goes to the front. Ordinary splits of two-entry branches leave
// the new right block with one entry that never fills, so each leaf split would split a block on
// every level and add a level to the tree. With the entries passed to the one-entry neighbour the
// tree stays about as deep as a binary tree over its leaves.
TEST_F(TagLongKeys, DescendingInsertsPassEntriesAndKeepTheTreeShallow) {
  TABLE4* t = make("desc");
  ASSERT_NE(nullptr, t);
  constexpr int kKeys = 400;
  for (int v = kKeys - 1; v >= 0; --v) {
    add(t, v);
    if (HasFatalFailure()) return;
  }
  int levels = 0;
  verify(t, &levels);
  if (HasFatalFailure()) return;
  // A leaf holds at most three of these keys: at least 134 leaves under branches of two entries
  // give at least 9 levels. Ordinary splits would have added a level per leaf split (past the 32
  // levels a tree may have); passing keeps it within twice the depth of a binary tree.
  EXPECT_GE(levels, 9);
  EXPECT_LE(levels, 2 * static_cast<int>(std::ceil(std::log2(kKeys / 2))));
  // The one-entry block a split leaves behind is filled by the next split's passed entry: on every
  // branch level at most one block holds a single entry.
  const auto counts = level_counts(d4tag(t, "NAME"));
  ASSERT_EQ(static_cast<std::size_t>(levels), counts.size());
  for (std::size_t l = 0; l + 1 < counts.size(); ++l) {
    SCOPED_TRACE("level " + std::to_string(l));
    EXPECT_LE(std::count(counts[l].begin(), counts[l].end(), 1), 1);
    EXPECT_EQ(0, std::count_if(counts[l].begin(), counts[l].end(), [](int n) { return n < 1 || n > 2; }));
  }
  ASSERT_EQ(0, d4close(t));
}

}  // namespace
}  // namespace tagtest
