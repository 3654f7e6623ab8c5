// Index builds with helper threads: the file is byte for byte the one a build on the calling thread
// alone writes, for every kind of tag and for sorts that stay in memory as well as sorts that spill;
// a failure while the helpers hold batches fails the whole build and leaves no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/index/sort4.h"
#include "engine/index/sort4work.h"
#include "engine/util4.h"
#include "index_fixture.h"
#include "platform/platform.h"

using namespace indextest;

namespace {

// Puts the build threads back to the machine's choice when a test ends.
struct ThreadsSetting {
  ~ThreadsSetting() { sort4setBuildThreads(0); }
};

// Rows whose keys repeat, come in no order, and cover every key type.
TableFile mixed_table(int rows) {
  TableFile t({{"NAME", 'C', 12}, {"AMOUNT", 'N', 9, 2}, {"DAY", 'D', 8}, {"FLAG", 'L', 1},
               {"COUNT", 'I', 4}, {"PRICE", 'Y', 8}, {"STAMP", 'T', 8}, {"STATUS", 'N', 2}},
              kDbfVersionExtended, 3);
  for (int r = 1; r <= rows; ++r) {
    const int k = r * 7919 % rows;
    t.row({"n" + std::to_string(k % 977) + (r % 3 == 0 ? "x" : ""), std::to_string(k % 500 - 250) + ".25",
           std::to_string(19900101 + (k % 28) + 100 * (k % 12) + 10000 * (k % 30)), k % 2 ? "T" : "F",
           std::to_string(k - rows / 2), std::to_string(k % 1000) + ".5",
           std::to_string(2450000 + k % 4000) + " " + std::to_string(k % 86400000), std::to_string(k % 10)},
          r % 41 == 0);
  }
  return t;
}

const TAGDEF4 kTags[] = {
    tag("NAME", "NAME"),
    tag("DNAME", "UPPER(NAME)", nullptr, 0, 10),
    tag("UNIQUE", "NAME", nullptr, 25),
    tag("FILTERED", "NAME+STR(AMOUNT,9,2)", "STATUS>3.AND..NOT.DELETED()"),
    tag("AMOUNT", "AMOUNT"),
    tag("DAY", "DAY", nullptr, 0, 10),
    tag("FLAG", "FLAG"),
    tag("COUNT", "COUNT"),
    tag("PRICE", "PRICE"),
    tag("STAMP", "STAMP"),
    tag("DTOS", "DTOS(DAY)+NAME", "RECNO()<>1"),
    TAGDEF4{},
};

// Builds the index of T.DBF with the given threads and chunk size and returns the file's bytes.
std::string build(IndexEnv& env, TABLE4* data, int threads, unsigned chunk, int* spoolsLeft = nullptr,
                  const TAGDEF4* tags = kTags) {
  sort4setBuildThreads(threads);
  env.c4.sortChunkSize = chunk;
  EXPECT_NE(nullptr, i4create(data, tags));
  std::string bytes = env.read("T.CDX");
  EXPECT_EQ(0, i4closeAll(data));
  env.remove("T.CDX");
  if (spoolsLeft != nullptr) *spoolsLeft = env.spool_files();
  return bytes;
}

}  // namespace

TEST(CdxParallel, SameFileAsOneThread) {
  struct Case {
    const char* what;
    int rows;
    unsigned chunk;
  };
  const Case cases[] = {
      {"in memory", 3000, 61440},
      {"spilled into many spools", 6000, 1024},
      {"spilled, one batch short of two", 511, 1024},
      {"empty", 0, 1024},
  };
  const ThreadsSetting restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IndexEnv env;
    TABLE4* data = env.open(mixed_table(c.rows));
    ASSERT_NE(nullptr, data);
    const std::string alone = build(env, data, 1, c.chunk);
    ASSERT_FALSE(alone.empty());
    for (const int threads : {2, 4}) {
      int spools = -1;
      EXPECT_EQ(alone, build(env, data, threads, c.chunk, &spools)) << threads << " threads";
      EXPECT_EQ(0, spools);
    }
    sort4setBuildThreads(3);
    ASSERT_NE(nullptr, i4create(data, kTags));
    EXPECT_TRUE(env.check(data, env.path("T.CDX")));
  }
}

// The helpers sort what the calling thread would have sorted: the spools and so the merged output are
// the same, also when some batches are sorted by the caller because no second set of slots could be
// had.
TEST(CdxParallel, SortOutputWithHelpers) {
  IndexEnv env;
  env.c4.sortChunkSize = 1024;
  SORT4WORKERS* helpers = sort4workersStart(2);
  ASSERT_NE(nullptr, helpers);
  EXPECT_EQ(2, sort4workersCount(helpers));
  for (const int failAt : {0, 1}) {
    SORTER4 s;
    ASSERT_EQ(0, sort4init(&s, &env.c4, 6));
    sort4setWorkers(&s, helpers);
    if (failAt != 0) u4allocTestFail(failAt);  // no memory for the second set of slots
    std::vector<std::pair<std::string, std::int32_t>> in;
    for (std::int32_t r = 1; r <= 5000; ++r) {
      char key[7];
      std::snprintf(key, sizeof key, "%06d", static_cast<int>(r * 37 % 1200));
      in.emplace_back(std::string(key, 6), r);
      ASSERT_EQ(0, sort4put(&s, r, key));
    }
    if (failAt != 0) {
      EXPECT_TRUE(u4allocTestFired());
    }
    u4allocTestFail(0);
    ASSERT_EQ(0, sort4getInit(&s));
    std::sort(in.begin(), in.end());
    std::size_t n = 0;
    for (;;) {
      const std::uint8_t* e = nullptr;
      const int rc = sort4get(&s, &e);
      if (rc == r4done) break;
      ASSERT_EQ(0, rc);
      ASSERT_LT(n, in.size());
      EXPECT_EQ(in[n].first, std::string(reinterpret_cast<const char*>(e), 6));
      EXPECT_EQ(in[n].second, sort4entryRecNo(&s, e));
      ++n;
    }
    EXPECT_EQ(in.size(), n);
    EXPECT_EQ(0, sort4free(&s));
  }
  // A sort freed while the helpers may still hold its batch waits for it.
  SORTER4 s;
  ASSERT_EQ(0, sort4init(&s, &env.c4, 4));
  sort4setWorkers(&s, helpers);
  for (std::int32_t r = 1; r <= 2000; ++r) ASSERT_EQ(0, sort4put(&s, r, "abcd"));
  EXPECT_EQ(0, sort4free(&s));
  sort4workersStop(helpers);
  EXPECT_EQ(0, env.spool_files());
}

// Every platform call of a spilled parallel build made to fail in turn (a full disk for a spool file
// or the index): the build fails with the engine's error and leaves no index, or succeeds with the
// one-thread file. It never hangs on a helper. A spool file whose removal was the failing call stays
// behind as litter, as it does without helpers; no other failure leaves one.
TEST(CdxParallel, FailureFailsTheWholeBuild) {
  const ThreadsSetting restore;
  IndexEnv env;
  TABLE4* data = env.open(mixed_table(900));
  ASSERT_NE(nullptr, data);
  const TAGDEF4 tags[] = {kTags[0], kTags[2], kTags[3], TAGDEF4{}};
  const std::string alone = build(env, data, 1, 1024, nullptr, tags);
  sort4setBuildThreads(3);
  int failures = 0, litter = 0;
  for (int n = 1;; ++n) {
    plat_test_fail_call(n, PlatErr::disk_full);
    INDEXREF4* i = i4create(data, tags);
    const bool fired = plat_test_fault_fired();
    if (i == nullptr) {
      ++failures;
      EXPECT_TRUE(fired) << n;
      EXPECT_NE(0, env.c4.errorCode) << n;
      EXPECT_FALSE(env.exists("T.CDX")) << n;
      env.c4.errorCode = 0;
    } else {
      EXPECT_EQ(alone, env.read("T.CDX")) << n;
      EXPECT_EQ(0, i4closeAll(data));
      env.remove("T.CDX");
    }
    const int spools = env.spool_files();
    EXPECT_LE(spools, 1) << n;
    if (spools > 0) {
      ++litter;
      for (const auto& e : std::filesystem::directory_iterator(env.dir.path()))
        if (e.path().filename().string().rfind("TEMP", 0) == 0) std::filesystem::remove(e.path());
    }
    if (!fired) break;
  }
  EXPECT_GT(failures, 10);
  EXPECT_LE(litter, 3);  // one per spool file: the failed removals
}
