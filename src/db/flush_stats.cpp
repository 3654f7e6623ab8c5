#include "db/flush_stats.h"

DBFlushStats& dbFlushStats() {
  static DBFlushStats stats;  // a measurement only; nothing depends on it
  return stats;
}
