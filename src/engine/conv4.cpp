// Number and text conversions: integers and doubles to fixed-width record text and back, currency.
#include "engine/conv4.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxDoubleText = 49;   // characters of a number text that c4textToDouble looks at
constexpr int kMaxLongText = 127;    // the same for c4textToLong
constexpr int kMaxDtoaDecimals = 15;
constexpr int kCurrencyDecimals = 4;
constexpr int kCurrencyMaxIntegerDigits = 16;

// The value a >= 0 rounded to d decimals as "%.*f" would write it, but with halfway cases rounded away
// from zero. Fast path: when a * 10^d stays below 2^52, the product and its rounding error (fma) give
// the exact rounding without formatting; otherwise the C library formats it.
int fixed_text(double a, int d, char* text, std::size_t cap) {
  static constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr double kTwo52 = 4503599627370496.0;
  if (d <= 15) {
    const double p = a * kPow10[d];
    if (p < kTwo52) {
      const double err = std::fma(a, kPow10[d], -p);  // exact: a * 10^d = p + err
      const double r = std::floor(p);
      const double f = p - r;                           // exact below 2^52
      const bool up = f > 0.5 || (f == 0.5 && err >= 0);
      auto n = static_cast<std::uint64_t>(r) + (up ? 1u : 0u);
      char rev[32];
      int k = 0;
      do {
        rev[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
      } while (n != 0);
      while (k < d + 1) rev[k++] = '0';  // at least one integer digit
      std::size_t len = 0;
      for (int i = k - 1; i >= 0 && len + 2 < cap; --i) {
        if (i == d - 1) text[len++] = '.';
        text[len++] = rev[i];
      }
      text[len] = '\0';
      return static_cast<int>(len);
    }
  }
  // A value exactly halfway between two results has at most d + 1 decimals, so a * 2^(d+1) is an
  // integer; only then can the C library's round-half-even differ from rounding away from zero.
  // The d + 1 decimals printed then are exact, and a tie ends in '5': drop it and round up by hand.
  if (std::ldexp(a, d + 1) == std::floor(std::ldexp(a, d + 1))) {
    const int n = std::snprintf(text, cap, "%.*f", d + 1, a);
    if (n > 0 && n < static_cast<int>(cap) && text[n - 1] == '5') {
      int len = n - 1;
      if (d == 0) --len;  // the '.' goes with the dropped digit
      text[len] = '\0';
      int i = len - 1;
      for (; i >= 0; --i) {
        if (text[i] == '.') continue;
        if (text[i] != '9') break;
        text[i] = '0';
      }
      if (i >= 0) {
        ++text[i];
      } else {
        if (len + 2 > static_cast<int>(cap)) return -1;
        std::memmove(text + 1, text, static_cast<std::size_t>(len) + 1);
        text[0] = '1';
        ++len;
      }
      return len;
    }
  }
  return std::snprintf(text, cap, "%.*f", d, a);
}

// Decimal digits of x rounded to d decimals, as the classic fixed-point conversion gives them:
// `digits` holds the significant digits without leading zeros (for |x| < 1 the digits after the
// point that follow the zeros), `point` is the position of the decimal point relative to the first
// digit (may be zero or negative). Halfway cases round away from zero. Returns false for NaN and
// infinities.
bool fixed_digits(double x, int d, char* digits, std::size_t cap, int* point) {
  if (!std::isfinite(x)) return false;
  char text[400];
  const int n = fixed_text(std::fabs(x), d, text, sizeof text);
  if (n <= 0 || n >= static_cast<int>(sizeof text)) return false;
  const char* dot = std::strchr(text, '.');
  const int int_len = dot ? static_cast<int>(dot - text) : n;
  std::size_t k = 0;
  if (!(int_len == 1 && text[0] == '0')) {
    for (int i = 0; i < n && k + 1 < cap; ++i)
      if (text[i] != '.') digits[k++] = text[i];
    *point = int_len;
  } else {
    const char* frac = dot ? dot + 1 : text + n;
    int zeros = 0;
    while (frac[zeros] == '0') ++zeros;
    if (frac[zeros] == '\0') {  // the value rounds to zero
      for (int i = 0; i < d && k + 1 < cap; ++i) digits[k++] = '0';
      *point = 0;
    } else {
      for (const char* c = frac + zeros; *c && k + 1 < cap; ++c) digits[k++] = *c;
      *point = -zeros;
    }
  }
  digits[k] = '\0';
  return true;
}

// Copies at most `max` of the n bytes and stops at an embedded NUL.
int bounded_copy(char* out, const char* bytes, int n, int max) {
  int len = n < max ? n : max;
  if (len < 0) len = 0;
  int i = 0;
  for (; i < len && bytes[i] != '\0'; ++i) out[i] = bytes[i];
  out[i] = '\0';
  return i;
}

constexpr int kExactDigits = 15;  // integers of up to 15 digits are exact doubles
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The common form of a number text (blanks, a sign, at most 15 digits with a "." among them, then
// anything but an exponent), read without the general conversion: the digits form an exact integer
// and one division by an exact power of ten rounds correctly, so the result is the very double the
// general conversion gives. False for anything else (other white space, no digit, more digits, an
// exponent), which the general conversion reads.
bool short_decimal(const char* s, int n, double* out) {
  int i = 0;
  while (i < n && s[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  std::int64_t digits = 0;
  int count = 0;
  int decimals = -1;  // -1: no "." seen
  for (; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      if (++count > kExactDigits) return false;
      digits = digits * 10 + (c - '0');
      if (decimals >= 0) ++decimals;
    } else if (c == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  if (count == 0 || (i < n && (s[i] == 'e' || s[i] == 'E'))) return false;
  const double v = static_cast<double>(digits) / kPowersOfTen[decimals > 0 ? decimals : 0];
  *out = negative && v != 0.0 ? -v : v;  // "-0.00" is 0: a zero has no sign
  return true;
}

}  // namespace

void c4longToText(long value, char* buffer, int width) {
  const bool zero_fill = width < 0;
  const int n = zero_fill ? -width : width;
  if (n <= 0) return;
  // Magnitude as unsigned so that LONG_MIN has one too.
  unsigned long mag = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  for (int i = n - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  }
  if (mag != 0) {
    std::memset(buffer, '*', static_cast<std::size_t>(n));
    return;
  }
  int first = 0;  // first digit position after blanking leading zeros
  if (!zero_fill) {
    while (first < n - 1 && buffer[first] == '0') buffer[first++] = ' ';
  }
  if (value < 0) {
    if (!zero_fill && buffer[0] == ' ')
      buffer[first - 1] = '-';
    else
      std::memset(buffer, '*', static_cast<std::size_t>(n));
  }
}

int c4dtoa45(char* buffer, int width, double value, int decimals) {
  constexpr int kOverflow = -440;
  if (width <= 0) return kOverflow;
  std::memset(buffer, '0', static_cast<std::size_t>(width));
  int d = decimals;
  int p = width;
  if (d > 0) {
    if (d > kMaxDtoaDecimals) d = kMaxDtoaDecimals;
    if (d > width - 1) d = width - 1;
    p = width - d - 1;
  } else {
    d = 0;
  }
  char digits[400];
  int e = 0;
  const bool ok = fixed_digits(value, d, digits, sizeof digits, &e);
  // The sign goes with the rounded digits: a value that rounds to zero is written without one.
  bool negative = false;
  if (ok && value < 0)
    for (const char* c = digits; *c != '\0' && !negative; ++c) negative = *c != '0';
  const int s = e > 0 ? p - e - 1 : (p == 1 ? 0 : p - 2);
  if (!ok || e > p || p < 0 || (negative && s < 0)) {
    std::memset(buffer, '*', static_cast<std::size_t>(width));
    return kOverflow;
  }
  if (d > 0) buffer[p] = '.';
  if (e > 0) {
    std::memset(buffer, ' ', static_cast<std::size_t>(p - e));
    std::memcpy(buffer + p - e, digits, static_cast<std::size_t>(e));
  } else if (p > 0) {
    std::memset(buffer, ' ', static_cast<std::size_t>(p - 1));
  }
  if (negative) buffer[s] = '-';
  const int ndigits = static_cast<int>(std::strlen(digits));
  if (d > 0) {
    if (e >= 0) {
      for (int i = 0; i < d && e + i < ndigits; ++i) buffer[p + 1 + i] = digits[e + i];
    } else {
      for (int i = 0; i < d + e && i < ndigits; ++i) buffer[p + 1 - e + i] = digits[i];
    }
  }
  return 0;
}

double c4textToDouble(const char* bytes, int n) {
  double quick = 0.0;
  if (short_decimal(bytes, n < kMaxDoubleText ? n : kMaxDoubleText, &quick)) return quick;
  char text[kMaxDoubleText + 1];
  const int len = bounded_copy(text, bytes, n, kMaxDoubleText);
  // The number: white space, an optional sign, digits with at most one '.' among them (at least one
  // digit), then an optional exponent ('e' or 'E', an optional sign, at least one digit). Only this
  // decimal form is read; the C library's conversion would also take hexadecimal numbers ("0x1F")
  // and the words for infinity and not-a-number, which no field or key may receive from text.
  int i = 0;
  while (i < len && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < len && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const int start = i;
  int digits = 0;
  bool point = false;
  for (; i < len; ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return 0.0;
  bool tiny_exponent = false;  // a negative exponent: a value out of range is too small, not too big
  if (i < len && (text[i] == 'e' || text[i] == 'E')) {
    int j = i + 1;
    bool exp_negative = false;
    if (j < len && (text[j] == '-' || text[j] == '+')) exp_negative = text[j++] == '-';
    if (j < len && text[j] >= '0' && text[j] <= '9') {
      while (j < len && text[j] >= '0' && text[j] <= '9') ++j;
      i = j;
      tiny_exponent = exp_negative;
    }
  }
  // from_chars reads the checked text without regard to the locale's decimal point and rounds
  // correctly. With at most 49 characters the mantissa cannot leave the range of a double; only an
  // exponent can: too small reads as 0, too big as the largest double of that sign.
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(text + start, text + i, value, std::chars_format::general);
  if (read.ec == std::errc::result_out_of_range) value = tiny_exponent ? 0.0 : DBL_MAX;
  else if (read.ec != std::errc()) value = 0.0;
  if (value == 0.0) return 0.0;  // "-0" reads as 0: a zero has no sign in a record or a key
  return negative ? -value : value;
}

long c4textToLong(const char* bytes, int n) {
  char text[kMaxLongText + 1];
  bounded_copy(text, bytes, n, kMaxLongText);
  return std::strtol(text, nullptr, 10);
}

void c4trimBlanks(char* buffer, int n) {
  if (n <= 0) return;
  int len = 0;
  while (len < n && buffer[len] != '\0') ++len;
  if (len == n) buffer[--len] = '\0';
  while (len > 0 && buffer[len - 1] == ' ') buffer[--len] = '\0';
}

int c4textToCurrency(const char* text, int n, std::int64_t* out) {
  int i = 0;
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  while (i < n && text[i] == '0') ++i;
  std::uint64_t whole = 0;
  int int_digits = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (++int_digits > kCurrencyMaxIntegerDigits) return -1;
    whole = whole * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  std::uint64_t frac = 0;
  int frac_digits = 0;
  if (i < n && text[i] == '.') {
    for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (++frac_digits > kCurrencyDecimals) return -1;
      frac = frac * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
  }
  for (; frac_digits < kCurrencyDecimals; ++frac_digits) frac *= 10;
  // 16 integer digits times 10000 do not always fit the stored 64-bit integer: a value it cannot hold
  // is refused instead of wrapping around.
  const std::uint64_t limit = negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL;
  if (whole > limit / 10000) return -1;
  const std::uint64_t mag = whole * 10000 + frac;
  if (mag > limit) return -1;
  *out = negative ? static_cast<std::int64_t>(0ULL - mag) : static_cast<std::int64_t>(mag);
  return 0;
}

int c4currencyToText(char* buffer, int length, std::int64_t value, int decimals) {
  if (decimals < 0 || decimals > kCurrencyDecimals || length <= 0) return -1;
  const bool negative = value < 0;
  const std::uint64_t mag = negative ? 0ULL - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char frac[8];
  std::snprintf(frac, sizeof frac, "%04u", static_cast<unsigned>(mag % 10000));
  char text[40];
  const int n = std::snprintf(text, sizeof text, "%s%llu%s%.*s", negative ? "-" : "",
                              static_cast<unsigned long long>(mag / 10000), decimals > 0 ? "." : "",
                              decimals, frac);
  if (n > length) return -1;
  std::memset(buffer, ' ', static_cast<std::size_t>(length - n));
  std::memcpy(buffer + (length - n), text, static_cast<std::size_t>(n));
  return 0;
}

void c4currencyIntegerText(std::int64_t value, char* out) {
  const std::int64_t whole = value / 10000;  // C++ division truncates toward zero
  std::snprintf(out, 21, "%lld", static_cast<long long>(whole));
  if (value < 0 && whole == 0) std::snprintf(out, 21, "-0");
}
