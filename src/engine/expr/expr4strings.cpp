// String functions: CHR, DEL, STR, SUBSTR/LEFT/RIGHT, UPPER, the trims, IIF, VAL, BITVAL.
#include "engine/conv4.h"
#include "engine/expr/expr4eval.h"
#include "engine/expr/expr4routines.h"
#include "engine/expr/expr4table.h"

namespace {

constexpr unsigned kAsciiLimit = 0x80;
constexpr char kUnmappable = '?';  // a wide character with no single-byte form

// Moves the operand to the result position when it is not already there (operands of in-place
// functions normally are; memmove because they may overlap).
char* operand_at_result() {
  char* r = e4::result();
  char* op = e4::operands()[0];
  if (op != r) std::memmove(r, op, static_cast<std::size_t>(e4::operandStep(0).len));
  return r;
}

// Turns trailing blanks into NULs. The text ends at its first NUL; everything from there on is NUL.
void trim_right(char* s, int len) {
  int end = 0;
  while (end < len && s[end] != '\0') ++end;
  std::memset(s + end, 0, static_cast<std::size_t>(len - end));
  while (end > 0 && s[end - 1] == ' ') s[--end] = '\0';
}

// Drops leading blanks and NULs, moving the rest to the start and NUL-filling the freed end.
void trim_left(char* s, int len) {
  int start = 0;
  while (start < len && (s[start] == ' ' || s[start] == '\0')) ++start;
  if (start == 0) return;
  std::memmove(s, s + start, static_cast<std::size_t>(len - start));
  std::memset(s + len - start, 0, static_cast<std::size_t>(start));
}

}  // namespace

namespace e4 {

void chr() {
  char* r = result();
  r[0] = static_cast<char>(static_cast<std::uint64_t>(truncInt64(load<double>(operands()[0]))) & 0xFF);
  finish(r);
}

void del() {
  char* r = result();
  r[0] = record()[0];
  finish(r);
}

void str() {
  char* r = result();
  // A number too wide for the length fills it with "*"; that is the result, not an error.
  (void)c4dtoa45(r, step().len, load<double>(operands()[0]), step().i1);
  finish(r);
}

// A wide field as single-byte text: UTF-16 units below 0x80 stay, others become "?"; the rest of the
// result is blank.
void strWide() {
  char* r = result();
  const char* w = operands()[0];
  const int units = operandStep(0).len / 2;
  const int len = step().len;
  char out[2];
  int n = 0;
  for (int i = 0; i < units && n < len; ++i) {
    std::memcpy(out, w + 2 * i, 2);
    const unsigned unit = static_cast<unsigned char>(out[0]) | static_cast<unsigned>(static_cast<unsigned char>(out[1])) << 8;
    r[n++] = unit < kAsciiLimit ? static_cast<char>(unit) : kUnmappable;
  }
  std::memset(r + n, ' ', static_cast<std::size_t>(len - n));
  finish(r);
}

// SUBSTR, LEFT and RIGHT: len bytes from offset i1 of the operand, moved to the start.
void substr() {
  char* r = result();
  std::memmove(r, operands()[0] + step().i1, static_cast<std::size_t>(step().len));
  finish(r);
}

// Upper-cases up to the first NUL and writes a NUL right after the result, where nothing that is
// still needed lies.
void upper() {
  char* r = operand_at_result();
  const int len = step().len;
  for (int i = 0; i < len && r[i] != '\0'; ++i)
    if (r[i] >= 'a' && r[i] <= 'z') r[i] = static_cast<char>(r[i] - 'a' + 'A');
  r[len] = '\0';
  finish(r);
}

void trim() {
  char* r = operand_at_result();
  trim_right(r, step().len);
  finish(r);
}

void ltrim() {
  char* r = operand_at_result();
  trim_left(r, step().len);
  finish(r);
}

void alltrim() {
  char* r = operand_at_result();
  trim_left(r, step().len);
  trim_right(r, step().len);
  finish(r);
}

void iif() {
  char** ops = operands();
  char* r = result();
  const char* chosen = load<std::int32_t>(ops[0]) != 0 ? ops[1] : ops[2];
  std::memmove(r, chosen, static_cast<std::size_t>(step().len));
  // A number chosen from a field read in place may be -0 (a B field); the result is +0 like every
  // other numeric result.
  if (expr4functions[step().functionIndex].type == kExpr4Double && load<double>(r) == 0.0) store(r, 0.0);
  finish(r);
}

void val() { finishDouble(c4textToDouble(operands()[0], operandStep(0).len)); }

// The first byte read as signed and widened through a signed 32-bit integer to an unsigned number:
// bytes 0x80..0xFF give values near 2^32.
void bitval() {
  const int len = operandStep(0).len;
  const auto b = len > 0 ? static_cast<std::int8_t>(operands()[0][0]) : std::int8_t{0};
  finishDouble(static_cast<double>(static_cast<std::uint32_t>(static_cast<std::int32_t>(b))));
}

}  // namespace e4
