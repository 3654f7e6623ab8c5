// Parsing an expression text into the entry list: scanner, operator stack, values, function calls.
// The type pass that follows is in expr4massage.cpp.
#include "engine/expr/expr4parse.h"

#include <cstdlib>
#include <cstring>

#include "engine/code4.h"
#include "engine/conv4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/expr/expr4table.h"

namespace {

// Field names longer than ten characters, or empty, are refused with -490; add_field copies the
// name into an 11-byte zero-filled buffer, so the name passed to d4fieldNumber always ends in a
// NUL.
constexpr int kFieldNameMax = 10;
// Aliases longer than this are never looked up, and the text reported for an unknown alias is cut
// to this many characters.
constexpr int kAliasMax = 10;
// The entry list grows by this many entries each time it is full.
constexpr int kStepGrowth = 10;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Yields '\0' at or past len, so a scan never reads beyond the text. A NUL inside the text reads
// the same, so callers that must tell the two apart also test pos against len.
char peek(const EXPR4PARSE* p, int ahead = 0) {
  const int at = p->pos + ahead;
  return at < p->len ? p->text[at] : '\0';
}

// Skips characters 0x01..0x20 (last 0x20 only when blanks_only).
void skip_space(EXPR4PARSE* p, bool blanks_only = false) {
  while (p->pos < p->len) {
    const auto c = static_cast<unsigned char>(p->text[p->pos]);
    if (blanks_only ? c != ' ' : (c == 0 || c > ' ')) break;
    ++p->pos;
  }
}

// True when the text at pos begins with word (upper case), compared case-insensitively.
bool at_word(const EXPR4PARSE* p, int pos, const char* word) {
  // Only the text is upper-cased, so word must already be upper case. A word running past len
  // never matches.
  for (int i = 0; word[i] != '\0'; ++i) {
    if (pos + i >= p->len || upper_ascii(p->text[pos + i]) != word[i]) return false;
  }
  return true;
}

// Reports the whole expression text as the detail, at the parse location.
int error_text(EXPR4PARSE* p, int code) { return e4parseError(p, code, loc4::expr4parse, p->text, nullptr); }

// A value nested inside another one (brackets, calls, .NOT.) counts against kE4MaxNesting, so that no
// text can recurse the parser deeper than the operator stack could hold anyway.
class Nesting {
 public:
  // The destructor lowers the count on every return path, including early error returns, so the
  // count stays balanced across the recursion. too_deep is tested after the increment, so the 41st
  // nested value fails.
  explicit Nesting(EXPR4PARSE* p) : p_(p) { ++p_->nesting; }
  ~Nesting() { --p_->nesting; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  bool too_deep() const { return p_->nesting > kE4MaxNesting; }

 private:
  EXPR4PARSE* p_;
};

}  // namespace

int e4parseError(EXPR4PARSE* p, int code, int location, const char* text1, const char* text2) {
  // After a first failure, the earlier code is returned instead of the new one, so callers that
  // pass the result upward keep the first error.
  if (p->rc < 0) return p->rc;
  p->rc = code;
  if (p->context != nullptr && p->context->reportExprErrors)
    (void)error4raiseText(p->context, code, location, text1, text2, nullptr);  // returns code
  return code;
}

// --- fixed stacks ----------------------------------------------------------------------------------

int s4stackPushStr(EXPR4PARSE* p, S4STACK* s, const void* bytes, int n) {
  // A negative n, or one larger than the free space, pushes nothing. On the 128-byte operator
  // stack, the 33rd push of a 32-bit value fails here with -920.
  if (n < 0 || n > s->len - s->pos) return error_text(p, -920);
  if (n > 0) std::memcpy(s->ptr + s->pos, bytes, static_cast<std::size_t>(n));
  s->pos += n;
  return 0;
}

int s4stackPushInt(EXPR4PARSE* p, std::int32_t value) {
  return s4stackPushStr(p, &p->op, &value, sizeof value);
}

std::int32_t s4stackPop(S4STACK* s) {
  // The empty stack yields a negative value, like the markers, so callers that test for a negative
  // value treat "empty" the same as "marker below".
  if (s->pos < static_cast<int>(sizeof(std::int32_t))) return kE4MarkEmpty;
  s->pos -= sizeof(std::int32_t);
  std::int32_t v;
  std::memcpy(&v, s->ptr + s->pos, sizeof v);
  return v;
}

std::int32_t s4stackCur(const S4STACK* s) {
  if (s->pos < static_cast<int>(sizeof(std::int32_t))) return kE4MarkEmpty;
  std::int32_t v;
  std::memcpy(&v, s->ptr + s->pos - sizeof v, sizeof v);
  return v;
}

// --- entries ---------------------------------------------------------------------------------------

int e4functionAdd(EXPR4PARSE* p, int row) {
  // realloc leaves the old block in p->steps when it fails, so the entries already made stay valid
  // and -920 is returned.
  if (p->stepN == p->stepCap) {
    const int cap = p->stepN + kStepGrowth;
    void* grown = std::realloc(p->steps, sizeof(EXPRSTEP4) * static_cast<std::size_t>(cap));
    if (grown == nullptr) return error_text(p, -920);
    p->steps = static_cast<EXPRSTEP4*>(grown);
    p->stepCap = cap;
  }
  EXPRSTEP4& s = p->steps[p->stepN];
  // Zeroing the entry leaves every field that callers do not set, such as fieldNo or i1, at 0.
  s = EXPRSTEP4{};
  s.functionIndex = row;
  // A row with numParms -1 (a run of .AND. or .OR.) starts at two operands; opToExpr adds one for
  // each marker below it.
  s.numParms = expr4functions[row].numParms < 0 ? 2 : expr4functions[row].numParms;
  s.routine = expr4functions[row].routine;
  return p->stepN++;
}

int e4addConstant(EXPR4PARSE* p, int row, const void* bytes, int n) {
  // The offset is taken before the push, so i1 points at these bytes. A literal consumes no
  // operands. When the constants area is full, no entry is made.
  const int at = p->constants.pos;
  int rc = s4stackPushStr(p, &p->constants, bytes, n);
  if (rc < 0) return rc;
  rc = e4functionAdd(p, row);
  if (rc < 0) return rc;
  p->steps[rc].numParms = 0;
  p->steps[rc].i1 = at;
  p->steps[rc].len = n;
  return 0;
}

int opToExpr(EXPR4PARSE* p) {
  const int row = s4stackPop(&p->op);
  // Finding a bracket marker, a more-operands marker or an empty stack here means no operator was
  // waiting.
  if (row < 0) return error_text(p, -410);  // a marker where an operator was expected
  const int at = e4functionAdd(p, row);
  if (at < 0) return at;
  // Trace of "A .AND. B .AND. C": the stack holds [more, .AND.]. The .AND. is popped into an entry
  // with 2 operands, the marker raises it to 3, and the entries read A B C .AND.(3).
  while (s4stackCur(&p->op) == kE4MarkMoreOperands) {
    (void)s4stackPop(&p->op);  // the marker only counts an operand
    ++p->steps[at].numParms;
  }
  return 0;
}

// --- operators and expressions ---------------------------------------------------------------------

int e4getOperator(EXPR4PARSE* p) {
  skip_space(p);
  const char c = peek(p);
  // End of text, ")" or "," ends the current expression; the caller decides whether a bracket or
  // an argument list closes there.
  if (p->pos >= p->len || c == ')' || c == ',') return kE4NoOperator;
  // With length -1, the first row in table order whose name is a prefix of the text wins.
  // Operators that share a prefix therefore depend on the table's row order.
  const int row = e4lookup(p->text + p->pos, -1, kE4FirstOperator, kE4LastOperator);
  if (row < 0) return error_text(p, -480);
  p->pos += expr4functions[row].nameLen;
  return row;
}

int expr4parseExpr(EXPR4PARSE* p) {
  int rc = expr4parseValue(p);
  if (rc < 0) return rc;
  for (;;) {
    const int incoming = e4getOperator(p);
    if (incoming < 0 && incoming != kE4NoOperator) return incoming;
    if (incoming == kE4NoOperator) {
      // Operators are flushed only down to the nearest bracket marker, which parse_bracket or the
      // call parser pops itself; a flush never runs into operators outside the bracket.
      while (s4stackCur(&p->op) != kE4MarkBracket && s4stackCur(&p->op) != kE4MarkEmpty) {
        if ((rc = opToExpr(p)) < 0) return rc;
      }
      return 0;
    }
    const EXPR4FUNCTION& in = expr4functions[incoming];
    for (;;) {
      const std::int32_t top = s4stackCur(&p->op);
      // Waiting operators of equal or higher priority go first, so equal priorities group from the
      // left: "1-2-3" becomes 1 2 - 3 -.
      if (top < 0 || expr4functions[top].priority < in.priority) break;
      if (top == incoming && in.numParms == -1) {
        (void)s4stackPop(&p->op);  // the run of the same .AND./.OR. becomes one entry
        if ((rc = s4stackPushInt(p, kE4MarkMoreOperands)) < 0) return rc;
        break;
      }
      if ((rc = opToExpr(p)) < 0) return rc;
    }
    // The incoming operator waits on the stack while its right operand is parsed.
    if ((rc = s4stackPushInt(p, incoming)) < 0) return rc;
    if ((rc = expr4parseValue(p)) < 0) return rc;
  }
}

// --- values ----------------------------------------------------------------------------------------

namespace {

int parse_bracket(EXPR4PARSE* p) {
  ++p->pos;  // "("
  // The marker stops the inner expression's final flush, so operators pushed before "(" stay on
  // the stack.
  int rc = s4stackPushInt(p, kE4MarkBracket);
  if (rc == 0) rc = expr4parseExpr(p);
  if (rc < 0) return rc;
  skip_space(p);
  // The pos test separates a real ")" from the '\0' that peek returns at the end of the text; a
  // missing ")" gives -450.
  if (peek(p) != ')' || p->pos >= p->len) return error_text(p, -450);
  ++p->pos;
  (void)s4stackPop(&p->op);  // the bracket marker
  return 0;
}

int parse_string(EXPR4PARSE* p) {
  const char open = peek(p);
  // There is no escape: the string runs to the first closing character, so 'AB' stores the two
  // bytes AB without quotes. An unterminated string gives -500.
  const char close = open == '[' ? ']' : open;
  const int start = p->pos + 1;
  int end = start;
  while (end < p->len && p->text[end] != close) ++end;
  if (end >= p->len) return error_text(p, -500);
  p->pos = end + 1;
  return e4addConstant(p, kE4RowLiteralString, p->text + start, end - start);
}

// A number: the first character, then digits and "." up to a "." that starts .AND., .OR. or .NOT.
// Returns 1 when the text turned out to be a name instead (nothing consumed).
int parse_number(EXPR4PARSE* p) {
  const int start = p->pos;
  int end = start + 1;
  bool dot_before_letter = false;
  while (end < p->len && (is_digit(p->text[end]) || p->text[end] == '.')) {
    if (p->text[end] == '.') {
      // Example "12.5.OR.X": the scan takes 1, 2, ".", 5 and stops at ".OR.", giving 12.5 with pos
      // left on ".OR.".
      if (at_word(p, end, ".AND.") || at_word(p, end, ".OR.") || at_word(p, end, ".NOT.")) break;
      if (end + 1 < p->len && is_letter(p->text[end + 1])) dot_before_letter = true;
    }
    ++end;
  }
  // "1.E" or "3X" turns out to be a name: 1 is returned and pos is unchanged.
  if (dot_before_letter || (end < p->len && is_letter(p->text[end]))) return 1;
  const double value = c4textToDouble(p->text + start, end - start);
  p->pos = end;
  return e4addConstant(p, kE4RowLiteralNumber, &value, sizeof value);
}

// The reader row for a field of the given stored type; -1 for a type expressions cannot read.
int reader_row(int type) {
  switch (type) {
    case 'C': return e4rowOf(kE4FieldInPlace, 'C');
    case 'W': return e4rowOf(kE4FieldInPlace, 'W');
    case 'L': return e4rowOf(kE4FieldLogical);
    case 'D': return e4rowOf(kE4FieldDate);
    // N and F fields share the same numeric reader.
    case 'N': case 'F': return e4rowOf(kE4FieldNum);
    case 'Y': return e4rowOf(kE4FieldCurrency);
    case 'B': return e4rowOf(kE4FieldDouble);
    case 'I': return e4rowOf(kE4FieldInteger);
    case 'T': return e4rowOf(kE4FieldDateTime);
    case 'M': return e4rowOf(kE4FieldMemo);
    default: return -1;
  }
}

int add_field(EXPR4PARSE* p, TABLE4* handle, const char* name, int nameLen) {
  if (nameLen > kFieldNameMax || nameLen == 0) return error_text(p, -490);
  char field_name[kFieldNameMax + 1] = {};
  std::memcpy(field_name, name, static_cast<std::size_t>(nameLen));
  CODE4* c4 = p->context;
  const int saved = c4->reportFieldNameErrors;
  // While expression errors are quiet, field-name errors are silenced for this lookup only, then
  // restored.
  if (!c4->reportExprErrors) c4->reportFieldNameErrors = 0;
  const int number = d4fieldNumber(handle, field_name);
  c4->reportFieldNameErrors = saved;
  if (number < 0) {
    if (p->rc == 0) p->rc = number;
    // This raises the error only when d4fieldNumber did not already report it, so a bad name is
    // reported once at most.
    if (c4->reportExprErrors && !c4->reportFieldNameErrors)
      (void)error4raiseText(c4, number, loc4::expr4parse, p->text, nullptr, nullptr);
    return number;
  }
  FIELDREF4* field = d4fieldJ(handle, number);
  if (field == nullptr) return error_text(p, -210);
  const int row = reader_row(field->type);
  if (row < 0) return e4parseError(p, -460, loc4::fieldTypeUnknown, p->text, nullptr);
  const int at = e4functionAdd(p, row);
  if (at < 0) return at;
  EXPRSTEP4& s = p->steps[at];
  s.fieldNo = static_cast<std::int16_t>(number);
  s.field = field;
  // 1 marks a field of the expression's own table, as opposed to one reached through an alias.
  s.localData = handle == p->data ? 1 : 0;
  // Keeps the address of the table's record member rather than its value; i1 and len give the
  // field's place within the record.
  s.p = reinterpret_cast<std::intptr_t>(&handle->record);
  s.i1 = field->offset;
  s.len = field->len;
  return 0;
}

// Reads a name of letters, digits and "_" at pos; returns its length.
int name_length(const EXPR4PARSE* p) {
  int n = 0;
  while (p->pos + n < p->len && is_name_char(p->text[p->pos + n])) ++n;
  return n;
}

TABLE4* find_alias(EXPR4PARSE* p, const char* name, int n) {
  char alias[kAliasMax + 1] = {};
  for (int i = 0; i < n && i < kAliasMax; ++i) alias[i] = upper_ascii(name[i]);
  return code4data(p->context, alias, 0);
}

int parse_name(EXPR4PARSE* p) {
  const char* name = p->text + p->pos;
  const int n = name_length(p);
  p->pos += n;
  while (p->pos < p->len && static_cast<unsigned char>(p->text[p->pos]) <= ' ') ++p->pos;
  if (peek(p) == '(' && p->pos < p->len) {
    // A "(" after no name at all, as in "+(" reached through parse_number, is refused with -490.
    if (n == 0) return error_text(p, -490);
    return expr4parseFunction(p, name, n);
  }
  TABLE4* handle = p->data;
  const bool arrow = peek(p) == '-' && peek(p, 1) == '>';
  if (n > 0 && (arrow || peek(p) == '.')) {
    TABLE4* other = n <= kAliasMax ? find_alias(p, name, n) : nullptr;
    // An unknown alias before "->" gives -420 with the alias as detail. Before ".", an unknown
    // alias falls through, and the name is read as a field of the own table.
    if (other == nullptr && arrow) {
      char alias[kAliasMax + 1] = {};
      std::memcpy(alias, name, static_cast<std::size_t>(n < kAliasMax ? n : kAliasMax));
      return e4parseError(p, -420, loc4::expr4parse, alias, p->text);
    }
    if (other != nullptr) {
      // When a tag is set, a field of any table other than the expression's own is refused with
      // -510.
      if (p->tag != nullptr && other != p->data)
        return e4parseError(p, -510, loc4::tagAliasReference, p->text, nullptr);
      handle = other;
      p->pos += arrow ? 2 : 1;
      name = p->text + p->pos;
      const int field_len = name_length(p);
      p->pos += field_len;
      return add_field(p, handle, name, field_len);
    }
  }
  return add_field(p, handle, name, n);
}

}  // namespace

int expr4parseValue(EXPR4PARSE* p) {
  Nesting nesting(p);
  if (nesting.too_deep()) return error_text(p, -920);
  // Only blanks are skipped before a value, whereas e4getOperator skips all control characters.
  skip_space(p, true);
  const char c = peek(p);
  // A missing operand, as in "A+", ends here with -490.
  if (p->pos >= p->len) return error_text(p, -490);
  if (c == '(') return parse_bracket(p);
  if (c == '.') {
    const int row = e4lookup(p->text + p->pos, -1, kE4FirstLogical, kE4LastLogical);
    if (row >= 0) {
      p->pos += expr4functions[row].nameLen;
      // .T.-style constants become entries at once. .NOT. pushes its row only after its operand is
      // parsed, so its entry follows that operand's entries.
      if (expr4functions[row].code != kE4Not) return e4functionAdd(p, row) < 0 ? p->rc : 0;
      const int rc = expr4parseValue(p);
      return rc < 0 ? rc : s4stackPushInt(p, row);
    }
  }
  if (c == '"' || c == '\'' || c == '[') return parse_string(p);
  if (is_digit(c) || c == '+' || c == '-' || c == '.') {
    // A leading digit, sign or dot is tried as a number first. A result of 1 means "a name" and
    // falls through to parse_name; any other result is final.
    const int rc = parse_number(p);
    if (rc <= 0) return rc;
  }
  // A sign or dot reaching parse_name gives a name of length 0, which add_field refuses with -490.
  if (is_name_char(c) || c == '+' || c == '-' || c == '.') return parse_name(p);
  return error_text(p, -490);
}
