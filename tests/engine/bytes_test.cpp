// Byte-order helpers: every load inverts its store, bytes land in the order each name says, and the checked
// reader never reads past its end.
#include "engine/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace {

TEST(Bytes, RoundTripsAtTheEdges) {
  const std::uint64_t values[] = {0, 1, 0x01020304, std::numeric_limits<std::uint64_t>::max()};
  for (std::uint64_t v : values) {
    std::array<std::uint8_t, 8> b{};
    put_le16(b.data(), static_cast<std::uint16_t>(v));
    EXPECT_EQ(static_cast<std::uint16_t>(v), le16(b.data())) << v;
    put_be16(b.data(), static_cast<std::uint16_t>(v));
    EXPECT_EQ(static_cast<std::uint16_t>(v), be16(b.data())) << v;
    put_le32(b.data(), static_cast<std::uint32_t>(v));
    EXPECT_EQ(static_cast<std::uint32_t>(v), le32(b.data())) << v;
    put_be32(b.data(), static_cast<std::uint32_t>(v));
    EXPECT_EQ(static_cast<std::uint32_t>(v), be32(b.data())) << v;
    put_le64(b.data(), v);
    EXPECT_EQ(v, le64(b.data())) << v;
  }
  const double doubles[] = {0.0, 1.0, -1.5, 16909060.0, std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min()};
  for (double d : doubles) {
    std::array<std::uint8_t, 8> b{};
    put_le_double(b.data(), d);
    EXPECT_EQ(d, le_double(b.data())) << d;
  }
}

// The order of the bytes themselves, so that a pair of helpers that are wrong the same way is caught.
TEST(Bytes, LaysOutBytesInTheNamedOrder) {
  std::array<std::uint8_t, 9> b{};
  put_le32(b.data() + 1, 0x01020304);  // odd address: no alignment is assumed
  EXPECT_EQ((std::array<std::uint8_t, 9>{0, 4, 3, 2, 1, 0, 0, 0, 0}), b);
  put_be32(b.data() + 1, 0x01020304);
  EXPECT_EQ((std::array<std::uint8_t, 9>{0, 1, 2, 3, 4, 0, 0, 0, 0}), b);
  put_le16(b.data(), 0x0102);
  put_be16(b.data() + 2, 0x0102);
  EXPECT_EQ(0x02, b[0]);
  EXPECT_EQ(0x01, b[1]);
  EXPECT_EQ(0x01, b[2]);
  EXPECT_EQ(0x02, b[3]);
  put_le64(b.data() + 1, 0x0102030405060708ULL);
  EXPECT_EQ((std::array<std::uint8_t, 9>{0x02, 8, 7, 6, 5, 4, 3, 2, 1}), b);
  // 1.0 is 0x3FF0000000000000: the exponent bytes come last in a little-endian double.
  put_le_double(b.data(), 1.0);
  EXPECT_EQ((std::array<std::uint8_t, 9>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1}), b);
}

TEST(Bytes, ReaderTakesInOrderAndStopsAtTheEnd) {
  const std::uint8_t data[] = {0x04, 0x03, 0x02, 0x01, 0x00, 0x10, 0xAA};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(0x01020304U, r.take_le32());
  EXPECT_EQ(0x0010U, r.take_be16());
  EXPECT_FALSE(r.overrun);
  EXPECT_EQ(0U, r.take_le16());  // one byte left: refused, nothing consumed
  EXPECT_TRUE(r.overrun);
  EXPECT_EQ(1U, r.left);
  std::uint8_t two[2] = {7, 7};
  EXPECT_FALSE(r.take_bytes(two, 2));
  EXPECT_EQ(7, two[0]);
  EXPECT_EQ(0xAA, r.take_u8());
  EXPECT_EQ(0U, r.left);
  EXPECT_FALSE(r.skip(1));
  EXPECT_EQ(0U, r.take_le64());
  EXPECT_EQ(0.0, r.take_le_double());
  EXPECT_TRUE(r.take_bytes(two, 0));  // nothing asked, nothing needed

  ByteReader empty(nullptr, 0);
  EXPECT_EQ(0U, empty.take_be32());
  EXPECT_TRUE(empty.overrun);
}

}  // namespace
