// The page buffer of unshared files: whatever the engine does, the bytes on disk after each flush are
// those of an unbuffered file given the same calls, and reads always see the engine's writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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
  std::int64_t lastWrite = 0, lastReadEnd = 0;
  std::uint32_t lastWriteLen = 1;
  for (int op = 0; op < 3000; ++op) {
    const int kind = static_cast<int>(rng() % 100);
    const std::int64_t pos = static_cast<std::int64_t>(rng() % span);
    if (kind < 60) {
      const std::uint32_t len = (rng() % 4 == 0) ? rng() % (2 * kFile4BufferPageSize) : rng() % 300 + 1;
      data.assign(len, static_cast<char>('A' + op % 26));
      ASSERT_EQ(0, file4write(&plain, data.data(), len, pos)) << op;
      ASSERT_EQ(0, file4write(&buffered, data.data(), len, pos)) << op;
      lastWrite = pos;
      lastWriteLen = len;
    } else if (kind < 88) {
      // Reads at random places (straight from the disk when no page holds them), at the place of the
      // last write (a dirty page), continuing the last read (filling pages) and across a page boundary.
      std::uint32_t len = rng() % 5000 + 1;
      std::int64_t at = pos;
      if (kind < 76) {
        at = lastWrite;
        len = lastWriteLen + rng() % 64;
      } else if (kind < 82) {
        at = lastReadEnd;
      } else if (kind < 85) {
        at = (pos / kFile4BufferPageSize + 1) * std::int64_t{kFile4BufferPageSize} - rng() % 300 - 1;
        len = rng() % 600 + 300;
      }
      std::string a(len, '?'), b(len, '?');
      const std::uint32_t got_a = file4read(&plain, a.data(), len, at);
      const std::uint32_t got_b = file4read(&buffered, b.data(), len, at);
      ASSERT_EQ(got_a, got_b) << op;
      ASSERT_EQ(a, b) << op;
      lastReadEnd = at + got_a;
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

bool holdsPageAt(const DISKFILE4& f, std::int64_t start) {
  for (const FILE4PAGE& p : f.buffer.pages)
    if (p.data != nullptr && p.start == start) return true;
  return false;
}

// A read that jumps to bytes no page holds is served from the disk without taking a page; it still
// sees bytes written back from an evicted page and the zeros of a hole before a page that grew the file.
TEST_F(File4BufferTest, AJumpingReadGoesToTheDiskWithoutLoadingAPage) {
  DISKFILE4 f{};
  open(&f, "J.DAT", 1);
  constexpr std::int64_t kPg = kFile4BufferPageSize;
  const std::string page0(kFile4BufferPageSize, 'a');
  ASSERT_EQ(0, file4write(&f, page0.data(), kFile4BufferPageSize, 0));
  // Four more pages, the last one ending past a hole: page 0 is evicted and written back.
  for (int i = 2; i <= 5; ++i) ASSERT_EQ(0, file4write(&f, "xyz", 3, i * kPg + (i == 5 ? 100 : 0)));
  ASSERT_FALSE(holdsPageAt(f, 0));
  char got[8] = {};
  ASSERT_EQ(5u, file4read(&f, got, 5, 1000));
  EXPECT_EQ("aaaaa", std::string(got, 5));
  EXPECT_FALSE(holdsPageAt(f, 0)) << "a jump to an unbuffered place takes no page";
  // The disk ends at kPg; up to the dirty pages beyond, the engine's file reads as zeros.
  std::string hole(10, '?');
  ASSERT_EQ(10u, file4read(&f, hole.data(), 10, kPg + 5));
  EXPECT_EQ(std::string(10, '\0'), hole);
  EXPECT_FALSE(holdsPageAt(f, kPg));
  // A read that touches a dirty page reads through the pages, also across the page boundary.
  std::string cross(6, '?');
  ASSERT_EQ(6u, file4read(&f, cross.data(), 6, 2 * kPg - 3));
  EXPECT_EQ(std::string("\0\0\0xyz", 6), cross);
  // A read continuing the previous one fills a page, as reading in order does.
  ASSERT_EQ(5u, file4read(&f, got, 5, 1000));
  EXPECT_FALSE(holdsPageAt(f, 0));
  ASSERT_EQ(5u, file4read(&f, got, 5, 1005));
  EXPECT_EQ("aaaaa", std::string(got, 5));
  EXPECT_TRUE(holdsPageAt(f, 0));
  ASSERT_EQ(0, file4write(&f, "bb", 2, 1010));
  ASSERT_EQ(4u, file4read(&f, got, 4, 1009));
  EXPECT_EQ("abba", std::string(got, 4)) << "a read sees the write just made at its place";
  EXPECT_EQ(0, file4close(&f));
}

// A page is cleared only as far as it is used. Bytes of a page that nothing wrote or read from the disk
// read as zeros, in the buffer and on the disk, however the file grew: by a gap inside the page or by a
// write to a later page. (The checked build fills new memory with a pattern, which makes a byte that
// was never cleared show.)
TEST_F(File4BufferTest, BytesNeverWrittenReadAsZeros) {
  DISKFILE4 f{};
  open(&f, "Z.DAT", 1);
  constexpr std::int64_t kPg = kFile4BufferPageSize;
  ASSERT_EQ(0, file4write(&f, std::string(100, 'a').data(), 100, 0));
  ASSERT_EQ(0, file4write(&f, "ccc", 3, 2000));      // a gap inside the page
  ASSERT_EQ(0, file4write(&f, "bbb", 3, kPg + 10));  // the file grows past the page
  std::string back(3000, '?');
  ASSERT_EQ(3000u, file4read(&f, back.data(), 3000, 0));
  std::string expected = std::string(100, 'a') + std::string(1900, '\0') + "ccc" + std::string(997, '\0');
  EXPECT_EQ(expected, back) << "read through the page";
  std::string tail(20, '?');
  ASSERT_EQ(20u, file4read(&f, tail.data(), 20, kPg - 10));
  EXPECT_EQ(std::string(20, '\0'), tail) << "the end of the page, before the later write";
  ASSERT_EQ(0, file4close(&f));
  const std::string disk = read_file(path("Z.DAT"));
  ASSERT_EQ(static_cast<std::size_t>(kPg + 13), disk.size());
  EXPECT_EQ(expected, disk.substr(0, 3000));
  EXPECT_EQ(std::string(static_cast<std::size_t>(kPg) + 10 - 3000, '\0'), disk.substr(3000, static_cast<std::size_t>(kPg) + 10 - 3000));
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

// Jumping reads of a file read at scattered places are copied out of a mapping of the file. They see what was written back, and bytes of a
// file that has grown well past the mapping (it is made again); a file cut short by a program that
// ignored the exclusive open gives "Reading File" instead of ending the process.
TEST_F(File4BufferTest, JumpingReadsThroughTheMappingFollowTheFile) {
  constexpr std::int64_t kPg = kFile4BufferPageSize;
  {
    DISKFILE4 f{};
    open(&f, "M.DAT", 1);
    for (int i = 0; i < 8; ++i) {
      const std::string page(kFile4BufferPageSize, static_cast<char>('a' + i));
      ASSERT_EQ(0, file4write(&f, page.data(), kFile4BufferPageSize, i * kPg));
    }
    ASSERT_EQ(0, file4flush(&f));
    ASSERT_EQ(0, file4close(&f));
  }
  DISKFILE4 f{};
  c4.shareMode = 1;
  ASSERT_EQ(0, file4open(&f, &c4, path("M.DAT").c_str()));
  file4mapRandomReads(&f);
  char got[4] = {};
  ASSERT_EQ(4u, file4read(&f, got, 4, 6 * kPg + 10));
  EXPECT_EQ("gggg", std::string(got, 4));
  // Rewrite a mapped place and grow the file to twice its length; after the flush every byte is on
  // disk and jumping reads find the new bytes, the grown part included.
  ASSERT_EQ(0, file4write(&f, "WXYZ", 4, 3 * kPg + 7));
  const std::string tail(8 * kFile4BufferPageSize, 'T');
  ASSERT_EQ(0, file4write(&f, tail.data(), static_cast<std::uint32_t>(tail.size()), 8 * kPg));
  ASSERT_EQ(0, file4flush(&f));
  ASSERT_FALSE(holdsPageAt(f, 9 * kPg) || holdsPageAt(f, 10 * kPg)) << "only the last pages stay";
  ASSERT_EQ(4u, file4read(&f, got, 4, 3 * kPg + 7));
  EXPECT_EQ("WXYZ", std::string(got, 4));
  ASSERT_EQ(4u, file4read(&f, got, 4, 9 * kPg + 99));
  EXPECT_EQ("TTTT", std::string(got, 4));
  EXPECT_EQ(static_cast<std::uint64_t>(16 * kPg), plat_map_length(f.buffer.map))
      << "the grown file was mapped again";

  std::filesystem::resize_file(path("M.DAT"), 100);
  EXPECT_EQ(0u, file4read(&f, got, 4, 10 * kPg));
  EXPECT_TRUE(raised(kErrRead));
  c4.errorCode = 0;
  (void)file4close(&f);
}

}  // namespace
