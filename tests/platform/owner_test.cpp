// Owners, groups and permission bits: what root may give, what an ordinary user gets instead (the
// group alone, among its own groups, and the bits), names of users and groups, and whether a name
// can take a new file. The cases of an ordinary user run in a child process that gives up root for
// an unused user id and a chosen set of groups: no user of the system is needed for them.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform_test_util.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

constexpr std::uint32_t kUser = 47011;      // ids no account uses: set with the system calls only
constexpr std::uint32_t kMember = 47012;    // a group of the child
constexpr std::uint32_t kStranger = 47013;  // a group the child is not in

std::string text(const PlatOwner& o) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%u:%u:%04o", o.user, o.group, o.mode);
  return buf;
}

PlatOwner onDisk(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
  return {static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_gid),
          static_cast<std::uint32_t>(st.st_mode & 0777)};
}

TEST(PlatOwner, RootGivesOwnerGroupAndBitsFoundWithoutRegardToCase) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  const std::string path = dir / "Logs.dbf";
  testsupport::write_file(path, "x");
  PlatOwner now;
  const PlatOwner want{kUser, kMember, 0640};
  EXPECT_EQ(PlatErr::none, plat_give_owner((dir / "LOGS.DBF").c_str(), want, &now));
  EXPECT_EQ(text(want), text(now));
  EXPECT_EQ(text(want), text(onDisk(path)));
  PlatOwner read;
  ASSERT_EQ(PlatErr::none, plat_owner_of((dir / "logs.DBF").c_str(), &read));
  EXPECT_EQ(text(want), text(read));
  // Nothing to change: nothing fails.
  EXPECT_EQ(PlatErr::none, plat_give_owner(path.c_str(), want, &now));
}

TEST(PlatOwner, OnlyRegularFilesAreGivenAnOwner) {
  TempDir dir;
  const std::string file = dir / "a.dbf";
  testsupport::write_file(file, "x");
  std::filesystem::create_symlink(file, dir / "link.dbf");
  std::filesystem::create_directory(dir / "sub.dbf");
  const PlatOwner want{0, 0, 0600};
  PlatOwner now;
  const struct {
    std::string name;
    PlatErr err;
    int code;
  } cases[] = {{"link.dbf", PlatErr::other, ELOOP},
               {"sub.dbf", PlatErr::other, EINVAL},
               {"missing.dbf", PlatErr::not_found, ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err, plat_give_owner((dir / c.name).c_str(), want, &now));
    EXPECT_EQ(c.code, plat_last_error().code);
  }
  EXPECT_EQ(PlatErr::not_found, plat_owner_of((dir / "missing.dbf").c_str(), &now));
  // The link's target was left alone.
  EXPECT_NE(0600u, onDisk(file).mode);
}

TEST(PlatOwner, NamesOfUsersAndGroupsFallBackToNumbers) {
  char name[64];
  plat_user_name(0, name, sizeof name);
  EXPECT_STREQ("root", name);
  plat_group_name(0, name, sizeof name);
  EXPECT_STREQ("root", name);
  plat_user_name(kUser, name, sizeof name);
  EXPECT_EQ(std::to_string(kUser), name);
  plat_group_name(kStranger, name, sizeof name);
  EXPECT_EQ(std::to_string(kStranger), name);
}

TEST(PlatOwner, ANameTakesANewFileUnlessItIsADirectory) {
  TempDir dir;
  testsupport::write_file(dir / "file.fpt", "x");
  std::filesystem::create_symlink(dir / "nowhere", dir / "link.fpt");
  std::filesystem::create_directory(dir / "dir.fpt");
  const struct {
    std::string name;
    PlatErr err;
    int code;
  } cases[] = {{"file.fpt", PlatErr::none, 0},      {"FILE.FPT", PlatErr::none, 0},
               {"new.fpt", PlatErr::none, 0},       {"link.fpt", PlatErr::none, 0},
               {"DIR.fpt", PlatErr::other, EISDIR}, {"nodir/new.fpt", PlatErr::not_found, ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_set_last_error(PlatError{});
    EXPECT_EQ(c.err, plat_check_replaceable((dir / c.name).c_str()));
    EXPECT_EQ(c.code, plat_last_error().code);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dir.fpt"));  // nothing changed
  EXPECT_FALSE(std::filesystem::exists(dir / "new.fpt"));
}

// The child's side: runs as kUser with the groups kUser (primary) and kMember, and writes one line
// per case: the result and what the file has afterwards.
std::string asOrdinaryUser(const std::string& file, const std::string& lockedDir) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const gid_t groups[] = {kMember};
    if (::setgroups(1, groups) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(2);
    std::string out;
    const PlatOwner wants[] = {
        {0, kMember, 0664}, {kUser, kStranger, 0644}, {kUser, kMember, 0660}};
    for (const PlatOwner& want : wants) {
      PlatOwner now;
      const PlatErr e = plat_give_owner(file.c_str(), want, &now);
      out += std::string(plat_err_name(e)) + " " + text(now) + "\n";
    }
    out +=
        std::string(plat_err_name(plat_check_replaceable((lockedDir + "/x.cdx").c_str()))) + "\n";
    out += std::string(plat_err_name(plat_check_replaceable(file.c_str()))) + "\n";
    if (::write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) ::_exit(3);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    got += "child failed " + std::to_string(status);
  return got;
}

TEST(PlatOwner, AnOrdinaryUserGivesTheGroupAndTheBitsButNotTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user id needs root";
  TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));  // the child may add and remove entries here
  const std::string file = dir / "accounts.cdx";
  testsupport::write_file(file, "x");
  ASSERT_EQ(0, ::chown(file.c_str(), kUser, kUser));
  ASSERT_EQ(0, ::chmod(file.c_str(), 0600));
  const std::string locked = dir / "locked";
  std::filesystem::create_directory(locked);
  ASSERT_EQ(0, ::chmod(locked.c_str(), 0755));  // root's: the child may not add entries
  const std::string expected =
      // the owner is refused; the group and the bits are given
      "access " + std::to_string(kUser) + ":" + std::to_string(kMember) + ":0664\n" +
      // a group the user is not in is refused; the bits are still given
      "access " + std::to_string(kUser) + ":" + std::to_string(kMember) + ":0644\n" +
      // everything it may give
      "none " + std::to_string(kUser) + ":" + std::to_string(kMember) + ":0660\n" + "access\n" +
      "none\n";
  EXPECT_EQ(expected, asOrdinaryUser(file, locked));
}

}  // namespace
