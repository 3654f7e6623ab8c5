// Comparisons. Strings compare their common length (i1) as unsigned bytes; when that part is equal,
// the longer operand's next byte decides: a NUL there means the values are equal (a trimmed value
// equals the same text followed by NULs), anything else makes the longer one greater. So "AB" equals
// "AB\0\0" but not "AB  ". Doubles of type n and d compare as numbers, so -0 equals 0 although their
// bytes differ; logical values are 0 or 1 and compare their bytes.
#include "engine/expr/expr4eval.h"
#include "engine/expr/expr4routines.h"

namespace {

template <int Op> bool decide(int order) {
  switch (Op) {
    case e4::kEq: return order == 0;
    case e4::kNe: return order != 0;
    case e4::kGe: return order >= 0;
    case e4::kLe: return order <= 0;
    case e4::kGt: return order > 0;
    default: return order < 0;
  }
}

template <class T> int order_of(T a, T b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

namespace e4 {

template <int Op> void compareStr() {
  char** ops = operands();
  const auto* a = reinterpret_cast<const unsigned char*>(ops[0]);
  const auto* b = reinterpret_cast<const unsigned char*>(ops[1]);
  const int n = step().i1;
  int order = std::memcmp(a, b, static_cast<std::size_t>(n));
  if (order == 0) {
    if (step().p > 0 && a[n] != 0) order = 1;        // the first is longer and goes on
    else if (step().p < 0 && b[n] != 0) order = -1;  // the second is longer and goes on
  }
  finishLogical(decide<Op>(order < 0 ? -1 : (order > 0 ? 1 : 0)));
}

template <int Op> void compareBytes4() {
  char** ops = operands();
  finishLogical(decide<Op>(std::memcmp(ops[0], ops[1], 4) == 0 ? 0 : 1));
}

template <int Op> void compareDouble() {
  char** ops = operands();
  finishLogical(compareDoubles(Op, load<double>(ops[0]), load<double>(ops[1])));
}

template <int Op> void compareCurrency() {
  char** ops = operands();
  finishLogical(decide<Op>(order_of(load<std::int64_t>(ops[0]), load<std::int64_t>(ops[1]))));
}

template <int Op> void compareDateTime() {
  char** ops = operands();
  int order = order_of(load<std::int32_t>(ops[0]), load<std::int32_t>(ops[1]));
  if (order == 0) order = order_of(load<std::int32_t>(ops[0] + 4), load<std::int32_t>(ops[1] + 4));
  finishLogical(decide<Op>(order));
}

#define E4_INSTANTIATE(op)                 \
  template void compareStr<op>();          \
  template void compareBytes4<op>();       \
  template void compareDouble<op>();       \
  template void compareCurrency<op>();     \
  template void compareDateTime<op>();
E4_INSTANTIATE(kEq)
E4_INSTANTIATE(kNe)
E4_INSTANTIATE(kGe)
E4_INSTANTIATE(kLe)
E4_INSTANTIATE(kGt)
E4_INSTANTIATE(kLt)
#undef E4_INSTANTIATE

}  // namespace e4
