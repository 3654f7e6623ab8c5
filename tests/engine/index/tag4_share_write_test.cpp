// Two processes take turns rewriting and appending records of one shared table, each change under
// its own locks. Between two changes of this process the other one rewrites keys in blocks that this
// process holds in its cache: the next seek must find the other's keys, and the next change must
// start from the blocks as the other left them, not write its own older copies over them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "engine/index/tag4.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

const std::vector<FIELDDEF4> kFields = {{"NAME", 'C', 10, 0, 0}, {"NUM", 'N', 8, 0, 0}};
const std::vector<TAGDEF4> kTags = {{"NAME", "NAME", nullptr, 0, 0}, {"NUM", "NUM", nullptr, 0, 0}};

std::string name_for(const std::string& word, std::int32_t rec) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%05d", word.c_str(), static_cast<int>(rec));
  return buf;
}

// Rewrites record rec as a sharing user does: lock, read, change, write with the unlock.
int rewrite_locked(TABLE4* t, std::int32_t rec, const std::string& word, long num) {
  int rc = d4lock(t, rec);
  if (rc == 0) rc = d4go(t, rec);
  if (rc != 0) return rc;
  f4assign(d4field(t, "NAME"), name_for(word, rec).c_str());
  f4assignLong(d4field(t, "NUM"), num);
  return d4unlock(t);
}

int append_locked(TABLE4* t, const std::string& word, long num) {
  int rc = d4appendStart(t);
  if (rc != 0) return rc;
  d4blank(t);
  f4assign(d4field(t, "NAME"), name_for(word, d4recCount(t) + 1).c_str());
  f4assignLong(d4field(t, "NUM"), num);
  rc = d4append(t);
  return rc != 0 ? rc : d4unlock(t);
}

// args: table path. Commands, each answered "ok" or a failure:
//   rewrite <from> <to> <word> <num>  rewrites records from..to: NAME word + record number, NUM num;
//   append <word> <n> <num>           appends n records named the same way.
TEST_CHILD(tag4_rewriter) {
  CODE4 c4{};
  if (code4init(&c4) != 0) return 1;
  c4.quietErrors = 1;
  c4.shareMode = 0;
  c4.unlockAuto = 1;
  c4.lockRetries = WAIT4EVER;
  c4.lockRetryDelay = 1;
  TABLE4* t = d4open(&c4, args.at(0).c_str());
  if (t == nullptr) return 2;
  for (std::string line = channel.recv(); !line.empty(); line = channel.recv()) {
    std::istringstream in(line);
    std::string cmd, word;
    in >> cmd;
    int rc = 0;
    if (cmd == "rewrite") {
      std::int32_t from = 0, to = 0;
      long num = 0;
      in >> from >> to >> word >> num;
      for (std::int32_t r = from; rc == 0 && r <= to; ++r) rc = rewrite_locked(t, r, word, num);
    } else if (cmd == "append") {
      int n = 0;
      long num = 0;
      in >> word >> n >> num;
      for (int i = 0; rc == 0 && i < n; ++i) rc = append_locked(t, word, num);
    } else {
      rc = -1;
    }
    channel.send(rc == 0 ? "ok" : "failed " + std::to_string(rc) + " " + std::to_string(c4.errorCode));
  }
  (void)d4close(t);
  (void)code4shutdown(&c4);
  return 0;
}

class ShareWrite : public TagTest {};

TEST_F(ShareWrite, ChangesOfTheOtherProcessBetweenOursAreSeenAndKept) {
  TABLE4* t = create("turns", kFields, kTags);
  ASSERT_NE(nullptr, t);
  for (std::int32_t r = 1; r <= 300; ++r) ASSERT_EQ(0, append(t, {name_for("S", r), std::to_string(r)}));
  ASSERT_EQ(0, d4close(t));
  c4.shareMode = 0;
  c4.unlockAuto = 1;
  t = d4open(&c4, path("turns").c_str());
  ASSERT_NE(nullptr, t);
  testsupport::Child child("tag4_rewriter", {path("turns")});
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string p = "P" + std::to_string(round), c = "C" + std::to_string(round), q = "Q" + std::to_string(round);
    // Our rewrites fill the cache with the blocks of both tags.
    for (std::int32_t r = 1; r <= 120; ++r) ASSERT_EQ(0, rewrite_locked(t, r, p, 10 * round + 1)) << r;
    // The other process rewrites records in the same blocks, and splits them with its appends.
    child.send("rewrite 60 200 " + c + " " + std::to_string(10 * round + 2));
    child.expect("ok");
    child.send("append " + c + " 40 " + std::to_string(10 * round + 2));
    child.expect("ok");
    // Our next seeks find its keys, not ours.
    d4tagSelect(t, d4tag(t, "NAME"));
    EXPECT_EQ(0, d4seek(t, name_for(c, 100).c_str()));
    EXPECT_EQ(100, d4recNo(t));
    EXPECT_EQ(2, d4seek(t, name_for(p, 100).c_str()));
    d4tagSelect(t, nullptr);
    // Our next changes start from its blocks.
    for (std::int32_t r = 100; r <= 160; ++r) ASSERT_EQ(0, rewrite_locked(t, r, q, 10 * round + 3)) << r;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(0, append_locked(t, q, 10 * round + 3));
    // Every key names its record's contents, in both tags, after each round.
    ASSERT_EQ("", check(t));
  }
  child.send("");
  EXPECT_EQ(0, child.wait());
  // What the records say, by tag order.
  std::map<std::string, std::int32_t> want;
  const std::int32_t count = d4recCount(t);
  EXPECT_EQ(300 + 4 * 60, count);
  for (std::int32_t r = 1; r <= count; ++r) {
    ASSERT_EQ(0, d4go(t, r));
    want[std::string(f4ptr(d4field(t, "NAME")), 10)] = r;
  }
  const Entries names = walk(d4tag(t, "NAME"));
  EXPECT_EQ(Entries(want.begin(), want.end()), names);
  ASSERT_EQ(0, d4close(t));
}

}  // namespace
}  // namespace tagtest
