// Interoperability with an independent implementation of the formats: Debian's python3-dbf reads the
// tables this engine creates and fills, and this engine reads the tables python3-dbf writes.
#include <gtest/gtest.h>

#include <string>

#include "records_support.h"

namespace {

using recordstest::EngineTest;

class Interop : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The probe only asks whether the dbf module imports, so a missing library skips each test of
    // this fixture instead of failing it.
    const auto probe = testsupport::run_process({"/usr/bin/python3", "-c", "import dbf"});
    if (probe.exit_code != 0) GTEST_SKIP() << "python3-dbf is not installed (scripts/deps.sh)";
  }
  testsupport::ProcessResult python(const std::string& script) {
    // The scripts run in the fixture's folder, so bare names such as 'shared.dbf' reach the files
    // the engine writes there.
    return testsupport::run_process({"/usr/bin/python3", "-c", script}, {}, dir.path());
  }
};

TEST_F(Interop, EngineTablesReadByPythonDbf) {
  TABLE4* t = create("shared", {{"NAME", 'C', 12, 0, 0},
                                {"AMOUNT", 'N', 9, 2, 0},
                                {"COUNT", 'N', 5, 0, 0},
                                {"DAY", 'D', 0, 0, 0},
                                {"OK", 'L', 0, 0, 0},
                                {"NOTES", 'M', 0, 0, 0}});
  ASSERT_NE(nullptr, t);
  // DAY is given as a day number; the expected output shows 2457754 read as 2016-12-31 and 2415021
  // as 1900-01-01.
  const struct {
    const char* name;
    double amount;
    long count;
    long day;
    const char* ok;
    std::string notes;
  } rows[] = {
      {"Anna", 1234.5, 42, 2457754, "T", "first memo"},
      {"Bernd", -0.25, -7, 2415021, "F", std::string(700, 'x') + "\r\nend"},
      {"", 0, 0, 0, " ", ""},
  };
  for (const auto& r : rows) {
    ASSERT_EQ(0, d4appendStart(t));
    d4blank(t);
    f4assign(d4field(t, "NAME"), r.name);
    // The row with an empty name leaves AMOUNT and COUNT as d4blank left them, and the script
    // reads those blanks as None; its DAY of 0 and OK of blank come back as None too.
    if (r.name[0] != '\0') {
      f4assignDouble(d4field(t, "AMOUNT"), r.amount);
      f4assignLong(d4field(t, "COUNT"), r.count);
    }
    f4assignLong(d4field(t, "DAY"), r.day);
    f4assign(d4field(t, "OK"), r.ok);
    ASSERT_EQ(0, f4memoAssign(d4field(t, "NOTES"), r.notes.c_str()));
    ASSERT_EQ(0, d4append(t));
  }
  // A rewrite of the second memo that no longer fits its blocks, so that the memo file has a hole.
  ASSERT_EQ(0, d4go(t, 1));
  // 600 'y' plus '!' makes the 601 characters the script reports for Anna, replacing a
  // 10-character memo in record 1.
  ASSERT_EQ(0, f4memoAssign(d4field(t, "NOTES"), (std::string(600, 'y') + "!").c_str()));
  // Closing writes everything out before the other process opens the table.
  ASSERT_EQ(0, d4close(t));

  // Each row prints its memo length and first five and last four characters, so long memos are
  // checked without printing them whole; rstrip drops the blanks that pad the 12-byte name.
  const auto out = python(
      "import dbf\n"
      "t = dbf.Table('shared.dbf')\n"
      "t.open()\n"
      "for r in t:\n"
      "    n = r.notes\n"
      "    print(repr(r.name.rstrip()), r.amount, r.count, r.day, r.ok, len(n), repr(n[:5]), repr(n[-4:]))\n");
  ASSERT_EQ(0, out.exit_code) << out.err;
  // Bernd's memo is 700 'x' plus "\r\nend", 705 characters, whose last four are "\nend".
  EXPECT_EQ(
      "'Anna' 1234.5 42 2016-12-31 True 601 'yyyyy' 'yyy!'\n"
      "'Bernd' -0.25 -7 1900-01-01 False 705 'xxxxx' '\\nend'\n"
      "'' None None None None 0 '' ''\n",
      out.out);
}

TEST_F(Interop, PythonDbfTablesReadByTheEngine) {
  const auto out = python(
      "import dbf, datetime\n"
      "t = dbf.Table('made.dbf', 'name C(10); amount N(8,2); day D; ok L; notes M', dbf_type='fp')\n"
      "t.open(dbf.READ_WRITE)\n"
      "t.append(('abc', 12.5, datetime.date(2016, 12, 31), True, 'a memo text'))\n"
      "t.append(('', None, None, None, ''))\n"
      "t.append(('long', -3.75, datetime.date(1899, 12, 30), False, 'L' * 3000))\n"
      "t.close()\n");
  ASSERT_EQ(0, out.exit_code) << out.err;
  // The table written by the script is opened with the fixture's default settings.
  TABLE4* t = d4open(&c4, path("made.dbf").c_str());
  ASSERT_NE(nullptr, t) << c4.errorCode;
  EXPECT_EQ(3, d4recCount(t));
  const struct {
    const char* name;
    double amount;
    long day;
    char ok;
    std::string notes;
  } rows[] = {
      {"abc       ", 12.5, 2457754, 'T', "a memo text"},
      {"          ", 0, 0, '?', ""},  // the other program writes '?' for an unknown logical
      {"long      ", -3.75, 2415019, 'F', std::string(3000, 'L')},
  };
  int i = 0;
  // The loop stops on the first nonzero code from d4top or d4skip; the assertion on i keeps
  // rows[i] inside the three rows.
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1), ++i) {
    ASSERT_LT(i, 3);
    EXPECT_EQ(rows[i].name, field_text(t, "NAME")) << i;
    EXPECT_DOUBLE_EQ(rows[i].amount, f4double(d4field(t, "AMOUNT"))) << i;
    EXPECT_EQ(rows[i].day, f4long(d4field(t, "DAY"))) << i;
    // The raw byte of the logical field is compared, so the '?' written for the missing value is
    // seen as stored.
    EXPECT_EQ(rows[i].ok, *f4ptr(d4field(t, "OK"))) << i;
    FIELDREF4* notes = d4field(t, "NOTES");
    EXPECT_EQ(rows[i].notes, std::string(f4memoPtr(notes), f4memoLen(notes))) << i;
  }
  EXPECT_EQ(3, i);
  // The engine appends to the other program's table, and that program reads the record back.
  ASSERT_EQ(0, d4appendStart(t));
  d4blank(t);
  f4assign(d4field(t, "NAME"), "engine");
  f4assignDouble(d4field(t, "AMOUNT"), 7.25);
  ASSERT_EQ(0, f4memoAssign(d4field(t, "NOTES"), "added by the engine"));
  ASSERT_EQ(0, d4append(t));
  ASSERT_EQ(0, d4close(t));
  // t[2].notes checks that the 3000-byte memo written by the script still reads after the engine's
  // append added a memo of its own.
  const auto back = python(
      "import dbf\n"
      "t = dbf.Table('made.dbf')\n"
      "t.open()\n"
      "r = t[-1]\n"
      "print(len(t), repr(r.name.rstrip()), r.amount, repr(r.notes), repr(t[2].notes[:3]))\n");
  ASSERT_EQ(0, back.exit_code) << back.err;
  EXPECT_EQ("4 'engine' 7.25 'added by the engine' 'LLL'\n", back.out);
}

}  // namespace
