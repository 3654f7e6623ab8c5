// Encoding and decoding of the node blocks of a compound index (layout in cdx_format.h): the common
// header, branch entries, and the compressed leaf with its record-number, duplicate-count and
// trailing-count bit fields. Pure functions over 512-byte buffers; no file access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/index/cdx_format.h"

namespace cdx {

// Number of bits needed to write v (0 for 0).
int bits_needed(std::uint32_t v);

// Bit widths of a leaf.
struct LeafWidths {
  int rec_bits = 0;
  int dup_bits = 0;
  int trail_bits = 0;
  int bytes_per_entry = 0;
  std::uint32_t rec_mask = 0;
  std::uint8_t dup_mask = 0;
  std::uint8_t trail_mask = 0;
};

// Widths of a leaf made by a build: D = T = bits of the key length, R = bits of the largest record
// number, at least 12, raised until R + D + T is a multiple of 8.
LeafWidths build_widths(int key_len, std::uint32_t max_rec_no);
// Widths of a leaf made by key maintenance: R = bits of the record count + ((-2 D) mod 8), at
// least 12, raised to a multiple of 8 together with D and T.
LeafWidths maintenance_widths(int key_len, std::uint32_t rec_count);

// Common node header.
struct NodeHeader {
  std::uint16_t attr = 0;
  std::uint16_t count = 0;
  std::int32_t left = kNoBlock;
  std::int32_t right = kNoBlock;
};
NodeHeader read_node_header(const std::uint8_t* block);
void write_node_header(std::uint8_t* block, const NodeHeader& h);

// Builds a leaf entry by entry, as a build writes keys in ascending order.
class LeafWriter {
 public:
  // Starts an empty leaf (attribute leaf, no siblings) with these widths and pad byte.
  void start(std::uint8_t* block, const LeafWidths& w, int key_len, std::uint8_t pad, bool no_trail);
  // Adds key after prev (the previous key of the same block, with its trailing count); false when
  // the leaf has no room, leaving it unchanged.
  bool add(const std::uint8_t* key, std::uint32_t rec_no, const std::uint8_t* prev, int prev_trail);
  int count() const { return count_; }
  int free_bytes() const { return free_; }
  int last_trail() const { return last_trail_; }
  // Writes the count and free bytes into the block header.
  void finish();

 private:
  std::uint8_t* block_ = nullptr;
  LeafWidths w_;
  int key_len_ = 0;
  std::uint8_t pad_ = 0;
  bool no_trail_ = false;
  int count_ = 0;
  int free_ = kLeafSpace;
  int key_pos_ = kBlockSize;  // start of the stored key bytes
  int last_trail_ = 0;
};

// Decoded contents of a leaf, checked against the block's own widths.
struct LeafEntry {
  std::uint32_t rec_no = 0;
  int dup = 0;
  int trail = 0;
  std::vector<std::uint8_t> key;
};
// Decodes every entry of a leaf; pad is the tag's pad byte. Returns "" when the leaf is well formed,
// else a description of the first fault (entries read before it are kept in out).
std::string decode_leaf(const std::uint8_t* block, int key_len, std::uint8_t pad,
                        std::vector<LeafEntry>& out);

// The entries of a leaf decoded into flat arrays that the caller keeps from leaf to leaf: a walk
// over many leaves allocates only when a leaf holds more entries than every leaf before it.
struct LeafKeys {
  int count = 0;  // entries decoded
  int key_len = 0;
  std::vector<std::uint8_t> keys;   // entry i's key at i * key_len
  std::vector<std::uint32_t> recs;  // entry i's record number
  const std::uint8_t* key(int i) const {
    return keys.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(key_len);
  }
};
// Decodes every entry of a leaf with the checks and fault texts of decode_leaf: "" when the leaf is
// well formed, else the first fault, the entries read before it kept (out.count of them). Each key
// is built from the previous one in place, without an allocation per entry.
std::string decode_leaf_keys(const std::uint8_t* block, int key_len, std::uint8_t pad,
                             LeafKeys& out);

// Branch entries.
struct BranchEntry {
  std::vector<std::uint8_t> key;
  std::uint32_t rec_no = 0;
  std::int32_t child = 0;
};
// Decodes a branch; returns "" when well formed, else the fault.
std::string decode_branch(const std::uint8_t* block, int key_len, std::vector<BranchEntry>& out);
// Writes entry i of a branch block.
void put_branch_entry(std::uint8_t* block, int key_len, int i, const std::uint8_t* key,
                      std::uint32_t rec_no, std::int32_t child);

}  // namespace cdx
