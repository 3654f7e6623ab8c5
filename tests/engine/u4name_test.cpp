// File names and small text services: full paths, pieces, extensions, composition, bounded copy.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/code4.h"
#include "error4_recorder.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

// Upper-cases ASCII letters only, so expected paths can be compared with the engine's upper-cased
// results.
std::string upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// Results are always upper-cased, whatever the case of the name and extension.
TEST(U4name, ExtensionAddedReplacedOrKept) {
  struct Case {
    const char* name;
    const char* ext;
    int replace;
    const char* want;
  } cases[] = {
      {"data", "dbf", 0, "DATA.DBF"},
      {"/dir.x/data", "dbf", 0, "/DIR.X/DATA.DBF"},  // a dot in a directory is no extension
      {"data.txt", ".fpt", 1, "DATA.FPT"},
      {"data.txt", ".fpt", 0, "DATA.TXT"},
      {"data   ", "dbf", 0, "DATA.DBF"},  // trailing blanks go
      {"a.b.c", "x", 1, "A.B.X"},        // the extension starts at the last dot
      {"/x/y.", "cdx", 1, "/X/Y.CDX"},
  };
  for (const Case& c : cases) {
    char name[kU4nameMax];
    std::strcpy(name, c.name);
    // Buffers of kU4nameMax bytes give every case enough room.
    EXPECT_EQ(0, u4nameExt(name, sizeof name, c.ext, c.replace)) << c.name;
    EXPECT_STREQ(c.want, name) << c.name;
  }
}

TEST(U4name, ExtensionThatDoesNotFitChangesNothing) {
  RecordingContext c4;
  char name[9] = "data";
  EXPECT_EQ(kErrParm, u4nameExt(name, 8, "dbf", 0));  // "DATA.DBF" needs 9 bytes
  EXPECT_TRUE(c4.raised_once(kErrParm, loc4::u4nameExt));
  // A failed call leaves the buffer exactly as it was.
  EXPECT_STREQ("data", name);
  EXPECT_EQ(0, u4nameExt(name, 9, "dbf", 0));
  EXPECT_STREQ("DATA.DBF", name);
  c4.clear();
  EXPECT_EQ(kErrParmNull, u4nameExt(nullptr, 9, "dbf", 0));
  EXPECT_EQ(kErrParmNull, u4nameExt(name, 9, nullptr, 0));
  // Each null argument raises its own error, so two are recorded.
  EXPECT_EQ(2U, c4.raised.size());
}

// The current directory belongs to the process: the test puts it back.
class U4nameCurrentTest : public testing::Test {
 protected:
  // The base is read while inside a, and its parent taken, so base_ is the temporary folder in the
  // spelling the platform reports, which can differ from the path it was created under.
  void SetUp() override {
    ASSERT_EQ(PlatErr::none, plat_current_dir(saved_, sizeof saved_));
    std::filesystem::create_directories(dir_ / "a/b");
    ASSERT_EQ(PlatErr::none, plat_set_current_dir((dir_ / "a").c_str()));
    char here[4096];
    ASSERT_EQ(PlatErr::none, plat_current_dir(here, sizeof here));
    base_ = upper(std::filesystem::path(here).parent_path().string());  // the TempDir, as seen
    // The tests run from a/b, so relative names resolve against that folder.
    ASSERT_EQ(PlatErr::none, plat_set_current_dir((dir_ / "a/b").c_str()));
  }
  // Restores the process-wide current directory so later tests are not affected.
  void TearDown() override { EXPECT_EQ(PlatErr::none, plat_set_current_dir(saved_)); }

  // temp_ is declared before dir_ so it is built first; dir_ is initialised from it.
  testsupport::TempDir temp_;
  std::filesystem::path dir_{temp_.path()};
  char saved_[4096] = {};
  std::string base_;
};

TEST_F(U4nameCurrentTest, RelativeAndAbsoluteNames) {
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"../x.dbf", base_ + "/A/X.DBF"},
      {"x.dbf", base_ + "/A/B/X.DBF"},
      {"./c/../y", base_ + "/A/B/Y"},
      {"", base_ + "/A/B"},
      {"/abs/./p//q/../r.dbf", "/ABS/P/R.DBF"},
      {"/", "/"},
      {"/a/..", "/"},
  };
  for (const Case& c : cases) {
    char out[kU4nameMax];
    EXPECT_EQ(0, u4nameCurrent(out, sizeof out, c.name)) << c.name;
    EXPECT_EQ(c.want, out) << c.name;
  }
}

TEST_F(U4nameCurrentTest, Refusals) {
  RecordingContext c4;
  // A slash plus kU4nameMax - 2 characters is kU4nameMax - 1 characters, leaving room for the
  // terminator.
  const std::string longest = "/" + std::string(kU4nameMax - 2, 'n');  // 257 characters: fits
  const std::string too_long = longest + "n";
  struct Case {
    const char* name;
    unsigned size;
    int rc;
  } cases[] = {
      {"/..", kU4nameMax, kErrParm},  // above the root
      {"/a/../../b", kU4nameMax, kErrParm},
      {too_long.c_str(), 1000, kErrParm},
      {longest.c_str(), kU4nameMax, 0},
      {"/abc/x", 6, kErrParm},  // the output buffer is too small
      {"/abc/x", 7, 0},
      {"/abc/x", 0, kErrParm},
  };
  for (const Case& c : cases) {
    char out[1000] = "untouched";
    c4.clear();
    EXPECT_EQ(c.rc, u4nameCurrent(out, c.size, c.name)) << c.name;
    if (c.rc != 0) {
      EXPECT_TRUE(c4.raised_once(c.rc, loc4::u4nameCurrent)) << c.name;
      // A failure empties the output; with size 0 there is no byte to write.
      if (c.size > 0) {
        EXPECT_STREQ("", out) << c.name;
      }
    }
  }
  // The current directory cannot be had: a relative name has no full path.
  c4.clear();
  char out[kU4nameMax];
  // Fails the first platform call, the lookup of the current directory.
  plat_test_fail_call(1, PlatErr::other);
  EXPECT_EQ(kErrParm, u4nameCurrent(out, sizeof out, "x.dbf"));
  EXPECT_TRUE(plat_test_fault_fired());
  EXPECT_TRUE(c4.raised_once(kErrParm, loc4::u4nameCurrent));
  ASSERT_EQ(1U, c4.raised[0].texts.size());
  EXPECT_EQ("x.dbf", c4.raised[0].texts[0]);  // the name is reported with the error

  c4.clear();
  EXPECT_EQ(kErrParmNull, u4nameCurrent(out, sizeof out, nullptr));
  EXPECT_EQ(kErrParmNull, u4nameCurrent(nullptr, sizeof out, "x"));
  EXPECT_EQ(2U, c4.raised.size());
}

TEST(U4name, Pieces) {
  struct Case {
    const char* name;
    unsigned size;
    int with_path;
    int with_ext;
    const char* want;
  } cases[] = {
      {"/dir/name.dbf", kU4nameMax, 0, 0, "NAME"},
      {"/dir/name.dbf", kU4nameMax, 0, 1, "NAME.DBF"},
      {"/dir/name.dbf", kU4nameMax, 1, 0, "/DIR/NAME"},
      {"/dir/name.dbf", kU4nameMax, 1, 1, "/DIR/NAME.DBF"},
      {"/dir.x/data", kU4nameMax, 0, 0, "DATA"},
      {"/dir.x/data", kU4nameMax, 1, 0, "/DIR.X/DATA"},
      {"name.dbf", 3, 0, 1, "NA"},
      {"/dir/", kU4nameMax, 0, 1, ""},
  };
  for (const Case& c : cases) {
    char out[kU4nameMax] = "untouched";
    u4namePiece(out, c.size, c.name, c.with_path, c.with_ext);
    EXPECT_STREQ(c.want, out) << c.name << " " << c.with_path << c.with_ext;
  }
  RecordingContext c4;
  char out[8] = "x";
  // A null name empties the output and raises kErrParmNull.
  u4namePiece(out, sizeof out, nullptr, 1, 1);
  EXPECT_STREQ("", out);
  EXPECT_TRUE(c4.raised_once(kErrParmNull, loc4::u4namePiece));
}

TEST(U4name, Directory) {
  char out[kU4nameMax];
  // The return value is the length of the directory part including its trailing slash: "/DIR/SUB/"
  // is 9.
  EXPECT_EQ(9, u4nameDirectory(out, sizeof out, "/dir/sub/name.dbf"));
  EXPECT_STREQ("/DIR/SUB/", out);
  EXPECT_EQ(0, u4nameDirectory(out, sizeof out, "name.dbf"));
  EXPECT_STREQ("", out);
  EXPECT_EQ(1, u4nameDirectory(out, sizeof out, "/x"));
  EXPECT_STREQ("/", out);

  RecordingContext c4;
  const std::string longest = "/" + std::string(kU4nameDirectoryMax - 2, 'd') + "/f";  // 243 + f
  // A directory part of exactly kU4nameDirectoryMax characters is accepted; one more is refused
  // and empties the output.
  EXPECT_EQ(243, u4nameDirectory(out, sizeof out, longest.c_str()));
  const std::string too_long = "/" + std::string(kU4nameDirectoryMax - 1, 'd') + "/f";
  EXPECT_EQ(kErrParm, u4nameDirectory(out, sizeof out, too_long.c_str()));
  EXPECT_STREQ("", out);
  EXPECT_EQ(kErrParm, u4nameDirectory(out, 5, "/dir/name"));  // "/DIR/" needs 6 bytes
  EXPECT_EQ(kErrParmNull, u4nameDirectory(out, sizeof out, nullptr));
  // The three errors are the too-long directory, the too-small buffer and the null name.
  ASSERT_EQ(3U, c4.raised.size());
  EXPECT_EQ(loc4::u4nameDirectory, c4.raised[0].location);
}

TEST(U4name, ReturnedExtension) {
  struct Case {
    const char* name;
    int count;
    // The extension comes back as at most three bytes, with no terminator.
    const char bytes[4];
  } cases[] = {
      {"/dir.x/data.dbf", 3, "DBF"},
      {"name.tar.gz", 3, "TAR"},  // after the first dot
      {"name.c", 1, {'C', 0, 0}},
      {"name.abcd", 3, "ABC"},
      {"/dir.x/data", 0, {0, 0, 0}},
      {"name.", 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The '#' sentinel shows that only three bytes are ever written.
    char out[4] = {'?', '?', '?', '#'};
    EXPECT_EQ(c.count, u4nameRetExt(out, c.name)) << c.name;
    EXPECT_EQ(0, std::memcmp(c.bytes, out, 3)) << c.name;
    EXPECT_EQ('#', out[3]) << c.name;  // no terminator written
  }
  RecordingContext c4;
  char out[3];
  // A null name is reported as kErrParm, while a null output is reported as kErrParmNull.
  EXPECT_EQ(kErrParm, u4nameRetExt(out, nullptr));
  EXPECT_EQ(kErrParmNull, u4nameRetExt(nullptr, "a.b"));
  ASSERT_EQ(2U, c4.raised.size());
  EXPECT_EQ(loc4::u4nameRetExt, c4.raised[0].location);
}

TEST(U4name, Build) {
  const std::string long_dir = "/" + std::string(300, 'd');
  struct Case {
    const char* drive;
    const char* dir;
    const char* name;
    unsigned size;
    std::string want;
  } cases[] = {
      {nullptr, "/tmp", "TEMP0042.TMP", kU4nameMax, "/tmp/TEMP0042.TMP"},
      {nullptr, "/tmp/", "TEMP0042.TMP", kU4nameMax, "/tmp/TEMP0042.TMP"},
      {nullptr, "", "TEMP0042.TMP", kU4nameMax, "TEMP0042.TMP"},  // current directory
      {nullptr, nullptr, "TEMP0042.TMP", kU4nameMax, "TEMP0042.TMP"},
      {nullptr, "work", "T.TMP", kU4nameMax, "work/T.TMP"},
      {nullptr, "/tmp", "/abs/x", kU4nameMax, "/abs/x"},
      {"C:", "/tmp", "/abs/x", kU4nameMax, "/abs/x"},  // a drive only for relative names
      {"C:", "/d", "n", kU4nameMax, "C:/d/n"},
      {"CD:", "/d", "n", kU4nameMax, "/d/n"},  // not a drive
      {nullptr, "/tmp", "TEMP0042.TMP", 6, "/tmp/"},
      {nullptr, long_dir.c_str(), "n", 1000, long_dir.substr(0, kU4nameBuildMax - 1)},
  };
  for (const Case& c : cases) {
    char out[1000];
    u4nameBuild(out, c.size, c.drive, c.dir, c.name);
    EXPECT_EQ(c.want, out) << (c.dir ? c.dir : "(null)") << " " << c.name;
  }
  RecordingContext c4;
  char out[8] = "kept";
  // A null name raises an error and leaves the output unchanged.
  u4nameBuild(out, sizeof out, nullptr, "/tmp", nullptr);
  EXPECT_STREQ("kept", out);
  EXPECT_TRUE(c4.raised_once(kErrParmNull, loc4::u4nameBuild));
}

TEST(U4string, BoundedCopy) {
  char dst[8];
  // Returns the number of characters copied; a size of 4 allows 3 plus the terminator.
  EXPECT_EQ(3U, u4ncpy(dst, "ABCDEF", 4));
  EXPECT_STREQ("ABC", dst);
  EXPECT_EQ(2U, u4ncpy(dst, "AB", sizeof dst));
  EXPECT_STREQ("AB", dst);
  EXPECT_EQ(0U, u4ncpy(dst, "AB", 1));
  EXPECT_STREQ("", dst);

  RecordingContext c4;
  std::strcpy(dst, "same");
  // A size of 0 writes nothing, returns 0 and raises kErrParm.
  EXPECT_EQ(0U, u4ncpy(dst, "AB", 0));
  EXPECT_STREQ("same", dst);
  EXPECT_TRUE(c4.raised_once(kErrParm, loc4::u4ncpy));
  c4.clear();
  EXPECT_EQ(0U, u4ncpy(nullptr, "AB", 4));
  EXPECT_EQ(0U, u4ncpy(dst, nullptr, 4));
  EXPECT_EQ(2U, c4.raised.size());
}

TEST(U4string, NameCharacters) {
  for (char c : std::string("azAZ09_")) EXPECT_TRUE(c4isNameChar(c)) << c;
  // Only ASCII letters, digits and underscore count; bytes above 0x7f are refused, as are
  // punctuation and DEL.
  for (char c : std::string(" .-/\x7f\xc4\xff")) EXPECT_FALSE(c4isNameChar(c)) << int(c);
  EXPECT_FALSE(c4isNameChar('\0'));
}

TEST(U4string, Environment) {
  ASSERT_TRUE(plat_setenv("KELDRANE_U4ENV_TEST", "value"));
  EXPECT_STREQ("value", u4environ("KELDRANE_U4ENV_TEST"));
  // Setting a null value removes the variable, so the lookup then returns null.
  ASSERT_TRUE(plat_setenv("KELDRANE_U4ENV_TEST", nullptr));
  EXPECT_EQ(nullptr, u4environ("KELDRANE_U4ENV_TEST"));
  RecordingContext c4;
  EXPECT_EQ(nullptr, u4environ(nullptr));
  EXPECT_TRUE(c4.raised_once(kErrParmNull, loc4::u4environ));
}

}  // namespace
