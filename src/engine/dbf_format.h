// dbf_format.h -- the data file (.dbf): a header, record_count fixed-length records, normally one 0x1A.
// Every integer is little-endian.
//
// Header (32 bytes):
//   off  size  field              rule
//     0     1  version            any value is accepted; only 0x30 (extended layout) changes the rules:
//                                 it permits types B, I, T, Y and the _NullFlags field, takes "has a
//                                 memo file" from flag bit 1 and gives each descriptor a flag byte.
//                                 Every other version has a memo file when bit 7 (0x80) is set.
//     1     3  date of update     year modulo 100, month 1-12, day 1-31
//     4     4  record count       unsigned on disk; read as signed and must not be negative
//     8     2  header length      offset of record 1 = 32 + 32 * fields + 1 (+ 263 in the extended layout)
//    10     2  record length      1 (deletion flag) + the sum of the field widths; never 0
//    12    16  reserved           written as zeros, except for the whole-copy mark (bytes 16-23,
//                                 below) that a table written as a complete copy may carry
//    28     1  table flags        bit 0: a production index exists; bit 1: a memo file exists (0x30 only)
//    29     1  code page byte
//    30     2  reserved           zeros
//    32  32*n  field descriptors  ended by one 0x0D byte
//  33+32n 263  reserved area      extended layout only, zeros
//
// Field descriptor (32 bytes):
//   off  size  field
//     0    11  name, upper case, zero-padded (at most 10 characters)
//    11     1  type letter
//    12     4  offset in the record as written at creation; ignored when reading (we add up widths)
//    16     1  length; for C and W the low byte of a 16-bit length
//    17     1  decimals; for C and W the high byte of the length
//    18     1  flags (extended layout): bit 1 nullable, bit 2 binary
//    19    13  reserved; not interpreted when reading, zeros when writing
//
// Records: byte 0 is ' ' for a live record and '*' for a deleted one; the fields follow in descriptor
// order. Record n (1-based) starts at header length + (n - 1) * record length.
//
// What we accept from other writers: a missing end-of-file byte; a record count one too high, or a
// partial record after the last whole one (both repaired when this process alone may write, taken as
// they stand otherwise). What we refuse with "File is not a Data File": record length 0; a header
// length of 32 or less or beyond the file; a file length more than one record away from what the header
// promises; a field type the version does not permit; a descriptor block without its 0x0D terminator;
// field widths that do not add up to the record length.
//
// The smallest valid file (one C field NAME of width 3, no records, version 0x03, 66 bytes):
//   00: 03 1a 0c 10 00 00 00 00 41 00 04 00 00 00 00 00  ........A.......
//   10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................
//   20: 4e 41 4d 45 00 00 00 00 00 00 00 43 01 00 00 00  NAME.......C....
//   30: 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  ................
//   40: 0d 1a                                            ..
#pragma once

#include <cstddef>
#include <cstdint>

// Header.
inline constexpr std::size_t kDbfHeaderSize = 32;
inline constexpr std::size_t kDbfVersionOff = 0;
inline constexpr std::size_t kDbfDateOff = 1;  // three bytes: year % 100, month, day
inline constexpr std::size_t kDbfDateSize = 3;
inline constexpr std::size_t kDbfRecordCountOff = 4;
inline constexpr std::size_t kDbfHeaderLenOff = 8;
inline constexpr std::size_t kDbfRecordLenOff = 10;
inline constexpr std::size_t kDbfTableFlagsOff = 28;
inline constexpr std::size_t kDbfCodePageOff = 29;
// The header image kept in memory: version, date and record count.
inline constexpr std::size_t kDbfHeaderImageSize = 8;
// The header write at close: version and date, or those plus record count and header length.
inline constexpr std::size_t kDbfHeaderShortWrite = 4;
inline constexpr std::size_t kDbfHeaderLongWrite = 10;

// The whole-copy mark: eight bytes in the reserved area that a copy of a table carries once it holds
// every record and memo of its source and is on the device. It is written last, after the copy was
// flushed, and a new file never has it (its reserved bytes are zeros), so a copy that was interrupted
// has no mark. Tables made from a marked copy do not take the mark over.
inline constexpr std::size_t kDbfWholeCopyMarkOff = 16;
inline constexpr std::size_t kDbfWholeCopyMarkSize = 8;
inline constexpr char kDbfWholeCopyMark[kDbfWholeCopyMarkSize + 1] = "WHOLECPY";

// Version byte values.
inline constexpr std::uint8_t kDbfVersionExtended = 0x30;  // extended layout
inline constexpr std::uint8_t kDbfVersionPlain = 0x03;     // classic, no memo
inline constexpr std::uint8_t kDbfVersionMemo = 0xF5;      // classic with memo
inline constexpr std::uint8_t kDbfVersionMemoBit = 0x80;   // classic layouts: a memo file exists

// Table flags (byte 28).
inline constexpr std::uint8_t kDbfFlagProductionIndex = 0x01;
inline constexpr std::uint8_t kDbfFlagMemo = 0x02;  // extended layout only

// Field descriptors.
inline constexpr std::size_t kDbfFieldDescSize = 32;
inline constexpr std::size_t kDbfFieldNameOff = 0;
inline constexpr std::size_t kDbfFieldNameSize = 11;
inline constexpr std::size_t kDbfFieldTypeOff = 11;
inline constexpr std::size_t kDbfFieldOffsetOff = 12;
inline constexpr std::size_t kDbfFieldLenOff = 16;
inline constexpr std::size_t kDbfFieldDecOff = 17;
inline constexpr std::size_t kDbfFieldFlagsOff = 18;
inline constexpr std::uint8_t kDbfFieldFlagNullable = 0x02;
inline constexpr std::uint8_t kDbfFieldFlagBinary = 0x04;
inline constexpr std::uint8_t kDbfDescriptorEnd = 0x0D;
inline constexpr std::size_t kDbfExtendedReservedSize = 263;  // after the 0x0D in the extended layout

// Records and the end of the file.
inline constexpr std::uint8_t kDbfRecordLive = ' ';
inline constexpr std::uint8_t kDbfRecordDeleted = '*';
inline constexpr std::uint8_t kDbfEofMarker = 0x1A;

// The hidden field of the extended layout that holds one null bit per nullable field.
inline constexpr char kDbfNullFlagsName[] = "_NullFlags";
inline constexpr char kDbfNullFlagsType = '0';

// Byte-range lock offsets. Locks sit beyond any data so that they never block reads.
//   lock      ascending layout                   descending layout       high-region layout (H != 0)
//   record n  1 byte at 0x40000000 + header      1 byte at               1 byte at H:n
//             length + (n - 1) * record width    0x7FFFFFFE - n
//   append    1 byte at 0x40000000               1 byte at 0x7FFFFFFE    1 byte at H:0
//   file      0x3FFFFFFF bytes from 0x40000000   the same                0xFFFFFFFF bytes from H:0
// The descending layout is used when the table has a production index or is of the extended layout;
// the high region when the context's lockRegionHigh H is not 0. A memo file's allocation lock is 1 byte
// at H:0x40000000, an index file's lock 1 byte at H:0x7FFFFFFE.
inline constexpr std::uint32_t kLockBase = 0x40000000u;
inline constexpr std::uint32_t kLockFileLength = 0x3FFFFFFFu;
inline constexpr std::uint32_t kLockDescendingTop = 0x7FFFFFFEu;
inline constexpr std::uint32_t kLockHighFileLength = 0xFFFFFFFFu;
inline constexpr std::uint32_t kLockMemoOffset = 0x40000000u;
inline constexpr std::uint32_t kLockIndexOffset = 0x7FFFFFFEu;
