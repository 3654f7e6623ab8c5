// Positioning a data handle by key, or by record number when no tag is selected.
#include "table/data4_object.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/conv4.h"
#include "engine/engine.h"
#include "table/str4_types.h"

namespace {

constexpr int kKeyMax = 240;          // the longest key a seek accepts
constexpr int kNumberTextMax = 49;    // characters a key text contributes to its number
constexpr int kLocSeekContract = 60301;

bool isNumericKey(char type) { return type == 'N' || type == 'd' || type == 'n'; }

double textToNumber(const char* key, unsigned length) {
  return c4textToDouble(key, static_cast<int>(std::min<unsigned>(length, kNumberTextMax)));
}

// The ten-character right-aligned text of a non-negative number, as a character tag is sought by it.
Str4n<10> numberKey(double number) {
  Str4n<10> text;
  text.assignInteger(static_cast<long>(number), 10, false);
  return text;
}

}  // namespace

bool key4successor(unsigned char* key, unsigned length) {
  for (unsigned i = length; i > 0; --i) {
    if (key[i - 1] != 0xFF) {
      ++key[i - 1];
      return true;
    }
    key[i - 1] = 0x00;
  }
  return false;
}

double double4successor(double x) {
  double step = x == 0 ? DBL_MIN : std::fabs(x) * std::ldexp(1.0, -52);
  if (step == 0) step = DBL_MIN;  // |x| below 2^-970: the product underflows
  while (x + step == x) step *= 2;
  return x + step;
}

char Data4::selectedKeyType() {
  if (data == nullptr || data->tagSelected == nullptr || data->tagSelected->tagFile == nullptr) {
    return 0;
  }
  return data->tagSelected->tagFile->keyType;
}

int Data4::recordCount() { return d4recCount(data); }

int Data4::seekAtLeast(const char* key, unsigned length) {
  const char type = selectedKeyType();
  // Without a tag the key of a record is its record number, so a key text stands for a number too.
  if (type == 0 || isNumericKey(type)) return seekAtLeast(textToNumber(key, length));
  return d4seekN(data, key, static_cast<int>(length));
}

int Data4::seekAtLeast(double number) {
  const char type = selectedKeyType();
  if (isNumericKey(type)) return d4seekDouble(data, number);
  if (type != 0) {
    if (number < 0) return error4raise(data->context, kErrParm, kLocSeekContract);
    Str4n<10> text = numberKey(number);
    return d4seekN(data, text.chars(), 10);
  }
  const double r = std::max(1.0, std::ceil(number));
  const int count = d4recCount(data);
  if (count < 0) return count;
  if (r > count) return d4goEof(data);
  const int rc = d4go(data, static_cast<int>(r));
  if (rc != 0) return rc;
  return number == r ? 0 : 2;
}

namespace {
// After a seek of the successor of a key: the record before the one found is the last whose key is
// at most the key; without one found, the last record is.
int stepBackFromSuccessor(TABLE4* data, int seekResult) {
  if (seekResult == 0 || seekResult == 2) return d4skip(data, -1);
  if (seekResult != kRetEof) return seekResult;
  const int rc = d4bottom(data);
  return rc == kRetEof ? kRetBof : rc;
}
}  // namespace

int Data4::seekAtMost(const char* key, unsigned length) {
  const char type = selectedKeyType();
  if (type == 0 || isNumericKey(type)) return seekAtMost(textToNumber(key, length));
  unsigned char successor[kKeyMax];
  const unsigned n = std::min<unsigned>(length, kKeyMax - 1);
  std::memcpy(successor, key, n);
  if (!key4successor(successor, n)) return stepBackFromSuccessor(data, kRetEof);
  const int rc = d4seekN(data, reinterpret_cast<const char*>(successor), static_cast<int>(n));
  return stepBackFromSuccessor(data, rc);
}

int Data4::seekAtMost(double number) {
  const char type = selectedKeyType();
  if (isNumericKey(type)) {
    return stepBackFromSuccessor(data, d4seekDouble(data, double4successor(number)));
  }
  if (type != 0) {
    if (number < 0) return error4raise(data->context, kErrParm, kLocSeekContract);
    Str4n<10> text = numberKey(number);
    return seekAtMost(text.chars(), 10);
  }
  const int count = d4recCount(data);
  if (count < 0) return count;
  double r = std::floor(number);
  if (r >= count) r = count;
  if (r > 0) return d4go(data, static_cast<int>(r));
  const int rc = d4goEof(data);
  return rc == kRetEof ? kRetBof : rc;
}
