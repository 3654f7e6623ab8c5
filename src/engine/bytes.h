// Byte order: every load and store of a multi-byte value in a file image goes through this header.
//
// A read names its order: le32(hdr + kDbfRecordCountOff). .dbf files are little-endian, .fpt headers
// big-endian, .cdx files mix both. Values are assembled from single bytes with shifts, so a pointer may
// have any alignment and no buffer is ever reinterpreted as a wider type.
//
// Two tiers:
// - le16/le32/le64/be16/be32/le_double and their put_ counterparts read or write at a raw pointer and
//   check nothing: REQUIRES that the bytes exist (our own buffers, sized by us);
// - ByteReader walks bytes we did not write (file contents) and never reads past its end: a take_
//   that finds too few bytes left returns 0, sets `overrun` and does not move.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bytes_detail {
inline const std::uint8_t* u8(const void* p) { return static_cast<const std::uint8_t*>(p); }
inline std::uint8_t* u8(void* p) { return static_cast<std::uint8_t*>(p); }
}  // namespace bytes_detail

// --- loads -------------------------------------------------------------------------------------------

inline std::uint16_t le16(const void* p) {
  const std::uint8_t* b = bytes_detail::u8(p);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}
inline std::uint32_t le32(const void* p) {
  const std::uint8_t* b = bytes_detail::u8(p);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
         std::uint32_t{b[3]} << 24;
}
inline std::uint64_t le64(const void* p) {
  const std::uint8_t* b = bytes_detail::u8(p);
  return std::uint64_t{le32(b)} | std::uint64_t{le32(b + 4)} << 32;
}
inline std::uint16_t be16(const void* p) {
  const std::uint8_t* b = bytes_detail::u8(p);
  return static_cast<std::uint16_t>(b[0] << 8 | b[1]);
}
inline std::uint32_t be32(const void* p) {
  const std::uint8_t* b = bytes_detail::u8(p);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
         std::uint32_t{b[3]};
}
// An IEEE 754 double stored as 8 little-endian bytes.
inline double le_double(const void* p) { return std::bit_cast<double>(le64(p)); }

// --- stores ------------------------------------------------------------------------------------------

inline void put_le16(void* p, std::uint16_t v) {
  std::uint8_t* b = bytes_detail::u8(p);
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(void* p, std::uint32_t v) {
  std::uint8_t* b = bytes_detail::u8(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_le64(void* p, std::uint64_t v) {
  std::uint8_t* b = bytes_detail::u8(p);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_be16(void* p, std::uint16_t v) {
  std::uint8_t* b = bytes_detail::u8(p);
  b[0] = static_cast<std::uint8_t>(v >> 8);
  b[1] = static_cast<std::uint8_t>(v);
}
inline void put_be32(void* p, std::uint32_t v) {
  std::uint8_t* b = bytes_detail::u8(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}
inline void put_le_double(void* p, double v) { put_le64(p, std::bit_cast<std::uint64_t>(v)); }

// --- checked reading of outside bytes ----------------------------------------------------------------

struct ByteReader {
  const std::uint8_t* p;  // next byte
  std::size_t left;       // bytes from p to the end
  bool overrun = false;   // a take_ or skip found too few bytes (sticky)

  ByteReader(const void* data, std::size_t size) : p(bytes_detail::u8(data)), left(size) {}

  std::uint8_t take_u8() { return has(1) ? advance(1)[0] : std::uint8_t{0}; }
  std::uint16_t take_le16() { return has(2) ? le16(advance(2)) : std::uint16_t{0}; }
  std::uint32_t take_le32() { return has(4) ? le32(advance(4)) : 0U; }
  std::uint64_t take_le64() { return has(8) ? le64(advance(8)) : 0U; }
  std::uint16_t take_be16() { return has(2) ? be16(advance(2)) : std::uint16_t{0}; }
  std::uint32_t take_be32() { return has(4) ? be32(advance(4)) : 0U; }
  double take_le_double() { return has(8) ? le_double(advance(8)) : 0.0; }
  // Copies n bytes to dst; too few left: false, overrun set, dst untouched, no move.
  bool take_bytes(void* dst, std::size_t n) {
    if (!has(n)) return false;
    if (n != 0) std::memcpy(dst, advance(n), n);
    return true;
  }
  // Moves n bytes on; too few left: false, overrun set, no move.
  bool skip(std::size_t n) {
    if (!has(n)) return false;
    advance(n);
    return true;
  }

 private:
  bool has(std::size_t n) {
    if (n <= left) return true;
    overrun = true;
    return false;
  }
  const std::uint8_t* advance(std::size_t n) {
    const std::uint8_t* at = p;
    p += n;
    left -= n;
    return at;
  }
};
