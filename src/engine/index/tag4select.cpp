// Tags of a data handle: lookup by name, the walk over all tags, the selected tag, and moving the
// handle through the records in the selected tag's order (top, bottom, skip, seek).
#include <cstring>

#include "engine/code4.h"
#include "engine/create4.h"
#include "engine/data4.h"
#include "engine/dbf_format.h"
#include "engine/error4.h"
#include "engine/expr/expr4.h"
#include "engine/index/cdx_build.h"
#include "engine/index/cdx_format.h"
#include "engine/index/tag4.h"
#include "engine/index/tag4internal.h"
#include "engine/record4.h"

namespace {

constexpr int kSeekMaxLen = 240;
constexpr int kTagNameMax = 10;
constexpr int kBottomBeyondCount = -1;  // d4bottom: every key names a record beyond the count

INDEX4* first_view(TABLE4* data) { return static_cast<INDEX4*>(l4first(&data->indexes)); }
INDEX4* next_view(TABLE4* data, INDEX4* v) { return static_cast<INDEX4*>(l4next(&data->indexes, v)); }

INDEX4* view_holding(TABLE4* data, const TAG4* tag) {
  for (INDEX4* v = first_view(data); v != nullptr; v = next_view(data, v))
    if (tag >= v->tags && tag < v->tags + v->nTags) return v;
  return nullptr;
}

// Makes the tag current for this handle: other processes' changes, and the handle's changed record.
int refresh(TABLE4* data, TAG4* tag) {
  const int refused = tag4::refused_error(tag->tagFile);
  if (refused != 0) return refused;
  if (data->recordChanged) {
    const int rc = d4updateRecord(data, 0);
    if (rc != 0) return rc;
  }
  return i4versionCheck(tag->tagFile->indexFile);
}

// The key bytes of a seek value: a leading marker byte when the tag's keys carry one.
int nullable_prefix(TAGTREE4* t, std::uint8_t* key) {
  if (t->expr != nullptr && expr4nullable(t->expr)) {
    key[0] = cdx::kNotNullMark;
    return 1;
  }
  return 0;
}

// Positions the handle on the record of the tag's current entry; after the last entry, end of file.
int go_found(TABLE4* data, TAGTREE4* t, int rc) {
  const std::int32_t rec = tfile4recNo(t);
  if (rec <= 0) return d4goEof(data);
  const int go = d4go(data, rec);
  if (go != 0) return go;
  return rc;
}

int seek_key(TABLE4* data, TAGTREE4* t, const std::uint8_t* key, int len) {
  const int rc = tfile4seek(t, key, len);
  if (rc < 0) return rc;
  if (rc == kRetEof) return d4goEof(data);
  return go_found(data, t, rc);
}

}  // namespace

TAG4* d4tag(TABLE4* data, const char* name) {
  if (data == nullptr || name == nullptr) {
    (void)error4raise(data != nullptr ? data->context : nullptr, kErrParmNull, loc4::d4tag);
    return nullptr;
  }
  index4syncViews(data);
  char want[kTagNameMax + 1];
  std::size_t n = 0;
  for (; name[n] != 0 && n < static_cast<std::size_t>(kTagNameMax); ++n)
    want[n] = name[n] >= 'a' && name[n] <= 'z' ? static_cast<char>(name[n] - 'a' + 'A') : name[n];
  while (n > 0 && want[n - 1] == ' ') --n;
  want[n] = 0;
  for (INDEX4* v = first_view(data); v != nullptr; v = next_view(data, v))
    for (int k = 0; k < v->nTags; ++k)
      if (std::strcmp(v->tags[k].tagFile->alias, want) == 0) return &v->tags[k];
  if (data->context->reportTagNameErrors) (void)error4raiseText(data->context, kErrTagName, loc4::tagNotFound, name);
  return nullptr;
}

TAG4* d4tagDefault(TABLE4* data) {
  if (data == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::d4tagDefault);
    return nullptr;
  }
  if (data->tagSelected != nullptr) return data->tagSelected;
  return d4tagNext(data, nullptr);
}

TAG4* d4tagNext(TABLE4* data, TAG4* tag) {
  if (data == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::d4tagNext);
    return nullptr;
  }
  index4syncViews(data);
  INDEX4* v = tag == nullptr ? first_view(data) : view_holding(data, tag);
  if (v == nullptr) return nullptr;
  if (tag != nullptr && tag->next != nullptr) return tag->next;
  for (v = tag == nullptr ? v : next_view(data, v); v != nullptr; v = next_view(data, v))
    if (v->nTags > 0) return &v->tags[0];
  return nullptr;
}

TAG4* d4tagPrev(TABLE4* data, TAG4* tag) {
  if (data == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::d4tagPrev);
    return nullptr;
  }
  index4syncViews(data);
  INDEX4* v = tag == nullptr ? static_cast<INDEX4*>(l4last(&data->indexes)) : view_holding(data, tag);
  if (v == nullptr) return nullptr;
  if (tag != nullptr && tag > v->tags) return tag - 1;
  for (v = tag == nullptr ? v : static_cast<INDEX4*>(l4prev(&data->indexes, v)); v != nullptr;
       v = static_cast<INDEX4*>(l4prev(&data->indexes, v)))
    if (v->nTags > 0) return &v->tags[v->nTags - 1];
  return nullptr;
}

void d4tagSelect(TABLE4* data, TAG4* tag) {
  if (data == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::d4tagSelect);
    return;
  }
  if (tag != nullptr && view_holding(data, tag) == nullptr) {
    (void)error4raise(data->context, kErrParm, loc4::d4tagSelect);
    return;
  }
  data->tagSelected = tag;
}

TAG4* d4tagSelected(TABLE4* data) { return data != nullptr ? data->tagSelected : nullptr; }

int d4seekN(TABLE4* data, const char* value, int len) {
  if (data == nullptr || value == nullptr || len >= kSeekMaxLen)
    return error4raise(data != nullptr ? data->context : nullptr, kErrParmNull, loc4::d4seekN);
  CODE4* c4 = data->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  TAG4* tag = data->tagSelected;
  if (tag == nullptr) return kRetNoTag;
  int rc = refresh(data, tag);
  if (rc != 0) return rc;
  TAGTREE4* t = tag->tagFile;
  std::uint8_t key[512];
  std::memset(key, 0, sizeof key);
  int slen;
  if (data->dataFile->header.version == kDbfVersionExtended && len == 0) {
    slen = t->keyLen;
  } else {
    const int pre = nullable_prefix(t, key);
    if ((t->keyType == 'C' || t->keyType == 'W') && len <= 0) len = static_cast<int>(std::strlen(value));
    if (t->stok == nullptr) return error4raiseText(c4, kErrInfo, loc4::keyTypeInvalid, t->alias);
    const int n = t->stok(t, key + pre, value, len > t->keyLen - pre ? t->keyLen - pre : len);
    if (n < 0) return n;
    slen = t->keyType == 'C' || t->keyType == 'W' ? pre + n : t->keyLen;
  }
  return seek_key(data, t, key, slen);
}

int d4seek(TABLE4* data, const char* value) {
  return d4seekN(data, value, value != nullptr ? static_cast<int>(std::strlen(value)) : 0);
}

int d4seekDouble(TABLE4* data, double number) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4seekDouble);
  CODE4* c4 = data->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  TAG4* tag = data->tagSelected;
  if (tag == nullptr) return kRetNoTag;
  TAGTREE4* t = tag->tagFile;
  int rc = refresh(data, tag);
  if (rc != 0) return rc;
  if (t->dtok == nullptr) return error4raiseText(c4, kErrSeek, loc4::tagTypeWrong, t->alias);
  std::uint8_t key[512];
  std::memset(key, 0, sizeof key);
  const int pre = nullable_prefix(t, key);
  t->dtok(t, key + pre, number);
  return seek_key(data, t, key, t->keyLen);
}

// ---- record movement through the selected tag ------------------------------------------------------

int d4tagTop(TABLE4* data) {
  TAG4* tag = data->tagSelected;
  int rc = refresh(data, tag);
  if (rc != 0) return rc;
  rc = t4top(tag);
  if (rc < 0) return rc;
  if (rc == kRetEof) {
    data->bofFlag = 1;
    return d4goEof(data);
  }
  return go_found(data, tag->tagFile, 0);
}

int d4tagBottom(TABLE4* data) {
  TAG4* tag = data->tagSelected;
  int rc = refresh(data, tag);
  if (rc != 0) return rc;
  rc = t4bottom(tag);
  if (rc < 0) return rc;
  const std::int32_t count = d4recCount(data);
  if (count < 0) return count;
  // Keys of records appended by another process after this handle counted are passed over. When
  // every key is such a key the tag and the count disagree: the move fails and the handle stays.
  while (rc == 0 && tfile4recNo(tag->tagFile) > count) {
    const std::int32_t moved = t4skip(tag, -1);
    if (code4inError(data->context)) return data->context->errorCode;
    if (moved != -1) return kBottomBeyondCount;
  }
  if (rc == kRetEof) {
    data->bofFlag = 1;
    return d4goEof(data);
  }
  return go_found(data, tag->tagFile, 0);
}

int d4tagSkip(TABLE4* data, std::int32_t n) {
  TAG4* tag = data->tagSelected;
  TAGTREE4* t = tag->tagFile;
  CODE4* c4 = data->context;
  data->bofFlag = 0;
  int rc = refresh(data, tag);
  if (rc != 0) return rc;
  std::int32_t remaining = n;
  if (tfile4recNo(t) != data->recNum || tfile4eof(t)) {
    // Put the tag on the current record again: its key and record number.
    rc = d4go(data, data->recNum);
    if (rc != 0) return rc;
    std::uint8_t key[512];
    rc = expr4context(t->expr, data);
    if (rc == 0) rc = tfile4exprKey(t, key);
    if (rc < 0) return rc;
    rc = tfile4go(t, key, data->recNum, 0);
    if (rc < 0) return rc;
    const bool landedPast = rc != 0 && (t->descending ? n < 0 : n > 0);
    if (landedPast && remaining != 0) remaining += n > 0 ? -1 : 1;
  }
  std::int32_t moved = remaining;
  if (remaining != 0) {
    moved = t4skip(tag, remaining);
    if (code4inError(c4)) return c4->errorCode;
  }
  bool shortBack = false;
  if (moved != remaining) {
    if (n > 0) {
      c4->errorLocation = static_cast<int>(remaining - moved);
      return d4goEof(data);
    }
    c4->errorLocation = static_cast<int>(moved - remaining);  // keys that could not be passed back
    shortBack = true;
  }
  if (tfile4recNo(t) > 0) {
    rc = d4go(data, tfile4recNo(t));
    if (rc != 0) return rc;
    if (shortBack) {
      data->bofFlag = 1;
      return kRetBof;
    }
    return 0;
  }
  data->bofFlag = 1;
  return d4goEof(data);
}

int d4createTagSettings(TABLE4* data, const TAGDEF4* tags) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4create);
  if (tags == nullptr) return 0;
  CODE4* c4 = data->context;
  const int saved = c4->reportTagNameErrors;
  c4->reportTagNameErrors = 0;
  int rc = 0;
  for (const TAGDEF4* def = tags; def->name != nullptr && rc == 0; ++def) {
    TAG4* tag = d4tag(data, def->name);
    if (tag == nullptr) rc = error4raiseText(c4, kErrNameNotFound, loc4::tagNotFound, def->name);
    else tag->errUnique = def->unique;
  }
  c4->reportTagNameErrors = saved;
  return rc;
}

int d4tagSync(TABLE4* data) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4tagSelect);
  TAG4* tag = data->tagSelected;
  if (tag == nullptr) return 1;
  TAGTREE4* t = tag->tagFile;
  int rc = refresh(data, tag);
  if (rc != 0) return rc < 0 ? rc : 0;
  if (data->recNum <= 0 || data->eofFlag) return 0;
  if (tfile4recNo(t) == data->recNum) return 1;
  std::uint8_t key[512];
  rc = expr4context(t->expr, data);
  if (rc == 0) rc = tfile4exprKey(t, key);
  if (rc < 0) return rc;
  rc = tfile4go(t, key, data->recNum, 0);
  if (rc < 0) return rc;
  return rc == 0 ? 1 : 0;
}
