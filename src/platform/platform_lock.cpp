// Byte-range locks: exclusive locks on ranges of a file that never wait.
//
//   Windows does                        Linux does                        we do
//   --------------------------------    ------------------------------    ----------------------------
//   LockFile: exclusive, fails at       fcntl record locks belong to      F_OFD_SETLK with F_WRLCK:
//   once on a conflict with any         the process (two descriptors of   the lock belongs to one open
//   other handle, also of the same      one process never conflict, and   file, so two handles of one
//   process                             closing either drops both);       process conflict and closing
//                                       OFD locks belong to the open      one spares the other's locks
//                                       file
//   a handle may not lock a range       a lock overlapping one's own      each handle keeps the ranges
//   that overlaps one it holds          lock merges with it silently      it holds; an overlap is a
//                                                                         conflict, refused before
//                                                                         fcntl is called
//   UnlockFile must name exactly a      unlocking any range splits or     unlock must name a held
//   locked range                        shrinks what is held              range exactly
//
// Nothing is ever waited for: a conflict is reported at once, and the engine's retry loop decides
// whether to try again after a sleep. The locks are advisory; they only keep apart programs that lock
// the same offsets. The bytes from kPlatLockLimit up are the share-mode sentinels and refused here.
#include <fcntl.h>

#include <cerrno>

#include "platform/platform_internal.h"

namespace {

using plat_internal::fail;
using plat_internal::fail_errno;

bool overlaps(const PlatLockRange& r, std::uint64_t off, std::uint64_t len) {
  return off < r.off + r.len && r.off < off + len;
}

int set_lock(int fd, short type, std::uint64_t off, std::uint64_t len) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(off);
  fl.l_len = static_cast<off_t>(len);
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

PlatErr check_range(const PlatFile* f, std::uint64_t off, std::uint64_t len) {
  if (f == nullptr || f->fd < 0) return fail(PlatErr::other, EINVAL);
  if (len == 0 || off >= kPlatLockLimit || len > kPlatLockLimit - off) return fail(PlatErr::other, EINVAL);
  return PlatErr::none;
}

}  // namespace

PlatErr plat_lock(PlatFile* f, std::uint64_t off, std::uint64_t len) {
  if (const PlatErr e = plat_internal::fault_check(); e != PlatErr::none) return e;
  if (const PlatErr e = check_range(f, off, len); e != PlatErr::none) return e;
  if (f->access != PlatAccess::read_write) return fail(PlatErr::access, EBADF);
  for (const PlatLockRange& r : f->locks) {
    if (overlaps(r, off, len)) return fail(PlatErr::lock_conflict, kPlatLockCode);
  }
  return plat_internal::guarded([&] {
    f->locks.reserve(f->locks.size() + 1);  // may throw: before the lock, so nothing is left to undo
    if (const int code = set_lock(f->fd, F_WRLCK, off, len); code != 0) {
      if (code == EAGAIN || code == EACCES) return fail(PlatErr::lock_conflict, kPlatLockCode);
      return fail_errno(code);
    }
    f->locks.push_back(PlatLockRange{off, len});
    return PlatErr::none;
  });
}

PlatErr plat_unlock(PlatFile* f, std::uint64_t off, std::uint64_t len) {
  if (const PlatErr e = plat_internal::fault_check(); e != PlatErr::none) return e;
  if (const PlatErr e = check_range(f, off, len); e != PlatErr::none) return e;
  for (auto it = f->locks.begin(); it != f->locks.end(); ++it) {
    if (it->off != off || it->len != len) continue;
    if (const int code = set_lock(f->fd, F_UNLCK, off, len); code != 0) return fail_errno(code);
    f->locks.erase(it);
    return PlatErr::none;
  }
  return fail(PlatErr::other, EINVAL);
}
