// Data and memo files written byte by byte for the copy tests, so that what the copy reads was not made by
// the engine under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/dbf_builder.h"

namespace repairtest {

struct Field {
  const char* name;
  char type;
  int length;
  int decimals;
};

// A data file in the classic layout (with a memo file when a memo field is declared): the records
// are given whole, deletion flag first.
inline std::string dataFile(const std::vector<Field>& fields, const std::vector<std::string>& records) {
  const int headerLength = 32 + 32 * static_cast<int>(fields.size()) + 1;
  int width = 1;
  bool memo = false;
  for (const Field& f : fields) {
    width += f.length;
    memo = memo || f.type == 'M';
  }
  std::string h(static_cast<std::size_t>(headerLength), '\0');
  h[0] = static_cast<char>(memo ? 0xF5 : 0x03);
  h[1] = 26;
  h[2] = 12;
  h[3] = 16;
  dbftest::poke_le32(h, 4, static_cast<std::uint32_t>(records.size()));
  dbftest::poke_le16(h, 8, static_cast<std::uint16_t>(headerLength));
  dbftest::poke_le16(h, 10, static_cast<std::uint16_t>(width));
  int offset = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t d = 32 + 32 * i;
    std::memcpy(&h[d], fields[i].name, std::strlen(fields[i].name));
    h[d + 11] = fields[i].type;
    dbftest::poke_le32(h, d + 12, static_cast<std::uint32_t>(offset));
    h[d + 16] = static_cast<char>(fields[i].length);
    h[d + 17] = static_cast<char>(fields[i].decimals);
    offset += fields[i].length;
  }
  h[static_cast<std::size_t>(headerLength) - 1] = 0x0D;
  for (const std::string& r : records) {
    EXPECT_EQ(static_cast<std::size_t>(width), r.size()) << r;
    h += r;
  }
  return h + '\x1A';
}

// A memo file with `blockSize`-byte blocks holding the memos (block type, contents) in order;
// *blocks receives their numbers.
inline std::string typedMemoFile(int blockSize,
                                 const std::vector<std::pair<std::uint32_t, std::string>>& memos,
                                 std::vector<int>* blocks) {
  const std::size_t bs = static_cast<std::size_t>(blockSize);
  std::string m((512 + bs - 1) / bs * bs, '\0');
  m[6] = static_cast<char>(blockSize >> 8);
  m[7] = static_cast<char>(blockSize & 0xFF);
  for (const auto& [type, t] : memos) {
    blocks->push_back(static_cast<int>(m.size() / bs));
    std::string b(8, '\0');
    for (int i = 0; i < 4; ++i)
      b[static_cast<std::size_t>(i)] = static_cast<char>(type >> (24 - 8 * i));
    b[4] = static_cast<char>(t.size() >> 24);
    b[5] = static_cast<char>(t.size() >> 16);
    b[6] = static_cast<char>(t.size() >> 8);
    b[7] = static_cast<char>(t.size() & 0xFF);
    b += t;
    b.resize((b.size() + bs - 1) / bs * bs, '\0');
    m += b;
  }
  const auto next = static_cast<std::uint32_t>(m.size() / bs);
  m[0] = static_cast<char>(next >> 24);
  m[1] = static_cast<char>(next >> 16);
  m[2] = static_cast<char>(next >> 8);
  m[3] = static_cast<char>(next & 0xFF);
  return m;
}

// A memo file with `blockSize`-byte blocks holding the texts (type 1) in order; *blocks receives
// their numbers.
inline std::string memoFile(int blockSize, const std::vector<std::string>& texts,
                            std::vector<int>* blocks) {
  std::vector<std::pair<std::uint32_t, std::string>> memos;
  for (const std::string& t : texts) memos.emplace_back(1u, t);
  return typedMemoFile(blockSize, memos, blocks);
}

// v right-aligned in width characters, as numeric fields hold it.
inline std::string number(long v, int width) {
  std::string s = std::to_string(v);
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

}  // namespace repairtest
