// d4close: closing a handle, and its data file with the last handle. Every step runs even after an
// earlier one failed; the first error is the one returned (an error pending when the close began wins).
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/data4internal.h"
#include "engine/error4.h"
#include "engine/lock4.h"
#include "engine/util4.h"

namespace {

// Runs one close step with errorCode cleared, so that an earlier failure does not stop it; keeps the
// first negative result.
template <typename Step>
void step(CODE4* c4, int* first, Step run) {
  const int rc = run();
  const int code = c4->errorCode < 0 ? c4->errorCode : rc;
  if (code < 0 && *first == 0) *first = code;
  c4->errorCode = 0;
}

}  // namespace

int dfile4close(TABLEFILE4* d) {
  CODE4* c4 = d->context;
  int first = 0;
  u4free(d->info);
  d->info = nullptr;
  if (d->file.handle != nullptr && d->headerDirty && !d->file.isTemp && !d->file.isReadOnly) {
    step(c4, &first, [&] {
      dfile4stampDate(d);
      return dfile4writeHeader(d);
    });
  }
  if (d->memoFile != nullptr) step(c4, &first, [&] { return memo4fileClose(d); });
  l4remove(&c4->dataFileList, d);
  step(c4, &first, [&] { return file4close(&d->file); });
  // Record-lock nodes left by handles that were not unlocked go back to the pool with the file.
  while (LOCK4* lock = static_cast<LOCK4*>(l4pop(&d->locks.recordLocks))) mem4freeDefault(c4->lockPool, lock);
  mem4freeDefault(c4->dataFilePool, d);
  if (first < 0) c4->errorCode = first;
  return first;
}

int d4close(TABLE4* data) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4close);
  CODE4* c4 = data->context;
  if (c4->errorCode == kErrUnique) data->recordChanged = 0;
  const int kept = c4->errorCode < 0 ? c4->errorCode : 0;
  c4->errorCode = 0;
  int first = 0;
  TABLEFILE4* d = data->dataFile;
  if (d != nullptr) {
    step(c4, &first, [&] {
      int rc = d4updateRecord(data, 0);
      if (rc == kErrUnique) {
        data->recordChanged = 0;
        c4->errorCode = 0;
        rc = 0;
      }
      return rc;
    });
    step(c4, &first, [&] { return dfile4unlockAll(data); });
    step(c4, &first, [&] { return i4closeAll(data); });
    if (data->memos != nullptr) memo4entriesFree(data);
    if (--d->userCount == 0) {
      step(c4, &first, [&] { return dfile4close(d); });
    }
    data->dataFile = nullptr;
  }
  u4free(data->fields);  // one block: fields and the three record buffers
  data->fields = nullptr;
  l4remove(&c4->dataList, data);
  mem4freeDefault(c4->dataPool, data);
  if (kept < 0) {
    c4->errorCode = kept;
    return kept;
  }
  c4->errorCode = first;
  return first;
}
