// The operations every Str4 shares, written once in terms of the thirteen virtual ones.
#include "table/str4.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "engine/engine.h"
#include "table/str4_types.h"

namespace {

// True when [a, a+na) and [b, b+nb) share a byte.
bool overlaps(const char* a, unsigned na, const char* b, unsigned nb) {
  if (a == nullptr || b == nullptr || na == 0 || nb == 0) return false;
  // std::less orders any two pointers, where the built-in < on pointers into different arrays is
  // unspecified.
  std::less<const char*> lt;
  return lt(a, b + nb) && lt(b, a + na);
}

// A copy of a source that may live inside the destination (assigning a slice of itself): the copy
// keeps the bytes while the destination is resized and blank-filled.
class SourceCopy {
 public:
  SourceCopy(const char* bytes, unsigned n, const char* dest, unsigned destCap)
      : bytes_(bytes) {
    // The destination range reaches one byte past its capacity; a source that overlaps nothing is
    // used in place.
    if (overlaps(bytes, n, dest, destCap + 1)) {
      if (n <= sizeof(local_)) {
        std::memcpy(local_, bytes, n);
        bytes_ = local_;
      } else {
        // When this allocation fails bytes_ becomes null, which each caller reports as out of
        // memory before touching the destination.
        heap_ = new (std::nothrow) char[n];
        if (heap_ != nullptr) std::memcpy(heap_, bytes, n);
        bytes_ = heap_;
      }
    }
  }
  ~SourceCopy() { delete[] heap_; }
  SourceCopy(const SourceCopy&) = delete;
  SourceCopy& operator=(const SourceCopy&) = delete;
  const char* bytes() const { return bytes_; }

 private:
  const char* bytes_;
  char local_[256];
  char* heap_ = nullptr;
};

bool isTrimmed(char c) { return c == ' ' || c == '\0'; }

}  // namespace

long Str4::asLong() {
  const char* p = chars();
  if (p == nullptr) return 0;
  return c4textToLong(p, static_cast<int>(length()));
}

// Defaults for plain storage: no change flag, no decimals, always writable, and dataLength and
// rawChars fall back to length and chars.
void Str4::markChanged() {}
int Str4::decimalCount() { return 0; }
unsigned Str4::dataLength() { return length(); }
int Str4::checkWritable() { return 0; }
const char* Str4::rawChars() { return chars(); }

// Reports a null storage with the caller's location and still returns the null, so each caller
// only tests the pointer.
const char* Str4::checkedChars(int location) {
  const char* p = chars();
  if (p == nullptr) (void)error4raise(nullptr, kErrParmNull, location);
  return p;
}

// A NUL is written only when capacity leaves a byte after the data, so storage whose capacity
// equals its length, as a Field4 has, gets nothing written past its end.
void Str4::terminateAtLength() {
  const unsigned n = length();
  char* p = writableChars();
  if (p != nullptr && n < capacity()) p[n] = '\0';
}

// The source is copied before resize because it may be a slice of this storage. A length-10 Field4
// given "abc" holds "abc" and seven blanks and returns 0; given twelve bytes it keeps the first
// ten and returns -1, its resize's result.
int Str4::assign(const char* bytes, unsigned n) {
  if (bytes == nullptr) return error4raise(nullptr, kErrParmNull, str4loc::kAssign);
  if (checkWritable() != 0) return kErrLock;
  markChanged();
  const SourceCopy source(bytes, n, chars(), capacity());
  if (source.bytes() == nullptr) return error4raise(nullptr, kErrMemory, str4loc::kAssign);
  const int resized = resize(n);
  char* p = writableChars();
  if (p == nullptr) return error4raise(nullptr, kErrParmNull, str4loc::kAssign);
  const unsigned len = length();
  int rc = 0;
  // The whole length is blanked first, so no byte of the previous value survives behind the new
  // one.
  if (len >= n) {
    std::memset(p, ' ', len);
    std::memcpy(p, source.bytes(), n);
  } else {
    std::memcpy(p, source.bytes(), len);
    rc = resized != 0 ? resized : -1;
  }
  terminateAtLength();
  return rc;
}

int Str4::assign(const char* text) {
  if (text == nullptr) return error4raise(nullptr, kErrParmNull, str4loc::kAssign);
  return assign(text, static_cast<unsigned>(std::strlen(text)));
}

int Str4::assign(Str4& s) { return assign(s.rawChars(), s.dataLength()); }

int Str4::insertAt(Str4& s, unsigned pos) {
  const char* src = s.rawChars();
  if (src == nullptr || chars() == nullptr) return error4raise(nullptr, kErrParmNull, str4loc::kInsertAt);
  if (checkWritable() != 0) return kErrLock;
  markChanged();
  const unsigned n = s.dataLength();
  const unsigned old = length();
  pos = std::min(pos, old);
  const SourceCopy source(src, n, chars(), capacity());
  if (source.bytes() == nullptr) return error4raise(nullptr, kErrMemory, str4loc::kInsertAt);
  const int resized = resize(old + n);
  char* p = writableChars();
  const unsigned len = length();  // old + n, or what the storage could take
  // Shifts the old tail right by n, dropping what no longer fits, and relies on resize keeping the
  // existing bytes in place. On a length-10 Field4, two bytes inserted at 2 move bytes 2..7 to
  // 4..9, lose the last two, and the result is -1.
  if (pos + n < len) std::memmove(p + pos + n, p + pos, std::min(old - pos, len - pos - n));
  std::memcpy(p + pos, source.bytes(), std::min(n, len - pos));
  terminateAtLength();
  return len >= old + n ? 0 : (resized != 0 ? resized : -1);
}

int Str4::overwriteAt(Str4& s, unsigned pos) {
  const char* src = s.rawChars();
  if (src == nullptr || chars() == nullptr) {
    return error4raise(nullptr, kErrParmNull, str4loc::kOverwriteAt);
  }
  if (checkWritable() != 0) return kErrLock;
  markChanged();
  const unsigned n = s.dataLength();
  const SourceCopy source(src, n, chars(), capacity());
  if (source.bytes() == nullptr) return error4raise(nullptr, kErrMemory, str4loc::kOverwriteAt);
  int rc = 0;
  // Only a write reaching past the current length asks for more room.
  if (pos + n > length()) rc = resize(pos + n);
  const unsigned len = length();
  // Writes only what fits: on a length-10 Field4 at position 8, four bytes give two written and
  // -1; a position at or past the end writes nothing.
  if (pos < len) std::memcpy(writableChars() + pos, source.bytes(), std::min(n, len - pos));
  terminateAtLength();
  return len >= pos + n ? 0 : (rc != 0 ? rc : -1);
}

void Str4::eraseAt(unsigned pos, unsigned count) {
  const unsigned len = length();
  // Errors here are silent: an empty range or null storage returns before the lock check and
  // without marking a change.
  if (pos >= len || chars() == nullptr) return;
  if (checkWritable() != 0) return;
  markChanged();
  const unsigned k = std::min(count, len - pos);
  char* p = writableChars();
  // Erasing 2 at 1 from a fixed "abcdef" moves "def" down to give "adefef", then the refused
  // resize blanks the tail to "adef  ".
  std::memmove(p + pos, p + pos + k, len - pos - k);
  if (resize(len - k) != 0) {
    std::memset(p + len - k, ' ', k);  // a fixed-length storage keeps its length: blank the tail
  } else {
    terminateAtLength();
  }
}

const char* Str4::charAt(unsigned pos) {
  const char* p = checkedChars(str4loc::kCharAt);
  if (p == nullptr) return nullptr;
  // pos equal to length is allowed and points just past the data.
  if (pos > length()) {
    (void)error4raise(nullptr, kErrParm, str4loc::kCharAt);
    return nullptr;
  }
  return p + pos;
}

int Str4::indexOf(Str4& s) {
  const char* p = checkedChars(str4loc::kIndexOf);
  const char* q = s.chars();
  if (q == nullptr) (void)error4raise(nullptr, kErrParmNull, str4loc::kIndexOf);
  if (p == nullptr || q == nullptr) return -1;
  const unsigned n = s.length();
  const unsigned len = length();
  // An empty pattern matches at 0; otherwise a plain byte-by-byte scan, so a pattern longer than
  // the storage is never found.
  if (n == 0) return 0;
  for (unsigned i = 0; i + n <= len; ++i) {
    if (std::memcmp(p + i, q, n) == 0) return static_cast<int>(i);
  }
  return -1;
}

void Str4::fill(char c) {
  if (chars() == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, str4loc::kFill);
    return;
  }
  if (checkWritable() != 0) return;
  markChanged();
  // Fills length bytes only; capacity beyond it and any terminator stay as they are.
  std::memset(writableChars(), c, length());
}

void Str4::trimEnd() {
  const char* p = checkedChars(str4loc::kTrim);
  if (p == nullptr) return;
  const unsigned len = length();
  unsigned t = len;
  while (t > 0 && isTrimmed(p[t - 1])) --t;
  if (t == len) return;
  if (checkWritable() != 0) return;
  bool hasNul = false;
  for (unsigned i = t; i < len; ++i) hasNul = hasNul || p[i] == '\0';
  // Storage that can shrink is shortened and terminated. Fixed storage is rewritten only when the
  // trimmed tail holds a NUL: "ab" and two NULs in a length-4 Field4 become "ab" and two blanks,
  // while "ab" and two blanks stay unmarked.
  if (resize(t) == 0) {
    markChanged();
    terminateAtLength();
  } else if (hasNul) {  // cannot shorten: the removed part becomes blanks
    markChanged();
    std::memset(writableChars() + t, ' ', len - t);
  }
}

// Builds the Str4len from the storage's own pointer and the trimmed length; the storage is not
// changed.
Str4len Str4::trimmedEnd() {
  const char* p = checkedChars(str4loc::kTrim);
  if (p == nullptr) return Str4len();
  unsigned t = length();
  while (t > 0 && isTrimmed(p[t - 1])) --t;
  return Str4len(p, t);
}

Str4len Str4::trimmedStart() {
  const char* p = checkedChars(str4loc::kTrim);
  if (p == nullptr) return Str4len();
  const unsigned len = length();
  unsigned s = 0;
  while (s < len && isTrimmed(p[s])) ++s;
  return Str4len(p + s, len - s);
}

Str4len Str4::slice(unsigned pos, unsigned n) {
  const char* p = checkedChars(str4loc::kSlice);
  if (p == nullptr) return Str4len();
  const unsigned len = length();
  // A start past the end gives an empty slice at the end; n is clipped to what remains.
  if (pos > len) return Str4len(p + len, 0);
  return Str4len(p + pos, std::min(n, len - pos));
}

void Str4::toUpper() {
  if (checkedChars(str4loc::kToUpper) == nullptr || checkWritable() != 0) return;
  markChanged();
  char* p = writableChars();
  for (unsigned i = 0, n = length(); i < n; ++i) {
    // The byte goes through unsigned char because toupper on a negative char other than EOF is
    // undefined.
    p[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[i])));
  }
}

void Str4::toLower() {
  if (checkedChars(str4loc::kToLower) == nullptr || checkWritable() != 0) return;
  markChanged();
  char* p = writableChars();
  for (unsigned i = 0, n = length(); i < n; ++i) {
    p[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(p[i])));
  }
}

bool Str4::equals(Str4& s) {
  const char* p = checkedChars(str4loc::kEquals);
  const char* q = s.checkedChars(str4loc::kEquals);
  if (p == nullptr || q == nullptr) return false;
  const unsigned n = length();
  // Exact bytes and lengths, with no trimming: "ab" does not equal "ab ".
  return n == s.length() && std::memcmp(p, q, n) == 0;
}

namespace {
// Unsigned byte order over the shorter length; when equal there, the shorter string is less.
int compareBytes(const char* p, unsigned np, const char* q, unsigned nq) {
  // memcmp compares as unsigned char; on a tie the shorter is less, so "ab" against "abc" gives
  // -1.
  const int c = std::memcmp(p, q, std::min(np, nq));
  if (c != 0) return c;
  return np < nq ? -1 : (np > nq ? 1 : 0);
}
}  // namespace

bool Str4::lessThan(Str4& s) {
  const char* p = checkedChars(str4loc::kLessThan);
  const char* q = s.checkedChars(str4loc::kLessThan);
  if (p == nullptr || q == nullptr) return false;
  return compareBytes(p, length(), q, s.length()) < 0;
}

bool Str4::greaterThan(Str4& s) {
  const char* p = checkedChars(str4loc::kGreaterThan);
  const char* q = s.checkedChars(str4loc::kGreaterThan);
  if (p == nullptr || q == nullptr) return false;
  return compareBytes(p, length(), q, s.length()) > 0;
}

double Str4::asDouble() {
  const char* p = checkedChars(str4loc::kAsDouble);
  if (p == nullptr) return 0;
  return c4textToDouble(p, static_cast<int>(length()));
}

int Str4::asInt() {
  if (checkedChars(str4loc::kAsInt) == nullptr) return 0;
  return static_cast<int>(asLong());
}

void Str4::assignInteger(long value, int width, bool zeroFill) {
  if (checkWritable() != 0) return;
  markChanged();
  // A negative width keeps the current length; the resize result is not checked.
  if (width >= 0) (void)resize(static_cast<unsigned>(width));  // a fixed storage keeps its length
  char* p = writableChars();
  if (p == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, str4loc::kAssignInteger);
    return;
  }
  const int len = static_cast<int>(length());
  c4longToText(value, p, zeroFill ? -len : len);
  terminateAtLength();
}

void Str4::assignNumber(double value, int width, int decimals, bool zeroFill) {
  if (decimals < 0) decimals = decimalCount();
  // With no decimals, given or taken from decimalCount, the integer path is used: 2.9 stores 2 and
  // -2.9 stores -2.
  if (decimals == 0) {
    assignInteger(static_cast<long>(value), width, zeroFill);  // truncated toward zero
    return;
  }
  if (checkWritable() != 0) return;
  markChanged();
  if (width >= 0) (void)resize(static_cast<unsigned>(width));
  char* p = writableChars();
  if (p == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, str4loc::kAssignInteger);
    return;
  }
  // Formatted without a width first (at most 309 integer digits, a sign, a point and the decimals),
  // then padded on the left to the length as "%*.*f" / "%0*.*f" would; a wider value is cut at the
  // right.
  char text[400];
  // Sixty decimals keep the text within the buffer: 309 digits, sign, point and 60 make 371.
  decimals = std::min(decimals, 60);
  const int n = std::snprintf(text, sizeof text, "%.*f", decimals, value);
  const unsigned len = length();
  const unsigned tn = n < 0 ? 0u : std::min(static_cast<unsigned>(n), unsigned{sizeof text - 1});
  // Too wide: the leftmost len characters are kept, so 123.456 with two decimals in a length of 4
  // becomes "123.".
  if (tn >= len) {
    std::memcpy(p, text, len);
  } else {
    const unsigned pad = len - tn;
    // Zero fill keeps the sign in front: -3.5 with two decimals in a length of 8 gives "-0003.50",
    // without zero fill "   -3.50".
    if (zeroFill && text[0] == '-') {
      p[0] = '-';
      std::memset(p + 1, '0', pad);
      std::memcpy(p + 1 + pad, text + 1, tn - 1);
    } else {
      std::memset(p, zeroFill ? '0' : ' ', pad);
      std::memcpy(p + pad, text, tn);
    }
  }
  terminateAtLength();
}
