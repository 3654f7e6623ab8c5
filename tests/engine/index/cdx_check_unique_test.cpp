// A unique tag after ordinary key maintenance: when the record that holds a key takes another key,
// the records that share the old key are not brought back in, so the tag lacks a key that records
// still give. The checker's default rule accepts that; the rule for an index just built does not.
// What stays a fault under both: an entry whose record lacks its key or fails the filter, a second
// entry for one key, an entry for a record beyond the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "engine/index/tag4.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

const std::vector<FIELDDEF4> kFields = {{"KEY", 'C', 8, 0, 0}, {"NUM", 'N', 6, 0, 0}};
// The live-record filter of the request tables: record 1 and deleted records are left out.
constexpr const char kLive[] = "RECNO()<>1.AND..NOT.DELETED()";
constexpr int kPool = 700;  // keys drawn from a small pool, so that records share them

std::string pool_key(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%07d", n);
  return buf;
}

class UniqueAfterUse : public TagTest {
 protected:
  static int set_key(TABLE4* t, std::int32_t rec, const std::string& key) {
    int rc = d4go(t, rec);
    if (rc != 0) return rc;
    f4assign(d4field(t, "KEY"), key.c_str());
    return d4write(t, rec, 0);
  }

  // Builds "m.dbf" with 2000 records and its index, then reopens it (shared or exclusive) and
  // appends 1000 records and rewrites 600 keys through ordinary key maintenance.
  void build_used_table(bool shared) {
    TABLE4* t = create(
        "m", kFields,
        {{"KEY", "KEY", kLive, 25, 0}, {"ALL", "KEY", kLive, 0, 0}, {"NUM", "NUM", nullptr, 0, 0}});
    ASSERT_NE(nullptr, t);
    // record 1 has a key of its own (and is left out by the filter)
    ASSERT_EQ(0, append(t, {"FIRST001", "1"}));
    for (int r = 2; r <= 2000; ++r)
      ASSERT_EQ(0, append(t, {pool_key(r * 7919 % kPool), std::to_string(r)}));
    ASSERT_EQ(0, d4close(t));
    // a handle that opens the index adds keys as the application does: a duplicate key is skipped
    c4.errDefaultUnique = 25;
    c4.shareMode = shared ? 0 : 1;
    t = d4open(&c4, path("m").c_str());
    c4.shareMode = 0;
    ASSERT_NE(nullptr, t) << c4.errorCode;
    for (int r = 2001; r <= 3000; ++r)
      ASSERT_EQ(0, append(t, {pool_key(r * 7919 % kPool), std::to_string(r)}));
    for (int i = 0; i < 600; ++i) {
      const std::int32_t rec = i * 1237 % 2999 + 2;
      // half of them take a key of the pool, half a key no other record has
      ASSERT_EQ(0,
                set_key(t, rec, i % 2 == 0 ? pool_key((i * 53 + 11) % kPool) : pool_key(10000 + i)))
          << rec;
    }
    ASSERT_EQ(0, d4close(t));
  }

  CDX4REPORT check_file(const std::string& name, UniqueRule rule, std::string* lines) {
    TABLE4* t = open_for_check(name);
    CDX4REPORT report;
    EXPECT_NE(nullptr, t);
    if (t == nullptr) return report;
    EXPECT_EQ(0, index4check(t, path(name + ".cdx").c_str(), &report, rule));
    lines->clear();
    for (const auto& l : index4checkLines(report)) *lines += l + "\n";
    EXPECT_EQ(0, d4close(t));
    return report;
  }
};

TEST_F(UniqueAfterUse, LostKeysAreSoundByDefaultAndFaultyWhenFresh) {
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    build_used_table(shared);
    std::string lines;
    CDX4REPORT report = check_file("m", UniqueRule::any_holder, &lines);
    EXPECT_TRUE(report.ok()) << lines;
    ASSERT_EQ(3u, report.tags.size());
    const CDX4TAGREPORT& key = report.tags[1];
    ASSERT_EQ("KEY", key.name);
    // the scenario happened: keys that records give are missing from the unique tag
    EXPECT_TRUE(key.keysMayLack);
    EXPECT_LT(key.keys, key.expected) << lines;
    EXPECT_NE(std::string::npos,
              lines.find("KEY: " + std::to_string(key.keys) + " keys (" +
                         std::to_string(key.expected) + " distinct keys in the records), "))
        << lines;
    // the non-unique tag over the same key holds every live record
    EXPECT_EQ(2999, report.tags[0].keys);
    EXPECT_EQ(2999, report.tags[0].expected);

    report = check_file("m", UniqueRule::first_record, &lines);
    EXPECT_FALSE(report.ok());
    EXPECT_TRUE(report.tags[0].faults.empty()) << lines;
    EXPECT_TRUE(report.tags[2].faults.empty()) << lines;
    ASSERT_FALSE(report.tags[1].faults.empty());
    EXPECT_EQ(0u, report.tags[1].faults[0].rfind("the tag lacks ", 0)) << lines;
    EXPECT_FALSE(report.tags[1].keysMayLack);
    EXPECT_NE(std::string::npos, lines.find(" expected), ")) << lines;
    for (const char* ext : {".dbf", ".cdx"}) std::remove(path(std::string("m") + ext).c_str());
  }
}

// What the records of a table give to the unique tag and what the tag holds.
struct UniqueFacts {
  std::int32_t count = 0;
  std::map<std::string, std::vector<std::int32_t>>
      holders;                               // key -> live records with it, ascending
  std::map<std::string, std::int32_t> held;  // the unique tag: key -> record
};

// The faults the default rule still finds, each made by changing the entries of a tag directly (no
// key maintenance) in a copy of a table: a used one checked by default, a freshly indexed one
// checked under the rule for new indexes.
TEST_F(UniqueAfterUse, DamageIsFoundUnderBothRules) {
  build_used_table(false);
  // the same records, freshly indexed
  testsupport::write_file(path("f.dbf"), testsupport::read_file(path("m.dbf")));
  c4.autoOpen = 0;
  c4.shareMode = 1;
  TABLE4* fresh = d4open(&c4, path("f").c_str());
  c4.autoOpen = 1;
  c4.shareMode = 0;
  ASSERT_NE(nullptr, fresh);
  const TAGDEF4 tags[] = {{"KEY", "KEY", kLive, 25, 0},
                          {"ALL", "KEY", kLive, 0, 0},
                          {"NUM", "NUM", nullptr, 0, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};
  ASSERT_EQ(0, i4createProduction(fresh, tags));
  ASSERT_EQ(0, d4close(fresh));

  auto facts = [&](const std::string& name) {
    UniqueFacts f;
    c4.shareMode = 1;
    TABLE4* t = d4open(&c4, path(name).c_str());
    c4.shareMode = 0;
    EXPECT_NE(nullptr, t);
    if (t == nullptr) return f;
    f.count = d4recCount(t);
    for (std::int32_t r = 2; r <= f.count; ++r) {
      EXPECT_EQ(0, d4go(t, r));
      f.holders[std::string(f4ptr(d4field(t, "KEY")), 8)].push_back(r);
    }
    for (const auto& [k, rec] : walk(d4tag(t, "KEY"))) f.held[k] = rec;
    EXPECT_EQ(0, d4close(t));
    return f;
  };

  struct Case {
    std::string name;
    const char* tag;
    std::string key;
    std::int32_t removeRec;  // an entry (key, removeRec) taken out first; 0 none
    std::int32_t addRec;     // the entry (key, addRec) put in
    std::string fault;       // the fault expected
  };
  for (const bool used : {true, false}) {
    const std::string base = used ? "m" : "f";
    const UniqueRule rule = used ? UniqueRule::any_holder : UniqueRule::first_record;
    SCOPED_TRACE(used ? "used table, default rule" : "fresh index, fresh rule");
    UniqueFacts f = facts(base);
    // a key that two records share and the tag holds, and a record that has another key
    std::string shared;
    for (const auto& [k, recs] : f.holders)
      if (shared.empty() && recs.size() >= 2 && f.held.count(k) == 1) shared = k;
    ASSERT_FALSE(shared.empty());
    const std::vector<std::int32_t>& recs = f.holders[shared];
    const std::int32_t holder = f.held[shared];
    const std::int32_t other = recs[0] == holder ? recs[1] : recs[0];
    std::int32_t stranger = 0;
    for (const auto& [k, rec] : f.held)
      if (stranger == 0 && k != shared) stranger = rec;
    std::string list;
    for (std::size_t k = 0; k < recs.size() && k < 5; ++k)
      list += (k == 0 ? "" : ", ") + std::to_string(recs[k]);
    if (recs.size() > 5) list += ", ...";
    const std::string quoted = "\"" + shared + "\"";
    const std::string beyond = ", beyond the table's " + std::to_string(f.count) + " records";

    const Case cases[] = {
        {"the entry names a record without the key", "KEY", shared, holder, stranger,
         "the tag holds " + quoted + " for record " + std::to_string(stranger) + ", which " +
             (used ? "does not have that key (records " + list + " have it)"
                   : "is not the first record with that key (" + std::to_string(recs[0]) + ")")},
        {"the entry names a record the filter leaves out", "KEY", "FIRST001", 0, 1,
         "the tag holds \"FIRST001\" for record 1, which the records do not give"},
        {"a second entry for a key", "KEY", shared, 0, other,
         "the tag holds " + quoted + " for record " + std::to_string(std::max(other, holder)) +
             " as well, a second entry for one key in a unique tag"},
        {"an entry beyond the table", "KEY", "ZZZZZZZZ", 0, f.count + 7,
         "the tag holds \"ZZZZZZZZ\" for record " + std::to_string(f.count + 7) + beyond},
        {"an entry beyond the table in a non-unique tag", "ALL", shared, 0, f.count + 1,
         "the tag holds " + quoted + " for record " + std::to_string(f.count + 1) + beyond},
    };
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string name = base + std::to_string(++n);
      testsupport::write_file(path(name + ".dbf"), testsupport::read_file(path(base + ".dbf")));
      testsupport::write_file(path(name + ".cdx"), testsupport::read_file(path(base + ".cdx")));
      c4.shareMode = 1;
      TABLE4* d = d4open(&c4, path(name).c_str());
      c4.shareMode = 0;
      ASSERT_NE(nullptr, d);
      TAGTREE4* tag = d4tag(d, c.tag)->tagFile;
      const auto* key = reinterpret_cast<const std::uint8_t*>(c.key.data());
      if (c.removeRec != 0) {
        ASSERT_EQ(0, tfile4remove(tag, key, c.removeRec));
      }
      ASSERT_EQ(0, tfile4add(tag, key, c.addRec, 0));
      ASSERT_EQ(0, d4close(d));

      std::string lines;
      const CDX4REPORT report = check_file(name, rule, &lines);
      EXPECT_FALSE(report.ok()) << lines;
      // the one changed entry is the only fault
      for (const auto& r : report.tags) {
        if (r.name == c.tag) {
          EXPECT_EQ(std::vector<std::string>{c.fault}, r.faults) << lines;
        } else {
          EXPECT_TRUE(r.faults.empty()) << lines;
        }
      }
    }
  }
}

// The command-line checker on a used table: sound by default, faulty with --fresh.
TEST_F(UniqueAfterUse, CommandLineRules) {
  build_used_table(true);
  const std::string tool = testsupport::binary_dir() + "/cdxcheck";
  auto r = testsupport::run_process({tool, path("m.dbf")});
  EXPECT_EQ(0, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("3 tags checked, the index is sound")) << r.out;
  r = testsupport::run_process({tool, "--fresh", path("m.dbf")});
  EXPECT_EQ(1, r.exit_code) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("KEY: ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("FAULTY: the tag lacks ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("1 with faults")) << r.out;
}

}  // namespace
}  // namespace tagtest
