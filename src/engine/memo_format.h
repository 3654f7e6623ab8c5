// memo_format.h -- the memo file (.fpt): a 512-byte header, then memos in whole blocks. Every number in
// the file header and in a block header is BIG-endian (unlike the .dbf).
//
// File header (the first 512 bytes):
//   off  size  field              rule
//     0     4  next free block    the block where the next memo allocated at the end goes
//     4     2  reserved           zero
//     6     2  block size         bytes per block; we create 512 (the context's memoBlockSize, at
//                                 least 33); files of other writers use 64 or even 1
//     8   504  reserved           zero
//
// A memo starts at byte block number x block size; block numbers below the header's blocks are never
// given out (with block size 512 the first memo is block 1, with 64 it is block 8):
//   off  size  field
//     0     4  memo type          1 (text) for contents we assign; other writers use 0 for pictures
//                                 and their own numbers for arrays, numbers, dates and logicals. A
//                                 copy of a memo (the repair's) writes the type it read.
//     4     4  length             bytes of contents that follow; 0 is a memo of its own (another
//                                 writer's empty value, such as a false logical), not "no memo"
//     8  length contents
//
// A memo of length n takes ceil((n + 8) / block size) consecutive blocks, so a memo of length 0
// takes one. Assigning empty contents writes no memo (the reference becomes blank); only a copy
// that keeps a memo as it is writes one of length 0.
//
// A memo is rewritten in place when its old blocks suffice, counting the old memo as ceil(old
// length / block size) blocks (its 8-byte header is not counted, so a 512-byte memo in 512-byte
// blocks counts as one block and a rewrite of the same length moves); otherwise it goes to the next
// free block, which is then advanced under the memo lock (one byte at 0x40000000 in the lock
// region). Old blocks are never given back. The next free block is the header's value, but never
// less than the file's length rounded up to whole blocks: a header that fell behind (damage, or a
// writer that died between the two writes) must not hand out blocks that memos use.
//
// The file is kept a whole number of blocks long: a write that extends it lengthens it to the next
// multiple of the block size.
//
// In the .dbf record a memo field holds the block number: right-aligned decimal digits in a 10-byte
// field (blanks for none) in classic files, a 4-byte little-endian integer in version-0x30 files (0 for
// none). Block 0 never holds a memo.
//
// What we accept from other writers: any block size from 1 up; any memo type (contents are handed out
// as they stand); a 10-byte reference of all blanks or all zero bytes (none), or one run of decimal
// digits with blanks before or after it (right- or left-aligned, leading zeros allowed; 0 is none).
// What we refuse when reading a memo (a damaged memo: read error, nothing allocated): any other
// reference text (signs, inner blanks, other bytes); a block number inside the header or from 2^31
// up (10 digits reach 9999999999, and a cut to 32 bits would name some other memo); a block that does
// not lie inside the file; a stated length that runs past the end of the file. A memo written over such
// a reference goes to new blocks.
//
// The smallest valid file (block size 512, no memos, 512 bytes):
//   000: 00 00 00 01 00 00 02 00 00 00 00 00 00 00 00 00  ................
//   010: 00 ... (zeros up to offset 0x1FF)
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kMemoHeaderSize = 512;      // the file header's whole size
inline constexpr std::size_t kMemoHeaderUsed = 8;        // the bytes of it that carry values
inline constexpr std::size_t kMemoNextFreeOff = 0;       // be32
inline constexpr std::size_t kMemoBlockSizeOff = 6;      // be16
inline constexpr std::size_t kMemoBlockHeaderSize = 8;
inline constexpr std::size_t kMemoBlockTypeOff = 0;      // be32
inline constexpr std::size_t kMemoBlockLengthOff = 4;    // be32
inline constexpr std::uint32_t kMemoTypeText = 1;
inline constexpr int kMemoDefaultBlockSize = 512;
inline constexpr int kMemoMinBlockSize = 33;
// A stated length from this value up is read as kMemoLengthCap (old writers' marker values).
inline constexpr std::uint32_t kMemoLengthCapFrom = 0xFFFFFF9Cu;
inline constexpr std::uint32_t kMemoLengthCap = 0xFFFFFF9Bu;
// The memo lock: one byte in the lock region (high half of the offset: the context's lockRegionHigh).
inline constexpr std::uint32_t kMemoLockOffset = 0x40000000u;
// The memo reference in a classic record is this many digits wide.
inline constexpr int kMemoRefTextWidth = 10;
inline constexpr int kMemoRefBinaryWidth = 4;
