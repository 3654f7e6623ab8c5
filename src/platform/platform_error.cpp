// Errors of the platform layer: the thread's last error, the errno classes, the English texts, and the
// test-only fault hook that makes the n-th call fail.
#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

#include "platform/platform_internal.h"

static_assert(kPlatTooSmallCode == ERANGE, "platform.h names the errno value of a short buffer");

namespace {

thread_local PlatError t_last_error;
// Counted calls made on this thread, and the count when the last error was recorded.
thread_local std::uint64_t t_calls = 0;
thread_local std::uint64_t t_last_error_call = 0;

// The fault hook. One thread drives the tests that arm it; plain variables suffice.
int g_fault_countdown = 0;    // calls left until the failing one; 0 = disarmed
bool g_fault_persistent = false;
bool g_fault_fired = false;
bool g_fault_failing = false;  // persistent fault after it fired: every call fails
PlatErr g_fault_err = PlatErr::none;

int representative_code(PlatErr err) {
  switch (err) {
    case PlatErr::none: return 0;
    case PlatErr::not_found: return ENOENT;
    case PlatErr::access: return EACCES;
    case PlatErr::sharing: return kPlatSharingCode;
    case PlatErr::lock_conflict: return kPlatLockCode;
    case PlatErr::disk_full: return ENOSPC;
    case PlatErr::too_many: return EMFILE;
    case PlatErr::exists: return EEXIST;
    case PlatErr::other: return EIO;
  }
  return EIO;
}

// The "C" locale, so that system texts are English whatever locale the program has set. Made once on
// first use and kept for the life of the process (strerror_l needs a locale object that outlives the
// call; there is no reason to make one per call).
locale_t english_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

PlatError plat_last_error() { return t_last_error; }

void plat_set_last_error(PlatError e) {
  t_last_error = e;
  t_last_error_call = t_calls;
}

PlatError plat_current_error() { return t_last_error_call == t_calls ? t_last_error : PlatError{}; }

PlatErr plat_classify_errno(int code) {
  switch (code) {
    case 0: return PlatErr::none;
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: return PlatErr::not_found;
    case EMFILE: case ENFILE: return PlatErr::too_many;
    case EACCES: case EPERM: case EROFS: return PlatErr::access;
    case ENOSPC: case EDQUOT: return PlatErr::disk_full;
    case EEXIST: return PlatErr::exists;
    case kPlatSharingCode: return PlatErr::sharing;
    case kPlatLockCode: return PlatErr::lock_conflict;
    default: return PlatErr::other;
  }
}

void plat_error_text(int code, char* out, std::size_t out_size) {
  if (out == nullptr || out_size == 0) return;
  const char* text = nullptr;
  if (code == kPlatSharingCode) {
    text = "The file is being used by another process";
  } else if (code == kPlatLockCode) {
    text = "Part of the file is locked by another process";
  } else {
    const locale_t loc = english_locale();
    text = loc != static_cast<locale_t>(nullptr) ? strerror_l(code, loc) : std::strerror(code);
  }
  if (text == nullptr) text = "Unknown error";
  std::size_t n = std::strlen(text);
  if (n > out_size - 1) n = out_size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

void plat_test_fail_call(int n, PlatErr err, bool persistent) {
  g_fault_countdown = n > 0 ? n : 0;
  g_fault_persistent = persistent;
  g_fault_err = err;
  g_fault_fired = false;
  g_fault_failing = false;
}

bool plat_test_fault_fired() {
  const bool fired = g_fault_fired;
  plat_test_fail_call(0, PlatErr::none);
  return fired;
}

namespace plat_internal {

PlatErr fail(PlatErr err, int code) {
  t_last_error = PlatError{err, code};
  t_last_error_call = t_calls;
  return err;
}

PlatErr fail_errno(int code) { return fail(plat_classify_errno(code), code); }

PlatErr fail_enomem() noexcept { return fail(PlatErr::other, ENOMEM); }

PlatErr fault_check() {
  ++t_calls;
  if (!g_fault_failing) {
    if (g_fault_countdown == 0 || --g_fault_countdown != 0) return PlatErr::none;
    g_fault_fired = true;
    g_fault_failing = g_fault_persistent;
  }
  if (g_fault_err == PlatErr::none) return PlatErr::none;
  return fail(g_fault_err, representative_code(g_fault_err));
}

PlatErr copy_out(const std::string& text, char* out, std::size_t out_size) {
  if (out == nullptr || out_size == 0) return fail(PlatErr::other, kPlatTooSmallCode);
  if (text.size() >= out_size) {
    out[0] = '\0';
    return fail(PlatErr::other, kPlatTooSmallCode);
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return PlatErr::none;
}

}  // namespace plat_internal
