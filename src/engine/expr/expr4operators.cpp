// Logical constants and operators, string joins and arithmetic. .AND. and .OR. take all their
// operands: every operand has already been evaluated, there is no short circuit.
#include "engine/expr/expr4eval.h"
#include "engine/expr/expr4routines.h"

namespace {
double operand_double(int i) { return e4::load<double>(e4::operands()[i]); }

// Joins the two string operands (lying back to back at the result) after moving the first operand's
// trailing pad bytes to the end of the result.
void join_moving_pad(char pad, char fill) {
  char* r = e4::result();
  const int first = e4::step().i1;
  const int second = e4::step().len - first;
  int keep = first;
  while (keep > 0 && r[keep - 1] == pad) --keep;
  if (keep < first) {
    std::memmove(r + keep, r + first, static_cast<std::size_t>(second));
    std::memset(r + keep + second, fill, static_cast<std::size_t>(first - keep));
  }
  e4::finish(r);
}
}  // namespace

namespace e4 {

void logicalTrue() { finishLogical(true); }
void logicalFalse() { finishLogical(false); }
void logicalNot() { finishLogical(load<std::int32_t>(operands()[0]) == 0); }

void logicalOr() {
  char** ops = operands();
  bool any = false;
  for (int i = 0; i < step().numParms; ++i) any |= load<std::int32_t>(ops[i]) != 0;
  finishLogical(any);
}

void logicalAnd() {
  char** ops = operands();
  bool all = true;
  for (int i = 0; i < step().numParms; ++i) all &= load<std::int32_t>(ops[i]) != 0;
  finishLogical(all);
}

// The second operand was laid out right after the first: the join is already there.
void concat() { finish(operands()[0]); }
// After a trim the first operand may end in NUL bytes: they move to the end of the result.
void concatTrim() { join_moving_pad('\0', '\0'); }
// String "-": the first operand's trailing blanks move to the end of the result.
void concatBlanks() { join_moving_pad(' ', ' '); }

void addDoubles() { finishDouble(operand_double(0) + operand_double(1)); }

void addDaysToDate() {
  const double date = operand_double(1);
  finishDouble(date == 0.0 ? 0.0 : operand_double(0) + date);
}

void addDateDays() {
  const double date = operand_double(0);
  finishDouble(date == 0.0 ? 0.0 : date + operand_double(1));
}

void subDoubles() { finishDouble(operand_double(0) - operand_double(1)); }

void subDates() {
  const double a = operand_double(0);
  const double b = operand_double(1);
  finishDouble(a == 0.0 || b == 0.0 ? 0.0 : a - b);
}

void subDateDays() {
  const double date = operand_double(0);
  finishDouble(date == 0.0 ? 0.0 : date - operand_double(1));
}

void power() { finishDouble(std::pow(operand_double(0), operand_double(1))); }
void multiply() { finishDouble(operand_double(0) * operand_double(1)); }

void divide() {
  const double divisor = operand_double(1);
  finishDouble(divisor == 0.0 ? 0.0 : operand_double(0) / divisor);
}

// "$": the first operand occurs as a whole somewhere in the second.
void contains() {
  char** ops = operands();
  const int n = operandStep(0).len;
  const int h = operandStep(1).len;
  bool found = false;
  for (int at = 0; at + n <= h && !found; ++at)
    found = std::memcmp(ops[1] + at, ops[0], static_cast<std::size_t>(n)) == 0;
  finishLogical(found);
}

}  // namespace e4
