// The index checker finds each kind of damage, and real-world indexes and tables: what it accepts,
// what it reports, and tags built by this engine over real tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "check_feed.h"
#include "engine/index/cdx_block.h"
#include "index_fixture.h"

using namespace indextest;

namespace {

TableFile numbers(int rows) {
  TableFile t({{"KEY", 'N', 10}, {"NAME", 'C', 12}});
  for (int r = 1; r <= rows; ++r) t.row({std::to_string((r * 37) % 1000), "NAME" + std::to_string(r % 97)});
  return t;
}

std::uint32_t u32(const std::string& f, std::size_t off) { return le32(f.data() + off); }

// A copy of the table T and its index (C.DBF, C.CDX) whose record 20 has another NAME than its
// index entries say, opened.
TABLE4* renamed_copy(IndexEnv& env) {
  std::string dbf = env.read("T.DBF");
  const std::size_t header = le16(dbf.data() + 8), width = le16(dbf.data() + 10);
  std::memcpy(dbf.data() + header + 19 * width + 11, "OTHER       ", 12);
  testsupport::write_file(env.path("C.DBF"), dbf);
  testsupport::write_file(env.path("C.CDX"), env.read("T.CDX"));
  return env.open_existing(env.path("C.DBF"));
}

// Builds an index of two tags over 3000 records (KEY has branch levels), then runs the checker on a
// damaged copy and returns its text.
std::string check_damaged(void (*damage)(std::string& file)) {
  IndexEnv env;
  TABLE4* data = env.open(numbers(3000));
  EXPECT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("KEY", "KEY"), tag("NAME", "NAME", "KEY>500"), TAGDEF4{}};
  EXPECT_NE(nullptr, i4create(data, tags));
  EXPECT_EQ(0, i4closeAll(data));
  std::string f = env.read("T.CDX");
  damage(f);
  testsupport::write_file(env.path("BAD.CDX"), f);
  CDX4REPORT report;
  EXPECT_EQ(0, index4check(data, env.path("BAD.CDX").c_str(), &report));
  std::string all;
  for (const auto& l : index4checkLines(report)) all += l + "\n";
  EXPECT_FALSE(report.ok()) << all;
  return all;
}

}  // namespace

TEST(CdxCheck, FindsEachKindOfDamage) {
  struct Case { const char* name; void (*damage)(std::string&); const char* finding; };
  const Case cases[] = {
      {"key changed in a leaf", [](std::string& f) {
         // the first stored key byte of KEY's first leaf (its leftmost leaf: follow the first children)
         std::uint32_t b = u32(f, 1024);
         while ((f[b] & cdx::kAttrLeaf) == 0) b = be32(f.data() + b + 12 + 8 + 4);
         f[b + 511] = static_cast<char>(f[b + 511] ^ 0x40);
       }, "KEY: "},
      {"right link broken", [](std::string& f) {
         std::uint32_t b = u32(f, 1024);
         while ((f[b] & cdx::kAttrLeaf) == 0) b = be32(f.data() + b + 12 + 8 + 4);
         put_le32(f.data() + b + 8, 0xFFFFFFFFu);
       }, "right link"},
      {"free bytes", [](std::string& f) {
         const std::uint32_t root = u32(f, 2048);  // NAME's root
         std::uint32_t b = root;
         while ((f[b] & cdx::kAttrLeaf) == 0) b = be32(f.data() + b + 12 + 12 + 4);
         put_le16(f.data() + b + 12, static_cast<std::uint16_t>(le16(f.data() + b + 12) + 1));
       }, "free bytes"},
      {"branch entry", [](std::string& f) {
         const std::uint32_t root = u32(f, 1024);
         f[root + 12] = static_cast<char>(f[root + 12] ^ 1);
       }, "the child ends with"},
      {"record number", [](std::string& f) {
         std::uint32_t b = u32(f, 1024);
         while ((f[b] & cdx::kAttrLeaf) == 0) b = be32(f.data() + b + 12 + 8 + 4);
         f[b + 24] = static_cast<char>(f[b + 24] ^ 0x01);  // entry 0's record number, low bit
       }, "record"},
      {"root outside", [](std::string& f) { put_le32(f.data() + 2048, 0x7FFFFE00u); }, "outside"},
      {"block shared", [](std::string& f) { put_le32(f.data() + 2048, u32(f, 1024)); }, "reached twice"},
      {"tag list", [](std::string& f) { put_le32(f.data(), 0); }, "not an index file"},
      {"free list cycle", [](std::string& f) { put_le32(f.data() + 4, u32(f, 1024)); }, "free list"},
  };
  for (const Case& c : cases) {
    const std::string text = check_damaged(c.damage);
    EXPECT_NE(std::string::npos, text.find(c.finding)) << c.name << "\n" << text;
  }
}

TEST(CdxCheck, TagThatLacksAKeyOfTheRecords) {
  IndexEnv env;
  TableFile t = numbers(50);
  TABLE4* data = env.open(t);
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("KEY", "KEY", "KEY>100"), TAGDEF4{}};
  ASSERT_NE(nullptr, i4create(data, tags));
  ASSERT_EQ(0, i4closeAll(data));
  // the same index checked against a table where one more record passes the filter
  std::string dbf = env.read("T.DBF");
  const int header = le16(dbf.data() + 8), width = le16(dbf.data() + 10);
  std::memcpy(dbf.data() + header + 1, "      9999", 10);  // record 1's KEY
  testsupport::write_file(env.path("U.DBF"), dbf);
  testsupport::write_file(env.path("U.CDX"), env.read("T.CDX"));
  (void)width;
  TABLE4* other = env.open_existing(env.path("U.DBF"));
  ASSERT_NE(nullptr, other);
  CDX4REPORT report;
  ASSERT_EQ(0, index4check(other, env.path("U.CDX").c_str(), &report));
  ASSERT_EQ(1u, report.tags.size());
  EXPECT_EQ(report.tags[0].keys + 1, report.tags[0].expected);
  ASSERT_FALSE(report.tags[0].faults.empty());
  EXPECT_NE(std::string::npos, report.tags[0].faults[0].find("lacks")) << report.tags[0].faults[0];
  EXPECT_NE(std::string::npos, report.tags[0].faults[0].find("record 1")) << report.tags[0].faults[0];
}

// Real-world tables with indexes written by other programs: the checker reads them without harm,
// and for what they hold that lies in the format it finds the keys of the records.
TEST(CdxCheck, RealWorldIndexes) {
  if (!testsupport::testdata_available()) GTEST_SKIP() << "no testdata";
  struct Case { const char* table; const char* index; const char* memo; std::vector<const char*> sound; };
  const Case cases[] = {
      {"infused-dbf/foxprodb/calls.dbf", "infused-dbf/foxprodb/calls.CDX", "infused-dbf/foxprodb/calls.FPT", {}},
      {"infused-dbf/foxprodb/setup.dbf", "infused-dbf/foxprodb/setup.CDX", nullptr, {}},
      {"foxbin2prg/fb2p_depto.dbf", "foxbin2prg/fb2p_depto.cdx", nullptr, {"DEPTO"}},
      {"foxbin2prg/foxuser_fdbozzo.dbf", "foxbin2prg/foxuser_fdbozzo.cdx", "foxbin2prg/foxuser_fdbozzo.fpt",
       {"WIZARD_1"}},
      {"php-xbase/issue115.dbf", "php-xbase/issue115.cdx", nullptr, {}},
  };
  for (const Case& c : cases) {
    IndexEnv env;
    if (c.memo != nullptr) testsupport::copy_testdata(c.memo, env.dir);
    const std::string dbf = testsupport::copy_testdata(c.table, env.dir);
    const std::string cdx = testsupport::copy_testdata(c.index, env.dir);
    TABLE4* data = env.open_existing(dbf);
    ASSERT_NE(nullptr, data) << c.table;
    CDX4REPORT report;
    ASSERT_EQ(0, index4check(data, cdx.c_str(), &report)) << c.index;
    EXPECT_TRUE(report.faults.empty()) << c.index;
    std::string all;
    for (const auto& l : index4checkLines(report)) all += l + "\n";
    for (const auto& t : report.tags) {
      // every tag is walked, except those of another kind, which are named as such
      const bool other_kind = !t.faults.empty() && t.faults[0].find("signature") != std::string::npos;
      EXPECT_TRUE(t.levels > 0 || other_kind) << c.index << " " << t.name << "\n" << all;
      const bool want_sound = std::find(c.sound.begin(), c.sound.end(), t.name) != c.sound.end();
      EXPECT_EQ(want_sound, t.faults.empty()) << c.index << " " << t.name << "\n" << all;
    }
  }
}

TEST(CdxCheck, RealWorldIndexesLeaveSomethingToReport) {
  if (!testsupport::testdata_available()) GTEST_SKIP() << "no testdata";
  IndexEnv env;
  const std::string dbf = testsupport::copy_testdata("php-xbase/issue115.dbf", env.dir);
  const std::string cdx = testsupport::copy_testdata("php-xbase/issue115.cdx", env.dir);
  TABLE4* data = env.open_existing(dbf);
  ASSERT_NE(nullptr, data);
  CDX4REPORT report;
  ASSERT_EQ(0, index4check(data, cdx.c_str(), &report));
  ASSERT_EQ(2u, report.tags.size());
  // the file holds one key per tag for a table of nine records
  EXPECT_EQ(1, report.tags[0].keys);
  EXPECT_EQ(9, report.tags[0].expected);
  const auto lines = index4checkLines(report);
  EXPECT_EQ("2 tags checked, 2 with faults", lines.back());
}

// Tags built by this engine over the fields of real tables: every one must check sound.
TEST(CdxCheck, BuildsOverRealTables) {
  if (!testsupport::testdata_available()) GTEST_SKIP() << "no testdata";
  struct Case { const char* table; std::vector<TAGDEF4> tags; const char* memo = nullptr; };
  const Case cases[] = {
      {"dbfdatareader/tl_2019_01_place.dbf",
       {tag("NAME", "NAME"), tag("GEOID", "GEOID", nullptr, 25), tag("ALAND", "ALAND", "ALAND>1000000"),
        tag("NAMEDESC", "UPPER(NAME)", ".NOT.DELETED()", 0, 10)}},
      {"dbffile/PYACFL.DBF", {tag("TEXT", "AFPSDS"), tag("LIVE", "AFACCD+DTOS(AFCRDA)", ".NOT.DELETED()")}},
      {"infused-dbf/dbase_03.dbf", {tag("POINT", "Point_ID"), tag("DATE", "DTOS(Date_Visit)")}},
      {"infused-dbf/foxprodb/calls.dbf", {tag("CALL", "CALL_ID"), tag("WHEN", "CALL_DATE", nullptr, 0, 10)},
       "infused-dbf/foxprodb/calls.FPT"},
  };
  for (const Case& c : cases) {
    IndexEnv env;
    if (c.memo != nullptr) testsupport::copy_testdata(c.memo, env.dir);
    const std::string dbf = testsupport::copy_testdata(c.table, env.dir);
    TABLE4* data = env.open_existing(dbf);
    ASSERT_NE(nullptr, data) << c.table;
    std::vector<TAGDEF4> tags = c.tags;
    tags.push_back(TAGDEF4{});
    INDEXREF4* index = i4create(data, tags.data());
    ASSERT_NE(nullptr, index) << c.table << " error " << env.c4.errorCode;
    std::string lines;
    EXPECT_TRUE(env.check(data, index->file->name, &lines)) << c.table;
  }
}

// A unique tag after ordinary maintenance: a record that takes a key another record holds is skipped,
// so the tag may hold a later record for a key than a build would. By default that is sound; the fresh
// rule (for indexes just built) wants the first record. Damage is found under both rules.
TEST(CdxCheck, UniqueTagsHoldOneEntryPerKeyForAnyRecordWithIt) {
  IndexEnv env;
  TableFile t({{"CODE", 'C', 3}, {"NUM", 'N', 4}});
  t.row({"AAA", "1"}).row({"BBB", "2"}).row({"CCC", "3"}).row({"BBB", "4"});
  TABLE4* data = env.open(t);
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("U", "CODE", nullptr, 25), tag("UF", "CODE", "NUM>1", 25), tag("ALL", "CODE"),
                          TAGDEF4{}};
  ASSERT_NE(nullptr, i4create(data, tags));
  // Record 1 takes BBB, which record 2 holds in U: U keeps record 2 for BBB and loses AAA.
  ASSERT_EQ(0, d4go(data, 1));
  f4assign(d4field(data, "CODE"), "BBB");
  ASSERT_EQ(0, d4write(data, 1, 0));
  ASSERT_EQ(0, d4close(data));

  struct Case {
    const char* name;
    void (*damage)(std::string& dbf, std::string& cdx);
    std::size_t tag;           // the tag the faults are expected in: 0 ALL, 1 U (tag-list order)
    const char* any_holder;    // the fault expected by default, "" when the index is sound
    const char* first_record;  // under the fresh rule
  };
  const Case cases[] = {
      {"as maintained", [](std::string&, std::string&) {}, 1, "",
       "the tag holds \"BBB\" for record 2, which is not the first record with that key (1)"},
      {"the holder's key changed", [](std::string& dbf, std::string&) {
         const std::size_t header = le16(dbf.data() + 8), width = le16(dbf.data() + 10);
         std::memcpy(dbf.data() + header + width + 1, "ZZZ", 3);  // record 2
       }, 1, "the tag holds \"BBB\" for record 2, which does not have that key (records 1, 4 have it)",
       "the tag holds \"BBB\" for record 2, which is not the first record with that key (1)"},
      {"a key no record has", [](std::string& dbf, std::string&) {
         const std::size_t header = le16(dbf.data() + 8), width = le16(dbf.data() + 10);
         std::memcpy(dbf.data() + header + 2 * width + 1, "DDD", 3);  // record 3
       }, 1, "the tag holds \"CCC\" for record 3, which the records do not give",
       "the tag holds \"CCC\" for record 3, which the records do not give"},
      {"two entries for one key", [](std::string&, std::string& cdx) {
         cdx[3 * 1024 + 14] = static_cast<char>(cdx[3 * 1024 + 14] | 0x01);  // ALL becomes unique
       }, 0, "the tag holds \"BBB\" for record 2 as well, a second entry for one key in a unique tag",
       "the tag holds \"BBB\" for record 2 as well, a second entry for one key in a unique tag"},
  };
  const std::string dbf0 = env.read("T.DBF"), cdx0 = env.read("T.CDX");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dbf = dbf0, cdx = cdx0;
    c.damage(dbf, cdx);
    const std::string name = "C" + std::to_string(++n);
    testsupport::write_file(env.path(name + ".DBF"), dbf);
    testsupport::write_file(env.path(name + ".CDX"), cdx);
    TABLE4* table = env.open_existing(env.path(name + ".DBF"));
    ASSERT_NE(nullptr, table);
    for (const UniqueRule rule : {UniqueRule::any_holder, UniqueRule::first_record}) {
      const std::string want = rule == UniqueRule::any_holder ? c.any_holder : c.first_record;
      CDX4REPORT report;
      ASSERT_EQ(0, index4check(table, env.path(name + ".CDX").c_str(), &report, rule));
      std::string all;
      for (const auto& l : index4checkLines(report)) all += l + "\n";
      EXPECT_EQ(want.empty(), report.ok()) << all;
      // U holds two keys whatever the rule: AAA is gone, BBB and CCC remain.
      ASSERT_EQ(3u, report.tags.size());
      const std::vector<std::string>& faults = report.tags[c.tag].faults;
      EXPECT_TRUE(want.empty() || std::find(faults.begin(), faults.end(), want) != faults.end())
          << want << "\n" << all;
      EXPECT_EQ("U", report.tags[1].name);
      EXPECT_EQ(2, report.tags[1].keys) << all;
    }
    ASSERT_EQ(0, d4close(table));
  }

  // The command-line checker: the default rule, or the fresh one when asked.
  const std::string tool = testsupport::binary_dir() + "/cdxcheck";
  auto r = testsupport::run_process({tool, env.path("C1.DBF")});
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  r = testsupport::run_process({tool, "--fresh", env.path("C1.DBF")});
  EXPECT_EQ(1, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("not the first record")) << r.out;
  // Help asked for is an answer: on standard output, status 0. A wrong command line is refused.
  r = testsupport::run_process({tool, "--help"});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.err);
  EXPECT_NE(std::string::npos, r.out.find("--fresh")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("naming a record that has the key")) << r.out;
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{tool}, {tool, "--frsh", env.path("C1.DBF")}, {tool, "a", "b", "c"}}) {
    r = testsupport::run_process(wrong);
    EXPECT_EQ(2, r.exit_code) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("Try 'cdxcheck --help' for more information.\n")) << r.err;
  }
}

// The report gives each tag's definition as its header holds it: key and filter texts, the unique,
// candidate and descending flags; for tags this engine builds and for indexes of other programs.
TEST(CdxCheck, ReportsEachTagsDefinition) {
  struct Want {
    const char* name;
    const char* expression;
    const char* filter;
    bool unique, candidate, descending;
  };
  auto expect_definitions = [](const CDX4REPORT& report, const std::vector<Want>& want) {
    ASSERT_EQ(want.size(), report.tags.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
      const CDX4TAGREPORT& t = report.tags[k];
      SCOPED_TRACE(want[k].name);
      EXPECT_EQ(want[k].name, t.name);
      EXPECT_TRUE(t.defined);
      EXPECT_EQ(want[k].expression, t.expression);
      EXPECT_EQ(want[k].filter, t.filter);
      EXPECT_EQ(want[k].unique, t.unique);
      EXPECT_EQ(want[k].candidate, t.candidate);
      EXPECT_EQ(want[k].descending, t.descending);
    }
  };
  {
    IndexEnv env;
    TABLE4* data = env.open(numbers(40));
    ASSERT_NE(nullptr, data);
    const TAGDEF4 tags[] = {tag("KEY", "KEY", "KEY>500", 25),
                            tag("NAME", "UPPER(NAME)", nullptr, 0, 10),
                            tag("PAIR", "NAME+STR(KEY,10)", ".NOT.DELETED()", 15), TAGDEF4{}};
    ASSERT_NE(nullptr, i4create(data, tags)) << env.c4.errorCode;
    ASSERT_EQ(0, i4closeAll(data));
    CDX4REPORT report;
    ASSERT_EQ(0, index4check(data, env.path("T.CDX").c_str(), &report));
    // tag-list order: by name
    expect_definitions(report,
                       {{"KEY", "KEY", "KEY>500", true, false, false},
                        {"NAME", "UPPER(NAME)", "", false, false, true},
                        {"PAIR", "NAME+STR(KEY,10)", ".NOT.DELETED()", false, true, false}});
    EXPECT_TRUE(report.ok());

    // A header whose key text lies outside its expression area cannot be read: the tag is named
    // without a definition, with a fault; the other tags keep theirs.
    std::string f = env.read("T.CDX");
    put_le16(reinterpret_cast<std::uint8_t*>(f.data()) + 1024 + cdx::kHdrKeyExprLenOff,
             600);  // KEY
    testsupport::write_file(env.path("EXPR.CDX"), f);
    ASSERT_EQ(0, index4check(data, env.path("EXPR.CDX").c_str(), &report));
    ASSERT_EQ(3u, report.tags.size());
    EXPECT_EQ("KEY", report.tags[0].name);
    EXPECT_FALSE(report.tags[0].defined);
    EXPECT_EQ("", report.tags[0].expression);
    EXPECT_FALSE(report.tags[0].unique);
    ASSERT_FALSE(report.tags[0].faults.empty());
    EXPECT_NE(std::string::npos, report.tags[0].faults[0].find("expression area"))
        << report.tags[0].faults[0];
    EXPECT_TRUE(report.tags[1].defined);
    EXPECT_TRUE(report.tags[2].defined);
  }
  if (!testsupport::testdata_available()) GTEST_SKIP() << "no testdata";
  struct Real {
    const char* table;
    const char* index;
    std::vector<Want> want;
  };
  const Real reals[] = {
      {"foxbin2prg/fb2p_depto.dbf",
       "foxbin2prg/fb2p_depto.cdx",
       {{"DEPTO", "depto", "depto=>\"0\"", false, true, false},
        {"DESCRIP", "descrip", "", false, false, true}}},
      {"php-xbase/issue115.dbf",
       "php-xbase/issue115.cdx",
       {{"COD", "cod", ".NOT.DELETED()", false, true, false},
        {"DENUMIRE", "denumire", "", false, false, false}}},
  };
  for (const Real& r : reals) {
    SCOPED_TRACE(r.index);
    IndexEnv env;
    const std::string dbf = testsupport::copy_testdata(r.table, env.dir);
    const std::string cdx = testsupport::copy_testdata(r.index, env.dir);
    TABLE4* data = env.open_existing(dbf);
    ASSERT_NE(nullptr, data);
    CDX4REPORT report;
    ASSERT_EQ(0, index4check(data, cdx.c_str(), &report));
    expect_definitions(report, r.want);
  }
}

// Tables whose keys do not fit one batch of the sort: the keys the records give are spooled and
// merged, and the tag's entries are compared with them as two ordered streams. Two records changed
// behind the index's back give exactly the faults of a comparison of the whole lists; nothing is
// left in the temporary directory.
TEST(CdxCheck, KeysBeyondOneBatchAreComparedInOrder) {
  IndexEnv env;
  env.c4.sortChunkSize = 2048;  // a batch of 512 keys: 5000 records make ten spools per tag
  TABLE4* data = env.open(numbers(5000));
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("U", "NAME", nullptr, 25), tag("ALL", "NAME"),
                          tag("BIG", "KEY", "KEY>500"), TAGDEF4{}};
  ASSERT_NE(nullptr, i4create(data, tags));
  ASSERT_EQ(0, i4closeAll(data));
  std::string dbf = env.read("T.DBF");
  const std::size_t header = le16(dbf.data() + 8), width = le16(dbf.data() + 10);
  auto set_name = [&](std::size_t rec, const char* name) {
    std::string v(name);
    v.resize(12, ' ');
    std::memcpy(dbf.data() + header + (rec - 1) * width + 11, v.data(), 12);
  };
  set_name(1, "ZZZZ");     // was NAME1, which records 98, 195, ... share; record 1 holds it in U
  set_name(4321, "AAAA");  // was NAME53, held in U by record 53
  testsupport::write_file(env.path("C.DBF"), dbf);
  testsupport::write_file(env.path("C.CDX"), env.read("T.CDX"));
  TABLE4* changed = env.open_existing(env.path("C.DBF"));
  ASSERT_NE(nullptr, changed);
  const std::string kName1 = "\"NAME1       \"", kName53 = "\"NAME53      \"";
  const std::string kA = "\"AAAA        \"", kZ = "\"ZZZZ        \"";
  // ALL is not unique: the same faults under either rule
  const std::vector<std::string> allFaults = {
      "the tag lacks " + kA + " for record 4321",
      "the tag holds " + kName1 + " for record 1, which the records do not give",
      "the tag holds " + kName53 + " for record 4321, which the records do not give",
      "the tag lacks " + kZ + " for record 1"};
  struct Want {
    UniqueRule rule;
    std::vector<std::string> u;
  };
  const Want wants[] = {
      {UniqueRule::any_holder,
       {"the tag holds " + kName1 +
        " for record 1, which does not have that key (records 98, 195, 292, 389, 486, ... have "
        "it)"}},
      {UniqueRule::first_record,
       {"the tag lacks " + kA + " for record 4321",
        "the tag holds " + kName1 +
            " for record 1, which is not the first record with that key (98)",
        "the tag lacks " + kZ + " for record 1"}},
  };
  for (const Want& w : wants) {
    CDX4REPORT report;
    ASSERT_EQ(0, index4check(changed, env.path("C.CDX").c_str(), &report, w.rule));
    std::string all;
    for (const auto& l : index4checkLines(report)) all += l + "\n";
    ASSERT_EQ(3u, report.tags.size()) << all;
    EXPECT_EQ("ALL", report.tags[0].name);
    EXPECT_EQ("U", report.tags[2].name);
    EXPECT_EQ(w.u, report.tags[2].faults) << all;
    EXPECT_EQ(allFaults, report.tags[0].faults) << all;
    EXPECT_EQ(5000, report.tags[0].keys);
    EXPECT_EQ(5000, report.tags[0].expected);
    EXPECT_EQ(97, report.tags[2].keys);
    EXPECT_EQ(99, report.tags[2].expected);             // NAME0 .. NAME96, AAAA, ZZZZ
    EXPECT_TRUE(report.tags[1].faults.empty()) << all;  // BIG: KEY did not change
  }
  EXPECT_EQ(0, env.spool_files());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(env.dir.path()))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"c.cdx", "c.dbf", "t.cdx", "t.dbf"}), names);
}

// More tags than one pass over the records serves: each pass takes sixteen tags, in tag-list order.
TEST(CdxCheck, TagsBeyondOnePassAreCheckedLikeTheFirst) {
  IndexEnv env;
  TABLE4* data = env.open(numbers(600));
  ASSERT_NE(nullptr, data);
  std::vector<std::string> names, filters;
  for (int k = 1; k <= 18; ++k) {
    char name[8];
    std::snprintf(name, sizeof name, "T%02d", k);
    names.push_back(name);
    filters.push_back("KEY>" + std::to_string(k * 50));
  }
  std::vector<TAGDEF4> tags;
  for (int k = 0; k < 18; ++k) tags.push_back(tag(names[k].c_str(), "NAME", filters[k].c_str()));
  tags.push_back(TAGDEF4{});
  ASSERT_NE(nullptr, i4create(data, tags.data()));
  ASSERT_EQ(0, i4closeAll(data));
  CDX4REPORT report;
  ASSERT_EQ(0, index4check(data, env.path("T.CDX").c_str(), &report));
  EXPECT_TRUE(report.ok());
  ASSERT_EQ(18u, report.tags.size());
  // record 20 (KEY 740) changes its name: every tag whose filter it passes holds the old one
  TABLE4* changed = renamed_copy(env);
  ASSERT_NE(nullptr, changed);
  ASSERT_EQ(0, index4check(changed, env.path("C.CDX").c_str(), &report));
  std::string all;
  for (const auto& l : index4checkLines(report)) all += l + "\n";
  ASSERT_EQ(18u, report.tags.size());
  for (int k = 1; k <= 18; ++k) {
    const CDX4TAGREPORT& t = report.tags[static_cast<std::size_t>(k - 1)];
    SCOPED_TRACE(t.name);
    EXPECT_EQ(names[static_cast<std::size_t>(k - 1)], t.name);
    EXPECT_EQ(filters[static_cast<std::size_t>(k - 1)], t.filter);
    EXPECT_EQ(t.keys, t.expected);
    const std::vector<std::string> want =
        740 > k * 50 ? std::vector<std::string>{"the tag holds \"NAME20      \" for record 20, which the "
                                               "records do not give",
                                               "the tag lacks \"OTHER       \" for record 20"}
                     : std::vector<std::string>{};
    EXPECT_EQ(want, t.faults) << all;
  }
}

// The check with the records handed in by the caller's own pass gives index4check's report, however
// the records come: every one in order (the check's own pass is saved, and the digests decide as
// before), none (the check reads the table itself), only some or out of order (the exact comparison
// decides every tag). On a sound index, a damaged one and one with more tags than one pass serves.
TEST(CdxCheck, RecordsHandedInGiveTheSameReport) {
  std::vector<std::string> names, filters;
  for (int k = 1; k <= 18; ++k) {
    names.push_back("T" + std::to_string(k));
    filters.push_back("KEY>" + std::to_string(k * 50));
  }
  std::vector<TAGDEF4> many;
  for (int k = 0; k < 18; ++k) many.push_back(tag(names[k].c_str(), "NAME", filters[k].c_str()));
  many.push_back(TAGDEF4{});
  const TAGDEF4 two[] = {tag("KEY", "KEY", nullptr, 25), tag("NAME", "NAME", "KEY>500"), TAGDEF4{}};
  for (const TAGDEF4* tags : {two, static_cast<const TAGDEF4*>(many.data())}) {
    IndexEnv env;
    TABLE4* data = env.open(numbers(900));
    ASSERT_NE(nullptr, data);
    ASSERT_NE(nullptr, i4create(data, tags));
    ASSERT_EQ(0, i4closeAll(data));
    TABLE4* changed = renamed_copy(env);
    ASSERT_NE(nullptr, changed);
    for (const auto& [table, index] : {std::pair{data, "T.CDX"}, std::pair{changed, "C.CDX"}}) {
      CDX4REPORT alone;
      ASSERT_EQ(0, index4check(table, env.path(index).c_str(), &alone));
      std::string want;
      for (const auto& l : index4checkLines(alone)) want += l + "\n";
      EXPECT_EQ(table == data, alone.ok()) << want;
      for (const checkfeed::Feed feed : {checkfeed::Feed::every, checkfeed::Feed::none,
                                         checkfeed::Feed::half, checkfeed::Feed::backwards}) {
        SCOPED_TRACE(std::string(index) + ", " + std::to_string(alone.tags.size()) +
                     " tags, records handed in: " + checkfeed::feed_name(feed));
        CDX4REPORT fed;
        ASSERT_EQ(0, checkfeed::check_fed(table, env.path(index).c_str(), &fed, feed));
        std::string got;
        for (const auto& l : index4checkLines(fed)) got += l + "\n";
        EXPECT_EQ(want, got);
        ASSERT_EQ(alone.tags.size(), fed.tags.size());
        const bool asAlone = feed == checkfeed::Feed::every || feed == checkfeed::Feed::none;
        if (feed == checkfeed::Feed::every) {
          // the records handed in served the first sixteen tags: only the damaged tags and the
          // tags beyond take passes of their own
          EXPECT_EQ(alone.recordPasses - 1, fed.recordPasses);
        } else if (feed == checkfeed::Feed::none) {
          EXPECT_EQ(alone.recordPasses, fed.recordPasses);
        } else {
          EXPECT_GE(fed.recordPasses, 1);  // the check read the table itself
        }
        for (std::size_t k = 0; k < fed.tags.size(); ++k) {
          // tags past the first sixteen always take the check's own pass
          EXPECT_EQ(alone.tags[k].byDigest && (asAlone || k >= 16), fed.tags[k].byDigest)
              << fed.tags[k].name;
        }
      }
    }
  }
}

// A check given up between its records (the caller's pass failed) leaves nothing held: the
// expression evaluation lock the feed holds over stretches of records is free for other threads,
// and the index can be checked again.
TEST(CdxCheck, ACheckGivenUpLeavesNothingHeld) {
  IndexEnv env;
  TABLE4* data = env.open(numbers(300));
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("KEY", "KEY", nullptr, 25), tag("NAME", "NAME", "KEY>500"),
                          TAGDEF4{}};
  ASSERT_NE(nullptr, i4create(data, tags));
  ASSERT_EQ(0, i4closeAll(data));
  EXPRCODE4* expr = expr4parse(data, "KEY=37", nullptr);
  ASSERT_NE(nullptr, expr);
  CDX4CHECK* check = nullptr;
  ASSERT_EQ(0, index4checkBegin(data, env.path("T.CDX").c_str(), &check));
  ASSERT_EQ(0, d4top(data));
  index4checkRecord(check);
  index4checkAbandon(check);
  auto evaluated = std::async(std::launch::async, [expr] { return expr4true(expr); });
  if (evaluated.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "another thread cannot evaluate: the evaluation lock is still held";
    std::_Exit(1);  // the waiting thread cannot be joined
  }
  EXPECT_EQ(1, evaluated.get());  // record 1's KEY is 37
  expr4free(expr);
  CDX4REPORT report;
  ASSERT_EQ(0, index4check(data, env.path("T.CDX").c_str(), &report));
  EXPECT_TRUE(report.ok());
}
