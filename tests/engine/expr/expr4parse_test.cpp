// Parsing: the shape of the entry list, the function table's lookups, and every failure with its code
// and detail.
#include <string>

#include "engine/error4.h"
#include "engine/expr/expr4_fixture.h"
#include "engine/expr/expr4parse.h"
#include "engine/expr/expr4table.h"

namespace exprtest {
namespace {

int code_at(const EXPRCODE4* e, int i) { return expr4functions[e->info[i].functionIndex].code; }

// With a length of -1 the text may run on past the operator, so each case checks that the longest
// spelling wins: ">=1" must find ">=", not ">", and "**2" must find "**", not "*". The ".and." and
// ".Or." cases show that the match ignores case.
TEST(Expr4Table, OperatorLookupPrefersLongerSpellings) {
  struct Case { const char* text; const char* name; } cases[] = {
      {">=1", ">="}, {"=>1", "=>"}, {"<>1", "<>"}, {"<=1", "<="}, {"=<1", "=<"}, {"<1", "<"},
      {">1", ">"},   {"**2", "**"}, {"*2", "*"},   {"=1", "="},   {".and.", ".AND."}, {".Or.", ".OR."},
  };
  for (const Case& c : cases) {
    // Only rows from kE4FirstOperator to kE4LastOperator are searched, so a function or logical
    // constant with the same spelling cannot answer here.
    const int row = e4lookup(c.text, -1, kE4FirstOperator, kE4LastOperator);
    ASSERT_GE(row, 0) << c.text;
    EXPECT_STREQ(c.name, expr4functions[row].name) << c.text;
  }
  EXPECT_LT(e4lookup("?", -1, kE4FirstOperator, kE4LastOperator), 0);
  // Functions match their full length only: "OR" is not a prefix match of "ORDER".
  EXPECT_LT(e4lookup("ORDER(", 5, kE4FirstFunction, kE4LastFunction), 0);
  // With an explicit length of 2, only "or" is compared. Lower case still finds the function row,
  // whose code is kE4BitOr rather than the logical .OR. operator.
  EXPECT_EQ(kE4BitOr, expr4functions[e4lookup("or(", 2, kE4FirstFunction, kE4LastFunction)].code);
  // The text after ".not." is ignored, just as the "1" is after an operator.
  EXPECT_EQ(kE4Not, expr4functions[e4lookup(".not.x", -1, kE4FirstLogical, kE4LastLogical)].code);
  EXPECT_EQ(kE4True, expr4functions[e4lookup(".T.", -1, kE4FirstLogical, kE4LastLogical)].code);
}

// These are the table's invariants: every row has a routine, and a named row's nameLen equals its
// strlen. An unnamed row at or after kE4FirstLogical must repeat the code of the row just before
// it. Unnamed rows before kE4FirstLogical are not checked.
TEST(Expr4Table, VariantsFollowTheirNamedRow) {
  for (int row = 0; row < kE4RowCount; ++row) {
    const EXPR4FUNCTION& f = expr4functions[row];
    EXPECT_NE(nullptr, f.routine) << row;
    if (f.name != nullptr) {
      EXPECT_EQ(std::string(f.name).size(), f.nameLen) << f.name;
    } else if (row >= kE4FirstLogical) {
      EXPECT_EQ(expr4functions[row - 1].code, f.code) << "variant row " << row << " has no named row";
    }
  }
}

// A chain of the same operator becomes one n-ary entry. Three reads plus one AND give 4 entries,
// and the AND takes 3 parameters and spans 4 entries (itself and its operands).
TEST_F(ExprTable, NaryAndOrShapes) {
  EXPRCODE4* e = expr4parse(data_, "ACTIVE .AND. ACTIVE .AND. ACTIVE", nullptr);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(4, e->infoN);
  EXPECT_EQ(kE4And, code_at(e, 3));
  EXPECT_EQ(3, e->info[3].numParms);
  EXPECT_EQ(4, e->info[3].numEntries);
  expr4free(e);

  // Mixing .AND. with .OR. breaks the chain into binary entries in postfix order: ACTIVE, ACTIVE,
  // AND, ACTIVE, OR.
  e = expr4parse(data_, "ACTIVE .AND. ACTIVE .OR. ACTIVE", nullptr);
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(5, e->infoN);
  EXPECT_EQ(kE4And, code_at(e, 2));
  EXPECT_EQ(2, e->info[2].numParms);
  EXPECT_EQ(kE4Or, code_at(e, 4));
  EXPECT_EQ(2, e->info[4].numParms);
  expr4free(e);
}

// A number stops before ".AND."; the numeric field is converted to a double for "=".
TEST_F(ExprTable, FilterCompilesToConvertedReaders) {
  // This is postfix order: each operator follows its operands, and the final AND joins the two
  // halves. The lexer reads "1.AND." as the number 1 followed by ".AND.", not as "1." followed by
  // "AND.".
  EXPRCODE4* e = expr4parse(data_, "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=2", nullptr);
  ASSERT_NE(nullptr, e);
  ASSERT_EQ(9, e->infoN);
  const int expected[] = {kE4Recno, kE4LiteralNumber, kE4Ne, kE4Deleted, kE4Not,
                          kE4FieldNumDouble, kE4LiteralNumber, kE4Eq, kE4And};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(expected[i], code_at(e, i)) << i;
  EXPECT_EQ(kExpr4Logical, e->type);
  EXPECT_EQ(4, e->len);
  EXPECT_STREQ("RECNO()<>1.AND..NOT.DELETED().AND.STATUS=2", e->source);
  expr4free(e);
}

// A C field used as a key is read in place: the result points into the record buffer.
TEST_F(ExprTable, FieldKeyPointsIntoRecord) {
  EXPRCODE4* e = expr4parse(data_, "NAME", nullptr);
  ASSERT_NE(nullptr, e);
  char* result = nullptr;
  // The length of 10 is the width of NAME. The result pointer aliases the record, so the write
  // below is visible through result without evaluating again.
  ASSERT_EQ(10, expr4vary(e, &result));
  EXPECT_EQ(data_->record + d4field(data_, "NAME")->offset, result);
  std::memcpy(data_->record + d4field(data_, "NAME")->offset, "bob", 3);
  EXPECT_EQ(0, std::memcmp(result, "bobce", 5));
  expr4free(e);
}

TEST_F(ExprTable, UpperLeavesTheRecordAlone) {
  // The record is snapshotted first so the check can prove that UPPER converted a copy and not the
  // field bytes in the record.
  const std::string before(data_->record, static_cast<std::size_t>(data_->dataFile->recWidth));
  const Value v = eval("UPPER(APPNAME)");
  EXPECT_EQ("MAIL APP  ", v.bytes);
  EXPECT_EQ(before, std::string(data_->record, before.size()));
}

// A plain expression reads the memo at 1024 bytes: the content, then NULs to the end.
TEST_F(ExprTable, MemoFieldReadsContentsPaddedWithNul) {
  const Value v = eval("NOTES");
  ASSERT_EQ(1024, v.rc);
  EXPECT_EQ("hello memo", v.bytes.substr(0, 10));
  EXPECT_EQ(std::string(1014, '\0'), v.bytes.substr(10));
  // After a memo, "+" moves the NUL padding to the end.
  const Value joined = eval("NOTES+\"!\"");
  ASSERT_EQ(1025, joined.rc);
  EXPECT_EQ("hello memo!", joined.bytes.substr(0, 11));
  // A tag expression reads a memo at 240 bytes.
  int tag_stand_in = 0;
  // Once a tag pointer is passed, the same field is read at 240 bytes.
  const Value tagged = eval("NOTES", reinterpret_cast<TAGTREE4*>(&tag_stand_in));
  EXPECT_EQ(240, tagged.rc);
}

// A nullable expression's key is one byte longer than its value key, holding a null marker.
// STR(OPTNUM,3) gives 3+1=4, and OPTNUM gives its 8-byte numeric key plus 1, which is 9.
TEST_F(ExprTable, KeyLengthsAndNullTest) {
  struct Case { const char* text; int key_len; int nullable; } cases[] = {
      {"NAME", 10, 0}, {"STATUS", 8, 0}, {"BIRTH", 8, 0}, {"COUNT", 4, 0}, {"ACTIVE", 1, 0},
      {"STATUS+1", 8, 0}, {"PRICE", 8, 0}, {"STAMP", 8, 0}, {"OPTNUM", 9, 1}, {"STR(OPTNUM,3)", 4, 1},
  };
  for (const Case& c : cases) {
    EXPRCODE4* e = expr4parse(data_, c.text, nullptr);
    ASSERT_NE(nullptr, e) << c.text;
    EXPECT_EQ(c.key_len, expr4keyLen(e)) << c.text;
    EXPECT_EQ(c.nullable, expr4nullable(e)) << c.text;
    expr4free(e);
  }
  EXPRCODE4* e = expr4parse(data_, "OPTNUM", nullptr);
  ASSERT_NE(nullptr, e);
  EXPR4KEYVALUE key{};
  // expr4key returns the 5 bytes of field text with type kExpr4NumText, so the 8-byte numeric form
  // comes only from a later key conversion.
  ASSERT_EQ(5, expr4key(e, &key));
  EXPECT_EQ(0, key.isNull);
  EXPECT_EQ(1, key.nullable);
  EXPECT_EQ(kExpr4NumText, key.type);
  std::string rec = record_one();
  // The null flags live in the last field of the record.
  const FIELDREF4* flags = &data_->fields[data_->dataFile->nFields - 1];
  rec[static_cast<std::size_t>(flags->offset)] = 1;  // OPTNUM is the first nullable field: bit 0
  go(rec, 1);
  // The length stays 5 when the value is null; only isNull changes.
  ASSERT_EQ(5, expr4key(e, &key));
  EXPECT_EQ(1, key.isNull);
  e->tagCandidate = 1;  // a candidate tag's keys carry no null marker
  int tag_stand_in = 0;
  e->tag = reinterpret_cast<TAGTREE4*>(&tag_stand_in);
  // With a tag attached and marked candidate, the 9 from above drops to 8.
  EXPECT_EQ(8, expr4keyLen(e));
  expr4free(e);
}

struct ErrorCase {
  const char* text;
  int code;
  int location;
  const char* detail;  // first description text; null: the expression text
};

// For each case, the parse must fail, leave the output null and raise exactly one error with the
// expected code, location and text1.
TEST_F(ExprTable, ParseErrorsAreRaisedWithTheirDetail) {
  std::string long_literal = "\"" + std::string(600, 'x') + "\"";
  // Forty nested parentheses fail with kErrMemory, as do the 600-character literal and fifty
  // chained .NOT.s.
  std::string deep = std::string(40, '(') + "1" + std::string(40, ')');
  std::string nots;
  for (int i = 0; i < 50; ++i) nots += ".NOT.";
  nots += ".T.";
  std::string many = ".T.";
  // This builds 20 operands joined by 19 .AND.s. A chain this long fails as kErrOverflow, while
  // the three-operand chain above compiles.
  for (int i = 0; i < 19; ++i) many += ".AND..T.";
  const ErrorCase cases[] = {
      {"NOSUCH->NAME", kErrDataName, loc4::expr4parse, "NOSUCH"},
      {"IIF(ACTIVE,\"1\",\"00\")", kErrIifLength, loc4::expr4parse, nullptr},
      {"STR(APPID,STATUS)", kErrNotConstant, loc4::expr4parse, nullptr},
      {"SUBSTR(NAME,1+1)", kErrNotConstant, loc4::expr4parse, nullptr},
      {"UPPER(NAME,NAME)", kErrNumParms, loc4::exprFunction, "UPPER"},
      {"LEFT(NAME)", kErrNumParms, loc4::exprFunction, "LEFT"},
      {"STR()", kErrNumParms, loc4::exprFunction, "STR"},
      {"DATE(1)", kErrNumParms, loc4::exprFunction, "DATE"},
      {many.c_str(), kErrOverflow, loc4::expr4parse, nullptr},
      {"STR(1,2000000)", kErrOverflow, loc4::expr4parse, nullptr},
      {"UPPER(NAME", kErrRightMissing, loc4::expr4parse, nullptr},
      {"(1+2", kErrRightMissing, loc4::expr4parse, nullptr},
      {"NAME + 1", kErrTypeSub, loc4::expr4parse, nullptr},
      {"ACTIVE .AND. 1", kErrTypeSub, loc4::expr4parse, nullptr},
      {"PIC", kErrTypeSub, loc4::fieldTypeUnknown, nullptr},
      {"NOSUCHFN(1)", kErrUnrecFunction, loc4::expr4parse, nullptr},
      {"NAME ? 1", kErrUnrecOperator, loc4::expr4parse, nullptr},
      {"NAME.FOO", kErrUnrecOperator, loc4::expr4parse, nullptr},
      {"1 +", kErrUnrecValue, loc4::expr4parse, nullptr},
      {"-NAME", kErrUnrecValue, loc4::expr4parse, nullptr},
      {"ABCDEFGHIJK", kErrUnrecValue, loc4::expr4parse, nullptr},
      {"", kErrUnrecValue, loc4::expr4parse, nullptr},
      {"\"abc", kErrUnterminated, loc4::expr4parse, nullptr},
      {"[abc", kErrUnterminated, loc4::expr4parse, nullptr},
      {long_literal.c_str(), kErrMemory, loc4::expr4parse, nullptr},
      {deep.c_str(), kErrMemory, loc4::expr4parse, nullptr},
      {nots.c_str(), kErrMemory, loc4::expr4parse, nullptr},
  };
  for (const ErrorCase& c : cases) {
    // The list is cleared on each pass so that raised()[0] always belongs to the current case.
    raised().clear();
    EXPRCODE4* e = nullptr;
    EXPECT_EQ(c.code, expr4parseCode(data_, c.text, nullptr, &e)) << c.text;
    EXPECT_EQ(nullptr, e);
    ASSERT_EQ(1u, raised().size()) << c.text;
    EXPECT_EQ(c.code, raised()[0].code) << c.text;
    EXPECT_EQ(c.location, raised()[0].location) << c.text;
    EXPECT_EQ(c.detail != nullptr ? c.detail : c.text, raised()[0].text1) << c.text;
  }
}

// With default settings, an unknown field name is raised once as kErrFieldName.
TEST_F(ExprTable, UnknownFieldAndNullArguments) {
  EXPECT_EQ(nullptr, expr4parse(data_, "NOSUCH", nullptr));
  ASSERT_EQ(1u, raised().size());
  EXPECT_EQ(kErrFieldName, raised()[0].code);

  raised().clear();
  // Once field lookups stop reporting, the single error comes from the parse and carries the whole
  // expression as text1.
  c4_.reportFieldNameErrors = 0;  // the parse reports it instead, with the expression
  EXPECT_EQ(nullptr, expr4parse(data_, "NOSUCH+1", nullptr));
  ASSERT_EQ(1u, raised().size());
  EXPECT_EQ(kErrFieldName, raised()[0].code);
  EXPECT_EQ("NOSUCH+1", raised()[0].text1);

  raised().clear();
  // A null table or a null text each raises its own kErrParmNull, which makes 2 in all.
  EXPECT_EQ(nullptr, expr4parse(nullptr, "1", nullptr));
  EXPECT_EQ(nullptr, expr4parse(data_, nullptr, nullptr));
  ASSERT_EQ(2u, raised().size());
  EXPECT_EQ(kErrParmNull, raised()[0].code);
  EXPECT_EQ(kErrParmNull, raised()[1].code);
}

// With expression errors silenced, every failure still returns a negative code and a null result.
// Nothing is raised and errorCode stays 0.
TEST_F(ExprTable, SilentWhenExpressionErrorsAreNotReported) {
  c4_.reportExprErrors = 0;
  const char* texts[] = {"NOSUCH", "1 +", "\"abc", "UPPER(NAME,NAME)", "NOSUCH->X"};
  for (const char* t : texts) {
    EXPRCODE4* e = nullptr;
    EXPECT_LT(expr4parseCode(data_, t, nullptr, &e), 0) << t;
    EXPECT_EQ(nullptr, e);
  }
  EXPECT_TRUE(raised().empty());
  EXPECT_EQ(0, c4_.errorCode);
  // Even a silenced lookup puts reportFieldNameErrors back to 1.
  EXPECT_EQ(1, c4_.reportFieldNameErrors);  // restored after the silenced lookup
}

TEST_F(ExprTable, TagExpressionsMayNotNameOtherAliases) {
  testsupport::write_file(dir_ / "OTHER.DBF",
                          dbftest::DbfBuilder().field("NAME", 'C', 5).records(1).bytes());
  TABLE4* other = d4open(&c4_, (dir_ / "OTHER.DBF").c_str());
  ASSERT_NE(nullptr, other);
  int tag_stand_in = 0;
  auto* tag = reinterpret_cast<TAGTREE4*>(&tag_stand_in);
  // A tag expression naming another alias fails with kErrTagExpr, raised at tagAliasReference.
  EXPECT_EQ(kErrTagExpr, eval("OTHER->NAME", tag).rc);
  ASSERT_EQ(1u, raised().size());
  EXPECT_EQ(loc4::tagAliasReference, raised()[0].location);
  // The table's own alias gives NAME's 10 bytes, and a plain expression can read OTHER's 5-byte
  // field.
  EXPECT_EQ(10, eval("EXPRTEST->NAME", tag).rc);  // its own alias is fine
  EXPECT_EQ(5, eval("OTHER->NAME").rc);           // and a plain expression may read other tables
  EXPECT_EQ(0, d4close(other));
}

TEST_F(ExprTable, TrueNeedsALogicalResult) {
  EXPRCODE4* e = expr4parse(data_, "NAME", nullptr);
  ASSERT_NE(nullptr, e);
  // expr4true on a character result returns kErrResult and raises one error at logicalExpected.
  EXPECT_EQ(kErrResult, expr4true(e));
  ASSERT_EQ(1u, raised().size());
  EXPECT_EQ(loc4::logicalExpected, raised()[0].location);
  expr4free(e);
}

TEST_F(ExprTable, ErrorStateRefusesWork) {
  EXPRCODE4* e = expr4parse(data_, "STATUS", nullptr);
  ASSERT_NE(nullptr, e);
  // With an unacknowledged error pending, evaluation returns kErrUnacknowledged and parsing
  // returns null without raising anything further.
  c4_.errorCode = kErrRead;
  char* result = nullptr;
  EXPECT_EQ(kErrUnacknowledged, expr4vary(e, &result));
  EXPECT_EQ(nullptr, expr4parse(data_, "STATUS", nullptr));
  EXPECT_TRUE(raised().empty());
  c4_.errorCode = 0;
  // After errorCode is cleared, a null expression is rejected with kErrParmNull.
  EXPECT_EQ(kErrParmNull, expr4vary(nullptr, &result));
  expr4free(e);
}

// expr4context points an expression at another handle of the same file.
TEST_F(ExprTable, ContextMovesToAnotherHandle) {
  // This lets the same file open on a second handle.
  c4_.refuseDuplicateOpen = 0;
  TABLE4* second = d4open(&c4_, (dir_ / "EXPRTEST.DBF").c_str());
  ASSERT_NE(nullptr, second);
  EXPRCODE4* e = expr4parse(data_, "NAME+STR(RECNO(),2)", nullptr);
  ASSERT_NE(nullptr, e);
  std::string rec = record_one();
  put(rec, "NAME", "zed");
  std::memcpy(second->record, rec.data(), rec.size());
  // Setting recNum to 3 makes RECNO() read 3 from the new handle.
  second->recNum = 3;
  ASSERT_EQ(0, expr4context(e, second));
  char* result = nullptr;
  ASSERT_EQ(12, expr4vary(e, &result));
  // The result is "zed" padded to NAME's 10 characters followed by STR(3,2), which is " 3", for a
  // total of 12.
  EXPECT_EQ("zed        3", std::string(result, 12));
  // A null handle is refused with kErrParmNull.
  EXPECT_EQ(kErrParmNull, expr4context(e, nullptr));
  expr4free(e);
  EXPECT_EQ(0, d4close(second));
}

}  // namespace
}  // namespace exprtest
