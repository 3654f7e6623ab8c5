// The page buffer of unshared files: whatever the engine does, the bytes on disk after each flush are
// those of an unbuffered file given the same calls, and reads always see the engine's writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "engine_fixture.h"
#include "platform/platform.h"

namespace {

using dbftest::EngineTest;
using testsupport::read_file;

class File4BufferTest : public EngineTest {
 protected:
  void open(DISKFILE4* f, const char* name, int shareMode) {
    c4.shareMode = static_cast<signed char>(shareMode);
    ASSERT_EQ(0, file4create(f, &c4, path(name).c_str()));
    c4.shareMode = 0;
  }
};

TEST_F(File4BufferTest, OnlyUnsharedFilesAreBuffered) {
  DISKFILE4 shared{}, exclusive{}, denyWrite{};
  open(&shared, "S.DAT", 0);
  open(&exclusive, "E.DAT", 1);
  open(&denyWrite, "D.DAT", 2);
  EXPECT_EQ(0, shared.buffer.enabled);
  EXPECT_EQ(1, exclusive.buffer.enabled);
  EXPECT_EQ(1, denyWrite.buffer.enabled);
  // A shared file's write is on disk at once; an exclusive one's at the flush.
  ASSERT_EQ(0, file4write(&shared, "abc", 3, 0));
  ASSERT_EQ(0, file4write(&exclusive, "abc", 3, 0));
  EXPECT_EQ("abc", read_file(path("S.DAT")));
  EXPECT_EQ("", read_file(path("E.DAT")));
  EXPECT_EQ(3, file4len(&exclusive)) << "the length counts buffered bytes";
  ASSERT_EQ(0, file4flush(&exclusive));
  EXPECT_EQ("abc", read_file(path("E.DAT")));
  ASSERT_EQ(0, file4write(&denyWrite, "xyz", 3, 5));
  EXPECT_EQ(0, file4close(&denyWrite));
  EXPECT_EQ(std::string("\0\0\0\0\0xyz", 8), read_file(path("D.DAT"))) << "close writes back";
  EXPECT_EQ(0, file4close(&shared));
  EXPECT_EQ(0, file4close(&exclusive));
}

// A random mix of writes (small, page-crossing, past the end leaving holes), length changes, reads and
// flushes, applied to an unbuffered and a buffered file alike.
TEST_F(File4BufferTest, BytesAndReadsMatchTheUnbufferedPath) {
  DISKFILE4 plain{}, buffered{};
  open(&plain, "P.DAT", 0);
  open(&buffered, "B.DAT", 1);
  std::mt19937 rng(12345);
  const std::int64_t span = 5 * std::int64_t{kFile4BufferPageSize};  // more pages than the buffer holds
  std::string data;
  for (int op = 0; op < 1500; ++op) {
    const int kind = static_cast<int>(rng() % 100);
    const std::int64_t pos = static_cast<std::int64_t>(rng() % span);
    if (kind < 60) {
      const std::uint32_t len = (rng() % 4 == 0) ? rng() % (2 * kFile4BufferPageSize) : rng() % 300 + 1;
      data.assign(len, static_cast<char>('A' + op % 26));
      ASSERT_EQ(0, file4write(&plain, data.data(), len, pos)) << op;
      ASSERT_EQ(0, file4write(&buffered, data.data(), len, pos)) << op;
    } else if (kind < 88) {
      const std::uint32_t len = rng() % 5000 + 1;
      std::string a(len, '?'), b(len, '?');
      const std::uint32_t got_a = file4read(&plain, a.data(), len, pos);
      const std::uint32_t got_b = file4read(&buffered, b.data(), len, pos);
      ASSERT_EQ(got_a, got_b) << op;
      ASSERT_EQ(a, b) << op;
    } else if (kind < 91) {
      ASSERT_EQ(0, file4lenSet(&plain, pos)) << op;
      ASSERT_EQ(0, file4lenSet(&buffered, pos)) << op;
    } else if (kind < 95) {
      ASSERT_EQ(0, file4flush(&plain)) << op;
      ASSERT_EQ(0, file4flush(&buffered)) << op;
      ASSERT_EQ(read_file(path("P.DAT")), read_file(path("B.DAT"))) << op;
    } else {
      ASSERT_EQ(0, file4refresh(&buffered)) << op;
    }
    ASSERT_EQ(file4len(&plain), file4len(&buffered)) << op;
  }
  EXPECT_EQ(0, file4close(&plain));
  EXPECT_EQ(0, file4close(&buffered));
  EXPECT_EQ(read_file(path("P.DAT")), read_file(path("B.DAT")));
}

TEST_F(File4BufferTest, AFailedWriteBackIsReportedByTheFlush) {
  DISKFILE4 f{};
  open(&f, "F.DAT", 1);
  ASSERT_EQ(0, file4write(&f, "abc", 3, 0));
  plat_test_fail_call(1, PlatErr::disk_full);
  EXPECT_EQ(kErrWrite, file4flush(&f));
  EXPECT_TRUE(plat_test_fault_fired());
  c4.errorCode = 0;
  EXPECT_EQ(0, file4flush(&f)) << "the pages are still dirty and go out now";
  EXPECT_EQ("abc", read_file(path("F.DAT")));
  EXPECT_EQ(0, file4close(&f));
}

}  // namespace
