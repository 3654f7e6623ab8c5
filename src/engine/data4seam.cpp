// Default definitions of the functions that the memo, index and record modules provide. They are weak
// symbols: a module's own definition replaces them when it is linked in. Until then a table with a
// memo file or (with autoOpen) a production index is refused cleanly rather than opened half-way.
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"

__attribute__((weak)) int memo4fileOpen(TABLEFILE4* d, const char* name) {
  return error4raiseText(d->context, kErrNotMemo, loc4::d4open, name);
}

__attribute__((weak)) int memo4fileClose(TABLEFILE4* d) {
  d->memoFile = nullptr;
  return 0;
}

__attribute__((weak)) int memo4fileLock(TABLEFILE4*) { return 0; }

__attribute__((weak)) int memo4fileUnlock(TABLEFILE4*) { return 0; }

__attribute__((weak)) int memo4entriesInit(TABLE4* data) {
  return error4raise(data->context, kErrNotMemo, loc4::d4open);
}

__attribute__((weak)) void memo4entriesFree(TABLE4* data) { data->memos = nullptr; }

// i4open, i4closeAll, i4versionCheck and index4flush are defined by the index module (index/). A weak
// default here would win over them whenever the linker met it first in the engine library.

// Without the record module nothing can have changed a record; should a change be flagged all the
// same, it is refused loudly rather than dropped.
__attribute__((weak)) int d4updateRecord(TABLE4* data, int) {
  if (data->recordChanged) return error4raise(data->context, kErrNotSupported, loc4::d4updateRecord);
  return 0;
}

__attribute__((weak)) int d4update(TABLE4* data) { return d4updateRecord(data, 0); }
