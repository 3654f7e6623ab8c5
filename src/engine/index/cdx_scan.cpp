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
