// The file layer: open and create with the context's settings, error mapping, read-only files,
// reads past the end, temporary files and lock retries against another process.
#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>

#include "engine_fixture.h"
#include "platform/platform.h"

namespace {

using dbftest::EngineTest;
using testsupport::read_file;
using testsupport::write_file;

class File4Test : public EngineTest {};

TEST_F(File4Test, OpenFailuresMapToTheirCodesOrAQuiet70) {
  write_file(path("HELD.DAT"), "abc");
  DISKFILE4 holder{};
  c4.shareMode = 1;
  ASSERT_EQ(0, file4open(&holder, &c4, path("HELD.DAT").c_str()));
  struct Case {
    const char* what;
    std::string name;
    int shareMode;
    int expected;
    std::string shown;  // the name in the message: as on disk, a missing file as it would be made
  } cases[] = {
      {"missing file", path("NONE.DAT"), 0, kErrFileFind, path("none.dat")},
      {"missing directory", path("NODIR/X.DAT"), 0, kErrFileFind, path("NODIR/X.DAT")},
      {"held exclusively by another handle", path("held.dat"), 0, kErrPermission, path("HELD.DAT")},
      {"unknown share mode", path("HELD.DAT"), 7, kErrOpen, path("HELD.DAT")},
  };
  for (const Case& c : cases) {
    errors.clear();
    c4.shareMode = static_cast<signed char>(c.shareMode);
    c4.reportOpenErrors = 1;
    DISKFILE4 f{};
    EXPECT_EQ(c.expected, file4open(&f, &c4, c.name.c_str())) << c.what;
    EXPECT_TRUE(raised(c.expected, loc4::file4open)) << c.what;
    ASSERT_NE(nullptr, last()) << c.what;
    EXPECT_EQ(c.shown, last()->text1) << c.what;
    EXPECT_EQ(nullptr, f.handle) << c.what;
    c4.errorCode = 0;
    errors.clear();
    c4.reportOpenErrors = 0;
    EXPECT_EQ(kRetNoOpen, file4open(&f, &c4, c.name.c_str())) << c.what;
    EXPECT_EQ(kRetNoOpen, c4.errorCode) << c.what;
    EXPECT_TRUE(errors.empty()) << c.what;
    c4.errorCode = 0;
  }
  EXPECT_EQ(0, file4close(&holder));
}

TEST_F(File4Test, ContextInErrorRefusesWork) {
  write_file(path("A.DAT"), "abc");
  DISKFILE4 f{};
  c4.errorCode = kErrRead;
  EXPECT_EQ(kErrUnacknowledged, file4open(&f, &c4, path("A.DAT").c_str()));
  EXPECT_TRUE(errors.empty());
}

TEST_F(File4Test, ReadOnlyAttributeOpensForReadingAndRefusesWrites) {
  write_file(path("RO.DAT"), "0123456789");
  std::filesystem::permissions(path("RO.DAT"), std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
  DISKFILE4 f{};
  ASSERT_EQ(0, file4open(&f, &c4, path("RO.DAT").c_str()));
  EXPECT_EQ(1, f.isReadOnly);
  char buf[4] = {};
  EXPECT_EQ(4u, file4read(&f, buf, 4, 3));
  EXPECT_EQ("3456", std::string(buf, 4));
  EXPECT_EQ(kErrWrite, file4write(&f, "x", 1, 0));
  EXPECT_TRUE(raised(kErrWrite, loc4::writeReadOnly));
  c4.errorCode = 0;
  EXPECT_EQ(kErrParm, file4lenSet(&f, 2));
  EXPECT_TRUE(raised(kErrParm, loc4::lengthSetReadOnly));
  c4.errorCode = 0;
  EXPECT_EQ(0, file4lock(&f, 0x40000000, 1)) << "read-only files place no locks";
  EXPECT_EQ(0u, f.lockAttempts);
  EXPECT_EQ(0, file4close(&f));
  EXPECT_EQ("0123456789", read_file(path("RO.DAT")));
}

TEST_F(File4Test, CreateRespectsNoOverwriteAndOtherHolders) {
  write_file(path("OLD.DAT"), "keep me");
  DISKFILE4 f{};
  c4.noOverwrite = 1;
  c4.reportCreateErrors = 0;
  EXPECT_EQ(kRetNoCreate, file4create(&f, &c4, path("OLD.DAT").c_str()));
  EXPECT_EQ(kRetNoCreate, c4.errorCode);
  c4.errorCode = 0;
  c4.reportCreateErrors = 1;
  EXPECT_EQ(kErrCreate, file4create(&f, &c4, path("OLD.DAT").c_str()));
  EXPECT_TRUE(raised(kErrCreate, loc4::file4create));
  c4.errorCode = 0;
  EXPECT_EQ("keep me", read_file(path("OLD.DAT")));

  // Replacing is allowed without noOverwrite, but not while another handle holds the file.
  c4.noOverwrite = 0;
  DISKFILE4 holder{};
  ASSERT_EQ(0, file4open(&holder, &c4, path("OLD.DAT").c_str()));
  c4.reportCreateErrors = 0;
  EXPECT_EQ(kRetNoCreate, file4create(&f, &c4, path("OLD.DAT").c_str()));
  c4.errorCode = 0;
  EXPECT_EQ(0, file4close(&holder));
  ASSERT_EQ(0, file4create(&f, &c4, path("OLD.DAT").c_str()));
  EXPECT_EQ(0, file4len(&f));
  EXPECT_EQ(0, file4write(&f, "new", 3, 0));
  EXPECT_EQ(0, file4close(&f));
  EXPECT_EQ("new", read_file(path("OLD.DAT")));
}

// Out of memory after the system made the file: the create fails with -920 and the new file is gone
// again, so that the next create of the name is not refused by a stray empty file.
TEST_F(File4Test, ACreateThatRunsOutOfMemoryLeavesNoFile) {
  bool failedOnce = false;
  for (int nth = 1; nth < 20; ++nth) {
    DISKFILE4 f{};
    c4.errorCode = 0;
    u4allocTestFail(nth);
    const int rc = file4create(&f, &c4, path("NEW.DAT").c_str());
    const bool fired = u4allocTestFired();
    u4allocTestFail(0);
    if (rc == 0) {
      EXPECT_FALSE(fired) << nth;
      EXPECT_EQ(0, file4close(&f));
      break;
    }
    failedOnce = true;
    EXPECT_EQ(kErrMemory, rc) << nth;
    EXPECT_FALSE(std::filesystem::exists(path("new.dat"))) << "allocation " << nth;
  }
  EXPECT_TRUE(failedOnce);
  EXPECT_TRUE(std::filesystem::exists(path("new.dat")));
}

TEST_F(File4Test, ReadAllPastTheEndNamesPositionLengthAndOperation) {
  write_file(path("S.DAT"), std::string(100, 'x'));
  DISKFILE4 f{};
  ASSERT_EQ(0, file4open(&f, &c4, path("S.DAT").c_str()));
  char buf[64];
  EXPECT_EQ(0, file4readAll(&f, buf, 40, 60));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(kErrRead, file4readAll(&f, buf, 41, 60));
  ASSERT_NE(nullptr, last());
  EXPECT_EQ(kErrRead, last()->code);
  EXPECT_EQ(loc4::file4readError, last()->location);
  EXPECT_EQ(std::string(17, ' ') + "60" + " " + std::string(17, ' ') + "41", last()->text2);
  EXPECT_EQ("file4readAllLow", last()->text3);
  c4.errorCode = 0;
  EXPECT_EQ(20u, file4read(&f, buf, 64, 80)) << "a plain read is short at the end";
  EXPECT_EQ(0u, file4read(&f, buf, 64, 100));
  EXPECT_EQ(0, file4close(&f));
}

// A temporary file removed at close has no name while it is open, made unnamed or (where the file
// system cannot) under a free name that is removed at once: taken names are skipped, never touched,
// and messages name the directory.
TEST_F(File4Test, TemporaryFilesSkipTakenNamesAndVanishOnClose) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed create" : "create, then unlink");
    plat_test_unnamed_files(unnamed);
    testsupport::TempDir tmp;
    plat_setenv("TEMP", tmp.path().c_str());
    // Names the clock may pick now are taken by a file and a link; neither may be touched.
    const auto now = plat_time_now() % 10000;
    char name[32];
    std::vector<std::string> taken;
    for (int i = 0; i < 3; ++i) {
      std::snprintf(name, sizeof name, "TEMP%04d.TMP", static_cast<int>((now + i) % 10000));
      taken.push_back(tmp / name);
    }
    write_file(taken[0], "someone else's");
    write_file(tmp / "target", "target");
    std::filesystem::create_symlink(tmp / "target", taken[1]);
    write_file(taken[2], "another");

    const auto entries = [&] {
      return std::distance(std::filesystem::directory_iterator(tmp.path()), std::filesystem::directory_iterator{});
    };
    DISKFILE4 f{};
    ASSERT_EQ(0, file4tempLow(&f, &c4, 1, 1, nullptr));
    EXPECT_EQ(tmp.path(), std::string(f.displayName)) << "messages name the directory";
    EXPECT_EQ(0, c4.errorCode);
    EXPECT_EQ(4, entries()) << "the file has no name while it is open: a killed process leaves none";
    EXPECT_EQ(1, f.vanishes);
    EXPECT_EQ(0, file4write(&f, "spool", 5, 0));
    char back[5];
    EXPECT_EQ(0, file4readAll(&f, back, 5, 0));
    EXPECT_EQ("spool", std::string(back, 5));
    EXPECT_EQ(0, file4close(&f));
    EXPECT_EQ(4, entries());
    EXPECT_EQ("someone else's", read_file(taken[0]));
    EXPECT_EQ("target", read_file(tmp / "target"));
    EXPECT_EQ("another", read_file(taken[2]));
    plat_setenv("TEMP", nullptr);
  }
  plat_test_unnamed_files(true);
}

// A temporary file that cannot be made is named with the system's reason: a file that was to have
// no name by its directory.
TEST_F(File4Test, TemporaryFileThatCannotBeMadeIsNamedWithTheReason) {
  const std::string missing = path("nodir");
  plat_setenv("TEMP", missing.c_str());
  DISKFILE4 f{};
  EXPECT_EQ(kErrCreate, file4tempLow(&f, &c4, 1, 1, nullptr));
  ASSERT_NE(nullptr, last());
  EXPECT_EQ(loc4::tempFileCreate, last()->location);
  EXPECT_EQ(missing, last()->text1);
  EXPECT_EQ(ENOENT, last()->systemCode);
  EXPECT_EQ(nullptr, f.handle);
  c4.errorCode = 0;
  EXPECT_EQ(kErrCreate, file4tempLow(&f, &c4, 0, 1, nullptr));
  EXPECT_TRUE(std::regex_match(last()->text1, std::regex(missing + "/TEMP[0-9]{4}\\.TMP"))) << last()->text1;
  c4.errorCode = 0;
  plat_setenv("TEMP", nullptr);
}

// Creates a sort spool file the way an index build does (removed at close, in the temporary
// directory), says so and waits to be killed before it writes anything. Arguments: the temporary
// directory ("" for none: the current directory is used) and "unnamed" or "named".
TEST_CHILD(make_spool_and_wait) {
  for (const char* variable : {"TEMP", "TMP", "TMPDIR"}) (void)plat_setenv(variable, nullptr);
  if (!args.at(0).empty()) (void)plat_setenv("TEMP", args.at(0).c_str());
  plat_test_unnamed_files(args.at(1) == "unnamed");
  CODE4 c4;
  if (code4init(&c4) != 0) return 1;
  DISKFILE4 spool{};
  if (file4tempLow(&spool, &c4, 1, 1, nullptr) != 0) return 2;
  channel.send("created");
  (void)channel.recv();  // killed here, before the first write
  return 3;
}

// A process killed between the create of a sort spool file and its first use leaves no file behind,
// neither in the temporary directory nor in the current one -- made unnamed, or by name and unlinked.
TEST(TemporaryFileKill, AKillBetweenCreateAndFirstUseLeavesNoFile) {
  for (const char* how : {"unnamed", "named"}) {
    for (const bool tempDir : {true, false}) {
      SCOPED_TRACE(std::string(how) + (tempDir ? ", in TEMP" : ", in the current directory"));
      testsupport::TempDir temp, cwd;
      testsupport::Child child("make_spool_and_wait", {tempDir ? temp.path() : "", how}, cwd.path());
      ASSERT_EQ("created", child.recv());
      child.kill(SIGKILL);
      EXPECT_EQ(128 + SIGKILL, child.wait());
      EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
      EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
    }
  }
}

// A short file is the file's fault, not the system's: no stale reason of an earlier failure.
TEST_F(File4Test, AShortFileIsReportedWithoutASystemReason) {
  write_file(path("empty.fpt"), "");
  c4.reportOpenErrors = 0;
  DISKFILE4 f{};
  EXPECT_EQ(kRetNoOpen, file4open(&f, &c4, path("NONE.FPT").c_str()));  // leaves ENOENT behind
  c4.errorCode = 0;
  ASSERT_EQ(0, file4open(&f, &c4, path("EMPTY.FPT").c_str()));
  char header[8];
  EXPECT_EQ(kErrRead, file4readAll(&f, header, sizeof header, 0));
  ASSERT_NE(nullptr, last());
  EXPECT_EQ(path("empty.fpt"), last()->text1) << "the name on disk";
  EXPECT_EQ(0, last()->systemCode);
  c4.errorCode = 0;
  EXPECT_EQ(0, file4close(&f));
}

TEST_F(File4Test, UnnamedCreateKeepsTheContextSettings) {
  testsupport::TempDir tmp;
  plat_setenv("TEMP", tmp.path().c_str());
  c4.createdFilesTemporary = 1;
  DISKFILE4 f{};
  ASSERT_EQ(0, file4create(&f, &c4, nullptr));
  EXPECT_EQ(1, f.vanishes);
  EXPECT_EQ(0, f.isTemp) << "nothing to remove by name at close";
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  EXPECT_EQ(tmp.path(), std::string(f.displayName)) << "messages name the directory";
  EXPECT_EQ(0, c4.shareMode) << "the exclusive mode of the temporary create is put back";
  EXPECT_EQ(1, c4.reportCreateErrors);
  EXPECT_EQ(0, file4close(&f));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
  plat_setenv("TEMP", nullptr);
}

// Holds one byte of a file until told to stop.
TEST_CHILD(file4_hold_byte) {
  PlatFile* f = nullptr;
  if (plat_open(args.at(0).c_str(), PlatAccess::read_write, PlatShare::read_write, &f) != PlatErr::none)
    return 1;
  if (plat_lock(f, std::stoull(args.at(1)), 1) != PlatErr::none) return 2;
  channel.send("held");
  channel.recv();
  (void)plat_close(f);
  return 0;
}

TEST_F(File4Test, LockRetriesCountAttemptsAgainstAnotherProcess) {
  write_file(path("L.DAT"), "x");
  testsupport::Child child("file4_hold_byte", {path("L.DAT"), "1073741824"});
  child.expect("held");
  DISKFILE4 f{};
  ASSERT_EQ(0, file4open(&f, &c4, path("L.DAT").c_str()));
  struct Case {
    int retries;
    std::uint32_t attempts;
  } cases[] = {{10, 10}, {1, 1}, {0, 1}};
  for (const Case& c : cases) {
    c4.lockRetries = c.retries;
    c4.lockRetryDelay = 1;
    f.lockAttempts = 0;
    EXPECT_EQ(kRetLocked, file4lock(&f, 0x40000000, 1)) << c.retries;
    EXPECT_EQ(c.attempts, f.lockAttempts) << c.retries;
  }
  EXPECT_EQ(0, file4lock(&f, 0x40000001, 1)) << "the next byte is free";
  EXPECT_EQ(0, file4unlock(&f, 0x40000001, 1));
  EXPECT_TRUE(errors.empty());
  child.send("stop");
  EXPECT_EQ(0, child.wait());
  EXPECT_EQ(0, file4lock(&f, 0x40000000, 1)) << "free once the other process let go";
  EXPECT_EQ(0, file4unlock(&f, 0x40000000, 1));
  EXPECT_EQ(kErrUnlock, file4unlock(&f, 0x40000000, 1)) << "not locked any more";
  c4.errorCode = 0;
  EXPECT_EQ(0, file4close(&f));
}

TEST_F(File4Test, UnsharedFilesPlaceNoLocks) {
  write_file(path("X.DAT"), "x");
  for (int mode : {1, 2}) {
    c4.shareMode = static_cast<signed char>(mode);
    DISKFILE4 f{};
    ASSERT_EQ(0, file4open(&f, &c4, path("X.DAT").c_str()));
    EXPECT_EQ(0, file4lock(&f, 0x40000000, 1));
    EXPECT_EQ(0, file4lock(&f, 0x40000000, 1)) << "twice: nothing was locked";
    EXPECT_EQ(0u, f.lockAttempts);
    EXPECT_EQ(0, file4close(&f));
  }
}

// A shared file's view: reads and writes below the limit go through it and are in the file at once;
// a write from the limit goes to the system and moves the limit; a file another handle cut short
// under the view still takes the write (through the system), and a length set lowers the limit.
TEST_F(File4Test, AViewCarriesWhatLiesBelowItsLimit) {
  c4.shareMode = 0;  // shared: unbuffered
  DISKFILE4 f{};
  ASSERT_EQ(0, file4create(&f, &c4, path("V.DAT").c_str()));
  ASSERT_EQ(0, file4write(&f, std::string(8192, 'v').data(), 8192, 0));
  file4viewLimit(&f, 8192);
  ASSERT_NE(nullptr, f.view);
  EXPECT_EQ(8192, f.viewLimit);
  ASSERT_EQ(0, file4write(&f, "ABCD", 4, 100));
  EXPECT_EQ("vABCDv", read_file(path("V.DAT")).substr(99, 6));
  char got[4] = {};
  EXPECT_EQ(4u, file4read(&f, got, 4, 100));
  EXPECT_EQ("ABCD", std::string(got, 4));
  ASSERT_EQ(0, file4write(&f, std::string(512, 'n').data(), 512, 8192));
  EXPECT_EQ(8704, f.viewLimit);
  EXPECT_EQ(8704u, read_file(path("V.DAT")).size());

  std::filesystem::resize_file(path("V.DAT"), 1000);  // behind the owner's back
  ASSERT_EQ(0, file4write(&f, "late", 4, 6000));
  const std::string after = read_file(path("V.DAT"));
  ASSERT_EQ(6004u, after.size());
  EXPECT_EQ("late", after.substr(6000));
  EXPECT_EQ(0, f.viewLimit) << "the view is not trusted any more";

  file4viewLimit(&f, 6004);
  ASSERT_EQ(0, file4lenSet(&f, 3000));
  EXPECT_EQ(3000, f.viewLimit);
  EXPECT_EQ(0, file4close(&f));

  c4.shareMode = 1;  // exclusive: buffered, no view
  ASSERT_EQ(0, file4open(&f, &c4, path("V.DAT").c_str()));
  file4viewLimit(&f, 3000);
  EXPECT_EQ(nullptr, f.view);
  EXPECT_EQ(0, f.viewLimit);
  EXPECT_EQ(0, file4close(&f));
}

TEST_F(File4Test, WriteFailureIsReportedWithTheName) {
  DISKFILE4 f{};
  ASSERT_EQ(0, file4create(&f, &c4, path("W.DAT").c_str()));
  plat_test_fail_call(1, PlatErr::disk_full);
  EXPECT_EQ(kErrWrite, file4write(&f, "abc", 3, 0));
  EXPECT_TRUE(plat_test_fault_fired());
  ASSERT_NE(nullptr, last());
  EXPECT_EQ(loc4::file4write, last()->location);
  EXPECT_EQ(path("W.DAT"), last()->text1) << "the name on disk";
  c4.errorCode = 0;
  EXPECT_EQ(0, file4close(&f));
}

}  // namespace
