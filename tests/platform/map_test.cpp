// Views of files: they show the file as written through any handle, refuse reads outside themselves,
// and a file cut short under a view makes the read fail instead of ending the process. Writable views
// put their bytes into the file for every process at once, and a write past the file's end fails the
// same way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

#include <filesystem>
#include <string>

#include "platform/platform_test_util.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class MapView {
 public:
  ~MapView() { plat_unmap(m_); }
  PlatMap** out() { return &m_; }
  PlatMap* get() const { return m_; }

 private:
  PlatMap* m_ = nullptr;
};

std::string view_read(const PlatMap* m, std::uint64_t pos, std::size_t len, PlatErr* err) {
  std::string buf(len, '?');
  *err = plat_map_read(m, pos, buf.data(), len);
  return buf;
}

TEST(Map, ShowsTheFileAndLaterWritesThroughTheHandle) {
  TempDir dir;
  const std::string path = dir / "data.dbf";
  Handle h;
  ASSERT_EQ(PlatErr::none, plat_create(path.c_str(), PlatCreate::new_only, PlatShare::none, h.out()));
  const std::string body(10000, 'r');
  ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 0, body.data(), body.size()));
  MapView v;
  ASSERT_EQ(PlatErr::none, plat_map(h.get(), body.size(), v.out()));
  EXPECT_EQ(body.size(), plat_map_length(v.get()));
  PlatErr e;
  EXPECT_EQ("rrrr", view_read(v.get(), 9996, 4, &e));
  EXPECT_EQ(PlatErr::none, e);
  ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 4998, "WXYZ", 4));
  EXPECT_EQ("rWXYZr", view_read(v.get(), 4997, 6, &e)) << "a write shows in the view at once";
  EXPECT_EQ(PlatErr::none, e);
  EXPECT_EQ("", view_read(v.get(), body.size(), 0, &e));
  EXPECT_EQ(PlatErr::none, e);

  // Outside the view, and views that cannot be made.
  for (auto [pos, len] : {std::pair<std::uint64_t, std::size_t>{9997, 4}, {10001, 0}, {~0ull, 2}}) {
    (void)view_read(v.get(), pos, len, &e);
    EXPECT_EQ(PlatErr::other, e) << pos;
  }
  MapView none;
  EXPECT_EQ(PlatErr::other, plat_map(h.get(), 0, none.out()));
  EXPECT_EQ(nullptr, none.get());
  plat_unmap(nullptr);
}

// Reads the bytes at [pos, pos + len) of the file with its own handle, as another program would.
TEST_CHILD(read_bytes) {
  PlatFile* f = nullptr;
  if (plat_open(args.at(0).c_str(), PlatAccess::read, PlatShare::read_write, &f) != PlatErr::none) return 2;
  for (std::string line = channel.recv(); line == "read"; line = channel.recv()) {
    std::string buf(std::stoul(args.at(2)), '?');
    std::size_t got = 0;
    const PlatErr e = plat_read_at(f, std::stoull(args.at(1)), buf.data(), buf.size(), &got);
    channel.send(e == PlatErr::none ? buf.substr(0, got) : std::string("error"));
  }
  (void)plat_close(f);
  return 0;
}

TEST(Map, AWritableViewWritesIntoTheFileForEveryProcess) {
  TempDir dir;
  const std::string path = dir / "logs.cdx";
  Handle h;
  ASSERT_EQ(PlatErr::none, plat_create(path.c_str(), PlatCreate::new_only, PlatShare::read_write, h.out()));
  const std::string body(8192, 'b');
  ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 0, body.data(), body.size()));
  MapView v;
  ASSERT_EQ(PlatErr::none, plat_map_writable(h.get(), 64 * 1024, v.out()));  // longer than the file
  testsupport::Child other("read_bytes", {path, "5000", "6"});
  ASSERT_EQ(PlatErr::none, plat_map_write(v.get(), 5001, "WXYZ", 4));
  other.send("read");
  other.expect("bWXYZb");  // no flush, no call: the other process sees the bytes at once
  PlatErr e;
  EXPECT_EQ("bWXYZb", view_read(v.get(), 5000, 6, &e));
  std::uint64_t size = 0;
  ASSERT_EQ(PlatErr::none, plat_size(h.get(), &size));
  EXPECT_EQ(body.size(), size);

  // Past the end of the file's last page: refused, the file unchanged, the process alive.
  EXPECT_EQ(PlatErr::other, plat_map_write(v.get(), 20000, "past", 4));
  EXPECT_EQ(EIO, plat_last_error().code);
  ASSERT_EQ(PlatErr::none, plat_size(h.get(), &size));
  EXPECT_EQ(body.size(), size);
  // Outside the view, through a read-only view, from a read-only handle.
  EXPECT_EQ(PlatErr::other, plat_map_write(v.get(), 64 * 1024 - 2, "abcd", 4));
  MapView ro;
  ASSERT_EQ(PlatErr::none, plat_map(h.get(), body.size(), ro.out()));
  EXPECT_EQ(PlatErr::other, plat_map_write(ro.get(), 0, "x", 1));
  Handle reader;
  ASSERT_EQ(PlatErr::none, plat_open(path.c_str(), PlatAccess::read, PlatShare::read_write, reader.out()));
  MapView refused;
  EXPECT_EQ(PlatErr::access, plat_map_writable(reader.get(), body.size(), refused.out()));
  EXPECT_EQ(nullptr, refused.get());
  other.send("end");
  EXPECT_EQ(0, other.wait());
}

// Another program cuts the file: every later read of the lost part fails, again and again, and the
// part still in the file reads on.
TEST(Map, AFileCutUnderTheViewFailsTheReadAndTheProcessLives) {
  TempDir dir;
  const std::string path = dir / "logs.fpt";
  Handle h;
  ASSERT_EQ(PlatErr::none, plat_create(path.c_str(), PlatCreate::new_only, PlatShare::none, h.out()));
  const std::string body(64 * 1024, 'm');
  ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 0, body.data(), body.size()));
  MapView v;
  ASSERT_EQ(PlatErr::none, plat_map(h.get(), body.size(), v.out()));
  std::filesystem::resize_file(path, 100);
  for (int i = 0; i < 3; ++i) {
    PlatErr e;
    (void)view_read(v.get(), 40000, 16, &e);
    EXPECT_EQ(PlatErr::other, e);
    EXPECT_EQ(EIO, plat_last_error().code);
  }
  PlatErr e;
  EXPECT_EQ("mmmm", view_read(v.get(), 96, 4, &e));
  EXPECT_EQ(PlatErr::none, e);
}

// The guard only catches faults inside its own copies: any other SIGBUS keeps its usual effect, which
// is the end of the process: by the signal, or, when a sanitizer is built in, through its report of
// the fault (it then exits or aborts as its options say; the report's text is checked as well).
bool endedBySigbus(int status) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) return true;
  const bool survived = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 5);
  return kSanitized && !survived;
}

TEST(MapDeathTest, ASigbusOutsideAViewReadStillEndsTheProcess) {
  EXPECT_EXIT(
      {
        TempDir dir;
        const std::string path = dir / "x.dbf";
        PlatFile* f = nullptr;
        if (plat_create(path.c_str(), PlatCreate::new_only, PlatShare::none, &f) != PlatErr::none ||
            plat_write_at(f, 0, "abcd", 4) != PlatErr::none)
          std::_Exit(3);
        PlatMap* m = nullptr;
        if (plat_map(f, 4, &m) != PlatErr::none) std::_Exit(4);
        raise(SIGBUS);
        std::_Exit(5);
      },
      endedBySigbus, kSanitized ? "BUS" : "");
}

}  // namespace

// Giving up cached pages changes no byte: not of a clean page, not of a page written and not yet
// flushed, not through a view (which still reads and writes afterwards). Where the system shows
// which pages it holds, the flushed pages of the range are gone once the views let go of them, and
// the pages outside the range stay.
TEST(Map, ReleasingCachedPagesKeepsEveryByte) {
  TempDir dir;
  const std::string path = dir / "memo.fpt";
  const std::size_t page = testsupport::page_size();
  std::string body(16 * page, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
  Handle h;
  ASSERT_EQ(PlatErr::none,
            plat_create(path.c_str(), PlatCreate::new_only, PlatShare::none, h.out()));
  ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 0, body.data(), body.size()));
  testsupport::cache_page_by_page(path);
  MapView read, write;
  ASSERT_EQ(PlatErr::none, plat_map(h.get(), body.size(), read.out()));
  ASSERT_EQ(PlatErr::none, plat_map_writable(h.get(), body.size(), write.out()));
  PlatErr e;
  ASSERT_EQ(body, view_read(read.get(), 0, body.size(), &e));  // every page touched by the view

  // Pages 2 to 7 released, by a range that starts and ends inside pages 1 and 8.
  const std::uint64_t from = page + 100, to = 8 * page + 100;
  plat_map_release(read.get(), from, to - from);
  plat_map_release(write.get(), from, to - from);
  plat_release_cached(h.get(), from, to - from);
  if (const auto cached = testsupport::cached_pages(path)) {
    for (std::size_t p = 0; p < cached->size(); ++p)
      EXPECT_EQ(p < 2 || p >= 8, (*cached)[p]) << "page " << p;
  }
  EXPECT_EQ(body, view_read(read.get(), 0, body.size(), &e));
  EXPECT_EQ(PlatErr::none, e);

  // A change not yet on the device survives the release of its pages, the view's hold included.
  const std::string changed(2 * page, 'W');
  ASSERT_EQ(PlatErr::none, plat_map_write(write.get(), 3 * page, changed.data(), changed.size()));
  ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 10 * page, changed.data(), changed.size()));
  plat_map_release(write.get(), 0, body.size());
  plat_map_release(read.get(), 0, body.size());
  plat_release_cached(h.get(), 0, body.size());
  body.replace(3 * page, changed.size(), changed);
  body.replace(10 * page, changed.size(), changed);
  EXPECT_EQ(body, view_read(read.get(), 0, body.size(), &e));
  std::string back(body.size(), '?');
  std::size_t got = 0;
  ASSERT_EQ(PlatErr::none, plat_read_at(h.get(), 0, back.data(), back.size(), &got));
  EXPECT_EQ(body, back);

  // Ranges outside the view or file, and empty ones, do nothing.
  plat_map_release(read.get(), body.size(), page);
  plat_map_release(nullptr, 0, page);
  plat_release_cached(h.get(), 0, 0);
  plat_release_cached(h.get(), ~std::uint64_t{0} - 1, 16);
  EXPECT_EQ(body, view_read(read.get(), 0, body.size(), &e));
}
