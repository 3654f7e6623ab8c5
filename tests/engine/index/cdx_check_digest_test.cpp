// The checker's two ways of deciding a tag: the digests, which prove a sound tag sound without
// sorting, and the exact comparison, which names every fault. A sound tag is decided by the
// digests; a damaged one falls back to the exact comparison, so that the report is the same with
// the digests as without them, also when the damage leaves the multiset of entries nearly intact.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include "check_feed.h"
#include "engine/index/tag4.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

const std::vector<FIELDDEF4> kFields = {{"KEY", 'C', 8, 0, 0}, {"NUM", 'N', 6, 0, 0}};
constexpr const char kLive[] = "RECNO()<>1.AND..NOT.DELETED()";
constexpr int kPool = 90;  // 300 records share 90 keys

std::string pool_key(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%07d", n);
  return buf;
}

struct Checked {
  int rc = 0;
  CDX4REPORT report;
  std::string lines;
};

// The report of the tag called name (tags are listed in name order).
const CDX4TAGREPORT& tag(const Checked& c, const std::string& name) {
  for (const CDX4TAGREPORT& t : c.report.tags)
    if (t.name == name) return t;
  ADD_FAILURE() << "no tag " << name;
  static const CDX4TAGREPORT none;
  return none;
}

class DigestCheck : public TagTest {
 protected:
  // "d.dbf": 300 records over a pool of keys (a few deleted), indexed by a unique tag, a non-unique
  // tag on the same key and a tag on NUM.
  void build(const std::string& name) {
    TABLE4* t = create(name, kFields,
                       {{"UKEY", "KEY", kLive, 25, 0},
                        {"ALL", "KEY", kLive, 0, 0},
                        {"NUM", "NUM", nullptr, 0, 0}});
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, append(t, {"FIRST001", "1"}));
    for (int r = 2; r <= 300; ++r) {
      // every 41st record deleted
      ASSERT_EQ(0, d4appendStart(t));
      d4blank(t);
      fill(t, {pool_key(r * 37 % kPool), std::to_string(r)});
      if (r % 41 == 0) t->record[0] = '*';
      ASSERT_EQ(0, d4append(t));
    }
    ASSERT_EQ(0, d4close(t));
  }

  void copy(const std::string& from, const std::string& to) {
    for (const char* ext : {".dbf", ".cdx"})
      testsupport::write_file(path(to + ext), testsupport::read_file(path(from + ext)));
  }

  Checked check(const std::string& name, UniqueRule rule, CheckPath way) {
    Checked out;
    TABLE4* t = open_for_check(name);
    EXPECT_NE(nullptr, t);
    if (t == nullptr) return out;
    out.rc = index4check(t, path(name + ".cdx").c_str(), &out.report, rule, way);
    for (const auto& l : index4checkLines(out.report)) out.lines += l + "\n";
    if (way == CheckPath::digest_first) {
      // the same with the records handed in by the caller's own pass
      CDX4REPORT fed;
      EXPECT_EQ(out.rc, checkfeed::check_fed(t, path(name + ".cdx").c_str(), &fed,
                                             checkfeed::Feed::every, rule, way));
      std::string lines;
      for (const auto& l : index4checkLines(fed)) lines += l + "\n";
      EXPECT_EQ(out.lines, lines);
      EXPECT_EQ(out.report.tags.size(), fed.tags.size());
      for (std::size_t k = 0; k < out.report.tags.size() && k < fed.tags.size(); ++k)
        EXPECT_EQ(out.report.tags[k].byDigest, fed.tags[k].byDigest) << fed.tags[k].name;
    }
    EXPECT_EQ(0, d4close(t));
    c4.errorCode = 0;
    return out;
  }

  // Both ways give the same result, word for word; returns the digests' one.
  Checked check_both(const std::string& name, UniqueRule rule) {
    Checked fast = check(name, rule, CheckPath::digest_first);
    const Checked exact = check(name, rule, CheckPath::exact_only);
    EXPECT_EQ(exact.rc, fast.rc);
    EXPECT_EQ(exact.lines, fast.lines);
    EXPECT_EQ(exact.report.faults, fast.report.faults);
    EXPECT_EQ(exact.report.tags.size(), fast.report.tags.size());
    for (std::size_t k = 0; k < exact.report.tags.size() && k < fast.report.tags.size(); ++k) {
      const CDX4TAGREPORT& e = exact.report.tags[k];
      const CDX4TAGREPORT& f = fast.report.tags[k];
      EXPECT_EQ(e.faults, f.faults) << e.name;
      EXPECT_EQ(e.keys, f.keys) << e.name;
      EXPECT_EQ(e.expected, f.expected) << e.name;
      EXPECT_EQ(e.keysMayLack, f.keysMayLack) << e.name;
      EXPECT_EQ(e.levels, f.levels) << e.name;
      EXPECT_FALSE(e.byDigest) << e.name;
    }
    return fast;
  }

  // Replaces the entry (key, from) of tag by (key, to) (from 0: only adds), through the tag's own
  // maintenance, so that the tree stays well formed and only the entries are wrong.
  void move_entry(const std::string& name, const char* tagName, const std::string& key,
                  std::int32_t from, std::int32_t to) {
    c4.shareMode = 1;
    TABLE4* d = d4open(&c4, path(name).c_str());
    c4.shareMode = 0;
    ASSERT_NE(nullptr, d);
    TAGTREE4* tag = d4tag(d, tagName)->tagFile;
    const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
    if (from != 0) {
      ASSERT_EQ(0, tfile4remove(tag, k, from));
    }
    if (to != 0) {
      ASSERT_EQ(0, tfile4add(tag, k, to, 0));
    }
    ASSERT_EQ(0, d4close(d));
  }

  // key -> the live records (2 and up, not deleted) that have it, ascending; and the unique tag.
  void facts(const std::string& name, std::map<std::string, std::vector<std::int32_t>>* holders,
             std::map<std::string, std::int32_t>* held) {
    c4.shareMode = 1;
    TABLE4* t = d4open(&c4, path(name).c_str());
    c4.shareMode = 0;
    ASSERT_NE(nullptr, t);
    for (std::int32_t r = 2; r <= d4recCount(t); ++r) {
      ASSERT_EQ(0, d4go(t, r));
      if (t->record[0] != '*') (*holders)[std::string(f4ptr(d4field(t, "KEY")), 8)].push_back(r);
    }
    for (const auto& [k, rec] : walk(d4tag(t, "UKEY"))) (*held)[k] = rec;
    ASSERT_EQ(0, d4close(t));
  }
};

// A sound index is decided by the digests under both rules, also a unique tag whose records share
// keys and one that ordinary key maintenance left without keys the records still give.
TEST_F(DigestCheck, SoundTagsAreDecidedByTheDigests) {
  build("d");
  for (const UniqueRule rule : {UniqueRule::any_holder, UniqueRule::first_record}) {
    const Checked c = check_both("d", rule);
    EXPECT_TRUE(c.report.ok()) << c.lines;
    ASSERT_EQ(3u, c.report.tags.size());
    for (const CDX4TAGREPORT& t : c.report.tags) EXPECT_TRUE(t.byDigest) << t.name;
    EXPECT_EQ(kPool, tag(c, "UKEY").keys);  // every key of the pool is held once
    EXPECT_EQ(kPool, tag(c, "UKEY").expected);
  }
  // Key maintenance: the holder of a shared key takes a key of its own; the others with the old
  // key are not brought back in, so the unique tag lacks that key.
  c4.errDefaultUnique = 25;
  TABLE4* t = d4open(&c4, path("d").c_str());
  ASSERT_NE(nullptr, t);
  TAG4* ukey = d4tag(t, "UKEY");
  const Entries before = walk(ukey);
  ASSERT_GE(before.size(), 10u);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(0, rewrite(t, before[static_cast<std::size_t>(i) * 2].second, {pool_key(1000 + i)}));
  ASSERT_EQ(0, d4close(t));
  Checked c = check_both("d", UniqueRule::any_holder);
  EXPECT_TRUE(c.report.ok()) << c.lines;
  EXPECT_TRUE(tag(c, "UKEY").byDigest);
  EXPECT_TRUE(tag(c, "UKEY").keysMayLack);
  EXPECT_LT(tag(c, "UKEY").keys, tag(c, "UKEY").expected) << c.lines;
  // under the rule for new indexes the lost keys are faults, found by the exact comparison
  c = check_both("d", UniqueRule::first_record);
  EXPECT_FALSE(tag(c, "UKEY").faults.empty()) << c.lines;
  EXPECT_FALSE(tag(c, "UKEY").byDigest);
  EXPECT_TRUE(tag(c, "ALL").byDigest);
}

// Damage that changes the multiset of entries only a little: the digests must not accept it, and
// the exact comparison names exactly what it names without them.
TEST_F(DigestCheck, SubtleDamageGivesTheExactFaults) {
  build("d");
  std::map<std::string, std::vector<std::int32_t>> holders;
  std::map<std::string, std::int32_t> held;
  facts("d", &holders, &held);
  // two keys with at least two live records each
  std::vector<std::string> shared;
  for (const auto& [k, recs] : holders)
    if (recs.size() >= 2 && held.count(k) == 1 && shared.size() < 2) shared.push_back(k);
  ASSERT_EQ(2u, shared.size());
  const std::string a = shared[0], b = shared[1];
  const std::int32_t a1 = holders[a][0], a2 = holders[a][1], b1 = holders[b][0];

  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    bool soundByDefault;  // what the default rule says of it
  };
  const std::vector<Case> cases = {
      // the unique tag's entry names the second record with the key instead of the first: sound
      // under the default rule, a fault for a new index
      {"unique: another holder of the same key",
       [&](const std::string& n) { move_entry(n, "UKEY", a, a1, a2); }, true},
      // two entries swap their record numbers: the same records are named, with the wrong keys
      {"unique: record numbers swapped between two keys",
       [&](const std::string& n) {
         move_entry(n, "UKEY", a, a1, b1);
         move_entry(n, "UKEY", b, b1, a1);
       },
       false},
      // a non-unique entry moved to another record with the same key: that record has two
      // entries, the first none
      {"non-unique: an entry moved to another record with its key",
       [&](const std::string& n) { move_entry(n, "ALL", a, a1, a2); }, false},
      // two non-unique entries swap records across keys
      {"non-unique: record numbers swapped between two keys",
       [&](const std::string& n) {
         move_entry(n, "ALL", a, a1, b1);
         move_entry(n, "ALL", b, b1, a1);
       },
       false},
      {"non-unique: an entry for a deleted record",
       [&](const std::string& n) { move_entry(n, "ALL", pool_key(41 * 37 % kPool), 0, 41); },
       false},
      {"unique: an entry taken out", [&](const std::string& n) { move_entry(n, "UKEY", a, a1, 0); },
       true},
      {"unique: a second entry for a key",
       [&](const std::string& n) { move_entry(n, "UKEY", a, 0, a2); }, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "x" + std::to_string(++n);
    copy("d", name);
    c.damage(name);
    for (const UniqueRule rule : {UniqueRule::any_holder, UniqueRule::first_record}) {
      SCOPED_TRACE(rule == UniqueRule::any_holder ? "default rule" : "fresh rule");
      const Checked r = check_both(name, rule);
      const bool sound = rule == UniqueRule::any_holder && c.soundByDefault;
      EXPECT_EQ(sound, r.report.ok()) << r.lines;
      for (const CDX4TAGREPORT& t : r.report.tags)
        EXPECT_EQ(t.faults.empty(), t.byDigest) << t.name;
    }
  }
}

// Random damage to the bytes of a small index and of its table: the report with the digests is
// the report without them, whatever the damage.
TEST_F(DigestCheck, RandomDamageGivesTheSameReportBothWays) {
  build("d");
  const std::string dbf = testsupport::read_file(path("d.dbf"));
  const std::string cdx = testsupport::read_file(path("d.cdx"));
  std::mt19937 rng(2817);
  int faulty = 0, digested = 0;
  for (int i = 0; i < 400; ++i) {
    std::string idx = cdx, table = dbf;
    const bool inTable = i % 4 == 3;  // a record's key or deletion mark changed
    std::string& victim = inTable ? table : idx;
    const std::size_t from = inTable ? victim.size() - 300 * 15 - 1 : 0;
    for (int hits = 1 + static_cast<int>(rng() % 3); hits > 0; --hits) {
      const std::size_t at = from + rng() % (victim.size() - from - 1);
      victim[at] = static_cast<char>(rng() % 4 == 0 ? victim[at] ^ (1 << (rng() % 8)) : rng());
    }
    testsupport::write_file(path("r.dbf"), table);
    testsupport::write_file(path("r.cdx"), idx);
    SCOPED_TRACE("damage " + std::to_string(i));
    const Checked c =
        check_both("r", i % 2 == 0 ? UniqueRule::any_holder : UniqueRule::first_record);
    if (!c.report.ok()) ++faulty;
    for (const CDX4TAGREPORT& t : c.report.tags) digested += t.byDigest ? 1 : 0;
    if (HasFailure()) break;
  }
  // the damage found faults often, and the digests still decided the tags it left sound
  EXPECT_GT(faulty, 100);
  EXPECT_GT(digested, 100);
}

}  // namespace
}  // namespace tagtest
