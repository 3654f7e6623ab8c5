// A database shared by the users of a group, repaired by one of them: every file the run replaces
// or creates stays in the application's group with the group's permission to write, so the
// application (and the next repair) can still use it; the owner, which only root may give away, is
// reported once per file on the console and in the account. A user outside the group, repairing a
// database that everyone may write, is told that the files lost their group.
//
// The test creates a group and three users (the application's, a member of its group, and another
// user), runs the real tool as each of them, and removes them again. It needs root to do so and is
// skipped, with a message, where it cannot create or switch users.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "repair/repair_support.h"
#include "support/test_support.h"

using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool runs(const std::vector<std::string>& argv) {
  return testsupport::run_process(argv).exit_code == 0;
}

// Groups and users made for the test; removed when it ends, however it ends.
class Accounts {
 public:
  Accounts() {
    const std::string suffix = std::to_string(::getpid() % 1000000);
    group = "kdgrp" + suffix;
    own = "kdown" + suffix;
    app = "kdapp" + suffix;
    member = "kdmem" + suffix;
    stranger = "kdoth" + suffix;
    if (!runs({"/usr/sbin/groupadd", group})) return;
    groups_.push_back(group);
    if (!runs({"/usr/sbin/groupadd", own})) return;
    groups_.push_back(own);
    const std::string nologin = "/usr/sbin/nologin";
    for (const auto& [user, primary, extra] :
         {std::tuple{app, group, std::string()}, std::tuple{member, own, group},
          std::tuple{stranger, own, std::string()}}) {
      std::vector<std::string> argv = {
          "/usr/sbin/useradd", "-M", "-N", "-s", nologin, "-g", primary};
      if (!extra.empty()) argv.insert(argv.end(), {"-G", extra});
      argv.push_back(user);
      if (!runs(argv)) return;
      users_.push_back(user);
    }
    ready = true;
  }
  ~Accounts() {
    for (const std::string& u : users_) (void)runs({"/usr/sbin/userdel", u});
    for (const std::string& g : groups_) (void)runs({"/usr/sbin/groupdel", g});
  }
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  bool ready = false;
  std::string group, own, app, member, stranger;

 private:
  std::vector<std::string> users_, groups_;
};

struct Stat {
  std::string user, group;
  unsigned mode = 0;
};

Stat statOf(const std::string& path) {
  struct stat st {};
  Stat s;
  if (::stat(path.c_str(), &st) != 0) return s;
  const passwd* pw = ::getpwuid(st.st_uid);
  const group* gr = ::getgrgid(st.st_gid);
  s.user = pw != nullptr ? pw->pw_name : std::to_string(st.st_uid);
  s.group = gr != nullptr ? gr->gr_name : std::to_string(st.st_gid);
  s.mode = st.st_mode & 0777;
  return s;
}

// A sample database below `parent`, owned by user:group, files with `fileMode` and the directory
// with `dirMode`; the parent may be entered by anyone.
void shareSample(const std::string& parent, const std::string& user, const std::string& group,
                 std::filesystem::perms fileMode, std::filesystem::perms dirMode) {
  ASSERT_NO_FATAL_FAILURE(
      repairtest::makeSample(parent, {"--accounts", "30", "--logs", "60", "--seed", "4"}));
  std::filesystem::permissions(
      parent, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
  const std::string db = parent + "/@Vorlane";
  ASSERT_TRUE(runs({"/bin/chown", "-R", user + ":" + group, db}));
  std::filesystem::permissions(db, dirMode);
  for (const auto& e : std::filesystem::directory_iterator(db))
    std::filesystem::permissions(e.path(), fileMode);
}

// Runs the tool in `parent` as `user` with its primary group and the groups it is a member of.
ProcessResult runAs(const std::string& user, const std::string& primary,
                    const std::string& parent) {
  return testsupport::run_process({"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + primary,
                                   "--init-groups", "--", repairtest::tool("keldrane-reindex")},
                                  "\n", parent, {"LANG=C"});
}

std::string warning(const std::string& path, const std::string& wanted, const std::string& now) {
  return path + " could not be given " + wanted + "; it now has " + now;
}

TEST(OwnershipRepair, AGroupMemberKeepsTheFilesInTheGroupAndANonMemberIsWarned) {
  if (::geteuid() != 0) GTEST_SKIP() << "creating users and running the tool as one needs root";
  if (!std::filesystem::exists("/usr/sbin/useradd") || !std::filesystem::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "useradd or setpriv is missing: users cannot be created or switched here";
  Accounts accounts;
  if (!accounts.ready) GTEST_SKIP() << "the test's users and groups could not be created";

  // A member of the application's group repairs a database that the group may write.
  TempDir shared;
  ASSERT_NO_FATAL_FAILURE(shareSample(shared.path(), accounts.app, accounts.group,
                                      std::filesystem::perms(0664), std::filesystem::perms(0775)));
  const std::string db = shared / "@Vorlane";
  ProcessResult r = runAs(accounts.member, accounts.own, shared.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Successful.")) << r.err;
  const char* const written[] = {"accounts.dbf", "accounts.cdx", "logs.dbf",   "logs.fpt",
                                 "logs.cdx",     "indexing.dbf", "reindex.log"};
  const std::string wanted =
      "owner " + accounts.app + ", group " + accounts.group + " and mode 0664";
  const std::string now =
      "owner " + accounts.member + ", group " + accounts.group + " and mode 0664";
  const std::string account = testsupport::read_file(db + "/reindex.log");
  for (const char* name : written) {
    SCOPED_TRACE(name);
    const std::string path = db + "/" + name;
    const Stat s = statOf(path);
    EXPECT_EQ(accounts.group, s.group);
    EXPECT_EQ(0664u, s.mode);
    EXPECT_EQ(accounts.member, s.user);  // only root gives a file away
    // Said once on the console and once in the account, naming the file and what it has.
    EXPECT_EQ(1, countOf(r.err, "Warning: " + warning(path, wanted, now))) << r.err;
    EXPECT_EQ(1, countOf(account, path + ": could not be given " + wanted + "; it now has " + now))
        << account;
  }
  EXPECT_EQ(accounts.app, statOf(db + "/Versions.dbf").user);  // not written: not touched
  EXPECT_FALSE(std::filesystem::exists(db + "/reindex.dbf"));

  // The application's own user can still write every file: its repair replaces them all again.
  r = runAs(accounts.app, accounts.group, shared.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Successful.")) << r.err;
  for (const char* name : written) EXPECT_EQ(0664u, statOf(db + "/" + name).mode) << name;

  // A user outside the group repairs a database that everyone may write: the files lose the group.
  TempDir open;
  ASSERT_NO_FATAL_FAILURE(shareSample(open.path(), accounts.app, accounts.group,
                                      std::filesystem::perms(0666), std::filesystem::perms(0777)));
  const std::string openDb = open / "@Vorlane";
  r = runAs(accounts.stranger, accounts.own, open.path());
  ASSERT_EQ(0, r.exit_code) << r.err;
  const std::string strangerNow = "owner " + accounts.stranger + ", group " + accounts.own;
  for (const char* name : {"logs.dbf", "logs.cdx", "reindex.log"}) {
    const std::string path = openDb + "/" + name;
    EXPECT_EQ(1, countOf(r.err, "Warning: " + path + " could not be given owner " + accounts.app +
                                    ", group " + accounts.group + " and mode 0666; it now has " +
                                    strangerNow + " and mode 0666"))
        << r.err;
    EXPECT_EQ(0666u, statOf(path).mode) << name;
  }
}

}  // namespace
