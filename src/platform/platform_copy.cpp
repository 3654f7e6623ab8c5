// Copying a range of one open file into another inside the kernel (copy_file_range), falling back to
// reads and writes through a buffer where the kernel cannot (another file system, an old kernel, a
// file system without support).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/platform_internal.h"

namespace {

using plat_internal::fail;
using plat_internal::fail_errno;
using plat_internal::fault_check;
using plat_internal::guarded;
using plat_internal::kMaxOffset;
using plat_internal::usable;

constexpr std::size_t kStep = std::size_t{1} << 30;       // bytes asked of one copy_file_range call
constexpr std::size_t kBufferSize = std::size_t{1} << 20;  // the fallback's buffer

// The fallback: through a buffer, from *done on. Reads past the end of `from` stop short with EIO.
PlatErr copy_buffered(PlatFile* from, std::uint64_t from_pos, PlatFile* to, std::uint64_t to_pos,
                      std::uint64_t len, std::uint64_t* done) {
  return guarded([&]() -> PlatErr {
    std::vector<unsigned char> buffer(kBufferSize);
    while (*done < len) {
      const std::size_t want = len - *done < kBufferSize ? static_cast<std::size_t>(len - *done) : kBufferSize;
      const ssize_t n = pread(from->fd, buffer.data(), want, static_cast<off_t>(from_pos + *done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail_errno(errno);
      }
      if (n == 0) return fail(PlatErr::other, EIO);  // the source is shorter than the range
      std::size_t written = 0;
      while (written < static_cast<std::size_t>(n)) {
        const ssize_t w = pwrite(to->fd, buffer.data() + written, static_cast<std::size_t>(n) - written,
                                 static_cast<off_t>(to_pos + *done + written));
        if (w < 0) {
          if (errno == EINTR) continue;
          return fail_errno(errno);
        }
        if (w == 0) return fail(PlatErr::disk_full, ENOSPC);
        written += static_cast<std::size_t>(w);
      }
      *done += static_cast<std::uint64_t>(n);
    }
    return PlatErr::none;
  });
}

}  // namespace

PlatErr plat_copy_range(PlatFile* from, std::uint64_t from_pos, PlatFile* to, std::uint64_t to_pos,
                        std::uint64_t len) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  if (!usable(from) || !usable(to) || from == to) return fail(PlatErr::other, EINVAL);
  if (to->access != PlatAccess::read_write) return fail(PlatErr::access, EBADF);
  if (from_pos > kMaxOffset || len > kMaxOffset - from_pos || to_pos > kMaxOffset ||
      len > kMaxOffset - to_pos)
    return fail(PlatErr::other, EFBIG);
  std::uint64_t done = 0;
  while (done < len) {
    auto in = static_cast<off_t>(from_pos + done);
    auto out = static_cast<off_t>(to_pos + done);
    const std::size_t want = len - done < kStep ? static_cast<std::size_t>(len - done) : kStep;
    const ssize_t n = copy_file_range(from->fd, &in, to->fd, &out, want, 0);
    if (n < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      // Not possible between these two files here: copy the rest through a buffer.
      if (code == EXDEV || code == ENOSYS || code == EOPNOTSUPP || code == EINVAL || code == ETXTBSY)
        return copy_buffered(from, from_pos, to, to_pos, len, &done);
      return fail_errno(code);
    }
    if (n == 0) return fail(PlatErr::other, EIO);  // the source is shorter than the range
    done += static_cast<std::uint64_t>(n);
  }
  return PlatErr::none;
}

PlatErr plat_copy_range_releasing(PlatFile* from, std::uint64_t from_pos, PlatFile* to,
                                  std::uint64_t to_pos, std::uint64_t len, std::uint64_t step) {
  if (step == 0 || step > len) step = len;
  const std::uint64_t page = plat_internal::page_size();
  std::uint64_t done = 0;
  // Pages wholly below this were given up (or lie before the range).
  std::uint64_t released = from_pos;
  do {
    const std::uint64_t n = len - done < step ? len - done : step;
    if (const PlatErr e = plat_copy_range(from, from_pos + done, to, to_pos + done, n);
        e != PlatErr::none)
      return e;
    // The kernel's copy holds on to the last pages it moved until its next copy: those of this step
    // are asked for again after the next one (a page cut by a step's end, too).
    plat_release_cached(from, released, from_pos + done + n - released);
    released = std::max(released, (from_pos + done) / page * page);
    done += n;
  } while (done < len);
  return PlatErr::none;
}
