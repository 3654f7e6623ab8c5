// Byte-range locks on a DISKFILE4, with the engine's retries.
#include <cstdint>

#include "engine/code4.h"
#include "engine/error4.h"
#include "engine/file4.h"
#include "platform/platform.h"

namespace {

const char* shownName(const DISKFILE4* f) { return f->displayName != nullptr ? f->displayName : f->name; }

// Locks exist only between sharing users: a file that this process opened read-only, exclusively or
// deny-write cannot be written by anyone else, so it places none.
bool needsLocks(const DISKFILE4* f) { return !f->isReadOnly && f->shareMode == 0; }

}  // namespace

int file4lock(DISKFILE4* file, std::uint64_t position, std::uint64_t length) {
  if (file == nullptr) return error4raise(nullptr, kErrParmNull, loc4::file4lock);
  if (!needsLocks(file)) return 0;
  CODE4* c4 = file->context;
  if (file->handle == nullptr) return error4raiseText(c4, kErrParm, loc4::lockUnopened, shownName(file));
  if (c4->errorCode < 0) return kErrUnacknowledged;
  int attempts = c4->lockRetries == 0 ? 1 : c4->lockRetries;  // negative: without end
  for (;;) {
    ++file->lockAttempts;
    const PlatErr e = plat_lock(file->handle, position, length);
    if (e == PlatErr::none) return 0;
    if (e != PlatErr::lock_conflict) return error4raiseText(c4, kErrLock, loc4::file4lock, shownName(file));
    if (attempts == 1) return kRetLocked;
    if (attempts > 1) --attempts;
    plat_sleep_ms(static_cast<std::uint32_t>(c4->lockRetryDelay > 0 ? c4->lockRetryDelay : 0) * 10u);
  }
}

int file4unlock(DISKFILE4* file, std::uint64_t position, std::uint64_t length) {
  if (file == nullptr) return error4raise(nullptr, kErrParmNull, loc4::file4unlock);
  if (!needsLocks(file)) return 0;
  if (file->handle == nullptr || plat_unlock(file->handle, position, length) != PlatErr::none)
    return error4raiseText(file->context, kErrUnlock, loc4::file4unlock, shownName(file));
  return 0;
}
