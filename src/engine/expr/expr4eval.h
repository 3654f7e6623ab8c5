#pragma once
// The evaluation state shared by expr4vary and the routines of the function table.
//
// One evaluation walks the entry list and calls each entry's routine. A routine finds its operands as
// the top numParms pointers of the pointer stack and replaces them by one pointer to its result, which
// it writes at buffer + resultPos (results are laid out so that writing over the operands is safe,
// see expr4massage.cpp). The state is process-wide, like the buffers it points into, so expr4vary
// holds the process-wide evaluation lock for the whole walk.
//
// Values in the buffer are not aligned: an L result may follow a string of any length. Routines read
// and write numbers with memcpy (load/store below), never through a cast pointer.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/expr/expr4.h"
#include "engine/expr/expr4parse.h"
#include "engine/expr/expr4routines.h"

struct EXPR4STATE {
  char* buf;                   // the evaluation buffer (the context's work buffer)
  char* ptrs[kE4MaxOpen];      // the pointer stack
  int top;                     // pointers on it
  const EXPRCODE4* expr;       // the expression being evaluated
  const EXPRSTEP4* step;       // its current entry
};

extern EXPR4STATE expr4state;

namespace e4 {

inline const EXPRSTEP4& step() { return *expr4state.step; }
inline char* result() { return expr4state.buf + expr4state.step->resultPos; }
// The operands of the current entry: ops[0] is the first.
inline char** operands() { return expr4state.ptrs + expr4state.top - expr4state.step->numParms; }
// Replaces the operands by the result pointer.
inline void finish(char* value) {
  expr4state.top -= expr4state.step->numParms;
  expr4state.ptrs[expr4state.top++] = value;
}
// The entry that produced operand i (0-based) of the current entry; its len is that operand's length.
const EXPRSTEP4& operandStep(int i);
// The record buffer a reader or DEL()/DELETED() entry reads.
inline char* record() { return *reinterpret_cast<char**>(expr4state.step->p); }

template <class T> inline T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T> inline void store(char* p, T v) { std::memcpy(p, &v, sizeof v); }

// Numeric results never hold -0: a zero computed from a negative number (-1*0, -0.4 rounded) is the
// same value as 0 and must give the same bytes wherever the result goes (IIF, keys, comparisons).
inline void finishDouble(double v) {
  if (v == 0.0) v = 0.0;
  store(result(), v);
  finish(result());
}
inline void finishLogical(bool v) {
  store<std::int32_t>(result(), v ? 1 : 0);
  finish(result());
}

// The comparison op (CompareOp) of two doubles of type n or d. "=" and "#" go by the numbers'
// equality: -0 equals 0, and a NaN equals nothing; the orderings call a NaN neither less nor
// greater.
inline bool compareDoubles(int op, double a, double b) {
  if (op == kEq) return a == b;
  if (op == kNe) return !(a == b);
  const int order = a < b ? -1 : (a > b ? 1 : 0);
  switch (op) {
    case kGe:
      return order >= 0;
    case kLe:
      return order <= 0;
    case kGt:
      return order > 0;
    default:
      return order < 0;
  }
}

// A double truncated toward zero into the 64-bit range; NaN gives 0, values beyond the range saturate.
inline std::int64_t truncInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547748e18) return INT64_MAX;
  if (v <= -9.2233720368547758e18) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

// A day number held as a double (type d) as an integer for date4assign: 0 (blank) for values no day
// can have (not positive, NaN), truncated otherwise. Huge values are cut to a day far beyond the year
// 9999, which date4assign writes with "****" as the year, like every other such day.
inline long dayNumberOf(double d) {
  constexpr double kLastDay = 1e15;  // keeps date4assign's arithmetic within a long
  if (!(d > 0.0)) return 0;
  return static_cast<long>(d < kLastDay ? d : kLastDay);
}

}  // namespace e4
