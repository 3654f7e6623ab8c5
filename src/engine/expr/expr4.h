#pragma once
// xBase expressions: compiling a key, filter or ordering text against an open data handle, and
// evaluating the compiled form against the handle's current record.
//
// A compiled expression (EXPRCODE4) is one allocation: the header, the entry list (EXPRSTEP4, postfix
// order), the constants area (string and number literals, date pictures) and a NUL-terminated copy of
// the text. Every entry has a fixed place for its result in one evaluation buffer, so evaluating is a
// single walk over the entries with no allocation.
//
// Value types are one-letter codes, used by the parser, the evaluator and the index layer:
//   C  character string, fixed length, bytes as stored          (its length)
//   W  wide-character field value (UTF-16 units), fixed length   (its length)
//   L  logical, a 4-byte int 1 or 0                              (4)
//   D  date as 8 characters CCYYMMDD                             (8)
//   d  date as a double day number, 0 = blank                    (8)
//   N  number as the stored decimal text of a numeric field      (field length; 8 reserved if shorter)
//   n  number as a double                                        (8)
//   I  4-byte little-endian signed integer field                 (4)
//   Y  currency: 8-byte signed integer, value times 10000        (8)
//   T  date-time: 4-byte day number, then 4-byte milliseconds    (8)
#include <cstdint>

struct CODE4;
struct TABLE4;
struct TABLEFILE4;
struct FIELDREF4;
struct TAGTREE4;

inline constexpr char kExpr4Char = 'C';
inline constexpr char kExpr4Wide = 'W';
inline constexpr char kExpr4Logical = 'L';
inline constexpr char kExpr4DateText = 'D';
inline constexpr char kExpr4DateDouble = 'd';
inline constexpr char kExpr4NumText = 'N';
inline constexpr char kExpr4Double = 'n';
inline constexpr char kExpr4Integer = 'I';
inline constexpr char kExpr4Currency = 'Y';
inline constexpr char kExpr4DateTime = 'T';

// An evaluation routine: reads the current entry and the pointer stack of the process-wide evaluation
// state (engine/expr/expr4eval.h) and replaces its operands' pointers by one pointer to its result.
using EXPR4ROUTINE = void (*)();

// One operand, operator or function call of a compiled expression.
struct EXPRSTEP4 {
  std::int16_t fieldNo;        // 1-based number of the field read, 0 otherwise
  FIELDREF4* field;            // the field read, null otherwise
  std::int32_t localData;      // 1 when the field belongs to the expression's own data handle
  std::intptr_t p;             // field readers, DEL(), DELETED(): address of the record-buffer pointer
                               // (char**); comparisons: 1 / 0 / -1 when the first operand is longer /
                               // as long / shorter; RECCOUNT(): the TABLEFILE4; otherwise 0
  std::int32_t len;            // result length in bytes
  std::int32_t numEntries;     // entries of the sub-expression ending here, itself included
  std::int32_t numParms;       // number of operands
  std::int32_t resultPos;      // offset of the result in the evaluation buffer
  std::int32_t i1;             // field readers: field offset in the record; literals: offset in the
                               // constants area; SUBSTR/LEFT/RIGHT: start; string comparisons: bytes
                               // compared; string "+"/"-": first operand length; DTOC/CTOD: offset of
                               // the date picture in the constants area; STR: decimals
  std::int32_t functionIndex;  // row of the function table
  EXPR4ROUTINE routine;        // that row's routine
};

// A compiled expression. Owned by whoever parsed it; released with expr4free.
struct EXPRCODE4 {
  EXPRSTEP4* info;             // the entries, inside this allocation
  std::int32_t infoN;          // number of entries
  const char* source;          // the text as given (copied, NUL-terminated)
  const char* constants;       // literals and date pictures, back to back
  std::int32_t len;            // result length in bytes
  std::int32_t type;           // result type letter
  TAGTREE4* tag;               // the tag file the expression belongs to; null for a plain expression
  const void* tagCollation;    // the tag file's collation descriptor (set by the index layer)
  TABLE4* data;                // the data handle read
  TABLEFILE4* dataFile;        // the data file shared by that handle's file
  CODE4* context;
  std::int32_t bufLen;         // evaluation buffer needed: largest result end plus 1
  std::uint8_t hasTrim;        // 1 when TRIM, LTRIM or ALLTRIM occurs: the result may end in NULs
  // Set by the index layer when the expression belongs to a tag (both 0 otherwise):
  std::uint8_t tagCandidate;   // the tag is a candidate tag, whose keys never carry a null marker
  std::int32_t keyCharBytes;   // 2 when the tag's collation makes two key bytes of each character
};

// Compiles text against data. tag is the tag file for a tag's key or filter, else null: a tag
// expression may not name other aliases and reads memo fields at a fixed length. Returns null on
// failure; the failure is raised through the context when its reportExprErrors is on and returned
// silently otherwise (use expr4parseCode to learn the code either way). A context already in an
// error state gives null at once.
[[nodiscard]] EXPRCODE4* expr4parse(TABLE4* data, const char* text, TAGTREE4* tag);
// The same, returning the result code (0 or negative) and the expression through *out (null on
// failure).
[[nodiscard]] int expr4parseCode(TABLE4* data, const char* text, TAGTREE4* tag, EXPRCODE4** out);
void expr4free(EXPRCODE4* expr);  // null is ignored

// The operands of a logical expression that is a top-level .AND. (A.AND.B.AND.C, no .OR. beside
// them), each compiled for data and tag as an expression of its own, into out[0..n): the whole is
// true exactly when every one of them is. Returns n (2 to max), or 0, with nothing in out, when the
// expression is not such an .AND., has more than max operands, or an operand does not compile into
// the same entries it has in the whole. Raises nothing; the caller frees what it receives.
[[nodiscard]] int expr4conjuncts(const EXPRCODE4* whole, TABLE4* data, TAGTREE4* tag, EXPRCODE4** out, int max);

// Evaluates expr against the current record of its data handle. Returns the result length and points
// *result at the value; negative on failure (-935 null argument, -1410 context in an error state).
// The value stays valid until the next evaluation or parse in the process, or until the record buffer
// changes: copy what you keep. Holds the process-wide evaluation lock while it runs.
[[nodiscard]] int expr4vary(EXPRCODE4* expr, char** result);

// Takes the evaluation lock for a stretch of many evaluations on this thread (an index build's pass
// over the records): until the matching expr4lockRelease, evaluations on this thread neither take
// nor give it back, and evaluations on other threads wait. Pairs nest. The lock is process-wide, so
// a caller holds it for a bounded stretch and gives it back between stretches.
void expr4lockHold();
void expr4lockRelease();

// 1 or 0 for a logical expression; negative on failure. Another result type raises -950.
[[nodiscard]] int expr4true(EXPRCODE4* expr);

// Comparisons of one field with numeric literals, decided together. A filter such as "STATUS=2" or
// "AMOUNT>=10.5" compiles into three entries: the field read as a number, the literal, the
// comparison. When several such expressions compare the same field (the tags of a table often
// differ only in the status they select), one read and conversion of the field serves them all, and
// each comparison is a single test of that value.
struct EXPR4COMPARISON {
  EXPRCODE4* expr;          // the expression taken apart
  const FIELDREF4* field;   // the field it compares
  double literal;           // the literal's value
  std::int32_t op;          // the comparison: 0 =, 1 # and <>, 2 >=, 3 <=, 4 >, 5 <
  std::int32_t fieldFirst;  // 1: field op literal; 0: literal op field
};
// Takes expr apart when it is exactly one comparison ("=", "#", "<>", "<", ">", "<=", ">=") of a
// field read as a number (numeric, float, integer, currency or double field) with a numeric
// literal, on either side: fills *out and returns 1. Returns 0, *out untouched, for any other
// expression. Take it apart after the expression's last expr4context, which may change the field.
[[nodiscard]] int expr4comparison(EXPRCODE4* expr, EXPR4COMPARISON* out);
// Decides n >= 1 comparisons of one field (taken apart by expr4comparison, all with the same field)
// for the current record, reading the field once: results[i] becomes 1 or 0, exactly what
// expr4true(tests[i].expr) gives. Returns 0; negative on failure: -935 for a null argument, -930
// when the tests compare different fields, -1410 when the context is in an error state. Holds the
// evaluation lock as expr4vary does.
[[nodiscard]] int expr4trueComparisons(const EXPR4COMPARISON* tests, int n, signed char* results);

// An evaluated value as the index layer receives it to turn into key bytes.
struct EXPR4KEYVALUE {
  const char* ptr;     // the value (valid as for expr4vary)
  std::int32_t len;    // its length (the expression's len)
  std::int32_t type;   // its type letter
  std::uint8_t hasTrim;  // trailing NULs came from a trim function (they stand for blanks)
  std::uint8_t nullable; // the key carries a leading null marker byte (see expr4nullable)
  std::uint8_t isNull;   // the value is null in the current record
};
// Evaluates a key expression and describes the value; the index layer converts it into key bytes.
// Returns the value's length or a negative error.
[[nodiscard]] int expr4key(EXPRCODE4* expr, EXPR4KEYVALUE* value);
// The length of the index key made from expr: 8 for D, N, T, Y, n; 4 for I; 1 for L; otherwise len
// times keyCharBytes (at least 1); plus 1 when expr4nullable.
[[nodiscard]] int expr4keyLen(const EXPRCODE4* expr);
// 1 when some field the expression reads allows nulls and the tag (if any) is not a candidate tag.
[[nodiscard]] int expr4nullable(const EXPRCODE4* expr);
// 1 when some nullable field the expression reads holds null in the current record.
[[nodiscard]] int expr4isNull(const EXPRCODE4* expr);

// Points expr at another handle of the same data file and makes data's record buffer the file's shared
// record buffer (which tag expressions read). Null data raises -935 and clears the shared pointer.
[[nodiscard]] int expr4context(EXPRCODE4* expr, TABLE4* data);

inline int expr4len(const EXPRCODE4* expr) { return expr->len; }
inline int expr4type(const EXPRCODE4* expr) { return expr->type; }
inline const char* expr4source(const EXPRCODE4* expr) { return expr->source; }
