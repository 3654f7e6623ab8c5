// Field objects over a record buffer and a memo, binding them to a table's fields, and building a
// table's index.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/bytes.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "table/field_object.h"
#include "table/generated_tables.h"
#include "table/table_fields.h"
#include "table_fixture.h"

namespace {

// The list of field definitions ends at the entry whose name is null; NOTE is the one memo field.
const FIELDDEF4 kMixed[] = {
    {"NAME", 'C', 5, 0, 0},  {"NOTE", 'M', 10, 0, 0}, {"AMOUNT", 'N', 6, 2, 0},
    {nullptr, 0, 0, 0, 0},
};

class FieldsTest : public TableTest {
 protected:
  // A table of kMixed with one blank record, open and positioned on it.
  void makeMixed() {
    // This DBTable constructor builds the table from kMixed; one blank record is appended and
    // committed, and the object goes out of scope before the tests open the file.
    DBTable create(db, "MIXED.DBF", 0x406, kMixed, nullptr);
    ASSERT_TRUE(create.isOpen());
    ASSERT_EQ(0, create.beginAppend());
    ASSERT_EQ(0, create.commit());
  }
};

// Without field arrays DBTableFields makes one object per field in file order, a Field4memo for
// each memo field.
TEST_F(FieldsTest, WithoutASchemaEveryFieldGetsAnObjectInFileOrder) {
  makeMixed();
  DBTableFields t(db, "MIXED.DBF", 0);
  ASSERT_TRUE(t.isOpen());
  ASSERT_EQ(3, t.fieldCount());
  EXPECT_EQ(nullptr, dynamic_cast<Field4memo*>(&t.field(0)));
  EXPECT_NE(nullptr, dynamic_cast<Field4memo*>(&t.field(1)));
  EXPECT_EQ(nullptr, dynamic_cast<Field4memo*>(&t.field(2)));
  EXPECT_STREQ("NAME", t.field(0).field()->name);
  EXPECT_STREQ("NOTE", t.field(1).field()->name);
  EXPECT_STREQ("AMOUNT", t.field(2).field()->name);

  // An index out of range gives entry 0 and reports the error message checked below.
  EXPECT_EQ(&t.field(0), &t.field(3));  // out of range: reported, entry 0
  EXPECT_EQ("Internal Error\nInvalid Field Number\n", session.take());
}

// In a version 0x30 table the memo whose flags byte is 0x04 reads as type 'X' and gets a plain
// field object, while NOTE stays a memo.
TEST_F(FieldsTest, ABinaryMemoIsAPlainField) {
  writeTable("BIN.DBF", dbftest::DbfBuilder()
                            .version(0x30)
                            .field("A", 'C', 2)
                            .field("PIC", 'M', 4, 0, 0x04)
                            .field("NOTE", 'M', 4));
  DBTableFields t(db, "BIN.DBF", 0);
  ASSERT_TRUE(t.isOpen());
  EXPECT_EQ('X', f4type(t.field(1).field()));
  EXPECT_EQ(nullptr, dynamic_cast<Field4memo*>(&t.field(1)));
  EXPECT_NE(nullptr, dynamic_cast<Field4memo*>(&t.field(2)));
}

// Field objects without memo objects, or the reverse, are refused: the table stays closed and the
// error names the constructor.
TEST_F(FieldsTest, OneArrayWithoutTheOtherIsRefused) {
  makeMixed();
  Field4 plain[2];
  DBTableFields t(db, "MIXED.DBF", 0, kMixed, nullptr, plain, nullptr);
  EXPECT_FALSE(t.isOpen());
  EXPECT_EQ("Internal Error\nDBTableFields::DBTableFields: Invalid arguments\n", session.take());
}

TEST_F(FieldsTest, FieldAssignmentPadsAndMarksTheRecord) {
  makeMixed();
  DBTableFields t(db, "MIXED.DBF", 0);
  ASSERT_EQ(0, t.first());
  Field4& name = t.field(0);
  // recordChanged is cleared first so the check below proves that assign set it.
  t.data->recordChanged = 0;
  EXPECT_EQ(0, name.assign("AB"));
  EXPECT_EQ(1, t.data->recordChanged);
  EXPECT_EQ(0, std::memcmp(f4ptr(name.field()), "AB   ", 5));
  EXPECT_EQ(-1, name.assign("ABCDEFG"));
  EXPECT_EQ(0, std::memcmp(f4ptr(name.field()), "ABCDE", 5));
  (void)name.assign("AB");
  name.trimEnd();
  EXPECT_EQ(0, std::memcmp(f4ptr(name.field()), "AB   ", 5));
  EXPECT_EQ(5u, name.length());
  EXPECT_STREQ("AB   ", name.cString());

  Field4& amount = t.field(2);
  EXPECT_EQ(2, amount.decimalCount());
  // With two decimals in six characters 3.14159 is stored as "  3.14", and reading it back gives
  // 3.14.
  amount.assignNumber(3.14159);
  EXPECT_EQ(0, std::memcmp(f4ptr(amount.field()), "  3.14", 6));
  EXPECT_DOUBLE_EQ(3.14, amount.asDouble());

  // Commit then reopen shows the padded value reached the file.
  ASSERT_EQ(0, t.commit());
  DBTableFields again(db, "MIXED.DBF", 0);
  ASSERT_EQ(0, again.first());
  EXPECT_STREQ("AB   ", again.field(0).cString());
  EXPECT_EQ("", session.take());
}

// A memo starts empty; resize keeps the bytes already held, and shrinking back to five before
// commit stores just "hello".
TEST_F(FieldsTest, MemoContentsGrowAndKeepTheirText) {
  makeMixed();
  DBTableFields t(db, "MIXED.DBF", 0);
  ASSERT_EQ(0, t.first());
  auto* note = dynamic_cast<Field4memo*>(&t.field(1));
  ASSERT_NE(nullptr, note);
  EXPECT_EQ(0u, note->length());
  EXPECT_EQ(0, note->assign("hello"));
  EXPECT_EQ(5u, note->length());
  EXPECT_EQ(0, note->resize(300));
  EXPECT_EQ(300u, note->length());
  EXPECT_EQ(0, std::memcmp(note->chars(), "hello", 5));
  EXPECT_EQ(0, note->resize(5));
  ASSERT_EQ(0, t.commit());

  DBTableFields again(db, "MIXED.DBF", 0);
  ASSERT_EQ(0, again.first());
  EXPECT_STREQ("hello", again.field(1).cString());
  EXPECT_EQ("", session.take());
}

// Locking the database shared opens the table shared; with requireRecordLock set, a write without
// the record lock fails with -50, leaves the bytes and reports its status, and succeeds after
// d4lock.
TEST_F(FieldsTest, WritesNeedTheRecordLockWhenTheContextRequiresIt) {
  makeMixed();
  db->Lock(false);  // shared database: the table is opened shared
  DBTableFields t(db, "MIXED.DBF", 0);
  ASSERT_TRUE(t.isOpen());
  ASSERT_EQ(0, t.first());
  CODE4* c4 = db->Context();
  c4->requireRecordLock = 1;
  Field4& name = t.field(0);
  EXPECT_EQ(-50, name.assign("ZZ"));
  EXPECT_NE(0, std::memcmp(f4ptr(name.field()), "ZZ", 2));
  EXPECT_NE(std::string::npos, session.take().find("Status -50"));
  ASSERT_EQ(0, d4lock(t.data, 1));
  EXPECT_EQ(0, name.assign("ZZ"));
  EXPECT_EQ(0, std::memcmp(f4ptr(name.field()), "ZZ   ", 5));
  c4->requireRecordLock = 0;
  EXPECT_EQ(0, name.checkWritable());
}

// A field object bound to no table field refuses with -970, memo or not.
TEST_F(FieldsTest, UnboundFieldsAreReported) {
  Field4 loose;
  EXPECT_EQ(-970, loose.checkWritable());
  Field4memo memo;
  EXPECT_EQ(-970, memo.resize(3));
}

// Binary fields are written raw, little-endian, and read back as text: 'I' as an integer, 'B' as a
// double with its two decimals.
TEST_F(FieldsTest, BinaryNumbersAsText) {
  writeTable("NUM.DBF", dbftest::DbfBuilder()
                            .version(0x30)
                            .field("I", 'I', 4)
                            .field("B", 'B', 8, 2)
                            .records(1));
  DBTableFields t(db, "NUM.DBF", 0);
  ASSERT_TRUE(t.isOpen());
  ASSERT_EQ(0, t.first());
  struct Case {
    std::int32_t i;
    double b;
    const char* iText;
    const char* bText;
  } cases[] = {
      {0, 0.0, "0", "0.00"},
      {-42, -12.5, "-42", "-12.50"},
      {123456, 1234.567, "123456", "1234.57"},
  };
  for (const Case& c : cases) {
    put_le32(f4ptr(t.field(0).field()), static_cast<std::uint32_t>(c.i));
    put_le_double(f4ptr(t.field(1).field()), c.b);
    EXPECT_STREQ(c.iText, t.field(0).cString()) << c.i;
    EXPECT_STREQ(c.bText, t.field(1).cString()) << c.b;
  }
}

// The tag's filter expression leaves out record 1 and deleted records; createIndex must write
// KEYS.CDX beside the table, while a closed table refuses.
TEST_F(FieldsTest, CreateIndexBuildsTheProductionIndex) {
  const FIELDDEF4 fields[] = {{"KEY", 'N', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const TAGDEF4 tags[] = {{"KEY", "KEY", "RECNO()<>1.AND..NOT.DELETED()", 25, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};
  DBTable t(db, "KEYS.DBF", 0x406, fields, nullptr);
  ASSERT_TRUE(t.isOpen());
  for (int k : {3, 1, 2}) {
    ASSERT_EQ(0, t.beginAppend());
    f4assignLong(d4fieldJ(t.data, 1), k);
    ASSERT_EQ(0, t.commit());
  }
  EXPECT_TRUE(t.createIndex(tags));
  PlatAttributes a;
  EXPECT_TRUE(plat_attributes((dbPath + "/KEYS.CDX").c_str(), &a) == PlatErr::none);
  EXPECT_EQ("", session.take());

  DBTable closed(db);
  EXPECT_FALSE(closed.createIndex(tags));
}

// An expression naming no field fails, reports a status, and leaves the context's noOverwrite
// setting as it was.
TEST_F(FieldsTest, CreateIndexReportsAnEngineError) {
  const FIELDDEF4 fields[] = {{"KEY", 'N', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const TAGDEF4 bad[] = {{"KEY", "NOSUCHFIELD", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  DBTable t(db, "KEYS.DBF", 0x406, fields, nullptr);
  ASSERT_TRUE(t.isOpen());
  const unsigned char noOverwrite = db->Context()->noOverwrite;
  EXPECT_FALSE(t.createIndex(bad));
  EXPECT_NE(std::string::npos, session.take().find("Status "));
  EXPECT_EQ(noOverwrite, db->Context()->noOverwrite);
}

}  // namespace
