// Kept answers of case-insensitive lookups: used while the directory is unchanged, never after any
// change of its entries, and not kept at all for a directory changed moments ago.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/platform_internal.h"
#include "platform/platform_test_util.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

// The name the path resolves to on disk, or "-" when nothing matches.
std::string resolved(const std::filesystem::path& p) {
  char out[4096];
  bool exists = false;
  if (plat_resolve_path(p.c_str(), out, sizeof out, &exists) != PlatErr::none) return "error";
  return exists ? std::filesystem::path(out).filename().string() : "-";
}

// Waits until a change made now gets a ctime other than the directory's present one, so that each
// step below is a change the kept answers must notice (two changes in one clock tick may share it).
void next_tick(const std::filesystem::path& dir) {
  struct stat st;
  ASSERT_EQ(0, stat(dir.c_str(), &st));
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const long long ahead = (now.tv_sec - st.st_ctim.tv_sec) * 1000000000LL + (now.tv_nsec - st.st_ctim.tv_nsec);
    if (ahead > 50000000LL) return;  // 50 ms: well past any tick of the clock that stamps files
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class LookupCache : public ::testing::Test {
 protected:
  void TearDown() override { plat_internal::set_lookup_trust_age(3); }
};

TEST_F(LookupCache, KeptAnswersFollowEveryChangeOfTheDirectory) {
  plat_internal::set_lookup_trust_age(-1000000);  // keep every answer, however fresh the directory
  TempDir tmp;
  const std::filesystem::path root = tmp.path();
  const std::filesystem::path dir = root / "db";
  std::filesystem::create_directory(dir);
  testsupport::write_file(dir / "data.dbf", "x");
  const std::filesystem::path asked = root / "DB" / "DATA.DBF";

  EXPECT_EQ("data.dbf", resolved(asked));
  const std::uint64_t scans = plat_internal::lookup_scans();
  EXPECT_EQ("data.dbf", resolved(asked));
  EXPECT_EQ("-", resolved(root / "DB" / "NONE.DBF"));
  EXPECT_EQ("-", resolved(root / "DB" / "NONE.DBF"));
  // Both answers, and the directory "db" for "DB", came from what was kept: one scan for NONE.DBF.
  EXPECT_EQ(scans + 1, plat_internal::lookup_scans());

  struct Step {
    const char* what;
    void (*change)(const std::filesystem::path& dir);
    const char* expected;
  };
  const Step steps[] = {
      {"renamed away", [](const std::filesystem::path& d) { std::filesystem::rename(d / "data.dbf", d / "other.dbf"); },
       "-"},
      {"created in mixed case",
       [](const std::filesystem::path& d) { testsupport::write_file(d / "Data.dbf", "y"); }, "Data.dbf"},
      {"a spelling that sorts first",
       [](const std::filesystem::path& d) { testsupport::write_file(d / "DATa.dbf", "z"); }, "DATa.dbf"},
      {"that one removed", [](const std::filesystem::path& d) { std::filesystem::remove(d / "DATa.dbf"); },
       "Data.dbf"},
      {"all removed", [](const std::filesystem::path& d) { std::filesystem::remove(d / "Data.dbf"); }, "-"},
      {"the missing name appears", [](const std::filesystem::path& d) { testsupport::write_file(d / "none.DBF", "n"); },
       "-"},
  };
  for (const Step& s : steps) {
    next_tick(dir);
    s.change(dir);
    EXPECT_EQ(s.expected, resolved(asked)) << s.what;
    EXPECT_EQ(s.expected, resolved(asked)) << s.what << " (asked again)";
  }
  EXPECT_EQ("none.DBF", resolved(root / "DB" / "NONE.DBF"));

  // The directory itself replaced by another of the same name: another inode, other entries.
  next_tick(root);
  std::filesystem::rename(dir, root / "old");
  std::filesystem::create_directory(dir);
  testsupport::write_file(dir / "dATA.dbf", "w");
  EXPECT_EQ("dATA.dbf", resolved(asked));
}

TEST_F(LookupCache, DirectoryChangedMomentsAgoIsScannedEachTime) {
  TempDir tmp;
  const std::filesystem::path root = tmp.path();
  testsupport::write_file(root / "data.dbf", "x");
  const std::filesystem::path asked = root / "DATA.DBF";
  EXPECT_EQ("data.dbf", resolved(asked));
  const std::uint64_t scans = plat_internal::lookup_scans();
  EXPECT_EQ("data.dbf", resolved(asked));
  EXPECT_EQ(scans + 1, plat_internal::lookup_scans());
}

TEST_F(LookupCache, ExactSpellingNeverScans) {
  TempDir tmp;
  const std::filesystem::path root = tmp.path();
  testsupport::write_file(root / "DATA.DBF", "x");
  const std::uint64_t scans = plat_internal::lookup_scans();
  EXPECT_EQ("DATA.DBF", resolved(root / "DATA.DBF"));
  EXPECT_EQ(scans, plat_internal::lookup_scans());
}

}  // namespace
