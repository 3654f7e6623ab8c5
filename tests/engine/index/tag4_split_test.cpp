// Where a tag stands after an add that split blocks: on the new entry, with a path from the root whose
// every branch position names the block below it. The case that matters is the split that puts the
// new entry (or, in a branch, the entry of the new child) first into the new right-hand block: the
// position then moves into the new block, and its parent's position moves one entry right.
//
// Two tags on the same key get the same adds, so that their trees take the same shape: right after
// each add one of them skips forward and the other backward from the new entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

#include "engine/index/cdx_format.h"
#include "engine/index/tag4.h"
#include "engine/index/tag4block.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

// Keys of 100 bytes that differ early and end in no blanks: four to a leaf, four to a branch, so
// that a few hundred keys build a tree of four or five levels with splits on every level.
constexpr int kKeyLen = 100;
static_assert(cdx::branch_capacity(kKeyLen) == 4);

std::string key_of(int v) {
  std::string s = std::to_string(1000 + v % 9000);
  for (int j = static_cast<int>(s.size()); j < kKeyLen; ++j) s += static_cast<char>('a' + (v * 11 + j * 7) % 26);
  return s;
}

using Model = std::set<std::pair<std::string, std::int32_t>>;

// Counts of adds after which the tag stood first in a block that was not there before the add, by
// the level of that block (0 = leaf, 1 = its parent, ...).
using FirstInNew = std::vector<int>;

class SplitPosition : public TagTest {
 protected:
  void SetUp() override {
    TagTest::SetUp();
    table = create("split", {{"NAME", 'C', kKeyLen, 0, 0}}, {{"FWD", "NAME", nullptr, 0, 0}, {"BACK", "NAME", nullptr, 0, 0}});
    ASSERT_NE(nullptr, table);
    fwd = d4tag(table, "FWD")->tagFile;
    back = d4tag(table, "BACK")->tagFile;
  }
  void TearDown() override {
    if (table != nullptr) {
      EXPECT_EQ(0, d4close(table));
    }
    TagTest::TearDown();
  }

  // The path of t runs from its root to the leaf holding the new entry: every branch position lies
  // inside its block and names the next block of the path. Blocks of the path not seen before the
  // add, where the path stands first, are counted in firstInNew.
  void expect_path(TAGTREE4* t, const std::string& key, std::int32_t rec) {
    const auto& path = tag4::tstate(t).path;
    ASSERT_FALSE(path.empty());
    std::int32_t root = 0;
    ASSERT_EQ(0, tag4::root_offset(t, &root));
    EXPECT_EQ(root, path.front().offset);
    for (std::size_t l = 0; l < path.size(); ++l) {
      TBLOCK4* b = nullptr;
      ASSERT_EQ(0, tag4::load(t, path[l].offset, &b));
      const bool last = l + 1 == path.size();
      SCOPED_TRACE("level " + std::to_string(l) + " of " + std::to_string(path.size()));
      ASSERT_EQ(last, b->leaf());
      ASSERT_GE(path[l].pos, 0);
      ASSERT_LT(path[l].pos, b->n);
      if (!last) {
        ASSERT_EQ(path[l + 1].offset, b->child[static_cast<std::size_t>(path[l].pos)]);
      } else {
        EXPECT_EQ(key, std::string(reinterpret_cast<const char*>(b->key(path[l].pos, kKeyLen)), kKeyLen));
        EXPECT_EQ(static_cast<std::uint32_t>(rec), b->recs[static_cast<std::size_t>(path[l].pos)]);
      }
      if (t == fwd && path[l].pos == 0 && seen.count(path[l].offset) == 0) {
        const std::size_t fromLeaf = path.size() - 1 - l;
        if (firstInNew.size() <= fromLeaf) firstInNew.resize(fromLeaf + 1);
        ++firstInNew[fromLeaf];
      }
    }
  }

  // Adds (key, rec) to both tags and checks where each stands right after: the current entry is
  // the new one, one tag's skip forward reaches the next entry, the other's skip back the one before.
  void add(const std::string& key, std::int32_t rec) {
    ASSERT_EQ(0, tfile4add(fwd, reinterpret_cast<const std::uint8_t*>(key.data()), rec, 0));
    ASSERT_EQ(0, tfile4add(back, reinterpret_cast<const std::uint8_t*>(key.data()), rec, 0));
    const auto it = model.insert({key, rec}).first;
    for (TAGTREE4* t : {fwd, back}) {
      SCOPED_TRACE(t == fwd ? "FWD" : "BACK");
      const std::uint8_t* k = tfile4key(t);
      ASSERT_NE(nullptr, k);
      EXPECT_EQ(key, std::string(reinterpret_cast<const char*>(k), kKeyLen));
      EXPECT_EQ(rec, tfile4recNo(t));
      expect_path(t, key, rec);
      if (HasFatalFailure()) return;
    }
    const auto next = std::next(it);
    if (next == model.end()) {
      EXPECT_EQ(0, tfile4skip(fwd, 1));
    } else {
      ASSERT_EQ(1, tfile4skip(fwd, 1));
      ASSERT_NE(nullptr, tfile4key(fwd));
      EXPECT_EQ(next->first, std::string(reinterpret_cast<const char*>(tfile4key(fwd)), kKeyLen));
      EXPECT_EQ(next->second, tfile4recNo(fwd));
    }
    if (it == model.begin()) {
      EXPECT_EQ(0, tfile4skip(back, -1));
    } else {
      const auto prev = std::prev(it);
      ASSERT_EQ(-1, tfile4skip(back, -1));
      ASSERT_NE(nullptr, tfile4key(back));
      EXPECT_EQ(prev->first, std::string(reinterpret_cast<const char*>(tfile4key(back)), kKeyLen));
      EXPECT_EQ(prev->second, tfile4recNo(back));
    }
    // Every block of the tree so far counts as seen for the next add.
    for (const auto& [off, b] : t_state()->cache) seen.insert(off);
  }

  INDEX4STATE* t_state() { return fwd->indexFile->state; }

  TABLE4* table = nullptr;
  TAGTREE4* fwd = nullptr;
  TAGTREE4* back = nullptr;
  Model model;
  std::set<std::int32_t> seen;
  FirstInNew firstInNew;
};

// Adds in random order: after every add both tags stand right. The tree grows to at least four
// levels, and the case of the new entry first in a new right-hand block comes up in leaves and in
// branches on at least two levels above them. At the end both tags hold exactly the keys added.
TEST_F(SplitPosition, AfterEveryAddTheTagStandsOnTheNewEntry) {
  constexpr int kKeys = 420;
  std::mt19937 rng(77);
  std::vector<int> order(kKeys);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  std::int32_t rec = 10000;
  for (int v : order) {
    SCOPED_TRACE("key " + std::to_string(v));
    add(key_of(v), ++rec);
    if (HasFatalFailure()) return;
    // Now and then an equal key of a lower record number than the one present.
    if (v % 7 == 0) {
      add(key_of(v), rec - 5000);
      if (HasFatalFailure()) return;
    }
  }
  const Entries all(model.begin(), model.end());
  EXPECT_EQ(all, walk(d4tag(table, "FWD")));
  EXPECT_EQ(all, walk_back(d4tag(table, "BACK")));
  ASSERT_GE(tag4::tstate(fwd).path.size(), 4u);
  ASSERT_GE(firstInNew.size(), 3u);
  for (std::size_t l = 0; l < 3; ++l) EXPECT_GT(firstInNew[l], 0) << "level " << l << " above the leaves";
}

}  // namespace
}  // namespace tagtest
