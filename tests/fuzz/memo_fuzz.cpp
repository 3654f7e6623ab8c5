// Fuzzes memo files: a small table whose memo references come from the input, beside a memo file made
// of the rest of the input. Every memo is read, and one is rewritten; whatever the bytes, reads must
// stay inside the file and the buffers, a memo can never be longer than the file that holds it, and
// nothing may allocate more than the file could hold.
//   byte 0      bit 0: extended layout (4-byte references) instead of 10-digit references
//   bytes 1-16  four 32-bit references (little-endian), one per record
//   the rest    the memo file
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/engine.h"

namespace {

constexpr int kRecords = 4;

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    std::random_device rd;
    auto d = std::filesystem::temp_directory_path() / ("memo_fuzz_" + std::to_string(rd()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

void check(bool ok) {
  if (!ok) std::abort();
}

void put_le(std::string& b, std::size_t off, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A table with one memo field NOTES and four records holding the given references.
std::string table_bytes(bool extended, const std::uint32_t* refs) {
  const int width = extended ? 4 : 10;
  const std::size_t header = 32 + 32 + 1 + (extended ? 263 : 0);
  const std::size_t rec = 1 + static_cast<std::size_t>(width);
  std::string b(header + rec * kRecords + (extended ? 0 : 1), '\0');
  b[0] = static_cast<char>(extended ? 0x30 : 0xF5);
  b[1] = 124;
  b[2] = 1;
  b[3] = 1;
  put_le(b, 4, kRecords, 4);
  put_le(b, 8, static_cast<std::uint32_t>(header), 2);
  put_le(b, 10, static_cast<std::uint32_t>(rec), 2);
  if (extended) b[28] = 0x02;
  std::memcpy(&b[32], "NOTES", 5);
  b[32 + 11] = 'M';
  b[32 + 16] = static_cast<char>(width);
  b[64] = 0x0D;
  for (int r = 0; r < kRecords; ++r) {
    const std::size_t at = header + rec * static_cast<std::size_t>(r);
    b[at] = ' ';
    if (extended) {
      put_le(b, at + 1, refs[r], 4);
    } else {
      const std::string digits = std::to_string(refs[r] % 1000000000u);
      std::string field(10, ' ');
      field.replace(10 - digits.size(), digits.size(), digits);
      b.replace(at + 1, 10, field);
    }
  }
  if (!extended) b.back() = 0x1A;
  return b;
}

void write(const std::filesystem::path& p, const char* data, std::size_t n) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CODE4 c4{};
  static const bool ready = [] {
    check(code4init(&c4) == 0);
    c4.quietErrors = 1;
    c4.autoOpen = 0;
    c4.lockRetries = 1;
    c4.shareMode = 1;
    return true;
  }();
  (void)ready;
  if (size < 17) return 0;
  const bool extended = (data[0] & 1) != 0;
  std::uint32_t refs[kRecords];
  for (int r = 0; r < kRecords; ++r) {
    refs[r] = 0;
    for (int i = 0; i < 4; ++i) refs[r] |= static_cast<std::uint32_t>(data[1 + 4 * r + i]) << (8 * i);
  }
  const std::string dbf = table_bytes(extended, refs);
  write(folder() / "FUZZ.DBF", dbf.data(), dbf.size());
  const std::size_t memo_size = size - 17;
  write(folder() / "FUZZ.FPT", reinterpret_cast<const char*>(data + 17), memo_size);

  c4.errorCode = 0;
  const std::string name = (folder() / "FUZZ.DBF").string();
  TABLE4* t = d4open(&c4, name.c_str());
  if (t == nullptr) return 0;  // e.g. a memo file too short for its header
  FIELDREF4* notes = d4field(t, "NOTES");
  check(notes != nullptr);
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
    c4.errorCode = 0;
    const int read_rc = f4memoRead(notes);
    c4.errorCode = 0;
    check(f4memoLen(notes) <= memo_size);
    if (read_rc == 0 && f4memoLen(notes) > 0) check(f4memoPtr(notes)[f4memoLen(notes)] == '\0');
  }
  // Rewriting a memo over damaged blocks must stay inside what the file layer allows.
  c4.errorCode = 0;
  if (d4go(t, 1) == 0 && f4memoAssign(notes, "rewritten") == 0) (void)d4update(t);
  c4.errorCode = 0;
  (void)d4close(t);
  c4.errorCode = 0;
  return 0;
}
