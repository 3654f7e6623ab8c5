// Key bytes of numbers and the GENERAL collation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/index/cdx_collate.h"
#include "engine/index/index4.h"

namespace {

std::vector<std::uint8_t> dkey(double v) {
  std::vector<std::uint8_t> k(8);
  key4double(k.data(), v);
  return k;
}

std::vector<std::uint8_t> gkey(const std::string& s, int n = -1, const std::uint8_t* tr = nullptr) {
  if (n < 0) n = 2 * static_cast<int>(s.size());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(n) + 4, 0xEE);
  const int w = cdx::general_key(tr, reinterpret_cast<const std::uint8_t*>(s.data()),
                                 static_cast<int>(s.size()), out.data(), n);
  EXPECT_EQ(0xEE, out[static_cast<std::size_t>(n)]) << "wrote past n";
  out.resize(static_cast<std::size_t>(w));
  return out;
}

}  // namespace

TEST(CdxKey, DoubleKeysSortAsNumbers) {
  EXPECT_EQ(0x40, dkey(-1)[0]);
  EXPECT_EQ(0x80, dkey(0)[0]);
  EXPECT_EQ(0xBF, dkey(1)[0]);
  EXPECT_EQ(std::vector<std::uint8_t>({0x80, 0, 0, 0, 0, 0, 0, 0}), dkey(0));  // blank date too
  EXPECT_EQ(dkey(0.0), dkey(-0.0));
  const double values[] = {-1e300, -12345.5, -1, -0.25, 0, 1e-300, 0.25, 1, 2, 12345.5, 1e300};
  for (std::size_t i = 1; i < std::size(values); ++i) {
    EXPECT_LT(dkey(values[i - 1]), dkey(values[i])) << values[i];
    EXPECT_EQ(values[i], key4toDouble(dkey(values[i]).data()));
  }
}

TEST(CdxKey, IntegerKeys) {
  struct Case { std::int32_t v; std::uint8_t b[4]; };
  const Case cases[] = {{0, {0x80, 0, 0, 0}}, {-1, {0x7F, 0xFF, 0xFF, 0xFF}},
                        {1, {0x80, 0, 0, 1}}, {0x01020304, {0x81, 2, 3, 4}}};
  for (const auto& c : cases) {
    std::uint8_t out[4];
    key4int32(out, c.v);
    EXPECT_EQ(0, std::memcmp(out, c.b, 4)) << c.v;
  }
  std::uint8_t a[8], b[8];
  key4int64(a, -5);
  key4int64(b, 3);
  EXPECT_LT(std::memcmp(a, b, 8), 0);
  EXPECT_EQ(0x80, b[0]);
}

TEST(CdxCollate, CaseFoldsAndAccentsWeighSecond) {
  EXPECT_EQ(gkey("apple"), gkey("APPLE"));
  EXPECT_EQ(gkey("Apple"), gkey("aPPLE"));
  // an accented vowel has its plain vowel's primary weight: it sorts after it only by the
  // secondary part, and before the next letter
  const std::string plain = "e", acute = "\xE9", next = "f";  // e, e-acute, f
  EXPECT_LT(gkey(plain), gkey(acute));
  EXPECT_LT(gkey(acute), gkey(next));
  EXPECT_EQ(gkey(plain)[0], gkey(acute)[0]);
  EXPECT_EQ(std::vector<std::uint8_t>({0x66, 0x00}), gkey(plain));
  EXPECT_EQ(std::vector<std::uint8_t>({0x66, 0x01}), gkey(acute));
  // "cote" < "cotE"-accented < "coter": accents decide only among equal letters
  EXPECT_LT(gkey("cote "), gkey("cot\xE9 "));
  EXPECT_LT(gkey("cot\xE9 "), gkey("coter"));
}

TEST(CdxCollate, BlanksExpansionsAndPartialKeys) {
  // trailing blanks are dropped and the key is filled with zero bytes
  EXPECT_EQ(std::vector<std::uint8_t>({0x60, 0x00, 0, 0, 0, 0}), gkey("A  "));
  // B has no secondary weight: the secondary part holds only A's
  EXPECT_EQ(std::vector<std::uint8_t>({0x61, 0x60, 0x00, 0}), gkey("BA"));
  // a ligature expands to two letters in both parts; the secondary part starts after L' + E bytes
  EXPECT_EQ(std::vector<std::uint8_t>({0x60, 0x66, 0x00, 0x00}), gkey("\xC6 "));
  EXPECT_EQ(std::vector<std::uint8_t>({0x60, 0x66}), gkey("\xC6"));
  EXPECT_EQ(gkey("\xC6" "x"), gkey("\xE6" "X"));
  // sharp s sorts as "ss"
  EXPECT_EQ(gkey("\xDF "), gkey("SS"));
  // a search value shorter than half the key gives primary weights only
  EXPECT_EQ(std::vector<std::uint8_t>({0x60, 0x61}), gkey("ab", 10));
  EXPECT_EQ(std::vector<std::uint8_t>({0x76, 0x76}), gkey("\xDF", 5));
  // a value filling the whole key is cut at n bytes
  EXPECT_EQ(4u, gkey("\xC6\xC6", 4).size());
}

TEST(CdxCollate, CodePageTranslation) {
  bool ok = false;
  EXPECT_EQ(nullptr, cdx::general_translation(0, &ok));
  EXPECT_TRUE(ok);
  EXPECT_EQ(nullptr, cdx::general_translation(3, &ok));
  EXPECT_TRUE(ok);
  const std::uint8_t* oem = cdx::general_translation(1, &ok);
  ASSERT_NE(nullptr, oem);
  EXPECT_TRUE(ok);
  cdx::general_translation(2, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(0xDF, oem[0xE1 - 0x80]);
  EXPECT_EQ(0xC7, oem[0]);
  EXPECT_EQ(0xD1, oem[0xA5 - 0x80]);
  EXPECT_EQ(0x01, oem[0xA6 - 0x80]);
  // 0x82 in code page 1 is e-acute
  EXPECT_EQ(gkey("\xE9"), gkey("\x82", -1, oem));
  EXPECT_EQ(gkey("\xE1"), gkey("\xE1", -1, nullptr));
  EXPECT_EQ(gkey("SS"), gkey("\xE1 ", 4, oem));
}
