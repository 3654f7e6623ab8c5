// The plain members of the Str4 family: views, growable strings, fixed buffers and dates.
#include "table/str4_types.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/engine.h"

char* str4sharedBuffer() {
  // One buffer for the whole process: cString of a view must hand out a NUL-terminated text that
  // outlives the call, and the framework runs on one thread.
  static char buffer[kStr4SharedMax + 1];
  return buffer;
}

// --- Str4ptr / Str4len / Str4max ---------------------------------------------------------------------

unsigned Str4ptr::length() { return ptr_ == nullptr ? 0 : static_cast<unsigned>(std::strlen(ptr_)); }

unsigned Str4ptr::dataLength() {
  const char* p = rawChars();
  return p == nullptr ? 0 : static_cast<unsigned>(std::strlen(p));
}

const char* Str4ptr::cString() {
  char* out = str4sharedBuffer();
  const char* p = chars();
  const unsigned n = p == nullptr ? 0 : std::min(length(), kStr4SharedMax);
  if (n > 0) std::memcpy(out, p, n);
  out[n] = '\0';
  return out;
}

int Str4max::resize(unsigned n) {
  if (n > cap_) return -1;
  len_ = n;
  if (ptr_ != nullptr) ptr_[n] = '\0';
  return 0;
}

// --- Str4var -----------------------------------------------------------------------------------------

Str4var::Str4var() : Str4max(nullptr, 0, kInline) {
  ptr_ = inline_;
  inline_[0] = '\0';
}

Str4var::Str4var(const char* text) : Str4var() {
  if (text != nullptr) (void)assign(text);  // allocation failure was reported; the text stays empty
}

Str4var::Str4var(const Str4var& other) : Str4var() {
  (void)assign(other.ptr_, other.len_);
}

Str4var& Str4var::operator=(const Str4var& other) {
  if (this != &other) (void)assign(other.ptr_, other.len_);
  return *this;
}

Str4var::~Str4var() {
  if (onHeap()) delete[] ptr_;
}

int Str4var::resize(unsigned n) {
  if (n > cap_) {
    if (reserve(n) != 0) return -1;
  }
  if (n > len_) std::memset(ptr_ + len_, ' ', n - len_);  // newly exposed characters are blanks
  len_ = n;
  ptr_[n] = '\0';
  return 0;
}

int Str4var::reserve(unsigned n) {
  if (n < len_) {
    len_ = n;
    ptr_[n] = '\0';
  }
  if (n <= kInline) return 0;
  if (cap_ >= n && cap_ / 2 < n) return 0;  // at least n and less than 2n: kept
  char* fresh = new (std::nothrow) char[std::size_t{n} + 1];
  if (fresh == nullptr) return error4raise(nullptr, kErrMemory, str4loc::kReserve);
  std::memcpy(fresh, ptr_, len_ + 1);
  if (onHeap()) delete[] ptr_;
  ptr_ = fresh;
  cap_ = n;
  return 0;
}

// --- Str4nBase ---------------------------------------------------------------------------------------

int Str4nBase::resize(unsigned n) {
  const unsigned cap = capacity();
  const int rc = n > cap ? -1 : 0;
  n = std::min(n, cap);
  char* p = writableChars();
  if (n > len_) std::memset(p + len_, ' ', n - len_);
  len_ = n;
  p[n] = '\0';
  return rc;
}

// --- Date4 -------------------------------------------------------------------------------------------

Date4::Date4() {
  std::memset(text_, ' ', 8);
  text_[8] = '\0';
}

Date4::Date4(long dayNumber) : Date4() { date4assign(text_, dayNumber); }

Date4::Date4(const char* ccyymmdd) : Date4() {
  if (ccyymmdd != nullptr) std::memcpy(text_, ccyymmdd, std::min<std::size_t>(8, std::strlen(ccyymmdd)));
}

long Date4::asLong() { return date4toDayNumber(text_); }
