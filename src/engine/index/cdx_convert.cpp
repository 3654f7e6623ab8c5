// Key bytes of evaluated values, and the search converters that turn a seek value into key bytes.
//
// Every key sorts as unsigned bytes. Character keys are their bytes (machine order) or their GENERAL
// collation key; numbers, dates and date-times become the 8 key bytes of a double; integers and
// currency their big-endian bytes with the sign bit flipped; logicals one letter, "T" or "F".
#include <cstring>

#include "engine/conv4.h"
#include "engine/date4.h"
#include "engine/error4.h"
#include "engine/index/cdx_collate.h"
#include "engine/index/cdx_format.h"
#include "engine/index/index4.h"

namespace {

// The second word of a date-time value is milliseconds since midnight; dividing by this gives the
// fraction of a day, so 43,200,000 ms becomes 0.5.
constexpr double kMsPerDay = 86400000.0;
constexpr int kNumberTextMax = 49;
constexpr int kIntegerTextMax = 127;
// Shortest date-time text that reaches the seconds: "CCYYMMDD hh:mm:ss" puts the seconds' two
// digits at offsets 14 and 15.
constexpr int kDateTimeTextMin = 16;

// memcpy reads the four bytes in machine order with no alignment requirement on p.
std::int32_t ld_native32(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Day number plus the fraction of the day: day 2451545 with 21,600,000 ms gives 2451545.25.
double date_time_value(const std::uint8_t* value) {
  return ld_native32(value) + ld_native32(value + 4) / kMsPerDay;
}

int two_digits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// ---- search converters: text --------------------------------------------------------------------

int stok_bytes(TAGTREE4* tag, std::uint8_t* out, const char* text, int len) {
  // A seek text longer than the key is cut to the key length, so the key bytes never overrun out.
  if (len > tag->keyLen) len = tag->keyLen;
  // general_key gets the full key length as n, so a text shorter than half the key gives a partial
  // key of primary weights only.
  if (tag->collation.kind == 1 && tag->keyType == 'C')
    return cdx::general_key(tag->collation.translate, reinterpret_cast<const std::uint8_t*>(text), len,
                            out, tag->keyLen);
  // In machine order only len bytes are written and len is returned, so a short seek text acts as
  // a prefix of the key.
  std::memcpy(out, text, static_cast<std::size_t>(len));
  return len;
}

int stok_date(TAGTREE4*, std::uint8_t* out, const char* text, int len) {
  // Blank-filled first, so a date text shorter than 8 bytes still gives date4toDayNumber eight
  // characters.
  char date[8];
  std::memset(date, ' ', sizeof date);
  std::memcpy(date, text, static_cast<std::size_t>(len < 8 ? len : 8));
  key4double(out, static_cast<double>(date4toDayNumber(date)));
  return 8;
}

int stok_number(TAGTREE4*, std::uint8_t* out, const char* text, int len) {
  // The text is cut to kNumberTextMax bytes before it is converted.
  key4double(out, c4textToDouble(text, len < kNumberTextMax ? len : kNumberTextMax));
  return 8;
}

int stok_integer(TAGTREE4*, std::uint8_t* out, const char* text, int len) {
  key4int32(out, static_cast<std::int32_t>(c4textToLong(text, len < kIntegerTextMax ? len : kIntegerTextMax)));
  return 4;
}

int stok_logical(TAGTREE4*, std::uint8_t* out, const char* text, int len) {
  out[0] = 'F';
  // The first T/t/Y/y before any F/f/N/n makes the key 'T': "xY" gives 'T', "NY" gives 'F', and
  // text with neither gives 'F'.
  for (int i = 0; i < len; ++i) {
    // strchr also matches the terminating NUL, so a NUL byte is ruled out explicitly.
    if (std::strchr("TtYy", text[i]) != nullptr && text[i] != 0) {
      out[0] = 'T';
      break;
    }
    if (std::strchr("FfNn", text[i]) != nullptr && text[i] != 0) break;
  }
  return 1;
}

// CCYYMMDD hh:mm:ss[.mmm]
int stok_date_time(TAGTREE4*, std::uint8_t* out, const char* text, int len) {
  // Text too short to hold the seconds gives eight zero key bytes.
  if (len < kDateTimeTextMin) {
    std::memset(out, 0, 8);
    return 8;
  }
  const long day = date4toDayNumber(text);
  // "20240101 12:30:45" gives (12*3600 + 30*60 + 45) * 1000 = 45,045,000 ms.
  long ms = (two_digits(text + 8) * 3600L + two_digits(text + 11) * 60L + two_digits(text + 14)) * 1000L;
  if (len > kDateTimeTextMin + 1) {
    long frac = 0;
    // Up to three digits from offset 17 are read, stopping at the first non-digit.
    for (int i = 17; i < 20 && i < len && text[i] >= '0' && text[i] <= '9'; ++i) frac = frac * 10 + (text[i] - '0');
    ms += frac;
  }
  key4double(out, static_cast<double>(day) + static_cast<double>(ms) / kMsPerDay);
  return 8;
}

int stok_currency(TAGTREE4*, std::uint8_t* out, const char* text, int len) {
  std::int64_t v = 0;
  // Text that c4textToCurrency rejects seeks as zero.
  if (c4textToCurrency(text, len, &v) != 0) v = 0;
  key4int64(out, v);
  return 8;
}

// ---- search converters: numbers -----------------------------------------------------------------

void dtok_double(TAGTREE4*, std::uint8_t* out, double value) { key4double(out, value); }
void dtok_integer(TAGTREE4*, std::uint8_t* out, double value) {
  key4int32(out, static_cast<std::int32_t>(value));
}
void dtok_currency(TAGTREE4*, std::uint8_t* out, double value) {
  // Currency keys are ten-thousandths: 1.25 becomes 12500.
  key4int64(out, static_cast<std::int64_t>(value * 10000.0));
}

}  // namespace

// The converters set here serve seeks: stok turns text into key bytes, and dtok turns a double
// into key bytes. dtok stays null for 'C', 'W', 'L' and 'T'.
int tfile4setKeyType(TAGTREE4* tag, int type) {
  tag->keyType = static_cast<char>(type);
  tag->pad = cdx::kPadZero;
  tag->dtok = nullptr;
  switch (type) {
    case 'C':
      // GENERAL keys are padded with zero bytes, which matches the zero padding general_key
      // writes; machine-order keys are padded with blanks.
      tag->pad = tag->collation.kind == 1 ? cdx::kPadZero : cdx::kPadBlank;
      tag->stok = stok_bytes;
      return 0;
    case 'W':
      tag->pad = cdx::kPadBlank;
      tag->stok = stok_bytes;
      return 0;
    case 'D':
    case 'd':
      tag->stok = stok_date;
      tag->dtok = dtok_double;
      return 0;
    case 'N':
    case 'n':
      tag->stok = stok_number;
      tag->dtok = dtok_double;
      return 0;
    case 'I':
      tag->stok = stok_integer;
      tag->dtok = dtok_integer;
      return 0;
    case 'Y':
      tag->stok = stok_currency;
      tag->dtok = dtok_currency;
      return 0;
    case 'L':
      tag->stok = stok_logical;
      return 0;
    case 'T':
      tag->stok = stok_date_time;
      return 0;
    default:
      // An unknown type leaves the tag with no converter before the error is raised.
      tag->stok = nullptr;
      return error4raiseText(nullptr, kErrInfo, loc4::keyTypeInvalid, nullptr);
  }
}

// Converts an evaluated value to its key bytes and returns their count. Under GENERAL collation a
// 'C' value takes 2 * len bytes.
int tfile4keyConvert(const TAGTREE4* tag, int type, const std::uint8_t* value, int len, int hasTrim,
                     std::uint8_t* out) {
  switch (type) {
    case 'C':
      if (tag != nullptr && tag->collation.kind == 1)
        return cdx::general_key(tag->collation.translate, value, len, out, 2 * len);
      std::memcpy(out, value, static_cast<std::size_t>(len));
      if (hasTrim)  // a trim function leaves NULs where blanks were: they sort as blanks
        for (int i = len - 1; i >= 0 && out[i] == 0; --i) out[i] = ' ';
      return len;
    case 'W':
      std::memcpy(out, value, static_cast<std::size_t>(len));
      return len;
    case 'N':
      key4double(out, c4textToDouble(reinterpret_cast<const char*>(value), len));
      return 8;
    case 'D':
      // 'D' values are 8-character date text; 'n' and 'd' values below are already native doubles.
      key4double(out, static_cast<double>(date4toDayNumber(reinterpret_cast<const char*>(value))));
      return 8;
    case 'n':
    case 'd': {
      double v;
      std::memcpy(&v, value, sizeof v);
      key4double(out, v);
      return 8;
    }
    case 'T':
      key4double(out, date_time_value(value));
      return 8;
    case 'Y': {
      std::int64_t v;
      std::memcpy(&v, value, sizeof v);
      key4int64(out, v);
      return 8;
    }
    case 'I':
      key4int32(out, ld_native32(value));
      return 4;
    case 'L':
      // A logical value is a 32-bit integer, and any nonzero value keys as 'T'.
      out[0] = ld_native32(value) != 0 ? 'T' : 'F';
      return 1;
    default:
      return error4raiseText(nullptr, kErrInfo, loc4::keyTypeInvalid, nullptr);
  }
}
