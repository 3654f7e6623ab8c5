// libFuzzer target: expression texts from index files are untrusted. The input is the expression
// text up to its first NUL byte; any bytes after it become the current record of a small table
// (so readers meet digits that are not digits, dates that are not dates, and so on). The text is
// compiled with expression errors silenced and, when it compiles, evaluated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/dbf_format.h"
#include "engine/expr/expr4.h"

namespace {

struct FieldSpec {
  const char* name;
  char type;
  int len;
  int dec;
  std::uint8_t flags;
};

constexpr FieldSpec kFields[] = {
    {"NAME", 'C', 10, 0, 0},  {"AMT", 'N', 8, 2, 0},   {"BIRTH", 'D', 8, 0, 0},
    {"OK", 'L', 1, 0, 0},     {"CNT", 'I', 4, 0, 0},   {"RATE", 'B', 8, 0, 0},
    {"PRICE", 'Y', 8, 4, 0},  {"STAMP", 'T', 8, 0, 0}, {"OPT", 'N', 5, 0, kDbfFieldFlagNullable},
    {"WIDE", 'W', 6, 0, 0},   {"_NullFlags", '0', 1, 0, 0},
};

// An extended-layout table of the fields above with one record.
std::string table_bytes() {
  const std::size_t n = std::size(kFields);
  const std::size_t header = kDbfHeaderSize + kDbfFieldDescSize * n + 1 + kDbfExtendedReservedSize;
  int width = 1;
  for (const FieldSpec& f : kFields) width += f.len;
  std::string b(header, '\0');
  b[kDbfVersionOff] = static_cast<char>(kDbfVersionExtended);
  put_le32(b.data() + kDbfRecordCountOff, 1);
  put_le16(b.data() + kDbfHeaderLenOff, static_cast<std::uint16_t>(header));
  put_le16(b.data() + kDbfRecordLenOff, static_cast<std::uint16_t>(width));
  char* d = b.data() + kDbfHeaderSize;
  for (const FieldSpec& f : kFields) {
    std::memcpy(d + kDbfFieldNameOff, f.name, std::strlen(f.name));
    d[kDbfFieldTypeOff] = f.type;
    d[kDbfFieldLenOff] = static_cast<char>(f.len);
    d[kDbfFieldDecOff] = static_cast<char>(f.dec);
    d[kDbfFieldFlagsOff] = static_cast<char>(f.flags);
    d += kDbfFieldDescSize;
  }
  *d = static_cast<char>(kDbfDescriptorEnd);
  std::string rec(static_cast<std::size_t>(width), ' ');
  std::memcpy(rec.data() + 1, "alice     ", 10);
  b += rec;
  return b;
}

// The table, opened once for the whole run. Its record buffer is overwritten by each input.
struct Table {
  CODE4 c4{};
  TABLE4* data = nullptr;
  std::string record;

  Table() {
    std::random_device random;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("expr_fuzz_" + std::to_string(random()));
    std::filesystem::create_directories(dir);
    const std::string name = (dir / "FUZZ.DBF").string();
    std::ofstream(name, std::ios::binary) << table_bytes();
    if (code4init(&c4) != 0) return;
    c4.reportExprErrors = 0;
    c4.quietErrors = 1;
    data = d4open(&c4, name.c_str());
    if (data == nullptr) return;
    record.assign(data->record, static_cast<std::size_t>(data->dataFile->recWidth));
    data->recNum = 1;
  }
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  Table& t = table();
  if (t.data == nullptr) return 0;
  const char* input = reinterpret_cast<const char*>(bytes);
  const std::size_t text_len = strnlen(input, size);
  const std::string text(input, text_len);
  // The record: the fixed one, with the bytes after the NUL laid over it.
  std::string rec = t.record;
  if (text_len + 1 < size) {
    const std::size_t n = std::min(size - text_len - 1, rec.size());
    std::memcpy(rec.data(), input + text_len + 1, n);
  }
  std::memcpy(t.data->record, rec.data(), rec.size());
  EXPRCODE4* expr = nullptr;
  if (expr4parseCode(t.data, text.c_str(), nullptr, &expr) == 0) {
    char* result = nullptr;
    const int len = expr4vary(expr, &result);
    if (len != expr->len) __builtin_trap();  // a compiled expression always evaluates
    EXPR4KEYVALUE key{};
    (void)expr4key(expr, &key);  // only crashes matter here
    (void)expr4keyLen(expr);
    if (expr->type == kExpr4Logical && expr4true(expr) < 0) __builtin_trap();
    expr4free(expr);
  }
  t.c4.errorCode = 0;  // a raised error (none expected) must not stop the next input
  return 0;
}
