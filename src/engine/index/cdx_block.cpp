// Node block codec of the compound index; the byte layout is in cdx_format.h.
#include "engine/index/cdx_block.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace cdx {

// Shifts v right until nothing is left: 5 gives 3, 8 gives 4 and 0 gives 0.
int bits_needed(std::uint32_t v) {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

namespace {

// R is raised to at least kMinRecBits, then one bit at a time until R + 2D fills whole bytes. With
// D = 4 and R = 20 (if the minimum is not above 20), 28 is raised to 32, giving R = 24 and 4 bytes
// per entry.
LeafWidths finish_widths(int rec_bits, int dup_bits) {
  LeafWidths w;
  w.dup_bits = dup_bits;
  w.trail_bits = dup_bits;
  if (rec_bits < kMinRecBits) rec_bits = kMinRecBits;
  while ((rec_bits + 2 * dup_bits) % 8 != 0) ++rec_bits;
  w.rec_bits = rec_bits;
  w.bytes_per_entry = (rec_bits + 2 * dup_bits) / 8;
  // Shifting a 32-bit 1 by 32 is undefined, so the full mask is written out.
  w.rec_mask = rec_bits >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << rec_bits) - 1;
  // The low D bits set: D = 4 gives 0x0F and D = 0 gives 0.
  w.dup_mask = static_cast<std::uint8_t>(0xFF >> (8 - dup_bits));
  w.trail_mask = w.dup_mask;
  return w;
}

// Entries are little-endian bit fields of up to 8 bytes.
std::uint64_t load_entry(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  // Bytes are read from the last down to the first, so p[0] ends in the low 8 bits.
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

void store_entry(std::uint8_t* p, int n, std::uint64_t v) {
  // The inverse of load_entry: the low byte of v goes to p[0].
  for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

LeafWidths build_widths(int key_len, std::uint32_t max_rec_no) {
  return finish_widths(bits_needed(max_rec_no), bits_needed(static_cast<std::uint32_t>(key_len)));
}

LeafWidths maintenance_widths(int key_len, std::uint32_t rec_count) {
  const int d = bits_needed(static_cast<std::uint32_t>(key_len));
  // The added term makes R + 2D a multiple of 8 whenever the record-count bits are. With D = 3 it
  // is 2, so 1000 records (10 bits) give 12, and finish_widths raises that to 18 so that 18 + 6 =
  // 24, minimum permitting.
  return finish_widths(bits_needed(rec_count) + ((16 - (2 * d) % 8) % 8), d);
}

NodeHeader read_node_header(const std::uint8_t* block) {
  NodeHeader h;
  h.attr = le16(block + kNodeAttrOff);
  h.count = le16(block + kNodeCountOff);
  // The sibling links are stored unsigned and read back signed, so kNoBlock comes back as written
  // by write_node_header.
  h.left = static_cast<std::int32_t>(le32(block + kNodeLeftOff));
  h.right = static_cast<std::int32_t>(le32(block + kNodeRightOff));
  return h;
}

void write_node_header(std::uint8_t* block, const NodeHeader& h) {
  put_le16(block + kNodeAttrOff, h.attr);
  put_le16(block + kNodeCountOff, h.count);
  put_le32(block + kNodeLeftOff, static_cast<std::uint32_t>(h.left));
  put_le32(block + kNodeRightOff, static_cast<std::uint32_t>(h.right));
}

// ---- leaf writer ---------------------------------------------------------------------------------

void LeafWriter::start(std::uint8_t* block, const LeafWidths& w, int key_len, std::uint8_t pad,
                       bool no_trail) {
  block_ = block;
  w_ = w;
  key_len_ = key_len;
  pad_ = pad;
  no_trail_ = no_trail;
  count_ = 0;
  // Entries grow up from kLeafEntriesOff and stored key bytes grow down from the block's end.
  // free_ counts what both may still take.
  free_ = kLeafSpace;
  key_pos_ = kBlockSize;
  last_trail_ = 0;
  // The block is cleared so that the gap between entries and key bytes is zero.
  std::memset(block, 0, kBlockSize);
  write_node_header(block, NodeHeader{kAttrLeaf, 0, kNoBlock, kNoBlock});
  put_le16(block + kLeafFreeOff, static_cast<std::uint16_t>(free_));
  put_le32(block + kLeafRecMaskOff, w.rec_mask);
  block[kLeafDupMaskOff] = w.dup_mask;
  block[kLeafTrailMaskOff] = w.trail_mask;
  block[kLeafRecBitsOff] = static_cast<std::uint8_t>(w.rec_bits);
  block[kLeafDupBitsOff] = static_cast<std::uint8_t>(w.dup_bits);
  block[kLeafTrailBitsOff] = static_cast<std::uint8_t>(w.trail_bits);
  block[kLeafEntryBytesOff] = static_cast<std::uint8_t>(w.bytes_per_entry);
}

bool LeafWriter::add(const std::uint8_t* key, std::uint32_t rec_no, const std::uint8_t* prev,
                     int prev_trail) {
  int trail = 0;
  int dup = 0;
  // A key equal to the previous one stores no bytes: D is the key length and T is 0.
  if (count_ > 0 && std::memcmp(key, prev, static_cast<std::size_t>(key_len_)) == 0) {
    dup = key_len_;  // the whole key repeats: nothing is stored, trailing count 0
  } else {
    if (!no_trail_)
      while (trail < key_len_ && key[key_len_ - 1 - trail] == pad_) ++trail;
    if (count_ > 0) {
      // Shared leading bytes are counted only within the previous key's part before its trailing
      // pad.
      const int dup_max = key_len_ - prev_trail;
      while (dup < dup_max && key[dup] == prev[dup]) ++dup;
    }
    // D and T must not overlap. With key length 4, a space as pad, key A followed by three spaces
    // and previous key A, two spaces, Z: T = 3, the prefix match gives D = 3, which is cut to 1,
    // and nothing is stored.
    if (dup > key_len_ - trail) dup = key_len_ - trail;
  }
  const int stored = key_len_ - dup - trail;
  // Room is checked before anything is written, so a false return leaves the block and the
  // counters as they were.
  if (free_ < w_.bytes_per_entry + stored) return false;
  key_pos_ -= stored;
  std::memcpy(block_ + key_pos_, key + dup, static_cast<std::size_t>(stored));
  // The record number takes the low R bits (masked), D sits above it and T above that. With R = 12
  // and D = 4, record 5 with D = 2 and T = 1 gives 5 | 2 << 12 | 1 << 16.
  const std::uint64_t bits = (rec_no & w_.rec_mask) |
                             std::uint64_t(dup) << w_.rec_bits |
                             std::uint64_t(trail) << (w_.rec_bits + w_.dup_bits);
  store_entry(block_ + kLeafEntriesOff + count_ * w_.bytes_per_entry, w_.bytes_per_entry, bits);
  free_ -= w_.bytes_per_entry + stored;
  ++count_;
  // The caller passes this back as prev_trail with the next key.
  last_trail_ = trail;
  return true;
}

void LeafWriter::finish() {
  // Until finish runs, the header still shows count 0 and the full free space that start wrote.
  put_le16(block_ + kNodeCountOff, static_cast<std::uint16_t>(count_));
  put_le16(block_ + kLeafFreeOff, static_cast<std::uint16_t>(free_));
}

// ---- decoding ------------------------------------------------------------------------------------

namespace {

// The layout a leaf's header declares, checked against itself: bit widths, masks and an entry
// count whose entries fit the block.
struct LeafLayout {
  int r = 0, d = 0, t = 0, bpe = 0;
  std::uint32_t rec_mask = 0;
  int count = 0;
};

// Returns the first inconsistency as text, or "" with l filled in. l is left untouched on a fault.
std::string leaf_layout(const std::uint8_t* block, LeafLayout& l) {
  const NodeHeader h = read_node_header(block);
  if ((h.attr & kAttrLeaf) == 0) return "not a leaf";
  const int r = block[kLeafRecBitsOff];
  const int d = block[kLeafDupBitsOff];
  const int t = block[kLeafTrailBitsOff];
  const int bpe = block[kLeafEntryBytesOff];
  // An entry must be whole bytes, at most 8 so that it fits a uint64_t, and no field may be wider
  // than its mask can hold.
  if (r + d + t != 8 * bpe || bpe == 0 || bpe > 8 || r > 32 || d > 8 || t > 8)
    return "bad bit widths R=" + std::to_string(r) + " D=" + std::to_string(d) +
           " T=" + std::to_string(t) + " bytes=" + std::to_string(bpe);
  const std::uint32_t rec_mask = r >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << r) - 1;
  if (le32(block + kLeafRecMaskOff) != rec_mask) return "record-number mask does not match R";
  // Each stored mask must be exactly the low D (or T) bits.
  if (block[kLeafDupMaskOff] != (0xFF >> (8 - d) & 0xFF) || (d == 0 && block[kLeafDupMaskOff] != 0))
    return "duplicate-count mask does not match D";
  if (block[kLeafTrailMaskOff] != (0xFF >> (8 - t) & 0xFF) ||
      (t == 0 && block[kLeafTrailMaskOff] != 0))
    return "trailing-count mask does not match T";
  // Only the entries are bounded here. The stored key bytes are checked entry by entry as they are
  // decoded.
  if (h.count * bpe > kLeafSpace) return "too many entries for the block";
  l = LeafLayout{r, d, t, bpe, rec_mask, h.count};
  return "";
}

std::string free_bytes_fault(const std::uint8_t* block, int used) {
  const int free_bytes = le16(block + kLeafFreeOff);
  // The recorded free space must equal kLeafSpace minus every entry and every stored key byte.
  if (free_bytes != kLeafSpace - used)
    return "free bytes " + std::to_string(free_bytes) + ", expected " +
           std::to_string(kLeafSpace - used);
  return "";
}

// Entry i's bit field. Eight bytes are loaded at once where the block has them; the fields are
// taken out with masks below 8 * bytes-per-entry bits, so the bytes of the next entries that come
// along do no harm.
std::uint64_t leaf_entry_bits(const std::uint8_t* block, int i, int bpe) {
  const int at = static_cast<int>(kLeafEntriesOff) + i * bpe;
  // Near the block's end fewer than 8 bytes remain, and only those entries are loaded byte by
  // byte.
  if (at + 8 <= kBlockSize) return le64(block + at);
  return load_entry(block + at, bpe);
}

}  // namespace

std::string decode_leaf(const std::uint8_t* block, int key_len, std::uint8_t pad,
                        std::vector<LeafEntry>& out) {
  out.clear();
  LeafLayout l;
  std::string fault = leaf_layout(block, l);
  if (!fault.empty()) return fault;
  const int r = l.r, d = l.d, t = l.t, bpe = l.bpe;
  int key_pos = kBlockSize;
  // The running previous key. Entry 0 may not repeat any of it, so its initial pad contents are
  // never copied.
  std::vector<std::uint8_t> prev(static_cast<std::size_t>(key_len), pad);
  int used = 0;
  // One allocation for the entries and one for each key, which is then built in place.
  out.reserve(static_cast<std::size_t>(l.count));
  for (int i = 0; i < l.count; ++i) {
    const std::uint64_t bits = load_entry(block + kLeafEntriesOff + i * bpe, bpe);
    LeafEntry e;
    e.key.reserve(static_cast<std::size_t>(key_len));
    e.rec_no = static_cast<std::uint32_t>(bits & l.rec_mask);
    // D sits directly above the record number, and T above D.
    e.dup = static_cast<int>(bits >> r & ((1u << d) - 1));
    e.trail = static_cast<int>(bits >> (r + d) & ((1u << t) - 1));
    if (i == 0 && e.dup != 0) return "first entry has duplicate count " + std::to_string(e.dup);
    if (e.dup + e.trail > key_len)
      return "entry " + std::to_string(i) + ": duplicate + trailing count exceed the key length";
    const int stored = key_len - e.dup - e.trail;
    key_pos -= stored;
    used += bpe + stored;
    // Key bytes grow down from the block's end and must stay above the last entry.
    if (key_pos < static_cast<int>(kLeafEntriesOff) + l.count * bpe)
      return "entry " + std::to_string(i) + ": stored key bytes overlap the entries";
    // The key is the previous key's first D bytes, then the stored bytes, then T pad bytes.
    e.key.assign(prev.begin(), prev.begin() + e.dup);
    e.key.insert(e.key.end(), block + key_pos, block + key_pos + stored);
    e.key.insert(e.key.end(), static_cast<std::size_t>(e.trail), pad);
    prev = e.key;
    out.push_back(std::move(e));
  }
  return free_bytes_fault(block, used);
}

std::string decode_leaf_keys(const std::uint8_t* block, int key_len, std::uint8_t pad,
                             LeafKeys& out) {
  out.count = 0;
  out.key_len = key_len;
  LeafLayout l;
  std::string fault = leaf_layout(block, l);
  if (!fault.empty()) return fault;
  const int r = l.r, bpe = l.bpe;
  const std::uint64_t dup_mask = (std::uint64_t{1} << l.d) - 1;
  const std::uint64_t trail_mask = (std::uint64_t{1} << l.t) - 1;
  const int entries_end = static_cast<int>(kLeafEntriesOff) + l.count * bpe;
  const auto len = static_cast<std::size_t>(key_len);
  // Sizes only grow here. out.count, not the vector sizes, tells how many entries are valid.
  if (out.recs.size() < static_cast<std::size_t>(l.count))
    out.recs.resize(static_cast<std::size_t>(l.count));
  int key_pos = kBlockSize;
  int used = 0;
  for (int i = 0; i < l.count; ++i) {
    const std::uint64_t bits = leaf_entry_bits(block, i, bpe);
    const int dup = static_cast<int>(bits >> r & dup_mask);
    const int trail = static_cast<int>(bits >> (r + l.d) & trail_mask);
    if (i == 0 && dup != 0) return "first entry has duplicate count " + std::to_string(dup);
    if (dup + trail > key_len)
      return "entry " + std::to_string(i) + ": duplicate + trailing count exceed the key length";
    const int stored = key_len - dup - trail;
    key_pos -= stored;
    used += bpe + stored;
    if (key_pos < entries_end)
      return "entry " + std::to_string(i) + ": stored key bytes overlap the entries";
    if (i == 0) {
      // The key length comes from a tag header and may be anything up to 65535; an entry whose
      // stored bytes fit the block bounds it (at most two counts of 255 and the block's space), so
      // the keys are given room only now.
      const std::size_t need = std::max<std::size_t>(1, static_cast<std::size_t>(l.count) * len);
      // At least one byte, so data() points into storage even for a key length of 0.
      if (out.keys.size() < need) out.keys.resize(need);
    }
    std::uint8_t* key = out.keys.data() + static_cast<std::size_t>(i) * len;
    // The first dup bytes repeat the previous key (entry 0 has none), the stored bytes follow, and
    // the trailing pad bytes close the key.
    if (dup > 0) std::memcpy(key, key - len, static_cast<std::size_t>(dup));
    if (stored > 0) std::memcpy(key + dup, block + key_pos, static_cast<std::size_t>(stored));
    if (trail > 0) std::memset(key + dup + stored, pad, static_cast<std::size_t>(trail));
    out.recs[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(bits & l.rec_mask);
    // Set per entry, so a fault at entry i leaves count at i.
    out.count = i + 1;
  }
  return free_bytes_fault(block, used);
}

std::string decode_branch(const std::uint8_t* block, int key_len, std::vector<BranchEntry>& out) {
  out.clear();
  const NodeHeader h = read_node_header(block);
  if ((h.attr & kAttrLeaf) != 0) return "not a branch";
  if (h.count == 0) return "empty branch";
  if (h.count > branch_capacity(key_len)) return "more entries than a branch holds";
  // Each branch entry is the full key, uncompressed, followed by 8 bytes: a big-endian record
  // number and a big-endian child block.
  const int len = key_len + 8;
  for (int i = 0; i < h.count; ++i) {
    const std::uint8_t* p = block + kNodeHeaderLen + i * len;
    BranchEntry e;
    e.key.assign(p, p + key_len);
    e.rec_no = be32(p + key_len);
    e.child = static_cast<std::int32_t>(be32(p + key_len + 4));
    out.push_back(std::move(e));
  }
  return "";
}

void put_branch_entry(std::uint8_t* block, int key_len, int i, const std::uint8_t* key,
                      std::uint32_t rec_no, std::int32_t child) {
  // The assert compiles away under NDEBUG, which leaves the bound to the caller.
  assert(i < branch_capacity(key_len));
  // Entry i starts after the node header, past i full entries.
  std::uint8_t* p = block + kNodeHeaderLen + i * (key_len + 8);
  std::memcpy(p, key, static_cast<std::size_t>(key_len));
  put_be32(p + key_len, rec_no);
  put_be32(p + key_len + 4, static_cast<std::uint32_t>(child));
}

}  // namespace cdx
