// The index checker on a large repaired database: 1,000,000 logs records (about half with memo
// texts, 5% deleted) and 100,000 accounts records, files in the page cache.
//
//   cdxcheck_bench [logs] [accounts]
//
// Makes the sample with mkvorlane in a temporary directory and repairs it with keldrane-reindex
// (both beside this program; build them first), reads every file once so that it is in the page
// cache, then checks each table's new index in this process, under the default rule and the rule
// for new indexes, first the way the tools check (the digests first), then by the exact comparison
// alone (as the check did before the digests), and reports the time of each check and the
// process's peak memory after each way (the sample is made and repaired by other processes, so the
// first peak is the digests' and the second the larger of the two).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/engine.h"
#include "engine/index/cdx_check.h"
#include "platform/platform.h"

namespace {

using bench::Clock;
using bench::peakKb;
using bench::seconds;
using bench::warm;

// Checks one table's production index as cdxcheck does; false when the check could not run.
bool check(const std::string& table, UniqueRule rule, CheckPath path, double* took, bool* sound) {
  CODE4 c4;
  if (code4init(&c4) != 0) return false;
  c4.readOnly = 1;
  c4.autoOpen = 0;
  c4.shareMode = 2;
  const auto start = Clock::now();
  TABLE4* data = d4open(&c4, table.c_str());
  bool ran = false;
  if (data != nullptr) {
    std::string index = table.substr(0, table.size() - 4) + ".cdx";
    CDX4REPORT report;
    ran = index4check(data, index.c_str(), &report, rule, path) == 0;
    *sound = report.ok();
    (void)d4close(data);
  }
  *took = seconds(start);
  (void)code4shutdown(&c4);
  return ran;
}

}  // namespace

int main(int argc, char** argv) {
  const long logs = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long accounts = argc > 2 ? std::atol(argv[2]) : 100000;
  char self[4096];
  if (plat_program_path(self, sizeof self) != PlatErr::none) return 1;
  const std::string bin = std::filesystem::path(self).parent_path().string();
  const std::string work = std::filesystem::temp_directory_path().string() + "/cdxcheck_bench";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::string make = bin + "/mkvorlane --logs " + std::to_string(logs) + " --accounts " +
                           std::to_string(accounts) + " --memos 50 --deleted 5 " + work +
                           " 2>/dev/null";
  const std::string repair = "cd " + work + " && " + bin + "/keldrane-reindex . >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 || std::system(repair.c_str()) != 0) {
    std::fprintf(stderr,
                 "cdxcheck_bench: mkvorlane or keldrane-reindex failed (build them first)\n");
    return 1;
  }
  const std::string db = work + "/@Vorlane";
  warm(db);
  std::printf("records: logs %ld, accounts %ld\n", logs, accounts);
  bool ok = true;
  for (const CheckPath path : {CheckPath::digest_first, CheckPath::exact_only}) {
    const char* way = path == CheckPath::digest_first ? "digests" : "exact";
    for (const char* table : {"logs.dbf", "accounts.dbf"}) {
      for (const UniqueRule rule : {UniqueRule::any_holder, UniqueRule::first_record}) {
        double took = 0;
        bool sound = false;
        const bool ran = check(db + "/" + table, rule, path, &took, &sound);
        ok = ok && ran && sound;
        std::printf("check %-13s %-7s %-7s %7.3f s%s\n", table,
                    rule == UniqueRule::any_holder ? "default" : "fresh", way, took,
                    !ran    ? " (failed)"
                    : sound ? ""
                            : " (faults)");
      }
    }
    std::printf("peak memory after the %s checks %ld kB\n", way, peakKb());
  }
  std::filesystem::remove_all(work);
  return ok ? 0 : 1;
}
