// Small services: environment variables, clock and local time, sleeping, the recursive mutex and the
// fatal exit.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// A null name returns null without calling getenv.
const char* plat_getenv(const char* name) { return name != nullptr ? std::getenv(name) : nullptr; }

bool plat_setenv(const char* name, const char* value) {
  if (name == nullptr) return false;
  // A null value removes the variable; otherwise any existing value is overwritten (the 1). Either
  // way, true only when the call returned 0.
  return (value != nullptr ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

std::int64_t plat_time_now() { return static_cast<std::int64_t>(time(nullptr)); }

bool plat_local_time(std::int64_t seconds, PlatTime* out) {
  if (out == nullptr) return false;
  const time_t t = static_cast<time_t>(seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return false;
  // struct tm counts years from 1900 and months from 0, hence the offsets; weekday and yearday
  // stay zero-based as localtime_r gives them.
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  out->weekday = tm.tm_wday;
  out->yearday = tm.tm_yday;
  return true;
}

void plat_sleep_ms(std::uint32_t ms) {
  struct timespec left {
    // Splits the milliseconds into seconds and nanoseconds: 2500 ms becomes 2 s and 500000000 ns.
    static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
  };
  // A signal cuts the sleep short; sleep the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void PlatMutex::lock() noexcept { m_.lock(); }
void PlatMutex::unlock() noexcept { m_.unlock(); }
bool PlatMutex::try_lock() noexcept { return m_.try_lock(); }

// Uses raw write() and _exit(), so no stdio buffers are flushed and no atexit handlers or
// destructors run.
void plat_fatal_exit(const char* text) {
  const char* p = text != nullptr ? text : "";
  std::size_t left = std::strlen(p);
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, p, left);
    // Interrupted before writing anything: retry the same bytes. After a partial write, p and left
    // advance by n below.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere to write: end anyway
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  while (write(STDERR_FILENO, "\n", 1) < 0 && errno == EINTR) {
  }
  _exit(kPlatFatalExitCode);
}
