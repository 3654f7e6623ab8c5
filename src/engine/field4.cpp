// Field values: reading and writing the bytes of one field in a handle's record buffer, by type.
#include "engine/field4.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/date4.h"
#include "engine/error4.h"
#include "engine/lock4.h"
#include "engine/util4.h"

namespace {

// f4assignDouble formats a double for a Y field into this many characters with four decimals, then
// passes the text to f4assignCurrency; its buffer is one byte larger and zeroed, so the text stays
// terminated.
constexpr int kCurrencyTextLen = 20;  // text form used when a double goes into a currency field
constexpr int kCurrencyTextDecimals = 4;
// The smallest size of the context's shared fieldBuf before f4currency writes into it. The buffer
// is grown only when it is smaller than this.
constexpr std::size_t kFieldTextBuf = 21;

CODE4* context_of(FIELDREF4* field) { return field->data->context; }

// The null-flags field of the handle, or null when the table has none.
FIELDREF4* null_flags_field(FIELDREF4* field) {
  TABLE4* data = field->data;
  const int n = data->dataFile->nFields;
  // Guards the n - 1 index below. Only the last field is checked: a null-flags field of type '0'
  // must come last.
  if (n <= 0) return nullptr;
  FIELDREF4* last = &data->fields[n - 1];
  return last->type == '0' ? last : nullptr;
}

// Does nothing for a field that is not nullable, when the table has no flags field, or when the
// bit lies outside it. Example: nullBit 10 selects flags byte 1 with mask 1 << 2 = 4.
void set_null_bit(FIELDREF4* field, bool on) {
  if (!field->null) return;
  FIELDREF4* flags = null_flags_field(field);
  if (flags == nullptr || field->nullBit < 0 || field->nullBit / 8 >= flags->len) return;
  auto* byte = reinterpret_cast<std::uint8_t*>(field->data->record + flags->offset + field->nullBit / 8);
  const auto mask = static_cast<std::uint8_t>(1u << (field->nullBit % 8));
  *byte = on ? static_cast<std::uint8_t>(*byte | mask) : static_cast<std::uint8_t>(*byte & ~mask);
}

// The check before every field write: false (write skipped) while the context is in error, or when
// the context requires a record lock that the handle does not hold (-50 raised).
bool may_write(FIELDREF4* field, int location) {
  TABLE4* data = field->data;
  CODE4* c4 = data->context;
  // Only a positive current record is tested against the lock, so a recNum of zero or below always
  // passes.
  if (code4inError(c4)) return false;
  if (c4->requireRecordLock && data->recNum > 0 && !d4lockTest(data, data->recNum)) {
    (void)error4raise(c4, kErrLock, location);
    return false;
  }
  return true;
}

// True for binary kinds and for the types B, I, Y, T and '0'. These blank to zero bytes; every
// other type blanks to spaces.
bool zero_blank(const FIELDREF4* field) {
  if (field->binary != 0) return true;
  switch (field->type) {
    case 'B': case 'I': case 'Y': case 'T': case '0': return true;
    default: return false;
  }
}

void blank_bytes(FIELDREF4* field, char* p) { std::memset(p, zero_blank(field) ? 0 : ' ', field->len); }

// Only a 4-byte memo field holds its block number as a little-endian integer; a wider memo field
// is read and written as text.
bool is_memo_ref4(const FIELDREF4* field) {
  return (field->type == 'G' || field->type == 'M' || field->type == 'X') && field->len == 4;
}

int unsupported(FIELDREF4* field) {
  return error4raise(context_of(field), kErrParm, loc4::fieldFunctionUnsupported);
}

// x truncated toward zero when it fits 32 bits, else the smallest 32-bit value (a blank date).
long truncate32(double x) {
  // The range check comes before the cast, because converting an out-of-range double to an integer
  // is undefined. Examples: 3.9 gives 3, -3.9 gives -3, and 3e9 gives -2147483648.
  if (x >= -2147483648.0 && x < 2147483648.0) return static_cast<long>(std::trunc(x));
  return -2147483648L;
}

std::int64_t currency_of(FIELDREF4* field) {
  // This is the raw scaled value. 12.3456 is stored as 123456.
  return static_cast<std::int64_t>(le64(field->data->record + field->offset));
}

}  // namespace

int f4type(FIELDREF4* field) {
  if (field == nullptr) return error4raise(nullptr, kErrParmNull, loc4::f4type);
  if (field->type == 'C' && field->binary != 0) return 'Z';
  if (field->type == 'F') return 'N';
  if (field->type == 'M' && field->binary == 1) return 'X';
  return field->type;
}

unsigned f4len(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4len);
    return 0;
  }
  return field->len;
}

unsigned f4decimals(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4decimals);
    return 0;
  }
  return field->dec;
}

int f4number(FIELDREF4* field) {
  if (field == nullptr) return error4raise(nullptr, kErrParmNull, loc4::f4number);
  // Pointer difference from the start of the handle's fields array. The field must be an element
  // of that array, and the result is 1-based.
  return static_cast<int>(field - field->data->fields) + 1;
}

char* f4ptr(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4ptr);
    return nullptr;
  }
  return field->data->record + field->offset;
}

char* f4assignPtr(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4assignPtr);
    return nullptr;
  }
  // Clears the null bit and marks the record changed even if the caller then writes nothing. This
  // call runs no write check itself, so callers run may_write first.
  set_null_bit(field, false);
  field->data->recordChanged = 1;
  return field->data->record + field->offset;
}

int f4null(FIELDREF4* field) {
  if (field == nullptr) return error4raise(nullptr, kErrParmNull, loc4::f4null);
  if (!field->null) return 0;
  FIELDREF4* flags = null_flags_field(field);
  if (flags == nullptr || field->nullBit < 0 || field->nullBit / 8 >= flags->len) return 0;
  const auto byte = static_cast<std::uint8_t>(field->data->record[flags->offset + field->nullBit / 8]);
  return (byte >> (field->nullBit % 8)) & 1;
}

void f4assignNull(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4assignPtr);
    return;
  }
  // Does nothing for a field that is not nullable. It blanks the bytes directly instead of calling
  // f4assignPtr, because f4assignPtr would clear the bit that is set next.
  if (!field->null || !may_write(field, loc4::f4assignPtr)) return;
  blank_bytes(field, field->data->record + field->offset);
  set_null_bit(field, true);
  field->data->recordChanged = 1;
}

void f4blank(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4blank);
    return;
  }
  if (!may_write(field, loc4::f4blank)) return;
  // Goes through f4assignPtr, so a blanked field is no longer null.
  blank_bytes(field, f4assignPtr(field));
}

void f4assignN(FIELDREF4* field, const char* bytes, unsigned n) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4assignN);
    return;
  }
  if (!may_write(field, loc4::f4assignN)) return;
  char* p = f4assignPtr(field);
  // Example with width 10: for n = 3 the field is blanked and 3 bytes copied; for n = 12 there is
  // no blanking and only the first 10 bytes are copied.
  if (n <= field->len) blank_bytes(field, p);
  std::memcpy(p, bytes, n < field->len ? n : field->len);
}

void f4assign(FIELDREF4* field, const char* text) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4assign);
    return;
  }
  // A null text copies zero bytes, which leaves the field blank.
  f4assignN(field, text, text == nullptr ? 0u : static_cast<unsigned>(std::strlen(text)));
}

void f4assignDouble(FIELDREF4* field, double value) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4assignDouble);
    return;
  }
  switch (field->type) {
    case '0': case 'L': case 'T':
      (void)unsupported(field);
      return;
    default:
      break;
  }
  // The write check runs inside f4assignCurrency, which also refuses text that does not parse.
  if (field->type == 'Y') {
    char text[kCurrencyTextLen + 1] = {};
    (void)c4dtoa45(text, kCurrencyTextLen, value, kCurrencyTextDecimals);  // overflow: '*', refused below
    (void)f4assignCurrency(field, text);  // a value that does not fit leaves the field as it was
    return;
  }
  if (!may_write(field, loc4::f4assignDouble)) return;
  char* p = f4assignPtr(field);
  switch (field->type) {
    case 'D': date4assign(p, truncate32(value)); return;
    case 'I': put_le32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(truncate32(value)))); return;
    case 'B': put_le_double(p, value); return;
    default:
      // Too wide a number fills the field with '*'; the field shows it, so the result is not needed.
      (void)c4dtoa45(p, field->len, value, field->dec);
      return;
  }
}

void f4assignLong(FIELDREF4* field, long value) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4assignLong);
    return;
  }
  switch (field->type) {
    case '0': case 'L': case 'T':
      (void)unsupported(field);
      return;
    case 'B':
      f4assignDouble(field, static_cast<double>(value));
      return;
    default:
      break;
  }
  const bool binary4 = field->type == 'I' || is_memo_ref4(field);
  // A text number with decimals is formatted through f4assignDouble, so the text gets the field's
  // decimal places.
  if (!binary4 && field->type != 'D' && field->dec != 0) {
    f4assignDouble(field, static_cast<double>(value));
    return;
  }
  if (!may_write(field, loc4::f4assignLong)) return;
  char* p = f4assignPtr(field);
  if (field->type == 'D')
    date4assign(p, value);
  else if (binary4)
    put_le32(p, static_cast<std::uint32_t>(value));
  else
    c4longToText(value, p, field->len);
}

void f4assignInt(FIELDREF4* field, int value) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4assignInt);
    return;
  }
  switch (field->type) {
    // Unlike f4assignLong, this also refuses dates and memo fields.
    case '0': case 'L': case 'T': case 'D': case 'G': case 'M': case 'X':
      (void)unsupported(field);
      return;
    case 'B': case 'Y':
      f4assignDouble(field, static_cast<double>(value));
      return;
    default:
      f4assignLong(field, value);
      return;
  }
}

long f4long(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4long);
    return -1;
  }
  const char* p = field->data->record + field->offset;
  switch (field->type) {
    case '0': case 'L': case 'T':
      (void)unsupported(field);
      return -1;
    case 'B': {
      // Truncated toward zero; values outside the range of long (and NaN) would be undefined.
      const double x = le_double(p);
      constexpr double kLongLimit = 9.2e18;
      // NaN is the only value unequal to itself. The limits sit just below 2^63 (about 9.22e18),
      // so the cast below stays in range.
      if (x != x) return 0;
      if (x >= kLongLimit) return LONG_MAX;
      if (x <= -kLongLimit) return LONG_MIN;
      return static_cast<long>(x);
    }
    case 'D':
      return date4toDayNumber(p);
    case 'I':
      return static_cast<std::int32_t>(le32(p));
    case 'Y': {
      // Parses the integer-part text from f4currency, so the four decimal places are dropped; a
      // failed f4currency gives 0.
      const char* text = f4currency(field);
      return text == nullptr ? 0 : c4textToLong(text, static_cast<int>(std::strlen(text)));
    }
    default:
      if (is_memo_ref4(field)) return static_cast<std::int32_t>(le32(p));
      return c4textToLong(p, field->len);
  }
}

double f4double(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4double);
    return 0.0;
  }
  const char* p = field->data->record + field->offset;
  switch (field->type) {
    // Unlike f4long, no error is raised for these types.
    case '0': case 'L': case 'T': return 0.0;
    case 'B': return le_double(p);
    case 'I': return static_cast<std::int32_t>(le32(p));
    // Example: a stored 123456 gives 12.3456.
    case 'Y': return static_cast<double>(currency_of(field)) / 10000.0;
    case 'D': return static_cast<double>(date4toDayNumber(p));
    default:
      // A 4-byte memo reference is read as a signed 32-bit number.
      if (is_memo_ref4(field)) return static_cast<std::int32_t>(le32(p));
      return c4textToDouble(p, field->len);
  }
}

int f4assignCurrency(FIELDREF4* field, const char* text) {
  if (field == nullptr) return error4raise(nullptr, kErrParmNull, loc4::f4assignCurrency);
  if (field->type != 'Y') return unsupported(field);
  // Returns the pending negative error code when the context is already in error; otherwise the
  // lock failure that may_write has raised.
  if (!may_write(field, loc4::f4assignCurrency)) {
    CODE4* c4 = context_of(field);
    return code4inError(c4) ? c4->errorCode : kErrLock;
  }
  std::int64_t value = 0;
  // The text is parsed before f4assignPtr runs. Text that does not fit therefore leaves the bytes,
  // the null bit and the changed flag untouched.
  if (c4textToCurrency(text, static_cast<int>(std::strlen(text)), &value) != 0) return -1;
  put_le64(f4assignPtr(field), static_cast<std::uint64_t>(value));
  return 0;
}

const char* f4currency(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4currency);
    return nullptr;
  }
  if (field->type != 'Y') {
    (void)unsupported(field);
    return nullptr;
  }
  CODE4* c4 = context_of(field);
  // A failed allocation returns null. The buffer is shared per context, so each call overwrites
  // the text returned by the previous one.
  if (c4->fieldBufLen < kFieldTextBuf && u4allocAgainDefault(c4, c4->fieldBuf, c4->fieldBufLen, kFieldTextBuf) != 0)
    return nullptr;
  c4currencyIntegerText(currency_of(field), c4->fieldBuf);
  return c4->fieldBuf;
}
