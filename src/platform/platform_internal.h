// What the platform layer's own files share: the open-file record, the recording of failures, the
// fault hook's check and the case-insensitive path lookup. Not for use outside src/platform/.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"

// One byte-range lock held through a handle.
struct PlatLockRange {
  std::uint64_t off;
  std::uint64_t len;
};

struct PlatFile {
  int fd = -1;
  PlatAccess access = PlatAccess::read;
  PlatShare share = PlatShare::read_write;
  std::string path;                   // as found on disk
  std::vector<PlatLockRange> locks;   // the ranges this handle holds, in the order taken
};

namespace plat_internal {

// The largest file offset the system takes.
inline constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// Whether a handle is open.
inline bool usable(const PlatFile* f) { return f != nullptr && f->fd >= 0; }

// The size of the system's memory pages: the unit in which cached file pages are given up.
inline std::uint64_t page_size() {
  static const auto size = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Records a failure as the thread's last error and returns its class.
PlatErr fail(PlatErr err, int code);
// Records an errno failure, classified by the errno table.
PlatErr fail_errno(int code);

// Counts one call for the fault hook. Returns PlatErr::none, or the armed error (already recorded as
// the last error) when this call is the one that must fail.
PlatErr fault_check();

PlatErr fail_enomem() noexcept;

// Runs body, turning an allocation failure into PlatErr::other with ENOMEM: nothing here throws.
template <class Body>
PlatErr guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return fail_enomem();
  }
}

// A path as found on disk (see platform.h). exists: the whole path names an entry. When it does not,
// missing_code is the errno of the first component that could not be found (ENOENT, ENOTDIR, EACCES,
// ...) and last_missing tells whether that component was the last one (its directory exists).
struct Resolved {
  std::string path;
  bool exists = false;
  bool last_missing = false;
  int missing_code = 0;
};
Resolved resolve(const char* path);

// The entry of dir that matches name without regard to case, as scan (a full scan of dir) finds it:
// 0 and the entry in *found, ENOENT when none matches, else the errno of the scan. The answer is kept
// for kept_lookup while the directory is unchanged (platform_lookup_cache.cpp); the caller asks
// kept_lookup first.
int lookup_ignoring_case(const std::string& dir, const std::string& name, std::string* found,
                         int (*scan)(const std::string&, const std::string&, std::string*));
// The kept answer for name in dir when there is one and dir is unchanged since (one stat() of dir,
// made only when an answer for name is kept): true, with *code and *found as lookup_ignoring_case
// gives them. The exact spelling need not be tried then: it did not exist when the answer was kept.
bool kept_lookup(const std::string& dir, const std::string& name, int* code, std::string* found);
// For tests: the scans made so far, and the age in seconds that a directory's last change must have
// before answers for it are kept (3; a negative age keeps every answer). Setting it drops every answer.
std::uint64_t lookup_scans();
void set_lookup_trust_age(int seconds);

// The path under which a file that does not exist yet is created or renamed to: path (resolved, its
// last component missing) with that component spelled after its neighbours (see platform.h).
std::string new_file_path(const std::string& path);

// The path a message shows for path: resolved, and a missing last component spelled as a new file.
std::string display_path(const char* path);

// Copies text into a caller's buffer; PlatErr::other (ERANGE) when it does not fit.
PlatErr copy_out(const std::string& text, char* out, std::size_t out_size);

// The directory part of a path ("" for a bare name, "/" for a name directly under the root).
std::string directory_of(const std::string& path);

// --- share modes (platform_share.cpp) ---

// Enters a new handle on fd into the file's share-mode bookkeeping: under the gate, checks that an
// open with this access and share mode agrees with every handle open on the file (with replace set:
// that no handle at all is open, and then truncates the file), and takes this handle's holds. The
// holds vanish when fd is closed. A file unlinked since fd was opened gives PlatErr::not_found.
PlatErr share_enter(int fd, PlatAccess access, PlatShare share, bool replace);

// Runs op (which removes or renames the file fd is open on) under the gate when no handle holds the
// file open; PlatErr::sharing without running it otherwise. op returns 0 or an errno value.
template <class Op>
PlatErr share_when_unused(int fd, Op&& op);

PlatErr gate_lock(int fd);
void gate_unlock(int fd);
PlatErr any_holder(int fd, bool* held);

template <class Op>
PlatErr share_when_unused(int fd, Op&& op) {
  if (const PlatErr e = gate_lock(fd); e != PlatErr::none) return e;
  bool held = false;
  PlatErr e = any_holder(fd, &held);
  if (e == PlatErr::none && held) e = fail(PlatErr::sharing, kPlatSharingCode);
  if (e == PlatErr::none) {
    const int code = op();
    if (code != 0) e = fail_errno(code);
  }
  gate_unlock(fd);
  return e;
}

}  // namespace plat_internal
