// Parsing a function call: the argument list, the arguments STR, SUBSTR, LEFT and RIGHT take at parse
// time, and the argument count.
#include <cmath>
#include <cstring>

#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/expr/expr4parse.h"
#include "engine/expr/expr4table.h"

namespace {

constexpr int kMaxArgs = 4;  // argument starts remembered; further arguments are only counted
constexpr int kStrDefaultLen = 10;
constexpr double kConstLimit = 1e9;  // constant lengths beyond this are refused later as too long

constexpr int kNameDetail = 16;  // function names in error details: at most 15 characters

// A numeric argument taken at parse time, truncated toward zero and kept within +-kConstLimit.
int const_int(double v) {
  if (std::isnan(v)) return 0;
  if (v > kConstLimit) return static_cast<int>(kConstLimit);
  if (v < -kConstLimit) return static_cast<int>(-kConstLimit);
  return static_cast<int>(v);
}

struct Args {
  int n = 0;
  int start[kMaxArgs + 1] = {};  // entry index where each argument begins; start[n] = end
};

int wrong_count(EXPR4PARSE* p, const char* name, int nameLen) {
  const int n = nameLen < kNameDetail ? nameLen : kNameDetail - 1;
  char text[kNameDetail] = {};
  std::memcpy(text, name, static_cast<std::size_t>(n));
  return e4parseError(p, -430, loc4::exprFunction, text, nullptr);
}

int parse_args(EXPR4PARSE* p, Args* args) {
  int rc = s4stackPushInt(p, kE4MarkBracket);
  if (rc < 0) return rc;
  ++p->pos;  // "("
  while (p->pos < p->len && static_cast<unsigned char>(p->text[p->pos]) - 1u < 0x20u) ++p->pos;
  if (p->pos < p->len && p->text[p->pos] == ')') {
    ++p->pos;
  } else {
    for (;;) {
      if (args->n < kMaxArgs) args->start[args->n] = p->stepN;
      if ((rc = expr4parseExpr(p)) < 0) return rc;
      ++args->n;
      while (p->pos < p->len && static_cast<unsigned char>(p->text[p->pos]) - 1u < 0x20u) ++p->pos;
      if (p->pos >= p->len) return e4parseError(p, -450, loc4::expr4parse, p->text, nullptr);
      const char c = p->text[p->pos++];
      if (c == ')') break;
      if (c != ',') return e4parseError(p, -400, loc4::expr4parse, p->text, nullptr);
    }
  }
  if (args->n <= kMaxArgs) args->start[args->n] = p->stepN;
  (void)s4stackPop(&p->op);  // the argument-list marker
  return 0;
}

// Argument i (1-based from the second) as a constant, or -425 when it is not a lone number literal.
int take_constant(EXPR4PARSE* p, const Args& args, int i, int* out) {
  const int first = args.start[i];
  const int end = args.start[i + 1];
  if (end - first != 1 || expr4functions[p->steps[first].functionIndex].code != kE4LiteralNumber)
    return e4parseError(p, -425, loc4::expr4parse, p->text, nullptr);
  double v;
  std::memcpy(&v, p->constants.ptr + p->steps[first].i1, sizeof v);
  *out = const_int(v);
  return 0;
}

// STR, SUBSTR, LEFT, RIGHT: the numeric arguments after the first become len and i1 of the entry and
// leave the entry list. Lengths that depend on the operand's length are settled by the type pass.
int take_constants(EXPR4PARSE* p, int code, const Args& args, const char* name, int nameLen,
                   int* len, int* i1) {
  const int min_args = code == kE4Str ? 1 : 2;
  const int max_args = (code == kE4Str || code == kE4Substr) ? 3 : 2;
  if (args.n < min_args || args.n > max_args) return wrong_count(p, name, nameLen);
  int c[2] = {0, 0};
  for (int i = 1; i < args.n; ++i) {
    const int rc = take_constant(p, args, i, &c[i - 1]);
    if (rc < 0) return rc;
  }
  const EXPRSTEP4& operand = p->steps[args.start[0]];
  switch (code) {
    case kE4Str: {
      int length = kStrDefaultLen;
      if (args.n == 1 && operand.field != nullptr && args.start[1] - args.start[0] == 1 &&
          expr4functions[operand.functionIndex].type == kExpr4Wide)
        length = operand.len;
      if (args.n >= 2) length = c[0] < 0 ? kStrDefaultLen : c[0];
      int decimals = args.n >= 3 ? c[1] : 0;
      if (decimals + 1 >= length) decimals = length - 2;
      if (decimals < 0) decimals = 0;
      *len = length;
      *i1 = decimals;
      break;
    }
    case kE4Substr:
      *i1 = c[0] - 1;
      *len = args.n == 3 ? (c[1] < 0 ? 0 : c[1]) : -1;  // -1: to the end of the operand
      break;
    case kE4Left:
      *i1 = 0;
      *len = c[0] < 0 ? 0 : c[0];
      break;
    default:  // RIGHT: the start is set once the operand's length is known
      *i1 = 0;
      *len = c[0] < 0 ? 0 : c[0];
      break;
  }
  p->stepN = args.start[1];  // the constants leave the entry list
  return 0;
}

}  // namespace

int expr4parseFunction(EXPR4PARSE* p, const char* name, int nameLen) {
  int row = e4lookup(name, nameLen, kE4FirstFunction, kE4LastFunction);
  if (row < 0) return e4parseError(p, -470, loc4::expr4parse, p->text, nullptr);
  Args args;
  int rc = parse_args(p, &args);
  if (rc < 0) return rc;
  const int code = expr4functions[row].code;
  int len = 0;
  int i1 = 0;
  int given = args.n;
  if (code == kE4Str || code == kE4Substr || code == kE4Left || code == kE4Right) {
    if ((rc = take_constants(p, code, args, name, nameLen, &len, &i1)) < 0) return rc;
    given = 1;
  } else if (code == kE4Dtoc && args.n == 2) {
    p->stepN = args.start[1];  // the second argument is dropped; DTOS of the first remains
    row = kE4RowDtos;
    given = 1;
  }
  if (expr4functions[row].numParms != -1 && expr4functions[row].numParms != given)
    return wrong_count(p, name, nameLen);
  const int at = e4functionAdd(p, row);
  if (at < 0) return at;
  EXPRSTEP4& s = p->steps[at];
  s.numParms = given;
  s.len = len;
  s.i1 = i1;
  if (code == kE4Del || code == kE4Deleted) {  // they read the deletion flag of the own handle
    s.localData = 1;
    s.p = reinterpret_cast<std::intptr_t>(&p->data->record);
  } else if (code == kE4Reccount) {
    s.p = reinterpret_cast<std::intptr_t>(p->data->dataFile);
  }
  return 0;
}
