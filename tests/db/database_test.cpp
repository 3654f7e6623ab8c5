// The database directory: its checks and the lock-file protocol against other processes.
#include "db/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "db/test_session.h"
#include "platform/platform.h"
#include "support/test_support.h"

using testsupport::Child;
using testsupport::TempDir;

namespace {

// Another program trying to open a file unshared: answers "opened" or "sharing" or "other".
TEST_CHILD(try_exclusive) {
  PlatFile* f = nullptr;
  // Read-write with no sharing fails with PlatErr::sharing while another process holds the file
  // open, which is how the parent learns its own hold is still in force.
  const PlatErr err = plat_open(args.at(0).c_str(), PlatAccess::read_write, PlatShare::none, &f);
  channel.send(err == PlatErr::none ? "opened" : (err == PlatErr::sharing ? "sharing" : "other"));
  (void)plat_close(f);
  return 0;
}

class DatabaseTest : public ::testing::Test {
 protected:
  // Each test starts from a directory holding both empty lock files, the layout a usable database
  // has.
  void SetUp() override {
    ASSERT_EQ(0, ::mkdir(dbPath.c_str(), 0777));
    testsupport::write_file(dbPath + "/session.lok", "");
    testsupport::write_file(dbPath + "/exclude.lok", "");
  }
  // Restores the write bit so the temporary directory can be removed even if a test left it
  // without write permission.
  void TearDown() override { ::chmod(dbPath.c_str(), 0777); }

  TempDir dir;
  std::string dbPath = dir / "@Vorlane";
  TestSession session;
};

TEST_F(DatabaseTest, AloneItTakesTheSharedThenTheExclusiveHold) {
  DBDatabase db(&session, dbPath.c_str());
  EXPECT_STREQ(dbPath.c_str(), db.Path());
  // Check(false) on a good directory succeeds silently and already leaves a shared hold, so
  // isLocked is true before any Lock call.
  EXPECT_TRUE(db.Check(false));
  EXPECT_TRUE(db.isLocked());
  EXPECT_FALSE(db.isExclusive());
  // With no other process holding session.lok, Lock(true) turns the shared hold into an exclusive
  // one.
  db.Lock(true);
  EXPECT_TRUE(db.isExclusive());
  EXPECT_TRUE(db.exclusiveUse());
  EXPECT_EQ("", session.take());

  // A separate process must find the file in use, showing that the hold is visible outside this
  // object.
  Child other("try_exclusive", {dbPath + "/session.lok"});
  other.expect("sharing");
  EXPECT_EQ(0, other.wait());
}

TEST_F(DatabaseTest, ASharedHolderElsewhereKeepsUsShared) {
  // The helper opens session.lok shared and says "held" before the database object exists, so its
  // hold is already there when Lock runs.
  Child holder(testsupport::kHoldFile, {dbPath + "/session.lok", "shared"});
  holder.expect("held");
  DBDatabase db(&session, dbPath.c_str());
  ASSERT_TRUE(db.Check(true));
  db.Lock(true);
  // The refusal is reported once, as the message key and the path, and the shared hold is kept
  // rather than dropped.
  EXPECT_EQ("*DB cannot be locked for exclusive use " + dbPath + "\n", session.take());
  EXPECT_TRUE(db.isLocked());
  EXPECT_FALSE(db.isExclusive());
  EXPECT_FALSE(db.exclusiveUse());
  holder.send("release");
  EXPECT_EQ(0, holder.wait());

  // Our shared hold is still there: nobody gets the file unshared.
  Child other("try_exclusive", {dbPath + "/session.lok"});
  other.expect("sharing");
  EXPECT_EQ(0, other.wait());
}

TEST_F(DatabaseTest, FromNoHoldAFailedExclusiveRequestEndsShared) {
  Child holder(testsupport::kHoldFile, {dbPath + "/session.lok", "shared"});
  holder.expect("held");
  DBDatabase db(&session, dbPath.c_str());
  // Without a prior Check, a refused Lock(true) still ends holding the file shared.
  db.Lock(true);
  EXPECT_EQ("*DB cannot be locked for exclusive use " + dbPath + "\n", session.take());
  EXPECT_TRUE(db.isLocked());
  EXPECT_FALSE(db.isExclusive());
}

TEST_F(DatabaseTest, AnExclusiveHolderElsewhereRefusesTheSharedHold) {
  Child holder(testsupport::kHoldFile, {dbPath + "/session.lok", "unshared"});
  holder.expect("held");
  DBDatabase db(&session, dbPath.c_str());
  EXPECT_FALSE(db.Check(true));
  EXPECT_EQ("*DB locked for exclusive use " + dbPath + "\n", session.take());
  EXPECT_FALSE(db.isLocked());
  EXPECT_FALSE(db.exclusiveUse());
}

TEST_F(DatabaseTest, ABusyExcludeFileIsRetriedThenReported) {
  Child holder(testsupport::kHoldFile, {dbPath + "/exclude.lok", "unshared"});
  holder.expect("held");
  DBDatabase db(&session, dbPath.c_str());
  // A delay of 1 keeps the retries short; with exclude.lok held unshared by the helper, the first
  // try and every one of the kExcludeRetries retries fail.
  db.setExcludeRetryDelay(1);
  db.Lock(true);
  EXPECT_EQ(1 + DBDatabase::kExcludeRetries, db.excludeAttempts());
  EXPECT_EQ("*Cannot obtain lock file " + dbPath + "/exclude.lok\n", session.take());
  EXPECT_FALSE(db.isLocked());
  EXPECT_FALSE(db.isExclusive());

  holder.send("release");
  EXPECT_EQ(0, holder.wait());
  // Once the helper has released the file, one attempt succeeds; the counter starts again with
  // each Lock call rather than accumulating.
  db.Lock(true);
  EXPECT_EQ(1, db.excludeAttempts());
  EXPECT_TRUE(db.exclusiveUse());
}

TEST_F(DatabaseTest, MissingSessionLockIsReportedWithTheSystemText) {
  ASSERT_TRUE(plat_delete((dbPath + "/session.lok").c_str()) == PlatErr::none);
  DBDatabase db(&session, dbPath.c_str());
  db.Lock(true);
  const std::string out = session.take();
  // The output starts with the lock-file path and carries the platform's error text, so only those
  // two pieces are matched, not the whole line.
  EXPECT_EQ(0u, out.find(dbPath + "/session.lok\n")) << out;
  EXPECT_NE(std::string::npos, out.find("No such file")) << out;
  EXPECT_FALSE(db.isLocked());
}

class DatabaseDirectoryTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string dbPath = dir / "@Vorlane";
  TestSession session;
};

TEST_F(DatabaseDirectoryTest, DefaultDataWithoutLockFilesIsADatabaseThatCannotBeLocked) {
  ASSERT_EQ(0, ::mkdir(dbPath.c_str(), 0777));
  ASSERT_EQ(0, ::mkdir((dbPath + "/system").c_str(), 0777));
  testsupport::write_file(dbPath + "/system/default.dat", "x");
  DBDatabase db(&session, dbPath.c_str());
  // A directory with system/default.dat but no lock files passes Check silently yet is marked as
  // having no lock files; Lock then fails because exclude.lok cannot be opened.
  EXPECT_TRUE(db.Check(false));
  EXPECT_EQ("", session.take());
  EXPECT_TRUE(db.hasNoLockFiles());
  EXPECT_FALSE(db.exclusiveUse());
  db.Lock(true);
  const std::string out = session.take();
  EXPECT_EQ(0u, out.find(dbPath + "/exclude.lok\n")) << out;
  EXPECT_FALSE(db.exclusiveUse());
  EXPECT_TRUE(db.hasNoLockFiles());  // cleared only once exclude.lok is held
}

TEST_F(DatabaseDirectoryTest, ChecksOfWhatIsNotAUsableDatabase) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    const char* message;  // null: the path and the system's text
  } cases[] = {
      {"plain file", [](const std::string& p) { testsupport::write_file(p, "x"); },
       "*DB is not a directory"},
      {"no write bit",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0777);
         // session.lok is written before the write bit is removed, so the failure seen is the
         // permission and not a missing lock file.
         testsupport::write_file(p + "/session.lok", "");
         ::chmod(p.c_str(), 0555);
       },
       "*DB directory is not writeable"},
      {"no lock file, no default.dat", [](const std::string& p) { ::mkdir(p.c_str(), 0777); },
       "*DB directory is not a DB"},
      {"missing", [](const std::string&) {}, nullptr},
  };
  for (const Case& c : cases) {
    TempDir here;
    const std::string path = here / "@Vorlane";
    c.make(path);
    // A fresh session per case keeps one case's output from running into the next.
    TestSession s;
    {
      // The database object is destroyed at the end of this scope, before the write bit is
      // restored, so every check sees the directory as the case made it.
      DBDatabase db(&s, path.c_str());
      // Check(true) fails quietly; Check(false) fails again and reports why.
      EXPECT_FALSE(db.Check(true)) << c.what;
      EXPECT_EQ("", s.take()) << c.what;
      EXPECT_FALSE(db.Check(false)) << c.what;
      const std::string out = s.take();
      if (c.message != nullptr) {
        EXPECT_EQ(std::string(c.message) + " " + path + "\n", out) << c.what;
      } else {
        // For a missing directory the report is the path followed by the system's text, so only
        // its start is checked.
        EXPECT_EQ(0u, out.find(path + "\n")) << c.what << ": " << out;
      }
      db.Lock(true);  // no exclude.lok to be had: reported with the system's text
      EXPECT_EQ(0u, s.take().find(path + "/exclude.lok\n")) << c.what;
      EXPECT_FALSE(db.exclusiveUse()) << c.what;
    }
    ::chmod(path.c_str(), 0777);
  }
}

TEST_F(DatabaseDirectoryTest, TheDefaultNameIsBelowTheCurrentDirectory) {
  char cwd[512];
  // The current directory is saved first and restored after, since changing it affects the whole
  // test process.
  ASSERT_TRUE(plat_current_dir(cwd, sizeof cwd) == PlatErr::none);
  ASSERT_TRUE(plat_set_current_dir(dir.path().c_str()) == PlatErr::none);
  {
    DBDatabase db(&session);
    // Constructed without a path, the database uses its default name in the current directory:
    // Path gives the full path, Name only that last component.
    EXPECT_EQ(dir.path() + "/@Vorlane", db.Path());
    EXPECT_STREQ("@Vorlane", db.Name());
  }
  ASSERT_TRUE(plat_set_current_dir(cwd) == PlatErr::none);
}

}  // namespace
