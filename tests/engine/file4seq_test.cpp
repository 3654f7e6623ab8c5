// Sequential streams: the 1024-byte alignment of transfers, buffers too small to use, the end of the
// file, and repeated bytes.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

namespace {

using dbftest::EngineTest;
using testsupport::read_file;
using testsupport::write_file;

// Each test gets a fresh, empty SEQ.DAT, created in SetUp and closed in TearDown, so every
// transfer a stream makes shows at once in diskLength.
class File4SeqTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(0, file4create(&file, &c4, path("SEQ.DAT").c_str()));  // shared: writes reach the disk
  }
  void TearDown() override {
    EXPECT_EQ(0, file4close(&file));
    EngineTest::TearDown();
  }
  // Counts only the bytes on disk, so bytes still held in a stream's buffer are not included.
  std::int64_t diskLength() { return static_cast<std::int64_t>(read_file(path("SEQ.DAT")).size()); }
  DISKFILE4 file{};
};

TEST_F(File4SeqTest, WriterAlignsItsTransfersTo1024Bytes) {
  char buffer[2048];
  FILE4SEQ_WRITE w;
  // With 2048 bytes of buffer and a start at 161, the first chunk holds 2048 - 161 = 1887 bytes,
  // so its transfer ends exactly at offset 2048; the 161 bytes before the start read back as
  // zeros.
  ASSERT_EQ(0, file4seqWriteInit(&w, &file, buffer, sizeof buffer, 161));
  const std::string a(1887, 'a');
  ASSERT_EQ(0, file4seqWrite(&w, a.data(), 1887));
  EXPECT_EQ(0, diskLength()) << "1887 bytes fill the first, shortened chunk";
  // A full buffer is written out only when more bytes arrive, which is why the disk stayed empty
  // until this one byte.
  ASSERT_EQ(0, file4seqWrite(&w, "b", 1));
  EXPECT_EQ(2048, diskLength()) << "the first flush ends on a 1024-byte boundary";
  const std::string c(2047, 'c');
  ASSERT_EQ(0, file4seqWrite(&w, c.data(), 2047));
  EXPECT_EQ(2048, diskLength());
  ASSERT_EQ(0, file4seqWrite(&w, "d", 1));
  EXPECT_EQ(4096, diskLength()) << "later chunks are whole buffers";
  ASSERT_EQ(0, file4seqWriteFlush(&w));
  EXPECT_EQ(4097, diskLength());
  const std::string disk = read_file(path("SEQ.DAT"));
  EXPECT_EQ(std::string(161, '\0') + a + "b" + c + "d", disk);
}

TEST_F(File4SeqTest, ReaderDeliversAcrossFillsAndStopsAtTheEnd) {
  std::string content;
  for (int i = 0; i < 5000; ++i) content += static_cast<char>('0' + i % 73);
  write_file(path("SEQ.DAT"), content);
  char buffer[3000];  // rounds down to 2048
  FILE4SEQ_READ r;
  ASSERT_EQ(0, file4seqReadInit(&r, &file, buffer, sizeof buffer, 161));
  EXPECT_EQ(2048u, r.total);
  // The first fill is shortened the same way, 2048 - 161 = 1887 bytes, so that every later fill
  // starts on a 1024-byte boundary.
  EXPECT_EQ(2048u - 161u, r.nextReadLen);
  std::string got;
  char piece[777];
  // Reading 777 bytes at a time, 5000 - 161 = 4839 bytes give six full pieces and a short one of
  // 177 bytes, and the short piece ends the loop.
  for (;;) {
    const std::uint32_t n = file4seqRead(&r, piece, sizeof piece);
    got.append(piece, n);
    if (n < sizeof piece) break;
  }
  EXPECT_EQ(content.substr(161), got);
  // Past the end, a plain read quietly returns 0, while file4seqReadAll fails with kErrRead and
  // puts its own name in the error's third text.
  EXPECT_EQ(0u, file4seqRead(&r, piece, 10));
  EXPECT_EQ(0u, r.avail);
  EXPECT_EQ(kErrRead, file4seqReadAll(&r, piece, 10));
  ASSERT_NE(nullptr, last());
  EXPECT_EQ("file4seqReadAll", last()->text3);
  c4.errorCode = 0;
}

TEST_F(File4SeqTest, BuffersBelow1024Bytes) {
  char small[1000];
  FILE4SEQ_WRITE w;
  ASSERT_EQ(0, file4seqWriteInit(&w, &file, small, sizeof small, 0));
  EXPECT_EQ(nullptr, w.buffer) << "a writer works unbuffered";
  ASSERT_EQ(0, file4seqWrite(&w, "abc", 3));
  EXPECT_EQ("abc", read_file(path("SEQ.DAT")));
  FILE4SEQ_READ r;
  ASSERT_EQ(0, file4seqReadInit(&r, &file, small, sizeof small, 0));
  char out[3];
  EXPECT_EQ(0u, file4seqRead(&r, out, 3)) << "a reader's buffer rounds to nothing";
  EXPECT_EQ(kErrParm, file4seqReadInit(&r, &file, nullptr, 0, 0));
  c4.errorCode = 0;
}

TEST_F(File4SeqTest, RepeatWritesCountCopies) {
  char buffer[1024];
  FILE4SEQ_WRITE w;
  ASSERT_EQ(0, file4seqWriteInit(&w, &file, buffer, sizeof buffer, 0));
  ASSERT_EQ(0, file4seqWrite(&w, "x", 1));
  ASSERT_EQ(0, file4seqWriteRepeat(&w, 263, 0));
  // The 1100 copies cannot fit in the 1024-byte buffer beside the 264 bytes already there, so the
  // repeat must cross a flush; a count of 0 then adds nothing.
  ASSERT_EQ(0, file4seqWriteRepeat(&w, 1100, 'z'));
  ASSERT_EQ(0, file4seqWriteRepeat(&w, 0, 'q'));
  ASSERT_EQ(0, file4seqWriteFlush(&w));
  EXPECT_EQ("x" + std::string(263, '\0') + std::string(1100, 'z'), read_file(path("SEQ.DAT")));
  EXPECT_EQ(kErrParm, file4seqWriteRepeat(&w, -1, 0));
  c4.errorCode = 0;
}

}  // namespace
