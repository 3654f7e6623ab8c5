// Opening and creating tables by option: access, quiet opens, creation and replacement, unique names
// and aliases, temporary tables, option errors and field verification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/platform.h"
#include "table/generated_tables.h"
#include "table/table.h"
#include "table_fixture.h"

using testsupport::Child;

namespace {

// A single numeric KEY field of width 10, closed by an all-null entry like every field list here;
// tests use it where declared fields are needed but their shape does not matter.
const FIELDDEF4 kKeyOnly[] = {{"KEY", 'N', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};

// Another program opening a file shared for reading and writing: "opened" or "sharing".
TEST_CHILD(try_shared) {
  PlatFile* f = nullptr;
  const PlatErr err = plat_open(args.at(0).c_str(), PlatAccess::read_write, PlatShare::read_write, &f);
  // Any error other than a sharing refusal becomes "other", which no case expects, so the parent's
  // expect() fails on it.
  channel.send(err == PlatErr::none ? "opened" : (err == PlatErr::sharing ? "sharing" : "other"));
  (void)plat_close(f);
  return 0;
}

// Any error from the attribute lookup counts as the file not existing.
bool exists(const std::string& path) {
  PlatAttributes a;
  return plat_attributes(path.c_str(), &a) == PlatErr::none;
}

// Only regular files are listed, so a subdirectory such as "temp" never adds to a count; the order
// is the directory iterator's, so callers compare sizes or search rather than rely on order.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  return names;
}

using TableOpenTest = TableTest;

TEST_F(TableOpenTest, QuietOpenOfAMissingTableThenCreate) {
  // The constructor already tries an open with these options; isOpen() being false shows the
  // missing file was not created.
  Indexing_1_2_0_0Class t(db, 0xd08);
  EXPECT_FALSE(t.isOpen());
  // The explicit open returns 70 rather than a negative error, and the session stays empty, which
  // is what makes this open quiet.
  EXPECT_EQ(70, t.open(0xd08));
  EXPECT_EQ("", session.take());
  // With 0xc05 the same object creates the file, which now has the one generated field.
  ASSERT_EQ(0, t.open(0xc05));
  ASSERT_TRUE(t.isOpen());
  EXPECT_TRUE(exists(dbPath + "/indexing.dbf"));
  EXPECT_EQ(1, t.fieldCount());
  // The generated member STATE is the very Field4 at index 0, not a copy.
  EXPECT_EQ(&t.STATE, &t.field(0));
  ASSERT_EQ(0, t.beginAppend());
  t.STATE.assignInteger(3);
  ASSERT_EQ(0, t.commit());
  EXPECT_EQ(1, t.recordCount());

  // A second instance with the same options as the failed one now finds the file and opens it.
  Indexing_1_2_0_0Class again(db, 0xd08);
  ASSERT_TRUE(again.isOpen());
  ASSERT_EQ(0, again.first());
  EXPECT_EQ(3, again.STATE.asLong());
  EXPECT_EQ("", session.take());
}

TEST_F(TableOpenTest, ReplaceCreatesOverAnExistingFile) {
  writeTable("ACCOUNTS.DBF", dbftest::DbfBuilder().field("OTHER", 'C', 3).records(3));
  // The file had three records and an OTHER field; afterwards it has none and KEY is field 1, so
  // 0x406 built a new table over the old file.
  DBTable t(db, "accounts.dbf", 0x406, kKeyOnly, nullptr);
  ASSERT_TRUE(t.isOpen());
  EXPECT_EQ(0, t.recordCount());
  EXPECT_STREQ("KEY", d4fieldJ(t.data, 1)->name);
  EXPECT_EQ("", session.take());

  // Open or create (7) keeps an existing table.
  DBTable kept(db, "accounts.dbf", 0x807, kKeyOnly, nullptr);
  ASSERT_TRUE(kept.isOpen());
}

// Each case opens the file under one database lock mode, then a child process asks for it shared
// for reading and writing; "opened" means the table did not hold it exclusively. The cases show
// 0x1500 and 0x1000 sharing even in an exclusive database, 0x800 excluding even in a shared one,
// and 0 following the database.
TEST_F(TableOpenTest, AccessBitsAndTheDatabaseDecideTheSharing) {
  writeTable("SHARE.DBF", dbftest::DbfBuilder().field("A", 'C', 1).records(1));
  struct Case {
    unsigned options;
    bool databaseExclusive;
    const char* other;
  } cases[] = {
      {0x1500, true, "opened"}, {0x1000, true, "opened"}, {0x800, false, "sharing"},
      {0, true, "sharing"},     {0, false, "opened"},
  };
  for (const Case& c : cases) {
    db->Lock(c.databaseExclusive);
    ASSERT_EQ(c.databaseExclusive, db->exclusiveUse());
    // The table is destroyed at the end of each iteration, so every case starts with the file
    // closed.
    DBTable t(db, "SHARE.DBF", c.options);
    ASSERT_TRUE(t.isOpen()) << std::hex << c.options;
    Child other("try_shared", {dbPath + "/SHARE.DBF"});
    other.expect(c.other);
    EXPECT_EQ(0, other.wait());
  }
  EXPECT_EQ("", session.take());
}

TEST_F(TableOpenTest, SharedQuietOpenOfAMissingTableSaysNothing) {
  // 0x1500 and 0x1000 differ only by 0x500, and only the open with those bits stays silent about
  // the missing file.
  DBTable t(db, "NOTHERE.DBF", 0x1500);
  EXPECT_FALSE(t.isOpen());
  EXPECT_EQ("", session.take());
  DBTable loud(db, "NOTHERE.DBF", 0x1000);
  EXPECT_FALSE(loud.isOpen());
  EXPECT_NE("", session.take());
}

TEST_F(TableOpenTest, UniqueNamesInTheirDirectories) {
  // Values 1 and 2 put their file in this subdirectory; 3 and 4 put it in the database directory.
  // 1 to 3 are temporary, 4 is kept.
  ASSERT_EQ(0, ::mkdir((dbPath + "/temp").c_str(), 0777));
  struct Case {
    unsigned value;
    const char* dir;
    bool temporary;
  } cases[] = {{1, "/temp", true}, {2, "/temp", true}, {3, "", true}, {4, "", false}};
  for (const Case& c : cases) {
    const std::string where = dbPath + c.dir;
    const auto before = filesIn(where);
    std::string path;
    {
      DBTable t(db, "work.dbf", c.value, kKeyOnly, nullptr);
      ASSERT_TRUE(t.isOpen()) << c.value;
      const auto during = filesIn(where);
      // Exactly one new file must appear; the loop below takes the one name absent from the
      // earlier listing.
      ASSERT_EQ(before.size() + 1, during.size()) << c.value;
      for (const auto& name : during) {
        if (std::find(before.begin(), before.end(), name) == before.end()) path = where + "/" + name;
      }
      // Four letters before the extension: WORKxxxx.DBF.
      const std::string name = path.substr(where.size() + 1);
      // Twelve characters: "work", four generated letters, then ".dbf".
      EXPECT_EQ(12u, name.size()) << name;
      EXPECT_EQ(0, strncasecmp(name.c_str(), "work", 4)) << name;
      EXPECT_EQ(0, strcasecmp(name.c_str() + 8, ".dbf")) << name;
      if (c.temporary) {
        ASSERT_NE(nullptr, t.temporaryPath());
        // Compared without case over the found path's length, since only a case-insensitive match
        // is expected here.
        EXPECT_EQ(0, strncasecmp(t.temporaryPath(), path.c_str(), path.size())) << t.temporaryPath();
      } else {
        EXPECT_EQ(nullptr, t.temporaryPath());
      }
      // Value 1 gets an alias starting "TEMP TABLE "; the others take the first eight characters
      // of the generated file name.
      if (c.value == 1) {
        EXPECT_EQ(0, std::strncmp(t.data->alias, "TEMP TABLE ", 11)) << t.data->alias;
      } else {
        EXPECT_EQ(0, strncasecmp(t.data->alias, name.c_str(), 8)) << t.data->alias;
      }
    }
    // Leaving the scope closed the table: temporary files are gone, the file made with value 4
    // remains.
    EXPECT_EQ(!c.temporary, exists(path)) << c.value;
  }
  EXPECT_EQ("", session.take());
}

TEST_F(TableOpenTest, TheFirstUnnamedTableFollowsTheCounter) {
  dbtable::uniqueNameCounter() = 72182178;
  // With no name, the counter's current value makes the name, and the counter then moves on by
  // one.
  DBTable t(db, nullptr, 0x103, kKeyOnly, nullptr);
  ASSERT_TRUE(t.isOpen());
  EXPECT_EQ(dbPath + "/TQJWYBGA", t.temporaryPath());
  EXPECT_EQ(72182179u, dbtable::uniqueNameCounter());
}

TEST(UniqueNameCandidate, LettersFromTheCounter) {
  struct Case {
    const char* templ;
    unsigned long counter;
    const char* name;
  } cases[] = {
      {"T???????", 72182178, "P/TQJWYBGA"},
      {"AB.DBF", 0, "P/ABAAAA.DBF"},      // no "?": four letters before the last "."
      {"X.Y.DBF", 1, "P/X.YBAAA.DBF"},
      {"X?Y", 1, "P/AAAXBY"},             // one "?", three more in front of the template
      {"??", 27, "P/AABB"},
  };
  for (const Case& c : cases) {
    char out[64];
    // The prefix "P/" goes in front; the cases show letters A for digit 0 and B for 1, with 27
    // giving "BB", and with counter 1 the first inserted letter is B and the rest A.
    dbtable::uniqueNameCandidate(out, sizeof out, "P/", c.templ, c.counter);
    EXPECT_STREQ(c.name, out) << c.templ;
  }
}

// Three files with one base name in different directories: the first opened gets the plain alias,
// the later ones X1 and X2 in opening order.
TEST_F(TableOpenTest, AliasesOfTablesWithOneBaseName) {
  for (const char* sub : {"/a", "/b"}) ASSERT_EQ(0, ::mkdir((dbPath + sub).c_str(), 0777));
  const auto builder = dbftest::DbfBuilder().field("A", 'C', 1);
  writeTable("LOGS.DBF", builder);
  writeTable("a/LOGS.DBF", builder);
  writeTable("b/LOGS.DBF", builder);
  DBTable first(db, "LOGS.DBF", 0);
  // An absolute path is accepted as well as one relative to the database directory.
  DBTable second(db, (dbPath + "/a/LOGS.DBF").c_str(), 0);
  DBTable third(db, "b/LOGS.DBF", 0);
  ASSERT_TRUE(first.isOpen() && second.isOpen() && third.isOpen());
  EXPECT_STREQ("LOGS", first.data->alias);
  EXPECT_STREQ("LOGSX1", second.data->alias);
  EXPECT_STREQ("LOGSX2", third.data->alias);
}

TEST_F(TableOpenTest, OptionErrorsAreReportedAndTheOpenGoesOn) {
  writeTable("OPT.DBF", dbftest::DbfBuilder().field("A", 'C', 1));
  struct Case {
    unsigned options;
    bool declared;
    const char* text;
    bool opens;
  } cases[] = {
      {0x1808, true, "DBTable::DBTable -- Illegal option bits", true},
      {10, true, "DBTable::DBTable -- Illegal option value", true},
      {5, false, "DBTable::DBTable -- Illegal option value", false},  // needs declared fields
  };
  for (const Case& c : cases) {
    const FIELDDEF4 fields[] = {{"A", 'C', 1, 0, 0}, {nullptr, 0, 0, 0, 0}};
    // Allocated on the heap only to choose between the two constructors inside the loop.
    DBTable* t = c.declared ? new DBTable(db, "OPT.DBF", c.options, fields, nullptr)
                            : new DBTable(db, "OPT.DBF", c.options);
    EXPECT_EQ(c.opens, t->isOpen()) << c.options;
    const std::string out = session.take();
    // find() returning 0 means the output begins with the message.
    EXPECT_EQ(0u, out.find(std::string("Internal Error\n") + c.text + "\n")) << out;
    delete t;
  }
}

TEST_F(TableOpenTest, MissingTemporaryDirectory) {
  DBTable t(db);
  // Value 1 wants the temp subdirectory, which this test never creates, so the open fails with -20
  // and says so.
  EXPECT_EQ(-20, t.open("x.dbf", 1, kKeyOnly, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, session.take().find("Cannot find temporary directory\n"));
  // The same failure with 0x102 returns -20 silently.
  EXPECT_EQ(-20, t.open("x.dbf", 0x102, kKeyOnly, nullptr, nullptr, nullptr));
  EXPECT_EQ("", session.take());
}

// Open value 8 compares the declared fields with the file's: 'F' passes for 'N', and a version
// 0x30 file's _NullFlags field is ignored; otherwise the first missing, excess or differing field
// is named.
TEST_F(TableOpenTest, FieldVerification) {
  using dbftest::DbfBuilder;
  const FIELDDEF4 declared[] = {{"A", 'C', 5, 0, 0}, {"B", 'N', 6, 2, 0}, {nullptr, 0, 0, 0, 0}};
  const FIELDDEF4 declaredMore[] = {
      {"A", 'C', 5, 0, 0}, {"B", 'N', 6, 2, 0}, {"C", 'D', 8, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const FIELDDEF4 declaredLower[] = {{"a", 'C', 5, 0, 0}, {"B", 'N', 6, 2, 0}, {nullptr, 0, 0, 0, 0}};
  struct Case {
    const char* what;
    DbfBuilder file;
    const FIELDDEF4* fields;
    const char* message;  // null: the fields match
  } cases[] = {
      {"same", DbfBuilder().field("A", 'C', 5).field("B", 'N', 6, 2), declared, nullptr},
      {"F for N", DbfBuilder().field("A", 'C', 5).field("B", 'F', 6, 2), declared, nullptr},
      {"null flags",
       DbfBuilder().version(0x30).field("A", 'C', 5).field("B", 'N', 6, 2).field("_NullFlags", '0', 1),
       declared, nullptr},
      {"missing", DbfBuilder().field("A", 'C', 5).field("B", 'N', 6, 2), declaredMore,
       "*Missing fields starting with C in data file "},
      {"excess", DbfBuilder().field("A", 'C', 5).field("B", 'N', 6, 2).field("X", 'L', 1), declared,
       "*Excess fields starting with X in data file "},
      {"decimals", DbfBuilder().field("A", 'C', 5).field("B", 'N', 6, 1), declared,
       "*Incorrect field B in data file "},
      {"length", DbfBuilder().field("A", 'C', 4).field("B", 'N', 6, 2), declared,
       "*Incorrect field A in data file "},
      {"type", DbfBuilder().field("A", 'C', 5).field("B", 'C', 6), declared,
       "*Incorrect field B in data file "},
      {"name case", DbfBuilder().field("A", 'C', 5).field("B", 'N', 6, 2), declaredLower,
       "*Incorrect field a in data file "},
  };
  for (const Case& c : cases) {
    writeTable("VERIFY.DBF", c.file);
    DBTable t(db);
    const int rc = t.open("VERIFY.DBF", 8, c.fields, nullptr, nullptr, nullptr);
    const std::string out = session.take();
    if (c.message == nullptr) {
      EXPECT_EQ(0, rc) << c.what;
      EXPECT_TRUE(t.isOpen()) << c.what;
      EXPECT_EQ("", out) << c.what;
    } else {
      EXPECT_EQ(-210, rc) << c.what;
      EXPECT_FALSE(t.isOpen()) << c.what;
      // The message ends with the full path of the data file.
      EXPECT_EQ(std::string(c.message) + dbPath + "/VERIFY.DBF\n", out) << c.what;
      // With 0x108 the check fails with the same -210 but nothing is said.
      EXPECT_EQ(-210, t.open("VERIFY.DBF", 0x108, c.fields, nullptr, nullptr, nullptr)) << c.what;
      EXPECT_EQ("", session.take()) << c.what;
    }
  }
}

TEST_F(TableOpenTest, ReadOnlyOpenRefusesWrites) {
  writeTable("RO.DBF", dbftest::DbfBuilder().field("A", 'C', 1).records(1));
  // Open value 9 marks the handle read-only; the commit of a record marked changed then fails, and
  // its message is thrown away.
  DBTable t(db, "RO.DBF", 9);
  ASSERT_TRUE(t.isOpen());
  EXPECT_EQ(1, t.data->readOnly);
  ASSERT_EQ(0, t.first());
  (void)d4changed(t.data);
  EXPECT_LT(t.commit(), 0);
  (void)session.take();
}

TEST_F(TableOpenTest, TemporaryTablesTakeTheirMemoFileWithThem) {
  // The memo field 'M' makes the engine keep a second file beside the .dbf.
  const FIELDDEF4 withMemo[] = {{"KEY", 'N', 10, 0, 0}, {"NOTE", 'M', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
  {
    // Value 3 makes a temporary table in the database directory, so both files go when the table
    // is closed.
    DBTable t(db, "scratch.dbf", 3, withMemo, nullptr);
    ASSERT_TRUE(t.isOpen());
    EXPECT_EQ(4u, filesIn(dbPath).size());  // the two lock files, .dbf and .fpt
  }
  EXPECT_EQ(2u, filesIn(dbPath).size());
  EXPECT_EQ("", session.take());
}

TEST_F(TableOpenTest, GeneratedTableRejectsAnExtraField) {
  writeTable("indexing.dbf",
             dbftest::DbfBuilder().field("STATE", 'N', 10).field("EXTRA", 'C', 1).records(1));
  // The extra field is reported and the open fails; afterwards no fields are bound and STATE has
  // no Field4.
  Indexing_1_2_0_0Class t(db, 0x808);
  EXPECT_FALSE(t.isOpen());
  EXPECT_EQ("*Excess fields starting with EXTRA in data file " + dbPath + "/indexing.dbf\n",
            session.take());
  EXPECT_EQ(0, t.fieldCount());
  EXPECT_EQ(nullptr, t.STATE.field());
}

TEST_F(TableOpenTest, WithoutIndexBitAMissingIndexFileDoesNotMatter) {
  // The header says that a production index exists; there is no index file.
  writeTable("indexing.dbf", dbftest::DbfBuilder().flags(0x01).field("STATE", 'N', 10).records(1));
  // 0x108 and 0x508 differ only by 0x400; with 0x108 the missing index file stops the open, with
  // 0x508 it does not.
  Indexing_1_2_0_0Class withIndex(db, 0x108);
  EXPECT_FALSE(withIndex.isOpen());
  Indexing_1_2_0_0Class withoutIndex(db, 0x508);
  ASSERT_TRUE(withoutIndex.isOpen());
  EXPECT_EQ(1, withoutIndex.fieldCount());
  EXPECT_NE(nullptr, withoutIndex.STATE.field());
}

TEST_F(TableOpenTest, DatabaseOpensItsVersionTableQuietly) {
  EXPECT_FALSE(db->Versions().isOpen());  // none in this directory, and nothing was said
  {
    // The fixture's database found no version table; one is created here with the generated field
    // list.
    DBTable create(db, "Versions.dbf", 0x406, Versions_2_7_2_0Class::kFields, nullptr);
    ASSERT_TRUE(create.isOpen());
  }
  // A fresh database object on the same directory opens the version table it finds, still without
  // a word.
  DBDatabase again(&session, dbPath.c_str());
  ASSERT_TRUE(again.Versions().isOpen());
  EXPECT_EQ(3, again.Versions().fieldCount());
  EXPECT_NE(nullptr, again.Versions().CHECK.field());
  EXPECT_EQ("", session.take());
}

}  // namespace
