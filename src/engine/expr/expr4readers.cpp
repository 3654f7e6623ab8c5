// Field and literal readers: the first entries of every expression, which put values on the pointer
// stack. In-place readers point into the record buffer; the others write at the entry's result
// position.
#include <cstring>

#include "engine/conv4.h"
#include "engine/data4.h"
#include "engine/date4.h"
#include "engine/memo4.h"
#include "engine/expr/expr4eval.h"
#include "engine/expr/expr4routines.h"

namespace {
constexpr int kCurrencyText = 32;  // sign, up to 15 integer digits, ".", 4 decimals, with room
constexpr int kCurrencyDecimals = 4;

const char* field_bytes() { return e4::record() + e4::step().i1; }

}  // namespace

namespace e4 {

void fieldInPlace() { finish(record() + step().i1); }

void fieldCopy() {
  std::memcpy(result(), field_bytes(), static_cast<std::size_t>(step().len));
  finish(result());
}

void fieldLogical() {
  const char c = *field_bytes();
  finishLogical(c == 'T' || c == 't' || c == 'Y' || c == 'y');
}

void fieldDateDouble() { finishDouble(static_cast<double>(date4toDayNumber(field_bytes()))); }

void fieldNumDouble() {
  FIELDREF4* f = step().field;
  const char* bytes = field_bytes();
  const int n = f->len;
  if (n == f->numTextLen && std::memcmp(bytes, f->numText, static_cast<std::size_t>(n)) == 0) {
    finishDouble(f->numValue);
    return;
  }
  const double v = c4textToDouble(bytes, n);
  if (n <= static_cast<int>(sizeof f->numText)) {
    std::memcpy(f->numText, bytes, static_cast<std::size_t>(n));
    f->numTextLen = static_cast<std::uint8_t>(n);
    f->numValue = v;
  }
  finishDouble(v);
}

void fieldIntDouble() { finishDouble(static_cast<double>(load<std::int32_t>(field_bytes()))); }

// The currency value goes through its decimal text so that the double is the one the text reads as.
void fieldCurrencyDouble() {
  char text[kCurrencyText];
  if (c4currencyToText(text, kCurrencyText, load<std::int64_t>(field_bytes()), kCurrencyDecimals) < 0) {
    finishDouble(0.0);
    return;
  }
  finishDouble(c4textToDouble(text, kCurrencyText));
}

void literalNumber() {
  std::memcpy(result(), expr4state.expr->constants + step().i1, sizeof(double));
  finish(result());
}

void literalString() {
  std::memcpy(result(), expr4state.expr->constants + step().i1, static_cast<std::size_t>(step().len));
  finish(result());
}

}  // namespace e4

namespace e4 {

// The memo of the current record: its first len bytes, NUL-padded when shorter.
void fieldMemo() {
  FIELDREF4* field = step().field;
  const std::uint32_t have = f4memoLen(field);
  const char* text = f4memoPtr(field);
  const auto len = static_cast<std::uint32_t>(step().len);
  const std::uint32_t n = (text == nullptr) ? 0 : (have < len ? have : len);
  char* r = result();
  if (n > 0) std::memcpy(r, text, n);
  std::memset(r + n, 0, len - n);
  finish(r);
}

}  // namespace e4
