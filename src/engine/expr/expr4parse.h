#pragma once
// The parser's internal steps, shared by the parse (expr4parse.cpp), the type pass (expr4massage.cpp)
// and their tests.
//
// Parsing is a shunting-yard pass: operands go straight to the entry list, operators wait on a fixed
// operator stack until an operator of lower priority, a ")" or a "," arrives. The entry list is then
// checked and laid out by e4massage. Both fixed areas refuse to grow: the operator stack holds 32
// values, the constants area 512 bytes; running out fails with -920 "Out of Memory", so no text can
// make the parser write past them. The text is read only up to its length.
#include <cstdint>

#include "engine/expr/expr4.h"

inline constexpr int kE4OperatorStackBytes = 128;  // 32 values
inline constexpr int kE4ConstantsBytes = 512;
inline constexpr int kE4MaxOpen = 20;       // results open at once during evaluation
inline constexpr int kE4MaxNesting = 40;    // nested values (brackets, calls, .NOT.) in one text
inline constexpr int kE4MaxResultLen = 1 << 20;  // largest result or evaluation buffer we lay out

// Markers kept on the operator stack beside table rows.
inline constexpr std::int32_t kE4MarkBracket = -5;  // "(" or the start of an argument list
inline constexpr std::int32_t kE4MarkMoreOperands = -6;  // one more operand for the .AND./.OR. below
inline constexpr std::int32_t kE4MarkEmpty = -3;    // what a pop of an empty stack yields

// A fixed byte stack: the operator stack (32-bit values) and the constants area.
struct S4STACK {
  char* ptr;
  int len;  // capacity in bytes
  int pos;  // bytes in use
};

struct EXPR4PARSE {
  CODE4* context;
  TABLE4* data;
  TAGTREE4* tag;
  // The scanner: the text is read only at positions below len.
  const char* text;
  int pos;
  int len;
  int nesting;
  S4STACK op;
  S4STACK constants;
  char opBytes[kE4OperatorStackBytes];
  char constantBytes[kE4ConstantsBytes];
  // The entry list, grown as needed.
  EXPRSTEP4* steps;
  int stepN;
  int stepCap;
  std::uint8_t hasTrim;
  int rc;  // the first failure; later ones are not reported again
};

// Pushes n bytes; -920 (reported) when they do not fit, nothing pushed.
[[nodiscard]] int s4stackPushStr(EXPR4PARSE* parse, S4STACK* s, const void* bytes, int n);
[[nodiscard]] int s4stackPushInt(EXPR4PARSE* parse, std::int32_t value);  // operator stack
std::int32_t s4stackPop(S4STACK* s);  // kE4MarkEmpty when empty
std::int32_t s4stackCur(const S4STACK* s);

[[nodiscard]] int expr4parseExpr(EXPR4PARSE* parse);
[[nodiscard]] int expr4parseValue(EXPR4PARSE* parse);
[[nodiscard]] int expr4parseFunction(EXPR4PARSE* parse, const char* name, int nameLen);
// The operator row at the current position (advancing past it), kE4NoOperator at the end of the
// expression (end of text, ")" or ","), or a negative error.
inline constexpr int kE4NoOperator = -2;
[[nodiscard]] int e4getOperator(EXPR4PARSE* parse);
[[nodiscard]] int opToExpr(EXPR4PARSE* parse);
[[nodiscard]] int e4addConstant(EXPR4PARSE* parse, int row, const void* bytes, int n);
// Appends an entry for a table row (numParms from the row, 2 for a run of .AND./.OR.); returns its
// index or a negative error. The entry list grows by ten entries at a time.
[[nodiscard]] int e4functionAdd(EXPR4PARSE* parse, int row);
// The type pass: picks variants, converts field readers, fixes lengths and lays out the results.
// Returns the evaluation buffer length the expression needs (positive), or a negative error.
[[nodiscard]] int e4massage(EXPR4PARSE* parse);

// Records a failure (the first one only): raised through the context with the given location and
// detail texts when the context reports expression errors, silent otherwise. Returns code.
int e4parseError(EXPR4PARSE* parse, int code, int location, const char* text1, const char* text2);
