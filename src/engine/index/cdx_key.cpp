// Key bytes of numbers: the bytes of a key compare (as unsigned bytes) the way the values do.
#include <bit>
#include <cstring>

#include "engine/index/index4.h"

void key4double(std::uint8_t out[8], double value) {
  if (value == 0.0) value = 0.0;  // -0.0 would otherwise sort below every negative number
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  // Bit-flipping the big-endian bits of non-negative values puts them above every negative, e.g.
  // 1.0 (3F F0 ...) becomes BF F0 ...; inverting every byte of negatives makes larger magnitudes
  // sort lower, e.g. -1.0 (BF F0 ...) becomes 40 0F ....
  if (value >= 0.0) {
    out[0] = static_cast<std::uint8_t>(out[0] + 0x80);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
  }
}

double key4toDouble(const std::uint8_t in[8]) {
  std::uint8_t b[8];
  std::memcpy(b, in, 8);
  // A set high bit marks a key from a non-negative value, so only the sign bit is undone;
  // otherwise every byte was inverted.
  if (b[0] & 0x80) {
    b[0] = static_cast<std::uint8_t>(b[0] - 0x80);
  } else {
    for (auto& x : b) x = static_cast<std::uint8_t>(~x);
  }
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | b[i];
  return std::bit_cast<double>(bits);
}

void key4int32(std::uint8_t out[4], std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(u >> (24 - 8 * i));
  // Adding 0x80 flips the sign bit modulo 256, so -1 (FF FF FF FF) becomes 7F FF FF FF and sorts
  // just below 0 (80 00 00 00).
  out[0] = static_cast<std::uint8_t>(out[0] + 0x80);
}

void key4int64(std::uint8_t out[8], std::int64_t value) {
  const auto u = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(u >> (56 - 8 * i));
  out[0] = static_cast<std::uint8_t>(out[0] + 0x80);
}
