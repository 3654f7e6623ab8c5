// Free space on the file system that holds a path.
#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/platform_internal.h"

PlatErr plat_free_space(const char* path, std::uint64_t* out) {
  if (const PlatErr e = plat_internal::fault_check(); e != PlatErr::none) return e;
  return plat_internal::guarded([&] {
    if (path == nullptr || out == nullptr) return plat_internal::fail_errno(EINVAL);
    struct statvfs info {};
    if (statvfs(path, &info) != 0) return plat_internal::fail_errno(errno);
    // A file system that counts no blocks (a pseudo file system, some network mounts) cannot tell.
    if (info.f_blocks == 0 || info.f_frsize == 0) return plat_internal::fail_errno(ENOSYS);
    *out = static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
    return PlatErr::none;
  });
}
