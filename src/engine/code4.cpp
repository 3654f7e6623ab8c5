// The engine context: initialisation with its defaults, closing everything, shutdown.
#include "engine/code4.h"

#include <cstddef>
#include <cstring>

int contextCount = 0;

// code4init zero-fills sizeof(CODE4) bytes, also when CODE4 is the base of a larger object (the
// framework's context class derives from it). A compiler may place a derived class's first member in
// a base's tail padding, so CODE4 must have none: its last member ends at its end.
static_assert(offsetof(CODE4, lockedAlias) + sizeof(CODE4::lockedAlias) == sizeof(CODE4));

namespace {

// Every pool pointer a context may hold, so that shutdown releases them all.
constexpr POOL4* CODE4::*kContextPools[] = {
    &CODE4::dataPool,   &CODE4::dataFilePool, &CODE4::indexPool, &CODE4::indexFilePool,
    &CODE4::tagPool,    &CODE4::tagFilePool,  &CODE4::blockPool, &CODE4::lockPool,
    &CODE4::lockRequestPool, &CODE4::otherPool,
};

void set_defaults(CODE4* c4) {
  c4->autoOpen = 1;
  c4->shareMode = 0;
  c4->readOnly = 0;
  c4->noOverwrite = 1;
  c4->reportOpenErrors = 1;
  c4->reportCreateErrors = 1;
  c4->reportFieldNameErrors = 1;
  c4->reportReadErrors = 1;
  c4->reportSkipErrors = 1;
  c4->reportExprErrors = 1;
  c4->reportTagNameErrors = 1;
  c4->verifyReads = 1;
  c4->defaultCollation = 0;
  c4->memoExprLength = 1024;
  c4->quietErrors = 0;
  c4->lockRetries = WAIT4EVER;
  c4->lockRetryDelay = 100;
  c4->unlockAuto = 1;
  c4->requireRecordLock = 0;
  c4->refuseDuplicateOpen = 1;
  c4->errDefaultUnique = kRetUniqueContinue;
  c4->fileFormatLevel = 25;
  c4->tableCodePage = 0;
  c4->memoBlockSize = 512;
  c4->createdFilesTemporary = 0;
  c4->flushEachWrite = 0;
  c4->binaryFieldsAnywhere = 0;
  c4->lockRegionHigh = 0;
  c4->lockBeforeRead = 0;
  c4->memoryPercent = 25;
  c4->optimisationOff = 1;
  c4->openWritesRepairs = 1;

  c4->memStartData = 10;
  c4->memExpandData = 5;
  c4->memStartDataFile = 10;
  c4->memExpandDataFile = 5;
  c4->memStartIndex = 10;
  c4->memExpandIndex = 5;
  c4->memStartTag = 10;
  c4->memExpandTag = 5;
  c4->memStartBlock = 10;
  c4->memExpandBlock = 10;
  c4->memStartLock = 10;
  c4->memExpandLock = 10;
  c4->memStartOther = 5;
  c4->memExpandOther = 5;

  c4->sortBufferSize = 4096;
  c4->sortChunkSize = 61440;
  c4->optBufferSize = 32768;
  c4->optBlockSize = 1024;
  c4->optMemoryMax = 983040;

  std::memcpy(c4->dateFormat, "MM/DD/YY", sizeof "MM/DD/YY");
  c4->lockedKind = 0;
}

}  // namespace

int code4init(CODE4* c4) {
  if (c4 == nullptr) return error4raise(nullptr, kErrParm, loc4::code4init);
  // Zero-filling a live context would lose its pools, buffers and open files for good.
  if (c4->initialized == 1) return error4raise(c4, kErrParm, loc4::code4init);
  std::memset(static_cast<void*>(c4), 0, sizeof *c4);
  if (contextCount == 0) mem4start();
  ++contextCount;
  set_defaults(c4);
  c4->initialized = 1;
  return 0;
}

int code4closeAll(CODE4* c4) {
  if (c4 == nullptr) return error4raise(nullptr, kErrParmNull, loc4::code4closeAll);
  while (void* handle = l4first(&c4->dataList)) {
    if (c4->closeData != nullptr) {
      const int rc = c4->closeData(static_cast<TABLE4*>(handle));
      (void)rc;  // a failure is recorded in errorCode, which is what this returns
    }
    // A close routine unlinks the handle; when there is none (or it failed to), unlink it here so that
    // the loop ends.
    if (l4first(&c4->dataList) == handle) l4remove(&c4->dataList, handle);
  }
  return c4->errorCode < 0 ? c4->errorCode : 0;
}

int code4dateFormatSet(CODE4* c4, const char* picture) {
  if (c4 == nullptr || picture == nullptr)
    return error4raise(c4, kErrParmNull, loc4::code4dateFormatSet);
  if (code4inError(c4)) return kErrUnacknowledged;
  const std::size_t len = std::strlen(picture);
  if (len >= sizeof c4->dateFormat) return error4raise(c4, kErrParm, loc4::code4dateFormatSet);
  std::memcpy(c4->dateFormat, picture, len + 1);
  return 0;
}

const char* code4indexExtension(const CODE4* c4) {
  return c4 != nullptr && c4->indexExtension[0] != '\0' ? c4->indexExtension : "CDX";
}

int code4shutdown(CODE4* c4) {
  if (c4 == nullptr || c4->initialized != 1) return 0;
  const int before = c4->errorCode;
  c4->errorCode = 0;
  // The optimisation layer never runs in this engine: nothing to stop. Closing the handles closes their
  // data files with them.
  (void)code4closeAll(c4);  // errors were raised where they happened; shutdown goes on regardless
  for (POOL4* CODE4::*member : kContextPools) {
    mem4releasePool(c4->*member);
    c4->*member = nullptr;
  }
  u4free(c4->workBuf);
  u4free(c4->keyBuf);
  u4free(c4->fieldBuf);
  c4->workBuf = c4->keyBuf = c4->fieldBuf = nullptr;
  c4->workBufLen = c4->keyBufLen = c4->fieldBufLen = 0;
  c4->initialized = 0;
  // A later error without a context must not reach a context that no longer exists.
  if (lastHookContext == c4) lastHookContext = nullptr;
  if (contextCount > 0 && --contextCount == 0) mem4stop();
  return before;
}
