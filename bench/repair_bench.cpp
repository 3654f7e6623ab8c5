// The whole repair of a large sample database: 1,000,000 logs records (about half with memo texts
// of 20 to 200 bytes, 5% deleted) and 100,000 accounts records, files in the page cache.
//
//   repair_bench [logs] [accounts] [--account]
//
// With --account the compactions tell an account of the repair (reindex.log, as the tool writes it)
// about every change, so that running with and without it shows what the account costs.
// Makes the sample with mkvorlane in a temporary directory, reads every file once so that it is in
// the page cache and flushes it to the device, then runs the four steps in this process and reports
// the time of each, the time spent in fsync (flushes of files and directories), the whole time and
// the peak memory.
//
// Before the repair, on the same files, the check of the database (keldrane-reindex --check) runs:
// its pass over the records alone (the compactions without their copies), then whole (the sample
// has no indexes yet, so that is the pass and the state); the peak memory is taken after it (the
// check runs first, so that figure is the check's alone). After the repair the check runs whole
// again, now with both indexes to read, so that its time stands beside the repair's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cmd_line_progress_display.h"
#include "bench_support.h"
#include "app/command_line_session.h"
#include "db/change_lines.h"
#include "db/database.h"
#include "db/flush_stats.h"
#include "db/repair_account.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "repair/database_check.h"
#include "repair/request_tables.h"
#include "table/generated_tables.h"

namespace {

using bench::Clock;
using bench::peakKb;
using bench::seconds;
using bench::warm;

// A session that shows nothing: the benchmark measures the repair, not the console.
class BenchSession : public CommandLineSession {
 public:
  int Run() override { return 0; }
  void WriteMessage(const char* text, const char* detail) override {
    if (text[0] != '\0' && std::string(text).find("Invalid data") == std::string::npos) {
      std::fprintf(stderr, "%s %s\n", text, detail != nullptr ? detail : "");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool withAccount = false;
  std::vector<long> counts;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--account") {
      withAccount = true;
    } else {
      counts.push_back(std::atol(argv[i]));
    }
  }
  const long logs = counts.size() > 0 ? counts[0] : 1000000;
  const long accounts = counts.size() > 1 ? counts[1] : 100000;
  char self[4096];
  if (plat_program_path(self, sizeof self) != PlatErr::none) return 1;
  const std::string bin = std::filesystem::path(self).parent_path().string();
  const std::string work = std::filesystem::temp_directory_path().string() + "/repair_bench";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::string make = bin + "/mkvorlane --logs " + std::to_string(logs) + " --accounts " +
                           std::to_string(accounts) + " --memos 50 --deleted 5 " + work +
                           " 2>/dev/null";
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "repair_bench: mkvorlane failed (build it first)\n");
    return 1;
  }
  const std::string db = work + "/@Vorlane";
  warm(db);
  if (plat_set_current_dir(work.c_str()) != PlatErr::none) return 1;

  const long baseKb = peakKb();
  double scan[2] = {0, 0};
  double checkTime = 0;
  int checkStatus = -1;
  {
    BenchSession session;
    {
      DBDatabase database(&session);
      (void)database.Check(true);
      database.Lock(true);
      if (!database.exclusiveUse()) return 1;
      for (int t = 0; t < kRequestTableCount; ++t) {
        struct Quiet : DBChangeLines {
          void WriteLine(const std::string&) override {}
        } lines;
        lines.BeginTable(kRequestTables[t].name);
        const auto s = Clock::now();
        if (!database.ScanTable(kRequestTables[t].name, &lines)) return 1;
        scan[t] = seconds(s);
      }
    }
    const auto c = Clock::now();
    checkStatus = CheckDatabase(session, work, true);
    checkTime = seconds(c);
  }
  const long checkKb = peakKb();
  double checkAfter = 0;
  int checkAfterStatus = -1;
  const auto all = Clock::now();
  double step[4] = {0, 0, 0, 0};
  double index[2] = {0, 0};
  bool ok = true;
  {
    BenchSession session;
    DBDatabase database(&session);
    (void)database.Check(true);
    database.Lock(true);
    if (!database.exclusiveUse()) return 1;
    DBRepairAccount account(&session);
    if (withAccount && !account.Open(database.Path(), KELDRANE_VERSION, 0)) return 1;
    for (int s = 0; s < 4 && ok; ++s) {
      const RequestTable& table = kRequestTables[s / 2];
      const auto t = Clock::now();
      if (s % 2 == 0) {
        if (withAccount) account.CompactionStarted(table.name, "reindex.dbf", false);
        ok = database.CopyTable("reindex.dbf", table.name, withAccount ? &account : nullptr);
        if (withAccount) ok = account.Sync() && ok;
      } else {
        ok = database.InstallTable(table.name, "reindex.dbf", DBDatabase::InstallFlush::byCaller);
        const auto i = Clock::now();
        ok = ok && database.RebuildIndex(table.name, table.tags, table.tagCount);
        index[s / 2] = seconds(i);
      }
      step[s] = seconds(t);
    }
    ok = database.DeleteScratchTable() && ok;
    if (withAccount) {
      account.RunEnded(ok);
      std::printf("account: %s, %llu bytes\n", account.path().c_str(),
                  static_cast<unsigned long long>(std::filesystem::file_size(account.path())));
    }
  }
  const double total = seconds(all);
  {
    BenchSession session;
    const auto c = Clock::now();
    checkAfterStatus = CheckDatabase(session, work, true);
    checkAfter = seconds(c);
  }
  const DBFlushStats& sync = dbFlushStats();
  std::printf("records: logs %ld, accounts %ld\n", logs, accounts);
  std::printf("check: pass over accounts %7.3f s, logs %7.3f s (no index)\n", scan[0], scan[1]);
  std::printf("whole check, no index yet  %7.3f s (exit status %d), peak memory %ld kB\n",
              checkTime, checkStatus, checkKb);
  std::printf("step 0 compact accounts   %7.3f s\n", step[0]);
  std::printf("step 1 install accounts   %7.3f s (index %.3f s)\n", step[1], index[0]);
  std::printf("step 2 compact logs       %7.3f s\n", step[2]);
  std::printf("step 3 install logs       %7.3f s (index %.3f s)\n", step[3], index[1]);
  std::printf("fsync: %ld calls, %.3f s\n", sync.calls, sync.seconds);
  std::printf("whole repair              %7.3f s\n", total);
  std::printf("peak memory: %ld kB (%ld kB before the check)\n", peakKb(), baseKb);
  std::printf("check after the repair    %7.3f s (exit status %d, tables and indexes)\n",
              checkAfter, checkAfterStatus);
  std::filesystem::remove_all(work);
  return ok ? 0 : 1;
}
