// Open files: opening and creating with access and share modes, positional reads and writes, length,
// flushing, closing, deleting and renaming. The share-mode rules themselves are in platform_share.cpp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform_internal.h"

namespace {

using plat_internal::fail;
using plat_internal::fail_errno;
using plat_internal::fault_check;
using plat_internal::guarded;
using plat_internal::kMaxOffset;
using plat_internal::usable;


// A descriptor closed when the scope ends unless released to a handle.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) (void)close(fd_);  // a failed open path: nothing was written through it
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool valid_share(PlatShare share) {
  return share == PlatShare::read_write || share == PlatShare::none || share == PlatShare::read;
}

// Only regular files are opened: a directory, a device or a pipe is refused (a pipe would block).
PlatErr check_regular(int fd, PlatAccess access) {
  struct stat st;
  if (fstat(fd, &st) != 0) return fail_errno(errno);
  if (S_ISDIR(st.st_mode)) return fail(PlatErr::other, EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(PlatErr::other, EINVAL);
  // The read-only attribute refuses writing also to root, whom open() would let through.
  if (access == PlatAccess::read_write && (st.st_mode & 0222) == 0) return fail(PlatErr::access, EACCES);
  return PlatErr::none;
}

PlatErr make_handle(Fd& fd, std::string path, PlatAccess access, PlatShare share, PlatFile** out) {
  PlatFile* f = new (std::nothrow) PlatFile;
  if (f == nullptr) return plat_internal::fail_enomem();
  f->path = std::move(path);
  f->access = access;
  f->share = share;
  f->fd = fd.release();
  *out = f;
  return PlatErr::none;
}

// The directory of a file, for messages about a file that has no name: "." for the current one.
std::string directory_named(const std::string& path) {
  const std::string directory = plat_internal::directory_of(path);
  return directory.empty() ? "." : directory;
}

// Creates a file that must not exist: an existing file or link of that name is never opened,
// truncated or followed. With replaced set (the regular file that had the name), the new file takes
// its permission bits and, where the system allows, its owner, so that the programs that used the old
// file can use the new one. vanish: the name is removed again at once (PlatCreate::temporary).
PlatErr create_new(const std::string& path, PlatShare share, const struct stat* replaced, bool vanish,
                   PlatFile** out) {
  Fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail_errno(errno);
  // A file that is to vanish loses its name before anything else is done with it: the instant in
  // which a killed process leaves it behind is as short as it can be without an unnamed create.
  // It has no share-mode holds either: no other handle can reach a file without a name.
  if (vanish && unlink(path.c_str()) != 0) return fail_errno(errno);
  // Another process may open the new file before our holds are taken; the check stays honest.
  if (!vanish) {
    if (const PlatErr e = plat_internal::share_enter(fd.get(), PlatAccess::read_write, share, false);
        e != PlatErr::none)
      return e;
  }
  if (replaced != nullptr) {
    // Only root may give a file away; an owner may still give it to one of its own groups. The bits
    // go last: a change of owner may clear some.
    if (fchown(fd.get(), replaced->st_uid, replaced->st_gid) != 0)
      (void)fchown(fd.get(), static_cast<uid_t>(-1), replaced->st_gid);
    (void)fchmod(fd.get(), replaced->st_mode & 0777);
  }
  return make_handle(fd, vanish ? directory_named(path) : path, PlatAccess::read_write, share, out);
}

// Tests switch the unnamed create off to try the create-then-unlink of file systems that lack it.
bool unnamed_files_off = false;

// Creates a file that never has a name, in the directory of path (O_TMPFILE). PlatErr::other when the
// system or the file system cannot (the caller then creates it by name and removes the name at once).
PlatErr create_unnamed(const std::string& path, PlatShare share, PlatFile** out) {
  if (unnamed_files_off) return fail(PlatErr::other, EOPNOTSUPP);
  const std::string directory = directory_named(path);
#ifdef O_TMPFILE
  // No share-mode holds: no other handle can reach a file without a name.
  Fd fd(open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail_errno(errno);
  return make_handle(fd, directory, PlatAccess::read_write, share, out);
#else
  (void)share;
  (void)out;
  return fail(PlatErr::other, EOPNOTSUPP);
#endif
}

// Creates a file over an existing name. The directory entry goes first and the new file is created
// exclusively in its place: a symbolic link is removed, never followed, and a hard link loses only
// this name, so that nothing outside the directory is ever written through a planted link. A regular
// file must not be held open by any handle (PlatErr::sharing) and must not have the read-only
// attribute (PlatErr::access); a directory is refused (EISDIR).
PlatErr create_replacing(const std::string& path, PlatShare share, PlatFile** out) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return fail_errno(errno);
  if (S_ISDIR(st.st_mode)) return fail(PlatErr::other, EISDIR);
  const auto remove = [&] { return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno; };
  if (S_ISREG(st.st_mode)) {
    if ((st.st_mode & 0222) == 0) return fail(PlatErr::access, EACCES);
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return fail_errno(errno);
    if (const PlatErr e = plat_internal::share_when_unused(fd.get(), remove); e != PlatErr::none) return e;
    return create_new(path, share, &st, false, out);
  }
  // A symbolic link, pipe or device node: only the entry goes; no handle of ours can be open on it.
  if (const int code = remove(); code != 0) return fail_errno(code);
  return create_new(path, share, nullptr, false, out);
}

}  // namespace

PlatErr plat_open(const char* path, PlatAccess access, PlatShare share, PlatFile** out) {
  if (out != nullptr) *out = nullptr;
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return guarded([&] {
    if (path == nullptr || out == nullptr || !valid_share(share)) return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved r = plat_internal::resolve(path);
    if (!r.exists) return fail_errno(r.missing_code);
    const int mode = access == PlatAccess::read_write ? O_RDWR : O_RDONLY;
    Fd fd(open(r.path.c_str(), mode | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return fail_errno(errno);
    if (const PlatErr e = check_regular(fd.get(), access); e != PlatErr::none) return e;
    if (const PlatErr e = plat_internal::share_enter(fd.get(), access, share, false); e != PlatErr::none)
      return e;
    return make_handle(fd, r.path, access, share, out);
  });
}

PlatErr plat_create(const char* path, PlatCreate how, PlatShare share, PlatFile** out) {
  if (out != nullptr) *out = nullptr;
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return guarded([&] {
    if (path == nullptr || out == nullptr || !valid_share(share)) return fail(PlatErr::other, EINVAL);
    if (how == PlatCreate::temporary && create_unnamed(path, share, out) == PlatErr::none) return PlatErr::none;
    const plat_internal::Resolved r = plat_internal::resolve(path);
    if (r.exists) {
      if (how != PlatCreate::always) return fail(PlatErr::exists, EEXIST);
      return create_replacing(r.path, share, out);
    }
    const std::string spelled = r.last_missing ? plat_internal::new_file_path(r.path) : r.path;
    return create_new(spelled, share, nullptr, how == PlatCreate::temporary, out);
  });
}

PlatErr plat_close(PlatFile* f) {
  if (f == nullptr) return PlatErr::none;
  const int fd = f->fd;
  delete f;
  const PlatErr fault = fault_check();
  // The descriptor is closed even when the fault hook reports a failure: the handle is gone either
  // way, and a test must not leak descriptors. Linux releases it also when close() fails.
  const int rc = fd >= 0 ? close(fd) : 0;
  if (fault != PlatErr::none) return fault;
  if (rc != 0) return fail_errno(errno);
  return PlatErr::none;
}

const char* plat_file_path(const PlatFile* f) { return f != nullptr ? f->path.c_str() : ""; }

void plat_test_unnamed_files(bool on) { unnamed_files_off = !on; }
PlatAccess plat_file_access(const PlatFile* f) { return f->access; }
PlatShare plat_file_share(const PlatFile* f) { return f->share; }

PlatErr plat_read_at(PlatFile* f, std::uint64_t pos, void* buf, std::size_t len, std::size_t* got) {
  if (got != nullptr) *got = 0;
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  if (!usable(f) || got == nullptr || (buf == nullptr && len > 0)) return fail(PlatErr::other, EINVAL);
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  while (done < len && pos < kMaxOffset && done < kMaxOffset - pos) {
    const ssize_t n = pread(f->fd, p + done, len - done, static_cast<off_t>(pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      *got = done;
      return fail_errno(code);
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return PlatErr::none;
}

PlatErr plat_write_at(PlatFile* f, std::uint64_t pos, const void* buf, std::size_t len) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  if (!usable(f) || (buf == nullptr && len > 0)) return fail(PlatErr::other, EINVAL);
  if (f->access != PlatAccess::read_write) return fail(PlatErr::access, EBADF);
  if (pos > kMaxOffset || len > kMaxOffset - pos) return fail(PlatErr::other, EFBIG);
  const auto* p = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = pwrite(f->fd, p + done, len - done, static_cast<off_t>(pos + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    if (n == 0) return fail(PlatErr::disk_full, ENOSPC);  // no progress: the device is full
    done += static_cast<std::size_t>(n);
  }
  return PlatErr::none;
}

PlatErr plat_size(PlatFile* f, std::uint64_t* out) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  if (!usable(f) || out == nullptr) return fail(PlatErr::other, EINVAL);
  struct stat st;
  if (fstat(f->fd, &st) != 0) return fail_errno(errno);
  *out = static_cast<std::uint64_t>(st.st_size);
  return PlatErr::none;
}

PlatErr plat_set_size(PlatFile* f, std::uint64_t size) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  if (!usable(f)) return fail(PlatErr::other, EINVAL);
  if (f->access != PlatAccess::read_write) return fail(PlatErr::access, EBADF);
  if (size > kMaxOffset) return fail(PlatErr::other, EFBIG);
  while (ftruncate(f->fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return fail_errno(errno);
  }
  return PlatErr::none;
}

PlatErr plat_flush(PlatFile* f) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  if (!usable(f)) return fail(PlatErr::other, EINVAL);
  if (fsync(f->fd) != 0) return fail_errno(errno);
  return PlatErr::none;
}

void plat_start_writeback(PlatFile* f) {
  if (!usable(f) || f->access != PlatAccess::read_write) return;
  // Whole file (0, 0), start writing only: neither waits for pages under writeback nor for the end.
  (void)sync_file_range(f->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void plat_release_cached(PlatFile* f, std::uint64_t offset, std::uint64_t length) {
  // posix_fadvise reads a length of 0 as "to the end of the file": such a call is left out.
  if (!usable(f) || length == 0 || offset > kMaxOffset || length > kMaxOffset - offset) return;
  (void)posix_fadvise(f->fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                      POSIX_FADV_DONTNEED);
}

PlatErr plat_sync_directory_of(const char* path) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return guarded([&] {
    if (path == nullptr) return fail(PlatErr::other, EINVAL);
    std::string dir = plat_internal::directory_of(plat_internal::resolve(path).path);
    if (dir.empty()) dir = ".";
    Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return fail_errno(errno);
    if (fsync(fd.get()) != 0) return fail_errno(errno);
    return PlatErr::none;
  });
}

PlatErr plat_delete(const char* path) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return guarded([&] {
    if (path == nullptr) return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved r = plat_internal::resolve(path);
    if (!r.exists) return fail_errno(r.missing_code);
    struct stat st;
    if (lstat(r.path.c_str(), &st) != 0) return fail_errno(errno);
    if (S_ISDIR(st.st_mode)) return fail(PlatErr::access, EISDIR);
    const auto remove = [&] { return unlink(r.path.c_str()) == 0 ? 0 : errno; };
    if (!S_ISREG(st.st_mode)) {
      // A symbolic link, pipe or device: no handle of ours can be open on the entry itself.
      const int code = remove();
      return code == 0 ? PlatErr::none : fail_errno(code);
    }
    if ((st.st_mode & 0222) == 0) return fail(PlatErr::access, EACCES);
    Fd fd(open(r.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return fail_errno(errno);
    return plat_internal::share_when_unused(fd.get(), remove);
  });
}

PlatErr plat_rename(const char* from, const char* to) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return guarded([&] {
    if (from == nullptr || to == nullptr) return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved src = plat_internal::resolve(from);
    if (!src.exists) return fail_errno(src.missing_code);
    plat_internal::Resolved dst = plat_internal::resolve(to);
    if (dst.exists) return fail(PlatErr::exists, EEXIST);
    if (dst.last_missing) dst.path = plat_internal::new_file_path(dst.path);
    const auto move = [&] {
      // RENAME_NOREPLACE: a target that appeared since the check is not overwritten.
      return renameat2(AT_FDCWD, src.path.c_str(), AT_FDCWD, dst.path.c_str(), RENAME_NOREPLACE) == 0
                 ? 0
                 : errno;
    };
    struct stat st;
    if (lstat(src.path.c_str(), &st) != 0) return fail_errno(errno);
    if (!S_ISREG(st.st_mode)) {
      const int code = move();
      return code == 0 ? PlatErr::none : fail_errno(code);
    }
    Fd fd(open(src.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) return fail_errno(errno);
    return plat_internal::share_when_unused(fd.get(), move);
  });
}

PlatErr plat_open_append(const char* path, PlatShare share, PlatFile** out, bool* created) {
  if (out != nullptr) *out = nullptr;
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return guarded([&] {
    if (path == nullptr || out == nullptr || created == nullptr || !valid_share(share))
      return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved r = plat_internal::resolve(path);
    if (!r.exists) {
      const std::string spelled = r.last_missing ? plat_internal::new_file_path(r.path) : r.path;
      const PlatErr e = create_new(spelled, share, nullptr, false, out);
      if (e == PlatErr::none) *created = true;
      return e;
    }
    Fd fd(open(r.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return fail_errno(errno);
    if (const PlatErr e = check_regular(fd.get(), PlatAccess::read_write); e != PlatErr::none) return e;
    if (const PlatErr e = plat_internal::share_enter(fd.get(), PlatAccess::read_write, share, false);
        e != PlatErr::none)
      return e;
    *created = false;
    return make_handle(fd, r.path, PlatAccess::read_write, share, out);
  });
}
