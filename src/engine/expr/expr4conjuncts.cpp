// The operands of a top-level .AND., compiled as expressions of their own (see expr4conjuncts).
//
// The text is split at each .AND. that stands outside brackets and string literals; a top-level .OR.
// (which binds looser than .AND.) means no split. The split is then checked against the compiled
// whole: its last entry must be the one .AND. entry that a run of .AND.s compiles into, with as many
// operands as there are pieces, and each piece must compile into exactly the entries (routine,
// operand count, size of sub-expression) that stand for that operand in the whole. A piece that fails
// to compile, or a split that does not match the whole in every entry, gives no conjuncts at all.
#include <cstring>

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/expr/expr4.h"
#include "engine/expr/expr4routines.h"

namespace {

bool at_word(const char* s, const char* word) {
  for (; *word != 0; ++s, ++word) {
    char c = *s;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != *word) return false;
  }
  return true;
}

// Start and length of text[start, start + len) without blanks around it.
void trim(const char* text, int* start, int* len) {
  while (*len > 0 && (text[*start] == ' ' || text[*start] == '\t')) {
    ++*start;
    --*len;
  }
  while (*len > 0 && (text[*start + *len - 1] == ' ' || text[*start + *len - 1] == '\t')) --*len;
}

// Start and length of each top-level .AND. operand of text; 0 when there is no top-level .AND., a
// top-level .OR., unbalanced brackets or quotes, or more than max operands.
int split(const char* text, int* starts, int* lens, int max) {
  int depth = 0, n = 0, from = 0;
  bool anyAnd = false;
  const int len = static_cast<int>(std::strlen(text));
  for (int i = 0; i < len; ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const char* end = std::strchr(text + i + 1, close);
      if (end == nullptr) return 0;
      i = static_cast<int>(end - text);
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return 0;
    } else if (c == '.' && depth == 0) {
      if (at_word(text + i, ".OR.")) return 0;
      if (at_word(text + i, ".AND.")) {
        if (n == max) return 0;
        starts[n] = from;
        lens[n++] = i - from;
        from = i + 5;
        i += 4;
        anyAnd = true;
      }
    }
  }
  if (!anyAnd || depth != 0 || n == max) return 0;
  starts[n] = from;
  lens[n++] = len - from;
  for (int k = 0; k < n; ++k) trim(text, &starts[k], &lens[k]);
  return n;
}

// Whether part compiled into the entries whole[0, count) in every respect that shapes the walk.
bool same_shape(const EXPRCODE4* part, const EXPRSTEP4* whole, int count) {
  if (part->infoN != count || part->type != kExpr4Logical) return false;
  for (int j = 0; j < count; ++j) {
    const EXPRSTEP4& a = part->info[j];
    const EXPRSTEP4& b = whole[j];
    if (a.routine != b.routine || a.numParms != b.numParms || a.numEntries != b.numEntries ||
        a.len != b.len || a.field != b.field)
      return false;
  }
  return true;
}

}  // namespace

int expr4conjuncts(const EXPRCODE4* whole, TABLE4* data, TAGTREE4* tag, EXPRCODE4** out, int max) {
  if (whole == nullptr || data == nullptr || out == nullptr || max < 2 || whole->infoN < 3 ||
      whole->type != kExpr4Logical)
    return 0;
  constexpr int kMaxOperands = 32;
  if (max > kMaxOperands) max = kMaxOperands;
  const EXPRSTEP4& last = whole->info[whole->infoN - 1];
  if (last.routine != &e4::logicalAnd || last.numParms < 2 || last.numParms > max) return 0;
  const int n = last.numParms;
  // The operands' entries, found from the back: each ends just before the next one starts.
  int first[kMaxOperands];
  int end = whole->infoN - 1;
  for (int k = n - 1; k >= 0; --k) {
    if (end <= 0) return 0;
    const int size = whole->info[end - 1].numEntries;
    if (size <= 0 || size > end) return 0;
    first[k] = end - size;
    end = first[k];
  }
  if (end != 0) return 0;
  int starts[kMaxOperands], lens[kMaxOperands];
  if (split(whole->source, starts, lens, max) != n) return 0;

  CODE4* c4 = data->context;
  const int reportExpr = c4->reportExprErrors, reportField = c4->reportFieldNameErrors;
  const int errorCode = c4->errorCode;
  c4->reportExprErrors = 0;  // a piece that does not compile is no error: the whole is used instead
  c4->reportFieldNameErrors = 0;
  char piece[256];
  int made = 0;
  bool ok = true;
  while (ok && made < n) {
    ok = lens[made] > 0 && lens[made] < static_cast<int>(sizeof piece);
    if (!ok) break;
    std::memcpy(piece, whole->source + starts[made], static_cast<std::size_t>(lens[made]));
    piece[lens[made]] = 0;
    EXPRCODE4* part = nullptr;
    ok = expr4parseCode(data, piece, tag, &part) == 0 && part != nullptr;
    if (!ok) break;
    out[made++] = part;
    const int size = (made < n ? first[made] : whole->infoN - 1) - first[made - 1];
    ok = same_shape(part, whole->info + first[made - 1], size);
  }
  c4->reportExprErrors = reportExpr;
  c4->reportFieldNameErrors = reportField;
  c4->errorCode = errorCode;
  if (ok) return n;
  for (int k = 0; k < made; ++k) {
    expr4free(out[k]);
    out[k] = nullptr;
  }
  return 0;
}
