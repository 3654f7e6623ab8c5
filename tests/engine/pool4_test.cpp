// Memory pools: shared and private pools, units reused, chunks grown, header blocks, release, failures,
// and the allocation helpers that report into the context.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/code4.h"
#include "error4_recorder.h"

namespace {

bool all_zero(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

TEST(Pool4, SharedByUnitSizeUntilTheLastRelease) {
  RecordingContext c4;
  const int pools = mem4poolCount();
  POOL4* a = mem4createDefault(&c4, 5, 24, 5, 0);
  POOL4* b = mem4createDefault(&c4, 8, 24, 3, 0);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(2, a->users);
  EXPECT_EQ(8U, a->start);  // the larger counts of both creators
  EXPECT_EQ(5U, a->expand);
  POOL4* mine = mem4createDefault(&c4, 5, 24, 5, 1);
  ASSERT_NE(nullptr, mine);
  EXPECT_NE(a, mine);
  EXPECT_EQ(-1, mine->users);
  POOL4* other = mem4createDefault(&c4, 5, 32, 5, 0);
  EXPECT_NE(a, other);
  EXPECT_EQ(pools + 3, mem4poolCount());

  mem4releasePool(a);
  EXPECT_EQ(1, a->users);  // still there for the second creator
  EXPECT_EQ(pools + 3, mem4poolCount());
  mem4releasePool(b);
  EXPECT_EQ(pools + 2, mem4poolCount());
  // A private pool is never handed to a shared creator; after the release a new shared pool is made.
  POOL4* again = mem4createDefault(&c4, 5, 24, 5, 0);
  EXPECT_NE(mine, again);
  EXPECT_EQ(1, again->users);
  mem4releasePool(again);
  mem4releasePool(mine);
  mem4releasePool(other);
  EXPECT_EQ(pools, mem4poolCount());
  EXPECT_TRUE(c4.raised.empty());
}

TEST(Pool4, UnitsAreZeroedReusedAndChunksGrow) {
  RecordingContext c4;
  POOL4* pool = mem4createDefault(&c4, 3, 20, 2, 1);
  ASSERT_NE(nullptr, pool);
  EXPECT_EQ(24U, pool->unitSize);  // rounded for alignment
  std::vector<void*> units;
  for (int i = 0; i < 3; ++i) units.push_back(mem4allocDefault(pool));
  EXPECT_EQ(1, pool->chunks.count);  // the first chunk holds start units
  units.push_back(mem4allocDefault(pool));
  EXPECT_EQ(2, pool->chunks.count);  // later chunks hold expand units
  units.push_back(mem4allocDefault(pool));
  EXPECT_EQ(2, pool->chunks.count);
  units.push_back(mem4allocDefault(pool));
  EXPECT_EQ(3, pool->chunks.count);
  EXPECT_EQ(6U, pool->unitsInUse);
  std::set<void*> distinct(units.begin(), units.end());
  EXPECT_EQ(6U, distinct.size());
  for (void* u : units) {
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(0U, reinterpret_cast<std::uintptr_t>(u) % kPool4Align);
    EXPECT_TRUE(all_zero(u, pool->unitSize));
    std::memset(u, 0xEE, pool->unitSize);  // every byte of a unit is the caller's
  }

  mem4freeDefault(pool, units[1]);
  EXPECT_EQ(5U, pool->unitsInUse);
  void* reused = mem4allocDefault(pool);
  EXPECT_EQ(units[1], reused);  // the unit freed last comes back first, zeroed again
  EXPECT_TRUE(all_zero(reused, pool->unitSize));
  EXPECT_EQ(3, pool->chunks.count);
  mem4freeDefault(pool, nullptr);  // nothing
  EXPECT_EQ(6U, pool->unitsInUse);
  mem4releasePool(pool);
  EXPECT_TRUE(c4.raised.empty());
}

// Pool operations take the allocator's lock, so threads may share a pool: after many interleaved
// allocations and frees every unit is accounted for and none was handed to two threads at once.
TEST(Pool4, ThreadsShareAPool) {
  RecordingContext c4;
  POOL4* pool = mem4createDefault(&c4, 4, 32, 4, 1);
  ASSERT_NE(nullptr, pool);
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<int> clashes(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([pool, t, &clashes] {
      for (int i = 0; i < kRounds; ++i) {
        auto* unit = static_cast<unsigned char*>(mem4allocDefault(pool));
        if (unit == nullptr || unit[0] != 0) ++clashes[t];  // a unit in use elsewhere is not zero
        if (unit == nullptr) continue;
        unit[0] = static_cast<unsigned char>(t + 1);
        std::this_thread::yield();
        if (unit[0] != t + 1) ++clashes[t];
        mem4freeDefault(pool, unit);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, clashes[t]) << t;
  EXPECT_EQ(0U, pool->unitsInUse);
  const std::uint32_t units = pool->start + (pool->chunks.count - 1) * pool->expand;
  EXPECT_EQ(static_cast<std::int32_t>(units), pool->freeUnits.count);
  mem4releasePool(pool);
}

TEST(Pool4, HeadersComeInBlocksOfTen) {
  RecordingContext c4;
  const int blocks = mem4headerBlockCount();
  const int spare = mem4freeHeaderCount();
  std::vector<POOL4*> pools;
  for (int i = 0; i < spare + kPool4HeadersPerBlock + 1; ++i) {
    pools.push_back(mem4createDefault(&c4, 1, 8, 1, 1));
    ASSERT_NE(nullptr, pools.back());
  }
  EXPECT_EQ(blocks + 2, mem4headerBlockCount());
  EXPECT_EQ(kPool4HeadersPerBlock - 1, mem4freeHeaderCount());
  for (POOL4* p : pools) mem4releasePool(p);
  EXPECT_EQ(spare + kPool4HeadersPerBlock + 1 + kPool4HeadersPerBlock - 1, mem4freeHeaderCount());
  EXPECT_EQ(blocks + 2, mem4headerBlockCount());  // blocks stay until the allocator stops
}

TEST(Pool4, BadArgumentsAreReported) {
  RecordingContext c4;
  struct Case {
    int start;
    unsigned size;
    int expand;
  } cases[] = {{0, 8, 1}, {-1, 8, 1}, {1, 8, 0}, {1, 8, -5}, {1, 0xFFFFFFFFU, 1}};
  for (const Case& c : cases) {
    c4.clear();
    EXPECT_EQ(nullptr, mem4createDefault(&c4, c.start, c.size, c.expand, 0));
    EXPECT_TRUE(c4.raised_once(kErrParm, loc4::mem4createDefault)) << c.start << " " << c.expand;
  }
  c4.clear();
  EXPECT_EQ(nullptr, mem4allocDefault(nullptr));
  EXPECT_TRUE(c4.raised_once(kErrParmNull, loc4::mem4allocDefault));
  c4.clear();
  int unit = 0;
  mem4freeDefault(nullptr, &unit);
  EXPECT_TRUE(c4.raised_once(kErrParmNull, loc4::mem4freeDefault));
  c4.clear();
  mem4releasePool(nullptr);  // nothing
  EXPECT_TRUE(c4.raised.empty());
}

// Units so large that the counts asked for would pass 4 GiB: the chunk is cut to the units that keep
// its size within 32 bits.
TEST(Pool4, ChunkSizeStaysWithin32Bits) {
  RecordingContext c4;
  POOL4* pool = mem4createDefault(&c4, 1000000, 0x10000000U, 1000000, 1);
  ASSERT_NE(nullptr, pool);
  u4allocTestFail(1);  // fail the chunk rather than take 3.75 GiB
  EXPECT_EQ(nullptr, mem4allocFor(pool, &c4));
  EXPECT_TRUE(u4allocTestFired());
  EXPECT_EQ(sizeof(RINGLINK4) + 15 * std::size_t{0x10000000U}, u4allocTestLastSize());
  EXPECT_EQ(kErrMemory, c4.errorCode);
  EXPECT_EQ(0, pool->chunks.count);
  mem4releasePool(pool);
}

TEST(Pool4, AllocationFailuresLeaveThePoolUsable) {
  RecordingContext c4;
  POOL4* pool = mem4createDefault(&c4, 2, 16, 2, 1);
  ASSERT_NE(nullptr, pool);
  u4allocTestFail(1);
  EXPECT_EQ(nullptr, mem4allocFor(pool, &c4));
  EXPECT_TRUE(u4allocTestFired());
  EXPECT_EQ(kErrMemory, c4.errorCode);
  EXPECT_EQ(0U, pool->unitsInUse);
  c4.clear();
  EXPECT_NE(nullptr, mem4allocFor(pool, &c4));  // the next attempt succeeds
  EXPECT_EQ(0, c4.errorCode);
  mem4releasePool(pool);

  // No header block to be had: -920 reported.
  for (int i = mem4freeHeaderCount(); i > 0; --i) (void)mem4createDefault(&c4, 1, 8, 1, 1);
  c4.clear();
  u4allocTestFail(1);
  EXPECT_EQ(nullptr, mem4createDefault(&c4, 1, 8, 1, 1));
  EXPECT_TRUE(u4allocTestFired());
  EXPECT_TRUE(c4.raised_once(kErrMemory, loc4::mem4createDefault));
}

TEST(Mem4, ZeroFilledAllocation) {
  RecordingContext c4;
  void* p = u4allocZero(&c4, 64);
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(all_zero(p, 64));
  u4free(p);
  EXPECT_EQ(nullptr, u4allocZero(&c4, 0));
  EXPECT_TRUE(c4.raised_once(kErrParm, loc4::zeroParameter));

  c4.clear();
  u4allocTestFail(1);
  EXPECT_EQ(nullptr, u4allocZero(&c4, 64));  // a failure alone is not reported here
  EXPECT_TRUE(c4.raised.empty());
  u4allocTestFail(1);
  EXPECT_EQ(nullptr, u4allocErDefault(&c4, 64));  // ... but here
  EXPECT_TRUE(c4.raised_once(kErrMemory, loc4::u4allocErDefault));
  EXPECT_EQ(kErrMemory, c4.errorCode);
  u4allocTestFail(0);
}

TEST(Mem4, GrowableBuffer) {
  RecordingContext c4;
  char* buf = nullptr;
  std::size_t size = 0;
  ASSERT_EQ(0, u4allocAgainDefault(&c4, buf, size, 4));
  ASSERT_EQ(4U, size);
  std::memcpy(buf, "abcd", 4);
  char* before = buf;
  EXPECT_EQ(0, u4allocAgainDefault(&c4, buf, size, 3));  // big enough: unchanged
  EXPECT_EQ(before, buf);
  ASSERT_EQ(0, u4allocAgainDefault(&c4, buf, size, 10));
  EXPECT_EQ(10U, size);
  EXPECT_EQ(0, std::memcmp(buf, "abcd\0\0\0\0\0\0", 10));  // old bytes kept, the rest zero

  u4allocTestFail(1);
  EXPECT_EQ(kErrMemory, u4allocAgainDefault(&c4, buf, size, 100));
  EXPECT_TRUE(c4.raised_once(kErrMemory, loc4::u4allocErDefault));
  EXPECT_EQ(10U, size);  // unchanged and still usable
  EXPECT_EQ(0, std::memcmp(buf, "abcd", 4));
  u4free(buf);

  c4.clear();
  char* none = nullptr;
  std::size_t claimed = 8;
  EXPECT_EQ(kErrParm, u4allocAgainDefault(&c4, none, claimed, 16));
  EXPECT_TRUE(c4.raised_once(kErrParm, loc4::u4allocAgainDefault));
  EXPECT_EQ(nullptr, none);
}

}  // namespace
