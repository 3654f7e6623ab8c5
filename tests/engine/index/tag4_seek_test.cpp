// Seeking in GENERAL-collated tags: trailing blanks of the value do not count, and a value matches a
// key only when the key goes on with accent weights alone (not with further letters). Descending tags
// end on the first key, in tag order, that is not above the value.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/index/tag4.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

const std::vector<FIELDDEF4> kWordField = {{"WORD", 'C', 6, 0, 0}};

// Records 1-8, then fillers ZZ0000.. so that the tag has several levels.
const char* const kWords[] = {"AB", "ab", "\xC0\x42", "ABC", "A B", "AC", "B", ""};
constexpr int kFillers = 300;

class GeneralSeek : public TagTest {
 protected:
  TABLE4* make(const std::string& name, std::uint16_t descending) {
    c4.defaultCollation = 1;
    TABLE4* t = create(name, kWordField, {{"WORD", "WORD", nullptr, 0, descending}});
    c4.defaultCollation = 0;
    if (t == nullptr) return nullptr;
    for (const char* w : kWords) EXPECT_EQ(0, append(t, {w}));
    for (int i = 0; i < kFillers; ++i) {
      char w[16];
      std::snprintf(w, sizeof w, "ZZ%04d", i);
      EXPECT_EQ(0, append(t, {w}));
    }
    d4tagSelect(t, d4tag(t, "WORD"));
    return t;
  }
};

// The words above in ascending collation order (record numbers): blank 8, "A B" 5, AB 1, ab 2,
// "ÀB" 3 (accent weight after the plain letters), ABC 4, AC 6, B 7, then the fillers 9...
// Values of fewer than 6 characters become letter weights only (accents dropped); 6 characters make
// a full key with the accent weights.
struct Case {
  const char* value;
  int ascRc;
  std::int32_t ascRec;  // record after the seek; 0: end of file
  int descRc;
  std::int32_t descRec;
};

const Case kCases[] = {
    {"AB", 0, 1, 0, 3},          // AB, ab and ÀB match; descending meets ÀB first, ABC is above
    {"ab", 0, 1, 0, 3},
    {"AB  ", 0, 1, 0, 3},        // trailing blanks of the value are not compared
    {"AB    ", 0, 1, 0, 3},      // full key without accents: the same
    {"\xC0\x42", 0, 1, 0, 3},    // short value: the accent is not part of it
    {"\xC0\x42    ", 0, 3, 0, 3},  // full key with the accent: only ÀB
    {"ABC", 0, 4, 0, 4},
    {"ABB", kRetAfter, 4, kRetAfter, 3},
    {"A", kRetAfter, 5, kRetAfter, 8},  // every key with A goes on with more letters ("A B" a blank)
    {"A B", 0, 5, 0, 5},
    {"AD", kRetAfter, 7, kRetAfter, 6},
    {"C", kRetAfter, 9, kRetAfter, 7},
    {"0", kRetAfter, 5, kRetAfter, 8},  // digits weigh below letters, above blanks
    {"", 0, 8, 0, 8},                   // the blank key
    {"   ", 0, 8, 0, 8},
    {"ZZZ", kRetEof, 0, kRetAfter, 8 + kFillers},
};

TEST_F(GeneralSeek, ValuesMatchKeysThatGoOnWithAccentWeightsOnly) {
  TABLE4* asc = make("gasc", 0);
  TABLE4* desc = make("gdesc", 10);
  ASSERT_NE(nullptr, asc);
  ASSERT_NE(nullptr, desc);
  const std::int32_t count = d4recCount(asc);
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("value '") + c.value + "'");
    EXPECT_EQ(c.ascRc, d4seek(asc, c.value));
    EXPECT_EQ(c.ascRec == 0 ? count + 1 : c.ascRec, d4recNo(asc));
    EXPECT_EQ(c.descRc, d4seek(desc, c.value));
    EXPECT_EQ(c.descRec == 0 ? count + 1 : c.descRec, d4recNo(desc));
  }
  // Over every leaf boundary of the fillers: a whole word is found in either order; a word less its
  // last digit matches no key (every filler goes on with a digit), so the ascending seek stops on the
  // first filler with those digits and the descending one on the filler before it.
  for (int i = 0; i < kFillers; ++i) {
    char w[16];
    std::snprintf(w, sizeof w, "ZZ%04d", i);
    SCOPED_TRACE(w);
    EXPECT_EQ(0, d4seek(asc, w));
    EXPECT_EQ(9 + i, d4recNo(asc));
    EXPECT_EQ(0, d4seek(desc, w));
    EXPECT_EQ(9 + i, d4recNo(desc));
    if (i % 10 != 0) continue;
    w[5] = 0;
    EXPECT_EQ(kRetAfter, d4seek(asc, w));
    EXPECT_EQ(9 + i, d4recNo(asc));
    EXPECT_EQ(kRetAfter, d4seek(desc, w));
    EXPECT_EQ(i == 0 ? 7 : 8 + i, d4recNo(desc));
  }
  // After a descending seek the skip goes on in tag order: from ÀB to ab, AB, "A B", blank.
  ASSERT_EQ(0, d4seek(desc, "AB"));
  for (std::int32_t want : {2, 1, 5, 8}) {
    ASSERT_EQ(0, d4skip(desc, 1));
    EXPECT_EQ(want, d4recNo(desc));
  }
  EXPECT_EQ("", check(asc));
  EXPECT_EQ("", check(desc));
}

}  // namespace
}  // namespace tagtest
