// Helpers for the platform layer's tests: readable PlatErr values in failure texts, a handle that
// closes itself, and the child programs that hold files and locks from another process.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/platform.h"

inline const char* plat_err_name(PlatErr e) {
  switch (e) {
    case PlatErr::none: return "none";
    case PlatErr::not_found: return "not_found";
    case PlatErr::access: return "access";
    case PlatErr::sharing: return "sharing";
    case PlatErr::lock_conflict: return "lock_conflict";
    case PlatErr::disk_full: return "disk_full";
    case PlatErr::too_many: return "too_many";
    case PlatErr::exists: return "exists";
    case PlatErr::other: return "other";
  }
  return "?";
}
inline std::ostream& operator<<(std::ostream& os, PlatErr e) { return os << plat_err_name(e); }

// An open handle, closed at the end of the scope.
class Handle {
 public:
  Handle() = default;
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  PlatFile** out() {
    reset();
    return &f_;
  }
  PlatFile* get() const { return f_; }
  void reset() {
    if (f_ != nullptr) {
      EXPECT_EQ(PlatErr::none, plat_close(f_));
    }
    f_ = nullptr;
  }

 private:
  PlatFile* f_ = nullptr;
};

inline PlatAccess access_from(const std::string& s) {
  return s == "rw" ? PlatAccess::read_write : PlatAccess::read;
}
inline PlatShare share_from(const std::string& s) { return static_cast<PlatShare>(std::stoi(s)); }
