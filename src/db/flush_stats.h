// Time spent making copies durable (flushing files to the device and syncing their directory), kept
// for the benchmark's report. Process-wide and unguarded: the repair runs on one thread.
#pragma once

#include <chrono>

struct DBFlushStats {
  long calls = 0;       // flushes measured
  double seconds = 0;   // their total time
};

DBFlushStats& dbFlushStats();

// Adds the time from its construction to its destruction to dbFlushStats().
class DBFlushTimer {
 public:
  DBFlushTimer() : start_(std::chrono::steady_clock::now()) {}
  ~DBFlushTimer() {
    DBFlushStats& stats = dbFlushStats();
    ++stats.calls;
    stats.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  DBFlushTimer(const DBFlushTimer&) = delete;
  DBFlushTimer& operator=(const DBFlushTimer&) = delete;

 private:
  std::chrono::steady_clock::time_point start_;
};
