// The index-build sort: batches, spool files, the merge, equal keys in record-number order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/file4.h"
#include "engine/index/sort4.h"
#include "index_fixture.h"

using indextest::IndexEnv;

namespace {

using Pair = std::pair<std::string, std::int32_t>;

// Puts the pairs, reads everything back.
std::vector<Pair> run_sort(IndexEnv& env, int sortLen, const std::vector<Pair>& in, int* spools = nullptr,
                           int* spoolFilesSeen = nullptr) {
  SORTER4 s;
  EXPECT_EQ(0, sort4init(&s, &env.c4, sortLen));
  for (const auto& p : in) EXPECT_EQ(0, sort4put(&s, p.second, p.first.data()));
  if (spools != nullptr) *spools = s.spoolsMax;
  // The spool file in use has no name on disk: nothing is left behind if the process dies now.
  if (spoolFilesSeen != nullptr) *spoolFilesSeen = s.file != nullptr && s.file->vanishes ? 1 : 0;
  EXPECT_EQ(0, env.spool_files());
  EXPECT_EQ(0, sort4getInit(&s));
  std::vector<Pair> out;
  for (;;) {
    const std::uint8_t* e = nullptr;
    const int rc = sort4get(&s, &e);
    if (rc == r4done) break;
    EXPECT_EQ(0, rc);
    if (rc != 0) break;
    out.emplace_back(std::string(reinterpret_cast<const char*>(e), static_cast<std::size_t>(sortLen)),
                     sort4entryRecNo(&s, e));
  }
  EXPECT_EQ(0, sort4free(&s));  // already freed by the last sort4get: harmless
  return out;
}

std::vector<Pair> sorted(std::vector<Pair> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(Sort4, SizesFromTheContext) {
  IndexEnv env;
  SORTER4 s;
  ASSERT_EQ(0, sort4init(&s, &env.c4, 10));
  EXPECT_EQ(4388, s.chunkEntries);  // (61440 - 8) / 14
  EXPECT_EQ(14, s.totLen);
  EXPECT_EQ(61440 / 4, s.pointersMax);
  EXPECT_EQ(0, sort4free(&s));
}

TEST(Sort4, SmallSortStaysInMemory) {
  IndexEnv env;
  const std::vector<Pair> in = {{"bb", 9}, {"aa", 4}, {"bb", 2}, {"bb", 5}, {"ab", 1}};
  int spools = -1, files = -1;
  EXPECT_EQ(sorted(in), run_sort(env, 2, in, &spools, &files));
  EXPECT_EQ(0, spools);
  EXPECT_EQ(0, files);
  // an empty sort ends at once
  EXPECT_TRUE(run_sort(env, 4, {}).empty());
}

TEST(Sort4, SpoolsMergeAndVanish) {
  IndexEnv env;
  env.c4.sortChunkSize = 256;  // batches of 64 entries
  std::mt19937 rng(7);
  std::vector<Pair> in;
  for (int i = 0; i < 3000; ++i) {
    std::string key(3, ' ');
    for (char& c : key) c = static_cast<char>('a' + rng() % 4);  // many equal keys
    in.emplace_back(key, static_cast<std::int32_t>(rng() % 100000));
  }
  // equal keys put as records 9, 2, 5 land in different spools and still come out 2, 5, 9
  in.insert(in.begin(), {"zzz", 9});
  in.insert(in.begin() + 1000, {"zzz", 2});
  in.insert(in.begin() + 2500, {"zzz", 5});
  int spools = 0, files = 0;
  const auto out = run_sort(env, 3, in, &spools, &files);
  EXPECT_GT(spools, 10);
  EXPECT_EQ(1, files);  // one spool file holds every spool
  EXPECT_EQ(sorted(in), out);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(Pair("zzz", 2), out[out.size() - 3]);
  EXPECT_EQ(Pair("zzz", 9), out.back());
  EXPECT_EQ(0, env.spool_files());
}

TEST(Sort4, FreedHalfWayRemovesTheSpoolFile) {
  IndexEnv env;
  env.c4.sortChunkSize = 256;
  SORTER4 s;
  ASSERT_EQ(0, sort4init(&s, &env.c4, 4));
  for (std::int32_t i = 0; i < 500; ++i) ASSERT_EQ(0, sort4put(&s, i, "abcd"));
  ASSERT_NE(nullptr, s.file) << "spooled";
  EXPECT_EQ(1, s.file->vanishes);
  EXPECT_EQ(0, env.spool_files()) << "no name on disk while in use";
  EXPECT_EQ(0, sort4free(&s));
  EXPECT_EQ(0, env.spool_files());
}

TEST(Sort4, BadArguments) {
  IndexEnv env;
  SORTER4 s;
  ASSERT_EQ(0, sort4init(&s, &env.c4, 4));
  EXPECT_EQ(kErrParm, sort4put(&s, -1, "abcd"));
  env.c4.errorCode = 0;
  EXPECT_EQ(kErrParm, sort4put(&s, 1, nullptr));
  env.c4.errorCode = -50;
  EXPECT_EQ(kErrUnacknowledged, sort4put(&s, 1, "abcd"));
  env.c4.errorCode = 0;
  EXPECT_EQ(0, sort4free(&s));
}

TEST(Sort4, ShortOfMemoryTheBatchShrinks) {
  IndexEnv env;
  env.c4.sortChunkSize = 1024;
  std::vector<Pair> in;
  for (int i = 0; i < 2000; ++i) in.emplace_back(std::to_string(100000 + (i * 7919) % 2000), i + 1);
  // Every allocation from the first chunk on fails once in turn: the sort carves the rest of the
  // pointer array, spools smaller batches or reports -920, but never loses or reorders a pair.
  for (int n = 1; n < 8; ++n) {
    SORTER4 s;
    ASSERT_EQ(0, sort4init(&s, &env.c4, 6));
    u4allocTestFail(n);
    int rc = 0;
    for (const auto& p : in)
      if ((rc = sort4put(&s, p.second, p.first.data())) != 0) break;
    if (rc == 0) rc = sort4getInit(&s);
    std::vector<Pair> out;
    while (rc == 0) {
      const std::uint8_t* e = nullptr;
      rc = sort4get(&s, &e);
      if (rc == 0) out.emplace_back(std::string(reinterpret_cast<const char*>(e), 6), sort4entryRecNo(&s, e));
    }
    u4allocTestFail(0);
    (void)u4allocTestFired();
    EXPECT_TRUE(rc == r4done || rc == kErrMemory || rc == -1) << "n=" << n << " rc=" << rc;
    (void)sort4free(&s);
    env.c4.errorCode = 0;
    if (rc == r4done) {
      EXPECT_EQ(sorted(in), out) << "n=" << n;
      EXPECT_EQ(0, env.spool_files()) << "n=" << n;
    }
  }
}

namespace {

// A batch of entries put in no order: keys of every length up to nine bytes (short ones sort as
// numbers, longer ones through the entries), bytes above 0x7F, repeated keys with record numbers in
// both directions, record numbers from 1 to above 2^24. The batch comes out as key bytes unsigned,
// then record number.
TEST(Sort4, BatchOrderForEveryKeyLength) {
  std::mt19937 rng(7);
  for (int sortLen = 1; sortLen <= 9; ++sortLen) {
    SCOPED_TRACE(sortLen);
    const int n = 3000;
    std::vector<std::uint8_t> slots(static_cast<std::size_t>(n) * (sortLen + 4));
    std::vector<std::uint8_t*> pointers;
    std::vector<Pair> expected;
    for (int i = 0; i < n; ++i) {
      std::uint8_t* e = slots.data() + static_cast<std::size_t>(i) * (sortLen + 4);
      for (int b = 0; b < sortLen; ++b) {
        const std::uint32_t r = rng();
        e[b] = static_cast<std::uint8_t>(r % 4 == 0 ? 0x80 + r % 3 : r % 5);  // few values: many ties
      }
      const std::int32_t rec = static_cast<std::int32_t>(rng() % 3 == 0 ? 20000000 + rng() % 1000 : 1 + rng() % 5000);
      e[sortLen] = static_cast<std::uint8_t>(rec);
      e[sortLen + 1] = static_cast<std::uint8_t>(rec >> 8);
      e[sortLen + 2] = static_cast<std::uint8_t>(rec >> 16);
      e[sortLen + 3] = static_cast<std::uint8_t>(rec >> 24);
      pointers.push_back(e);
      expected.emplace_back(std::string(reinterpret_cast<const char*>(e), static_cast<std::size_t>(sortLen)), rec);
    }
    std::sort(expected.begin(), expected.end(), [](const Pair& a, const Pair& b) {
      const int c = std::memcmp(a.first.data(), b.first.data(), a.first.size());  // unsigned bytes
      return c != 0 ? c < 0 : a.second < b.second;
    });
    sort4sortPointers(pointers.data(), n, sortLen);
    for (int i = 0; i < n; ++i) {
      const std::uint8_t* e = pointers[static_cast<std::size_t>(i)];
      ASSERT_EQ(expected[static_cast<std::size_t>(i)].first, std::string(reinterpret_cast<const char*>(e), static_cast<std::size_t>(sortLen))) << i;
      const std::int32_t rec = static_cast<std::int32_t>(e[sortLen] | e[sortLen + 1] << 8 | e[sortLen + 2] << 16 |
                                                         static_cast<std::uint32_t>(e[sortLen + 3]) << 24);
      ASSERT_EQ(expected[static_cast<std::size_t>(i)].second, rec) << i;
    }
  }
}

}  // namespace
