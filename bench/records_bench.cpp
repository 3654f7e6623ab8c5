// Appending and reading records: 1,000,000 records appended to a new table opened exclusively, with
// and without memo contents, then read back in record order. Prints records per second for each
// phase and the process's peak memory. Run from a Release build:
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELDRANE_BENCH=ON -DKELDRANE_TESTS=OFF
//   cmake --build build/rel --target records_bench && build/rel/bin/records_bench [records] [folder]
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of this process: on a shared machine the wall clock also counts other programs.
double cpu_seconds_since(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// Scans /proc/self/status for the VmHWM line and parses the kB count after its six-character
// prefix (strtol skips the spaces); gives -1 where that file or line does not exist.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// A deterministic text of 20-200 bytes for record i and memo field k.
std::string memo_text(long i, int k) {
  // The length is 20 plus a value in 0..180, so 20 to 200 bytes; for i=1, k=0 it is 20 + 7919 %
  // 181 = 20 + 136 = 156.
  const std::size_t len = 20 + static_cast<std::size_t>((i * 7919 + k * 104729) % 181);
  std::string s(len, ' ');
  // Letters cycle through a..z from an offset of i + k, so record 1, field 0 starts with 'b'.
  for (std::size_t j = 0; j < len; ++j) s[j] = static_cast<char>('a' + (i + static_cast<long>(j) + k) % 26);
  return s;
}

// Rates are records per second, by wall clock and by processor time; the checksum makes the read
// loop's work observable.
struct Result {
  double append_rate = 0;
  double read_rate = 0;
  double append_cpu_rate = 0;
  double read_cpu_rate = 0;
  long checksum = 0;
};

bool run(CODE4* c4, const std::string& name, long records, bool memos, Result* out) {
  // The all-null entry pushed last closes the field list, so memo fields must be added before it.
  std::vector<FIELDDEF4> fields = {{"NAME", 'C', 20, 0, 0},
                                   {"AMOUNT", 'N', 10, 2, 0},
                                   {"COUNT", 'N', 8, 0, 0},
                                   {"DAY", 'D', 0, 0, 0},
                                   {"OK", 'L', 0, 0, 0}};
  if (memos) {
    fields.push_back({"MEMO1", 'M', 0, 0, 0});
    fields.push_back({"MEMO2", 'M', 0, 0, 0});
    fields.push_back({"MEMO3", 'M', 0, 0, 0});
  }
  fields.push_back({nullptr, 0, 0, 0, 0});
  // Set on the shared CODE4, so it also holds for the second run.
  c4->shareMode = 1;  // exclusive
  TABLE4* t = d4create(c4, name.c_str(), fields.data(), nullptr);
  if (t == nullptr) {
    std::fprintf(stderr, "create failed: %d\n", c4->errorCode);
    return false;
  }
  FIELDREF4* f_name = d4field(t, "NAME");
  FIELDREF4* f_amount = d4field(t, "AMOUNT");
  FIELDREF4* f_count = d4field(t, "COUNT");
  FIELDREF4* f_day = d4field(t, "DAY");
  FIELDREF4* f_ok = d4field(t, "OK");
  FIELDREF4* f_memo[3] = {};
  if (memos)
    for (int k = 0; k < 3; ++k) f_memo[k] = d4field(t, ("MEMO" + std::to_string(k + 1)).c_str());
  // Memo texts are built before timing starts; record i reuses texts[k][i % 64], so string
  // building is not counted in the append rate.
  std::string texts[3][64];
  for (int k = 0; k < 3; ++k)
    for (int v = 0; v < 64; ++v) texts[k][v] = memo_text(v, k);

  auto start = Clock::now();
  std::clock_t cpu_start = std::clock();
  char name_text[32];
  for (long i = 0; i < records; ++i) {
    if (d4appendStart(t) != 0) return false;
    d4blank(t);
    // "Customer " is nine bytes, so byte 9 of NAME, read back later, is the first digit of i.
    std::snprintf(name_text, sizeof name_text, "Customer %ld", i);
    f4assign(f_name, name_text);
    // For i=5 the amount is 1.25, which fits the two decimals of AMOUNT.
    f4assignDouble(f_amount, static_cast<double>(i % 100000) / 4.0);
    f4assignLong(f_count, i % 1000000);
    f4assignLong(f_day, 2451545 + i % 10000);
    f4assign(f_ok, (i & 1) ? "T" : "F");
    // Only even-numbered records get the three memo texts, which is the "half with 3 memo texts"
    // in the report.
    if (memos && (i & 1) == 0) {
      for (int k = 0; k < 3; ++k) {
        const std::string& s = texts[k][i % 64];
        if (f4memoAssignN(f_memo[k], s.data(), static_cast<std::uint32_t>(s.size())) != 0) return false;
      }
    }
    if (d4append(t) != 0) return false;
  }
  // Flushing before the clocks stop counts the data writes in the append rate.
  if (d4flushData(t) != 0) return false;
  out->append_rate = static_cast<double>(records) / seconds_since(start);
  out->append_cpu_rate = static_cast<double>(records) / cpu_seconds_since(cpu_start);

  start = Clock::now();
  cpu_start = std::clock();
  long sum = 0;
  long seen = 0;
  // Stops at the first nonzero return, whether end of table or error; the count check below tells
  // the two apart.
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
    sum += f4long(f_count);
    sum += f4ptr(f_name)[9];
    sum += *f4ptr(f_ok);
    if (memos)
      for (int k = 0; k < 3; ++k) sum += static_cast<long>(f4memoLen(f_memo[k]));
    ++seen;
  }
  out->read_rate = static_cast<double>(seen) / seconds_since(start);
  out->read_cpu_rate = static_cast<double>(seen) / cpu_seconds_since(cpu_start);
  out->checksum = sum;
  // A short read fails the run rather than reporting a rate over fewer records.
  if (seen != records) {
    std::fprintf(stderr, "read %ld of %ld records\n", seen, records);
    return false;
  }
  return d4close(t) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  // The folder is emptied first so that d4create always starts from no files.
  const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string() + "/records_bench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  CODE4 c4{};
  if (code4init(&c4) != 0) return 1;
  c4.tableCodePage = 3;
  Result plain, memo;
  // Short-circuit: the memo run is skipped when the plain run fails.
  const bool ok = run(&c4, folder + "/plain", records, false, &plain) &&
                  run(&c4, folder + "/memo", records, true, &memo);
  (void)code4shutdown(&c4);
  if (!ok) return 1;
  std::printf("records                          %ld  (records/s: wall clock, processor time)\n", records);
  std::printf("append, no memos                 %10.0f %10.0f (goal 1000000)\n", plain.append_rate, plain.append_cpu_rate);
  std::printf("append, half with 3 memo texts   %10.0f %10.0f (goal 400000)\n", memo.append_rate, memo.append_cpu_rate);
  std::printf("read in record order, no memos   %10.0f %10.0f (goal 2000000)\n", plain.read_rate, plain.read_cpu_rate);
  std::printf("read in record order, with memos %10.0f %10.0f\n", memo.read_rate, memo.read_cpu_rate);
  // The high-water mark covers both runs, since it is read once at the end.
  std::printf("peak memory                      %ld KiB (goal < 32768)\n", peak_kib());
  std::printf("checksum                         %ld %ld\n", plain.checksum, memo.checksum);
  std::filesystem::remove_all(folder);
  return 0;
}
