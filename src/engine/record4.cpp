// Record access: the record count, moving between records, reading, writing and appending them.
#include "engine/record4.h"

#include <cstring>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/field4.h"
#include "engine/file4.h"
#include "engine/lock4.h"
#include "engine/memo4.h"
#include "engine/util4.h"

namespace {

// Written just past an appended record as the file's end marker, except in kDbfVersionExtended
// files.
constexpr char kEndOfFile = 0x1A;

// Records are numbered from 1, so record n starts (n - 1) record widths after the header; with
// headerLen 353 and recWidth 50, record 3 starts at 453. The product is taken in 64 bits so that a
// large record number times a wide record cannot overflow.
std::int64_t record_pos(const TABLEFILE4* d, std::int32_t recNo) {
  return static_cast<std::int64_t>(d->headerLen) +
         static_cast<std::int64_t>(recNo - 1) * static_cast<std::int64_t>(d->recWidth);
}

std::uint32_t width(const TABLEFILE4* d) { return static_cast<std::uint32_t>(d->recWidth); }

// The cached count can be trusted while no other process can append: the file is unshared, or this
// process holds the append or file lock (by `serial`, or by any handle when serial is 0).
bool count_is_ours(const TABLEFILE4* d, int serial) {
  return dfile4unshared(d) || dfile4lockTestAppend(d, serial) || dfile4lockTestFile(d, serial);
}

// Unlike count_is_ours, only this handle's serial counts here, and the append lock is not enough.
bool holds_file_lock(TABLE4* data) {
  return dfile4unshared(data->dataFile) || dfile4lockTestFile(data->dataFile, data->serial);
}

// Writes the record if it was changed, else forgets the memo contents: the step before every move.
int settle_record(TABLE4* data) {
  // A nonzero result stops the caller's move, so a refused write leaves the handle on its changed
  // record.
  if (data->recordChanged) return d4updateRecord(data, 0);
  d4memoReset(data);
  return 0;
}

// Copies the blank template without setting recordChanged; only d4blank marks the blank record for
// writing.
void go_blank(TABLE4* data) {
  std::memcpy(data->record, data->recordBlank, width(data->dataFile));
}

// On a null handle the error4raise result goes to *rc and true is returned, so each caller can
// return *rc at once.
bool null_handle(TABLE4* data, int location, int* rc) {
  if (data != nullptr) return false;
  *rc = error4raise(nullptr, kErrParmNull, location);
  return true;
}

// Takes what an append needs: the append lock and a lock on the record it will create. Nothing when
// the handle holds the file lock.
int lock_for_append(TABLE4* data) {
  TABLEFILE4* d = data->dataFile;
  CODE4* c4 = data->context;
  // The file lock already covers the append and every record, so no other lock is taken.
  if (holds_file_lock(data)) return 0;
  // Nothing to take when the append lock and a lock on record count + 1 are both held already.
  if (dfile4lockTestAppend(d, data->serial)) {
    const std::int32_t count = d4recCount(data);
    if (count < 0) return count;
    if (dfile4lockTestRecord(d, count + 1, data->serial)) return 0;
  }
  int rc = d4unlockAuto(data, 0);
  if (rc < 0) return rc;
  // From here on unlockAuto is off until it is restored below, on every path, success or not.
  const short saved = c4->unlockAuto;
  c4->unlockAuto = 0;
  if (!dfile4lockTestAppend(d, data->serial)) {
    rc = d4lockAppend(data);
    // Appends of other processes: the count must come from the file now that we hold the lock.
    if (rc == 0) d->header.numRecs = -1;
  }
  if (rc == 0) {
    const std::int32_t count = d4recCount(data);
    // Locks the record the append will create: with 41 records, record 42.
    rc = count < 0 ? count : d4lock(data, count + 1);
  }
  c4->unlockAuto = saved;
  if (rc != 0) (void)d4unlockData(data);  // the refusal is what the caller needs to know
  return rc;
}

}  // namespace

// The count comes from one of three places: the salvage result, the file (when header.numRecs is
// negative), or a cache. numRecs is the count last read from the file; header.numRecs is the count
// trusted while count_is_ours holds. Each path except a failed read also stores the count in
// data->count.
std::int32_t d4recCount(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4recCount, &rc)) return rc;
  if (code4inError(data->context)) return kErrUnacknowledged;
  TABLEFILE4* d = data->dataFile;
  if (d->salvaged) {
    // A salvaged table's count is what its open found in the file; the header's is not to be
    // trusted.
    data->count = d->salvage.records;
    return d->salvage.records;
  }
  if (d->header.numRecs < 0) {
    std::uint8_t bytes[4];
    // The count is a little-endian 32-bit value in the .dbf header; a short read or a negative
    // value gives -1.
    if (file4read(&d->file, bytes, sizeof bytes, kDbfRecordCountOff) != sizeof bytes) return -1;
    const auto count = static_cast<std::int32_t>(le32(bytes));
    if (count < 0) return -1;
    d->numRecs = count;
    // Serial 0 asks whether any handle of this process holds the append or file lock.
    if (count_is_ours(d, 0)) d->header.numRecs = count;
    data->count = count;
    return count;
  }
  const std::int32_t count = count_is_ours(d, data->serial) ? d->header.numRecs : d->numRecs;
  data->count = count;
  return count;
}

// Returns 1 when record n is within the count. The smaller of the handle's last count and the
// file's last-read count is trusted without I/O; with known 100, n = 50 answers 1 at once, while n
// = 150 reads the count.
int d4recCountLessEq(TABLE4* data, std::int32_t n) {
  int rc = 0;
  if (null_handle(data, loc4::d4recCountLessEq, &rc)) return rc;
  TABLEFILE4* d = data->dataFile;
  const std::int32_t known = data->count < d->numRecs ? data->count : d->numRecs;
  if (n <= known) return 1;
  const std::int32_t count = d4recCount(data);
  if (count < 0) return count;
  return n <= count ? 1 : 0;
}

// After a failed d4go this is -1, after d4appendStart it is 0, and at end of file it is the count
// + 1.
std::int32_t d4recNo(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4recNo, &rc)) return rc;
  return data->recNum;
}

int d4bof(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4bof, &rc)) return rc;
  if (code4inError(data->context)) return kErrUnacknowledged;
  return data->bofFlag;
}

int d4eof(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4eof, &rc)) return rc;
  if (code4inError(data->context)) return kErrUnacknowledged;
  return data->eofFlag;
}

// Any pending change is written first. A number outside 1..count leaves the handle on no record
// (recNum -1, blank buffer) and returns r4entry, unless reportReadErrors asks for a raised error.
int d4go(TABLE4* data, std::int32_t recNo) {
  int rc = 0;
  if (null_handle(data, loc4::d4go, &rc)) return rc;
  CODE4* c4 = data->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  rc = settle_record(data);
  if (rc != 0) return rc;
  TABLEFILE4* d = data->dataFile;
  // A record number below 1 is out of range without a read of the count.
  const int within = recNo >= 1 ? d4recCountLessEq(data, recNo) : 0;
  if (within < 0) return within;
  if (within == 0) {
    data->recNum = -1;
    go_blank(data);
    if (c4->reportReadErrors) return error4raiseText(c4, kErrRead, loc4::d4go, data->alias);
    return r4entry;
  }
  // Remembers whether this call took the lock, so a failed read releases only a lock it took.
  bool locked_here = false;
  if (c4->lockBeforeRead && !d4lockTest(data, recNo)) {
    rc = d4lock(data, recNo);
    if (rc != 0) return rc;
    locked_here = true;
  }
  const std::int64_t pos = record_pos(d, recNo);
  if (file4read(&d->file, data->record, width(d), pos) != width(d)) {
    // A failed read leaves spaces in the buffer, not the blank template, and keeps bofFlag and
    // eofFlag as they were.
    std::memset(data->record, ' ', width(d));
    data->recNum = -1;
    if (locked_here) (void)d4unlockRecord(data, recNo);  // the read failure is what counts
    if (code4inError(c4)) return c4->errorCode;
    if (c4->reportReadErrors) return file4readError(&d->file, width(d), pos, "d4go");
    return r4entry;
  }
  data->recNum = recNo;
  data->bofFlag = 0;
  data->eofFlag = 0;
  // The old-record copy is kept only while the record is locked; otherwise recordOldValid is
  // cleared.
  if (d4lockTest(data, recNo)) {
    std::memcpy(data->recordOld, data->record, width(d));
    data->recNumOld = recNo;
    data->recordOldValid = 1;
  } else {
    data->recordOldValid = 0;
  }
  return 0;
}

// Puts the handle one past the last record with a blank buffer and returns r4eof, not 0; an empty
// table is at beginning and end at once.
int d4goEof(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4goEof, &rc)) return rc;
  if (code4inError(data->context)) return kErrUnacknowledged;
  rc = settle_record(data);
  if (rc != 0) return rc;
  const std::int32_t count = d4recCount(data);
  if (count < 0) return -1;
  data->eofFlag = 1;
  data->recNum = count + 1;
  if (count == 0) data->bofFlag = 1;
  go_blank(data);
  return r4eof;
}

// With a tag selected the tag's order decides; an empty table ends with both bofFlag and eofFlag
// set and r4eof.
int d4top(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4top, &rc)) return rc;
  if (code4inError(data->context)) return kErrUnacknowledged;
  if (data->tagSelected != nullptr) return d4tagTop(data);
  const std::int32_t count = d4recCount(data);
  if (count < 0) return count;
  if (count > 0) return d4go(data, 1);
  data->bofFlag = 1;
  return d4goEof(data);
}

int d4bottom(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4bottom, &rc)) return rc;
  if (code4inError(data->context)) return kErrUnacknowledged;
  if (data->tagSelected != nullptr) return d4tagBottom(data);
  const std::int32_t count = d4recCount(data);
  if (count < 0) return count;
  if (count > 0) return d4go(data, count);
  data->bofFlag = 1;
  return d4goEof(data);
}

// Without a current record (recNum 0 or below) the skip is refused with kErrInfo.
int d4skip(TABLE4* data, std::int32_t n) {
  int rc = 0;
  if (null_handle(data, loc4::d4skip, &rc)) return rc;
  CODE4* c4 = data->context;
  if (code4inError(c4)) return c4->errorCode;
  if (data->recNum <= 0) {
    if (c4->reportSkipErrors) return error4raise(c4, kErrInfo, loc4::skipInvalid);
    return kErrInfo;
  }
  if (data->tagSelected != nullptr) return d4tagSkip(data, n);

  data->bofFlag = 0;
  // Computed in 64 bits: recNum 5 with n = -10 gives -5 instead of wrapping.
  const std::int64_t target = static_cast<std::int64_t>(data->recNum) + n;
  if (target > 0 && target <= 0x7FFFFFFF) {
    const int saved = c4->reportReadErrors;
    c4->reportReadErrors = 0;
    // Read errors are silenced so that r4entry signals a target beyond the count; any other
    // result, 0 included, is returned as it stands.
    rc = d4go(data, static_cast<std::int32_t>(target));
    c4->reportReadErrors = saved;
    if (rc != r4entry) return rc;
  }
  const std::int32_t count = d4recCount(data);
  if (count < 0) return count;
  // Records that could not be skipped, for the caller.
  const auto shortfall = [&]() {
    // Records left unskipped, stored in errorLocation and capped at 0x7FFFFFFF: from record 5 with
    // n = -10, target -5 gives 1 - (-5) = 6.
    const std::int64_t left = 1 - target;
    c4->errorLocation = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
  };
  if (count > 0 && target <= count) {
    if (target > 0) return d4go(data, static_cast<std::int32_t>(target));
    // d4go clears eofFlag, so its earlier value is put back after landing on record 1.
    const int eof = data->eofFlag;
    rc = d4go(data, 1);
    if (rc != 0) return rc;
    data->eofFlag = eof;
    data->bofFlag = 1;
    shortfall();
    return r4bof;
  }
  // An empty table is at end and beginning at once, before the direction decides the result.
  if (count == 0) {
    rc = d4goEof(data);
    if (rc != r4eof) return rc;
    data->bofFlag = 1;
  }
  // A backward skip past the start reports r4bof with its shortfall; a forward one past the end
  // goes to end of file.
  if (n < 0) {
    data->bofFlag = 1;
    shortfall();
    return r4bof;
  }
  return d4goEof(data);
}

// Marking the record changed makes the next move or update write the blank record.
void d4blank(TABLE4* data) {
  if (data == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::d4blank);
    return;
  }
  go_blank(data);
  data->recordChanged = 1;
}

// Returns the previous flag. With requireRecordLock an unlocked current record is refused; recNum
// 0 or below (no record, or the append buffer) skips that check.
int d4changed(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4changed, &rc)) return rc;
  CODE4* c4 = data->context;
  if (c4->requireRecordLock && data->recNum > 0 && !d4lockTest(data, data->recNum))
    return error4raise(c4, kErrLock, loc4::d4changed);
  const int previous = data->recordChanged;
  data->recordChanged = 1;
  return previous;
}

// A record number of 0 or below loads the blank template and keeps that number as recNumOld;
// recordOldValid is left untouched.
int d4readOld(TABLE4* data, std::int32_t recNo) {
  int rc = 0;
  if (null_handle(data, loc4::d4readOld, &rc)) return rc;
  if (code4inError(data->context)) return kErrUnacknowledged;
  TABLEFILE4* d = data->dataFile;
  if (recNo <= 0) {
    std::memcpy(data->recordOld, data->recordBlank, width(d));
    data->recNumOld = recNo;
    return 0;
  }
  const std::int64_t pos = record_pos(d, recNo);
  if (file4read(&d->file, data->recordOld, width(d), pos) != width(d)) {
    std::memset(data->recordOld, ' ', width(d));
    data->recNumOld = -1;
    if (code4inError(data->context)) return data->context->errorCode;
    return file4readError(&d->file, width(d), pos, "d4readOld");
  }
  data->recNumOld = recNo;
  return 0;
}

int d4writeData(TABLE4* data, std::int32_t recNo) {
  int rc = 0;
  if (null_handle(data, loc4::d4writeData, &rc)) return rc;
  TABLEFILE4* d = data->dataFile;
  rc = d4lock(data, recNo);
  if (rc != 0) return rc;
  data->recordChanged = 0;
  // The header is marked dirty before the write, so even a failed write leaves it marked.
  d->headerDirty = 1;
  rc = file4write(&d->file, data->record, width(d), record_pos(d, recNo));
  if (rc == 0 && recNo == data->recNum) {
    // The old-record buffer now shows what the file holds, so the next write replaces the right keys.
    std::memcpy(data->recordOld, data->record, width(d));
    data->recNumOld = recNo;
  }
  return rc;
}

int d4write(TABLE4* data, std::int32_t recNo, int unlockAfter) {
  int rc = 0;
  if (null_handle(data, loc4::d4write, &rc)) return rc;
  CODE4* c4 = data->context;
  if (recNo < -1 || recNo == 0 || c4 == nullptr) return error4raise(c4, kErrParm, loc4::d4write);
  // -1 names the current record; it is checked only after 0 and values below -1 are refused.
  if (recNo == -1) recNo = data->recNum;
  if (code4inError(c4)) return kErrUnacknowledged;
  if (data->readOnly) return error4raiseText(c4, kErrWrite, loc4::writeReadOnly, data->alias);

  TABLEFILE4* d = data->dataFile;
  const int changed = data->recordChanged;
  data->recordChanged = 0;
  // Every refusal puts recordChanged back, so the record still counts as changed and a later move
  // tries the write again.
  const auto fail = [&](int code) {
    data->recordChanged = changed;
    return code;
  };
  rc = d4lock(data, recNo);
  if (rc != 0) return fail(rc);
  // A record within the count already seen exists (records are never taken away from a shared
  // table), so only a record beyond it costs a read of the count.
  int exists = recNo >= 1 ? d4recCountLessEq(data, recNo) : 0;
  if (exists < 0) return fail(exists);
  // Under the append lock the record right after the count is writable too: with 41 records,
  // record 42 exists.
  if (exists == 0 && recNo >= 1 && dfile4lockTestAppend(d, data->serial)) {
    const std::int32_t count = d4recCount(data);
    if (count < 0) return fail(count);
    exists = recNo <= count + 1 ? 1 : 0;
  }
  if (data->bofFlag || data->eofFlag || exists == 0)
    return fail(error4raiseText(c4, kErrWrite, loc4::writeNonexistent, data->alias));
  if (data->memos != nullptr) {
    rc = d4validateMemoIds(data);
    if (rc != 0) return fail(rc);
  }
  // Steps run in a fixed order: memo ids, keys, memo contents, then the record. A failure after
  // the keys are written takes them back, so index and file agree.
  const bool keys = d4hasIndexes(data) != 0;
  if (keys) {
    rc = d4writeKeys(data, recNo);
    if (rc != 0) return fail(rc);
  }
  int result = 0;
  for (int i = 0; data->memos != nullptr && i < d->nFields; ++i) {
    FIELDREF4* f = &data->fields[i];
    if (f->memo == nullptr || !f->memo->isChanged) continue;
    rc = f4memoStore(f);
    if (rc < 0) {
      if (keys) (void)d4unwriteKeys(data, recNo);  // the memo failure is the one reported
      return fail(rc);
    }
    // A positive memo result is kept and returned when the record write succeeds.
    if (rc > 0) result = rc;
  }
  rc = d4writeData(data, recNo);
  if (rc != 0) {
    if (keys) (void)d4unwriteKeys(data, recNo);  // the write failure is the one reported
    return fail(rc);
  }
  if (unlockAfter && c4->unlockAuto != 0 && !dfile4lockTestFile(d, data->serial)) {
    rc = d4unlock(data);
    if (rc < 0) return rc;
  }
  return result;
}

// With no record (recNum 0 or below, or at end of file) pending changes and memo contents are
// dropped and 0 is returned.
int d4updateRecord(TABLE4* data, int unlockAfter) {
  int rc = 0;
  if (null_handle(data, loc4::d4updateRecord, &rc)) return rc;
  CODE4* c4 = data->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  if (data->recNum <= 0 || data->eofFlag) {
    d4memoReset(data);
    data->recordChanged = 0;
    return 0;
  }
  if (data->recordChanged) {
    rc = d4write(data, data->recNum, unlockAfter);
    // A refused write keeps the assigned memo contents with the changed record.
    if (rc == 0) d4memoReset(data);
    return rc;
  }
  // An unchanged record sets each memo entry's status to 1; d4append writes a memo with contents
  // only while its status is 0.
  for (int i = 0; data->memos != nullptr && i < data->dataFile->nFields; ++i)
    if (data->fields[i].memo != nullptr) data->fields[i].memo->status = 1;
  if (unlockAfter && c4->unlockAuto != 0 && !dfile4lockTestFile(data->dataFile, data->serial)) {
    rc = d4unlock(data);
    if (rc < 0) return rc;
  }
  return 0;
}

int d4update(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4update, &rc)) return rc;
  if (code4inError(data->context)) return kErrUnacknowledged;
  rc = d4updateRecord(data, 0);
  if (rc < 0) return rc;
  TABLEFILE4* d = data->dataFile;
  // The header, and with it the count, is written only when this process's count is trusted:
  // unshared file or append lock held.
  if (d->headerDirty && (dfile4unshared(d) || dfile4lockTestAppend(d, data->serial))) {
    const int header_rc = dfile4writeHeader(d);
    if (header_rc < 0) return header_rc;
  }
  // Index flushing stops at the first failure.
  for (void* p = l4first(&d->indexes); p != nullptr; p = l4next(&d->indexes, p)) {
    const int flush_rc = index4flush(static_cast<INDEXREF4*>(p));
    if (flush_rc < 0) return flush_rc;
  }
  return rc;
}

// Every step runs even after a failure; the first negative result is returned, else d4update's
// result, which may be positive.
int d4flushData(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4flushData, &rc)) return rc;
  rc = d4update(data);
  int first_error = rc < 0 ? rc : 0;
  TABLEFILE4* d = data->dataFile;
  const auto keep = [&first_error](int r) {
    if (r < 0 && first_error == 0) first_error = r;
  };
  // With shareMode 1 the append does not write the header itself, so the flush writes it when the
  // count is known.
  if (d->file.shareMode == 1 && d->header.numRecs >= 0) keep(dfile4writeHeader(d));
  keep(file4flush(&d->file));
  if (d->memoFile != nullptr) keep(file4flush(&d->memoFile->file));
  return first_error != 0 ? first_error : rc;
}

// A null handle or table file is ignored.
void d4startWriteback(TABLE4* data) {
  if (data == nullptr || data->dataFile == nullptr) return;
  file4startWriteback(&data->dataFile->file);
  if (data->dataFile->memoFile != nullptr) file4startWriteback(&data->dataFile->memoFile->file);
}

void d4releaseReadBehind(TABLE4* data) {
  if (data == nullptr || data->dataFile == nullptr) return;
  TABLEFILE4* d = data->dataFile;
  // Releases the cached bytes before the current record: with headerLen 353, recWidth 50 and
  // recNum 3, the first 453 bytes. Record 1 or earlier releases nothing.
  if (data->recNum > 1) {
    file4releaseCached(
        &d->file, 0,
        static_cast<std::int64_t>(d->headerLen) +
            static_cast<std::int64_t>(data->recNum - 1) * static_cast<std::int64_t>(d->recWidth));
  }
  MEMO4FILE* m = d->memoFile;
  // Memo bytes below readLow are released, and readLow then starts over at 0.
  if (m != nullptr && m->readLow > 0) {
    file4releaseCached(&m->file, 0, m->readLow);
    m->readLow = 0;
  }
}

int d4appendStart(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4appendStart, &rc)) return rc;
  CODE4* c4 = data->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  // The changed record is written, and unlocked if unlockAuto asks for it, before the buffer
  // becomes the new record.
  if (data->recordChanged) {
    rc = d4updateRecord(data, 1);
    if (rc != 0) return rc;
  }
  d4memoReset(data);
  // The new record gets memo blocks of its own, never the current record's.
  for (int i = 0; data->memos != nullptr && i < data->dataFile->nFields; ++i)
    if (data->fields[i].memo != nullptr) f4memoRefSet(&data->fields[i], 0);
  // recNum 0 marks the append buffer: d4skip refuses to move from it and d4changed skips its lock
  // check.
  data->recNum = 0;
  if (!dfile4lockTestFile(data->dataFile, data->serial) && c4->unlockAuto != 0) {
    rc = d4unlockData(data);
    if (rc < 0) return rc;
  }
  return 0;
}

// Locks come first, then the count is read; the new record is count + 1.
int d4append(TABLE4* data) {
  int rc = 0;
  if (null_handle(data, loc4::d4append, &rc)) return rc;
  CODE4* c4 = data->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  rc = lock_for_append(data);
  if (rc != 0) return rc;
  TABLEFILE4* d = data->dataFile;
  data->bofFlag = 0;
  data->eofFlag = 0;
  data->recordChanged = 0;
  const std::int32_t count = d4recCount(data);
  if (count < 0) return count;
  const std::int32_t recNo = count + 1;
  data->recNum = recNo;
  if (data->readOnly) return error4raiseText(c4, kErrWrite, loc4::writeReadOnly, data->alias);

  const bool keys = d4hasIndexes(data) != 0;
  if (keys) {
    rc = d4appendKeys(data, recNo);
    if (rc != 0) {
      data->recNum = 0;
      if (c4->unlockAuto != 0) (void)d4unlockAppend(data);  // the key result is what counts
      return rc;
    }
  }
  // The loop stops at the first failure. A memo with contents (or one marked isMemo) whose status
  // is 0 is written to new blocks and its block number stored; any other non-null memo field gets
  // reference 0.
  for (int i = 0; rc == 0 && data->memos != nullptr && i < d->nFields; ++i) {
    FIELDREF4* f = &data->fields[i];
    MEMO4ENTRY* e = f->memo;
    if (e == nullptr) continue;
    e->isChanged = 0;
    if ((e->len > 0 || e->isMemo) && e->status == 0) {
      std::int32_t block = 0;
      if (d->memoFile == nullptr)
        rc = error4raiseText(c4, kErrMemoCorrupt, loc4::d4append, data->alias);
      else
        rc = memo4fileWriteEntry(d->memoFile, &block, e);
      if (rc == 0) f4memoRefSet(f, block);
    } else if (!f4null(f)) {
      f4memoRefSet(f, 0);
    }
  }
  const bool extended = d->header.version == kDbfVersionExtended;
  if (rc == 0) {
    // The buffer has one spare byte past recWidth; it carries the end marker into the write and is
    // then set back to 0. With recWidth 50, 51 bytes are written unless the file is
    // kDbfVersionExtended.
    data->record[d->recWidth] = kEndOfFile;
    const std::uint32_t len = width(d) + (extended ? 0u : 1u);
    rc = file4write(&d->file, data->record, len, record_pos(d, recNo));
    data->record[d->recWidth] = 0;
    d->headerDirty = 1;
  }
  if (rc != 0) {
    if (keys) (void)d4unappendKeys(data, recNo);  // the write failure is the one reported
    data->recNum = 0;
  } else {
    d->header.numRecs = recNo;
    data->count = recNo;
    std::memcpy(data->recordOld, data->record, width(d));
    data->recNumOld = recNo;
    data->recordOldValid = 1;
    // Other share modes write the header at once; with shareMode 1 d4flushData writes it.
    if (d->file.shareMode != 1) rc = dfile4writeHeader(d);
  }
  if (c4->unlockAuto != 0) {
    const int unlock_rc = d4unlockAppend(data);
    if (rc == 0 && unlock_rc < 0) rc = unlock_rc;
  }
  // The lock on the new record is dropped when the append failed or ended with r4unique.
  if (rc < 0 || rc == r4unique) (void)d4unlockRecord(data, recNo);  // keep the first failure
  return rc;
}

const char* d4alias(TABLE4* data) {
  if (data == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::d4alias);
    return nullptr;
  }
  return data->alias;
}

// Takes no null check: 1 when the table file has any index open.
int d4hasIndexes(TABLE4* data) { return data->dataFile->indexes.count > 0 ? 1 : 0; }
