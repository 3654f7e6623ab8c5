// Building the index of the request log table: the twelve tags of logs.dbf over a table of
// 1,000,000 records (or the count given) opened exclusively. Prints the build time (wall and
// processor), the peak memory of the build, the spool files left behind (must be 0), and whether the
// index checker finds the result sound. Run from a Release build:
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELDRANE_BENCH=ON -DKELDRANE_TESTS=OFF
//   cmake --build build/rel --target index_bench && build/rel/bin/index_bench [records] [folder] [--check]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/index/cdx_check.h"

namespace {

using Clock = std::chrono::steady_clock;

long status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return -1;
}

// Starts a new peak: the kernel resets VmHWM to the current resident size.
void reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

void put_le16(std::string& b, std::size_t off, unsigned v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>(v >> 8 & 0xFF);
}
void put_le32(std::string& b, std::size_t off, unsigned long v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

struct Field {
  const char* name;
  char type;
  int len;
};

// The request log table's layout.
const Field kFields[] = {{"KEY", 'N', 10},     {"DETAILS", 'M', 10}, {"MESSAGE", 'M', 10},
                         {"HISTORY", 'M', 10}, {"STATUS", 'N', 10},  {"OLDSTATUS", 'N', 10},
                         {"WOSCHEDULE", 'C', 15}, {"WRKEY", 'N', 10}, {"FLAGS", 'N', 10},
                         {"CDATE", 'D', 8},    {"CTIME", 'C', 6}};

void right(char* p, int width, long v) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%ld", v);
  std::memset(p, ' ', static_cast<std::size_t>(width));
  std::memcpy(p + width - n, buf, static_cast<std::size_t>(n));
}

// Writes LOGS.DBF (streamed, so that generating it costs no memory) and an empty LOGS.FPT.
bool write_table(const std::string& dir, long records) {
  const int nf = static_cast<int>(std::size(kFields));
  const int header = 32 + 32 * nf + 1;
  int width = 1;
  for (const Field& f : kFields) width += f.len;
  std::string h(static_cast<std::size_t>(header), '\0');
  h[0] = static_cast<char>(0xF5);
  h[1] = 26, h[2] = 12, h[3] = 16;
  put_le32(h, 4, static_cast<unsigned long>(records));
  put_le16(h, 8, static_cast<unsigned>(header));
  put_le16(h, 10, static_cast<unsigned>(width));
  h[29] = 3;
  int at = 1;
  for (int i = 0; i < nf; ++i) {
    const std::size_t o = 32 + 32 * static_cast<std::size_t>(i);
    std::memcpy(&h[o], kFields[i].name, std::strlen(kFields[i].name));
    h[o + 11] = kFields[i].type;
    put_le32(h, o + 12, static_cast<unsigned long>(at));
    h[o + 16] = static_cast<char>(kFields[i].len);
    at += kFields[i].len;
  }
  h[static_cast<std::size_t>(header) - 1] = 0x0D;
  std::ofstream out(dir + "/LOGS.DBF", std::ios::binary);
  out.write(h.data(), static_cast<std::streamsize>(h.size()));
  std::vector<char> rec(static_cast<std::size_t>(width));
  for (long r = 1; r <= records; ++r) {
    std::memset(rec.data(), ' ', rec.size());
    if (r % 23 == 0) rec[0] = '*';
    char* p = rec.data() + 1;
    right(p, 10, (r * 7919) % records + 1);  // KEY: a permutation with no repeats
    p += 40;                                   // KEY, three memo fields left blank
    right(p, 10, r % 10);                      // STATUS 0..9
    right(p + 10, 10, (r + 3) % 10);           // OLDSTATUS
    std::memcpy(p + 20, "WO-SCHEDULE-01 ", 15);
    right(p + 35, 10, r % 1000);
    right(p + 45, 10, r & 7);
    std::snprintf(p + 55, 9, "2024%02ld%02ld", r % 12 + 1, r % 28 + 1);
    std::memcpy(p + 63, "120000", 6);
    out.write(rec.data(), static_cast<std::streamsize>(rec.size()));
  }
  out.put(0x1A);
  std::string memo(512, '\0');
  memo[3] = 1;  // next free block 1 (block size 512)
  memo[6] = 2;
  std::ofstream(dir + "/LOGS.FPT", std::ios::binary).write(memo.data(), 512);
  return static_cast<bool>(out);
}

const TAGDEF4 kTags[] = {
    {"KEY", "KEY", "RECNO()<>1.AND..NOT.DELETED()", 25, 0},
    {"STATUS", "STATUS", "RECNO()<>1.AND..NOT.DELETED()", 0, 0},
    {"ERROR", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=0", 0, 0},
    {"PENDPROC", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=1", 0, 0},
    {"ACTIVE", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=2", 0, 0},
    {"TRANSFERRED", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=3", 0, 0},
    {"COMPLETED", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=4", 0, 0},
    {"VOID", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=5", 0, 0},
    {"DELETED", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=9", 0, 0},
    {"SAVED", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=7", 0, 0},
    {"SPECIAL", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=6", 0, 0},
    {"ACK", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=8", 0, 0},
    {nullptr, nullptr, nullptr, 0, 0},
};

int spool_files(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("TEMP", 0) == 0) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const long records = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  const std::string dir = argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "index_bench").string();
  const bool check = argc > 3 && std::strcmp(argv[3], "--check") == 0;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  setenv("TEMP", dir.c_str(), 1);  // spool files go here, so that leftovers show
  if (!write_table(dir, records)) {
    std::fprintf(stderr, "cannot write the table in %s\n", dir.c_str());
    return 1;
  }
  CODE4 c4;
  if (code4init(&c4) != 0) return 1;
  c4.shareMode = 1;
  c4.autoOpen = 0;
  TABLE4* data = d4open(&c4, (dir + "/LOGS.DBF").c_str());
  if (data == nullptr) return 1;
  reset_peak();
  const long base_kib = status_kib("VmRSS:");
  const auto start = Clock::now();
  const std::clock_t cpu = std::clock();
  INDEXREF4* index = i4create(data, kTags);
  const int closed = index != nullptr ? i4closeAll(data) : 0;  // the checker opens the file itself
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu_s = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
  const long peak_kib = status_kib("VmHWM:");
  if (index == nullptr || closed != 0) {
    std::fprintf(stderr, "i4create failed: %d\n", c4.errorCode);
    return 1;
  }
  std::printf("records %ld, tags 12: build %.3f s wall, %.3f s processor\n", records, wall, cpu_s);
  std::printf("peak resident during the build %.1f MB (before %.1f MB, growth %.1f MB)\n", peak_kib / 1024.0,
              base_kib / 1024.0, (peak_kib - base_kib) / 1024.0);
  std::printf("index file %.1f MB, spool files left %d\n",
              static_cast<double>(std::filesystem::file_size(dir + "/LOGS.CDX")) / 1048576.0, spool_files(dir));
  int rc = 0;
  if (check) {
    CDX4REPORT report;
    if (index4check(data, (dir + "/LOGS.CDX").c_str(), &report) != 0) return 1;
    for (const auto& l : index4checkLines(report)) std::printf("%s\n", l.c_str());
    rc = report.ok() ? 0 : 1;
  }
  (void)d4close(data);
  (void)code4shutdown(&c4);
  std::filesystem::remove_all(dir);
  return rc;
}
