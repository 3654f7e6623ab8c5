// A handle reading through a tag while another process changes the shared table and its index:
// the bottom of the tag passes over keys of records this handle has not counted, and a tag keeps its
// place when the change check drops the cached blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "engine/index/tag4.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

const std::vector<FIELDDEF4> kNameField = {{"NAME", 'C', 10, 0, 0}};
const std::vector<TAGDEF4> kNameTags = {{"NAME", "NAME", nullptr, 0, 0}, {"NAMED", "NAME", nullptr, 0, 10}};

// args: table path. Commands, each answered "ok" or a failure:
//   keys <rec> <word>...  adds the key of each word for record rec, rec + 1, ... to every tag under
//                         the index lock, without writing records (as an append that has written its
//                         keys but not yet the record count), then releases the lock;
//   append <word> <n>     appends n records named word0000, word0001, ... (just word when n is 0).
TEST_CHILD(tag4_changer) {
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
    std::string cmd;
    in >> cmd;
    int rc = 0;
    if (cmd == "keys") {
      std::int32_t rec = 0;
      in >> rec;
      rc = d4lockIndex(t);
      for (std::string word; rc == 0 && in >> word; ++rec) {
        const std::string key = pad(word, 10);
        for (TAG4* tag = d4tagNext(t, nullptr); rc == 0 && tag != nullptr; tag = d4tagNext(t, tag))
          rc = t4add(tag, reinterpret_cast<const std::uint8_t*>(key.data()), rec);
      }
      if (rc == 0) rc = d4unlockIndex(t);
    } else if (cmd == "append") {
      std::string word;
      int n = 0;
      in >> word >> n;
      for (int i = 0; rc == 0 && i < (n == 0 ? 1 : n); ++i) {
        char suffix[16] = "";
        if (n != 0) std::snprintf(suffix, sizeof suffix, "%04d", i);
        rc = d4appendStart(t);
        d4blank(t);
        f4assign(d4field(t, "NAME"), (word + suffix).c_str());
        if (rc == 0) rc = d4append(t);
      }
    } else {
      rc = -1;
    }
    channel.send(rc == 0 ? "ok" : "failed " + std::to_string(rc) + " " + std::to_string(c4.errorCode));
  }
  (void)d4close(t);
  (void)code4shutdown(&c4);
  return 0;
}

class Refresh : public TagTest {
 protected:
  // Creates the table with the given names as records 1, 2, ... and opens it shared.
  TABLE4* shared(const std::string& name, const std::vector<std::string>& names) {
    TABLE4* t = create(name, kNameField, kNameTags);
    if (t == nullptr) return nullptr;
    for (const auto& n : names) EXPECT_EQ(0, append(t, {n}));
    EXPECT_EQ(0, d4close(t));
    c4.shareMode = 0;
    return d4open(&c4, path(name).c_str());
  }
};

TEST_F(Refresh, BottomPassesOverKeysOfRecordsBeyondTheCount) {
  struct Case {
    const char* name;
    std::vector<std::string> records;  // records 1, 2, ...
    std::string added;                 // keys added by the other process for the next records
    std::int32_t ascending;            // record of d4bottom through NAME, 0 when it fails
    std::int32_t descending;           // through NAMED
  };
  const Case cases[] = {
      // Keys C (3), E (4) and A (5): the last counted keys are D (2) and, descending, B (1).
      {"some", {"B", "D"}, "C E A", 2, 1},
      // Keys of uncounted records only.
      {"none", {}, "A B", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TABLE4* t = shared(c.name, c.records);
    ASSERT_NE(nullptr, t);
    const auto count = static_cast<std::int32_t>(c.records.size());
    testsupport::Child child("tag4_changer", {path(c.name)});
    child.send("keys " + std::to_string(count + 1) + " " + c.added);
    child.expect("ok");
    for (const char* tagName : {"NAME", "NAMED"}) {
      SCOPED_TRACE(tagName);
      const std::int32_t want = std::strcmp(tagName, "NAME") == 0 ? c.ascending : c.descending;
      d4tagSelect(t, d4tag(t, tagName));
      ASSERT_EQ(count, d4recCount(t));
      const std::int32_t before = d4recNo(t);
      if (want == 0) {
        EXPECT_EQ(-1, d4bottom(t));
        EXPECT_EQ(0, c4.errorCode);  // a refusal, not an error of the context
        EXPECT_EQ(before, d4recNo(t));
      } else {
        EXPECT_EQ(0, d4bottom(t));
        EXPECT_EQ(want, d4recNo(t));
      }
    }
    ASSERT_EQ(0, d4close(t));
    child.send("");
    EXPECT_EQ(0, child.wait());
  }
}

std::string key_text(TAGTREE4* t) {
  const std::uint8_t* k = tfile4key(t);
  return k == nullptr ? "<none>" : std::string(reinterpret_cast<const char*>(k), static_cast<std::size_t>(t->keyLen));
}

TEST_F(Refresh, ChangeCheckKeepsTheTagOnItsEntry) {
  TABLE4* t = shared("place", {"D", "F", "H"});
  ASSERT_NE(nullptr, t);
  TAG4* tag = d4tag(t, "NAME");
  d4tagSelect(t, tag);
  TAGTREE4* tf = tag->tagFile;
  testsupport::Child child("tag4_changer", {path("place")});

  ASSERT_EQ(0, d4seek(t, "F"));
  // Enough keys before F to split its leaf, and one after it.
  child.send("append C 200");
  child.expect("ok");
  child.send("append G 0");
  child.expect("ok");
  ASSERT_EQ(0, i4versionCheck(tf->indexFile));
  EXPECT_EQ(pad("F", 10), key_text(tf));
  EXPECT_EQ(2, tfile4recNo(tf));
  EXPECT_EQ(1, tfile4skip(tf, 1));
  EXPECT_EQ(pad("G", 10), key_text(tf));
  EXPECT_EQ(204, tfile4recNo(tf));
  EXPECT_EQ(-3, tfile4skip(tf, -3));  // G, F, D, then the last of the new keys
  EXPECT_EQ(pad("C0199", 10), key_text(tf));

  // After the last entry: a key appended at the end is the one a step back reaches.
  EXPECT_EQ(kRetEof, d4seek(t, "Z"));
  EXPECT_EQ(-1, tfile4recNo(tf));
  child.send("append Y 0");
  child.expect("ok");
  ASSERT_EQ(0, i4versionCheck(tf->indexFile));
  EXPECT_EQ(-1, tfile4recNo(tf));
  EXPECT_EQ(-1, tfile4skip(tf, -1));
  EXPECT_EQ(pad("Y", 10), key_text(tf));

  // Through the handle: from record G the next key in order is H, the one before F is D.
  ASSERT_EQ(0, d4seek(t, "G"));
  child.send("append E 0");
  child.expect("ok");
  ASSERT_EQ(0, d4skip(t, 1));
  EXPECT_EQ(3, d4recNo(t));
  ASSERT_EQ(0, d4skip(t, -3));  // G, F, E
  EXPECT_EQ(206, d4recNo(t));

  child.send("");
  EXPECT_EQ(0, child.wait());
  EXPECT_EQ("", check(t));
  ASSERT_EQ(0, d4close(t));
}

}  // namespace
}  // namespace tagtest
