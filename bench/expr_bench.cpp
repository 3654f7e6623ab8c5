// Expression evaluation speed: the request filter and a one-field key over 1,000,000 records held in
// memory (the handle's record pointer is moved from record to record, so only evaluation is timed).
// Goal: at least 3,000,000 evaluations per second for each.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/dbf_format.h"
#include "engine/expr/expr4.h"

namespace {

constexpr int kRecords = 1000000;
constexpr double kGoal = 3000000.0;

// A table of STATUS N2, NAME C20 with no records: the records live in memory only.
std::string table_bytes() {
  const std::size_t header = kDbfHeaderSize + 2 * kDbfFieldDescSize + 1;
  std::string b(header, '\0');
  b[kDbfVersionOff] = static_cast<char>(kDbfVersionPlain);
  put_le16(b.data() + kDbfHeaderLenOff, static_cast<std::uint16_t>(header));
  put_le16(b.data() + kDbfRecordLenOff, 1 + 2 + 20);
  char* d = b.data() + kDbfHeaderSize;
  std::memcpy(d, "STATUS", 6);
  d[kDbfFieldTypeOff] = 'N';
  d[kDbfFieldLenOff] = 2;
  d += kDbfFieldDescSize;
  std::memcpy(d, "NAME", 4);
  d[kDbfFieldTypeOff] = 'C';
  d[kDbfFieldLenOff] = 20;
  d[kDbfFieldDescSize] = static_cast<char>(kDbfDescriptorEnd);
  return b;
}

// Evaluates text once per record; returns evaluations per second (and a checksum so that the work is
// observable).
double run(TABLE4* data, const char* text, std::vector<char>& records, int width, long* checksum) {
  EXPRCODE4* expr = expr4parse(data, text, nullptr);
  if (expr == nullptr) {
    std::fprintf(stderr, "cannot parse %s\n", text);
    return 0;
  }
  char* const own = data->record;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRecords; ++i) {
    data->record = records.data() + static_cast<std::size_t>(i) * width;
    data->recNum = i + 1;
    char* result = nullptr;
    if (expr4vary(expr, &result) < 0) break;
    *checksum += static_cast<unsigned char>(result[0]);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  data->record = own;
  expr4free(expr);
  return kRecords / seconds;
}

}  // namespace

int main() {
  std::random_device random;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("expr_bench_" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  const std::string name = (dir / "BENCH.DBF").string();
  std::ofstream(name, std::ios::binary) << table_bytes();
  CODE4 c4{};
  if (code4init(&c4) != 0) return 1;
  TABLE4* data = d4open(&c4, name.c_str());
  if (data == nullptr) return 1;
  const int width = data->dataFile->recWidth;
  std::vector<char> records(static_cast<std::size_t>(kRecords) * width, ' ');
  std::mt19937 gen(7);
  for (int i = 0; i < kRecords; ++i) {
    char* r = records.data() + static_cast<std::size_t>(i) * width;
    r[0] = gen() % 10 == 0 ? '*' : ' ';
    r[1] = ' ';
    r[2] = static_cast<char>('0' + gen() % 4);
    std::memcpy(r + 3, "some name", 9);
  }
  int rc = 0;
  long checksum = 0;
  const char* texts[] = {"RECNO()<>1.AND..NOT.DELETED().AND.STATUS=2", "STATUS"};
  for (const char* text : texts) {
    const double rate = run(data, text, records, width, &checksum);
    std::printf("%-45s %12.0f evaluations/s  (goal %.0f)  %s\n", text, rate, kGoal,
                rate >= kGoal ? "ok" : "BELOW GOAL");
    if (rate < kGoal) rc = 1;
  }
  std::printf("checksum %ld\n", checksum);
  (void)d4close(data);
  (void)code4shutdown(&c4);
  std::filesystem::remove_all(dir);
  return rc;
}
