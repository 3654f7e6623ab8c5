// Key maintenance on writes and appends, and the tag operations under it: order of equal keys, the
// unique codes with their undo, emptying a tag, splits and their sibling links, filters, seeks.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/bytes.h"
#include "engine/index/tag4.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

const std::vector<FIELDDEF4> kFields = {{"NAME", 'C', 10, 0, 0}, {"NUM", 'N', 6, 0, 0}, {"CODE", 'C', 3, 0, 0}};

class Maint : public TagTest {};

TEST_F(Maint, EqualKeysAreOrderedByRecordNumber) {
  TABLE4* t = create("eq", kFields, {{"NAME", "NAME", nullptr, 0, 0}});
  ASSERT_NE(nullptr, t);
  TAG4* tag = d4tag(t, "name");
  ASSERT_NE(nullptr, tag);
  const std::string key = pad("SAME", 10);
  for (std::int32_t rec : {7, 3, 5})
    ASSERT_EQ(0, t4add(tag, reinterpret_cast<const std::uint8_t*>(key.data()), rec));
  EXPECT_EQ((std::vector<std::int32_t>{3, 5, 7}), recs(walk(tag)));
  EXPECT_EQ(kRetNotFound, t4remove(tag, reinterpret_cast<const std::uint8_t*>(key.data()), 4));
  ASSERT_EQ(0, t4remove(tag, reinterpret_cast<const std::uint8_t*>(key.data()), 5));
  EXPECT_EQ((std::vector<std::int32_t>{3, 7}), recs(walk(tag)));
}

TEST_F(Maint, UniqueCodesOnDuplicates) {
  struct Case {
    short code;
    int appendResult;   // appending a duplicate
    int writeResult;    // rewriting record 2 into a duplicate
    bool written;       // the rewrite reached the data file
  };
  const Case cases[] = {{25, 0, 0, true}, {20, kRetUnique, kRetUnique, false}, {-340, kErrUnique, kErrUnique, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string name = "u" + std::to_string(-c.code + 1000);
    TABLE4* t = create(name, kFields, {{"NAME", "NAME", nullptr, 0, 0}, {"CODE", "CODE", nullptr, c.code, 0}});
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, append(t, {"ANNA", "1", "AAA"}));
    ASSERT_EQ(0, append(t, {"BERT", "2", "BBB"}));
    TAG4* code = d4tag(t, "CODE");
    TAG4* nameTag = d4tag(t, "NAME");
    const Entries codeBefore = walk(code), nameBefore = walk(nameTag);

    EXPECT_EQ(c.appendResult, append(t, {"CARL", "3", "AAA"}));
    c4.errorCode = 0;
    EXPECT_EQ(codeBefore, walk(code));
    // A refused append leaves no key of the new record in any tag.
    if (c.appendResult != 0) {
      EXPECT_EQ(nameBefore, walk(nameTag));
    }

    EXPECT_EQ(c.writeResult, rewrite(t, 2, {"DORA", "2", "AAA"}));
    c4.errorCode = 0;
    // On a refusal every tag is back as it was and the record is not written.
    if (!c.written) {
      EXPECT_EQ(codeBefore, walk(code));
      EXPECT_EQ(nameBefore, walk(nameTag));
      t->recordChanged = 0;
      ASSERT_EQ(0, d4go(t, 2));
      EXPECT_EQ(0, std::strncmp(f4ptr(d4field(t, "NAME")), "BERT", 4));
    } else {
      ASSERT_EQ(0, d4go(t, 2));
      EXPECT_EQ(0, std::strncmp(f4ptr(d4field(t, "NAME")), "DORA", 4));
      // Record 2 lost its key BBB and did not get AAA (record 1 keeps it).
      EXPECT_EQ((std::vector<std::int32_t>{1}), recs(walk(code)));
    }
    EXPECT_EQ("", check(t, c.written ? std::vector<std::string>{"CODE"} : std::vector<std::string>{}));
    ASSERT_EQ(0, d4close(t));
  }
}

TEST_F(Maint, RemovingTheOnlyKeyLeavesAnEmptyRootAndSeeksFindEndOfFile) {
  TABLE4* t = create("only", kFields, {{"BIG", "NAME", "NUM > 5", 0, 0}});
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, append(t, {"ONE", "9", "X"}));
  TAG4* tag = d4tag(t, "BIG");
  ASSERT_EQ(1u, walk(tag).size());
  ASSERT_EQ(0, rewrite(t, 1, {"ONE", "1", "X"}));  // the filter turns false
  EXPECT_TRUE(walk(tag).empty());
  EXPECT_EQ(0, tfile4recNo(tag->tagFile));
  d4tagSelect(t, tag);
  EXPECT_EQ(kRetEof, d4seek(t, "ONE"));
  EXPECT_EQ(1, d4eof(t));
  EXPECT_EQ(kRetEof, d4top(t));
  EXPECT_EQ("", check(t));
  // It fills again from the empty root.
  ASSERT_EQ(0, rewrite(t, 1, {"ONE", "7", "X"}));
  EXPECT_EQ(0, d4seek(t, "ONE"));
  EXPECT_EQ(1, d4recNo(t));
  EXPECT_EQ("", check(t));
}

TEST_F(Maint, FilterTurningFalseRemovesTheKeyFromThatTagOnly) {
  TABLE4* t = create("filt", kFields, {{"NAME", "NAME", nullptr, 0, 0}, {"BIG", "NAME", "NUM > 5", 0, 0}});
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, append(t, {"ANNA", "9", ""}));
  ASSERT_EQ(0, append(t, {"BERT", "8", ""}));
  ASSERT_EQ(0, rewrite(t, 1, {"ANNA", "2", ""}));
  EXPECT_EQ((std::vector<std::int32_t>{1, 2}), recs(walk(d4tag(t, "NAME"))));
  EXPECT_EQ((std::vector<std::int32_t>{2}), recs(walk(d4tag(t, "BIG"))));
  EXPECT_EQ("", check(t));
}

// Many keys: leaves and branches split; every split links the new block between the old one and
// its old right neighbour. The checker follows every link at every level, both walks use them.
TEST_F(Maint, SplitsKeepSiblingLinksAndOrder) {
  TABLE4* t = create("split", kFields, {{"NAME", "NAME", nullptr, 0, 0}, {"DNUM", "NUM", nullptr, 0, 10}});
  ASSERT_NE(nullptr, t);
  // Ascending first, then keys between them, so that leaves in the middle split.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(0, append(t, {"K" + std::to_string(10000 + 2 * i), std::to_string(i), ""}));
  for (int i = 0; i < 600; ++i) ASSERT_EQ(0, append(t, {"K" + std::to_string(10001 + 2 * i), std::to_string(-i), ""}));
  EXPECT_EQ("", check(t));
  TAG4* name = d4tag(t, "NAME");
  const Entries fwd = walk(name);
  ASSERT_EQ(1200u, fwd.size());
  for (std::size_t i = 1; i < fwd.size(); ++i) ASSERT_LT(fwd[i - 1].first, fwd[i].first);
  EXPECT_EQ(fwd, walk_back(name));
  TAG4* dnum = d4tag(t, "DNUM");
  const Entries d = walk(dnum);
  ASSERT_EQ(1200u, d.size());
  EXPECT_EQ(600, d.front().second);  // NUM 599 is the largest: record 600 comes first
  EXPECT_EQ(d, walk_back(dnum));
  // Removing most keys frees blocks; the tag stays sound and the blocks are reused.
  for (std::int32_t r = 1; r <= 1100; ++r) ASSERT_EQ(0, rewrite(t, r, {"", "0", ""})) << r;
  EXPECT_EQ("", check(t));
  for (std::int32_t r = 1; r <= 1100; ++r) ASSERT_EQ(0, rewrite(t, r, {"Z" + std::to_string(r), "1", ""}));
  EXPECT_EQ("", check(t));
  EXPECT_EQ(walk(name), walk_back(name));
}

// The free list's head comes from the file. A head that is no freed block is never given out: the
// list is dropped and the file grows, so the splits below leave every block that is in use alone.
TEST_F(Maint, AFreeListHeadThatIsNoFreeBlockIsIgnored) {
  struct Case {
    const char* name;
    std::uint32_t (*head)(const std::string& cdx);  // the head to plant, from the file as built
    bool reused;                                    // the planted block is taken for the first split
  };
  const Case cases[] = {
      {"live root leaf", [](const std::string& f) { return le32(f.data() + 1024); }, false},
      {"tag-list root", [](const std::string& f) { return le32(f.data()); }, false},
      {"tag header", [](const std::string&) { return 1024u; }, false},
      {"tag expression area", [](const std::string&) { return 1536u; }, false},
      {"file header", [](const std::string&) { return 512u; }, false},
      {"not a whole block", [](const std::string& f) { return static_cast<std::uint32_t>(f.size() - 512 + 4); }, false},
      {"past the end", [](const std::string& f) { return static_cast<std::uint32_t>(f.size() + 512); }, false},
      {"negative", [](const std::string&) { return 0xFFFFFE00u; }, false},
      {"a freed block", [](const std::string& f) { return static_cast<std::uint32_t>(f.size()); }, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "FREE" + std::to_string(++n);
    TABLE4* t = create(name, kFields, {{"NAME", "NAME", nullptr, 0, 0}});
    ASSERT_NE(nullptr, t);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(0, append(t, {"K" + std::to_string(100 + i), "1", ""}));
    ASSERT_EQ(0, d4close(t));
    const std::string cdx = name + ".CDX";
    std::string f = file(cdx);
    ASSERT_GT(f.size(), 2048u);
    const std::uint32_t head = c.head(f);
    f.append(512, '\0');  // one freed block at the end (the list's last: its link is 0)
    put_le32(f.data() + 4, head);
    testsupport::write_file(path(cdx), f);
    const std::size_t planted = f.size();

    t = d4open(&c4, path(name).c_str());
    ASSERT_NE(nullptr, t);
    // Enough keys for several splits of the root leaf.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(0, append(t, {"K" + std::to_string(200 + i), "1", ""})) << i;
    EXPECT_EQ("", check(t));
    const Entries keys = walk(d4tag(t, "NAME"));
    ASSERT_EQ(205u, keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
      EXPECT_EQ(pad("K" + std::to_string(i < 5 ? 100 + i : 195 + i), 10), keys[i].first) << i;
    ASSERT_EQ(0, d4close(t));
    f = file(cdx);
    EXPECT_EQ(0u, le32(f.data() + 4));  // the list was used up or dropped
    // The planted block at the old end is a tag's block now exactly when it was taken from the list.
    const bool used = f.compare(planted - 512, 512, std::string(512, '\0')) != 0;
    EXPECT_EQ(c.reused, used);
  }
}

TEST_F(Maint, SeeksInBothDirections) {
  TABLE4* t = create("seek", kFields, {{"NAME", "NAME", nullptr, 0, 0}, {"DNAME", "NAME", nullptr, 0, 10},
                                        {"NUM", "NUM", nullptr, 0, 0}, {"DNUM", "NUM", nullptr, 0, 10}});
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, append(t, {"APPLE", "10", ""}));
  ASSERT_EQ(0, append(t, {"BANANA", "20", ""}));
  ASSERT_EQ(0, append(t, {"BANJO", "30", ""}));
  ASSERT_EQ(0, append(t, {"CHERRY", "40", ""}));
  struct Case {
    const char* tag;
    const char* value;
    int len;  // -1: strlen
    int result;
    std::int32_t rec;  // 0: end of file
  };
  const Case cases[] = {
      {"NAME", "BANANA", -1, 0, 2},       {"NAME", "BAN", -1, 0, 2},           // shorter: first that starts so
      {"NAME", "BANJ", -1, 0, 3},         {"NAME", "BB", -1, kRetAfter, 4},    // absent: the next key
      {"NAME", "ZZZ", -1, kRetEof, 0},    {"NAME", "APPLE     XYZ", 13, 0, 1}, // longer: cut to the key
      {"DNAME", "BB", -1, kRetAfter, 3},  {"DNAME", "BAN", -1, 0, 3},          // descending: last not above
      {"DNAME", "AAA", -1, kRetEof, 0},   {"DNAME", "ZZZ", -1, kRetAfter, 4},
      {"NUM", "25", -1, kRetAfter, 3},    {"NUM", "30", -1, 0, 3},            {"NUM", "99", -1, kRetEof, 0},
      {"DNUM", "25", -1, kRetAfter, 2},   {"DNUM", "30", -1, 0, 3},           {"DNUM", "5", -1, kRetEof, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.value);
    d4tagSelect(t, d4tag(t, c.tag));
    const int len = c.len < 0 ? static_cast<int>(std::strlen(c.value)) : c.len;
    EXPECT_EQ(c.result, d4seekN(t, c.value, len));
    if (c.rec == 0) {
      EXPECT_EQ(1, d4eof(t));
    } else {
      EXPECT_EQ(c.rec, d4recNo(t));
    }
  }
  d4tagSelect(t, d4tag(t, "NUM"));
  EXPECT_EQ(0, d4seekDouble(t, 20.0));
  EXPECT_EQ(2, d4recNo(t));
  d4tagSelect(t, d4tag(t, "NAME"));
  EXPECT_EQ(kErrSeek, d4seekDouble(t, 20.0));
  c4.errorCode = 0;
  EXPECT_EQ(kErrParmNull, d4seekN(t, "X", 240));
  c4.errorCode = 0;
  d4tagSelect(t, nullptr);
  EXPECT_EQ(kRetNoTag, d4seek(t, "X"));
}

TEST_F(Maint, TopBottomAndSkipFollowTheSelectedTag) {
  TABLE4* t = create("nav", kFields, {{"DNUM", "NUM", "NUM <> 3", 0, 10}});
  ASSERT_NE(nullptr, t);
  for (int n : {3, 1, 4, 2, 5}) ASSERT_EQ(0, append(t, {"", std::to_string(n), ""}));
  d4tagSelect(t, d4tag(t, "DNUM"));
  ASSERT_EQ(0, d4top(t));
  std::vector<long> seen{f4long(d4field(t, "NUM"))};
  while (d4skip(t, 1) == 0) seen.push_back(f4long(d4field(t, "NUM")));
  EXPECT_EQ((std::vector<long>{5, 4, 2, 1}), seen);
  EXPECT_EQ(1, d4eof(t));
  ASSERT_EQ(0, d4bottom(t));
  EXPECT_EQ(1, f4long(d4field(t, "NUM")));
  EXPECT_EQ(0, d4skip(t, -2));
  EXPECT_EQ(4, f4long(d4field(t, "NUM")));
  EXPECT_EQ(kRetBof, d4skip(t, -5));
  EXPECT_EQ(4, c4.errorLocation);  // one key back was possible, four were not
  EXPECT_EQ(1, d4bof(t));
  EXPECT_EQ(5, f4long(d4field(t, "NUM")));
  // The tag holds record 2 but not record 1 (NUM 3 is filtered out).
  ASSERT_EQ(0, d4go(t, 2));
  EXPECT_EQ(1, d4tagSync(t));
  EXPECT_EQ(2, tfile4recNo(d4tag(t, "DNUM")->tagFile));
  ASSERT_EQ(0, d4go(t, 1));
  EXPECT_EQ(0, d4tagSync(t));
  // Skipping from a record the tag leaves out continues from where it would be.
  EXPECT_EQ(0, d4skip(t, 1));
  EXPECT_EQ(2, f4long(d4field(t, "NUM")));
}

TEST_F(Maint, TagLookupAndWalk) {
  TABLE4* t = create("names", kFields, {{"ACTIVE", "NAME", nullptr, 0, 0}, {"BYNUMBERXX", "NUM", nullptr, 0, 0}});
  ASSERT_NE(nullptr, t);
  TAG4* a = d4tag(t, "active");
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("ACTIVE", a->tagFile->alias);
  TAG4* b = d4tag(t, "BYNUMBERXX");
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(b, d4tag(t, "bynumberxxYZ"));  // only the first 10 characters count
  EXPECT_EQ(nullptr, d4tag(t, "NOSUCH"));
  EXPECT_EQ(kErrTagName, c4.errorCode);
  c4.errorCode = 0;
  EXPECT_EQ(a, d4tagNext(t, nullptr));
  EXPECT_EQ(b, d4tagNext(t, a));
  EXPECT_EQ(nullptr, d4tagNext(t, b));
  EXPECT_EQ(b, d4tagPrev(t, nullptr));
  EXPECT_EQ(a, d4tagPrev(t, b));
  EXPECT_EQ(a, d4tagDefault(t));
  d4tagSelect(t, b);
  EXPECT_EQ(b, d4tagDefault(t));
}

}  // namespace
}  // namespace tagtest
