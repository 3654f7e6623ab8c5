// Share modes: one file open through several handles, with the rules of the system we replace.
//
//   Windows does                       Linux does                  we do
//   -------------------------------    ------------------------    -----------------------------------
//   an open names an access (read,     open() knows access only    each handle holds shared (read)
//   read+write) and a share mode       and never refuses an open   locks on sentinel bytes that say
//   (what others may do meanwhile)     because of another one      what it does and what it denies
//   an open that conflicts with any    -                           before taking its holds, an open
//   open handle fails: sharing                                     tests the sentinels of the others
//   violation                                                      (F_OFD_GETLK) and fails: sharing
//   deleting or replacing a file       unlink() and O_TRUNC        delete and create-over test for any
//   that is open fails                 always succeed              hold first and fail: sharing
//   holds end with the handle or the   -                           OFD locks belong to one open file
//   process                                                        and vanish with it or its process
//
// The sentinel bytes lie far beyond any offset that data or byte-range locks use:
//
//   offset                    held by every handle that ...
//   kSentinelBase + 0         has read access (every handle)
//   kSentinelBase + 1         has write access
//   kSentinelBase + 2         denies read to others   (share mode 1)
//   kSentinelBase + 3         denies write to others  (share modes 1 and 2)
//
// A new open with access A and share S conflicts, as on Windows, when A asks for what an open handle
// denies (read: byte 2 held; write: byte 3 held) or S denies what an open handle has (deny read: byte
// 0 held; deny write: byte 1 held). A write-lock probe with F_OFD_GETLK on a byte reports whether any
// other open file holds it; the new descriptor holds nothing yet, so every hold it sees is another's.
//
// The test and the taking of the holds must be one step, or two openers could both pass the test and
// then both hold the file. They run under the gate: an exclusive flock() on the file, held only for
// those few calls. flock() is used rather than an exclusive lock on a fifth byte because a descriptor
// opened for reading only may not take an exclusive fcntl lock (EBADF), and exclusive opens for
// reading are common (exclude.lok). flock() and fcntl() locks do not interact on Linux, flock() locks
// also belong to one open file, and nothing else in this program uses flock(). It is the one place
// where the layer waits for another process, and only for those few calls.
//
// A file unlinked between our open() and the gate (a delete that won the race) is noticed by its link
// count and reported as not found, as the open would have been a moment later.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform_internal.h"

namespace {

using plat_internal::fail;
using plat_internal::fail_errno;

constexpr off_t kSentinelBase = static_cast<off_t>(kPlatLockLimit);
// The sentinels, by their distance from kSentinelBase.
enum Sentinel : int { kHasRead = 0, kHasWrite = 1, kDeniesRead = 2, kDeniesWrite = 3, kSentinelCount = 4 };

// Whether another open file holds any lock on [off, off + len). 0 or an errno value.
int probe(int fd, off_t off, off_t len, bool* held) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return errno;
  *held = fl.l_type != F_UNLCK;
  return 0;
}

int hold(int fd, off_t off, off_t len) {
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = off;
  fl.l_len = len;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

// Calls act(offset, length) for each run of neighbouring sentinels whose flag is set, in one call a
// run: a probe over a range reports a hold on any byte of it, and neighbouring holds are one lock to
// the system either way. Stops at the first failure.
template <class Act>
PlatErr for_each_run(const bool* flags, Act act) {
  for (int i = 0; i < kSentinelCount;) {
    int n = 0;
    while (i + n < kSentinelCount && flags[i + n]) ++n;
    if (n == 0) {
      ++i;
      continue;
    }
    if (const PlatErr e = act(kSentinelBase + i, static_cast<off_t>(n)); e != PlatErr::none) return e;
    i += n;
  }
  return PlatErr::none;
}

// The share-mode check itself; runs under the gate.
PlatErr check_and_hold(int fd, PlatAccess access, PlatShare share, bool replace) {
  struct stat st;
  if (fstat(fd, &st) != 0) return fail_errno(errno);
  if (st.st_nlink == 0) return fail(PlatErr::not_found, ENOENT);

  const bool writes = access == PlatAccess::read_write;
  const bool denies_read = share == PlatShare::none;
  const bool denies_write = share != PlatShare::read_write;

  // The bytes whose holders would refuse this open (replacing: any holder at all refuses it).
  bool test[kSentinelCount];
  test[kHasRead] = denies_read || replace;
  test[kHasWrite] = denies_write || replace;
  test[kDeniesRead] = true;  // every handle reads
  test[kDeniesWrite] = writes || replace;
  const PlatErr refused = for_each_run(test, [fd](off_t off, off_t len) {
    bool held = false;
    if (const int code = probe(fd, off, len, &held); code != 0) return fail_errno(code);
    return held ? fail(PlatErr::sharing, kPlatSharingCode) : PlatErr::none;
  });
  if (refused != PlatErr::none) return refused;

  // The bytes that describe this handle.
  bool take[kSentinelCount];
  take[kHasRead] = true;
  take[kHasWrite] = writes;
  take[kDeniesRead] = denies_read;
  take[kDeniesWrite] = denies_write;
  const PlatErr held = for_each_run(take, [fd](off_t off, off_t len) {
    const int code = hold(fd, off, len);
    return code != 0 ? fail_errno(code) : PlatErr::none;
  });
  if (held != PlatErr::none) return held;
  if (replace && ftruncate(fd, 0) != 0) return fail_errno(errno);
  return PlatErr::none;
}

}  // namespace

namespace plat_internal {

PlatErr gate_lock(int fd) {
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return fail_errno(errno);
  }
  return PlatErr::none;
}

void gate_unlock(int fd) {
  // Cannot fail on a descriptor that holds the lock; closing it would release it anyway.
  (void)flock(fd, LOCK_UN);
}

PlatErr any_holder(int fd, bool* held) {
  if (const int code = probe(fd, kSentinelBase, kSentinelCount, held); code != 0) return fail_errno(code);
  return PlatErr::none;
}

PlatErr share_enter(int fd, PlatAccess access, PlatShare share, bool replace) {
  if (const PlatErr e = gate_lock(fd); e != PlatErr::none) return e;
  const PlatErr e = check_and_hold(fd, access, share, replace);
  gate_unlock(fd);
  return e;
}

}  // namespace plat_internal
