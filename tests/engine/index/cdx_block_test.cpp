// Leaf and branch block encoding of the compound index.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/index/cdx_block.h"

using namespace cdx;

namespace {

const std::uint8_t* bytes(const char* s) { return reinterpret_cast<const std::uint8_t*>(s); }

// Writes keys (all key_len long) into one leaf; returns the decoded entries.
std::vector<LeafEntry> round_trip(std::uint8_t* block, const std::vector<std::string>& keys,
                                  std::uint32_t max_rec, std::uint8_t pad, bool no_trail = false) {
  const int key_len = static_cast<int>(keys.at(0).size());
  LeafWriter w;
  w.start(block, build_widths(key_len, max_rec), key_len, pad, no_trail);
  std::vector<std::uint8_t> prev(static_cast<std::size_t>(key_len), pad);
  std::uint32_t rec = 1;
  for (const auto& k : keys) {
    EXPECT_TRUE(w.add(bytes(k.c_str()), rec++, prev.data(), w.last_trail()));
    prev.assign(k.begin(), k.end());
  }
  w.finish();
  std::vector<LeafEntry> out;
  EXPECT_EQ("", decode_leaf(block, key_len, pad, out));
  return out;
}

}  // namespace

TEST(CdxBlock, BuildWidths) {
  struct Case { int key_len; std::uint32_t max_rec; int r, d, bpe; };
  const Case cases[] = {
      {10, 3, 16, 4, 3},        // 12 raised until R + 8 is a multiple of 8
      {10, 1000000, 24, 4, 4},  // 20 bits, raised to 24
      {8, 5, 18, 4, 3},         // key length 8 needs 4 bits: 12 -> 16? no: 12 + 8 = 20 -> R 16
      {0, 3, 16, 0, 2},         // key length 0: D = T = 0
      {1, 1, 14, 1, 2},
      {240, 4095, 16, 8, 4},
  };
  for (const auto& c : cases) {
    const LeafWidths w = build_widths(c.key_len, c.max_rec);
    EXPECT_EQ(c.d, w.dup_bits) << c.key_len << "/" << c.max_rec;
    EXPECT_EQ(c.d, w.trail_bits);
    EXPECT_EQ(0, (w.rec_bits + 2 * w.dup_bits) % 8);
    EXPECT_GE(w.rec_bits, 12);
    EXPECT_EQ(w.bytes_per_entry, (w.rec_bits + 2 * w.dup_bits) / 8);
    EXPECT_EQ(0xFFu >> (8 - w.dup_bits) & 0xFF, w.dup_mask);
  }
  const LeafWidths w10 = build_widths(10, 3);
  EXPECT_EQ(16, w10.rec_bits);
  EXPECT_EQ(3, w10.bytes_per_entry);
  EXPECT_EQ(0xFFFFu, w10.rec_mask);
  EXPECT_EQ(0x0F, w10.dup_mask);
  EXPECT_EQ(24, build_widths(10, 1000000).rec_bits);
  EXPECT_EQ(16, build_widths(8, 5).rec_bits);
}

TEST(CdxBlock, DuplicateAndTrailingCounts) {
  std::uint8_t block[kBlockSize];
  const auto e = round_trip(block, {"ABC  ", "ABD  "}, 3, ' ');
  ASSERT_EQ(2u, e.size());
  EXPECT_EQ(0, e[0].dup);
  EXPECT_EQ(2, e[0].trail);
  EXPECT_EQ(2, e[1].dup);
  EXPECT_EQ(2, e[1].trail);
  EXPECT_EQ("ABD  ", std::string(e[1].key.begin(), e[1].key.end()));
  // entry 0 stores 3 bytes at the very end, entry 1 one byte just below
  EXPECT_EQ(0, std::memcmp(block + kBlockSize - 3, "ABC", 3));
  EXPECT_EQ('D', block[kBlockSize - 4]);
  EXPECT_EQ(kLeafSpace - (3 + 3) - (3 + 1), le16(block + kLeafFreeOff));
  EXPECT_EQ(kAttrLeaf, read_node_header(block).attr);
  EXPECT_EQ(2, read_node_header(block).count);
}

TEST(CdxBlock, LeafEdgeEncodings) {
  std::uint8_t block[kBlockSize];
  // equal keys store nothing; a key that is all pad bytes stores nothing either
  auto e = round_trip(block, {"AB   ", "AB   ", "     "}, 3, ' ');
  ASSERT_EQ(3u, e.size());
  EXPECT_EQ(5, e[1].dup);
  EXPECT_EQ(0, e[1].trail);
  EXPECT_EQ(5, e[2].trail);
  EXPECT_EQ(0, e[2].dup);
  // the level-26 rule stores no trailing counts
  e = round_trip(block, {"AB   ", "AC   "}, 3, ' ', true);
  EXPECT_EQ(0, e[0].trail);
  EXPECT_EQ(0, e[1].trail);
  EXPECT_EQ(1, e[1].dup);
  // a duplicate count never reaches into the previous key's trailing pad bytes
  e = round_trip(block, {std::string("A\0\0\0", 4), std::string("A\0\0B", 4)}, 3, 0);
  EXPECT_EQ(1, e[1].dup);
  EXPECT_EQ(std::string("A\0\0B", 4), std::string(e[1].key.begin(), e[1].key.end()));
}

TEST(CdxBlock, LeafFillsUntilNoRoom) {
  std::uint8_t block[kBlockSize];
  LeafWriter w;
  w.start(block, build_widths(10, 100), 10, ' ', false);
  char key[11];
  std::vector<std::uint8_t> prev(10, ' ');
  int n = 0;
  for (;; ++n) {
    std::snprintf(key, sizeof key, "%010d", n * 7919);
    if (!w.add(bytes(key), static_cast<std::uint32_t>(n + 1), prev.data(), w.last_trail())) break;
    prev.assign(key, key + 10);
  }
  w.finish();
  EXPECT_GT(n, 30);
  EXPECT_LT(w.free_bytes(), 3 + 10);
  std::vector<LeafEntry> e;
  EXPECT_EQ("", decode_leaf(block, 10, ' ', e));
  ASSERT_EQ(static_cast<std::size_t>(n), e.size());
  std::snprintf(key, sizeof key, "%010d", (n - 1) * 7919);
  EXPECT_EQ(std::string(key), std::string(e.back().key.begin(), e.back().key.end()));
  EXPECT_EQ(static_cast<std::uint32_t>(n), e.back().rec_no);
}

TEST(CdxBlock, DecodeReportsDamage) {
  std::uint8_t good[kBlockSize];
  round_trip(good, {"ABC  ", "ABD  "}, 3, ' ');
  struct Case { const char* name; void (*damage)(std::uint8_t*); const char* fault; };
  const Case cases[] = {
      {"free bytes", [](std::uint8_t* b) { put_le16(b + kLeafFreeOff, 100); }, "free bytes"},
      {"widths", [](std::uint8_t* b) { b[kLeafRecBitsOff] = 15; }, "bad bit widths"},
      {"mask", [](std::uint8_t* b) { put_le32(b + kLeafRecMaskOff, 0xFFF); }, "mask"},
      {"first dup", [](std::uint8_t* b) { b[kLeafEntriesOff + 2] |= 0x04; }, "first entry"},  // R 18
      {"count", [](std::uint8_t* b) { put_le16(b + kNodeCountOff, 200); }, "too many"},
      {"branch", [](std::uint8_t* b) { put_le16(b + kNodeAttrOff, 1); }, "not a leaf"},
  };
  for (const auto& c : cases) {
    std::uint8_t b[kBlockSize];
    std::memcpy(b, good, kBlockSize);
    c.damage(b);
    std::vector<LeafEntry> e;
    EXPECT_NE(std::string::npos, decode_leaf(b, 5, ' ', e).find(c.fault)) << c.name;
  }
}

TEST(CdxBlock, BranchEntries) {
  std::uint8_t block[kBlockSize] = {};
  write_node_header(block, NodeHeader{kAttrRoot, 2, kNoBlock, kNoBlock});
  put_branch_entry(block, 4, 0, bytes("AAAA"), 7, 2048);
  put_branch_entry(block, 4, 1, bytes("ZZZZ"), 0x01020304, 2560);
  // record number and child are big-endian
  EXPECT_EQ(0, std::memcmp(block + 12 + 12 + 4, "\x01\x02\x03\x04\x00\x00\x0a\x00", 8));
  std::vector<BranchEntry> e;
  EXPECT_EQ("", decode_branch(block, 4, e));
  ASSERT_EQ(2u, e.size());
  EXPECT_EQ(7u, e[0].rec_no);
  EXPECT_EQ(2560, e[1].child);
  EXPECT_EQ(62, branch_capacity(0));
  EXPECT_EQ(27, branch_capacity(10));
  put_le16(block + kNodeCountOff, 42);
  EXPECT_NE("", decode_branch(block, 4, e));
}
