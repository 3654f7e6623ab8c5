// Creating compound indexes: the bytes of small files, every check of the definitions, unique codes,
// failures that leave no file, and builds of every size checked by the index checker.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/index/cdx_block.h"
#include "index_fixture.h"

using namespace indextest;

namespace {

const std::uint8_t* at(const std::string& file, std::size_t off) {
  return reinterpret_cast<const std::uint8_t*>(file.data()) + off;
}

// The entries of the leaf at off (a root leaf for these small files).
std::vector<cdx::LeafEntry> leaf_at(const std::string& file, std::size_t off, int keyLen, std::uint8_t pad) {
  std::vector<cdx::LeafEntry> e;
  EXPECT_EQ("", cdx::decode_leaf(at(file, off), keyLen, pad, e));
  return e;
}

TableFile status_table(int rows) {
  TableFile t({{"KEY", 'N', 10}, {"STATUS", 'N', 10}, {"NAME", 'C', 10}});
  for (int r = 1; r <= rows; ++r)
    t.row({std::to_string(r * 7 % rows + 1), std::to_string(r % 10), "N" + std::to_string(r % 13)}, r % 17 == 0);
  return t;
}

// The tag list of the request log table.
const TAGDEF4 kLogsTags[] = {
    tag("KEY", "KEY", "RECNO()<>1.AND..NOT.DELETED()", 25),
    tag("STATUS", "STATUS", "RECNO()<>1.AND..NOT.DELETED()"),
    tag("ERROR", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=0"),
    tag("PENDPROC", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=1"),
    tag("ACTIVE", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=2"),
    tag("TRANSFERRED", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=3"),
    tag("COMPLETED", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=4"),
    tag("VOID", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=5"),
    tag("DELETED", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=9"),
    tag("SAVED", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=7"),
    tag("SPECIAL", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=6"),
    tag("ACK", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=8"),
    TAGDEF4{},
};

}  // namespace

TEST(CdxCreate, OneTagFileLayout) {
  IndexEnv env;
  TableFile t({{"STATUS", 'N', 10}});
  t.row({"1"}).row({"2"}).row({"2"});
  TABLE4* data = env.open(t);
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("active", "STATUS", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=2"), TAGDEF4{}};
  ASSERT_NE(nullptr, i4create(data, tags));
  const std::string f = env.read("T.CDX");
  ASSERT_EQ(0u, f.size() % 512);
  // tag-list header
  EXPECT_EQ(10, le16(at(f, 12)));
  EXPECT_EQ(0xE0, at(f, 0)[14]);
  EXPECT_EQ(1, at(f, 0)[15]);
  EXPECT_EQ(1, le16(at(f, 504)));
  EXPECT_EQ(1, le16(at(f, 506)));
  EXPECT_EQ(0, le16(at(f, 508)));
  EXPECT_EQ(1, le16(at(f, 510)));
  // the tag list holds "ACTIVE    " pointing at the header at 1024
  const auto list = leaf_at(f, le32(at(f, 0)), 10, ' ');
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("ACTIVE    ", std::string(list[0].key.begin(), list[0].key.end()));
  EXPECT_EQ(1024u, list[0].rec_no);
  EXPECT_EQ(3, le16(at(f, le32(at(f, 0)))));  // root leaf
  // the tag header: numeric key of 8 bytes, filter option, texts in the expression area
  EXPECT_EQ(8, le16(at(f, 1024 + 12)));
  EXPECT_EQ(0x68, at(f, 1024)[14]);
  EXPECT_EQ(7, le16(at(f, 1024 + 504)));   // "STATUS" + NUL
  EXPECT_EQ(43, le16(at(f, 1024 + 506)));  // the filter + NUL
  EXPECT_EQ(7, le16(at(f, 1024 + 510)));
  EXPECT_EQ(std::string("STATUS\0RECNO()<>1", 17), f.substr(1536, 17));
  // records 2 and 3 pass; the numeric key of 2 begins 0xC0
  const auto keys = leaf_at(f, le32(at(f, 1024)), 8, 0);
  ASSERT_EQ(2u, keys.size());
  EXPECT_EQ(2u, keys[0].rec_no);
  EXPECT_EQ(3u, keys[1].rec_no);
  EXPECT_EQ(0xC0, keys[0].key[0]);
  EXPECT_EQ(8, keys[1].dup);  // the same key again stores nothing
  EXPECT_TRUE(env.check(data, env.path("T.CDX")));
  // the table now says it has a production index
  ASSERT_EQ(0, d4close(data));
  EXPECT_EQ(1, env.read("T.DBF")[28] & 1);
}

TEST(CdxCreate, LeafWidthsAndCounts) {
  IndexEnv env;
  TableFile t({{"NAME", 'C', 10}, {"CODE", 'C', 5}});
  t.row({"SMITH", "ABC"}).row({"JONES", "ABD"}).row({"ADAMS", "ABD"});
  TABLE4* data = env.open(t);
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("NAME", "NAME"), tag("CODE", "CODE"), TAGDEF4{}};
  ASSERT_NE(nullptr, i4create(data, tags));
  const std::string f = env.read("T.CDX");
  const std::uint8_t* leaf = at(f, le32(at(f, 1024)));
  EXPECT_EQ(16, leaf[cdx::kLeafRecBitsOff]);
  EXPECT_EQ(4, leaf[cdx::kLeafDupBitsOff]);
  EXPECT_EQ(4, leaf[cdx::kLeafTrailBitsOff]);
  EXPECT_EQ(3, leaf[cdx::kLeafEntryBytesOff]);
  const auto code = leaf_at(f, le32(at(f, 2048)), 5, ' ');
  ASSERT_EQ(3u, code.size());
  EXPECT_EQ(2, code[0].trail);  // "ABC  "
  EXPECT_EQ(2, code[1].dup);    // "ABD  " after "ABC  ": stores one byte
  EXPECT_EQ(2, code[1].trail);
  EXPECT_EQ(5, code[2].dup);    // "ABD  " again
  EXPECT_TRUE(env.check(data, env.path("T.CDX")));
}

TEST(CdxCreate, EmptyTableGivesRootLeaves) {
  IndexEnv env;
  TABLE4* data = env.open(TableFile({{"KEY", 'N', 10}, {"STATUS", 'N', 10}}));
  ASSERT_NE(nullptr, data);
  ASSERT_NE(nullptr, i4create(data, kLogsTags));
  const std::string f = env.read("T.CDX");
  for (int k = 1; k <= 12; ++k) {
    const std::uint32_t root = le32(at(f, 1024u * k));
    EXPECT_EQ(3, le16(at(f, root))) << k;
    EXPECT_EQ(0, le16(at(f, root + 2))) << k;
    EXPECT_EQ(488, le16(at(f, root + 12))) << k;
  }
  EXPECT_TRUE(env.check(data, env.path("T.CDX")));
}

TEST(CdxCreate, UniqueCodes) {
  IndexEnv env;
  TableFile t({{"KEY", 'N', 10}});
  for (const char* k : {"5", "3", "5", "3", "9", "3"}) t.row({k});
  TABLE4* data = env.open(t);
  ASSERT_NE(nullptr, data);
  {  // 25: each key once, with the smallest record number
    const TAGDEF4 tags[] = {tag("KEY", "KEY", nullptr, 25), TAGDEF4{}};
    ASSERT_NE(nullptr, i4create(data, tags));
    const std::string f = env.read("T.CDX");
    const auto keys = leaf_at(f, le32(at(f, 1024)), 8, 0);
    std::vector<std::uint32_t> recs;
    for (const auto& e : keys) recs.push_back(e.rec_no);
    EXPECT_EQ(std::vector<std::uint32_t>({2, 1, 5}), recs);
    EXPECT_TRUE(env.check(data, env.path("T.CDX")));
    ASSERT_EQ(0, i4closeAll(data));
    env.remove("T.CDX");
  }
  struct Case { short code; int error; };
  for (const Case c : {Case{20, 20}, Case{15, 0}, Case{-340, -340}, Case{-360, 0}}) {
    const TAGDEF4 tags[] = {tag("KEY", "KEY", nullptr, c.code), TAGDEF4{}};
    env.c4.errorCode = 0;
    INDEXREF4* i = i4create(data, tags);
    // candidate tags carry no unique option, so the build keeps their duplicates
    if (c.error == 0) {
      ASSERT_NE(nullptr, i) << c.code;
      EXPECT_TRUE(env.check(data, env.path("T.CDX")));
      ASSERT_EQ(0, i4closeAll(data));
      env.remove("T.CDX");
      continue;
    }
    EXPECT_EQ(nullptr, i) << c.code;
    EXPECT_EQ(c.error, env.c4.errorCode) << c.code;
    EXPECT_FALSE(env.exists("T.CDX")) << c.code;
    EXPECT_EQ(0, env.spool_files());
  }
}

TEST(CdxCreate, BadDefinitionsLeaveNoFile) {
  IndexEnv env;
  TABLE4* data = env.open(status_table(5));
  ASSERT_NE(nullptr, data);
  const std::string long_expr(255, 'K');
  // NAME is 10 characters: 25 of them make a 250-byte key, beyond the 240 an index key can hold (a
  // branch block would have room for one entry; the build never ended).
  std::string long_key = "NAME";
  for (int k = 1; k < 25; ++k) long_key += "+NAME";
  const std::string longest = long_key.substr(0, long_key.size() - 5);  // 24 names: 240 bytes
  const std::string one_too_many = longest + "+LEFT(NAME,1)";        // 241
  struct Case { TAGDEF4 def; int code; int location; };
  const Case cases[] = {
      {tag("A", "KEY", nullptr, 7), kErrTagInfo, loc4::uniqueFlagInvalid},
      {tag("A", "KEY", nullptr, 0, 1), kErrTagInfo, loc4::descendFlagInvalid},
      {tag("A", nullptr), kErrTagInfo, loc4::tagExprMissing},
      {tag("A", ""), kErrTagInfo, loc4::tagExprMissing},
      {tag("A", long_expr.c_str()), kErrTagInfo, loc4::exprSourceTooLong},
      {tag("A", "KEY", long_expr.c_str()), kErrTagInfo, loc4::exprSourceTooLong},
      {tag("A", "KEY+"), 0, 0},         // the parser's own code
      {tag("A", "NOSUCHFIELD"), 0, 0},
      {tag("A", "KEY", "STATUS="), 0, 0},
      {tag("A", long_key.c_str()), kErrTagExpr, loc4::i4create},
      {tag("A", one_too_many.c_str()), kErrTagExpr, loc4::i4create},
  };
  for (const Case& c : cases) {
    const TAGDEF4 tags[] = {tag("OK", "KEY"), c.def, TAGDEF4{}};
    env.c4.errorCode = 0;
    EXPECT_EQ(nullptr, i4create(data, tags)) << c.def.expression;
    EXPECT_LT(env.c4.errorCode, 0) << c.def.expression;
    if (c.code != 0) {
      EXPECT_EQ(c.code, env.c4.errorCode);
      EXPECT_EQ(c.location, env.c4.errorLocation);
    }
    EXPECT_FALSE(env.exists("T.CDX"));
  }
  env.c4.errorCode = 0;
  EXPECT_EQ(nullptr, i4create(data, nullptr));
  EXPECT_EQ(kErrParmNull, env.c4.errorCode);
  // 240 bytes is the longest key, and it is built.
  env.c4.errorCode = 0;
  const TAGDEF4 tags[] = {tag("LONGEST", longest.c_str()), TAGDEF4{}};
  EXPECT_NE(nullptr, i4create(data, tags));
  EXPECT_EQ(0, env.c4.errorCode);
  EXPECT_TRUE(env.exists("T.CDX"));
}

TEST(CdxCreate, RecordCallbackOncePerRecordAndTag) {
  IndexEnv env;
  TABLE4* data = env.open(status_table(40));
  ASSERT_NE(nullptr, data);
  static int calls;
  calls = 0;
  env.c4.recordCallback = [](CODE4*) { ++calls; };
  ASSERT_NE(nullptr, i4create(data, kLogsTags));
  EXPECT_EQ(40 * 12, calls);
  EXPECT_EQ(-1, data->recNum);
}

TEST(CdxCreate, LogsTagListOverThreeLevels) {
  IndexEnv env;
  TABLE4* data = env.open(status_table(30000));
  ASSERT_NE(nullptr, data);
  ASSERT_NE(nullptr, i4create(data, kLogsTags));
  std::string lines;
  EXPECT_TRUE(env.check(data, env.path("T.CDX"), &lines));
  EXPECT_NE(std::string::npos, lines.find("KEY: 28235 keys, 3 levels, ok")) << lines;
  EXPECT_NE(std::string::npos, lines.find("ACTIVE: ")) << lines;
  EXPECT_NE(std::string::npos, lines.find("12 tags checked, the index is sound")) << lines;
  EXPECT_EQ(0, env.spool_files());
}

// Filters that share operands of their .AND.s, in other orders and places, beside filters that are
// no such .AND.: each tag holds exactly the records its whole filter selects (the checker evaluates
// every filter whole, record by record).
TEST(CdxCreate, FiltersSharingOperandsSelectAsTheirWholeTexts) {
  IndexEnv env;
  TABLE4* data = env.open(status_table(3000));
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {
      tag("LIVE", "KEY", "RECNO()<>1.AND..NOT.DELETED()"),
      tag("LOW", "KEY", "STATUS<5.AND.RECNO()<>1.AND..NOT.DELETED()"),
      tag("LOWNAME", "NAME", ".NOT.DELETED() .and. STATUS<5"),
      tag("FIVE", "KEY", "STATUS<5"),
      tag("EITHER", "KEY", "STATUS<5.AND.NAME='N1'.OR.DELETED()"),
      tag("BRACKET", "KEY", "(STATUS<5.OR.NAME='N1').AND..NOT.DELETED()"),
      tag("QUOTED", "NAME", "NAME<>'N1.AND.N2'.AND.STATUS<5"),
      TAGDEF4{},
  };
  ASSERT_NE(nullptr, i4create(data, tags));
  std::string lines;
  EXPECT_TRUE(env.check(data, env.path("T.CDX"), &lines));
  // Rows r % 10 < 5, not r % 17 == 0, not record 1.
  int low = 0;
  for (int r = 2; r <= 3000; ++r) low += r % 10 < 5 && r % 17 != 0 ? 1 : 0;
  EXPECT_NE(std::string::npos, lines.find("LOW: " + std::to_string(low) + " keys")) << lines;
  EXPECT_NE(std::string::npos, lines.find("LOWNAME: " + std::to_string(low + 1) + " keys")) << lines;
  EXPECT_NE(std::string::npos, lines.find("7 tags checked, the index is sound")) << lines;
}

// Filters comparing one numeric field with numeric literals, the field holding sound and damaged
// text ("**", letters, "-0", decimals, an exponent, blanks): each tag holds exactly the records
// whose number in the field passes its comparison, whether the filter is the comparison alone, an
// operand of an .AND. or written literal first.
TEST(CdxCreate, FiltersComparingOneFieldSelectByTheNumberInIt) {
  struct Text {
    const char* text;
    double value;
  };
  const Text texts[] = {{"0", 0},       {"-0", 0},   {"**", 0},    {"ab", 0},      {"1", 1},
                        {"1.0", 1},     {"2", 2},    {"9", 9},     {"-1", -1},     {"1.5", 1.5},
                        {"", 0},        {"1e1", 10}, {"0.1", 0.1}, {"-0.5", -0.5}, {"12-3", 12},
                        {"1.2.3", 1.2}, {"2 ", 2}};
  constexpr int kRows = 700;
  TableFile t({{"KEY", 'N', 10}, {"STATUS", 'N', 5, 1}});
  std::vector<double> value(kRows + 1);
  std::vector<bool> deleted(kRows + 1);
  for (int r = 1; r <= kRows; ++r) {
    const Text& x = texts[(r * 5) % std::size(texts)];
    value[static_cast<std::size_t>(r)] = x.value;
    deleted[static_cast<std::size_t>(r)] = r % 13 == 0;
    t.row({std::to_string(r), x.text}, r % 13 == 0);
  }
  IndexEnv env;
  TABLE4* data = env.open(t);
  ASSERT_NE(nullptr, data);
  struct Filter {
    const char* name;
    const char* filter;
    bool (*passes)(double);
  };
  const Filter filters[] = {
      {"ZERO", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=0", [](double v) { return v == 0; }},
      {"ONE", "RECNO()<>1.AND..NOT.DELETED().AND.STATUS=1", [](double v) { return v == 1; }},
      {"TWO", "STATUS=2", [](double v) { return v == 2; }},
      {"TENTH", "STATUS=0.1.AND..NOT.DELETED()", [](double v) { return v == 0.1; }},
      {"BELOW", "STATUS<1.5", [](double v) { return v < 1.5; }},
      {"ATLEAST", "STATUS>=9", [](double v) { return v >= 9; }},
      {"NOTONE", "STATUS#1", [](double v) { return v != 1; }},
      {"UPTO", "1>=STATUS", [](double v) { return 1 >= v; }},
      {"NEG", "0>STATUS.AND.RECNO()<>1", [](double v) { return v < 0; }},
  };
  std::vector<TAGDEF4> tags;
  for (const Filter& f : filters) tags.push_back(tag(f.name, "KEY", f.filter));
  tags.push_back(TAGDEF4{});
  ASSERT_NE(nullptr, i4create(data, tags.data()));
  std::string lines;
  EXPECT_TRUE(env.check(data, env.path("T.CDX"), &lines));
  for (const Filter& f : filters) {
    int want = 0;
    for (int r = 1; r <= kRows; ++r) {
      const bool recno = std::string(f.filter).find("RECNO") == std::string::npos || r != 1;
      const bool del = std::string(f.filter).find("DELETED") == std::string::npos ||
                       !deleted[static_cast<std::size_t>(r)];
      want += recno && del && f.passes(value[static_cast<std::size_t>(r)]) ? 1 : 0;
    }
    EXPECT_NE(std::string::npos,
              lines.find(std::string(f.name) + ": " + std::to_string(want) + " keys"))
        << f.name << " wants " << want << "\n"
        << lines;
  }
}

TEST(CdxCreate, SpilledSortGivesTheSameFile) {
  IndexEnv env;
  TableFile t = status_table(20000);
  TABLE4* data = env.open(t);
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("NAME", "NAME+STR(KEY,10)"), tag("STATUS", "STATUS", "STATUS>3"), TAGDEF4{}};
  ASSERT_NE(nullptr, i4create(data, tags));
  const std::string in_memory = env.read("T.CDX");
  ASSERT_EQ(0, i4closeAll(data));
  env.remove("T.CDX");
  env.c4.sortChunkSize = 2048;  // batches of 512 keys: dozens of spools
  ASSERT_NE(nullptr, i4create(data, tags));
  EXPECT_EQ(in_memory, env.read("T.CDX"));
  EXPECT_TRUE(env.check(data, env.path("T.CDX")));
  EXPECT_EQ(0, env.spool_files());
}

TEST(CdxCreate, EveryKeyTypeAndDescending) {
  IndexEnv env;
  TableFile t({{"NAME", 'C', 8}, {"AMOUNT", 'N', 8, 2}, {"DAY", 'D', 8}, {"FLAG", 'L', 1},
               {"COUNT", 'I', 4}, {"PRICE", 'Y', 8}, {"STAMP", 'T', 8}},
              kDbfVersionExtended, 3);
  t.row({"pear", "-1.50", "20240229", "T", "-7", "12.5", "2460000 1000"})
      .row({"Apple", "0", "", "F", "3", "-2", "2459000 0"})
      .row({"\xC9lan", "1", "19991231", "T", "0", "0", "2460000 999"})
      .row({"apple", "12.25", "20000101", "?", "2147483647", "1e6", ""});
  TABLE4* data = env.open(t);
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("NAME", "NAME"),          tag("UNAME", "UPPER(NAME)", nullptr, 0, 10),
                          tag("AMOUNT", "AMOUNT"),      tag("DAY", "DAY", nullptr, 0, 10),
                          tag("FLAG", "FLAG"),          tag("COUNT", "COUNT"),
                          tag("PRICE", "PRICE"),        tag("STAMP", "STAMP"),
                          tag("DTOS", "DTOS(DAY)+NAME"), tag("TRIMMED", "TRIM(NAME)+\"x\""),
                          TAGDEF4{}};
  ASSERT_NE(nullptr, i4create(data, tags));
  EXPECT_TRUE(env.check(data, env.path("T.CDX")));
  const std::string f = env.read("T.CDX");
  EXPECT_EQ(1, le16(at(f, 2 * 1024 + 502)));  // UNAME descending
  EXPECT_EQ(0, le16(at(f, 1024 + 502)));
  EXPECT_EQ(1, le16(at(f, 12 + 5 * 1024)));   // FLAG: one byte
  EXPECT_EQ(4, le16(at(f, 12 + 6 * 1024)));   // COUNT: four bytes
  const auto day = leaf_at(f, le32(at(f, 4 * 1024)), 8, 0);
  ASSERT_EQ(4u, day.size());
  EXPECT_EQ(2u, day[0].rec_no);  // the blank date sorts first: the key of 0.0
  EXPECT_EQ(std::vector<std::uint8_t>({0x80, 0, 0, 0, 0, 0, 0, 0}), day[0].key);
  const auto flag = leaf_at(f, le32(at(f, 5 * 1024)), 1, 0);
  ASSERT_EQ(4u, flag.size());
  EXPECT_EQ('F', flag[0].key[0]);
  EXPECT_EQ('T', flag[3].key[0]);
}

TEST(CdxCreate, GeneralCollation) {
  IndexEnv env;
  env.c4.defaultCollation = 1;
  TableFile t({{"WORD", 'C', 6}}, kDbfVersionPlain, 3);
  t.row({"apple"}).row({"APPLE"}).row({"\xC9" "clair"}).row({"eclair"}).row({"Zebra"});
  TABLE4* data = env.open(t);
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("WORD", "WORD"), TAGDEF4{}};
  ASSERT_NE(nullptr, i4create(data, tags));
  const std::string f = env.read("T.CDX");
  EXPECT_EQ("GENERAL", std::string(f.data() + 1024 + 494));
  EXPECT_EQ(12, le16(at(f, 1024 + 12)));  // twice the field length
  const auto keys = leaf_at(f, le32(at(f, 1024)), 12, 0);
  ASSERT_EQ(5u, keys.size());
  EXPECT_EQ(keys[0].key, keys[1].key);  // a word in both cases: equal keys, in record order
  EXPECT_EQ(1u, keys[0].rec_no);
  EXPECT_EQ(2u, keys[1].rec_no);
  EXPECT_EQ(4u, keys[2].rec_no);  // eclair before the accented one
  EXPECT_EQ(3u, keys[3].rec_no);
  EXPECT_EQ(5u, keys[4].rec_no);
  EXPECT_TRUE(env.check(data, env.path("T.CDX")));
}

TEST(CdxCreate, CreateWithTagsThroughTableCreation) {
  IndexEnv env;
  const FIELDDEF4 fields[] = {{"KEY", 'N', 10, 0, 0}, {"STATUS", 'N', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const std::string name = env.path("LOGS.DBF");
  TABLE4* out = nullptr;
  EXPECT_EQ(0, dfile4create(&env.c4, name.c_str(), fields, kLogsTags, &out));
  EXPECT_TRUE(env.exists("LOGS.CDX"));
  EXPECT_EQ(1, env.read("LOGS.DBF")[28] & 1);
  TABLE4* data = env.open_existing(name);
  ASSERT_NE(nullptr, data);
  std::string lines;
  EXPECT_TRUE(env.check(data, env.path("LOGS.CDX"), &lines));
  EXPECT_NE(std::string::npos, lines.find("12 tags checked")) << lines;
}

// The smallest file that the format header shows byte by byte.
TEST(CdxCreate, SmallestFileMatchesTheFormatReference) {
  IndexEnv env;
  TABLE4* data = env.open(TableFile({{"X", 'C', 1}}));
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {tag("A", "X"), TAGDEF4{}};
  ASSERT_NE(nullptr, i4create(data, tags));
  const std::string f = env.read("T.CDX");
  ASSERT_EQ(3072u, f.size());
  const auto bytes = [&](std::size_t off, std::size_t n) { return f.substr(off, n); };
  // version 1: the build counts as one change of a file that others may share
  EXPECT_EQ(std::string("\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x0a\x00\xe0\x01", 16), bytes(0, 16));
  EXPECT_EQ(std::string("\x00\x00\x01\x00\x01\x00\x00\x00\x01\x00", 10), bytes(502, 10));
  EXPECT_EQ(std::string("\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x60\x01", 16), bytes(1024, 16));
  EXPECT_EQ(std::string("\x00\x00\x02\x00\x01\x00\x00\x00\x02\x00", 10), bytes(1024 + 502, 10));
  EXPECT_EQ(std::string("X\0", 2), bytes(1536, 2));
  EXPECT_EQ(std::string("\x03\x00\x01\x00\xff\xff\xff\xff\xff\xff\xff\xff\xe4\x01\xff\xff"
                        "\x00\x00\x0f\x0f\x10\x04\x04\x03\x00\x04\x90", 27), bytes(2048, 27));
  EXPECT_EQ("A", bytes(2048 + 511, 1));
  EXPECT_EQ(std::string("\x03\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\xe8\x01", 14), bytes(2560, 14));
}

// At format level 26 a filtered tag of a classic table stores its keys whole: no trailing counts.
TEST(CdxCreate, Level26StoresNoTrailingCounts) {
  for (const short level : {25, 26}) {
    IndexEnv env;
    env.c4.fileFormatLevel = level;
    TableFile t({{"NAME", 'C', 6}});
    t.row({"AB"}).row({"AC"});
    TABLE4* data = env.open(t);
    ASSERT_NE(nullptr, data);
    const TAGDEF4 tags[] = {tag("F", "NAME", ".NOT.DELETED()"), tag("U", "NAME"), TAGDEF4{}};
    ASSERT_NE(nullptr, i4create(data, tags));
    const std::string f = env.read("T.CDX");
    const auto filtered = leaf_at(f, le32(at(f, 1024)), 6, ' ');
    const auto plain = leaf_at(f, le32(at(f, 2048)), 6, ' ');
    ASSERT_EQ(2u, filtered.size());
    EXPECT_EQ(level == 26 ? 0 : 4, filtered[0].trail) << level;
    EXPECT_EQ(level == 26 ? 0 : 4, filtered[1].trail) << level;
    EXPECT_EQ(4, plain[1].trail) << level;
    EXPECT_TRUE(env.check(data, env.path("T.CDX")));
  }
}

// The command-line checker: one line per tag, a summary last, exit 0 sound, 1 faulty, 2 unreadable.
TEST(CdxCheckTool, ExitCodesAndLines) {
  IndexEnv env;
  TABLE4* data = env.open(status_table(200));
  ASSERT_NE(nullptr, data);
  ASSERT_NE(nullptr, i4create(data, kLogsTags));
  ASSERT_EQ(0, d4close(data));
  const std::string tool = testsupport::binary_dir() + "/cdxcheck";
  auto r = testsupport::run_process({tool, env.path("T.DBF")});
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("ACTIVE: ")) << r.out;
  EXPECT_EQ("12 tags checked, the index is sound\n", r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1));
  // A report that cannot be written must not pass for a sound index: status 2, and the message names
  // the table checked.
  const testsupport::ProcessResult full =
      testsupport::run_process({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", tool, env.path("T.DBF")});
  EXPECT_EQ(2, full.exit_code) << full.err;
  EXPECT_EQ(0u, full.err.find("cdxcheck: cannot write the report on the table /")) << full.err;
  EXPECT_NE(std::string::npos, full.err.find(": No space left on device\n")) << full.err;
  std::string f = env.read("T.CDX");
  const std::uint32_t root = le32(f.data() + 5 * 1024);  // ACTIVE's root leaf: lose its last key
  put_le16(f.data() + root + 2, static_cast<std::uint16_t>(le16(f.data() + root + 2) - 1));
  testsupport::write_file(env.path("T.CDX"), f);
  r = testsupport::run_process({tool, env.path("T.DBF")});
  EXPECT_EQ(1, r.exit_code) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("ACTIVE: ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("1 with faults")) << r.out;
  r = testsupport::run_process({tool, env.path("NONE.DBF")});
  EXPECT_EQ(2, r.exit_code);
  env.remove("T.CDX");
  r = testsupport::run_process({tool, env.path("T.DBF")});
  EXPECT_EQ(2, r.exit_code);
}
