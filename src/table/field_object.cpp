// Field objects over the engine's field access (field4.h) and memo entries (memo4.h).
#include "table/field_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/bytes.h"
#include "engine/engine.h"

namespace {

// The NUL-terminated copy of at most kStr4SharedMax bytes in the process-wide buffer.
const char* sharedCopy(const char* p, unsigned n) {
  char* out = str4sharedBuffer();
  n = p == nullptr ? 0 : std::min(n, kStr4SharedMax);
  if (n > 0) std::memcpy(out, p, n);
  out[n] = '\0';
  return out;
}

// Digits of |v| plus one for a minus sign (1 for zero).
int integerWidth(long v) {
  int width = v < 0 ? 2 : 1;
  for (unsigned long m = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
       m >= 10; m /= 10) {
    ++width;
  }
  return width;
}

}  // namespace

void Field4::markChanged() {
  if (field_ == nullptr) {
    (void)error4raise(nullptr, kErrStruct, str4loc::kFieldMarkChanged);
    return;
  }
  (void)d4changed(field_->data);  // the previous flag does not matter here
}

int Field4::checkWritable() {
  if (field_ == nullptr) return error4raise(nullptr, kErrStruct, str4loc::kFieldChecked);
  TABLE4* data = field_->data;
  CODE4* c4 = data->context;
  if (c4->shareMode != 0 || !c4->requireRecordLock || data->recNum <= 0) return 0;
  if (d4lockTest(data, data->recNum) > 0) return 0;
  return error4raise(c4, kErrLock, str4loc::kFieldChecked);
}

int Field4::decimalCount() { return static_cast<int>(f4decimals(field_)); }
unsigned Field4::length() { return f4len(field_); }
const char* Field4::chars() { return f4ptr(field_); }
char* Field4::writableChars() { return f4ptr(field_); }

const char* Field4::cString() {
  const char* p = f4ptr(field_);
  if (p == nullptr) return sharedCopy(nullptr, 0);
  if (field_->type == 'I' && f4len(field_) >= 4) {
    const long v = static_cast<std::int32_t>(le32(p));
    char* out = str4sharedBuffer();
    const int width = integerWidth(v);
    c4longToText(v, out, width);
    out[width] = '\0';
    return out;
  }
  if (field_->type == 'B' && f4len(field_) >= 8) {
    const double v = le_double(p);
    const int decimals = std::min(static_cast<int>(f4decimals(field_)), 15);
    int width = decimals + 2;
    if (v != 0 && std::isfinite(v)) {
      width = decimals + static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 2;
      if (v < 0) ++width;
    }
    width = std::clamp(width, 1, static_cast<int>(kStr4SharedMax));
    char* out = str4sharedBuffer();
    (void)c4dtoa45(out, width, v, decimals);  // too wide: asterisks, as the engine formats it
    out[width] = '\0';
    return out;
  }
  return sharedCopy(p, f4len(field_));
}

// --- Field4memo --------------------------------------------------------------------------------------

void Field4memo::markChanged() {
  if (field_ == nullptr || field_->memo == nullptr) {
    (void)error4raise(nullptr, kErrStruct, str4loc::kMemoMarkChanged);
    return;
  }
  field_->data->recordChanged = 1;  // without the lock check: the memo write checks at its store
  field_->memo->isChanged = 1;
}

unsigned Field4memo::length() { return f4memoLen(field_); }
const char* Field4memo::chars() { return f4memoPtr(field_); }

char* Field4memo::writableChars() {
  if (f4memoPtr(field_) == nullptr || field_->memo == nullptr) return nullptr;
  return field_->memo->contents;
}

const char* Field4memo::cString() { return f4memoStr(field_); }

int Field4memo::resize(unsigned n) {
  if (field_ == nullptr || field_->memo == nullptr) {
    return error4raise(nullptr, kErrStruct, str4loc::kMemoResize);
  }
  const std::uint32_t old = f4memoLen(field_);  // reads the memo when it is not loaded yet
  MEMO4ENTRY* entry = field_->memo;
  if (n <= entry->lenMax || old == 0) return f4memoSetLen(field_, n);
  // Growing past the entry's buffer: keep the contents across the engine's reallocation.
  const unsigned keep = std::min<unsigned>(old, n);
  char* saved = new (std::nothrow) char[keep];
  if (saved == nullptr) return error4raise(nullptr, kErrMemory, str4loc::kMemoResize);
  std::memcpy(saved, entry->contents, keep);
  const int rc = f4memoSetLen(field_, n);
  if (rc == 0) std::memcpy(entry->contents, saved, keep);
  delete[] saved;
  return rc;
}
