// Key maintenance and seeks: a logs table with its 12 tags opened exclusively; records appended with
// every tag kept up to date, then random seeks on the KEY tag. Prints records and seeks per second
// (processor time) and the process's peak memory (with its split into the process's own memory and
// file pages read through mappings). Run from a Release build:
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELDRANE_BENCH=ON -DKELDRANE_TESTS=OFF
//   cmake --build build/rel --target indexmaint_bench && build/rel/bin/indexmaint_bench [records] [folder]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/engine.h"

namespace {

double cpu_seconds_since(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
  return -1;
}

const FIELDDEF4 kFields[] = {
    {"KEY", 'N', 10, 0, 0},        {"DETAILS", 'M', 10, 0, 0}, {"MESSAGE", 'M', 10, 0, 0},
    {"HISTORY", 'M', 10, 0, 0},    {"STATUS", 'N', 10, 0, 0},  {"OLDSTATUS", 'N', 10, 0, 0},
    {"WOSCHEDULE", 'C', 15, 0, 0}, {"WRKEY", 'N', 10, 0, 0},   {"FLAGS", 'N', 10, 0, 0},
    {"CDATE", 'D', 8, 0, 0},       {"CTIME", 'C', 6, 0, 0},    {nullptr, 0, 0, 0, 0}};

#define FILTER "RECNO()<>1.AND..NOT.DELETED()"
const TAGDEF4 kTags[] = {{"KEY", "KEY", FILTER, 25, 0},
                         {"STATUS", "STATUS", FILTER, 0, 0},
                         {"ERROR", "STATUS", FILTER ".AND.STATUS=0", 0, 0},
                         {"PENDPROC", "STATUS", FILTER ".AND.STATUS=1", 0, 0},
                         {"ACTIVE", "STATUS", FILTER ".AND.STATUS=2", 0, 0},
                         {"TRANSFERRED", "STATUS", FILTER ".AND.STATUS=3", 0, 0},
                         {"COMPLETED", "STATUS", FILTER ".AND.STATUS=4", 0, 0},
                         {"VOID", "STATUS", FILTER ".AND.STATUS=5", 0, 0},
                         {"DELETED", "STATUS", FILTER ".AND.STATUS=9", 0, 0},
                         {"SAVED", "STATUS", FILTER ".AND.STATUS=7", 0, 0},
                         {"SPECIAL", "STATUS", FILTER ".AND.STATUS=6", 0, 0},
                         {"ACK", "STATUS", FILTER ".AND.STATUS=8", 0, 0},
                         {nullptr, nullptr, nullptr, 0, 0}};

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
  const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  const std::string name = folder + "/indexmaint_bench";
  CODE4 c4{};
  if (code4init(&c4) != 0) return 1;
  c4.shareMode = 1;  // exclusive
  c4.errDefaultUnique = 25;
  c4.quietErrors = 0;
  TABLE4* t = d4create(&c4, name.c_str(), kFields, kTags);
  if (t == nullptr) {
    std::fprintf(stderr, "create failed: %d\n", c4.errorCode);
    return 1;
  }
  FIELDREF4* key = d4field(t, "KEY");
  FIELDREF4* status = d4field(t, "STATUS");
  FIELDREF4* wo = d4field(t, "WOSCHEDULE");
  std::clock_t start = std::clock();
  for (long i = 1; i <= count; ++i) {
    if (d4appendStart(t) != 0) return 2;
    d4blank(t);
    f4assignLong(key, i * 3);
    f4assignLong(status, i % 10);
    f4assign(wo, "WEEKLY");
    if (d4append(t) != 0) {
      std::fprintf(stderr, "append %ld failed: %d\n", i, c4.errorCode);
      return 2;
    }
  }
  if (d4flushData(t) != 0) return 3;
  const double appendSeconds = cpu_seconds_since(start);
  std::printf("appended %ld records with 12 tags: %.0f records/s (%.2f s processor time)\n", count,
              static_cast<double>(count) / appendSeconds, appendSeconds);
  if (d4close(t) != 0) return 3;

  t = d4open(&c4, name.c_str());
  if (t == nullptr) return 4;
  d4tagSelect(t, d4tag(t, "KEY"));
  std::mt19937 rng(7);
  const long seeks = count;
  long found = 0;
  start = std::clock();
  for (long i = 0; i < seeks; ++i) {
    const long k = 3 * static_cast<long>(1 + rng() % static_cast<unsigned long>(count));
    const std::string text = std::to_string(k + (i % 2));  // half present, half absent
    const int rc = d4seekN(t, text.c_str(), static_cast<int>(text.size()));
    if (rc < 0) return 5;
    if (rc == 0) ++found;
  }
  const double seekSeconds = cpu_seconds_since(start);
  std::printf("random d4seekN on KEY: %.0f seeks/s (%ld of %ld found, %.2f s processor time)\n",
              static_cast<double>(seeks) / seekSeconds, found, seeks, seekSeconds);
  // The same seeks in the tag alone, without positioning the handle on the record found (whose read
  // belongs to the record layer).
  TAGTREE4* tf = d4tag(t, "KEY")->tagFile;
  rng.seed(7);
  found = 0;
  start = std::clock();
  for (long i = 0; i < seeks; ++i) {
    const long k = 3 * static_cast<long>(1 + rng() % static_cast<unsigned long>(count));
    const std::string text = std::to_string(k + (i % 2));
    std::uint8_t keyBytes[16];
    (void)tf->stok(tf, keyBytes, text.c_str(), static_cast<int>(text.size()));
    const int rc = tfile4seek(tf, keyBytes, tf->keyLen);
    if (rc < 0) return 6;
    if (rc == 0) ++found;
  }
  const double tagSeconds = cpu_seconds_since(start);
  std::printf("random tfile4seek on KEY (tag only): %.0f seeks/s (%ld found, %.2f s processor time)\n",
              static_cast<double>(seeks) / tagSeconds, found, tagSeconds);
  // The data and index files are read through read-only mappings: the file pages touched count in the
  // resident size but are the system's file cache, shared and reclaimable, not memory of the process.
  std::printf("peak memory: %ld KiB resident; now %ld KiB anonymous + %ld KiB file pages mapped\n",
              status_kib("VmHWM:"), status_kib("RssAnon:"), status_kib("RssFile:"));
  (void)d4close(t);
  for (const char* ext : {".DBF", ".CDX", ".FPT", ".dbf", ".cdx", ".fpt"}) {
    std::filesystem::remove(name + ext);
    std::filesystem::remove(folder + "/INDEXMAINT_BENCH" + ext);
  }
  (void)code4shutdown(&c4);
  return 0;
}
