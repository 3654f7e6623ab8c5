// Locking the index files of a data file: all of them or none, so that keys of every tag can be
// changed together. A refused index file releases those taken in the same pass, then the whole pass
// is retried as the context's lockRetries and lockRetryDelay say.
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/file4.h"
#include "engine/index/index4.h"
#include "engine/lock4.h"
#include "platform/platform.h"

namespace {

// One pass over the index files; 0 when all are held by the handle afterwards.
int lockPass(TABLE4* data) {
  TABLEFILE4* d = data->dataFile;
  RING4* list = &d->indexLocks;
  int rc = 0;
  for (auto* l = static_cast<LOCK4INDEX*>(l4first(list)); l != nullptr && rc == 0;
       l = static_cast<LOCK4INDEX*>(l4next(list, l))) {
    if (l->holder == data->serial) continue;
    if (l->holder != 0) {
      rc = kRetLocked;
      break;
    }
    rc = file4lock(l->file, dfile4lockOffsetIndex(d), 1);
    if (rc != 0) break;
    l->holder = data->serial;
    rc = i4versionCheck(l->index);
    // The version check leaves the index's end of file as the disk has it (read again when another
    // process changed the file, else what this process last wrote), so it costs no further call.
    l->lengthAtLock = l->index != nullptr && l->index->eof > 0 ? l->index->eof : file4len(l->file);
  }
  return rc;
}

}  // namespace

int d4lockIndex(TABLE4* data) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::index4lock);
  CODE4* c4 = data->context;
  if (c4->errorCode < 0) return kErrUnacknowledged;
  const int saved = c4->lockRetries;
  int attempts = saved == 0 ? 1 : saved;
  c4->lockRetries = 1;
  int rc;
  for (;;) {
    rc = lockPass(data);
    if (rc == 0) break;
    const int unlock_rc = d4unlockIndex(data);  // all or none
    if (rc < 0) break;
    if (unlock_rc < 0) {
      rc = unlock_rc;
      break;
    }
    if (attempts == 1) break;
    if (attempts > 1) --attempts;
    plat_sleep_ms(static_cast<std::uint32_t>(c4->lockRetryDelay > 0 ? c4->lockRetryDelay : 0) * 10u);
  }
  c4->lockRetries = saved;
  return rc;
}
