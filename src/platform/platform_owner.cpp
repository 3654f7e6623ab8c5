// Owners and permission bits of files, and whether a name can take a new file: what a program that
// rewrites files of a shared database needs so that the other users can still use them.
//
// Changing the owner of a file is for root alone; the owner of a file may give it to any group it
// is a member of, and set its permission bits. So a file created by an ordinary user for the files
// of another keeps, at best, the group and the bits: the owner and group are asked for together
// first (root gets both), then the group alone.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform_internal.h"

namespace {

using plat_internal::fail;
using plat_internal::fail_errno;
using plat_internal::fault_check;
using plat_internal::guarded;

constexpr mode_t kPermissionBits = 0777;

PlatOwner owner_of(const struct stat& st) {
  PlatOwner o;
  o.user = static_cast<std::uint32_t>(st.st_uid);
  o.group = static_cast<std::uint32_t>(st.st_gid);
  o.mode = static_cast<std::uint32_t>(st.st_mode & kPermissionBits);
  return o;
}

// Copies a name, or the number when the database has none.
void name_out(const char* name, std::uint32_t id, char* out, std::size_t out_size) {
  if (out == nullptr || out_size == 0) return;
  if (name != nullptr && name[0] != '\0') {
    std::snprintf(out, out_size, "%s", name);
  } else {
    std::snprintf(out, out_size, "%u", id);
  }
}

// A refusal by the system's rules of ownership, as opposed to a failure of the call itself.
bool refused(int code) {
  return code == EPERM || code == EACCES;
}

}  // namespace

PlatErr plat_owner_of(const char* path, PlatOwner* out) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return guarded([&] {
    if (path == nullptr || out == nullptr) return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved r = plat_internal::resolve(path);
    if (!r.exists) return fail_errno(r.missing_code);
    struct stat st;
    if (stat(r.path.c_str(), &st) != 0) return fail_errno(errno);
    *out = owner_of(st);
    return PlatErr::none;
  });
}

PlatErr plat_give_owner(const char* path, const PlatOwner& want, PlatOwner* now) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return guarded([&] {
    if (path == nullptr || now == nullptr) return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved r = plat_internal::resolve(path);
    if (!r.exists) return fail_errno(r.missing_code);
    const char* p = r.path.c_str();
    struct stat st;
    if (lstat(p, &st) != 0) return fail_errno(errno);
    if (S_ISLNK(st.st_mode)) return fail(PlatErr::other, ELOOP);
    if (!S_ISREG(st.st_mode)) return fail(PlatErr::other, EINVAL);
    *now = owner_of(st);
    const auto user = static_cast<uid_t>(want.user);
    const auto group = static_cast<gid_t>(want.group);
    int code = 0;  // the first refusal or failure
    if (st.st_uid != user || st.st_gid != group) {
      if (lchown(p, user, group) != 0) {
        code = errno;
        // The owner is root's to give; the group is the owner's, among its own groups.
        if (refused(code) && st.st_gid != group && lchown(p, static_cast<uid_t>(-1), group) != 0 &&
            !refused(errno))
          code = errno;
      }
    }
    // A change of owner or group may have cleared the set-user-ID and set-group-ID bits: the bits
    // are set after it, from what the file has now.
    if (lstat(p, &st) != 0) return fail_errno(errno);
    if ((st.st_mode & kPermissionBits) != (want.mode & kPermissionBits)) {
      const mode_t bits = (st.st_mode & ~kPermissionBits & 07777) | (want.mode & kPermissionBits);
      if (chmod(p, bits) != 0 && code == 0) code = errno;
      if (lstat(p, &st) != 0) return fail_errno(errno);
    }
    *now = owner_of(st);
    if (code != 0 && !refused(code)) return fail_errno(code);
    if (!(*now == PlatOwner{want.user, want.group, want.mode & kPermissionBits}))
      return fail(PlatErr::access, code != 0 ? code : EPERM);
    return PlatErr::none;
  });
}

void plat_user_name(std::uint32_t user, char* out, std::size_t out_size) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  const int rc = getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found);
  name_out(rc == 0 && found != nullptr ? found->pw_name : nullptr, user, out, out_size);
}

void plat_group_name(std::uint32_t group, char* out, std::size_t out_size) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  const int rc =
      getgrgid_r(static_cast<gid_t>(group), &entry, buffer.data(), buffer.size(), &found);
  name_out(rc == 0 && found != nullptr ? found->gr_name : nullptr, group, out, out_size);
}

PlatErr plat_check_replaceable(const char* path) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return guarded([&] {
    if (path == nullptr) return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved r = plat_internal::resolve(path);
    if (r.exists) {
      struct stat st;
      if (lstat(r.path.c_str(), &st) != 0) return fail_errno(errno);
      if (S_ISDIR(st.st_mode)) return fail(PlatErr::other, EISDIR);
    } else if (!r.last_missing) {
      return fail_errno(r.missing_code);
    }
    // Replacing removes the old entry and adds the new one: both need write and search permission
    // on the directory (and a file system that may be written).
    std::string dir = plat_internal::directory_of(r.path);
    if (dir.empty()) dir = ".";
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return fail_errno(errno);
    return PlatErr::none;
  });
}
