// The type pass over a parsed entry list: choosing the typed variant of each operator and function,
// converting field readers to the type an operation needs, fixing every result length and laying the
// results out in the evaluation buffer.
//
// Layout. Results are placed like a stack: an entry's result starts where its first operand's result
// started (or, without operands, where the last still-open result ends), so a routine writes over its
// operands, and the two operands of a string "+" already lie back to back. N, D and I results shorter
// than 8 bytes reserve 8, so that converting the reader to a double later still fits in place.
#include <cstdint>
#include <cstring>

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/expr/expr4parse.h"
#include "engine/expr/expr4table.h"
#include "engine/util4.h"

namespace {

constexpr int kTagMemoLen = 240;          // a memo read in a tag expression
constexpr int kTagMemoNullableLen = 239;  // the same for a field that allows nulls
constexpr int kDoubleLen = 8;

struct Open {
  char type;
  int len;
  int pos;
  int next;     // first free byte after this result
  int entry;    // index of the entry that produced it
};

int code_of(const EXPRSTEP4& s) { return expr4functions[s.functionIndex].code; }

const char* name_of_code(int row) {
  while (row > 0 && expr4functions[row].name == nullptr &&
         expr4functions[row - 1].code == expr4functions[row].code)
    --row;
  return expr4functions[row].name != nullptr ? expr4functions[row].name : "";
}

// Converts the field reader behind an operand to the expected type when the pair allows it.
bool convert(EXPR4PARSE* p, Open* op, char expected) {
  EXPRSTEP4& s = p->steps[op->entry];
  int to = -1;
  const int code = code_of(s);
  if (expected == kExpr4DateDouble && code == kE4FieldDate) to = e4rowOf(kE4FieldDateDouble);
  if (expected == kExpr4Double && code == kE4FieldNum) to = e4rowOf(kE4FieldNumDouble);
  if (expected == kExpr4Double && code == kE4FieldInteger) to = e4rowOf(kE4FieldIntDouble);
  if (expected == kExpr4Double && code == kE4FieldCurrency) to = e4rowOf(kE4FieldCurrencyDouble);
  if (to < 0) return false;
  s.functionIndex = to;
  s.len = kDoubleLen;
  op->type = expected;
  op->len = kDoubleLen;
  return true;
}

// Picks the first row of the entry's code whose parameter types the operands have (after converting
// field readers). -460 when none does.
int choose_variant(EXPR4PARSE* p, EXPRSTEP4& s, Open* ops) {
  for (;;) {
    const EXPR4FUNCTION& row = expr4functions[s.functionIndex];
    bool fits = true;
    for (int i = 0; i < s.numParms && fits; ++i) {
      const char expected = row.numParms == -1 ? row.parmType[0] : row.parmType[i < 3 ? i : 2];
      fits = ops[i].type == expected || convert(p, &ops[i], expected);
    }
    if (fits) return 0;
    if (expr4functions[s.functionIndex + 1].code != row.code)
      return e4parseError(p, -460, loc4::expr4parse, p->text, nullptr);
    ++s.functionIndex;
  }
}

bool rewrites_operands(const EXPRSTEP4& s) {
  switch (code_of(s)) {
    case kE4Add: case kE4Sub:
      return expr4functions[s.functionIndex].type == kExpr4Char ||
             expr4functions[s.functionIndex].type == kExpr4Wide;
    case kE4Substr: case kE4Upper: case kE4Trim: case kE4Ltrim: case kE4Alltrim: case kE4Left:
    case kE4Right: case kE4Descend: case kE4Ascend:
      return true;
    default:
      return false;
  }
}

// Appends the context's date picture, with its NUL, to the constants area; returns its offset.
int add_picture(EXPR4PARSE* p, int* len) {
  const char* picture = p->context->dateFormat;
  *len = static_cast<int>(strnlen(picture, kCode4DateFormatSize - 1));
  const int at = p->constants.pos;
  char copy[kCode4DateFormatSize] = {};
  std::memcpy(copy, picture, static_cast<std::size_t>(*len));
  const int rc = s4stackPushStr(p, &p->constants, copy, *len + 1);
  return rc < 0 ? rc : at;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The result length of a C entry (and i1 where it depends on the operands). Negative on failure.
int char_length(EXPR4PARSE* p, EXPRSTEP4& s, const Open* ops) {
  const int op_len = s.numParms > 0 ? ops[0].len : 0;
  switch (code_of(s)) {
    case kE4FieldMemo: {
      if (p->tag != nullptr) return s.field->null ? kTagMemoNullableLen : kTagMemoLen;
      return p->context->memoExprLength < 0 ? 0 : p->context->memoExprLength;
    }
    case kE4Add: case kE4Sub:
      s.i1 = ops[0].len;
      return ops[0].len + ops[1].len;
    case kE4Chr: case kE4Del: return 1;
    case kE4Substr: case kE4Left: {
      const int count = s.len;
      s.i1 = clamp(s.i1, 0, op_len);
      return count < 0 ? op_len - s.i1 : clamp(count, 0, op_len - s.i1);
    }
    case kE4Right: {
      const int count = clamp(s.len, 0, op_len);
      s.i1 = op_len - count;
      return count;
    }
    case kE4Upper: case kE4Trim: case kE4Ltrim: case kE4Alltrim: return op_len;
    case kE4Time: case kE4Dtos: return 8;
    case kE4Dtoc: {
      int len = 0;
      const int at = add_picture(p, &len);
      if (at < 0) return at;
      s.i1 = at;
      return len;
    }
    case kE4Iif:
      if (ops[1].len != ops[2].len) return e4parseError(p, -422, loc4::expr4parse, p->text, nullptr);
      return ops[1].len;
    case kE4Ttos: return ops[1].len;
    case kE4Descend: case kE4Ascend:
      switch (ops[0].type) {
        case kExpr4Integer: return 4;
        case kExpr4Logical: return 1;
        case kExpr4DateTime: case kExpr4DateDouble: case kExpr4Double: return kDoubleLen;
        default: return op_len;
      }
    default: return s.len;  // field readers, literals, STR
  }
}

int result_length(EXPR4PARSE* p, EXPRSTEP4& s, const Open* ops) {
  const char type = expr4functions[s.functionIndex].type;
  const int code = code_of(s);
  switch (type) {
    case kExpr4Char: return char_length(p, s, ops);
    case kExpr4Wide:
      if (code == kE4Add) {
        s.i1 = ops[0].len;
        return ops[0].len + ops[1].len;
      }
      return s.len;
    case kExpr4Logical:
      if (code >= kE4Eq && code <= kE4Lt) {
        s.i1 = ops[0].len < ops[1].len ? ops[0].len : ops[1].len;
        s.p = ops[0].len > ops[1].len ? 1 : (ops[0].len < ops[1].len ? -1 : 0);
      }
      return 4;
    case kExpr4Integer: return 4;
    case kExpr4NumText: return s.len;
    default:  // D, T, Y, n, d
      if (code == kE4Ctod) {
        int len = 0;
        const int at = add_picture(p, &len);
        if (at < 0) return at;
        s.i1 = at;
      }
      return kDoubleLen;
  }
}

}  // namespace

int e4massage(EXPR4PARSE* p) {
  Open open[kE4MaxOpen];
  int n = 0;
  bool trim_seen = false;
  std::int64_t buf_len = 0;
  for (int k = 0; k < p->stepN; ++k) {
    EXPRSTEP4& s = p->steps[k];
    const EXPR4FUNCTION& first = expr4functions[s.functionIndex];
    if (first.numParms > 0 && first.numParms != s.numParms)
      return e4parseError(p, -430, loc4::exprFunction, name_of_code(s.functionIndex), nullptr);
    if (s.numParms > n) return e4parseError(p, -950, loc4::expr4parse, p->text, nullptr);
    Open* ops = open + n - s.numParms;
    int rc = choose_variant(p, s, ops);
    if (rc < 0) return rc;
    if (rewrites_operands(s)) {
      for (int i = 0; i < s.numParms; ++i) {
        EXPRSTEP4& operand = p->steps[ops[i].entry];
        if (code_of(operand) == kE4FieldInPlace)
          operand.functionIndex = e4rowOf(kE4FieldCopy, expr4functions[operand.functionIndex].type);
      }
    }
    const int code = code_of(s);
    if (code == kE4Add && s.functionIndex == e4rowOf(kE4Add) && trim_seen) s.functionIndex = kE4RowConcatTrim;
    if (code == kE4Trim || code == kE4Ltrim || code == kE4Alltrim) p->hasTrim = 1;
    if (code == kE4Trim || code == kE4Ltrim || code == kE4Alltrim || code == kE4FieldMemo) trim_seen = true;
    if (code == kE4Recno) s.p = 0;

    const int len = result_length(p, s, ops);
    if (len < 0) return len;
    s.len = len;
    int entries = 1;
    for (int i = 0; i < s.numParms; ++i) entries += p->steps[ops[i].entry].numEntries;
    s.numEntries = entries;
    n -= s.numParms;
    s.resultPos = n > 0 ? open[n - 1].next : 0;
    const char type = expr4functions[s.functionIndex].type;
    std::int64_t next = static_cast<std::int64_t>(s.resultPos) + len;
    if ((type == kExpr4NumText || type == kExpr4DateText || type == kExpr4Integer) && len < kDoubleLen)
      next = s.resultPos + kDoubleLen;
    if (len > kE4MaxResultLen || next > kE4MaxResultLen)
      return e4parseError(p, -440, loc4::expr4parse, p->text, nullptr);
    if (next > buf_len) buf_len = next;
    if (n + 1 >= kE4MaxOpen) return e4parseError(p, -440, loc4::expr4parse, p->text, nullptr);
    open[n++] = Open{type, len, s.resultPos, static_cast<int>(next), k};
  }
  if (n != 1) return e4parseError(p, -950, loc4::expr4parse, p->text, nullptr);
  for (int k = 0; k < p->stepN; ++k) p->steps[k].routine = expr4functions[p->steps[k].functionIndex].routine;
  return static_cast<int>(buf_len) + 1;
}
