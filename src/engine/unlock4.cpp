// Releasing data-file locks, and what unlockAuto releases before a new lock.
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/data4internal.h"
#include "engine/error4.h"
#include "engine/file4.h"
#include "engine/lock4.h"

namespace {

// Keeps the first negative result.
void keep(int* first, int rc) {
  // Every step still runs; later errors are dropped so the caller sees the first one.
  if (rc < 0 && *first == 0) *first = rc;
}

// Releasing the file or append lock: an unshared file gets its record count written back, a changed
// file its date; the cached count is unknown afterwards, as another process may now append.
int releaseWhole(TABLE4* data, LOCK4HOLDER* holder, std::uint64_t off, std::uint64_t len) {
  TABLEFILE4* d = data->dataFile;
  int first = 0;
  // The header is written only for an unshared, writable file whose count is known (numRecs >= 0).
  if (dfile4unshared(d) && d->header.numRecs >= 0 && !d->file.isReadOnly) keep(&first, dfile4writeHeader(d));
  if (d->fileChanged) {
    dfile4stampDate(d);
    d->fileChanged = 0;
  }
  keep(&first, file4unlock(&d->file, off, len));
  *holder = LOCK4HOLDER{};
  d->header.numRecs = -1;
  return first;
}

int unlockFileLow(TABLE4* data) {
  TABLEFILE4* d = data->dataFile;
  // Only the handle whose serial holds the lock releases it; a lock held by another handle on the
  // same file is left alone and 0 is returned.
  if (d->locks.fileLock.serial != data->serial) return 0;
  return releaseWhole(data, &d->locks.fileLock, dfile4lockOffsetFile(d), dfile4lockLengthFile(d));
}

int unlockAppendLow(TABLE4* data) {
  TABLEFILE4* d = data->dataFile;
  if (d->locks.appendLock.serial != data->serial) return 0;
  return releaseWhole(data, &d->locks.appendLock, dfile4lockOffsetAppend(d), 1);
}

int unlockRecordLow(TABLE4* data, LOCK4* node) {
  TABLEFILE4* d = data->dataFile;
  CODE4* c4 = data->context;
  const int rc = file4unlock(&d->file, dfile4lockOffsetRecord(d, node->recNo), 1);
  // The old-record copy of the current record is marked invalid, since without the lock the record
  // on disk may change.
  if (node->recNo == data->recNum) data->recordOldValid = 0;
  l4remove(&d->locks.recordLocks, node);
  mem4freeDefault(c4->lockPool, node);
  return rc;
}

int unlockRecordsLow(TABLE4* data) {
  TABLEFILE4* d = data->dataFile;
  int first = 0;
  auto* node = static_cast<LOCK4*>(l4first(&d->locks.recordLocks));
  while (node != nullptr) {
    // The next node is taken before unlockRecordLow removes and frees this one.
    auto* next = static_cast<LOCK4*>(l4next(&d->locks.recordLocks, node));
    if (node->serial == data->serial) keep(&first, unlockRecordLow(data, node));
    node = next;
  }
  return first;
}

bool holdsIndexLock(const TABLE4* data) {
  const RING4* list = &data->dataFile->indexLocks;
  for (auto* l = static_cast<const LOCK4INDEX*>(l4first(list)); l != nullptr;
       l = static_cast<const LOCK4INDEX*>(l4next(list, l)))
    if (l->holder == data->serial) return true;
  return false;
}

bool holdsAnything(const TABLE4* data) {
  const TABLEFILE4* d = data->dataFile;
  if (d->locks.fileLock.serial == data->serial || d->locks.appendLock.serial == data->serial) return true;
  for (auto* l = static_cast<const LOCK4*>(l4first(&d->locks.recordLocks)); l != nullptr;
       l = static_cast<const LOCK4*>(l4next(&d->locks.recordLocks, l)))
    if (l->serial == data->serial) return true;
  return holdsIndexLock(data);
}

// With unlockAuto 0 the public d4unlockFile, d4unlockAppend, d4unlockRecords, d4unlockRecord and
// d4unlockData do nothing and return 0; d4unlockIndex and d4unlock do not check this.
bool autoOff(const TABLE4* data) { return data == nullptr || data->context->unlockAuto == 0; }

}  // namespace

int d4unlockFile(TABLE4* data) { return autoOff(data) ? 0 : unlockFileLow(data); }
int d4unlockAppend(TABLE4* data) { return autoOff(data) ? 0 : unlockAppendLow(data); }
int d4unlockRecords(TABLE4* data) { return autoOff(data) ? 0 : unlockRecordsLow(data); }

int d4unlockRecord(TABLE4* data, std::int32_t recNo) {
  if (autoOff(data)) return 0;
  TABLEFILE4* d = data->dataFile;
  for (auto* l = static_cast<LOCK4*>(l4first(&d->locks.recordLocks)); l != nullptr;
       l = static_cast<LOCK4*>(l4next(&d->locks.recordLocks, l)))
    if (l->recNo == recNo && l->serial == data->serial) return unlockRecordLow(data, l);
  return 0;
}

int d4unlockData(TABLE4* data) {
  if (autoOff(data)) return 0;
  int first = 0;
  keep(&first, unlockFileLow(data));
  keep(&first, unlockAppendLow(data));
  keep(&first, unlockRecordsLow(data));
  return first;
}

int d4unlockIndex(TABLE4* data) {
  if (data == nullptr) return 0;
  int first = 0;
  RING4* list = &data->dataFile->indexLocks;
  for (auto* l = static_cast<LOCK4INDEX*>(l4first(list)); l != nullptr;
       l = static_cast<LOCK4INDEX*>(l4next(list, l))) {
    if (l->holder != data->serial) continue;
    // Each index's pending blocks are flushed before its lock is released.
    keep(&first, index4flush(l->index));
    keep(&first, file4unlock(l->file, dfile4lockOffsetIndex(data->dataFile), 1));
    l->holder = 0;
  }
  return first;
}

// Runs d4update first, so a changed record and the header are written while the locks are still
// held. It returns -1 when the context is in error afterwards, and otherwise d4update's result.
int d4unlock(TABLE4* data) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4unlock);
  if (data->dataFile == nullptr || !holdsAnything(data)) return 0;
  CODE4* c4 = data->context;
  const short saved = c4->unlockAuto;
  const bool keepIndex = saved == 0 && data->dataFile->locks.fileLock.serial == data->serial;
  // Sets unlockAuto to 1 for the duration, so the unlockAuto-gated helpers really release. The
  // index locks stay only when unlockAuto was 0 and this handle holds the file lock.
  if (saved == 0) c4->unlockAuto = 1;
  const int rc = d4update(data);
  int first = 0;
  keep(&first, d4unlockData(data));
  if (data->dataFile->memoFile != nullptr) keep(&first, memo4fileUnlock(data->dataFile));
  if (!keepIndex) keep(&first, d4unlockIndex(data));
  c4->unlockAuto = saved;
  if (c4->errorCode < 0) return -1;
  return rc;
}

int code4unlock(CODE4* c4) {
  if (c4 == nullptr) return error4raise(nullptr, kErrParmNull, loc4::code4unlock);
  int first = 0;
  for (auto* h = static_cast<TABLE4*>(l4first(&c4->dataList)); h != nullptr;
       h = static_cast<TABLE4*>(l4next(&c4->dataList, h)))
    keep(&first, d4unlock(h));
  return first;
}

// Mode 1 unlocks every handle in the context. Mode 2 unlocks only this handle; before a record
// lock it keeps the file lock and memo lock and releases the index, record and append locks. Any
// other mode releases nothing.
int d4unlockAuto(TABLE4* data, int forRecordLock) {
  CODE4* c4 = data->context;
  switch (c4->unlockAuto) {
    case 1: return code4unlock(c4);
    case 2:
      if (forRecordLock) {
        int first = 0;
        keep(&first, d4unlockIndex(data));
        keep(&first, unlockRecordsLow(data));
        keep(&first, unlockAppendLow(data));
        return first;
      }
      return d4unlock(data);
    default: return 0;
  }
}

// Ignores unlockAuto and does not call d4update, so a changed record is not written here.
int dfile4unlockAll(TABLE4* data) {
  int first = 0;
  keep(&first, unlockFileLow(data));
  keep(&first, unlockAppendLow(data));
  keep(&first, unlockRecordsLow(data));
  if (data->dataFile->memoFile != nullptr) keep(&first, memo4fileUnlock(data->dataFile));
  keep(&first, d4unlockIndex(data));
  return first;
}
