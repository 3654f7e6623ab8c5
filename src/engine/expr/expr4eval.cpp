// Evaluating a compiled expression: the process-wide evaluation state and lock, expr4vary and the
// entry points built on it (expr4true, expr4key, expr4trueComparisons), key length, null test and
// re-pointing an expression at another handle.
#include "engine/expr/expr4eval.h"

#include <mutex>

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/expr/expr4table.h"
#include "engine/util4.h"

EXPR4STATE expr4state;

namespace {
// Guards expr4state and the buffers it points into for the whole of one evaluation. Recursive, so
// that an error hook called during an evaluation may itself evaluate.
std::recursive_mutex evaluation_lock;
// Holds of the lock by expr4lockHold on this thread: while there are any, an evaluation here runs
// under them without locking (an uncontended lock and unlock cost as much as evaluating a short
// filter, and an index build evaluates a dozen expressions per record).
thread_local int holds_here = 0;
// Evaluations under way (guarded by the lock): an evaluation that starts while another is under
// way, from an error hook, keeps the state of the outer one and restores it.
int evaluations_running = 0;

constexpr int kNumericKeyLen = 8;
constexpr int kIntegerKeyLen = 4;
constexpr int kLogicalKeyLen = 1;

// The field's bit in the record's null-flags field (the last field of an extended-layout file).
bool null_bit_set(const FIELDREF4* f) {
  const TABLE4* data = f->data;
  const int n = data->dataFile->nFields;
  if (n <= 0 || f->nullBit < 0) return false;
  const FIELDREF4& flags = data->fields[n - 1];
  if (flags.type != '0' || f->nullBit / 8 >= flags.len) return false;
  const auto byte = static_cast<unsigned char>(data->record[flags.offset + f->nullBit / 8]);
  return ((byte >> (f->nullBit % 8)) & 1) != 0;
}
}  // namespace

namespace e4 {
const EXPRSTEP4& operandStep(int i) {
  const EXPRSTEP4* s = expr4state.step - 1;
  for (int k = expr4state.step->numParms - 1; k > i; --k) s -= s->numEntries;
  return *s;
}
}  // namespace e4

namespace {
void run_steps(EXPRCODE4* expr, char** result) {
  ++evaluations_running;
  expr4state.buf = expr->context->workBuf;
  expr4state.top = 0;
  expr4state.expr = expr;
  const EXPRSTEP4* const end = expr->info + expr->infoN;
  for (const EXPRSTEP4* s = expr->info; s != end; ++s) {
    expr4state.step = s;
    s->routine();
  }
  *result = expr4state.ptrs[0];
  --evaluations_running;
}

int vary_locked(EXPRCODE4* expr, char** result) {
  CODE4* c4 = expr->context;
  if (c4->workBufLen < static_cast<std::size_t>(expr->bufLen)) {
    const int rc = u4allocAgainDefault(c4, c4->workBuf, c4->workBufLen,
                                       static_cast<std::size_t>(expr->bufLen));
    if (rc < 0) return rc;
  }
  if (evaluations_running == 0) {
    run_steps(expr, result);
  } else {
    const EXPR4STATE saved = expr4state;  // a nested evaluation leaves the outer one's state intact
    run_steps(expr, result);
    expr4state = saved;
  }
  return expr->len;
}
}  // namespace

int expr4vary(EXPRCODE4* expr, char** result) {
  if (expr == nullptr || result == nullptr)
    return error4raise(expr != nullptr ? expr->context : nullptr, kErrParmNull, loc4::expr4vary);
  if (code4inError(expr->context)) return kErrUnacknowledged;
  if (holds_here > 0) return vary_locked(expr, result);
  std::lock_guard<std::recursive_mutex> hold(evaluation_lock);
  return vary_locked(expr, result);
}

namespace {
// Which entry of expr reads the field when expr is one comparison of a field read as a number with
// a numeric literal: three entries, the reader and the literal in either order, then a comparison
// of two doubles. -1 for any other expression.
int compared_reader(const EXPRCODE4* expr) {
  if (expr == nullptr || expr->infoN != 3 || expr->type != kExpr4Logical) return -1;
  const EXPRSTEP4* s = expr->info;
  const EXPR4FUNCTION& cmp = expr4functions[s[2].functionIndex];
  if (cmp.code < kE4Eq || cmp.code > kE4Lt || s[2].numParms != 2 ||
      cmp.parmType[0] != kExpr4Double || cmp.parmType[1] != kExpr4Double)
    return -1;
  for (int r = 0; r < 2; ++r) {
    const EXPRSTEP4& reader = s[r];
    const EXPRSTEP4& literal = s[1 - r];
    if (reader.field != nullptr && reader.numParms == 0 &&
        expr4functions[reader.functionIndex].type == kExpr4Double &&
        expr4functions[literal.functionIndex].code == kE4LiteralNumber)
      return r;
  }
  return -1;
}

int compare_op(int code) {
  switch (code) {
    case kE4Eq:
      return e4::kEq;
    case kE4Ne:
      return e4::kNe;
    case kE4Ge:
      return e4::kGe;
    case kE4Le:
      return e4::kLe;
    case kE4Gt:
      return e4::kGt;
    default:
      return e4::kLt;
  }
}

// expr4trueComparisons under the evaluation lock: the first test's reader entry reads and converts
// the field, as its walk would; each test then compares that value with its literal as its
// comparison entry would.
double read_compared(EXPRCODE4* expr) {
  ++evaluations_running;
  expr4state.buf = expr->context->workBuf;
  expr4state.top = 0;
  expr4state.expr = expr;
  expr4state.step = expr->info + compared_reader(expr);
  expr4state.step->routine();
  --evaluations_running;
  return e4::load<double>(expr4state.ptrs[0]);
}

int comparisons_locked(const EXPR4COMPARISON* tests, int n, signed char* results) {
  EXPRCODE4* expr = tests[0].expr;
  CODE4* c4 = expr->context;
  if (c4->workBufLen < static_cast<std::size_t>(expr->bufLen)) {
    const int rc = u4allocAgainDefault(c4, c4->workBuf, c4->workBufLen,
                                       static_cast<std::size_t>(expr->bufLen));
    if (rc < 0) return rc;
  }
  double value;
  if (evaluations_running == 0) {
    value = read_compared(expr);
  } else {
    const EXPR4STATE saved = expr4state;  // a nested evaluation leaves the outer one's state intact
    value = read_compared(expr);
    expr4state = saved;
  }
  for (int i = 0; i < n; ++i) {
    const EXPR4COMPARISON& t = tests[i];
    const bool yes = t.fieldFirst != 0 ? e4::compareDoubles(t.op, value, t.literal)
                                       : e4::compareDoubles(t.op, t.literal, value);
    results[i] = yes ? 1 : 0;
  }
  return 0;
}
}  // namespace

int expr4comparison(EXPRCODE4* expr, EXPR4COMPARISON* out) {
  const int r = compared_reader(expr);
  if (r < 0 || out == nullptr) return 0;
  out->expr = expr;
  out->field = expr->info[r].field;
  out->literal = e4::load<double>(expr->constants + expr->info[1 - r].i1);
  out->op = compare_op(expr4functions[expr->info[2].functionIndex].code);
  out->fieldFirst = r == 0 ? 1 : 0;
  return 1;
}

int expr4trueComparisons(const EXPR4COMPARISON* tests, int n, signed char* results) {
  if (tests == nullptr || results == nullptr || n <= 0 || tests[0].expr == nullptr)
    return error4raise(
        tests != nullptr && n > 0 && tests[0].expr != nullptr ? tests[0].expr->context : nullptr,
        kErrParmNull, loc4::expr4true);
  CODE4* c4 = tests[0].expr->context;
  for (int i = 1; i < n; ++i)
    if (tests[i].field != tests[0].field) return error4raise(c4, kErrParm, loc4::expr4true);
  if (code4inError(c4)) return kErrUnacknowledged;
  if (holds_here > 0) return comparisons_locked(tests, n, results);
  std::lock_guard<std::recursive_mutex> hold(evaluation_lock);
  return comparisons_locked(tests, n, results);
}

void expr4lockHold() {
  evaluation_lock.lock();
  ++holds_here;
}

void expr4lockRelease() {
  --holds_here;
  evaluation_lock.unlock();
}

int expr4true(EXPRCODE4* expr) {
  if (expr == nullptr) return error4raise(nullptr, kErrParmNull, loc4::expr4true);
  char* value = nullptr;
  const int rc = expr4vary(expr, &value);
  if (rc < 0) return rc;
  if (expr->type != kExpr4Logical)
    return error4raiseText(expr->context, kErrResult, loc4::logicalExpected, expr->source);
  return e4::load<std::int32_t>(value) != 0 ? 1 : 0;
}

int expr4key(EXPRCODE4* expr, EXPR4KEYVALUE* value) {
  if (expr == nullptr || value == nullptr) return error4raise(nullptr, kErrParmNull, loc4::expr4key);
  char* ptr = nullptr;
  const int rc = expr4vary(expr, &ptr);
  if (rc < 0) return rc;
  value->ptr = ptr;
  value->len = rc;
  value->type = expr->type;
  value->hasTrim = expr->hasTrim;
  value->nullable = static_cast<std::uint8_t>(expr4nullable(expr));
  value->isNull = static_cast<std::uint8_t>(value->nullable ? expr4isNull(expr) : 0);
  return rc;
}

int expr4keyLen(const EXPRCODE4* expr) {
  int len;
  switch (expr->type) {
    case kExpr4DateText: case kExpr4NumText: case kExpr4DateTime: case kExpr4Currency:
    case kExpr4Double:
      len = kNumericKeyLen;
      break;
    case kExpr4Integer: len = kIntegerKeyLen; break;
    case kExpr4Logical: len = kLogicalKeyLen; break;
    default: len = expr->len * (expr->keyCharBytes > 1 ? expr->keyCharBytes : 1); break;
  }
  return len + expr4nullable(expr);
}

int expr4nullable(const EXPRCODE4* expr) {
  if (expr->tag != nullptr && expr->tagCandidate) return 0;
  for (int i = 0; i < expr->infoN; ++i)
    if (expr->info[i].field != nullptr && expr->info[i].field->null) return 1;
  return 0;
}

int expr4isNull(const EXPRCODE4* expr) {
  for (int i = 0; i < expr->infoN; ++i) {
    const FIELDREF4* f = expr->info[i].field;
    if (f != nullptr && f->null && null_bit_set(f)) return 1;
  }
  return 0;
}

int expr4context(EXPRCODE4* expr, TABLE4* data) {
  if (expr == nullptr || data == nullptr)
    return error4raise(expr != nullptr ? expr->context : nullptr, kErrParmNull, loc4::expr4context);
  if (data->dataFile != expr->dataFile)  // field numbers only carry over within one data file
    return error4raise(expr->context, kErrParm, loc4::expr4context);
  if (data != expr->data) {
    for (int i = 0; i < expr->infoN; ++i) {
      EXPRSTEP4& s = expr->info[i];
      if (!s.localData) continue;
      if (s.field != nullptr) s.field = &data->fields[s.fieldNo - 1];
      s.p = reinterpret_cast<std::intptr_t>(&data->record);
    }
    expr->data = data;
    expr->dataFile = data->dataFile;
  }
  return 0;
}
