#pragma once
// The evaluation routines of the function table, one per row kind. Each reads the current entry and
// the pointer stack of the evaluation state (expr4eval.h), takes its operands' pointers from the top
// numParms slots and leaves one pointer to its result in their place.

namespace e4 {

// Field and literal readers (expr4readers.cpp).
void fieldInPlace();
void fieldCopy();
void fieldLogical();
void fieldDateDouble();
void fieldNumDouble();
void fieldIntDouble();
void fieldCurrencyDouble();
void fieldMemo();
void literalNumber();
void literalString();

// Logical constants and operators, arithmetic (expr4operators.cpp).
void logicalTrue();
void logicalFalse();
void logicalNot();
void logicalOr();
void logicalAnd();
void concat();
void concatTrim();
void concatBlanks();
void addDoubles();
void addDaysToDate();   // n + d
void addDateDays();     // d + n
void subDoubles();
void subDates();
void subDateDays();
void power();
void multiply();
void divide();
void contains();

// Comparisons (expr4compare.cpp): one template per operand kind, instantiated per operator.
enum CompareOp : int { kEq, kNe, kGe, kLe, kGt, kLt };
template <int Op> void compareStr();
template <int Op> void compareBytes4();   // "=" and "#" on L
template <int Op> void compareDouble();   // n and d; "=" and "#" by numeric equality
template <int Op> void compareCurrency();
template <int Op> void compareDateTime();

// String functions (expr4strings.cpp).
void chr();
void del();
void str();
void strWide();
void substr();
void upper();
void trim();
void ltrim();
void alltrim();
void iif();
void val();
void bitval();

// Date and time functions (expr4dates.cpp).
void time();
void dtosText();
void dtosDouble();
void dtocText();
void dtocDouble();
void stod();
void ctod();
void date();
void dayText();
void dayDouble();
void monthText();
void monthDouble();
void yearText();
void yearDouble();
void hhmm();
void hhmmss();
void ttos();
void dateval();

// Record and context functions, ordering and bit functions (expr4misc.cpp).
void deleted();
void reccount();
void recno();
void pageno();
void descend();
void ascend();
void bitAnd();
void bitOr();
void bitXor();

}  // namespace e4
