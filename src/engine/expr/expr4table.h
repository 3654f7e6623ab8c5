#pragma once
// The function table: one constant table that drives both the parser and the evaluator.
//
// Rows come in four ranges, in this order:
//   1. field and literal readers (no name, priority 0, no operands);
//   2. the logical constants and .NOT., searched together by prefix: .TRUE. .T. .FALSE. .F. .NOT.;
//   3. the binary operators, searched by prefix in row order, so ">=" is found before ">", "<>" and
//      "<=" before "<", "**" before "*", "=>" and "=<" before "=";
//   4. the functions, from CHR to the end, matched by name at their full length.
// Rows sharing a code are variants of one operator or function with other operand types. Only the
// first row of each spelling has a name; the parser starts there and moves on to the next row while
// the operand types do not fit, and fails once the code changes. A code of -1 ends the table.
//
// Per row: routine, name, code, name length, priority (higher binds tighter; 0 for functions, readers
// and constants), result type, parameter count (-1: two or more operands, all of the first parameter
// type) and up to three parameter types (0 where there is none).
#include <cstdint>
#include <iterator>

#include "engine/expr/expr4.h"
#include "engine/expr/expr4routines.h"

struct EXPR4FUNCTION {
  EXPR4ROUTINE routine;
  const char* name;
  std::int16_t code;
  std::uint8_t nameLen;
  std::int8_t priority;
  char type;
  std::int8_t numParms;
  char parmType[3];
};

// Codes of the rows the parser and the type pass refer to by meaning.
enum E4CODE : std::int16_t {
  kE4FieldInPlace = 0,   // C and W fields read in place
  kE4FieldCopy = 1,
  kE4FieldLogical = 2,
  kE4FieldDateDouble = 3,
  kE4FieldDate = 4,
  kE4FieldNumDouble = 5,
  kE4FieldNum = 6,
  kE4FieldMemo = 7,
  kE4LiteralNumber = 8,
  kE4LiteralString = 9,
  kE4True = 14,
  kE4False = 16,
  kE4Not = 18,
  kE4Or = 20,
  kE4And = 22,
  kE4Add = 25,
  kE4Sub = 30,
  kE4Eq = 40,
  kE4Ne = 50,
  kE4Ge = 60,
  kE4Le = 70,
  kE4Gt = 80,
  kE4Lt = 90,
  kE4Power = 100,
  kE4Multiply = 102,
  kE4Divide = 105,
  kE4Contains = 110,
  kE4Chr = 120,
  kE4Del = 130,
  kE4Str = 140,
  kE4Substr = 150,
  kE4Time = 160,
  kE4Upper = 170,
  kE4Dtos = 180,
  kE4Dtoc = 200,
  kE4Trim = 220,
  kE4Ltrim = 230,
  kE4Alltrim = 235,
  kE4Left = 240,
  kE4Right = 245,
  kE4Iif = 250,
  kE4Stod = 260,
  kE4Ctod = 270,
  kE4Date = 280,
  kE4Day = 290,
  kE4Month = 310,
  kE4Year = 340,
  kE4Deleted = 350,
  kE4Reccount = 360,
  kE4Recno = 370,
  kE4Val = 380,
  kE4Pageno = 410,
  kE4Descend = 420,
  kE4Ascend = 430,
  kE4Hhmm = 431,
  kE4Hhmmss = 432,
  kE4Ttos = 433,
  kE4BitAnd = 434,
  kE4BitOr = 435,
  kE4BitXor = 436,
  kE4Bitval = 437,
  kE4Dateval = 438,
  kE4FieldCurrency = 440,
  kE4FieldDouble = 441,
  kE4FieldInteger = 442,
  kE4FieldDateTime = 446,
  kE4FieldIntDouble = 447,
  kE4FieldCurrencyDouble = 448,
  kE4End = -1,
};

namespace e4table_detail {
using namespace e4;
#define E4ROW(routine, name, code, prio, type, parms, p1, p2, p3) \
  EXPR4FUNCTION{routine, name, code, static_cast<std::uint8_t>(sizeof(name) - 1), prio, type, parms, {p1, p2, p3}}
#define E4VAR(routine, code, prio, type, parms, p1, p2, p3) \
  EXPR4FUNCTION{routine, nullptr, code, 0, prio, type, parms, {p1, p2, p3}}
#define E4CMP(name, code, tmpl_op)                                  \
  E4ROW(compareStr<tmpl_op>, name, code, 6, 'L', 2, 'C', 'C', 0),   \
  E4VAR(compareDouble<tmpl_op>, code, 6, 'L', 2, 'n', 'n', 0),      \
  E4VAR(compareDouble<tmpl_op>, code, 6, 'L', 2, 'd', 'd', 0),      \
  E4VAR(compareCurrency<tmpl_op>, code, 6, 'L', 2, 'Y', 'Y', 0),    \
  E4VAR(compareDateTime<tmpl_op>, code, 6, 'L', 2, 'T', 'T', 0)
#define E4NE(name)                                                  \
  E4ROW(compareStr<kNe>, name, kE4Ne, 6, 'L', 2, 'C', 'C', 0),      \
  E4VAR(compareDouble<kNe>, kE4Ne, 6, 'L', 2, 'n', 'n', 0),         \
  E4VAR(compareDouble<kNe>, kE4Ne, 6, 'L', 2, 'd', 'd', 0),         \
  E4VAR(compareBytes4<kNe>, kE4Ne, 6, 'L', 2, 'L', 'L', 0),         \
  E4VAR(compareCurrency<kNe>, kE4Ne, 6, 'L', 2, 'Y', 'Y', 0),       \
  E4VAR(compareDateTime<kNe>, kE4Ne, 6, 'L', 2, 'T', 'T', 0)

inline constexpr EXPR4FUNCTION kRows[] = {
    // Field and literal readers.
    E4VAR(fieldInPlace, kE4FieldInPlace, 0, 'C', 0, 0, 0, 0),
    E4VAR(fieldInPlace, kE4FieldInPlace, 0, 'W', 0, 0, 0, 0),
    E4VAR(fieldInPlace, kE4FieldDate, 0, 'D', 0, 0, 0, 0),
    E4VAR(fieldInPlace, kE4FieldNum, 0, 'N', 0, 0, 0, 0),
    E4VAR(fieldInPlace, kE4FieldCurrency, 0, 'Y', 0, 0, 0, 0),
    E4VAR(fieldInPlace, kE4FieldDouble, 0, 'n', 0, 0, 0, 0),
    E4VAR(fieldInPlace, kE4FieldInteger, 0, 'I', 0, 0, 0, 0),
    E4VAR(fieldInPlace, kE4FieldDateTime, 0, 'T', 0, 0, 0, 0),
    E4VAR(fieldCopy, kE4FieldCopy, 0, 'C', 0, 0, 0, 0),
    E4VAR(fieldCopy, kE4FieldCopy, 0, 'W', 0, 0, 0, 0),
    E4VAR(fieldLogical, kE4FieldLogical, 0, 'L', 0, 0, 0, 0),
    E4VAR(fieldDateDouble, kE4FieldDateDouble, 0, 'd', 0, 0, 0, 0),
    E4VAR(fieldNumDouble, kE4FieldNumDouble, 0, 'n', 0, 0, 0, 0),
    E4VAR(fieldIntDouble, kE4FieldIntDouble, 0, 'n', 0, 0, 0, 0),
    E4VAR(fieldCurrencyDouble, kE4FieldCurrencyDouble, 0, 'n', 0, 0, 0, 0),
    E4VAR(fieldMemo, kE4FieldMemo, 0, 'C', 0, 0, 0, 0),
    E4VAR(literalNumber, kE4LiteralNumber, 0, 'n', 0, 0, 0, 0),
    E4VAR(literalString, kE4LiteralString, 0, 'C', 0, 0, 0, 0),
    // Logical constants and .NOT.
    E4ROW(logicalTrue, ".TRUE.", kE4True, 0, 'L', 0, 0, 0, 0),
    E4ROW(logicalTrue, ".T.", kE4True, 0, 'L', 0, 0, 0, 0),
    E4ROW(logicalFalse, ".FALSE.", kE4False, 0, 'L', 0, 0, 0, 0),
    E4ROW(logicalFalse, ".F.", kE4False, 0, 'L', 0, 0, 0, 0),
    E4ROW(logicalNot, ".NOT.", kE4Not, 5, 'L', 1, 'L', 0, 0),
    // Binary operators, in search order.
    E4ROW(logicalOr, ".OR.", kE4Or, 3, 'L', -1, 'L', 0, 0),
    E4ROW(logicalAnd, ".AND.", kE4And, 4, 'L', -1, 'L', 0, 0),
    E4ROW(concat, "+", kE4Add, 7, 'C', 2, 'C', 'C', 0),
    E4VAR(concat, kE4Add, 7, 'W', 2, 'W', 'W', 0),
    E4VAR(concatTrim, kE4Add, 7, 'C', 2, 'C', 'C', 0),
    E4VAR(addDoubles, kE4Add, 7, 'n', 2, 'n', 'n', 0),
    E4VAR(addDaysToDate, kE4Add, 7, 'd', 2, 'n', 'd', 0),
    E4VAR(addDateDays, kE4Add, 7, 'd', 2, 'd', 'n', 0),
    E4ROW(concatBlanks, "-", kE4Sub, 7, 'C', 2, 'C', 'C', 0),
    E4VAR(subDoubles, kE4Sub, 7, 'n', 2, 'n', 'n', 0),
    E4VAR(subDates, kE4Sub, 7, 'n', 2, 'd', 'd', 0),
    E4VAR(subDateDays, kE4Sub, 7, 'd', 2, 'd', 'n', 0),
    E4NE("#"),
    E4NE("<>"),
    E4CMP(">=", kE4Ge, kGe),
    E4CMP("=>", kE4Ge, kGe),
    E4CMP("<=", kE4Le, kLe),
    E4CMP("=<", kE4Le, kLe),
    E4ROW(compareStr<kEq>, "=", kE4Eq, 6, 'L', 2, 'C', 'C', 0),
    E4VAR(compareBytes4<kEq>, kE4Eq, 6, 'L', 2, 'L', 'L', 0),
    E4VAR(compareDouble<kEq>, kE4Eq, 6, 'L', 2, 'n', 'n', 0),
    E4VAR(compareDouble<kEq>, kE4Eq, 6, 'L', 2, 'd', 'd', 0),
    E4VAR(compareCurrency<kEq>, kE4Eq, 6, 'L', 2, 'Y', 'Y', 0),
    E4VAR(compareDateTime<kEq>, kE4Eq, 6, 'L', 2, 'T', 'T', 0),
    E4CMP(">", kE4Gt, kGt),
    E4CMP("<", kE4Lt, kLt),
    E4ROW(power, "^", kE4Power, 9, 'n', 2, 'n', 'n', 0),
    E4ROW(power, "**", kE4Power, 9, 'n', 2, 'n', 'n', 0),
    E4ROW(multiply, "*", kE4Multiply, 8, 'n', 2, 'n', 'n', 0),
    E4ROW(divide, "/", kE4Divide, 8, 'n', 2, 'n', 'n', 0),
    E4ROW(contains, "$", kE4Contains, 6, 'L', 2, 'C', 'C', 0),
    // Functions.
    E4ROW(chr, "CHR", kE4Chr, 0, 'C', 1, 'n', 0, 0),
    E4ROW(del, "DEL", kE4Del, 0, 'C', 0, 0, 0, 0),
    E4ROW(str, "STR", kE4Str, 0, 'C', 1, 'n', 0, 0),
    E4VAR(strWide, kE4Str, 0, 'C', 1, 'W', 0, 0),
    E4ROW(substr, "SUBSTR", kE4Substr, 0, 'C', 1, 'C', 0, 0),
    E4ROW(time, "TIME", kE4Time, 0, 'C', 0, 0, 0, 0),
    E4ROW(upper, "UPPER", kE4Upper, 0, 'C', 1, 'C', 0, 0),
    E4ROW(dtosText, "DTOS", kE4Dtos, 0, 'C', 1, 'D', 0, 0),
    E4VAR(dtosDouble, kE4Dtos, 0, 'C', 1, 'd', 0, 0),
    E4VAR(dtosText, kE4Dtos, 0, 'C', 1, 'C', 0, 0),
    E4ROW(dtocText, "DTOC", kE4Dtoc, 0, 'C', 1, 'D', 0, 0),
    E4VAR(dtocDouble, kE4Dtoc, 0, 'C', 1, 'd', 0, 0),
    E4ROW(trim, "TRIM", kE4Trim, 0, 'C', 1, 'C', 0, 0),
    E4ROW(ltrim, "LTRIM", kE4Ltrim, 0, 'C', 1, 'C', 0, 0),
    E4ROW(alltrim, "ALLTRIM", kE4Alltrim, 0, 'C', 1, 'C', 0, 0),
    E4ROW(substr, "LEFT", kE4Left, 0, 'C', 1, 'C', 0, 0),
    E4ROW(substr, "RIGHT", kE4Right, 0, 'C', 1, 'C', 0, 0),
    E4ROW(iif, "IIF", kE4Iif, 0, 'C', 3, 'L', 'C', 'C'),
    E4VAR(iif, kE4Iif, 0, 'n', 3, 'L', 'n', 'n'),
    E4VAR(iif, kE4Iif, 0, 'd', 3, 'L', 'd', 'd'),
    E4VAR(iif, kE4Iif, 0, 'L', 3, 'L', 'L', 'L'),
    E4ROW(stod, "STOD", kE4Stod, 0, 'd', 1, 'C', 0, 0),
    E4ROW(ctod, "CTOD", kE4Ctod, 0, 'd', 1, 'C', 0, 0),
    E4ROW(date, "DATE", kE4Date, 0, 'd', 0, 0, 0, 0),
    E4ROW(dayText, "DAY", kE4Day, 0, 'n', 1, 'D', 0, 0),
    E4VAR(dayDouble, kE4Day, 0, 'n', 1, 'd', 0, 0),
    E4ROW(monthText, "MONTH", kE4Month, 0, 'n', 1, 'D', 0, 0),
    E4VAR(monthDouble, kE4Month, 0, 'n', 1, 'd', 0, 0),
    E4ROW(yearText, "YEAR", kE4Year, 0, 'n', 1, 'D', 0, 0),
    E4VAR(yearDouble, kE4Year, 0, 'n', 1, 'd', 0, 0),
    E4ROW(deleted, "DELETED", kE4Deleted, 0, 'L', 0, 0, 0, 0),
    E4ROW(reccount, "RECCOUNT", kE4Reccount, 0, 'n', 0, 0, 0, 0),
    E4ROW(recno, "RECNO", kE4Recno, 0, 'n', 0, 0, 0, 0),
    E4ROW(val, "VAL", kE4Val, 0, 'n', 1, 'C', 0, 0),
    E4ROW(pageno, "PAGENO", kE4Pageno, 0, 'n', 0, 0, 0, 0),
    E4ROW(descend, "DESCEND", kE4Descend, 0, 'C', 1, 'C', 0, 0),
    E4VAR(descend, kE4Descend, 0, 'C', 1, 'N', 0, 0),
    E4VAR(descend, kE4Descend, 0, 'C', 1, 'd', 0, 0),
    E4VAR(descend, kE4Descend, 0, 'C', 1, 'L', 0, 0),
    E4VAR(descend, kE4Descend, 0, 'C', 1, 'T', 0, 0),
    E4VAR(descend, kE4Descend, 0, 'C', 1, 'I', 0, 0),
    E4VAR(descend, kE4Descend, 0, 'C', 1, 'Y', 0, 0),
    E4VAR(descend, kE4Descend, 0, 'C', 1, 'W', 0, 0),
    E4VAR(descend, kE4Descend, 0, 'C', 1, 'n', 0, 0),
    E4ROW(ascend, "ASCEND", kE4Ascend, 0, 'C', 1, 'C', 0, 0),
    E4VAR(ascend, kE4Ascend, 0, 'C', 1, 'W', 0, 0),
    E4VAR(ascend, kE4Ascend, 0, 'C', 1, 'N', 0, 0),
    E4VAR(ascend, kE4Ascend, 0, 'C', 1, 'D', 0, 0),
    E4VAR(ascend, kE4Ascend, 0, 'C', 1, 'd', 0, 0),
    E4VAR(ascend, kE4Ascend, 0, 'C', 1, 'L', 0, 0),
    E4VAR(ascend, kE4Ascend, 0, 'C', 1, 'I', 0, 0),
    E4VAR(ascend, kE4Ascend, 0, 'C', 1, 'T', 0, 0),
    E4VAR(ascend, kE4Ascend, 0, 'C', 1, 'Y', 0, 0),
    E4VAR(ascend, kE4Ascend, 0, 'C', 1, 'n', 0, 0),
    E4ROW(hhmm, "HHMM", kE4Hhmm, 0, 'n', 1, 'C', 0, 0),
    E4ROW(hhmmss, "HHMMSS", kE4Hhmmss, 0, 'n', 1, 'C', 0, 0),
    E4ROW(ttos, "TTOS", kE4Ttos, 0, 'C', 2, 'n', 'C', 0),
    E4ROW(bitAnd, "AND", kE4BitAnd, 0, 'n', 2, 'n', 'n', 0),
    E4ROW(bitOr, "OR", kE4BitOr, 0, 'n', 2, 'n', 'n', 0),
    E4ROW(bitXor, "XOR", kE4BitXor, 0, 'n', 2, 'n', 'n', 0),
    E4ROW(bitval, "BITVAL", kE4Bitval, 0, 'n', 1, 'C', 0, 0),
    E4ROW(dateval, "DATEVAL", kE4Dateval, 0, 'd', 1, 'n', 0, 0),
    E4VAR(nullptr, kE4End, 0, 0, 0, 0, 0, 0),
};
#undef E4ROW
#undef E4VAR
#undef E4CMP
#undef E4NE

// Index of the first row with the given code and type (0: any type); -1 when none.
constexpr int rowOf(int code, char type = 0) {
  for (int i = 0; kRows[i].code != kE4End; ++i)
    if (kRows[i].code == code && (type == 0 || kRows[i].type == type)) return i;
  return -1;
}
}  // namespace e4table_detail

inline constexpr const EXPR4FUNCTION* expr4functions = e4table_detail::kRows;
inline constexpr int kE4RowCount = static_cast<int>(std::size(e4table_detail::kRows)) - 1;  // without end

// The ranges searched by name.
inline constexpr int kE4FirstLogical = e4table_detail::rowOf(kE4True);
inline constexpr int kE4LastLogical = e4table_detail::rowOf(kE4Not);
inline constexpr int kE4FirstOperator = e4table_detail::rowOf(kE4Or);
inline constexpr int kE4LastOperator = e4table_detail::rowOf(kE4Contains);
inline constexpr int kE4FirstFunction = e4table_detail::rowOf(kE4Chr);
inline constexpr int kE4LastFunction = kE4RowCount - 1;

// Rows the parser and the type pass pick by meaning.
inline constexpr int kE4RowLiteralNumber = e4table_detail::rowOf(kE4LiteralNumber);
inline constexpr int kE4RowLiteralString = e4table_detail::rowOf(kE4LiteralString);
inline constexpr int kE4RowConcatTrim = e4table_detail::rowOf(kE4Add) + 2;
inline constexpr int kE4RowDtos = e4table_detail::rowOf(kE4Dtos);
static_assert(expr4functions[kE4RowConcatTrim].routine == e4::concatTrim);
static_assert(expr4functions[kE4LastLogical].priority == 5);
static_assert(expr4functions[kE4LastFunction].code == kE4Dateval);

// The row reading a field of the given type in place, as copy, or converted; -1 when none.
constexpr int e4rowOf(int code, char type = 0) { return e4table_detail::rowOf(code, type); }

// Finds the first row in first..last (stopping at the end row) with a name whose first letter, length
// and text match the first characters of text, upper-cased. len -1 accepts any name length (prefix
// match, for operators and logical constants); otherwise the name must be exactly len long. At most 8
// characters of text are examined; text may end before them. Returns the row or -1.
[[nodiscard]] int e4lookup(const char* text, int len, int first, int last);
