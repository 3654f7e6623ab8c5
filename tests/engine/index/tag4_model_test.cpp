// A table with tags of every kind under many random appends and rewrites, checked at intervals by
// the index checker and against an in-memory model of each tag, with seeks in both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "engine/index/tag4.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kOps = 20000;  // the sanitizer build runs about ten times slower
// With these counts the full checks run five times in the sanitizer build and twenty times
// otherwise.
constexpr int kCheckEvery = 4000;
#else
constexpr int kOps = 100000;
constexpr int kCheckEvery = 5000;
#endif

// One row as the test holds it; values() turns it into the field strings in the order NAME, NUM,
// DAY, CODE.
struct Rec {
  std::string name;  // up to 10
  int num;
  std::string day;   // CCYYMMDD
  std::string code;  // 2
};

// TagId indexes both kTagNames and model, so the two orders must agree; kTags is their count, six.
enum TagId { kName, kNum, kDay, kDName, kFilt, kUniq, kTags };
const char* const kTagNames[kTags] = {"NAME", "NUM", "DAY", "DNAME", "FILT", "UNIQ"};

using Model = std::set<std::pair<std::string, std::int32_t>>;

// Builds the 8-byte key that key4double makes for a number, so the model's keys order bytewise as
// the tag's do.
std::string dbl_key(double v) {
  std::uint8_t b[8];
  key4double(b, v);
  return std::string(reinterpret_cast<const char*>(b), 8);
}

// The key and filter result a record gives in a tag.
std::pair<std::string, bool> key_of(int tag, const Rec& r) {
  // Character tags key on the padded name or the raw code; NUM and DAY key on a double, DAY on its
  // day number; only FILT can return false, for num up to 500.
  switch (tag) {
    case kName:
    case kDName: return {pad(r.name, 10), true};
    case kNum: return {dbl_key(r.num), true};
    case kDay: return {dbl_key(static_cast<double>(date4toDayNumber(r.day.c_str()))), true};
    case kFilt: return {r.code, r.num > 500};
    default: return {r.code, true};
  }
}

// Record numbers start at 1, so seeking with record 0 lands on the first entry with that key, if
// there is one.
bool has_key(const Model& m, const std::string& key) {
  auto it = m.lower_bound({key, 0});
  return it != m.end() && it->first == key;
}

class ModelTest : public TagTest {
 protected:
  std::mt19937 rng{20261216};
  // Gives 0 to n - 1; the fixed seed above makes every run take the same operations.
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }

  // Names are 1 to 6 letters from A to E and codes come from 64 pairs, so duplicate keys are
  // frequent; days stop at 28, so every date is valid.
  Rec random_rec() {
    Rec r;
    const int len = 1 + pick(6);
    for (int i = 0; i < len; ++i) r.name += static_cast<char>('A' + pick(5));
    r.num = pick(1000);
    const int y = 2000 + pick(6), m = 1 + pick(12), d = 1 + pick(28);
    // For example, 2003, 7 and 5 give "20030705".
    r.day = std::to_string(y) + (m < 10 ? "0" : "") + std::to_string(m) + (d < 10 ? "0" : "") + std::to_string(d);
    r.code = {static_cast<char>('A' + pick(8)), static_cast<char>('A' + pick(8))};
    return r;
  }

  static std::vector<std::string> values(const Rec& r) { return {r.name, std::to_string(r.num), r.day, r.code}; }

  // Pass old as null for an append. For a rewrite, a tag whose key and filter result both stay the
  // same is left alone, which also keeps a UNIQ entry, or its absence, unchanged.
  void apply(std::int32_t rec, const Rec* old, const Rec& now) {
    for (int t = 0; t < kTags; ++t) {
      const auto n = key_of(t, now);
      if (old != nullptr) {
        const auto o = key_of(t, *old);
        if (o == n) continue;
        if (o.second) model[t].erase({o.first, rec});
      }
      if (!n.second) continue;
      if (t == kUniq && has_key(model[t], n.first)) continue;  // code 25: the earlier record keeps it
      model[t].insert({n.first, rec});
    }
  }

  // The set is ascending by key, then record; the descending DNAME reverses the whole sequence,
  // record order among equal keys included.
  Entries expected_walk(int t) const {
    Entries e(model[t].begin(), model[t].end());
    if (t == kDName) return Entries(e.rbegin(), e.rend());
    return e;
  }

  // Expected (result, record) of seeking value (len bytes, already cut to the key) in tag t.
  std::pair<int, std::int32_t> expected_seek(int t, std::string v) const {
    // NUM keys are binary, so their trailing 0x20 bytes stay.
    if (t == kName || t == kDName || t == kFilt || t == kUniq)
      while (!v.empty() && v.back() == ' ') v.pop_back();
    const Model& m = model[t];
    if (t != kDName) {
      // Record 0 puts the iterator on the first entry not below v. For v "AB" and a key "ABC", the
      // prefix equals v and the result is 0.
      auto it = m.lower_bound({v, 0});
      if (it == m.end()) return {kRetEof, 0};
      return {it->first.compare(0, v.size(), v) == 0 ? 0 : kRetAfter, it->second};
    }
    // A descending seek wants the highest key whose first v.size() bytes are not above v. For keys
    // AC and AB with v "AB", AC is passed over and AB matches.
    for (auto it = m.rbegin(); it != m.rend(); ++it)
      if (it->first.compare(0, v.size(), v) <= 0) return {it->first.compare(0, v.size(), v) == 0 ? 0 : kRetAfter, it->second};
    return {kRetEof, 0};
  }

  void check_seeks(TABLE4* t) {
    for (int tag : {kName, kDName, kUniq}) {
      d4tagSelect(t, d4tag(t, kTagNames[tag]));
      for (int k = 0; k < 12; ++k) {
        std::string v;
        const int kind = pick(4);
        if (kind == 0 && !model[tag].empty()) {  // present
          auto it = model[tag].begin();
          // Present values come only from the first 500 entries, which bounds the cost of the
          // advance.
          std::advance(it, pick(static_cast<int>(std::min<std::size_t>(model[tag].size(), 500))));
          v = it->first;
        } else if (kind == 1) {  // shorter
          v = random_rec().name.substr(0, 2);
        } else if (kind == 2) {  // longer than the key: cut to it
          v = pad(random_rec().name, 10) + "XYZ";
        } else {
          v = random_rec().name + "E";  // most likely absent
        }
        const int keyLen = d4tag(t, kTagNames[tag])->tagFile->keyLen;
        // The engine cuts a longer value to the key length, so the model is given the same cut
        // value.
        const auto want = expected_seek(tag, v.substr(0, static_cast<std::size_t>(keyLen)));
        ASSERT_EQ(want.first, d4seekN(t, v.data(), static_cast<int>(v.size()))) << kTagNames[tag] << " '" << v << "'";
        if (want.first == kRetEof) {
          ASSERT_EQ(1, d4eof(t));
        } else {
          ASSERT_EQ(want.second, d4recNo(t)) << kTagNames[tag] << " '" << v << "'";
        }
      }
    }
    d4tagSelect(t, d4tag(t, "NUM"));
    for (int k = 0; k < 12; ++k) {
      // Values run from -50 to 1049, and odd k adds .5. This falls between integer keys and past
      // both ends of 0 to 999.
      const double v = pick(1100) - 50 + (k % 2 ? 0.5 : 0.0);
      const auto want = expected_seek(kNum, dbl_key(v));
      ASSERT_EQ(want.first, d4seekDouble(t, v)) << v;
      if (want.first != kRetEof) {
        ASSERT_EQ(want.second, d4recNo(t)) << v;
      }
    }
    d4tagSelect(t, nullptr);
  }

  Model model[kTags];
};

TEST_F(ModelTest, RandomAppendsAndRewritesKeepEveryTagExact) {
  TABLE4* t = create("model", {{"NAME", 'C', 10, 0, 0}, {"NUM", 'N', 6, 0, 0}, {"DAY", 'D', 8, 0, 0}, {"CODE", 'C', 2, 0, 0}},
                     {{"NAME", "NAME", nullptr, 0, 0},
                      {"NUM", "NUM", nullptr, 0, 0},
                      {"DAY", "DAY", nullptr, 0, 0},
                      {"DNAME", "NAME", nullptr, 0, 10},
                      {"FILT", "CODE", "NUM > 500", 0, 0},
                      {"UNIQ", "CODE", nullptr, 25, 0}});
  ASSERT_NE(nullptr, t);
  std::vector<Rec> recs;
  for (int op = 1; op <= kOps; ++op) {
    if (recs.empty() || pick(2) == 0) {
      const Rec r = random_rec();
      ASSERT_EQ(0, append(t, values(r))) << op;
      recs.push_back(r);
      // Records are numbered from 1 in append order, so the new one is number recs.size().
      apply(static_cast<std::int32_t>(recs.size()), nullptr, r);
    } else {
      const auto rec = static_cast<std::int32_t>(1 + pick(static_cast<int>(recs.size())));
      Rec r = recs[static_cast<std::size_t>(rec) - 1];
      // Change one or two fields, so that some tags keep their keys.
      const Rec fresh = random_rec();
      switch (pick(5)) {
        case 0: r.name = fresh.name; break;
        case 1: r.num = fresh.num; break;
        case 2: r.day = fresh.day; break;
        case 3: r.code = fresh.code; break;
        default: r = fresh; break;
      }
      ASSERT_EQ(0, rewrite(t, rec, values(r))) << op;
      // apply needs the old contents, so it runs before recs is overwritten.
      apply(rec, &recs[static_cast<std::size_t>(rec) - 1], r);
      recs[static_cast<std::size_t>(rec) - 1] = r;
    }
    if (op % kCheckEvery == 0) {
      SCOPED_TRACE(op);
      ASSERT_EQ("", check(t, {"UNIQ"}));
      for (int tag = 0; tag < kTags; ++tag) ASSERT_EQ(expected_walk(tag), walk(d4tag(t, kTagNames[tag]))) << kTagNames[tag];
      check_seeks(t);
    }
  }
  ASSERT_EQ(0, d4close(t));
  // Reopened from the file, the tags are the same.
  TABLE4* again = d4open(&c4, path("model").c_str());
  ASSERT_NE(nullptr, again);
  // The model is compared to the reopened file as well, so the tags must have been written out,
  // not only held in memory.
  for (int tag = 0; tag < kTags; ++tag) EXPECT_EQ(expected_walk(tag), walk(d4tag(again, kTagNames[tag]))) << kTagNames[tag];
  EXPECT_EQ("", check(again, {"UNIQ"}));
}

}  // namespace
}  // namespace tagtest
