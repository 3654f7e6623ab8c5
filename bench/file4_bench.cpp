// Appending fixed-length records through file4write, as table appends do: each record is written at
// the end, followed by the end-of-file byte and the record count in the header. Compares a shared
// (unbuffered) file with an exclusive (page-buffered) one. Prints records per second.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/engine.h"

namespace {

double appendRate(CODE4* c4, const std::string& name, int shareMode, int records) {
  c4->shareMode = static_cast<signed char>(shareMode);
  DISKFILE4 f{};
  if (file4create(&f, c4, name.c_str()) != 0) return -1;
  char record[100];
  std::memset(record, 'x', sizeof record);
  const std::int64_t header = 321;
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < records; ++n) {
    const std::int64_t at = header + std::int64_t{n} * sizeof record;
    const unsigned char eof = 0x1A;
    const auto count = static_cast<std::uint32_t>(n + 1);
    if (file4write(&f, record, sizeof record, at) != 0 || file4write(&f, &eof, 1, at + sizeof record) != 0 ||
        file4write(&f, &count, 4, 4) != 0)
      return -1;
  }
  if (file4flush(&f) != 0) return -1;
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  (void)file4close(&f);
  std::filesystem::remove(name);
  return records / took.count();
}

}  // namespace

int main() {
  CODE4 c4{};
  if (code4init(&c4) != 0) return 1;
  const std::string dir = std::filesystem::temp_directory_path().string();
  const double shared = appendRate(&c4, dir + "/BENCH_SHARED.DBF", 0, 100000);
  const double exclusive = appendRate(&c4, dir + "/BENCH_EXCL.DBF", 1, 2000000);
  std::printf("append 100-byte records: shared %.0f records/s, exclusive %.0f records/s\n", shared, exclusive);
  (void)code4shutdown(&c4);
  return shared > 0 && exclusive > 0 ? 0 : 1;
}
