// Record and context functions (DELETED, RECCOUNT, RECNO, PAGENO) and the bit functions AND, OR, XOR.
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/expr/expr4eval.h"
#include "engine/expr/expr4routines.h"
#include "engine/record4.h"

namespace {
// Truncates toward zero into 64 bits, then keeps the low 32 bits of that two's-complement value,
// so -1.0 gives 0xFFFFFFFF and NaN gives 0.
std::uint32_t low32(double v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(e4::truncInt64(v))); }

}  // namespace

namespace e4 {

// The record buffer comes through the entry's p, which expr4context re-points when the handle
// changes.
void deleted() { finishLogical(record()[0] == '*'); }

void reccount() {
  const std::int32_t count = d4recCount(expr4state.expr->data);
  // A negative count from d4recCount yields 0.
  finishDouble(count < 0 ? 0.0 : static_cast<double>(count));
}

void recno() { finishDouble(static_cast<double>(expr4state.expr->data->recNum)); }

void pageno() { finishDouble(static_cast<double>(expr4state.expr->context->pageNo)); }

// Results are unsigned 32-bit values, so XOR(-1, 0) gives 4294967295, not -1.
void bitAnd() { finishDouble(static_cast<double>(low32(load<double>(operands()[0])) & low32(load<double>(operands()[1])))); }
void bitOr() { finishDouble(static_cast<double>(low32(load<double>(operands()[0])) | low32(load<double>(operands()[1])))); }
void bitXor() { finishDouble(static_cast<double>(low32(load<double>(operands()[0])) ^ low32(load<double>(operands()[1])))); }

}  // namespace e4
