// The engine context: defaults, initialisation, closing the handles of later layers, shutdown.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "engine/code4.h"
#include "error4_recorder.h"

namespace {

// The context is filled with 0x5A bytes, so a default that code4init forgets to set shows up as a
// wrong value rather than passing as zero. Only initialized is reset, because a nonzero flag would
// make code4init treat the context as live and refuse it.
TEST(Code4, InitGivesEveryDefault) {
  CODE4 c4{};
  std::memset(static_cast<void*>(&c4), 0x5A, sizeof c4);  // whatever the memory held before
  c4.initialized = 0;
  ASSERT_EQ(0, code4init(&c4));
  // Every field is widened to long so that one table and one loop can check them all. Pointers
  // enter as "is set" flags, and the data list enters as its node count.
  struct Setting {
    const char* name;
    long value;
    long expected;
  } settings[] = {
      {"autoOpen", c4.autoOpen, 1},
      {"shareMode", c4.shareMode, 0},
      {"readOnly", c4.readOnly, 0},
      {"noOverwrite", c4.noOverwrite, 1},
      {"reportOpenErrors", c4.reportOpenErrors, 1},
      {"reportCreateErrors", c4.reportCreateErrors, 1},
      {"reportFieldNameErrors", c4.reportFieldNameErrors, 1},
      {"reportReadErrors", c4.reportReadErrors, 1},
      {"reportSkipErrors", c4.reportSkipErrors, 1},
      {"reportExprErrors", c4.reportExprErrors, 1},
      {"reportTagNameErrors", c4.reportTagNameErrors, 1},
      {"verifyReads", c4.verifyReads, 1},
      {"defaultCollation", c4.defaultCollation, 0},
      {"memoExprLength", c4.memoExprLength, 1024},
      {"quietErrors", c4.quietErrors, 0},
      {"lockRetries", c4.lockRetries, -1},
      {"lockRetryDelay", c4.lockRetryDelay, 100},
      {"unlockAuto", c4.unlockAuto, 1},
      {"requireRecordLock", c4.requireRecordLock, 0},
      {"refuseDuplicateOpen", c4.refuseDuplicateOpen, 1},
      {"errDefaultUnique", c4.errDefaultUnique, 25},
      {"fileFormatLevel", c4.fileFormatLevel, 25},
      {"tableCodePage", c4.tableCodePage, 0},
      {"memoBlockSize", c4.memoBlockSize, 512},
      {"createdFilesTemporary", c4.createdFilesTemporary, 0},
      {"flushEachWrite", c4.flushEachWrite, 0},
      {"binaryFieldsAnywhere", c4.binaryFieldsAnywhere, 0},
      {"lockRegionHigh", c4.lockRegionHigh, 0},
      {"lockBeforeRead", c4.lockBeforeRead, 0},
      {"memoryPercent", c4.memoryPercent, 25},
      {"optimisationOff", c4.optimisationOff, 1},
      {"errorHook", c4.errorHook != nullptr, 0},
      {"recordCallback", c4.recordCallback != nullptr, 0},
      {"errorCode", c4.errorCode, 0},
      {"errorLocation", c4.errorLocation, 0},
      {"sortBufferSize", c4.sortBufferSize, 4096},
      {"sortChunkSize", c4.sortChunkSize, 61440},
      {"optBufferSize", c4.optBufferSize, 32768},
      {"optBlockSize", c4.optBlockSize, 1024},
      {"optMemoryMax", c4.optMemoryMax, 983040},
      {"initialized", c4.initialized, 1},
      {"dataList", c4.dataList.count, 0},
      {"dataPool", c4.dataPool != nullptr, 0},
      {"workBuf", c4.workBuf != nullptr, 0},
  };
  // The streamed name tells a failing expectation which field went wrong, since the loop alone
  // cannot.
  for (const Setting& s : settings) EXPECT_EQ(s.expected, s.value) << s.name;
  EXPECT_STREQ("MM/DD/YY", c4.dateFormat);
  EXPECT_STREQ("CDX", code4indexExtension(&c4));
  // With no error pending, shutdown returns 0. This also releases whatever init set up, so the
  // test leaves no context counted.
  EXPECT_EQ(0, code4shutdown(&c4));
}

// The settings keep their order in the structure (callers and layouts rely on it).
TEST(Code4, SettingsKeepTheirOrder) {
  // offsetof needs CODE4 to be standard-layout. The offsets are listed in the order the fields
  // must appear.
  const std::size_t offsets[] = {
      offsetof(CODE4, autoOpen),          offsetof(CODE4, shareMode),
      offsetof(CODE4, readOnly),          offsetof(CODE4, noOverwrite),
      offsetof(CODE4, reportOpenErrors),  offsetof(CODE4, reportCreateErrors),
      offsetof(CODE4, reportFieldNameErrors), offsetof(CODE4, reportReadErrors),
      offsetof(CODE4, reportSkipErrors),  offsetof(CODE4, reportExprErrors),
      offsetof(CODE4, reportTagNameErrors), offsetof(CODE4, verifyReads),
      offsetof(CODE4, defaultCollation),  offsetof(CODE4, memoExprLength),
      offsetof(CODE4, quietErrors),       offsetof(CODE4, lockRetries),
      offsetof(CODE4, lockRetryDelay),    offsetof(CODE4, unlockAuto),
      offsetof(CODE4, requireRecordLock), offsetof(CODE4, refuseDuplicateOpen),
      offsetof(CODE4, errDefaultUnique),  offsetof(CODE4, fileFormatLevel),
      offsetof(CODE4, tableCodePage),     offsetof(CODE4, memoBlockSize),
      offsetof(CODE4, createdFilesTemporary), offsetof(CODE4, flushEachWrite),
      offsetof(CODE4, binaryFieldsAnywhere), offsetof(CODE4, lockRegionHigh),
      offsetof(CODE4, lockBeforeRead),    offsetof(CODE4, memoryPercent),
      offsetof(CODE4, optimisationOff),   offsetof(CODE4, errorHook),
      offsetof(CODE4, recordCallback),    offsetof(CODE4, errorCode),
      offsetof(CODE4, errorLocation),
  };
  // The loop starts at 1 so that each offset is compared with the one before it. A failure reports
  // the index of the later field in the out-of-order pair.
  for (std::size_t i = 1; i < std::size(offsets); ++i) EXPECT_LT(offsets[i - 1], offsets[i]) << i;
}

// A null context is rejected with kErrParm, and the error reaches the recording hook exactly once.
// A context that is already live is also refused, and its fields and the global context count must
// stay untouched.
TEST(Code4, InitRefusesNullAndLiveContexts) {
  RecordingContext hooked;
  EXPECT_EQ(kErrParm, code4init(nullptr));
  EXPECT_TRUE(hooked.raised_once(kErrParm, loc4::code4init));

  hooked.clear();
  const int count = contextCount;
  // 10 differs from the default of -1, so a re-initialisation would be visible.
  hooked.lockRetries = 10;
  EXPECT_EQ(kErrParm, code4init(&hooked));
  EXPECT_TRUE(hooked.raised_once(kErrParm, loc4::code4init));
  EXPECT_EQ(10, hooked.lockRetries);  // the live context is left as it was
  EXPECT_EQ(count, contextCount);
}

// contextCount tracks live contexts, and the shared allocator lives only while that count is above
// zero. Two contexts that ask for a default pool with the same arguments get one pool, and users
// counts how many contexts share it.
TEST(Code4, ContextCountStartsAndStopsTheAllocator) {
  const int before = contextCount;  // contexts other tests keep alive, normally none
  CODE4 a{};
  CODE4 b{};
  ASSERT_EQ(0, code4init(&a));
  ASSERT_EQ(0, code4init(&b));
  EXPECT_EQ(before + 2, contextCount);
  a.dataPool = mem4createDefault(&a, 5, 40, 5, 0);
  b.dataPool = mem4createDefault(&b, 5, 40, 5, 0);
  ASSERT_NE(nullptr, a.dataPool);
  EXPECT_EQ(a.dataPool, b.dataPool);
  EXPECT_EQ(2, a.dataPool->users);

  EXPECT_EQ(0, code4shutdown(&a));  // releases its share of the pool; the allocator stays
  EXPECT_EQ(before + 1, contextCount);
  EXPECT_EQ(1, b.dataPool->users);
  // Shutdown checks initialized, so repeating it neither touches the pool nor lowers the count
  // again.
  EXPECT_EQ(0, code4shutdown(&a));  // a second shutdown does nothing
  EXPECT_EQ(before + 1, contextCount);

  EXPECT_EQ(0, code4shutdown(&b));
  EXPECT_EQ(before, contextCount);
  // The allocator stops only when the last context goes away. If other contexts are alive, the
  // checks below would fail for a reason unrelated to this test.
  if (before != 0) GTEST_SKIP() << "another context is alive: the allocator keeps running";
  EXPECT_EQ(0, mem4poolCount());
  EXPECT_EQ(0, mem4headerBlockCount());
  EXPECT_EQ(nullptr, mem4createDefault(nullptr, 5, 40, 5, 0));  // no context: no pools
}

// A stand-in for the data layer's handle: the link comes first, as in TABLE4.
struct FakeHandle {
  // TABLE4 pointers are reinterpreted as FakeHandle pointers, and l4add/l4remove work through the
  // handle's address. Both depend on the link being the first member.
  RINGLINK4 link;
  CODE4* c4;
  // closed counts the calls made to close_fake on this handle.
  int closed;
  // fail makes the close raise kErrClose and return that code.
  bool fail;
  // unlink decides whether the close removes the handle from dataList.
  bool unlink;
};

// close_fake is installed as the context's closeData. It counts the call, unlinks the handle only
// when asked to, and on failure returns what error4raise gives back.
int close_fake(TABLE4* data) {
  auto* h = reinterpret_cast<FakeHandle*>(data);
  ++h->closed;
  if (h->unlink) l4remove(&h->c4->dataList, h);
  return h->fail ? error4raise(h->c4, kErrClose, loc4::file4close) : 0;
}

// The three handles close cleanly, fail, and skip unlinking, in that order. Each must still be
// closed exactly once. The list must end up empty with no last node, even though the third close
// leaves its handle linked.
TEST(Code4, CloseAllClosesEveryHandleThroughTheDataLayer) {
  RecordingContext c4;
  FakeHandle handles[3] = {{{}, &c4, 0, false, true}, {{}, &c4, 0, true, true},
                           {{}, &c4, 0, false, false}};  // the last one's close forgets to unlink
  for (FakeHandle& h : handles) l4add(&c4.dataList, &h);
  c4.closeData = &close_fake;
  EXPECT_EQ(kErrClose, code4closeAll(&c4));  // the failure of the second close is reported
  for (const FakeHandle& h : handles) EXPECT_EQ(1, h.closed);
  EXPECT_EQ(0, c4.dataList.count);
  EXPECT_EQ(nullptr, c4.dataList.lastNode);

  // clear resets the recorded errors so the next checks see only new raises.
  c4.clear();
  EXPECT_EQ(0, code4closeAll(&c4));  // nothing left
  EXPECT_EQ(kErrParmNull, code4closeAll(nullptr));
  EXPECT_TRUE(c4.raised_once(kErrParmNull, loc4::code4closeAll));
}

// Shutdown returns the pending errorCode and then zeroes it. It also closes linked handles through
// closeData and releases the work buffer and the tag pool.
TEST(Code4, ShutdownClosesHandlesFreesBuffersAndReturnsThePendingCode) {
  CODE4 c4{};
  ASSERT_EQ(0, code4init(&c4));
  c4.quietErrors = 1;
  FakeHandle h{{}, &c4, 0, false, true};
  l4add(&c4.dataList, &h);
  c4.closeData = &close_fake;
  // This grows workBuf to 100 bytes, so shutdown has a real buffer to free.
  ASSERT_EQ(0, u4allocAgainDefault(&c4, c4.workBuf, c4.workBufLen, 100));
  c4.tagPool = mem4createDefault(&c4, 4, 64, 4, 1);
  // One block is left allocated, so the pool is not empty when shutdown releases it.
  ASSERT_NE(nullptr, mem4allocDefault(c4.tagPool));
  c4.errorCode = kErrTagName;

  EXPECT_EQ(kErrTagName, code4shutdown(&c4));
  EXPECT_EQ(1, h.closed);
  EXPECT_EQ(0, c4.errorCode);
  EXPECT_EQ(0, c4.initialized);
  EXPECT_EQ(nullptr, c4.workBuf);
  EXPECT_EQ(nullptr, c4.tagPool);
  EXPECT_EQ(0, code4shutdown(&c4));  // not initialised: nothing
  EXPECT_EQ(0, code4shutdown(nullptr));
}

// The format buffer takes at most 19 characters. A 20-character format is refused, and the
// previous format stays in place.
TEST(Code4, DateFormatChecksItsArguments) {
  RecordingContext c4;
  EXPECT_EQ(kErrParm, code4dateFormatSet(&c4, "CCYY-MM-DD HH:MM:SS+"));  // 20 characters
  EXPECT_TRUE(c4.raised_once(kErrParm, loc4::code4dateFormatSet));
  EXPECT_STREQ("MM/DD/YY", c4.dateFormat);
  c4.clear();
  EXPECT_EQ(0, code4dateFormatSet(&c4, "CCYY-MM-DD HH:MM:SS"));  // 19: fits
  EXPECT_EQ(kErrParmNull, code4dateFormatSet(&c4, nullptr));
  EXPECT_EQ(kErrParmNull, code4dateFormatSet(nullptr, "DD.MM.YY"));
  EXPECT_EQ(2U, c4.raised.size());
}

}  // namespace
