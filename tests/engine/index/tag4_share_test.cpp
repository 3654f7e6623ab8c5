// Two processes append to one shared table with its index at the same time: the index lock keeps
// their changes apart, the version counter tells each that the other changed the file, and no key
// is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "engine/index/tag4.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

const std::vector<FIELDDEF4> kFields = {{"NAME", 'C', 10, 0, 0}, {"NUM", 'N', 8, 0, 0}};

// args: table path, name prefix, record count. Says "ready" once open, appends after "go", then
// seeks each of its own keys and says "done <found>".
TEST_CHILD(tag4_appender) {
  CODE4 c4{};
  if (code4init(&c4) != 0) return 1;
  c4.quietErrors = 1;
  c4.refuseDuplicateOpen = 0;
  c4.shareMode = 0;
  c4.unlockAuto = 1;
  c4.lockRetries = WAIT4EVER;
  c4.lockRetryDelay = 1;
  TABLE4* t = d4open(&c4, args.at(0).c_str());
  if (t == nullptr) {
    channel.send("open failed " + std::to_string(c4.errorCode));
    return 1;
  }
  channel.send("ready");
  if (channel.recv() != "go") return 1;
  const int count = std::atoi(args.at(2).c_str());
  for (int i = 0; i < count; ++i) {
    if (d4appendStart(t) != 0) return 2;
    d4blank(t);
    f4assign(d4field(t, "NAME"), (args.at(1) + std::to_string(1000 + i)).c_str());
    f4assignLong(d4field(t, "NUM"), i);
    const int rc = d4append(t);
    if (rc != 0) {
      channel.send("append failed " + std::to_string(rc) + " " + std::to_string(c4.errorCode));
      return 3;
    }
  }
  // Every key of this process is found through the index, read while the other one writes.
  d4tagSelect(t, d4tag(t, "NAME"));
  int found = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = args.at(1) + std::to_string(1000 + i);
    if (d4seek(t, name.c_str()) == 0) ++found;
  }
  channel.send("done " + std::to_string(found));
  (void)d4close(t);
  (void)code4shutdown(&c4);
  return 0;
}

class Share : public TagTest {};

TEST_F(Share, TwoProcessesAppendingKeepEveryKey) {
#if defined(__SANITIZE_ADDRESS__)
  const int perChild = 150;
#else
  const int perChild = 600;
#endif
  TABLE4* t = create("shared", kFields, {{"NAME", "NAME", nullptr, 0, 0}, {"NUM", "NUM", nullptr, 0, 10}});
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4close(t));
  const std::string table = path("shared");
  testsupport::Child a("tag4_appender", {table, "A", std::to_string(perChild)});
  testsupport::Child b("tag4_appender", {table, "B", std::to_string(perChild)});
  a.expect("ready");
  b.expect("ready");
  a.send("go");
  b.send("go");
  a.expect("done " + std::to_string(perChild));
  b.expect("done " + std::to_string(perChild));
  EXPECT_EQ(0, a.wait());
  EXPECT_EQ(0, b.wait());

  t = d4open(&c4, table.c_str());
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(2 * perChild, d4recCount(t));
  const Entries names = walk(d4tag(t, "NAME"));
  ASSERT_EQ(static_cast<std::size_t>(2 * perChild), names.size());
  std::vector<std::string> want;
  for (const char* p : {"A", "B"})
    for (int i = 0; i < perChild; ++i) want.push_back(pad(p + std::to_string(1000 + i), 10));
  std::vector<std::string> have;
  for (const auto& e : names) have.push_back(e.first);
  EXPECT_EQ(want, have);
  // Each key names the record that holds it.
  for (const auto& [key, rec] : names) {
    ASSERT_EQ(0, d4go(t, rec));
    ASSERT_EQ(key, std::string(f4ptr(d4field(t, "NAME")), 10));
  }
  EXPECT_EQ(static_cast<std::size_t>(2 * perChild), walk(d4tag(t, "NUM")).size());
  EXPECT_EQ("", check(t));
}

}  // namespace
}  // namespace tagtest
