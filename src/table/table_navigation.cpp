// DBTable as a record set: virtual positions, ranges, moves, seeks, keys and bookmarks over the
// engine's data handle.
//
// While the table sits on a virtual position its handle is at end of file (d4goEof) and `position`
// says which one. A move that the engine refuses at the start of the file (result 4) leaves the table
// before first, as it does at the start of a range, so that the next forward move finds the first
// record again.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/conv4.h"
#include "engine/engine.h"
#include "table/table.h"
#include "table/table_database.h"

namespace {
constexpr int kLocContract = 60302;
constexpr int kLocNotOpen = 60303;
constexpr unsigned kNumberTextMax = 49;
constexpr unsigned kKeyTextMax = 256;
}  // namespace

// --- state ------------------------------------------------------------------------------------------

int DBTable::engineError() {
  if (data == nullptr || data->context == nullptr) return 0;
  return data->context->errorCode < 0 ? data->context->errorCode : 0;
}

// A record being appended (number 0) is not a virtual position, whatever flag the move before it left.
bool DBTable::atEof() {
  return data != nullptr && engineError() == 0 && data->eofFlag != 0 && data->recNum != 0;
}

int DBTable::contractViolation(const char* what) {
  CODE4* c4 = data != nullptr ? data->context : nullptr;
  return error4raiseText(c4, kErrParm, kLocContract, what, nullptr, nullptr);
}

bool DBTable::isAfterLast() { return atEof() && position == kPosAfterLast; }
bool DBTable::isBeforeFirst() { return atEof() && position == kPosBeforeFirst; }
bool DBTable::isNowhere() { return atEof() && position == kPosNowhere; }
bool DBTable::isNewRecord() { return data != nullptr && data->recNum == 0; }
bool DBTable::hasNoRecord() { return data == nullptr || data->recNum < 0; }
bool DBTable::isOnRecord() { return data != nullptr && engineError() == 0 && !atEof(); }
int DBTable::positionState() { return isOnRecord() ? 0 : position; }

DBSession* DBTable::session() { return database != nullptr ? database->Session() : nullptr; }

// --- virtual positions ------------------------------------------------------------------------------

namespace {
int goEofAs(TABLE4* data, int& position, int marker) {
  position = marker;
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  const int rc = d4goEof(data);
  return rc == kRetEof ? 0 : rc;
}
}  // namespace

int DBTable::goBeforeFirst() { return goEofAs(data, position, kPosBeforeFirst); }
int DBTable::goAfterLast() { return goEofAs(data, position, kPosAfterLast); }
int DBTable::goNowhere() { return goEofAs(data, position, kPosNowhere); }

// --- ranges -----------------------------------------------------------------------------------------

bool DBTable::boundOK(int kind, bool lower) {
  if (kind == kBoundNone) return true;
  if (kind != kBoundInclusive && kind != kBoundExclusive) {
    (void)contractViolation("range bound kind");
    return false;
  }
  Str4var& key = lower ? lowKey : highKey;
  const int c = numericBounds ? compareKey(lower ? lowNumber : highNumber) : compareKey(key);
  if (lower) return kind == kBoundInclusive ? c <= 0 : c < 0;
  return kind == kBoundInclusive ? c >= 0 : c > 0;
}

bool DBTable::lowOK() { return boundOK(lowKind, true); }
bool DBTable::highOK() { return boundOK(highKind, false); }

void DBTable::setHighBound(int kind, Str4& key) {
  highKind = kind;
  (void)highKey.assign(key);
  numericBounds = false;
}

void DBTable::setHighBound(int kind, double key) {
  highKind = kind;
  highNumber = key;
  numericBounds = true;
}

void DBTable::setLowBound(int kind, Str4& key) {
  lowKind = kind;
  (void)lowKey.assign(key);
  numericBounds = false;
}

void DBTable::setLowBound(int kind, double key) {
  lowKind = kind;
  lowNumber = key;
  numericBounds = true;
}

// --- first, last, skip ------------------------------------------------------------------------------

int DBTable::first() {
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  int rc;
  if (lowKind == kBoundInclusive) {
    // The seek itself, without the range step of seekAtLeast: a record found at or above the lower
    // bound passes it, and asking first() again could only repeat this seek.
    rc = numericBounds ? Data4::seekAtLeast(lowNumber)
                       : Data4::seekAtLeast(lowKey.chars(), lowKey.length());
    if (rc == kRetEof) position = kPosAfterLast;
    if (rc == 2) rc = 0;
  } else if (lowKind == kBoundExclusive) {
    rc = numericBounds ? Data4::seekAtMost(lowNumber)
                       : Data4::seekAtMost(lowKey.chars(), lowKey.length());
    if (rc == 0 || rc == 2) {
      position = kPosAfterLast;  // a skip off the end leaves the table after last
      rc = d4skip(data, 1);
    } else if (rc == kRetBof) {
      rc = d4top(data);
      position = kPosAfterLast;
    } else {
      return rc;
    }
  } else if (lowKind == kBoundNone) {
    rc = d4top(data);
    position = kPosAfterLast;
  } else {
    return contractViolation("range bound kind");
  }
  if (rc != 0) return rc;
  if (highOK()) return 0;
  rc = goAfterLast();
  return rc != 0 ? rc : kRetEof;
}

int DBTable::last() {
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  int rc;
  if (highKind == kBoundInclusive) {
    rc = numericBounds ? Data4::seekAtMost(highNumber)
                       : Data4::seekAtMost(highKey.chars(), highKey.length());
    if (rc == kRetBof) {
      rc = goBeforeFirst();
      return rc != 0 ? rc : kRetBof;
    }
  } else if (highKind == kBoundExclusive) {
    rc = numericBounds ? Data4::seekAtLeast(highNumber)
                       : Data4::seekAtLeast(highKey.chars(), highKey.length());
    if (rc == 0 || rc == 2) {
      rc = d4skip(data, -1);
      if (rc == kRetBof) {
        rc = goBeforeFirst();
        return rc != 0 ? rc : kRetBof;
      }
    } else if (rc == kRetEof) {
      rc = d4bottom(data);
      position = kPosBeforeFirst;
      if (rc == kRetEof) rc = kRetBof;
    } else {
      return rc;
    }
  } else if (highKind == kBoundNone) {
    rc = d4bottom(data);
    position = kPosBeforeFirst;
    if (rc == kRetEof) rc = kRetBof;
  } else {
    return contractViolation("range bound kind");
  }
  if (rc != 0) return rc;
  if (lowOK()) return 0;
  rc = goBeforeFirst();
  return rc != 0 ? rc : kRetBof;
}

int DBTable::skip(int& count) {
  if (count == 0) return 0;
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  int rc;
  if (atEof()) {
    if (position == kPosNowhere) {
      rc = count > 0 ? goAfterLast() : goBeforeFirst();
      return rc != 0 ? rc : (count > 0 ? kRetEof : kRetBof);
    }
    if (position == kPosBeforeFirst) {
      if (count < 0) return kRetBof;
      rc = first();
      if (rc != 0) return rc;
      if (--count == 0) return 0;
    } else {
      if (count > 0) return kRetEof;
      rc = last();
      if (rc != 0) return rc;
      if (++count == 0) return 0;
    }
  }
  position = kPosAfterLast;
  if (count < 0) {
    if (!highOK()) {
      rc = last();
      if (rc != 0) return rc;
      if (++count == 0) return 0;
    }
    if (lowKind != kBoundNone) {
      while (count < 0) {
        rc = d4skip(data, -1);
        if (rc == kRetBof || (rc == 0 && !lowOK())) {
          rc = goBeforeFirst();
          return rc != 0 ? rc : kRetBof;
        }
        if (rc != 0) return rc;
        ++count;
      }
      return 0;
    }
  } else {
    if (!lowOK()) {
      rc = first();
      if (rc != 0) return rc;
      if (--count == 0) return 0;
    }
    if (highKind != kBoundNone) {
      while (count > 0) {
        rc = d4skip(data, 1);
        if (rc == 0 && !highOK()) {
          rc = goAfterLast();
          return rc != 0 ? rc : kRetEof;
        }
        if (rc != 0) return rc;
        --count;
      }
      return 0;
    }
  }
  // The range is open in the direction of travel: one engine call.
  const int from = data->recNum;
  const bool tagged = data->tagSelected != nullptr;
  rc = d4skip(data, count);
  if (rc == kRetBof) {
    count = -data->context->errorLocation;  // the engine's count of records not skipped
    rc = goBeforeFirst();
    return rc != 0 ? rc : kRetBof;
  }
  if (rc == kRetEof) {
    if (tagged) {
      count = data->context->errorLocation;
    } else {  // record-number order: the records beyond the last one
      const int records = d4recCount(data);
      count = records < 0 ? count : std::max(0, from + count - records);
    }
    return kRetEof;
  }
  count = 0;
  return rc;
}

// --- bookmarks --------------------------------------------------------------------------------------

void DBTable::saveBookmark(DBRecordBookmark::Writer& writer) {
  std::int32_t word;
  if (data == nullptr) {
    word = -1;
  } else if (atEof()) {
    word = position;
  } else {
    word = data->recNum < 0 ? -1 : (data->recNum == 0 ? -2 : data->recNum);
  }
  if (!writer.put(word)) (void)contractViolation("bookmark full");
}

int DBTable::restoreBookmark(DBRecordBookmark::Reader& reader) {
  std::int32_t word = 0;
  if (!reader.take(&word)) return contractViolation("bookmark read past its end");
  if (word >= 1) {
    if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
    const int rc = d4go(data, word);
    position = kPosAfterLast;
    return rc;
  }
  switch (word) {
    case -1:  // no record: the handle is left on no record
      position = kPosAfterLast;
      if (data != nullptr) {
        const int rc = d4goEof(data);
        if (rc != kRetEof) return rc;
        data->eofFlag = 0;
        data->recNum = -1;
      }
      return 0;
    case -2:
      return beginAppend();
    case kPosAfterLast:
      return goAfterLast();
    case kPosBeforeFirst:
      return goBeforeFirst();
    case kPosNowhere:
      return goNowhere();
    default:
      return contractViolation("bookmark word");
  }
}

// --- orderings --------------------------------------------------------------------------------------

bool DBTable::Ordering::hasTextKeys() const {
  TAG4* t = tag();
  if (t == nullptr || t->tagFile == nullptr) return true;
  const char type = t->tagFile->keyType;
  return type != 'N' && type != 'n';
}

void DBTable::clearOrdering() {
  if (data != nullptr) d4tagSelect(data, nullptr);
  currentOrdering = nullptr;
}

int DBTable::setOrdering(DBRecordOrdering& ordering) {
  auto* own = dynamic_cast<Ordering*>(&ordering);
  if (own == nullptr) return contractViolation("ordering of another class");
  return selectOrdering(own);
}

int DBTable::selectOrdering(Ordering* ordering) {
  if (data != nullptr) d4tagSelect(data, ordering != nullptr ? ordering->tag() : nullptr);
  currentOrdering = ordering;
  return 0;
}

// --- seeks and keys ---------------------------------------------------------------------------------

namespace {
int afterSeekAtLeast(int rc, int& position) {
  if (rc == kRetEof) position = kPosAfterLast;
  return rc;
}
}  // namespace

int DBTable::seekAtLeast(const char* key, unsigned length) {
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  const int rc = Data4::seekAtLeast(key, length);
  if (rc != 0 && rc != 2) return afterSeekAtLeast(rc, position);
  if (!lowOK()) return first();
  if (highOK()) return 0;
  const int go = goAfterLast();
  return go != 0 ? go : kRetEof;
}

int DBTable::seekAtLeast(double key) {
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  const int rc = Data4::seekAtLeast(key);
  if (rc != 0 && rc != 2) return afterSeekAtLeast(rc, position);
  if (!lowOK()) return first();
  if (highOK()) return 0;
  const int go = goAfterLast();
  return go != 0 ? go : kRetEof;
}

namespace {
// The range part of seekAtMost once Data4 has positioned the handle.
template <class Table>
int afterSeekAtMost(Table& t, int rc) {
  if (rc == kRetBof) {
    const int go = t.goBeforeFirst();
    return go != 0 ? go : kRetBof;
  }
  return rc;
}
}  // namespace

int DBTable::seekAtMost(const char* key, unsigned length) {
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  const int rc = Data4::seekAtMost(key, length);
  if (rc != 0) return afterSeekAtMost(*this, rc);
  if (!highOK()) return last();
  if (lowOK()) return 0;
  const int go = goBeforeFirst();
  return go != 0 ? go : kRetBof;
}

int DBTable::seekAtMost(double key) {
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  const int rc = Data4::seekAtMost(key);
  if (rc != 0) return afterSeekAtMost(*this, rc);
  if (!highOK()) return last();
  if (lowOK()) return 0;
  const int go = goBeforeFirst();
  return go != 0 ? go : kRetBof;
}

namespace {
// A tag's key expression belongs to the index, which every handle of the data file shares: it reads
// the record buffer of whichever handle last used it (and that handle may be closed by now). Point it
// at this handle's record before evaluating a key.
int tagKeyContext(const TAG4* tag, TABLE4* data) {
  return expr4context(tag->tagFile->expr, data);
}
}  // namespace

int DBTable::compareKey(Str4& key) {
  const char* p = key.chars();
  return compareKey(p != nullptr ? p : "", p != nullptr ? key.length() : 0);
}

int DBTable::compareKey(const char* key, unsigned length) {
  const TAG4* tag = data != nullptr ? data->tagSelected : nullptr;
  if (tag != nullptr && tag->tagFile != nullptr && tag->tagFile->keyType != 'N') {
    Str4var current;
    (void)currentKey(current);
    const unsigned n = std::min(length, current.length());
    const int c = std::memcmp(key, current.chars(), n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return compareKey(c4textToDouble(key, static_cast<int>(std::min(length, kNumberTextMax))));
}

int DBTable::compareKey(double key) {
  const double current = currentKeyValue();
  return key < current ? -1 : (key > current ? 1 : 0);
}

int DBTable::currentKey(Str4& out) {
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  const TAG4* tag = data->tagSelected;
  if (tag == nullptr || tag->tagFile == nullptr || tag->tagFile->expr == nullptr) {
    out.assignInteger(data->recNum, 10, false);
    return 0;
  }
  const int type = expr4type(tag->tagFile->expr);
  if (type != 'C' && type != 'N') return contractViolation("key type for a key text");
  char* value = nullptr;
  int len = tagKeyContext(tag, data);
  if (len == 0) len = expr4vary(tag->tagFile->expr, &value);
  if (len < 0) return len;
  (void)out.assign(value, static_cast<unsigned>(len));  // cut to what out can hold
  return 0;
}

double DBTable::currentKeyValue() {
  if (data == nullptr) return 0;
  const TAG4* tag = data->tagSelected;
  if (tag == nullptr || tag->tagFile == nullptr || tag->tagFile->expr == nullptr) {
    return data->recNum;
  }
  char* value = nullptr;
  if (tagKeyContext(tag, data) != 0) return 0;
  const int len = expr4vary(tag->tagFile->expr, &value);
  if (len < 0 || value == nullptr) return 0;
  const int type = expr4type(tag->tagFile->expr);
  if (type == 'L' && len >= 4) {
    std::int32_t v;
    std::memcpy(&v, value, sizeof v);  // an evaluated value in host order, not file bytes
    return v;
  }
  if ((type == 'd' || type == 'n') && len >= 8) {
    double v;
    std::memcpy(&v, value, sizeof v);
    return v;
  }
  unsigned n = std::min(static_cast<unsigned>(len), kKeyTextMax);
  if (type != 'N') n = std::min(n, 10u);
  while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\0')) --n;
  return n == 0 ? 0 : c4textToDouble(value, static_cast<int>(n));
}

bool DBTable::validatePosition() {
  if (atEof()) return true;
  if (!lowOK() || !highOK()) return false;
  if (data == nullptr || data->tagSelected == nullptr) return true;
  return d4tagSync(data) == 1;  // re-seeks the tag to the record when it was elsewhere
}

// --- record changes ---------------------------------------------------------------------------------

int DBTable::beginAppend() {
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  position = kPosAfterLast;
  const int rc = d4appendStart(data);
  if (rc != 0) return rc;
  d4blank(data);
  return 0;
}

int DBTable::commit() {
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  if (data->recNum == 0) return d4append(data);
  return d4write(data, -1, 1);
}

int DBTable::cancel() {
  if (data == nullptr) return error4raise(nullptr, kErrStruct, kLocNotOpen);
  // Re-read the record from the file: with the changed flag cleared, going to it again does not
  // write the buffer first. A new record (number 0) is not in the file; it becomes blank again.
  data->recordChanged = 0;
  d4memoReset(data);
  if (data->recNum <= 0) {
    if (data->recNum == 0) {
      d4blank(data);
      data->recordChanged = 0;
    }
    return 0;
  }
  return d4go(data, data->recNum);
}
