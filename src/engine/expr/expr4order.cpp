// ASCEND and DESCEND: a value of any type as bytes that sort in the value's order (DESCEND inverts
// them, so that an ascending index over it runs in descending order).
#include "engine/date4.h"
#include "engine/expr/expr4eval.h"
#include "engine/expr/expr4routines.h"
#include "engine/expr/expr4table.h"

namespace {

constexpr double kMillisPerDay = 86400000.0;
constexpr unsigned char kSignBit = 0x80;
constexpr char kNegativeDigitBase = 92;  // a digit c of a negative number sorts as 92 - c

// 8 bytes that sort as the double does: big-endian, 0x80 added to the first byte of a value of 0 or
// more, every byte inverted for a negative value.
void sortable_double(char* out, double v) {
  if (v == 0.0) v = 0.0;  // -0 sorts as 0
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
  if (v >= 0.0) {
    out[0] = static_cast<char>(static_cast<unsigned char>(out[0]) + kSignBit);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(~out[i]);
  }
}

void big_endian(char* out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>(v >> (8 * (bytes - 1 - i)));
}

// The operand as bytes that sort in value order, written at the result (len bytes). The operand may
// lie where the result goes: each binary form loads its value before writing.
void ascend_into(char* r) {
  const char type = expr4functions[e4::step().functionIndex].parmType[0];
  const char* op = e4::operands()[0];
  const int len = e4::step().len;
  switch (type) {
    case kExpr4Integer:
      big_endian(r, static_cast<std::uint32_t>(e4::load<std::int32_t>(op)) ^ 0x80000000u, 4);
      break;
    case kExpr4Logical:
      r[0] = e4::load<std::int32_t>(op) != 0 ? '1' : '0';
      break;
    case kExpr4DateDouble:
      date4assign(r, e4::dayNumberOf(e4::load<double>(op)));
      break;
    case kExpr4Double:
      sortable_double(r, e4::load<double>(op));
      break;
    case kExpr4DateTime:
      sortable_double(r, e4::load<std::int32_t>(op) + e4::load<std::int32_t>(op + 4) / kMillisPerDay);
      break;
    case kExpr4Currency:
      big_endian(r, static_cast<std::uint64_t>(e4::load<std::int64_t>(op)), 8);
      r[0] = static_cast<char>(static_cast<unsigned char>(r[0]) + kSignBit);
      break;
    case kExpr4NumText: {
      std::memmove(r, op, static_cast<std::size_t>(len));
      bool negative = false;
      for (int i = 0; i < len && (r[i] == ' ' || r[i] == '-'); ++i) {
        negative |= r[i] == '-';
        r[i] = '0';
      }
      if (negative)
        for (int i = 0; i < len; ++i) r[i] = static_cast<char>(kNegativeDigitBase - r[i]);
      break;
    }
    default:  // C, W, D: the bytes as they are
      std::memmove(r, op, static_cast<std::size_t>(len));
      break;
  }
}

}  // namespace

namespace e4 {

void ascend() {
  char* r = result();
  ascend_into(r);
  finish(r);
}

void descend() {
  char* r = result();
  ascend_into(r);
  for (int i = 0; i < step().len; ++i) r[i] = static_cast<char>(~r[i]);
  finish(r);
}

}  // namespace e4
