// What the benchmarks that work on a whole sample database share: wall time, the process's peak
// memory, and a sample brought into the page cache as a database in use has it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The process's peak resident memory in kB (-1 when the system does not say).
inline long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Reads every file of the directory once, so that it is in the page cache, and flushes it to the
// device, as a database that has been in use is: what is measured then neither waits for the
// sample's own writing (which the system would do meanwhile, more of it the larger the sample) nor
// reads from the disk.
inline void warm(const std::string& dir) {
  std::vector<char> buffer(1 << 20);
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
    }
    PlatFile* f = nullptr;
    if (plat_open(e.path().c_str(), PlatAccess::read_write, PlatShare::read_write, &f) ==
        PlatErr::none) {
      (void)plat_flush(f);
      (void)plat_close(f);
    }
  }
}

}  // namespace bench
