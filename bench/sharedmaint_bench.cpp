// Key maintenance of a table opened shared against the same work opened exclusively: a logs table of
// 100,000 records with its 12 tags gets a mixed script of 50,000 appends, 20,000 key rewrites, 2,000
// deletions and 500 recalls, each under its own lock as a shared user takes it (the lock calls cost
// nothing when the table is exclusive). Every run starts from a copy of the same table. Prints the
// operations per second of both modes (wall clock: in shared mode the time goes to system calls), the
// ratio, the peak memory, and, when strace is installed, the system calls per operation of each mode
// with the most frequent calls (counted on a second run of the script under strace, less the calls of
// an empty script, so that opening and closing the table do not count). Run from a Release build:
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELDRANE_BENCH=ON -DKELDRANE_TESTS=OFF
//   cmake --build build/rel --target sharedmaint_bench && build/rel/bin/sharedmaint_bench [records] [folder] [--no-strace]
// The script's counts scale with [records] (one half, a fifth, a fiftieth and a two-hundredth of it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "repair/request_tables.h"

namespace {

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


const char* const kExts[] = {".dbf", ".cdx", ".fpt"};

enum class Op : char { append = 'A', rewrite = 'W', remove = 'D', recall = 'R' };

// The script: appends, rewrites and deletions shuffled, the recalls spread over its second half
// (when deletions have been made).
std::vector<Op> script_of(long records) {
  std::vector<Op> ops;
  ops.insert(ops.end(), static_cast<std::size_t>(records / 2), Op::append);
  ops.insert(ops.end(), static_cast<std::size_t>(records / 5), Op::rewrite);
  ops.insert(ops.end(), static_cast<std::size_t>(records / 50), Op::remove);
  std::mt19937 rng(11);
  std::shuffle(ops.begin(), ops.end(), rng);
  const long recalls = records / 200;
  for (long k = 0; k < recalls; ++k) {
    const std::size_t half = ops.size() / 2;
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(half + rng() % (ops.size() - half + 1)), Op::recall);
  }
  return ops;
}

void init_context(CODE4* c4, int shareMode) {
  (void)code4init(c4);
  c4->shareMode = shareMode;
  c4->errDefaultUnique = 25;
  c4->quietErrors = 0;
}

void fill(TABLE4* t, long key, long status) {
  f4assignLong(d4field(t, "KEY"), key);
  f4assignLong(d4field(t, "STATUS"), status);
  f4assign(d4field(t, "WOSCHEDULE"), "WEEKLY");
}

bool build(const std::string& name, long records) {
  CODE4 c4{};
  init_context(&c4, 1);
  TABLE4* t = d4create(&c4, name.c_str(), kFields, kLogsTags);  // the tags the repair builds
  if (t == nullptr) return false;
  for (long i = 1; i <= records; ++i) {
    if (d4appendStart(t) != 0) return false;
    d4blank(t);
    fill(t, i * 3, i % 10);
    if (d4append(t) != 0) return false;
  }
  const bool ok = d4close(t) == 0;
  (void)code4shutdown(&c4);
  return ok;
}

bool copy_table(const std::string& from, const std::string& to) {
  std::error_code ec;
  for (const char* ext : kExts)
    if (!std::filesystem::copy_file(from + ext, to + ext, std::filesystem::copy_options::overwrite_existing, ec)) return false;
  return true;
}

void remove_table(const std::string& name) {
  for (const char* ext : kExts) std::filesystem::remove(name + ext);
}

// One locked step of the script: lock, change, write and unlock, as a shared user does. count is the
// number of records (the script alone appends).
int run_op(TABLE4* t, Op op, std::mt19937& rng, long serial, std::int32_t& count, std::vector<std::int32_t>& deleted) {
  int rc = 0;
  if (op == Op::append) {
    if ((rc = d4appendStart(t)) != 0) return rc;
    d4blank(t);
    fill(t, 3 * (2000000 + serial), serial % 10);
    if ((rc = d4append(t)) != 0) return rc;
    ++count;
    return d4unlock(t);
  }
  std::int32_t rec = 0;
  if (op == Op::recall) {
    if (deleted.empty()) return 0;
    const std::size_t at = rng() % deleted.size();
    rec = deleted[at];
    deleted[at] = deleted.back();
    deleted.pop_back();
  } else {
    if (count < 2) return -1;
    rec = static_cast<std::int32_t>(2 + rng() % static_cast<std::uint32_t>(count - 1));
  }
  if ((rc = d4lock(t, rec)) != 0) return rc;
  if ((rc = d4go(t, rec)) != 0) return rc;
  if (op == Op::rewrite) {
    f4assignLong(d4field(t, "KEY"), 3 * (4000000 + serial) + 1);
    f4assignLong(d4field(t, "STATUS"), static_cast<long>(rng() % 10));
  } else {
    const bool wasDeleted = t->record[0] == '*';
    if (op == Op::remove && wasDeleted) return d4unlock(t);
    t->record[0] = op == Op::remove ? '*' : ' ';
    (void)d4changed(t);
    if (op == Op::remove) deleted.push_back(rec);
  }
  return d4unlock(t);
}

// Wall clock and processor time of the operations alone, and of the close that follows them (which
// writes back what an exclusive table kept in its buffers, and forces the files to the disk).
struct Timing {
  double wall = 0;
  double cpu = 0;
  double closeWall = 0;
};

// Runs the first `limit` operations of the script on the table; false on a failure.
bool run_script(const std::string& name, int shareMode, long records, long limit, Timing* timing = nullptr) {
  CODE4 c4{};
  init_context(&c4, shareMode);
  TABLE4* t = d4open(&c4, name.c_str());
  if (t == nullptr) {
    std::fprintf(stderr, "open failed: %d\n", c4.errorCode);
    return false;
  }
  const std::vector<Op> ops = script_of(records);
  std::mt19937 rng(5);
  std::vector<std::int32_t> deleted;
  long serial = 0;
  std::int32_t count = d4recCount(t);
  const auto w0 = std::chrono::steady_clock::now();
  const std::clock_t c0 = std::clock();
  for (Op op : ops) {
    if (serial >= limit) break;
    const int rc = run_op(t, op, rng, ++serial, count, deleted);
    if (rc != 0) {
      std::fprintf(stderr, "operation %ld (%c) failed: %d (error %d)\n", serial, static_cast<char>(op), rc, c4.errorCode);
      return false;
    }
  }
  const auto w1 = std::chrono::steady_clock::now();
  const std::clock_t c1 = std::clock();
  const bool ok = d4close(t) == 0;
  if (timing != nullptr) {
    timing->wall = std::chrono::duration<double>(w1 - w0).count();
    timing->cpu = static_cast<double>(c1 - c0) / CLOCKS_PER_SEC;
    timing->closeWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w1).count();
  }
  (void)code4shutdown(&c4);
  return ok;
}

bool timed_run(const std::string& base, const std::string& work, int shareMode, long records, long ops, Timing* out) {
  return copy_table(base, work) && run_script(work, shareMode, records, ops, out);
}

// System calls of the script under strace, by name.
std::map<std::string, long> strace_counts(const std::string& self, const std::string& base, const std::string& work,
                                          int shareMode, long records, long ops) {
  std::map<std::string, long> counts;
  if (!copy_table(base, work)) return counts;
  const std::string out = work + ".strace";
  const std::string cmd = "strace -f -c -o '" + out + "' '" + self + "' --script " + std::to_string(shareMode) + " " +
                          std::to_string(records) + " " + std::to_string(ops) + " '" + work + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return counts;
  std::ifstream in(out);
  std::string line;
  // "% time  seconds  usecs/call  calls  errors  syscall", the errors column blank when none.
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.size() < 5 || w[0].find('.') == std::string::npos || w[1].find('.') == std::string::npos) continue;
    if (w.back() == "total") continue;
    counts[w.back()] = std::strtol(w[3].c_str(), nullptr, 10);
  }
  std::filesystem::remove(out);
  return counts;
}

long total_of(const std::map<std::string, long>& counts) {
  long n = 0;
  for (const auto& [name, calls] : counts) n += calls;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  // For profiling one mode: "--build records name" makes the table, "--script shareMode records
  // operations name" runs the first operations of the script on it.
  if (argc >= 4 && std::string(argv[1]) == "--build") return build(argv[3], std::strtol(argv[2], nullptr, 10)) ? 0 : 1;
  if (argc >= 6 && std::string(argv[1]) == "--script") {
    return run_script(argv[5], std::atoi(argv[2]), std::strtol(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10)) ? 0 : 1;
  }
  const long records = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  const bool countCalls = !(argc > 3 && std::string(argv[3]) == "--no-strace");
  // Spelled as the engine spells a new file (lower case), so that the copies made here with the
  // standard library, which is case-sensitive, are the files the engine opens.
  const std::string base = folder + "/sharedmaint_base";
  const std::string work = folder + "/sharedmaint_work";
  const long ops = static_cast<long>(script_of(records).size());
  if (records < 200 || !build(base, records)) {
    std::fprintf(stderr, "building the table of %ld records failed\n", records);
    return 1;
  }
  std::printf("logs table of %ld records, 12 tags; script of %ld operations (%ld appends, %ld key rewrites, "
              "%ld deletions, %ld recalls), each under its own lock\n",
              records, ops, records / 2, records / 5, records / 50, records / 200);
  Timing ex, sh;
  if (!timed_run(base, work, 1, records, ops, &ex) || !timed_run(base, work, 0, records, ops, &sh)) {
    std::fprintf(stderr, "the script failed\n");
    return 2;
  }
  std::printf("exclusive: %8.0f operations/s (%.2f s wall, %.2f s processor; close %.2f s)\n",
              static_cast<double>(ops) / ex.wall, ex.wall, ex.cpu, ex.closeWall);
  std::printf("shared:    %8.0f operations/s (%.2f s wall, %.2f s processor; close %.2f s)\n",
              static_cast<double>(ops) / sh.wall, sh.wall, sh.cpu, sh.closeWall);
  std::printf("shared / exclusive: %.2f wall, %.2f processor; with the close %.2f wall\n", sh.wall / ex.wall,
              sh.cpu / ex.cpu, (sh.wall + sh.closeWall) / (ex.wall + ex.closeWall));
  std::printf("peak memory: %ld KiB resident\n", status_kib("VmHWM:"));
  if (!countCalls) {
    std::printf("system calls per operation: not counted (--no-strace)\n");
  } else if (std::system("command -v strace >/dev/null 2>&1") == 0) {
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    for (int mode : {1, 0}) {
      const auto all = strace_counts(self, base, work, mode, records, ops);
      const auto none = strace_counts(self, base, work, mode, records, 0);
      if (all.empty() || none.empty()) {
        std::printf("%s: strace gave no counts\n", mode == 1 ? "exclusive" : "shared");
        continue;
      }
      std::vector<std::pair<double, std::string>> per;
      for (const auto& [name, n] : all) {
        const long before = none.count(name) != 0 ? none.at(name) : 0;
        per.emplace_back(static_cast<double>(n - before) / static_cast<double>(ops), name);
      }
      std::sort(per.rbegin(), per.rend());
      std::printf("%s: %.2f system calls per operation:", mode == 1 ? "exclusive" : "shared",
                  static_cast<double>(total_of(all) - total_of(none)) / static_cast<double>(ops));
      for (std::size_t k = 0; k < per.size() && k < 6; ++k)
        if (per[k].first >= 0.01) std::printf(" %s %.2f", per[k].second.c_str(), per[k].first);
      std::printf("\n");
    }
  } else {
    std::printf("system calls per operation: strace is not installed\n");
  }
  remove_table(base);
  remove_table(work);
  return 0;
}
