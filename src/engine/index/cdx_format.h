// cdx_format.h -- the compound index file (.cdx): a sequence of 512-byte blocks addressed by their
// byte offset from the start of the file. Byte order is mixed and stated per field below: tag headers
// and sibling links are little-endian, the version counter and everything inside branch entries
// (record number, child offset) are big-endian, leaf entries are little-endian bit fields.
//
// File layout
//   offset        size  content
//        0         512  header of the tag-list tag (the tree of tag names)
//      512         512  expression area of the tag-list tag (zero)
//   1024*k        1024  header + expression area of the k-th tag, k = 1, 2, ... in definition order
//   after headers  512  node blocks of every tag, any order; freed blocks are reused
// A file this engine builds holds the tag-list blocks first, then each tag's blocks in definition
// order, each tag's blocks written level by level (leaf first) as they fill.
//
// Tag header (first 512 bytes of a tag's 1024; the same layout for the tag-list tag at offset 0)
//   off  size  order  field
//     0     4  le     root: offset of the root node block (> 0)
//     4     4  le     free list head (only at offset 0, for the whole file); 0 when empty
//     8     4  BE     version: change counter; only the one at offset 0 is kept up to date
//    12     2  le     key length in bytes
//    14     1  -      options: 0x01 unique, 0x04 candidate, 0x08 filter, 0x20 compact (always),
//                     0x40 compound (always), 0x80 tag-list tag (no expressions)
//    15     1  -      signature, 1
//    16   244  -      zero
//   260     1  -      zero; key maintenance rewrites it as 0 on the first add to a filtered tag
//   261   233  -      zero
//   494     8  -      collation name: "GENERAL" NUL-padded, or 8 zero bytes for machine order
//   502     2  le     descending: 1 or 0
//   504     2  le     filter text offset in the expression area (= key text length incl. NUL)
//   506     2  le     filter text length incl. NUL (1 when there is no filter)
//   508     2  le     key text offset in the expression area: 0
//   510     2  le     key text length incl. NUL (1 for the tag-list tag)
//   512   512  -      expression area: key text, NUL, filter text, NUL, zero bytes
// We accept: root > 0 and options >= 0x20 at offset 0 (below 0x40: a single-tag file whose header
// tag is the only tag); collation "GENERAL" or none; tag headers at any 512-byte boundary (other
// writers interleave headers and node blocks). We refuse anything else as not an index file. Other
// writers also use node attributes beyond 0..3 and tag signatures other than 1 (bitmap leaves); the
// checker reports those as differences.
//
// Node block (512 bytes), common header
//   off  size  order  field
//     0     2  le     attributes: 0x01 root, 0x02 leaf (0 inner branch, 1 root branch, 2 leaf,
//                     3 root leaf)
//     2     2  le     number of keys
//     4     4  le     left sibling offset, -1 when none
//     8     4  le     right sibling offset, -1 when none
// Branch block: from offset 12, entries of keyLen + 8 bytes: the key (uncompressed), the record
// number (4, BE) and the child offset (4, BE). Entry i holds the greatest key of child i's subtree
// with its record number. At most floor(500 / (keyLen + 8)) entries.
// Leaf block:
//    12     2  le     free bytes (488 in an empty leaf)
//    14     4  le     record-number mask (low R bits set)
//    18     1  -      duplicate-count mask
//    19     1  -      trailing-count mask
//    20     1  -      R: record-number bits
//    21     1  -      D: duplicate-count bits
//    22     1  -      T: trailing-count bits
//    23     1  -      bytes per entry = (R + D + T) / 8
//    24   ...  le     entries, growing upwards: bits 0..R-1 record number, then D bits duplicate
//                     count, then T bits trailing count
//   ..511 ...  -      stored key bytes, growing downwards: entry 0's bytes are the last of the block
// A key is rebuilt from the previous key of the same block: `dup` bytes of the previous key, then
// keyLen - dup - trail stored bytes, then `trail` pad bytes. The first entry of a leaf has dup 0.
// free = 488 - sum over entries (bytes per entry + stored length).
//
// Bit widths of a leaf we build: D = T = bits needed to write keyLen; R = bits of the largest record
// number, at least 12, raised until R + D + T is a multiple of 8. Readers use the leaf's own widths.
//
// Free list: a freed block's first 4 bytes (le) hold the previous head; the head is at offset 4.
// We write the rest of a freed block as zeros, and take a head only when it is a whole block past the
// file header and the tag headers, inside the file, and zero where a node has its sibling links;
// otherwise the list is dropped and the file grows (tag4block.cpp).
//
// Smallest valid file (one tag "A", key "X" of one C(1) field, no records), blocks: 0 tag list header,
// 512 zero, 1024 tag header, 1536 tag expression area, 2048 tag-list root leaf, 2560 tag root leaf:
//   0000: 00 08 00 00 00 00 00 00 00 00 00 01 0a 00 e0 01   root 2048, version 1, key length 10
//   01f0: .. .. .. .. .. .. 00 00 01 00 01 00 00 00 01 00   no expressions (504 = 1, 506 = 1, 510 = 1)
//   0400: 00 0a 00 00 00 00 00 00 00 00 00 00 01 00 60 01   root 2560, key length 1, 0x60
//   05f0: .. .. .. .. .. .. 00 00 02 00 01 00 00 00 02 00   key text "X" + NUL
//   0600: 58 00 ...
//   0800: 03 00 01 00 ff ff ff ff ff ff ff ff e4 01 ff ff   root leaf, 1 key, free 484, R 16
//   0810: 00 00 0f 0f 10 04 04 03 00 04 90 ...              entry: rec 1024, dup 0, trail 9
//   09f0: ... 41                                             stored key byte "A"
//   0a00: 03 00 00 00 ff ff ff ff ff ff ff ff e8 01 ...     empty root leaf, free 488
#pragma once

#include <cstddef>
#include <cstdint>

namespace cdx {

inline constexpr int kBlockSize = 512;
inline constexpr int kTagHeaderSize = 1024;       // header block + expression area
inline constexpr int kExprAreaSize = 512;

// Tag header
inline constexpr std::size_t kHdrRootOff = 0;        // le32
inline constexpr std::size_t kHdrFreeListOff = 4;    // le32
inline constexpr std::size_t kHdrVersionOff = 8;     // be32
inline constexpr std::size_t kHdrKeyLenOff = 12;     // le16
inline constexpr std::size_t kHdrOptionsOff = 14;    // byte
inline constexpr std::size_t kHdrSignatureOff = 15;  // byte
inline constexpr std::size_t kHdrFilterTouchedOff = 260;  // byte
inline constexpr std::size_t kHdrCollationOff = 494;      // 8 bytes
inline constexpr std::size_t kHdrCollationLen = 8;
inline constexpr std::size_t kHdrDescendingOff = 502;     // le16
inline constexpr std::size_t kHdrFilterPosOff = 504;      // le16
inline constexpr std::size_t kHdrFilterLenOff = 506;      // le16
inline constexpr std::size_t kHdrKeyPosOff = 508;         // le16
inline constexpr std::size_t kHdrKeyExprLenOff = 510;     // le16
inline constexpr std::size_t kHdrFixedLen = 16;           // root .. signature
inline constexpr std::size_t kHdrTailLen = 10;            // descending .. key text length
inline constexpr int kMaxExprText = 255;                  // text + NUL must stay below 256

inline constexpr std::uint8_t kOptUnique = 0x01;
inline constexpr std::uint8_t kOptCandidate = 0x04;
inline constexpr std::uint8_t kOptFilter = 0x08;
inline constexpr std::uint8_t kOptCompact = 0x20;
inline constexpr std::uint8_t kOptCompound = 0x40;
inline constexpr std::uint8_t kOptTagList = 0x80;
inline constexpr std::uint8_t kOptTagListValue = 0xE0;  // tag-list tag: compact, compound, list
inline constexpr std::uint8_t kOptTagValue = 0x60;      // ordinary tag before unique/filter bits
inline constexpr std::uint8_t kSignature = 1;
inline constexpr int kTagListKeyLen = 10;
// The longest key a tag can have: a branch block must hold at least two entries of key + 8 bytes.
inline constexpr int kMaxKeyLen = 240;
inline constexpr char kCollationGeneral[] = "GENERAL";

// Node block
inline constexpr std::size_t kNodeAttrOff = 0;    // le16
inline constexpr std::size_t kNodeCountOff = 2;   // le16
inline constexpr std::size_t kNodeLeftOff = 4;    // le32, -1 none
inline constexpr std::size_t kNodeRightOff = 8;   // le32, -1 none
inline constexpr std::size_t kNodeHeaderLen = 12;
inline constexpr std::uint16_t kAttrBranch = 0;
inline constexpr std::uint16_t kAttrRoot = 1;
inline constexpr std::uint16_t kAttrLeaf = 2;
inline constexpr std::int32_t kNoBlock = -1;

// Branch block
inline constexpr int kBranchSpace = 500;  // 512 - 12
inline constexpr int branch_capacity(int key_len) { return kBranchSpace / (key_len + 8); }

// Leaf block
inline constexpr std::size_t kLeafFreeOff = 12;       // le16
inline constexpr std::size_t kLeafRecMaskOff = 14;    // le32
inline constexpr std::size_t kLeafDupMaskOff = 18;    // byte
inline constexpr std::size_t kLeafTrailMaskOff = 19;  // byte
inline constexpr std::size_t kLeafRecBitsOff = 20;    // byte
inline constexpr std::size_t kLeafDupBitsOff = 21;    // byte
inline constexpr std::size_t kLeafTrailBitsOff = 22;  // byte
inline constexpr std::size_t kLeafEntryBytesOff = 23; // byte
inline constexpr std::size_t kLeafEntriesOff = 24;
inline constexpr int kLeafSpace = 488;                 // 512 - 24
inline constexpr int kMinRecBits = 12;

// Pad bytes: blanks for C and W keys in machine order, 0 otherwise.
inline constexpr std::uint8_t kPadBlank = 0x20;
inline constexpr std::uint8_t kPadZero = 0x00;

// Null-capable keys carry one leading byte: 0x80 before a real key, and a null key is all zero.
inline constexpr std::uint8_t kNotNullMark = 0x80;

}  // namespace cdx
