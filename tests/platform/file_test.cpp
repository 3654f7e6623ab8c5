// Open files: positional reads and writes, length, flushing, creating, renaming, temporary files,
// the error classes and texts, the fault hook, and descriptors that never reach a child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/platform_test_util.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

constexpr PlatAccess R = PlatAccess::read;
constexpr PlatAccess RW = PlatAccess::read_write;
constexpr PlatShare kShareAll = PlatShare::read_write;

std::string read_at(PlatFile* f, std::uint64_t pos, std::size_t len, PlatErr* err) {
  std::string buf(len, '\0');
  // Starts at 99 so that a call that never set it would resize the buffer to 99 bytes and fail the
  // comparison, instead of passing by chance.
  std::size_t got = 99;
  *err = plat_read_at(f, pos, buf.data(), len, &got);
  buf.resize(got);
  return buf;
}

TEST(File, PositionalWritesAndShortReadsAtTheEnd) {
  TempDir dir;
  const std::string path = dir / "memo.fpt";
  Handle h;
  ASSERT_EQ(PlatErr::none, plat_create(path.c_str(), PlatCreate::new_only, kShareAll, h.out()));
  ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 4, "DATA", 4));  // leaves a hole of zero bytes
  ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 0, "HEAD", 4));
  ASSERT_EQ(PlatErr::none, plat_flush(h.get()));
  ASSERT_EQ(PlatErr::none, plat_sync_directory_of(path.c_str()));
  std::uint64_t size = 0;
  ASSERT_EQ(PlatErr::none, plat_size(h.get(), &size));
  // The write at 4 already made the file 8 bytes long, and the later write at 0 only filled bytes
  // 0 to 3.
  EXPECT_EQ(8u, size);

  struct Case {
    std::uint64_t pos;
    std::size_t len;
    std::string expected;
  };
  // Reads past the end are short and are not errors: from 6 only bytes 6 and 7 remain ("TA"),
  // reads at 8, at 1000 and near the top of the 64-bit range return nothing, and a zero length
  // returns nothing.
  for (const Case& c : {Case{0, 8, "HEADDATA"}, Case{6, 10, "TA"}, Case{8, 4, ""}, Case{1000, 4, ""},
                        Case{0xFFFFFFFFFFFFFFF0ull, 4, ""}, Case{2, 0, ""}}) {
    PlatErr e;
    EXPECT_EQ(c.expected, read_at(h.get(), c.pos, c.len, &e)) << c.pos;
    EXPECT_EQ(PlatErr::none, e) << c.pos;
  }

  // Shrinking to 2 drops "AD" and "DATA"; growing back to 5 must give zeros at bytes 2 to 4, not
  // the old "AD".
  ASSERT_EQ(PlatErr::none, plat_set_size(h.get(), 2));
  ASSERT_EQ(PlatErr::none, plat_set_size(h.get(), 5));
  PlatErr e;
  // Asking for 10 bytes returns the 5 the file now holds.
  EXPECT_EQ(std::string("HE\0\0\0", 5), read_at(h.get(), 0, 10, &e));
  // A large offset: the file grows sparse to past 4 GiB.
  ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 0x100000000ull, "x", 1));
  ASSERT_EQ(PlatErr::none, plat_size(h.get(), &size));
  // One past the single byte written at 4 GiB.
  EXPECT_EQ(0x100000001ull, size);
  // Only "x" comes back, because the file ends right after it.
  EXPECT_EQ("x", read_at(h.get(), 0x100000000ull, 5, &e));
}

// A copy between files puts exactly the range's bytes at the target position, in one piece or in
// steps; a stepped copy also gives up the source's cached pages of the range behind it (where the
// system shows them), and none outside the range. A source shorter than the range and a read-only
// target fail.
TEST(File, CopyRangeInStepsCopiesTheRangeAndReleasesTheSource) {
  TempDir dir;
  const std::size_t page = testsupport::page_size();
  std::string body(12 * page, '\0');
  // The pattern repeats every 251 bytes, and 251 does not divide a page size, so a copy taken from
  // a wrong offset or a wrong page shows up as different bytes.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  const std::string source = dir / "from.dat";
  testsupport::write_file(source, body);
  struct Case {
    std::uint64_t fromPos, toPos, len, step;
  };
  const Case cases[] = {
      {0, 0, body.size(), 0},                     // whole, one piece
      {0, 0, body.size(), 5 * page},              // whole, steps that do not divide it
      {page / 2, 3, 9 * page + 5, 2 * page + 1},  // from inside a page to inside another
      {100, 0, 10, 3},                            // within one page
      {0, 0, 0, page},                            // nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.fromPos << " " << c.toPos << " " << c.len << " " << c.step);
    Handle from, to;
    // Run again for each case: the checks below expect every page outside the range to be cached,
    // and an earlier case's releases could otherwise leave pages uncached.
    testsupport::cache_page_by_page(source);
    ASSERT_EQ(PlatErr::none, plat_open(source.c_str(), R, kShareAll, from.out()));
    const std::string target = dir / "to.dat";
    // Creating with always empties the previous case's target, so the file holds exactly what this
    // copy writes.
    ASSERT_EQ(PlatErr::none, plat_create(target.c_str(), PlatCreate::always, kShareAll, to.out()));
    ASSERT_EQ(PlatErr::none, c.step == 0
                                 ? plat_copy_range(from.get(), c.fromPos, to.get(), c.toPos, c.len)
                                 : plat_copy_range_releasing(from.get(), c.fromPos, to.get(),
                                                             c.toPos, c.len, c.step));
    // Bytes before toPos read as zeros; the third case, for example, expects 3 zero bytes and then
    // 9 pages + 5 bytes taken from half a page in.
    const std::string expected = std::string(c.toPos, '\0') + body.substr(c.fromPos, c.len);
    EXPECT_EQ(expected, testsupport::read_file(target));
    // When no page map is available, only the copied bytes are checked.
    if (const auto cached = testsupport::cached_pages(source)) {
      for (std::size_t p = 0; p < cached->size(); ++p) {
        // Given up: the pages wholly inside the steps before the last (which the system may still
        // hold). Kept: every page outside the range.
        const std::uint64_t lastStep = c.step == 0 || c.len == 0 ? c.len : (c.len - 1) % c.step + 1;
        // A page that lies only partly inside the range is neither outside nor released, so it is
        // not checked.
        const bool outside = (p + 1) * page <= c.fromPos || p * page >= c.fromPos + c.len;
        // Third case: lastStep is page + 1, so the released region is [p/2, 8.5p + 4), and pages 1
        // to 7 must be given up.
        const bool released =
            c.step != 0 && p * page >= c.fromPos && (p + 1) * page <= c.fromPos + c.len - lastStep;
        if (outside) {
          EXPECT_TRUE((*cached)[p]) << "page " << p;
        }
        if (released) {
          EXPECT_FALSE((*cached)[p]) << "page " << p;
        }
      }
    }
  }

  Handle from, to;
  ASSERT_EQ(PlatErr::none, plat_open(source.c_str(), R, kShareAll, from.out()));
  const std::string target = dir / "to.dat";
  ASSERT_EQ(PlatErr::none, plat_open(target.c_str(), RW, kShareAll, to.out()));
  // Starting one page in, the source has only 11 pages left, but the range asks for 12, so the
  // copy runs short and fails with EIO.
  EXPECT_EQ(PlatErr::other,
            plat_copy_range_releasing(from.get(), page, to.get(), 0, body.size(), page));
  EXPECT_EQ(EIO, plat_last_error().code);
  Handle readOnly;
  // A target opened read-only is refused before anything is copied.
  ASSERT_EQ(PlatErr::none, plat_open(target.c_str(), R, kShareAll, readOnly.out()));
  EXPECT_EQ(PlatErr::access,
            plat_copy_range_releasing(from.get(), 0, readOnly.get(), 0, page, page));
}

TEST(File, ReadOnlyHandleRefusesWritesWithoutTouchingTheFile) {
  TempDir dir;
  const std::string path = dir / "data.dbf";
  testsupport::write_file(path, "abc");
  Handle h;
  ASSERT_EQ(PlatErr::none, plat_open(path.c_str(), R, kShareAll, h.out()));
  EXPECT_EQ(PlatAccess::read, plat_file_access(h.get()));
  EXPECT_EQ(PlatErr::access, plat_write_at(h.get(), 0, "x", 1));
  EXPECT_EQ(PlatErr::access, plat_set_size(h.get(), 0));
  EXPECT_EQ(PlatErr::none, plat_flush(h.get()));
  // The file is read only after the handle is closed: neither the refused write nor the refused
  // resize may have changed it.
  h.reset();
  EXPECT_EQ("abc", testsupport::read_file(path));
}

TEST(File, NewOnlyNeverFollowsOrOpensAnExistingName) {
  TempDir dir;
  const std::string target = dir / "target";
  // The link points at a name that does not exist, so a create that followed it would bring target
  // into existence.
  ASSERT_EQ(0, symlink(target.c_str(), (dir / "TEMP0042.TMP").c_str()));  // dangling link
  Handle h;
  EXPECT_EQ(PlatErr::exists,
            plat_create((dir / "TEMP0042.TMP").c_str(), PlatCreate::new_only, PlatShare::none, h.out()));
  EXPECT_EQ(EEXIST, plat_last_error().code);
  EXPECT_FALSE(testsupport::file_exists(target));
  // A missing parent directory is reported as not_found, not as a generic failure.
  EXPECT_EQ(PlatErr::not_found,
            plat_create((dir / "nodir/x.tmp").c_str(), PlatCreate::new_only, PlatShare::none, h.out()));
}

// Creating over a name that is a link: the link goes, its target is never opened or written.
TEST(File, ReplacingRemovesTheEntryAndNeverWritesThroughALink) {
  struct Case {
    const char* what;
    bool symbolic;
  };
  for (const Case c : {Case{"symbolic link", true}, Case{"hard link", false}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir / "db");
    std::filesystem::create_directory(dir / "elsewhere");
    const std::string target = dir / "elsewhere/precious";
    testsupport::write_file(target, "precious bytes");
    ASSERT_EQ(0, chmod(target.c_str(), 0640));
    const std::string link = dir / "db/accounts.cdx";
    // With a hard link, both names refer to one file, whose link count is now 2.
    ASSERT_EQ(0, c.symbolic ? symlink(target.c_str(), link.c_str()) : ::link(target.c_str(), link.c_str()));
    Handle h;
    // The name is asked for in upper case while the entry is lower case; the path check on the
    // next line shows the existing entry is the one replaced.
    ASSERT_EQ(PlatErr::none, plat_create((dir / "db/ACCOUNTS.CDX").c_str(), PlatCreate::always, kShareAll, h.out()));
    EXPECT_EQ(link, plat_file_path(h.get())) << "the existing name is kept";
    ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 0, "index", 5));
    h.reset();
    EXPECT_EQ("precious bytes", testsupport::read_file(target));
    struct stat st;
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(1u, st.st_nlink) << "a file of its own";
    EXPECT_EQ("index", testsupport::read_file(link));
    ASSERT_EQ(0, stat(target.c_str(), &st));
    // Back to a single link: the old entry was replaced by a new file rather than truncated, so
    // the target lost its second name and kept its bytes.
    EXPECT_EQ(1u, st.st_nlink);
    EXPECT_EQ(0640u, st.st_mode & 0777) << "the target's mode is untouched";
  }
}

TEST(File, ReplacingARegularFileKeepsItsPermissionBits) {
  TempDir dir;
  const std::string path = dir / "logs.dbf";
  testsupport::write_file(path, "old contents");
  // An uncommon mode, so that a default creation mode cannot match it by chance.
  ASSERT_EQ(0, chmod(path.c_str(), 0604));
  Handle h;
  ASSERT_EQ(PlatErr::none, plat_create(path.c_str(), PlatCreate::always, kShareAll, h.out()));
  h.reset();
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0604u, st.st_mode & 0777);
  EXPECT_EQ("", testsupport::read_file(path));
  std::filesystem::create_directory(dir / "sub.dbf");
  // A directory under the name is refused as other, and EISDIR stays available as the underlying
  // code.
  EXPECT_EQ(PlatErr::other, plat_create((dir / "sub.dbf").c_str(), PlatCreate::always, kShareAll, h.out()));
  EXPECT_EQ(EISDIR, plat_last_error().code);
}

// A temporary file has no name on disk while it is open: nothing is left however the process ends.
// It is made without a name where the file system allows (then the name given is never used), and
// else created by that name, exclusively, and the name removed at once. Either way its handle names
// the directory.
TEST(File, TemporaryFileHasNoNameAndWorksThroughItsHandle) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed create" : "create, then unlink");
    plat_test_unnamed_files(unnamed);
    TempDir dir;
    const std::string path = dir / "TEMP0007.TMP";
    Handle h;
    ASSERT_EQ(PlatErr::none, plat_create(path.c_str(), PlatCreate::temporary, PlatShare::none, h.out()));
    EXPECT_EQ(dir.path(), plat_file_path(h.get())) << "the directory";
    // The directory stays empty even while the file is open.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    ASSERT_EQ(PlatErr::none, plat_write_at(h.get(), 0, "spool", 5));
    PlatErr e;
    EXPECT_EQ("spool", read_at(h.get(), 0, 5, &e));
    EXPECT_EQ(PlatErr::none, e);
    h.reset();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // An existing name (a link too) is never opened or followed: an unnamed create does not look at
    // it, a named one is refused.
    ASSERT_EQ(0, symlink((dir / "x").c_str(), (dir / "temp0008.tmp").c_str()));
    EXPECT_EQ(unnamed ? PlatErr::none : PlatErr::exists,
              plat_create((dir / "TEMP0008.TMP").c_str(), PlatCreate::temporary, PlatShare::none, h.out()));
    h.reset();
    EXPECT_FALSE(testsupport::file_exists(dir / "x"));
    // Only the link itself is left: no temporary file, and no x created through the link.
    EXPECT_EQ("temp0008.tmp ", [&] {
      std::string names;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names += entry.path().filename().string() + " ";
      return names;
    }());
  }
  // Later tests run with the unnamed path switched on again, as in the loop's first round.
  plat_test_unnamed_files(true);
}

TEST(File, RenameMovesAnUnheldFileAndNeverReplaces) {
  TempDir dir;
  testsupport::write_file(dir / "reindex.dbf", "copy");
  testsupport::write_file(dir / "accounts.dbf", "old");
  // REINDEX.DBF finds reindex.dbf, but ACCOUNTS.DBF already exists, so the rename is refused and
  // the old content stays.
  EXPECT_EQ(PlatErr::exists, plat_rename((dir / "REINDEX.DBF").c_str(), (dir / "ACCOUNTS.DBF").c_str()));
  EXPECT_EQ("old", testsupport::read_file(dir / "accounts.dbf"));
  ASSERT_EQ(PlatErr::none, plat_rename((dir / "REINDEX.DBF").c_str(), (dir / "Moved.dbf").c_str()));
  // The test reads the file back as moved.dbf, so a new name with no existing entry is stored in
  // lower case.
  EXPECT_EQ("copy", testsupport::read_file(dir / "moved.dbf")) << "a new name without neighbour";
  // The source left with the move, so renaming it again fails as not_found.
  EXPECT_EQ(PlatErr::not_found, plat_rename((dir / "reindex.dbf").c_str(), (dir / "x.dbf").c_str()));
}

TEST(File, TemporaryDirectoryComesFromTempTmpTmpdir) {
  struct Var {
    const char* name;
    std::string saved;
    bool had;
  };
  // The values are saved first so that the last line can restore the environment for later tests.
  Var vars[] = {{"TEMP", "", false}, {"TMP", "", false}, {"TMPDIR", "", false}};
  for (Var& v : vars) {
    const char* value = plat_getenv(v.name);
    v.had = value != nullptr;
    if (v.had) v.saved = value;
  }
  struct Case {
    const char* temp;
    const char* tmp;
    const char* tmpdir;
    const char* expected;
  };
  // TEMP wins, then TMP, then TMPDIR; an empty TEMP counts as unset, and with none of them set the
  // result is an empty string.
  const Case cases[] = {
      {"/t1", "/t2", "/t3", "/t1"}, {nullptr, "/t2", "/t3", "/t2"}, {"", "/t2", "/t3", "/t2"},
      {nullptr, nullptr, "/t3", "/t3"}, {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(plat_setenv("TEMP", c.temp));
    ASSERT_TRUE(plat_setenv("TMP", c.tmp));
    ASSERT_TRUE(plat_setenv("TMPDIR", c.tmpdir));
    char out[64];
    ASSERT_EQ(PlatErr::none, plat_temp_dir(out, sizeof out));
    EXPECT_STREQ(c.expected, out);
  }
  // A variable that was absent is passed null, as the cases do for an unset one.
  for (const Var& v : vars) ASSERT_TRUE(plat_setenv(v.name, v.had ? v.saved.c_str() : nullptr));
}

TEST(Errors, ErrnoClassesAndTexts) {
  struct Case {
    int code;
    PlatErr expected;
  };
  // Path-resolution errors count as not_found, descriptor limits as too_many, permission and
  // read-only errors as access, space and quota errors as disk_full; the layer's own sharing and
  // lock codes map to their own classes.
  const Case cases[] = {
      {ENOENT, PlatErr::not_found}, {ENOTDIR, PlatErr::not_found}, {ENAMETOOLONG, PlatErr::not_found},
      {ELOOP, PlatErr::not_found},  {EMFILE, PlatErr::too_many},   {ENFILE, PlatErr::too_many},
      {EACCES, PlatErr::access},    {EPERM, PlatErr::access},      {EROFS, PlatErr::access},
      {ENOSPC, PlatErr::disk_full}, {EDQUOT, PlatErr::disk_full},  {EEXIST, PlatErr::exists},
      {EIO, PlatErr::other},        {EBADF, PlatErr::other},       {EISDIR, PlatErr::other},
      {kPlatSharingCode, PlatErr::sharing}, {kPlatLockCode, PlatErr::lock_conflict},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, plat_classify_errno(c.code)) << c.code;

  char text[128];
  plat_error_text(ENOENT, text, sizeof text);
  EXPECT_STREQ("No such file or directory", text);
  plat_error_text(kPlatSharingCode, text, sizeof text);
  EXPECT_STREQ("The file is being used by another process", text);
  // A buffer of 7 holds six characters and the terminator, which gives "No spa".
  plat_error_text(ENOSPC, text, 7);
  EXPECT_STREQ("No spa", text) << "cut to the buffer";
}

TEST(Errors, TheCurrentErrorIsThatOfTheLatestCall) {
  TempDir dir;
  Handle h;
  EXPECT_EQ(PlatErr::not_found, plat_open((dir / "none").c_str(), R, kShareAll, h.out()));
  EXPECT_EQ(ENOENT, plat_current_error().code);
  testsupport::write_file(dir / "a", "");
  ASSERT_EQ(PlatErr::none, plat_open((dir / "a").c_str(), R, kShareAll, h.out()));
  // After a successful call, the current error is the default PlatError.
  EXPECT_EQ(PlatError{}.code, plat_current_error().code) << "a call succeeded since";
  EXPECT_EQ(PlatErr::none, plat_current_error().err);
  EXPECT_EQ(ENOENT, plat_last_error().code) << "the last error itself stays";
  plat_set_last_error({PlatErr::access, EACCES});
  EXPECT_EQ(EACCES, plat_current_error().code) << "set: as if the latest call had failed so";
  char path[512];
  (void)plat_file_path(h.get());
  plat_display_path((dir / "A").c_str(), path, sizeof path);
  // Neither plat_file_path nor plat_display_path resets the error that was set.
  EXPECT_EQ(EACCES, plat_current_error().code) << "calls that cannot fail do not count";
}

TEST(Errors, FailureBecomesTheLastErrorSuccessLeavesIt) {
  TempDir dir;
  Handle h;
  EXPECT_EQ(PlatErr::not_found, plat_open((dir / "none").c_str(), R, kShareAll, h.out()));
  const PlatError e = plat_last_error();
  EXPECT_EQ(PlatErr::not_found, e.err);
  EXPECT_EQ(ENOENT, e.code);
  testsupport::write_file(dir / "a", "");
  ASSERT_EQ(PlatErr::none, plat_open((dir / "a").c_str(), R, kShareAll, h.out()));
  EXPECT_EQ(ENOENT, plat_last_error().code);
  plat_set_last_error({PlatErr::exists, EEXIST});
  EXPECT_EQ(PlatErr::exists, plat_last_error().err);
}

// One small operation through the layer, four calls, each of which can fail. *failed_call is the
// number of the first call that failed (1 = create), 0 when none did.
PlatErr write_and_close(const std::string& path, int* failed_call) {
  *failed_call = 0;
  PlatFile* f = nullptr;
  PlatErr e = plat_create(path.c_str(), PlatCreate::always, kShareAll, &f);
  if (e != PlatErr::none) {
    *failed_call = 1;
    return e;
  }
  e = plat_write_at(f, 0, "abc", 3);
  // A failed write skips the flush, so only one failure is ever recorded before the close.
  if (e != PlatErr::none) *failed_call = 2;
  if (e == PlatErr::none) {
    e = plat_flush(f);
    if (e != PlatErr::none) *failed_call = 3;
  }
  const PlatErr close_e = plat_close(f);  // always: the handle must not leak
  // A close failure counts only when nothing failed before it, so failed_call names the first
  // failing call.
  if (e == PlatErr::none && close_e != PlatErr::none) *failed_call = 4;
  // An earlier error takes precedence over the close's result.
  return e != PlatErr::none ? e : close_e;
}

TEST(FaultHook, FailsTheNthCallWithTheChosenError) {
  TempDir dir;
  const std::string path = dir / "f.dbf";
  int n = 1;
  for (;; ++n) {
    // Arm the nth call; once n passes the number of calls made, the fault never fires and the loop
    // ends.
    plat_test_fail_call(n, PlatErr::disk_full);
    int failed_call = 0;
    const PlatErr e = write_and_close(path, &failed_call);
    if (!plat_test_fault_fired()) {
      EXPECT_EQ(PlatErr::none, e);
      EXPECT_EQ(0, failed_call);
      break;
    }
    EXPECT_EQ(PlatErr::disk_full, e) << "n=" << n;
    EXPECT_EQ(ENOSPC, plat_last_error().code) << "n=" << n;
    EXPECT_EQ(n, failed_call);
    // Stops the loop if the hook kept firing with every n.
    ASSERT_LT(n, 10);
  }
  // Calls 1 to 4 each failed once, and the fifth arming found no fifth call.
  EXPECT_EQ(5, n) << "create, write, flush, close: four calls";
  // The final, unfaulted round wrote the file.
  EXPECT_EQ("abc", testsupport::read_file(path));

  // Persistent: the second call and every later one fail; disarming ends it.
  plat_test_fail_call(2, PlatErr::access, true);
  PlatAttributes a;
  EXPECT_EQ(PlatErr::none, plat_attributes(path.c_str(), &a));
  EXPECT_EQ(PlatErr::access, plat_attributes(path.c_str(), &a));
  EXPECT_EQ(PlatErr::access, plat_attributes(path.c_str(), &a));
  EXPECT_TRUE(plat_test_fault_fired());
  // The query just before disarmed the hook, so this call succeeds and no fault has fired since.
  EXPECT_EQ(PlatErr::none, plat_attributes(path.c_str(), &a));
  EXPECT_FALSE(plat_test_fault_fired());
}

TEST(FaultHook, FaultedCallsChangeNothingAndLeakNothing) {
  TempDir dir;
  const std::string path = dir / "f.dbf";
  testsupport::write_file(path, "abc");
  PlatFile* f = nullptr;
  ASSERT_EQ(PlatErr::none, plat_open(path.c_str(), RW, kShareAll, &f));
  plat_test_fail_call(1, PlatErr::other);
  EXPECT_EQ(PlatErr::other, plat_write_at(f, 0, "xyz", 3));
  plat_test_fail_call(1, PlatErr::lock_conflict);
  EXPECT_EQ(PlatErr::lock_conflict, plat_lock(f, 0, 1));
  // The unlock fails as for any range that is not held.
  EXPECT_EQ(PlatErr::other, plat_unlock(f, 0, 1)) << "the faulted lock was not taken";
  plat_test_fail_call(1, PlatErr::not_found);
  // Starts at 7 so that a faulted read must visibly set it to 0.
  std::size_t got = 7;
  char buf[3];
  EXPECT_EQ(PlatErr::not_found, plat_read_at(f, 0, buf, 3, &got));
  EXPECT_EQ(0u, got);
  plat_test_fail_call(1, PlatErr::sharing);
  Handle other;
  EXPECT_EQ(PlatErr::sharing, plat_open(path.c_str(), R, kShareAll, other.out()));
  EXPECT_EQ(nullptr, other.get());
  EXPECT_TRUE(plat_test_fault_fired());
  EXPECT_FALSE(plat_test_fault_fired()) << "asking disarms";
  // A faulted close still releases the handle: an exclusive open succeeds afterwards.
  plat_test_fail_call(1, PlatErr::other);
  EXPECT_EQ(PlatErr::other, plat_close(f));
  // The exclusive open would conflict with f if f's descriptor were still held.
  EXPECT_EQ(PlatErr::none, plat_open(path.c_str(), RW, PlatShare::none, other.out()));
  other.reset();
  // The faulted write left the content untouched.
  EXPECT_EQ("abc", testsupport::read_file(path));
}

// Reports whether any descriptor of this process refers to the file named (path).
TEST_CHILD(report_fd) {
  std::error_code ec;
  // Errors go to ec, so a missing /proc yields an empty listing and the child reports clean.
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    if (std::filesystem::read_symlink(e.path(), ec).string() == args.at(0)) {
      channel.send("inherited");
      return 0;
    }
  }
  channel.send("clean");
  return 0;
}

TEST(File, DescriptorsNeverReachAChild) {
  TempDir dir;
  const std::string path = dir / "session.lok";
  testsupport::write_file(path, "");
  Handle h;
  ASSERT_EQ(PlatErr::none, plat_open(path.c_str(), RW, PlatShare::none, h.out()));
  // Canonical, because the child compares against the resolved targets of its descriptor links.
  testsupport::Child child("report_fd", {std::filesystem::canonical(path).string()});
  child.expect("clean");
  EXPECT_EQ(0, child.wait());
}

}  // namespace
