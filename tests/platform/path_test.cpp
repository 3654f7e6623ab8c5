// Paths: case-insensitive resolution of every component, spelling of new and replaced files, the
// lexical full path, finding one file, the current directory and the read-only attribute.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform_test_util.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

constexpr PlatAccess R = PlatAccess::read;
constexpr PlatShare kShareAll = PlatShare::read_write;

std::string names_in(const std::string& dir) {
  std::string names;
  std::vector<std::string> all;
  for (const auto& e : std::filesystem::directory_iterator(dir)) all.push_back(e.path().filename());
  std::sort(all.begin(), all.end());
  for (const auto& n : all) names += n + " ";
  return names;
}

// The upper-case path matches none of the names on disk, so the open can only succeed by matching
// each component case-insensitively; the handle then reports the disk spelling and reads the real
// contents.
TEST(Path, UpperCaseNameOpensTheFileAsSpelledOnDisk) {
  TempDir dir;
  std::filesystem::create_directory(dir / "@Vorlane");
  testsupport::write_file(dir / "@Vorlane/accounts.dbf", "abc");
  Handle h;
  // "@VORLANE" is matched to the directory "@Vorlane" and "ACCOUNTS.DBF" to the file
  // "accounts.dbf", one component at a time.
  ASSERT_EQ(PlatErr::none, plat_open((dir / "@VORLANE/ACCOUNTS.DBF").c_str(), R, kShareAll, h.out()));
  EXPECT_EQ(dir / "@Vorlane/accounts.dbf", plat_file_path(h.get()));
  char buf[3];
  std::size_t got = 0;
  ASSERT_EQ(PlatErr::none, plat_read_at(h.get(), 0, buf, 3, &got));
  EXPECT_EQ("abc", std::string(buf, got));
}

// Three files differ only in case, so a name either matches one of them exactly or must fall back
// to one chosen by byte order.
TEST(Path, ExactMatchFirstElseFirstInByteOrder) {
  TempDir dir;
  for (const char* n : {"logs.dbf", "LOGS.DBF", "Logs.dbf"}) testsupport::write_file(dir / n, n);
  struct Case {
    const char* asked;
    const char* found;
  };
  // Byte order puts upper-case letters first: "LOGS.DBF" < "Logs.dbf" < "logs.dbf".
  for (const Case& c : {Case{"logs.dbf", "logs.dbf"}, Case{"Logs.dbf", "Logs.dbf"},
                        Case{"LOGS.DBF", "LOGS.DBF"}, Case{"lOGS.dbf", "LOGS.DBF"}}) {
    Handle h;
    // The three exact spellings each open themselves, while "lOGS.dbf" matches none of them
    // exactly and so gets "LOGS.DBF", the first in byte order.
    ASSERT_EQ(PlatErr::none, plat_open((dir / c.asked).c_str(), R, kShareAll, h.out())) << c.asked;
    EXPECT_EQ(dir / c.found, plat_file_path(h.get())) << c.asked;
  }
}

// This test covers both cases: a missing file's name is lowered when no file shares its base name,
// and an existing file keeps its own spelling when it is replaced.
TEST(Path, NewFileWithoutNeighbourIsLowerCaseReplacedFileKeepsItsName) {
  TempDir dir;
  std::filesystem::create_directory(dir / "@Vorlane");
  testsupport::write_file(dir / "@Vorlane/REINDEX.CDX.OLD", "");  // base "REINDEX.CDX": no neighbour
  Handle h;
  // Missing: created in lower case (the directory is still found case-insensitively).
  ASSERT_EQ(PlatErr::none,
            plat_create((dir / "@VORLANE/REINDEX.DBF").c_str(), PlatCreate::new_only, kShareAll, h.out()));
  // The directory keeps its disk spelling, but the file is created as "reindex.dbf", because
  // "REINDEX.CDX.OLD" has the base "REINDEX.CDX" rather than "REINDEX".
  EXPECT_EQ(dir / "@Vorlane/reindex.dbf", plat_file_path(h.get()));
  ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 0, "new", 3));
  // The handle is closed before the rename and the replacing create below, which would otherwise
  // meet this handle still open.
  h.reset();

  // Existing under another spelling: new_only refuses, always replaces it under its own name.
  std::filesystem::rename(dir / "@Vorlane/reindex.dbf", dir / "@Vorlane/REINDEX.DBF");
  // new_only reports exists even though "reindex.dbf" is spelled differently from "REINDEX.DBF" on
  // disk, because the lookup ignores case.
  EXPECT_EQ(PlatErr::exists,
            plat_create((dir / "@vorlane/reindex.dbf").c_str(), PlatCreate::new_only, kShareAll, h.out()));
  ASSERT_EQ(PlatErr::none,
            plat_create((dir / "@vorlane/Reindex.Dbf").c_str(), PlatCreate::always, kShareAll, h.out()));
  // The replaced file keeps its disk spelling "REINDEX.DBF"; the asked spelling "Reindex.Dbf" is
  // not used.
  EXPECT_EQ(dir / "@Vorlane/REINDEX.DBF", plat_file_path(h.get()));
  h.reset();
  // Only these two entries exist, so the replace did not leave a second spelling beside the old
  // file.
  EXPECT_EQ("REINDEX.CDX.OLD REINDEX.DBF ", names_in(dir / "@Vorlane"));
  // The earlier contents "new" are gone, which shows that always truncates the file it replaces.
  EXPECT_EQ("", testsupport::read_file(dir / "@Vorlane/REINDEX.DBF"));
}

TEST(Path, NewFileIsSpelledLikeTheFileWithItsBaseName) {
  struct Case {
    std::vector<const char*> present;
    const char* asked;
    const char* created;
  };
  // Each case gives the files present, the name asked and the spelling created. The base and the
  // extension copy the case of the neighbour separately: with "logs.DBF" present, "LOGS.cdx"
  // becomes "logs.CDX". A neighbour without an extension gives a lower-case extension: with
  // "README" present, "readme.TXT" becomes "README.txt".
  const Case cases[] = {
      {{"logs.dbf"}, "LOGS.CDX", "logs.cdx"},
      {{"LOGS.DBF"}, "LOGS.CDX", "LOGS.CDX"},
      {{"Logs.dbf"}, "LOGS.CDX", "Logs.cdx"},
      {{"logs.DBF"}, "LOGS.cdx", "logs.CDX"},
      {{"accounts.dbf"}, "INDEXING.DBF", "indexing.dbf"},
      {{"logs.dbf.bak"}, "LOGS.CDX", "logs.cdx"},  // base "logs.dbf": no neighbour, lower case
      {{"README"}, "readme.TXT", "README.txt"},      // a neighbour without extension has no upper case
      // Two spellings of one base name: the one spelled as asked wins (the file an open of that
      // spelling finds), else the first in byte order.
      {{"logs.dbf", "LOGS.DBF"}, "LOGS.CDX", "LOGS.CDX"},
      {{"logs.dbf", "LOGS.DBF"}, "logs.cdx", "logs.cdx"},
      {{"logs.dbf", "Logs.fpt"}, "LOGS.CDX", "Logs.cdx"},
  };
  // Each case gets a fresh TempDir, so the files of earlier cases cannot act as neighbours.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.created);
    TempDir dir;
    for (const char* n : c.present) testsupport::write_file(dir / n, n);
    Handle h;
    ASSERT_EQ(PlatErr::none, plat_create((dir / c.asked).c_str(), PlatCreate::new_only, kShareAll, h.out()));
    EXPECT_EQ(dir / c.created, plat_file_path(h.get()));
    EXPECT_TRUE(testsupport::file_exists(dir / c.created));
    char shown[512];
    // Now that the file exists, the asked name resolves to it, so the displayed path is the
    // created spelling rather than the asked one.
    plat_display_path((dir / c.asked).c_str(), shown, sizeof shown);
    EXPECT_EQ(dir / c.created, shown) << "an existing file shows as it is on disk";
  }
  // A file renamed to a new name is spelled the same way.
  TempDir dir;
  testsupport::write_file(dir / "accounts.dbf", "");
  testsupport::write_file(dir / "scratch", "x");
  // "SCRATCH" is found as "scratch". The missing target "ACCOUNTS.CDX" is spelled after its
  // neighbour "accounts.dbf", which gives "accounts.cdx".
  ASSERT_EQ(PlatErr::none, plat_rename((dir / "SCRATCH").c_str(), (dir / "ACCOUNTS.CDX").c_str()));
  EXPECT_EQ("x", testsupport::read_file(dir / "accounts.cdx"));
}

TEST(Path, DisplayPathShowsTheDiskSpellingAndKeepsTheLastError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "@Vorlane");
  testsupport::write_file(dir / "@Vorlane/logs.dbf", "");
  // This error is set in advance so that the last check can show plat_display_path never replaces
  // it.
  plat_set_last_error({PlatErr::access, EACCES});
  char shown[512];
  plat_display_path((dir.path() + "/@VORLANE/LOGS.DBF").c_str(), shown, sizeof shown);
  EXPECT_EQ(dir / "@Vorlane/logs.dbf", shown);
  // The file is missing, so it is spelled as a create would spell it: the neighbour "logs.dbf"
  // turns "LOGS.FPT" into "logs.fpt".
  plat_display_path((dir.path() + "/@VORLANE/LOGS.FPT").c_str(), shown, sizeof shown);
  EXPECT_EQ(dir / "@Vorlane/logs.fpt", shown) << "a missing file as it would be created";
  // Because "NODIR" does not exist, nothing below it can be matched, and the whole path comes back
  // unchanged.
  plat_display_path((dir.path() + "/NODIR/X.DBF").c_str(), shown, sizeof shown);
  EXPECT_EQ(dir.path() + "/NODIR/X.DBF", shown) << "below a missing directory: as given";
  // A 5-byte buffer holds 4 characters plus the terminator, so the output is the first 4
  // characters of the temporary directory's path.
  plat_display_path((dir.path() + "/@VORLANE/LOGS.DBF").c_str(), shown, 5);
  EXPECT_EQ(dir.path().substr(0, 4), shown) << "cut to the buffer";
  EXPECT_EQ(EACCES, plat_current_error().code) << "not a counted call";
}

TEST(Path, ResolveKeepsTheSpellingOfWhatDoesNotExist) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Data");
  char out[512];
  bool exists = true;
  ASSERT_EQ(PlatErr::none,
            plat_resolve_path((dir / "DATA/NEW/FILE.TXT").c_str(), out, sizeof out, &exists));
  // "DATA" is matched to "Data", but the missing "NEW/FILE.TXT" keeps its asked spelling instead
  // of being lowered, and exists is false.
  EXPECT_EQ(dir / "Data/NEW/FILE.TXT", out);
  EXPECT_FALSE(exists);
  // The trailing slash is dropped, and exists is true because the directory itself is found.
  ASSERT_EQ(PlatErr::none, plat_resolve_path((dir / "data/").c_str(), out, sizeof out, &exists));
  EXPECT_EQ(dir / "Data", out);
  EXPECT_TRUE(exists);
  // When the buffer is too small, the call fails with other and leaves an empty string (checked on
  // the next line) rather than a cut path, unlike plat_display_path.
  EXPECT_EQ(PlatErr::other, plat_resolve_path((dir / "data").c_str(), out, 4, &exists)) << "too small";
  EXPECT_STREQ("", out);
}

TEST(Path, FullPathIsLexical) {
  char cwd[4096];
  ASSERT_EQ(PlatErr::none, plat_current_dir(cwd, sizeof cwd));
  const std::string here = cwd;
  struct Case {
    std::string in, out;
  };
  // Dots, ".." and repeated slashes are folded as text, and ".." at the root stays at "/".
  // Relative names are joined to the current directory, and when that directory is "/" the result
  // is "/@Vorlane", not "//@Vorlane".
  const Case cases[] = {
      {"/a/b/c", "/a/b/c"},
      {"/a//b/./c/", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/..", "/"},
      {"/a/../../b", "/b"},
      {"/", "/"},
      {"@Vorlane", here == "/" ? "/@Vorlane" : here + "/@Vorlane"},
      {"./x/../@Vorlane/.", here == "/" ? "/@Vorlane" : here + "/@Vorlane"},
  };
  for (const Case& c : cases) {
    char out[4096];
    ASSERT_EQ(PlatErr::none, plat_full_path(c.in.c_str(), out, sizeof out)) << c.in;
    EXPECT_EQ(c.out, out) << c.in;
  }
}

TEST(Path, FindFileReportsTheNameOnDiskOrWhyNot) {
  TempDir dir;
  testsupport::write_file(dir / "session.lok", "");
  char name[256];
  // Only the last component comes back, in its disk spelling "session.lok", not the full path.
  ASSERT_EQ(PlatErr::none, plat_find_file((dir / "SESSION.LOK").c_str(), name, sizeof name));
  EXPECT_STREQ("session.lok", name);

  EXPECT_EQ(PlatErr::not_found, plat_find_file((dir / "exclude.lok").c_str(), name, sizeof name));
  EXPECT_EQ(ENOENT, plat_last_error().code);
  // A missing directory is also reported as not_found.
  EXPECT_EQ(PlatErr::not_found, plat_find_file((dir / "nodir/x").c_str(), name, sizeof name));
  // A path that runs through a regular file is also not_found, but its last error is ENOTDIR
  // instead of ENOENT.
  EXPECT_EQ(PlatErr::not_found, plat_find_file((dir / "session.lok/x").c_str(), name, sizeof name));
  EXPECT_EQ(ENOTDIR, plat_last_error().code);
}

TEST(Path, SetCurrentDirectoryFindsItCaseInsensitively) {
  TempDir dir;
  std::filesystem::create_directory(dir / "@Vorlane");
  char before[4096], now[4096];
  ASSERT_EQ(PlatErr::none, plat_current_dir(before, sizeof before));
  ASSERT_EQ(PlatErr::none, plat_set_current_dir((dir / "@VORLANE").c_str()));
  ASSERT_EQ(PlatErr::none, plat_current_dir(now, sizeof now));
  // The expected value is the canonical form of the directory, so the check still holds if the
  // temporary directory's path goes through a symbolic link.
  EXPECT_EQ(std::filesystem::canonical(dir / "@Vorlane").string(), now);
  // Relative names now resolve against it.
  testsupport::write_file(dir / "@Vorlane/indexing.dbf", "x");
  PlatAttributes a;
  // The relative, upper-case name is resolved against the new current directory and finds
  // "indexing.dbf".
  EXPECT_EQ(PlatErr::none, plat_attributes("INDEXING.DBF", &a));
  EXPECT_EQ(PlatErr::not_found, plat_set_current_dir((dir / "missing").c_str()));
  // This restores the original directory, since the current directory is shared by every later
  // test in the process.
  ASSERT_EQ(PlatErr::none, plat_set_current_dir(before));
}

TEST(Path, ReadOnlyAttributeComesFromTheModeBitsEvenForRoot) {
  TempDir dir;
  std::filesystem::create_directory(dir / "ro_dir");
  testsupport::write_file(dir / "ro.dbf", "keep");
  testsupport::write_file(dir / "group_w.dbf", "x");
  ASSERT_EQ(0, chmod((dir / "ro.dbf").c_str(), 0444));
  // With 0464 the owner has no write bit but the group does, and the file counts as writable, not
  // read-only.
  ASSERT_EQ(0, chmod((dir / "group_w.dbf").c_str(), 0464));
  ASSERT_EQ(0, chmod((dir / "ro_dir").c_str(), 0555));
  struct Case {
    const char* name;
    bool dir, read_only;
  };
  // The names are asked in other spellings, so the attributes are read from the files found
  // case-insensitively.
  for (const Case& c : {Case{"RO.DBF", false, true}, Case{"group_w.dbf", false, false},
                        Case{"RO_DIR", true, true}}) {
    PlatAttributes a;
    ASSERT_EQ(PlatErr::none, plat_attributes((dir / c.name).c_str(), &a)) << c.name;
    EXPECT_EQ(c.dir, a.is_directory) << c.name;
    EXPECT_EQ(c.read_only, a.is_read_only) << c.name;
  }
  PlatAttributes a;
  ASSERT_EQ(PlatErr::none, plat_attributes((dir / "ro.dbf").c_str(), &a));
  // The size is the 4 bytes of "keep".
  EXPECT_EQ(4u, a.size);
  EXPECT_EQ(PlatErr::not_found, plat_attributes((dir / "none.dbf").c_str(), &a));

  // A read-only file is not written, replaced or deleted, also by root; reading is fine.
  const std::string ro = dir / "ro.dbf";
  Handle h;
  EXPECT_EQ(PlatErr::access, plat_open(ro.c_str(), PlatAccess::read_write, kShareAll, h.out()));
  EXPECT_EQ(PlatErr::access, plat_create(ro.c_str(), PlatCreate::always, kShareAll, h.out()));
  EXPECT_EQ(PlatErr::access, plat_delete(ro.c_str()));
  // Only reading is allowed on the read-only file, and the next line confirms its contents are
  // untouched.
  EXPECT_EQ(PlatErr::none, plat_open(ro.c_str(), R, kShareAll, h.out()));
  EXPECT_EQ("keep", testsupport::read_file(ro));
  ASSERT_EQ(0, chmod((dir / "ro_dir").c_str(), 0755));  // so that the TempDir can go
}

TEST(Path, OpeningADirectoryOrAMissingFileFails) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  Handle h;
  // The directory is found through "SUB", but opening it fails with other, and errno EISDIR is
  // kept as the last error.
  EXPECT_EQ(PlatErr::other, plat_open((dir / "SUB").c_str(), R, kShareAll, h.out()));
  EXPECT_EQ(EISDIR, plat_last_error().code);
  // Deleting a directory through this call is refused with access, not with not_found.
  EXPECT_EQ(PlatErr::access, plat_delete((dir / "sub").c_str()));
  EXPECT_EQ(PlatErr::not_found, plat_open((dir / "none.dbf").c_str(), R, kShareAll, h.out()));
  // A missing parent directory also gives not_found for the open.
  EXPECT_EQ(PlatErr::not_found, plat_open((dir / "none/x.dbf").c_str(), R, kShareAll, h.out()));
  EXPECT_EQ(PlatErr::not_found, plat_delete((dir / "none.dbf").c_str()));
  // None of the failed opens leaves a handle behind.
  EXPECT_EQ(nullptr, h.get());
}

}  // namespace
