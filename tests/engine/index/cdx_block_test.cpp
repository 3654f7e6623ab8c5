// Leaf and branch block encoding of the compound index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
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

namespace {

// Decodes a leaf both ways, into entries that own their keys and into the flat buffer `flat` (kept
// from call to call, as a walk keeps it), and expects the same fault text and the same entries;
// returns the fault text.
std::string decode_both(const std::uint8_t* b, int key_len, std::uint8_t pad, LeafKeys& flat,
                        const std::string& name) {
  std::vector<LeafEntry> owned;
  const std::string want = decode_leaf(b, key_len, pad, owned);
  const std::string got = decode_leaf_keys(b, key_len, pad, flat);
  EXPECT_EQ(want, got) << name;
  EXPECT_EQ(key_len, flat.key_len) << name;
  EXPECT_EQ(owned.size(), static_cast<std::size_t>(flat.count)) << name;
  const std::size_t n = std::min(owned.size(), static_cast<std::size_t>(flat.count));
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(owned[i].rec_no, flat.recs[i]) << name << " entry " << i;
    const std::uint8_t* k = flat.key(static_cast<int>(i));
    EXPECT_EQ(std::string(owned[i].key.begin(), owned[i].key.end()), std::string(k, k + key_len))
        << name << " entry " << i;
  }
  return got;
}

// A leaf holding keys (key_len each) for records 1, 2, ...
void write_leaf(std::uint8_t* block, const std::vector<std::string>& keys, int key_len,
                std::uint32_t max_rec, std::uint8_t pad) {
  LeafWriter w;
  w.start(block, build_widths(key_len, max_rec), key_len, pad, false);
  // (one byte more, so that the previous key of an empty key is a pointer all the same)
  std::vector<std::uint8_t> prev(static_cast<std::size_t>(key_len) + 1, pad);
  std::uint32_t rec = 1;
  for (const auto& k : keys) {
    ASSERT_TRUE(w.add(bytes(k.c_str()), rec++, prev.data(), w.last_trail()));
    std::copy(k.begin(), k.end(), prev.begin());
  }
  w.finish();
}

}  // namespace

// The flat decoder against the decoder that gives each entry its own key: well-formed leaves of
// every shape, then every kind of damage, with the exact fault texts, and the entries before a
// fault kept alike.
TEST(CdxBlock, FlatDecoderAgreesWithOwnedKeys) {
  LeafKeys flat;  // one buffer for every leaf below, as the walk of a tag uses it
  std::uint8_t b[kBlockSize];

  // well formed
  write_leaf(b, {"ABC  ", "ABD  ", "ABD  ", "B    ", "     "}, 5, 3, ' ');
  EXPECT_EQ("", decode_both(b, 5, ' ', flat, "duplicates, trailing pads, all pad"));
  ASSERT_EQ(5, flat.count);
  EXPECT_EQ("ABD  ", std::string(flat.key(2), flat.key(2) + 5));
  EXPECT_EQ(5u, flat.recs[4]);
  write_leaf(b, {std::string("A\0\0\0", 4), std::string("A\0\0B", 4)}, 4, 3, 0);
  EXPECT_EQ("", decode_both(b, 4, 0, flat, "zero pad"));
  write_leaf(b, {"", "", ""}, 0, 70000, ' ');
  EXPECT_EQ("", decode_both(b, 0, ' ', flat, "empty keys"));
  EXPECT_EQ(3, flat.count);
  write_leaf(b, {}, 10, 3, ' ');
  EXPECT_EQ("", decode_both(b, 10, ' ', flat, "empty leaf"));
  EXPECT_EQ(0, flat.count);
  {
    // a full leaf of one-byte keys: the entries reach the last bytes of the entry area, so the
    // last entries' bit fields lie too close to the end of the block for an eight-byte load
    LeafWriter w;
    w.start(b, build_widths(1, 5000), 1, ' ', false);
    std::uint8_t prev = ' ';
    int n = 0;
    for (;; ++n) {
      const auto key = static_cast<std::uint8_t>('A' + n / 100);
      if (!w.add(&key, static_cast<std::uint32_t>(4000 + n), &prev, w.last_trail())) break;
      prev = key;
    }
    w.finish();
    EXPECT_EQ("", decode_both(b, 1, ' ', flat, "full leaf"));
    EXPECT_EQ(n, flat.count);
    EXPECT_GT(static_cast<int>(kLeafEntriesOff) + n * build_widths(1, 5000).bytes_per_entry + 8,
              kBlockSize);
    EXPECT_EQ(static_cast<std::uint32_t>(4000 + n - 1), flat.recs[static_cast<std::size_t>(n - 1)]);
  }
  {
    // long keys with a 32-bit record number field
    std::vector<std::string> keys;
    for (int i = 0; i < 3; ++i) keys.push_back(std::string(200, 'K') + std::string(40, 'a' + i));
    write_leaf(b, keys, 240, 0xFFFFFFFFu, ' ');
    EXPECT_EQ("", decode_both(b, 240, ' ', flat, "240-byte keys"));
    EXPECT_EQ(3, flat.count);
  }

  // damaged: a good leaf of 5-byte keys (R 16, D 3... as build_widths gives them), then one fault
  std::uint8_t good[kBlockSize];
  write_leaf(good, {"ABC  ", "ABD  ", "ABDE ", "ACE  "}, 5, 3, ' ');
  const LeafWidths w = build_widths(5, 3);
  const auto entry = [&w](std::uint8_t* blk, int i) {
    return blk + kLeafEntriesOff + static_cast<std::size_t>(i * w.bytes_per_entry);
  };
  // sets entry i's duplicate and trailing counts
  const auto counts = [&](std::uint8_t* blk, int i, int dup, int trail) {
    std::uint8_t* e = entry(blk, i);
    std::uint32_t bits = 0;
    for (int k = w.bytes_per_entry - 1; k >= 0; --k) bits = bits << 8 | e[k];
    bits &= w.rec_mask;
    bits |= static_cast<std::uint32_t>(dup) << w.rec_bits;
    bits |= static_cast<std::uint32_t>(trail) << (w.rec_bits + w.dup_bits);
    for (int k = 0; k < w.bytes_per_entry; ++k) e[k] = static_cast<std::uint8_t>(bits >> (8 * k));
  };
  struct Case {
    const char* name;
    std::function<void(std::uint8_t*)> damage;
    int key_len;
    std::string fault;
    int kept;  // entries decoded before the fault
  };
  const std::string widths =
      "bad bit widths R=15 D=3 T=3 bytes=" + std::to_string(w.bytes_per_entry);
  const Case cases[] = {
      {"branch", [](std::uint8_t* x) { put_le16(x + kNodeAttrOff, kAttrRoot); }, 5, "not a leaf",
       0},
      {"widths", [](std::uint8_t* x) { x[kLeafRecBitsOff] = 15; }, 5, widths, 0},
      {"no bytes",
       [](std::uint8_t* x) {
         x[kLeafRecBitsOff] = 0;
         x[kLeafDupBitsOff] = 0;
         x[kLeafTrailBitsOff] = 0;
         x[kLeafEntryBytesOff] = 0;
       },
       5, "bad bit widths R=0 D=0 T=0 bytes=0", 0},
      {"record mask", [](std::uint8_t* x) { put_le32(x + kLeafRecMaskOff, 0xFFF); }, 5,
       "record-number mask does not match R", 0},
      {"dup mask", [](std::uint8_t* x) { x[kLeafDupMaskOff] = 0x0F; }, 5,
       "duplicate-count mask does not match D", 0},
      {"trail mask", [](std::uint8_t* x) { x[kLeafTrailMaskOff] = 0x03; }, 5,
       "trailing-count mask does not match T", 0},
      {"count", [](std::uint8_t* x) { put_le16(x + kNodeCountOff, 200); }, 5,
       "too many entries for the block", 0},
      {"first dup", [&](std::uint8_t* x) { counts(x, 0, 2, 2); }, 5,
       "first entry has duplicate count 2", 0},
      {"counts exceed", [&](std::uint8_t* x) { counts(x, 2, 3, 3); }, 5,
       "entry 2: duplicate + trailing count exceed the key length", 2},
      {"overlap", [](std::uint8_t*) {}, 300, "entry 1: stored key bytes overlap the entries", 1},
      {"overlap, largest key length", [](std::uint8_t*) {}, 65535,
       "entry 0: stored key bytes overlap the entries", 0},
      // 160 entries reach offset 504; entry 3 now stores all five bytes and reaches below it
      {"overlap later",
       [&](std::uint8_t* x) {
         counts(x, 3, 0, 0);
         put_le16(x + kNodeCountOff, 160);
       },
       5, "entry 3: stored key bytes overlap the entries", 3},
      {"free bytes", [](std::uint8_t* x) { put_le16(x + kLeafFreeOff, 100); }, 5,
       "free bytes 100, expected " + std::to_string(le16(good + kLeafFreeOff)), 4},
  };
  for (const Case& c : cases) {
    std::memcpy(b, good, kBlockSize);
    c.damage(b);
    EXPECT_EQ(c.fault, decode_both(b, c.key_len, ' ', flat, c.name)) << c.name;
    EXPECT_EQ(c.kept, flat.count) << c.name;
  }
}

// Random damage to well-formed leaves: whatever the bytes, both decoders give the same fault and
// the same entries, and the flat one reads nothing outside the block (the sanitizers watch).
TEST(CdxBlock, FlatDecoderAgreesOnRandomDamage) {
  std::mt19937 rng(2826);
  LeafKeys flat;
  for (int leaf = 0; leaf < 40; ++leaf) {
    const int key_len = 1 + static_cast<int>(rng() % 24);
    // keys of two letters and trailing blanks, sorted: shared prefixes, repeats, all-blank keys
    std::vector<std::string> keys;
    const int n = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
      std::string k(static_cast<std::size_t>(key_len), ' ');
      const auto used = rng() % static_cast<unsigned>(key_len + 1);
      for (std::size_t j = 0; j < used; ++j) k[j] = rng() % 2 == 0 ? 'a' : 'b';
      keys.push_back(k);
    }
    std::sort(keys.begin(), keys.end());
    std::uint8_t good[kBlockSize];
    LeafWriter w;
    w.start(good, build_widths(key_len, 1u << (rng() % 24)), key_len, ' ', false);
    std::vector<std::uint8_t> prev(static_cast<std::size_t>(key_len), ' ');
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!w.add(bytes(keys[i].c_str()), static_cast<std::uint32_t>(i + 1), prev.data(),
                 w.last_trail()))
        break;
      prev.assign(keys[i].begin(), keys[i].end());
    }
    w.finish();
    EXPECT_EQ("", decode_both(good, key_len, ' ', flat, "leaf " + std::to_string(leaf)));
    for (int round = 0; round < 200; ++round) {
      std::uint8_t b[kBlockSize];
      std::memcpy(b, good, kBlockSize);
      const int changes = 1 + static_cast<int>(rng() % 4);
      for (int c = 0; c < changes; ++c) {
        // mostly the header and the entries, where a change decides something
        const std::size_t at = rng() % 4 == 0 ? rng() % kBlockSize : rng() % 64;
        b[at] = static_cast<std::uint8_t>(rng());
      }
      const int len = rng() % 8 == 0 ? static_cast<int>(rng() % 300) : key_len;
      decode_both(b, len, ' ', flat,
                  "leaf " + std::to_string(leaf) + " round " + std::to_string(round));
    }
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
