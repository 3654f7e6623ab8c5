// The memo contents of a handle's memo fields: reading them for the current record, assigning new
// contents, and storing them in the memo file when the record is written.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/field4.h"
#include "engine/lock4.h"
#include "engine/memo4.h"
#include "engine/memo_format.h"
#include "engine/record4.h"
#include "engine/util4.h"
#include "platform/platform.h"

namespace {

// The contents of an entry that holds nothing. Never written through: an entry that points here gets
// its own buffer before any byte is stored.
char empty_text[1] = {0};

bool is_memo_type(const TABLE4* data, const FIELDREF4& f) {
  if (f.type == 'M' || f.type == 'G') return true;
  // Type B is a memo reference in classic files unless binary fields are allowed there as doubles.
  return f.type == 'B' && data->dataFile->header.version != kDbfVersionExtended &&
         data->context->binaryFieldsAnywhere != 1;
}

// An entry owns its contents unless they are the shared empty text.
bool owned(const MEMO4ENTRY* e) { return e->contents != empty_text; }

void entry_clear(MEMO4ENTRY* e) {
  if (owned(e)) u4free(e->contents);
  e->contents = empty_text;
  e->lenMax = 0;
  e->len = 0;
}

}  // namespace

namespace {

constexpr std::int64_t kNoBlockNumber = -1;

// The number a 10-byte reference holds: 0 for all blanks or all zero bytes, else one run of digits with
// blanks before or after it; anything else (and a number from 2^31 up) is kNoBlockNumber.
std::int64_t text_ref(const char* p, int len) {
  // One pass: every record of a table goes through here for every memo field.
  int i = 0;
  while (i < len && p[i] == ' ') ++i;
  if (i == len) return 0;  // all blanks
  if (i == 0 && p[0] == '\0') {
    for (int j = 1; j < len; ++j)
      if (p[j] != '\0') return kNoBlockNumber;
    return 0;  // all zero bytes
  }
  const int digits = i;
  std::int64_t value = 0;
  for (; i < len && p[i] >= '0' && p[i] <= '9'; ++i)
    if (value <= 0x7FFFFFFF) value = value * 10 + (p[i] - '0');  // stops growing once out of range
  if (i == digits) return kNoBlockNumber;
  while (i < len && p[i] == ' ') ++i;
  if (i != len || value > 0x7FFFFFFF) return kNoBlockNumber;
  return value;
}

}  // namespace

// The block number a memo field holds: a 4-byte integer or digits (memo_format.h), -1 for none of
// these.
std::int32_t f4memoRef(FIELDREF4* field) {
  const char* p = field->data->record + field->offset;
  if (field->len == kMemoRefBinaryWidth) {
    const std::uint32_t v = le32(p);
    return v > 0x7FFFFFFFu ? static_cast<std::int32_t>(kNoBlockNumber) : static_cast<std::int32_t>(v);
  }
  return static_cast<std::int32_t>(text_ref(p, field->len));
}

void f4memoRefSet(FIELDREF4* field, std::int32_t block) {
  char* p = field->data->record + field->offset;
  if (field->len == kMemoRefBinaryWidth) {
    put_le32(p, static_cast<std::uint32_t>(block));
  } else if (block == 0) {
    std::memset(p, ' ', field->len);
  } else {
    c4longToText(block, p, field->len);
  }
}

int memo4entriesInit(TABLE4* data) {
  TABLEFILE4* d = data->dataFile;
  int count = 0;
  for (int i = 0; i < d->nFields; ++i)
    if (is_memo_type(data, data->fields[i])) ++count;
  data->memos = nullptr;
  if (count == 0) return 0;
  auto* entries = static_cast<MEMO4ENTRY*>(u4allocErDefault(data->context, sizeof(MEMO4ENTRY) * static_cast<std::size_t>(count)));
  if (entries == nullptr) return kErrMemory;
  int k = 0;
  for (int i = 0; i < d->nFields; ++i) {
    FIELDREF4* f = &data->fields[i];
    if (!is_memo_type(data, *f)) continue;
    MEMO4ENTRY* e = &entries[k++];
    e->contents = empty_text;
    e->status = 1;
    e->field = f;
    e->type = kMemoTypeText;
    e->isMemo = 0;
    f->memo = e;
  }
  data->memos = entries;
  return 0;
}

void memo4entriesFree(TABLE4* data) {
  if (data->memos == nullptr) return;
  for (int i = 0; i < data->dataFile->nFields; ++i) {
    FIELDREF4* f = &data->fields[i];
    if (f->memo != nullptr) {
      entry_clear(f->memo);
      f->memo = nullptr;
    }
  }
  u4free(data->memos);
  data->memos = nullptr;
}

void d4memoReset(TABLE4* data) {
  if (data->memos == nullptr) return;
  for (int i = 0; i < data->dataFile->nFields; ++i)
    if (data->fields[i].memo != nullptr) f4memoReset(&data->fields[i]);
}

void f4memoReset(FIELDREF4* field) {
  MEMO4ENTRY* e = field->memo;
  if (e == nullptr) return;
  e->isChanged = 0;
  e->status = 1;
  e->len = 0;
  e->type = kMemoTypeText;
  e->isMemo = 0;
}

namespace {

// A memo field's reference as text for a message: the bytes as they stand (others as \xNN) for a
// 10-byte field, the number for a 4-byte one.
std::string ref_text(const FIELDREF4* field) {
  const char* p = field->data->record + field->offset;
  if (field->len == kMemoRefBinaryWidth) return std::to_string(le32(p));
  std::string text;
  for (int i = 0; i < field->len; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

// Whether the field's reference names a block of the memo file m; *block gets it (0 for none).
bool ref_usable(FIELDREF4* field, const MEMO4FILE* m, std::int32_t* block) {
  *block = f4memoRef(field);
  return *block == 0 || (*block > 0 && memo4fileBlockValid(m, *block));
}

}  // namespace

int f4memoReadLow(FIELDREF4* field) {
  MEMO4ENTRY* e = field->memo;
  TABLE4* data = field->data;
  MEMO4FILE* m = data->dataFile->memoFile;
  e->len = 0;
  e->type = kMemoTypeText;
  e->isMemo = 0;
  if (owned(e)) e->contents[0] = '\0';
  if (m == nullptr) return 0;
  std::int32_t block = 0;
  if (!ref_usable(field, m, &block)) {
    // Damaged like a block past the end, and refused the same way; never a guess at what was meant.
    plat_set_last_error(PlatError{});
    const std::string what = "record " + std::to_string(data->recNum) + ", field " + field->name +
                             ": memo reference \"" + ref_text(field) + "\" is not a block number";
    const char* name = m->file.displayName != nullptr ? m->file.displayName : m->file.name;
    return error4raiseText(data->context, kErrRead, loc4::f4memoReadLow, name, what.c_str());
  }
  if (block == 0) return 0;
  char* buffer = owned(e) ? e->contents : nullptr;
  std::uint32_t capacity = e->lenMax;
  std::uint32_t len = 0;
  std::uint32_t type = kMemoTypeText;
  const int rc = memo4fileRead(m, block, &buffer, &capacity, &len, &type);
  if (buffer != nullptr && buffer != e->contents) {  // the read put the memo into a larger buffer
    e->contents = buffer;
    e->lenMax = capacity;
  }
  if (rc < 0) {
    e->len = 0;
    if (owned(e)) e->contents[0] = '\0';
    return rc;
  }
  e->len = len;
  if (owned(e)) e->contents[len] = '\0';
  // The record has a memo, also when it is empty: a copy keeps it with its type.
  e->type = type;
  e->isMemo = 1;
  return 0;
}

int f4memoRead(FIELDREF4* field) {
  if (field == nullptr) return error4raise(nullptr, kErrParmNull, loc4::f4memoRead);
  TABLE4* data = field->data;
  CODE4* c4 = data->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  MEMO4ENTRY* e = field->memo;
  if (e == nullptr) return error4raise(c4, kErrParm, loc4::f4memoRead);
  e->isChanged = 0;
  int rc = 0;
  if (data->recNum >= 0) {
    if (c4->lockBeforeRead && data->recNum > 0) {
      rc = d4validateMemoIds(data);
      if (rc < 0) return rc;
    }
    rc = f4memoReadLow(field);
  } else {
    e->len = 0;
    e->type = kMemoTypeText;
    e->isMemo = 0;
    if (owned(e)) e->contents[0] = '\0';
  }
  // Also after a failed read: the contents are then empty, and asking again reads again only when
  // the caller calls f4memoRead.
  e->status = 0;
  return rc;
}

namespace {

// Gives the entry `length` bytes of contents; with `keep` the current contents stay (the rest is
// zero), else the new bytes are left for the caller to fill.
int set_len(FIELDREF4* field, std::uint32_t length, bool keep, int location) {
  TABLE4* data = field->data;
  CODE4* c4 = data->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  MEMO4ENTRY* e = field->memo;
  if (e == nullptr) return error4raise(c4, kErrParm, location);
  if (c4->requireRecordLock && data->recNum > 0 && !d4lockTest(data, data->recNum))
    return error4raise(c4, kErrLock, location);
  const std::uint32_t kept = keep ? (e->len < length ? e->len : length) : 0;
  if (!owned(e) || length > e->lenMax) {
    auto* fresh = static_cast<char*>(u4allocErDefault(c4, static_cast<std::size_t>(length) + 1));
    if (fresh == nullptr) {
      entry_clear(e);
      e->status = 1;
      return kErrMemory;
    }
    if (kept > 0) std::memcpy(fresh, e->contents, kept);
    if (owned(e)) u4free(e->contents);
    e->contents = fresh;
    e->lenMax = length;
  }
  if (keep && length > kept) std::memset(e->contents + kept, 0, length - kept);
  e->len = length;
  e->contents[length] = '\0';
  // New contents are text; contents that are kept keep their type. Either way empty contents are no
  // memo from here on (only f4memoAssignTyped makes an empty memo).
  if (!keep) e->type = kMemoTypeText;
  e->isMemo = 0;
  e->isChanged = 1;
  e->status = 0;
  data->recordChanged = 1;
  return 0;
}

}  // namespace

int f4memoSetLen(FIELDREF4* field, std::uint32_t length) {
  if (field == nullptr) return error4raise(nullptr, kErrParmNull, loc4::f4memoSetLen);
  // The contents are kept, so they must be known first.
  if (field->memo != nullptr && field->memo->status != 0 && !code4inError(field->data->context)) {
    const int rc = f4memoRead(field);
    if (rc < 0) return rc;
  }
  return set_len(field, length, true, loc4::f4memoSetLen);
}

int f4memoStore(FIELDREF4* field) {
  TABLE4* data = field->data;
  CODE4* c4 = data->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  MEMO4ENTRY* e = field->memo;
  int rc = d4validateMemoIds(data);
  if (rc != 0) return rc;
  MEMO4FILE* m = data->dataFile->memoFile;
  const std::int32_t held = f4memoRef(field);
  // A reference that is no block number of the file gets a new memo: whatever it seems to name may
  // be another record's.
  std::int32_t block = 0;
  if (m == nullptr) {
    if (e->len > 0 || e->isMemo)
      return error4raiseText(c4, kErrMemoCorrupt, loc4::f4memoStore, data->alias);
  } else {
    if (!ref_usable(field, m, &block)) block = 0;
    rc = memo4fileWriteEntry(m, &block, e);
    if (rc != 0) return rc;
  }
  if (block != held) f4memoRefSet(field, block);
  e->isChanged = 0;
  return 0;
}

int d4validateMemoIds(TABLE4* data) {
  if (data->recordOldValid) return 0;
  if (data->recNum <= 0) return 0;  // a record being appended has no old record to protect
  int rc = d4lock(data, data->recNum);
  if (rc != 0) return rc;
  rc = d4readOld(data, data->recNum);
  if (rc < 0) return rc;
  if (!data->recordChanged) {
    for (int i = 0; i < data->dataFile->nFields; ++i) {
      FIELDREF4* f = &data->fields[i];
      if (f->memo != nullptr && !f->memo->isChanged)
        std::memcpy(data->record + f->offset, data->recordOld + f->offset, f->len);
    }
  }
  data->recordOldValid = 1;
  return 0;
}

MemoFault f4memoCheck(FIELDREF4* field) {
  if (field == nullptr || field->memo == nullptr) return MemoFault::none;
  MEMO4FILE* m = field->data->dataFile->memoFile;
  if (m == nullptr) return MemoFault::none;
  std::int32_t block = 0;
  if (!ref_usable(field, m, &block)) return MemoFault::not_a_block;
  if (block == 0) return MemoFault::none;
  std::uint32_t length = 0;
  return memo4fileLocate(m, block, &length, nullptr);
}

// --- accessors ---------------------------------------------------------------------------------------

namespace {

MEMO4ENTRY* loaded_entry(FIELDREF4* field) {
  MEMO4ENTRY* e = field->memo;
  if (e != nullptr && e->status != 0 && !code4inError(field->data->context)) (void)f4memoRead(field);
  return e;
}

}  // namespace

std::uint32_t f4memoLen(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4memoLen);
    return 0;
  }
  if (field->memo == nullptr) return f4len(field);
  return loaded_entry(field)->len;
}

const char* f4memoPtr(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4memoPtr);
    return nullptr;
  }
  if (field->memo == nullptr) return f4ptr(field);
  return loaded_entry(field)->contents;
}

const char* f4memoStr(FIELDREF4* field) {
  if (field == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::f4memoStr);
    return nullptr;
  }
  return f4memoPtr(field);
}

int f4memoAssignN(FIELDREF4* field, const char* contents, std::uint32_t n) {
  if (field == nullptr) return error4raise(nullptr, kErrParmNull, loc4::f4memoSetLen);
  if (field->memo == nullptr) {
    f4assignN(field, contents, n);
    return code4inError(field->data->context) ? field->data->context->errorCode : 0;
  }
  const int rc = set_len(field, n, false, loc4::f4memoSetLen);
  if (rc != 0) return rc;
  if (n > 0) std::memcpy(field->memo->contents, contents, n);
  return 0;
}

int f4memoAssignTyped(FIELDREF4* field, const char* contents, std::uint32_t n, std::uint32_t type) {
  if (field == nullptr) return error4raise(nullptr, kErrParmNull, loc4::f4memoSetLen);
  if (field->memo == nullptr)
    return error4raise(field->data->context, kErrParm, loc4::f4memoSetLen);
  const int rc = set_len(field, n, false, loc4::f4memoSetLen);
  if (rc != 0) return rc;
  if (n > 0) std::memcpy(field->memo->contents, contents, n);
  field->memo->type = type;
  field->memo->isMemo = 1;
  return 0;
}

std::uint32_t f4memoType(FIELDREF4* field) {
  if (field == nullptr || field->memo == nullptr) return 0;
  return loaded_entry(field)->type;
}

int f4memoAssign(FIELDREF4* field, const char* text) {
  return f4memoAssignN(field, text, text == nullptr ? 0u : static_cast<std::uint32_t>(std::strlen(text)));
}
