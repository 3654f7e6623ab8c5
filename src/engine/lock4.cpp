// Taking data-file locks: record, append and file locks, with the in-process bookkeeping of
// TABLEFILE4 (who holds what) in front of the byte-range locks between processes.
#include "engine/lock4.h"

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/data4internal.h"
#include "engine/error4.h"
#include "engine/file4.h"

namespace {

enum class Layout { ascending, descending, high };

Layout layoutOf(const TABLEFILE4* d) {
  if (d->context->lockRegionHigh != 0) return Layout::high;
  if ((d->flags & kDbfFlagProductionIndex) || d->header.version == kDbfVersionExtended)
    return Layout::descending;
  return Layout::ascending;
}

std::uint64_t high(const TABLEFILE4* d) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(d->context->lockRegionHigh)) << 32;
}

const char* aliasOf(CODE4* c4, int serial) {
  for (auto* h = static_cast<TABLE4*>(l4first(&c4->dataList)); h != nullptr;
       h = static_cast<TABLE4*>(l4next(&c4->dataList, h)))
    if (h->serial == serial) return h->alias;
  return nullptr;
}

// Notes who refused a lock (kind: -1 file, 0 append, -2 some record, else the record number) and
// answers as the context's retry setting says: -50 when it would wait for ever on a lock that this
// very process holds, else 50 at once.
int conflict(TABLE4* data, LOCK4HOLDER holder, int kind, bool inProcess) {
  CODE4* c4 = data->context;
  TABLEFILE4* d = data->dataFile;
  d->locks.conflict = holder;
  c4->lockedKind = kind;
  c4->lockedAlias = inProcess ? aliasOf(c4, holder.serial) : nullptr;
  if (inProcess && c4->lockRetries == WAIT4EVER)
    return error4raiseText(c4, kErrLock, loc4::waitForeverConflict, data->alias);
  return kRetLocked;
}

bool heldByOther(const LOCK4HOLDER& h, int serial) { return h.serial != 0 && h.serial != serial; }

LOCK4* findRecordLock(const TABLEFILE4* d, std::int32_t recNo) {
  for (auto* l = static_cast<LOCK4*>(l4first(&d->locks.recordLocks)); l != nullptr;
       l = static_cast<LOCK4*>(l4next(&d->locks.recordLocks, l))) {
    if (l->recNo == recNo) return l;
    if (l->recNo > recNo) break;
  }
  return nullptr;
}

// Inserts the node before the first one with a higher record number.
void insertSorted(TABLEFILE4* d, LOCK4* node) {
  RING4* list = &d->locks.recordLocks;
  LOCK4* after = nullptr;
  for (auto* l = static_cast<LOCK4*>(l4first(list)); l != nullptr; l = static_cast<LOCK4*>(l4next(list, l))) {
    if (l->recNo > node->recNo) break;
    after = l;
  }
  if (after == nullptr) {
    // Becomes the first node: after the last one in the circle, without becoming the last.
    if (list->lastNode == nullptr) {
      l4add(list, node);
    } else {
      RINGLINK4* last = list->lastNode;
      l4addAfter(list, last, node);
      list->lastNode = last;
    }
  } else {
    l4addAfter(list, after, node);
  }
}

int inErrorState(TABLE4* data) { return data->context->errorCode < 0; }

}  // namespace

std::uint64_t dfile4lockOffsetRecord(const TABLEFILE4* d, std::int32_t recNo) {
  switch (layoutOf(d)) {
    case Layout::high: return high(d) | static_cast<std::uint32_t>(recNo);
    case Layout::descending: return kLockDescendingTop - static_cast<std::uint64_t>(recNo);
    case Layout::ascending: break;
  }
  return kLockBase + std::uint64_t{d->headerLen} +
         static_cast<std::uint64_t>(recNo - 1) * static_cast<std::uint64_t>(d->recWidth);
}

std::uint64_t dfile4lockOffsetAppend(const TABLEFILE4* d) {
  switch (layoutOf(d)) {
    case Layout::high: return high(d);
    case Layout::descending: return kLockDescendingTop;
    case Layout::ascending: break;
  }
  return kLockBase;
}

std::uint64_t dfile4lockOffsetFile(const TABLEFILE4* d) {
  return layoutOf(d) == Layout::high ? high(d) : kLockBase;
}

std::uint64_t dfile4lockLengthFile(const TABLEFILE4* d) {
  return layoutOf(d) == Layout::high ? kLockHighFileLength : kLockFileLength;
}

std::uint64_t dfile4lockOffsetIndex(const TABLEFILE4* d) { return high(d) | kLockIndexOffset; }

std::uint64_t dfile4lockOffsetMemo(const TABLEFILE4* d) { return high(d) | kLockMemoOffset; }

int dfile4unshared(const TABLEFILE4* d) { return d->file.shareMode != 0 ? 1 : 0; }

int dfile4lockTestFile(const TABLEFILE4* d, int serial) {
  if (dfile4unshared(d)) return 1;
  return serial == 0 ? d->locks.fileLock.serial != 0 : d->locks.fileLock.serial == serial;
}

int dfile4lockTestAppend(const TABLEFILE4* d, int serial) {
  if (dfile4lockTestFile(d, serial)) return 1;
  return serial == 0 ? d->locks.appendLock.serial != 0 : d->locks.appendLock.serial == serial;
}

int dfile4lockTestRecord(const TABLEFILE4* d, std::int32_t recNo, int serial) {
  if (dfile4lockTestFile(d, serial)) return 1;
  const LOCK4* l = findRecordLock(d, recNo);
  return l != nullptr && (serial == 0 || l->serial == serial);
}

int d4lockTest(TABLE4* data, std::int32_t recNo) {
  if (data == nullptr || data->dataFile == nullptr) return 0;
  return dfile4lockTestRecord(data->dataFile, recNo, data->serial);
}

int d4lock(TABLE4* data, std::int32_t recNo) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4lock);
  CODE4* c4 = data->context;
  if (recNo <= 0) return error4raise(c4, kErrParm, loc4::d4lock);
  if (inErrorState(data)) return kErrUnacknowledged;
  TABLEFILE4* d = data->dataFile;
  if (dfile4lockTestRecord(d, recNo, data->serial)) return 0;
  int rc = d4unlockAuto(data, 1);
  if (rc < 0) return rc;
  if (heldByOther(d->locks.fileLock, data->serial)) return conflict(data, d->locks.fileLock, -1, true);
  if (const LOCK4* other = findRecordLock(d, recNo))
    return conflict(data, LOCK4HOLDER{other->serial, other->client}, recNo, true);
  rc = file4lock(&d->file, dfile4lockOffsetRecord(d, recNo), 1);
  if (rc == kRetLocked) return conflict(data, LOCK4HOLDER{}, recNo, false);
  if (rc != 0) return rc;
  if (c4->lockPool == nullptr)
    c4->lockPool = mem4createDefault(c4, c4->memStartLock, sizeof(LOCK4), c4->memExpandLock, 0);
  auto* node = c4->lockPool != nullptr ? static_cast<LOCK4*>(mem4allocFor(c4->lockPool, c4)) : nullptr;
  if (node == nullptr) {
    (void)file4unlock(&d->file, dfile4lockOffsetRecord(d, recNo), 1);  // out of memory is reported
    return error4raise(c4, kErrMemory, loc4::d4lock);
  }
  node->recNo = recNo;
  node->serial = data->serial;
  node->client = data->serial;
  insertSorted(d, node);
  return 0;
}

int d4lockAppend(TABLE4* data) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4lockAppend);
  if (inErrorState(data)) return kErrUnacknowledged;
  TABLEFILE4* d = data->dataFile;
  if (d->locks.appendLock.serial == data->serial || d->locks.fileLock.serial == data->serial) return 0;
  if (d4unlockAuto(data, 0) < 0) return kErrUnlock;
  if (!dfile4unshared(d)) {
    if (heldByOther(d->locks.fileLock, data->serial)) return conflict(data, d->locks.fileLock, -1, true);
    if (heldByOther(d->locks.appendLock, data->serial)) return conflict(data, d->locks.appendLock, 0, true);
    const int rc = file4lock(&d->file, dfile4lockOffsetAppend(d), 1);
    if (rc == kRetLocked) return conflict(data, LOCK4HOLDER{}, 0, false);
    if (rc != 0) return rc;
  } else if (d->locks.appendLock.serial != 0) {
    return 0;  // unshared: every handle counts as holding it
  }
  d->locks.appendLock = LOCK4HOLDER{data->serial, data->serial};
  d->header.numRecs = -1;  // read the count again under the lock
  return 0;
}

int d4lockFile(TABLE4* data) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4lockFile);
  if (inErrorState(data)) return kErrUnacknowledged;
  TABLEFILE4* d = data->dataFile;
  if (d->locks.fileLock.serial == data->serial) return 0;
  if (d4unlockAuto(data, 0) < 0) return kErrUnlock;
  if (!dfile4unshared(d)) {
    if (heldByOther(d->locks.fileLock, data->serial)) return conflict(data, d->locks.fileLock, -1, true);
    if (d->locks.appendLock.serial != 0) return conflict(data, d->locks.appendLock, 0, true);
    if (const auto* l = static_cast<const LOCK4*>(l4first(&d->locks.recordLocks)))
      return conflict(data, LOCK4HOLDER{l->serial, l->client}, -2, true);
    const int rc = file4lock(&d->file, dfile4lockOffsetFile(d), dfile4lockLengthFile(d));
    if (rc == kRetLocked) return conflict(data, LOCK4HOLDER{}, -1, false);
    if (rc != 0) return rc;
  } else if (d->locks.fileLock.serial != 0) {
    return 0;
  }
  d->locks.fileLock = LOCK4HOLDER{data->serial, data->serial};
  // Another process may have written while the file was not locked; an unshared file keeps its pages.
  return dfile4unshared(d) ? 0 : file4refresh(&d->file);
}

int d4lockAll(TABLE4* data) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4lockAll);
  if (inErrorState(data)) return kErrUnacknowledged;
  int rc = d4lockFile(data);
  if (rc == 0 && data->dataFile->nFieldsMemo > 0 && data->dataFile->memoFile != nullptr)
    rc = memo4fileLock(data->dataFile);
  if (rc == 0) rc = d4lockIndex(data);
  if (rc != 0) {
    const int saved = data->context->errorCode;
    data->context->errorCode = 0;
    (void)d4unlockAuto(data, 0);  // the refusal is what the caller hears about
    if (saved < 0) data->context->errorCode = saved;
  }
  return rc;
}
