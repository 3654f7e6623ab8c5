// A data file written byte by byte for the copy tests, so that what the copy reads was not made by
// the engine under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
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

}  // namespace repairtest
