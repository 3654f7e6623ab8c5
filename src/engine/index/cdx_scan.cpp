// Evaluating a tag's key and filter over the records of its table, front to back.
//
// Nothing here allocates: the records stream through the caller's buffer into the handle's record
// buffer, the expressions evaluate in the context's buffers, the key goes into the caller's buffer.
#include <cstring>

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/expr/expr4.h"
#include "engine/file4seq.h"
#include "engine/index/cdx_build.h"
#include "engine/index/cdx_format.h"
#include "engine/index/sort4.h"

int tfile4exprKey(TAGTREE4* tag, std::uint8_t* out) {
  EXPR4KEYVALUE v;
  const int rc = expr4key(tag->expr, &v);
  if (rc < 0) return rc;
  int off = 0;
  if (v.nullable) {
    if (v.isNull) {
      std::memset(out, 0, static_cast<std::size_t>(tag->keyLen));
      return 0;
    }
    out[0] = cdx::kNotNullMark;
    off = 1;
  }
  const int n = tfile4keyConvert(tag, v.type, reinterpret_cast<const std::uint8_t*>(v.ptr), v.len,
                                 v.hasTrim, out + off);
  if (n < 0) return n;
  if (off + n < tag->keyLen)
    std::memset(out + off + n, tag->pad, static_cast<std::size_t>(tag->keyLen - off - n));
  return 0;
}

int tfile4scan(TAGTREE4* tag, TABLE4* data, std::int32_t count, std::uint8_t* readBuf, int readLen,
               std::uint8_t* key, TAG4SINK sink, void* ctx, int callback) {
  CODE4* c4 = data->context;
  TABLEFILE4* df = data->dataFile;
  int rc = expr4context(tag->expr, data);
  if (rc == 0 && tag->filter != nullptr) rc = expr4context(tag->filter, data);
  if (rc < 0) return rc;
  FILE4SEQ_READ rd;
  rc = file4seqReadInit(&rd, &df->file, readBuf, static_cast<std::uint32_t>(readLen), df->headerLen);
  if (rc < 0) return rc;
  const auto width = static_cast<std::uint32_t>(df->recWidth);
  for (std::int32_t rec = 1; rec <= count; ++rec) {
    if (callback && c4->recordCallback != nullptr) c4->recordCallback(c4);
    rc = file4seqReadAll(&rd, data->record, width);
    if (rc < 0) return rc;
    data->recNum = rec;
    if (tag->filter != nullptr) {
      rc = expr4true(tag->filter);
      if (rc < 0) return rc;
      if (rc == 0) continue;
    }
    rc = tfile4exprKey(tag, key);
    if (rc == 0) rc = sink(ctx, rec, key);
    if (rc != 0) return rc;
  }
  return 0;
}

namespace {

bool same_filter(const TAGTREE4* a, const TAGTREE4* b) {
  if (a->filter == nullptr || b->filter == nullptr) return a->filter == b->filter;
  return std::strcmp(expr4source(a->filter), expr4source(b->filter)) == 0;
}

bool same_key(const TAGTREE4* a, const TAGTREE4* b) {
  return a->keyLen == b->keyLen && a->collation.kind == b->collation.kind &&
         ((a->typeCode ^ b->typeCode) & cdx::kOptCandidate) == 0 &&
         std::strcmp(expr4source(a->expr), expr4source(b->expr)) == 0;
}

}  // namespace

int tfile4scanTags(TAGTREE4* const* tags, SORTER4* sorts, int n, TABLE4* data, std::int32_t count,
                   std::uint8_t* readBuf, int readLen, std::uint8_t* keys, int keyStride, int* scratch,
                   int callback) {
  CODE4* c4 = data->context;
  TABLEFILE4* df = data->dataFile;
  int* filterFrom = scratch;       // earlier tag whose filter result this tag takes, or itself
  int* keyGroup = scratch + n;     // first tag with this tag's key
  int* keyHolder = scratch + 2 * n;  // per group: the tag whose buffer holds this record's key, -1
  int* passed = scratch + 3 * n;     // this record's filter result per tag
  int rc = 0;
  for (int k = 0; k < n && rc == 0; ++k) {
    filterFrom[k] = k;
    keyGroup[k] = k;
    for (int j = 0; j < k; ++j) {
      if (filterFrom[k] == k && same_filter(tags[j], tags[k])) filterFrom[k] = j;
      if (keyGroup[k] == k && same_key(tags[j], tags[k])) keyGroup[k] = j;
    }
    rc = expr4context(tags[k]->expr, data);
    if (rc == 0 && tags[k]->filter != nullptr) rc = expr4context(tags[k]->filter, data);
  }
  if (rc < 0) return rc;
  FILE4SEQ_READ rd;
  rc = file4seqReadInit(&rd, &df->file, readBuf, static_cast<std::uint32_t>(readLen), df->headerLen);
  if (rc < 0) return rc;
  const auto width = static_cast<std::uint32_t>(df->recWidth);
  for (std::int32_t rec = 1; rec <= count; ++rec) {
    if (callback && c4->recordCallback != nullptr)
      for (int k = 0; k < n; ++k) c4->recordCallback(c4);
    rc = file4seqReadAll(&rd, data->record, width);
    if (rc < 0) return rc;
    data->recNum = rec;
    for (int k = 0; k < n; ++k) keyHolder[k] = -1;
    for (int k = 0; k < n; ++k) {
      TAGTREE4* t = tags[k];
      if (t->filter == nullptr) {
        passed[k] = 1;
      } else if (filterFrom[k] != k) {
        passed[k] = passed[filterFrom[k]];
      } else {
        passed[k] = expr4true(t->filter);
        if (passed[k] < 0) return passed[k];
      }
      if (passed[k] == 0) continue;
      const int g = keyGroup[k];
      std::uint8_t* key = keys + static_cast<std::size_t>(k) * static_cast<std::size_t>(keyStride);
      if (keyHolder[g] >= 0) {
        key = keys + static_cast<std::size_t>(keyHolder[g]) * static_cast<std::size_t>(keyStride);
      } else {
        rc = tfile4exprKey(t, key);
        if (rc < 0) return rc;
        keyHolder[g] = k;
      }
      rc = sort4put(&sorts[k], rec, key);
      if (rc < 0) return rc;
    }
  }
  return 0;
}
