// Comparisons of one field with numeric literals decided together (expr4comparison,
// expr4trueComparisons): for every field content, damaged ones too, each decision is the one the
// expression's own walk (expr4true) gives and the one the number in the field calls for.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/dbf_builder.h"
#include "engine/expr/expr4.h"
#include "expr4_fixture.h"
#include "support/test_support.h"

namespace exprtest {
namespace {

constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();  // no independent answer

// One content of a field and the number it holds (kUnknown: only the two ways are compared).
struct Content {
  std::string bytes;  // the field's bytes, blank-padded to its length
  double value;
  bool null = false;  // the field's bit in the null flags is set
};

template <class T>
std::string binary(T v) {
  std::string b(sizeof v, '\0');
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// The literals compared with, as written and as the number they stand for.
const char* const kLiterals[] = {
    "0",   "-0", "0.1",   "-12.5",           "7",           "1000",
    "1.2", "12", "99999", "123456789012345", "-2147483648", "0.30000000000000004"};
const char* const kOps[] = {"=", "#", "<>", "<", ">", "<=", ">=", "=<", "=>"};

bool decide(const std::string& op, double a, double b) {
  if (op == "=") return a == b;
  if (op == "#" || op == "<>") return a != b;
  if (op == "<") return a < b;
  if (op == ">") return a > b;
  if (op == "<=" || op == "=<") return a <= b;
  return a >= b;
}

class ExprComparisons : public ::testing::Test {
 protected:
  void SetUp() override {
    raised().clear();
    ASSERT_EQ(0, code4init(&c4_));
    c4_.errorHook = capture_error;
    const std::string dbf = dbftest::DbfBuilder()
                                .version(kDbfVersionExtended)
                                .field("N1", 'N', 1)
                                .field("N4", 'N', 4, 1)
                                .field("F12", 'F', 12, 3)
                                .field("N20", 'N', 20, 5)
                                .field("N30", 'N', 30, 10)
                                .field("INT", 'I', 4)
                                .field("CUR", 'Y', 8, 4)
                                .field("DBL", 'B', 8)
                                .field("OPT", 'N', 5, 0, kDbfFieldFlagNullable)
                                .field("OTHER", 'N', 5)
                                .field("_NullFlags", '0', 1)
                                .records(1)
                                .bytes();
    testsupport::write_file(dir_ / "CMP.DBF", dbf);
    data_ = d4open(&c4_, (dir_ / "CMP.DBF").c_str());
    ASSERT_NE(nullptr, data_);
  }

  void TearDown() override {
    if (data_ != nullptr) {
      EXPECT_EQ(0, d4close(data_));
    }
    EXPECT_EQ(0, code4shutdown(&c4_));
  }

  // Record 1 with every field blank but `field`, which holds content.
  void put(const char* field, const Content& content) {
    std::string rec(data_->recordBlank, static_cast<std::size_t>(data_->dataFile->recWidth));
    FIELDREF4* f = d4field(data_, field);
    ASSERT_NE(nullptr, f) << field;
    std::string v = content.bytes.substr(0, static_cast<std::size_t>(f->len));
    v.resize(static_cast<std::size_t>(f->len), ' ');
    rec.replace(static_cast<std::size_t>(f->offset), v.size(), v);
    if (content.null) {
      ASSERT_GE(f->nullBit, 0);
      const FIELDREF4& flags = data_->fields[data_->dataFile->nFields - 1];  // the null flags
      ASSERT_EQ('0', flags.type);
      char& byte = rec[static_cast<std::size_t>(flags.offset + f->nullBit / 8)];
      byte = static_cast<char>(byte | (1 << (f->nullBit % 8)));
    }
    std::memcpy(data_->record, rec.data(), rec.size());
    data_->recNum = 1;
  }

  // Every comparison of field with every literal, both ways round, decided for every content: by
  // the batch, by each expression's walk, and (where the content's number is known) by the number.
  void check_field(const char* field, const std::vector<Content>& contents) {
    std::vector<EXPRCODE4*> exprs;
    std::vector<std::string> texts;
    std::vector<EXPR4COMPARISON> tests;
    for (const char* lit : kLiterals)
      for (const char* op : kOps)
        for (int fieldFirst = 1; fieldFirst >= 0; --fieldFirst) {
          const std::string text =
              fieldFirst ? std::string(field) + op + lit : std::string(lit) + op + field;
          EXPRCODE4* e = nullptr;
          ASSERT_EQ(0, expr4parseCode(data_, text.c_str(), nullptr, &e)) << text;
          EXPR4COMPARISON t{};
          ASSERT_EQ(1, expr4comparison(e, &t)) << text;
          EXPECT_EQ(d4field(data_, field), t.field) << text;
          EXPECT_EQ(fieldFirst, t.fieldFirst) << text;
          exprs.push_back(e);
          texts.push_back(text);
          tests.push_back(t);
        }
    std::vector<signed char> results(tests.size(), -1);
    for (const Content& c : contents) {
      put(field, c);
      SCOPED_TRACE(std::string(field) + " holding '" + c.bytes + "'");
      ASSERT_EQ(0,
                expr4trueComparisons(tests.data(), static_cast<int>(tests.size()), results.data()));
      std::size_t k = 0;
      for (const char* lit : kLiterals)
        for (const char* op : kOps)
          for (int fieldFirst = 1; fieldFirst >= 0; --fieldFirst, ++k) {
            const int walk = expr4true(exprs[k]);
            EXPECT_EQ(walk, results[k]) << texts[k];
            if (std::isnan(c.value)) continue;
            const double l = std::strtod(lit, nullptr);
            const bool want = fieldFirst ? decide(op, c.value, l) : decide(op, l, c.value);
            EXPECT_EQ(want ? 1 : 0, walk) << texts[k];
          }
      // Each expression alone decides the same as in the batch.
      for (std::size_t i = 0; i < tests.size(); i += 7) {
        signed char one = -1;
        ASSERT_EQ(0, expr4trueComparisons(&tests[i], 1, &one));
        EXPECT_EQ(results[i], one) << texts[i];
      }
    }
    for (EXPRCODE4* e : exprs) expr4free(e);
  }

  testsupport::TempDir dir_;
  CODE4 c4_{};
  TABLE4* data_ = nullptr;
};

// Numeric text as numeric fields hold it, sound and damaged: blanks, a lone sign, "**" (a value
// that did not fit), letters, several points, exponents, white space, -0, values no double holds
// exactly, more digits than a double keeps.
const std::vector<Content> kTexts = {
    {"", 0},
    {"0", 0},
    {"-0", 0},
    {"-0.000", 0},
    {"-", 0},
    {"**", 0},
    {"*****", 0},
    {"ab", 0},
    {"1.2.3", 1.2},
    {"12-3", 12},
    {"  1e3", 1000},
    {"1E3", 1000},
    {"\t 7", 7},
    {"0x1A", 0},
    {"  inf", 0},
    {"7", 7},
    {"-7", -7},
    {"  -12.50", -12.5},
    {"12.5", 12.5},
    {"0.1", 0.1},
    {" .1", 0.1},
    {"-.5", -0.5},
    {"+3.25", 3.25},
    {"1.", 1},
    {"99999", 99999},
    {"1000.0", 1000},
    {"0.30000000000000004", 0.30000000000000004},
    {"123456789012345", 123456789012345.0},
    {"1234567890123456789", 1234567890123456789.0},
    {"-2147483648", -2147483648.0},
    {"   1.2000000000000001", 1.2000000000000001},
    {"0000000000000012", 12},
    {"12 ", 12},
    {"1 2", 1},
};

TEST_F(ExprComparisons, NumericTextOfEveryWidth) {
  for (const char* field : {"N1", "N4", "F12", "N20", "N30", "OTHER"}) {
    // What the field keeps of each text: its first len bytes; the number known only when whole.
    const int len = d4field(data_, field)->len;
    std::vector<Content> cut;
    for (const Content& c : kTexts)
      cut.push_back({c.bytes, static_cast<int>(c.bytes.size()) <= len ? c.value : kUnknown});
    check_field(field, cut);
  }
  EXPECT_TRUE(raised().empty());
}

TEST_F(ExprComparisons, BinaryFields) {
  check_field("INT", {{binary<std::int32_t>(0), 0},
                      {binary<std::int32_t>(-1), -1},
                      {binary<std::int32_t>(7), 7},
                      {binary<std::int32_t>(12), 12},
                      {binary<std::int32_t>(INT32_MIN), -2147483648.0},
                      {binary<std::int32_t>(INT32_MAX), 2147483647.0}});
  // Currency holds the value times 10000.
  check_field("CUR", {{binary<std::int64_t>(0), 0},
                      {binary<std::int64_t>(1000), 0.1},
                      {binary<std::int64_t>(-125000), -12.5},
                      {binary<std::int64_t>(70000), 7},
                      {binary<std::int64_t>(-1), -0.0001},
                      {binary<std::int64_t>(INT64_MAX), kUnknown},
                      {binary<std::int64_t>(INT64_MIN), kUnknown}});
  check_field("DBL", {{binary<double>(0.0), 0},
                      {binary<double>(-0.0), 0},
                      {binary<double>(0.1), 0.1},
                      {binary<double>(-12.5), -12.5},
                      {binary<double>(1000), 1000},
                      {binary<double>(DBL_MAX), DBL_MAX},
                      {binary<double>(-std::numeric_limits<double>::infinity()), kUnknown},
                      {binary<double>(std::numeric_limits<double>::quiet_NaN()), kUnknown},
                      {binary<double>(DBL_MIN / 4), DBL_MIN / 4}});
  EXPECT_TRUE(raised().empty());
}

// A field whose null bit is set is compared by what it holds, as the walk compares it.
TEST_F(ExprComparisons, NullField) {
  check_field("OPT", {{"  123", 123, true}, {"", 0, true}, {"**", 0, true}, {"  -12", -12, false}});
  EXPECT_TRUE(raised().empty());
}

// Only one comparison of a field read as a number with a numeric literal is taken apart.
TEST_F(ExprComparisons, OtherFormsAreNotTakenApart) {
  for (const char* text : {"N4+0=1", "N4=OTHER", "1=1", "N4=1.AND.OTHER=2", ".NOT.N4=1",
                           "RECNO()=1", "STR(N4,4)='   1'", "N4=VAL('1')", "IIF(N4=1,.T.,.F.)"}) {
    EXPRCODE4* e = nullptr;
    ASSERT_EQ(0, expr4parseCode(data_, text, nullptr, &e)) << text;
    EXPR4COMPARISON t{};
    t.op = 99;
    EXPECT_EQ(0, expr4comparison(e, &t)) << text;
    EXPECT_EQ(99, t.op) << text;  // untouched
    expr4free(e);
  }
  EXPECT_EQ(0, expr4comparison(nullptr, nullptr));
}

// Comparisons of different fields are refused, as are null arguments and a context in an error
// state; nothing is decided then.
TEST_F(ExprComparisons, Refusals) {
  EXPRCODE4* a = expr4parse(data_, "N4=1", nullptr);
  EXPRCODE4* b = expr4parse(data_, "OTHER=1", nullptr);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPR4COMPARISON tests[2];
  ASSERT_EQ(1, expr4comparison(a, &tests[0]));
  ASSERT_EQ(1, expr4comparison(b, &tests[1]));
  signed char results[2] = {-1, -1};
  EXPECT_EQ(-930, expr4trueComparisons(tests, 2, results));
  EXPECT_EQ(-935, expr4trueComparisons(nullptr, 1, results));
  EXPECT_EQ(-935, expr4trueComparisons(tests, 0, results));
  EXPECT_EQ(-935, expr4trueComparisons(tests, 1, nullptr));
  EXPECT_EQ(-1, results[0]);
  ASSERT_FALSE(raised().empty());
  EXPECT_EQ(-930, raised().front().code);
  c4_.errorCode = -1;  // an error not yet acknowledged
  EXPECT_EQ(-1410, expr4trueComparisons(tests, 1, results));
  c4_.errorCode = 0;
  EXPECT_EQ(-1, results[0]);
  expr4free(a);
  expr4free(b);
}

}  // namespace
}  // namespace exprtest
