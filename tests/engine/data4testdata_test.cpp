// Real-world tables written by other programs: those whose format we accept open with the field list
// that an independent reader (Debian's python3-dbf) finds in them; the others are refused with -200
// and the condition that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using dbftest::EngineTest;

struct Field {
  std::string name;
  char type;
  int len, dec;
};

// The fields of a table as python3-dbf reads them (names lower-case, the null-flags field hidden).
// Empty when the reader is not installed or cannot read the table.
std::vector<Field> independentFields(const std::string& file) {
  const char* script =
      "import sys, dbf\n"
      "t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
      "for n in t.field_names:\n"
      "    i = t.field_info(n); print(n, chr(i[0]), i[1], i[2])\n"
      "t.close()\n";
  const testsupport::ProcessResult r = testsupport::run_process({"/usr/bin/python3", "-c", script, file});
  std::vector<Field> fields;
  if (r.exit_code != 0) return fields;
  std::istringstream in(r.out);
  Field f;
  while (in >> f.name >> f.type >> f.len >> f.dec) fields.push_back(f);
  return fields;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}

struct Table {
  const char* file;
  const char* companions;  // copied beside it
  int refusedAt;           // 0: opens; kNoFpt: no NAME.FPT beside it; else the -200 condition
  int fieldCount;          // visible fields and their types, as SOURCES.md describes the table
  const char* types;
};

// Database containers keep their memo in NAME.DCT; a table's memo file is NAME.FPT, so the open
// stops at the missing memo file, a failure of the file layer and not a damaged data file.
constexpr int kNoFpt = -1;

class TestdataTest : public EngineTest, public ::testing::WithParamInterface<Table> {};

TEST_P(TestdataTest, OpensWithItsFieldsOrIsRefused) {
  if (!testsupport::testdata_available()) GTEST_SKIP() << "no sample files";
  const Table& t = GetParam();
  const std::string copy = testsupport::copy_testdata(t.file, dir);
  std::istringstream companions(t.companions);
  for (std::string c; companions >> c;) testsupport::copy_testdata(c, dir);
  c4.autoOpen = 0;
  TABLE4* data = d4open(&c4, copy.c_str());
  if (t.refusedAt == kNoFpt) {
    EXPECT_EQ(nullptr, data);
    EXPECT_FALSE(raised(kErrData));
    EXPECT_EQ(0, c4.dataFileList.count);
    return;
  }
  if (t.refusedAt != 0) {
    EXPECT_EQ(nullptr, data);
    EXPECT_TRUE(raised(kErrData, t.refusedAt));
    EXPECT_EQ(0, c4.dataFileList.count);
    return;
  }
  if (data == nullptr && raised(kErrNotMemo)) GTEST_SKIP() << "memo files are not linked into this build";
  ASSERT_NE(nullptr, data) << (last() ? last()->code : 0);
  ASSERT_EQ(t.fieldCount, d4numFields(data));
  std::string types;
  for (int j = 1; j <= d4numFields(data); ++j)
    if (types.find(static_cast<char>(d4fieldJ(data, j)->type)) == std::string::npos)
      types += static_cast<char>(d4fieldJ(data, j)->type);
  std::sort(types.begin(), types.end());
  EXPECT_EQ(t.types, types);
  const std::vector<Field> expected = independentFields(copy);
  if (expected.empty()) {
    // python3-dbf refuses this table (dbase_03.dbf repeats a field name); count and types must do.
    EXPECT_EQ(0, d4close(data));
    return;
  }
  ASSERT_EQ(static_cast<int>(expected.size()), d4numFields(data));
  int offset = 1;
  for (int j = 1; j <= d4numFields(data); ++j) {
    const FIELDREF4* f = d4fieldJ(data, j);
    const Field& e = expected[static_cast<std::size_t>(j - 1)];
    EXPECT_EQ(upper(e.name), f->name) << j;
    EXPECT_EQ(e.type, f->type) << e.name;
    EXPECT_EQ(e.len, f->len) << e.name;
    EXPECT_EQ(e.dec, f->dec) << e.name;
    EXPECT_EQ(offset, f->offset) << e.name;
    offset += f->len;
  }
  EXPECT_EQ(data->dataFile->recWidth, offset + (data->dataFile->nFields > d4numFields(data)
                                                    ? data->fields[data->dataFile->nFields - 1].len
                                                    : 0));
  EXPECT_EQ(0, d4close(data));
  EXPECT_TRUE(errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Samples, TestdataTest,
    ::testing::Values(
        Table{"dbfdatareader/tl_2019_01_place.dbf", "", 0, 16, "CN"},
        Table{"dbffile/PYACFL.DBF", "", 0, 20, "CDN"},
        Table{"dbffile/vfp9_memo_bs1.dbf", "dbffile/vfp9_memo_bs1.fpt", 0, 2, "CM"},
        Table{"foxbin2prg/fb2p_dbc.dbc", "foxbin2prg/fb2p_dbc.dct", kNoFpt, 8, "CIM"},
        // Version 0x31 is a classic layout for the open: its I field is not permitted there.
        Table{"foxbin2prg/fb2p_dbf.dbf", "foxbin2prg/fb2p_dbf.fpt", loc4::fieldTypeInvalid, 5, "CIMN"},
        Table{"foxbin2prg/fb2p_depto.dbf", "", 0, 2, "C"},
        // Version 0x32: B (and I, T, Y, ...) only belong to the 0x30 layout.
        Table{"foxbin2prg/fb2p_free.dbf", "foxbin2prg/fb2p_free.fpt", loc4::fieldTypeInvalid, 18, "BCDFGILMNQTVWY"},
        Table{"foxbin2prg/foxuser_fdbozzo.dbf", "foxbin2prg/foxuser_fdbozzo.fpt", 0, 7, "CDLMN"},
        Table{"infused-dbf/dbase_03.dbf", "", 0, 31, "CDN"},
        Table{"infused-dbf/dbase_30.dbf", "infused-dbf/dbase_30.fpt", 0, 145, "CDLMNT"},
        Table{"infused-dbf/dbase_f5.dbf", "infused-dbf/dbase_f5.fpt", 0, 59, "CDMN"},
        Table{"infused-dbf/foxprodb/FOXPRO-DB-TEST.DBC", "infused-dbf/foxprodb/FOXPRO-DB-TEST.DCT", kNoFpt, 8, "CIM"},
        Table{"infused-dbf/foxprodb/calls.dbf", "infused-dbf/foxprodb/calls.FPT", 0, 6, "CIMT"},
        Table{"infused-dbf/foxprodb/contacts.dbf", "infused-dbf/foxprodb/contacts.FPT", 0, 29, "CDIMT"},
        Table{"infused-dbf/foxprodb/setup.dbf", "", 0, 2, "CI"},
        Table{"infused-dbf/foxprodb/types.dbf", "", 0, 2, "CI"},
        Table{"php-xbase/issue115.dbf", "", 0, 9, "CN"},
        Table{"php-xbase/vfp.dbf", "php-xbase/vfp.fpt", loc4::fieldTypeInvalid, 19, "BCDFGILMNQTVWY"}),
    [](const ::testing::TestParamInfo<Table>& info) {
      std::string name = info.param.file;
      for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
      return name;
    });

}  // namespace
