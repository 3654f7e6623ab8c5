// Memos of other programs' types in a table, and the memos of a table read byte by byte: for the
// tests that a repair copies every memo as it is (type, length -- 0 included -- and bytes).
//
// Other xBase runtimes keep values of their own in memo fields, each memo block with a type of its
// own: arrays, numbers and dates in binary form, and a logical as a memo of length 0. The values
// below are such memos; the reader reads a table's memos from its files without the engine under
// test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace repairtest {

// A memo as it lies in the memo file: its block type and its contents.
struct RawMemo {
  std::uint32_t type = 0;
  std::string bytes;
  bool operator==(const RawMemo&) const = default;
};

// What a memo field of a record holds.
struct MemoSlot {
  enum Kind { none, present, unreadable } kind = none;
  RawMemo memo;
  bool operator==(const MemoSlot&) const = default;
};

inline void PrintTo(const MemoSlot& s, std::ostream* os) {
  *os << (s.kind == MemoSlot::none         ? "none"
          : s.kind == MemoSlot::unreadable ? "unreadable"
                                           : "memo");
  if (s.kind == MemoSlot::present)
    *os << " type " << s.memo.type << " " << testing::PrintToString(s.memo.bytes);
}

// Block types of another runtime's values (text is 1 for every writer).
inline constexpr std::uint32_t kArrayMemo = 0x00000010;
inline constexpr std::uint32_t kNumberMemo = 0x00000011;
inline constexpr std::uint32_t kDateMemo = 0x00000012;
inline constexpr std::uint32_t kLogicalMemo = 0x00000013;

// {1, "two", 3.5}, 12345.68, 2024-02-29 (day 2460370), .T. (no bytes), and a text with a zero byte
// and an end-of-file mark in it.
inline std::vector<RawMemo> typedMemos() {
  auto le64double = [](double v) {
    std::string b(8, '\0');
    std::memcpy(b.data(), &v, 8);  // the test machines are little-endian, as the files are
    return b;
  };
  const std::string array = std::string("\x03\x00", 2) + "N" + le64double(1) + "C" +
                            std::string("\x03\x00", 2) + "two" + "N" + le64double(3.5);
  return {{kArrayMemo, array},
          {kNumberMemo, le64double(12345.68)},
          {kDateMemo, std::string("\xD2\x8A\x25\x00", 4)},
          {kLogicalMemo, ""},
          {1, std::string("text\x00with\x1A"
                          "bytes",
                          15)}};
}

namespace typedmemo {

inline std::uint32_t le(const std::string& b, std::size_t off, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i)
    v = v << 8 | static_cast<std::uint8_t>(b[off + static_cast<std::size_t>(i)]);
  return v;
}
inline std::uint32_t be32(const std::string& b, std::size_t off) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v = v << 8 | static_cast<std::uint8_t>(b[off + static_cast<std::size_t>(i)]);
  return v;
}
inline std::size_t blockSize(const std::string& fpt) {
  return fpt.size() < 8 ? 0
                        : static_cast<std::size_t>(static_cast<std::uint8_t>(fpt[6])) << 8 |
                              static_cast<std::uint8_t>(fpt[7]);
}
inline void putBe32(std::string& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[off + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// The memo fields of a classic data file: their offsets in a record (10-byte references).
struct Layout {
  std::size_t header = 0, width = 0, count = 0;
  std::vector<std::size_t> memoOffsets;
};

inline Layout layoutOf(const std::string& dbf) {
  Layout l;
  l.count = le(dbf, 4, 4);
  l.header = le(dbf, 8, 2);
  l.width = le(dbf, 10, 2);
  std::size_t offset = 1;
  for (std::size_t d = 32; d + 32 <= l.header && dbf[d] != '\x0D'; d += 32) {
    if (dbf[d + 11] == 'M') l.memoOffsets.push_back(offset);
    offset += static_cast<std::uint8_t>(dbf[d + 16]);
  }
  return l;
}

// The block a reference names: 0 for blanks, -1 for anything that is no block number.
inline long blockOf(const std::string& ref) {
  const std::size_t first = ref.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  const std::size_t last = ref.find_last_not_of(' ');
  long v = 0;
  for (std::size_t i = first; i <= last; ++i) {
    if (ref[i] < '0' || ref[i] > '9' || v > 100000000) return -1;
    v = v * 10 + (ref[i] - '0');
  }
  return v;
}

}  // namespace typedmemo

// The memo fields of every live record of a table (data file and memo file read as bytes), record
// by record, field by field.
inline std::vector<std::vector<MemoSlot>> memoSlots(const std::string& dbfPath,
                                                    const std::string& fptPath) {
  using namespace typedmemo;
  const std::string dbf = testsupport::read_file(dbfPath);
  const std::string fpt = testsupport::read_file(fptPath);
  const Layout l = layoutOf(dbf);
  const std::size_t bs = blockSize(fpt);
  std::vector<std::vector<MemoSlot>> slots;
  for (std::size_t r = 0; r < l.count; ++r) {
    const std::size_t at = l.header + r * l.width;
    if (at + l.width > dbf.size() || dbf[at] == '*') continue;
    std::vector<MemoSlot> record;
    for (const std::size_t off : l.memoOffsets) {
      MemoSlot s;
      const long block = blockOf(dbf.substr(at + off, 10));
      const std::size_t pos = block > 0 ? static_cast<std::size_t>(block) * bs : 0;
      if (block == 0) {
        s.kind = MemoSlot::none;
      } else if (block < 0 || bs == 0 || pos < 512 || pos + 8 > fpt.size() ||
                 be32(fpt, pos + 4) > fpt.size() - pos - 8) {
        s.kind = MemoSlot::unreadable;
      } else {
        s.kind = MemoSlot::present;
        s.memo.type = be32(fpt, pos);
        s.memo.bytes = fpt.substr(pos + 8, be32(fpt, pos + 4));
      }
      record.push_back(s);
    }
    slots.push_back(std::move(record));
  }
  return slots;
}

// Puts the typed memos in place of every `every`-th readable memo of the table (the first one
// included), in turn: each goes into the blocks of the memo it replaces (the rest of them zeroed),
// so references and unreadable memos stay as they were. Returns how many memos it replaced.
inline int retypeMemos(const std::string& dbfPath, const std::string& fptPath, int every) {
  using namespace typedmemo;
  const std::string dbf = testsupport::read_file(dbfPath);
  std::string fpt = testsupport::read_file(fptPath);
  const Layout l = layoutOf(dbf);
  const std::size_t bs = blockSize(fpt);
  if (bs == 0) return 0;
  const std::vector<RawMemo> values = typedMemos();
  int seen = 0, replaced = 0;
  for (std::size_t r = 0; r < l.count; ++r) {
    const std::size_t at = l.header + r * l.width;
    for (const std::size_t off : l.memoOffsets) {
      const long block = blockOf(dbf.substr(at + off, 10));
      if (block <= 0) continue;
      const std::size_t pos = static_cast<std::size_t>(block) * bs;
      if (pos < 512 || pos + 8 > fpt.size() || be32(fpt, pos + 4) > fpt.size() - pos - 8) continue;
      if (seen++ % every != 0) continue;
      const RawMemo& v = values[static_cast<std::size_t>(replaced++) % values.size()];
      const std::size_t room =
          std::min((be32(fpt, pos + 4) + 8 + bs - 1) / bs * bs, fpt.size() - pos) - 8;
      EXPECT_LE(v.bytes.size(), room);
      putBe32(fpt, pos, v.type);
      putBe32(fpt, pos + 4, static_cast<std::uint32_t>(v.bytes.size()));
      fpt.replace(pos + 8, room, v.bytes + std::string(room - v.bytes.size(), '\0'));
    }
  }
  testsupport::write_file(fptPath, fpt);
  return replaced;
}

// The slots a repair must leave: those of the live records, with unreadable memos discarded.
inline std::vector<std::vector<MemoSlot>> afterRepair(std::vector<std::vector<MemoSlot>> slots) {
  for (auto& record : slots) {
    for (MemoSlot& s : record) {
      if (s.kind == MemoSlot::unreadable) s = MemoSlot{};
    }
  }
  return slots;
}

}  // namespace repairtest
