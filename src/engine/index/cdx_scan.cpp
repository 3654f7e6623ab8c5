// Evaluating a tag's key and filter over the records of its table, front to back.
//
// The records stream through the caller's buffer into the handle's record buffer, the expressions
// evaluate in the context's buffers, the key goes into the caller's buffer; a pass over several tags
// allocates only its plan of filter parts.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/expr/expr4.h"
#include "engine/file4seq.h"
#include "engine/index/cdx_build.h"
#include "engine/index/cdx_format.h"
#include "engine/index/sort4.h"
#include "engine/util4.h"

namespace {

constexpr std::int32_t kStretchRecords = 1024;  // records evaluated between turns of the lock

// The evaluation lock, held over stretches of records rather than taken for every key and filter:
// a pass evaluates a dozen expressions per record, and a lock and unlock cost about as much as a
// short filter. Other threads' evaluations get their turn between stretches.
class EvaluationStretch {
 public:
  EvaluationStretch() { expr4lockHold(); }
  ~EvaluationStretch() { expr4lockRelease(); }
  EvaluationStretch(const EvaluationStretch&) = delete;
  EvaluationStretch& operator=(const EvaluationStretch&) = delete;
  void at(std::int32_t rec) {
    if ((rec & (kStretchRecords - 1)) != 0) return;
    expr4lockRelease();
    expr4lockHold();
  }
};

}  // namespace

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
  EvaluationStretch stretch;
  for (std::int32_t rec = 1; rec <= count; ++rec) {
    stretch.at(rec);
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

bool same_key(const TAGTREE4* a, const TAGTREE4* b) {
  return a->keyLen == b->keyLen && a->collation.kind == b->collation.kind &&
         ((a->typeCode ^ b->typeCode) & cdx::kOptCandidate) == 0 &&
         std::strcmp(expr4source(a->expr), expr4source(b->expr)) == 0;
}

constexpr int kMaxParts = 8;  // operands of one filter's .AND. that are evaluated apart

// The tags' filters as lists of parts, each part evaluated at most once per record however many
// filters have it. A filter that is an .AND. of operands has them as its parts (tags often share
// the first ones: "live record .AND. STATUS=1", "live record .AND. STATUS=2", ...), and a filter
// is true when all its parts are; any other filter is one part. Parts are told apart by their text.
// Parts that compare one field with numeric literals ("STATUS=0" ... "STATUS=9") form a group: the
// first of them a record needs evaluates the whole group with one read of the field.
struct FilterParts {
  EXPRCODE4** parts = nullptr;  // distinct parts
  std::uint8_t* owned = nullptr;  // 1: compiled here and freed here; 0: a tag's own filter
  int partN = 0;
  int* list = nullptr;    // per tag kMaxParts part numbers
  int* listN = nullptr;   // per tag: parts in its list (0: no filter)
  signed char* state = nullptr;  // per part, for the current record: -1 not evaluated, else 0 or 1
  // Groups of two or more parts comparing the same field, each a run of `grouped`:
  EXPR4COMPARISON* grouped = nullptr;  // the groups' parts taken apart, group after group
  int* groupedPart = nullptr;          // the part number of each of them
  int* groupAt = nullptr;   // per part: where its group starts in `grouped`, -1 when in none
  int* groupLen = nullptr;  // per start in `grouped`: parts in that group
  signed char* groupResult = nullptr;  // per place in `grouped`: the result for the current record

  FilterParts() = default;
  FilterParts(const FilterParts&) = delete;
  FilterParts& operator=(const FilterParts&) = delete;
  ~FilterParts() {
    for (int p = 0; p < partN; ++p)
      if (owned[p] != 0) expr4free(parts[p]);
    u4free(parts);
    u4free(owned);
    u4free(list);
    u4free(listN);
    u4free(state);
    u4free(grouped);
    u4free(groupedPart);
    u4free(groupAt);
    u4free(groupLen);
    u4free(groupResult);
  }

  // The number of the part `e`, adding it when no part has its text; takes e over when `own`.
  int add(EXPRCODE4* e, bool own) {
    for (int p = 0; p < partN; ++p)
      if (std::strcmp(expr4source(parts[p]), expr4source(e)) == 0) {
        if (own) expr4free(e);
        return p;
      }
    parts[partN] = e;
    owned[partN] = own ? 1 : 0;
    return partN++;
  }

  int init(TAGTREE4* const* tags, int n, TABLE4* data) {
    CODE4* context = data->context;
    const auto slots = static_cast<std::size_t>(n) * kMaxParts;
    parts = static_cast<EXPRCODE4**>(u4allocErDefault(context, sizeof(EXPRCODE4*) * slots));
    owned = static_cast<std::uint8_t*>(u4allocErDefault(context, slots));
    list = static_cast<int*>(u4allocErDefault(context, sizeof(int) * slots));
    listN = static_cast<int*>(u4allocErDefault(context, sizeof(int) * static_cast<std::size_t>(n)));
    state = static_cast<signed char*>(u4allocErDefault(context, slots));
    if (parts == nullptr || owned == nullptr || list == nullptr || listN == nullptr || state == nullptr)
      return kErrMemory;
    for (int k = 0; k < n; ++k) {
      TAGTREE4* t = tags[k];
      listN[k] = 0;
      if (t->filter == nullptr) continue;
      EXPRCODE4* operands[kMaxParts];
      const int m = expr4conjuncts(t->filter, data, t, operands, kMaxParts);
      if (m == 0) {
        list[k * kMaxParts] = add(t->filter, false);
        listN[k] = 1;
        continue;
      }
      for (int j = 0; j < m; ++j) {
        const int rc = expr4context(operands[j], data);
        if (rc < 0) {
          for (int r = j; r < m; ++r) expr4free(operands[r]);
          return rc;
        }
        list[k * kMaxParts + j] = add(operands[j], true);
      }
      listN[k] = m;
    }
    return groups(context);
  }

  // Finds the groups among the parts.
  int groups(CODE4* context) {
    if (partN == 0) return 0;
    const auto count = static_cast<std::size_t>(partN);
    grouped =
        static_cast<EXPR4COMPARISON*>(u4allocErDefault(context, sizeof(EXPR4COMPARISON) * count));
    groupedPart = static_cast<int*>(u4allocErDefault(context, sizeof(int) * count));
    groupAt = static_cast<int*>(u4allocErDefault(context, sizeof(int) * count));
    groupLen = static_cast<int*>(u4allocErDefault(context, sizeof(int) * count));
    groupResult = static_cast<signed char*>(u4allocErDefault(context, count));
    auto* apart =
        static_cast<EXPR4COMPARISON*>(u4allocErDefault(context, sizeof(EXPR4COMPARISON) * count));
    if (grouped == nullptr || groupedPart == nullptr || groupAt == nullptr || groupLen == nullptr ||
        groupResult == nullptr || apart == nullptr) {
      u4free(apart);
      return kErrMemory;
    }
    for (int p = 0; p < partN; ++p) {
      groupAt[p] = -1;
      if (expr4comparison(parts[p], &apart[p]) == 0) apart[p].field = nullptr;  // no comparison
    }
    int used = 0;
    for (int p = 0; p < partN; ++p) {
      const FIELDREF4* field = apart[p].field;
      if (field == nullptr || groupAt[p] >= 0) continue;
      int members = 0;
      for (int q = p + 1; q < partN; ++q) members += apart[q].field == field ? 1 : 0;
      if (members == 0) continue;  // alone: evaluated as any other part
      const int start = used;
      for (int q = p; q < partN; ++q) {
        if (apart[q].field != field) continue;
        grouped[used] = apart[q];
        groupedPart[used++] = q;
        groupAt[q] = start;
      }
      groupLen[start] = used - start;
    }
    u4free(apart);
    return 0;
  }

  // Evaluates part p, with the rest of its group when it has one.
  int evaluate(int p) {
    const int at = groupAt[p];
    if (at < 0) {
      const int rc = expr4true(parts[p]);
      if (rc < 0) return rc;
      state[p] = static_cast<signed char>(rc);
      return 0;
    }
    const int rc = expr4trueComparisons(grouped + at, groupLen[at], groupResult + at);
    if (rc < 0) return rc;
    for (int i = at; i < at + groupLen[at]; ++i) state[groupedPart[i]] = groupResult[i];
    return 0;
  }

  void newRecord() { std::memset(state, -1, static_cast<std::size_t>(partN)); }

  // 1 when tag k's filter passes the current record, 0 when not, negative on failure.
  int passes(int k) {
    for (int j = 0; j < listN[k]; ++j) {
      const int p = list[k * kMaxParts + j];
      if (state[p] < 0) {
        const int rc = evaluate(p);
        if (rc < 0) return rc;
      }
      if (state[p] == 0) return 0;
    }
    return 1;
  }
};

// The per-record work of a pass over several tags: for the record in the handle's buffer, each
// tag's filter through the shared parts and each key evaluated once per group of tags that share
// it.
class TagsPass {
 public:
  // scratch: 2 * n ints; keys: n * keyStride bytes.
  TagsPass(TAGTREE4* const* tags, int n, TABLE4* data, std::uint8_t* keys, int keyStride,
           int* scratch)
      : tags_(tags),
        n_(n),
        data_(data),
        keys_(keys),
        keyStride_(keyStride),
        keyGroup_(scratch),
        keyHolder_(scratch + n) {}
  TagsPass(const TagsPass&) = delete;
  TagsPass& operator=(const TagsPass&) = delete;

  // The tags' expressions bound to the handle, the shared keys and filter parts found. 0 or
  // negative.
  int init() {
    int rc = 0;
    for (int k = 0; k < n_ && rc == 0; ++k) {
      keyGroup_[k] = k;
      for (int j = 0; j < k; ++j)
        if (keyGroup_[k] == k && same_key(tags_[j], tags_[k])) keyGroup_[k] = j;
      rc = expr4context(tags_[k]->expr, data_);
      if (rc == 0 && tags_[k]->filter != nullptr) rc = expr4context(tags_[k]->filter, data_);
    }
    if (rc < 0) return rc;
    return filters_.init(tags_, n_, data_);
  }

  // put(k, rec, key) receives the key of every tag k whose filter the current record passes. 0, or
  // the first negative result.
  template <typename Put>
  int record(std::int32_t rec, Put& put) {
    for (int k = 0; k < n_; ++k) keyHolder_[k] = -1;
    filters_.newRecord();
    for (int k = 0; k < n_; ++k) {
      TAGTREE4* t = tags_[k];
      const int passed = filters_.passes(k);
      if (passed < 0) return passed;
      if (passed == 0) continue;
      const int g = keyGroup_[k];
      std::uint8_t* key =
          keys_ + static_cast<std::size_t>(k) * static_cast<std::size_t>(keyStride_);
      if (keyHolder_[g] >= 0) {
        key =
            keys_ + static_cast<std::size_t>(keyHolder_[g]) * static_cast<std::size_t>(keyStride_);
      } else {
        const int rc = tfile4exprKey(t, key);
        if (rc < 0) return rc;
        keyHolder_[g] = k;
      }
      const int rc = put(k, rec, key);
      if (rc < 0) return rc;
    }
    return 0;
  }

 private:
  TAGTREE4* const* tags_;
  int n_;
  TABLE4* data_;
  std::uint8_t* keys_;
  int keyStride_;
  int* keyGroup_;   // first tag with this tag's key
  int* keyHolder_;  // per group: the tag whose buffer holds this record's key, -1
  FilterParts filters_;
};

// The pass of tfile4scanTags and tfile4scanTagsTo: put(k, rec, key) receives each key of tag k.
template <typename Put>
int scan_tags(TAGTREE4* const* tags, int n, TABLE4* data, std::int32_t count, std::uint8_t* readBuf,
              int readLen, std::uint8_t* keys, int keyStride, int* scratch, int callback, Put put) {
  CODE4* c4 = data->context;
  TABLEFILE4* df = data->dataFile;
  TagsPass pass(tags, n, data, keys, keyStride, scratch);
  int rc = pass.init();
  if (rc < 0) return rc;
  FILE4SEQ_READ rd;
  rc = file4seqReadInit(&rd, &df->file, readBuf, static_cast<std::uint32_t>(readLen), df->headerLen);
  if (rc < 0) return rc;
  const auto width = static_cast<std::uint32_t>(df->recWidth);
  EvaluationStretch stretch;
  for (std::int32_t rec = 1; rec <= count; ++rec) {
    stretch.at(rec);
    if (callback && c4->recordCallback != nullptr)
      for (int k = 0; k < n; ++k) c4->recordCallback(c4);
    rc = file4seqReadAll(&rd, data->record, width);
    if (rc < 0) return rc;
    data->recNum = rec;
    rc = pass.record(rec, put);
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

int tfile4scanTags(TAGTREE4* const* tags, SORTER4* sorts, int n, TABLE4* data, std::int32_t count,
                   std::uint8_t* readBuf, int readLen, std::uint8_t* keys, int keyStride, int* scratch,
                   int callback) {
  return scan_tags(tags, n, data, count, readBuf, readLen, keys, keyStride, scratch, callback,
                   [sorts](int k, std::int32_t rec, const std::uint8_t* key) {
                     return sort4put(&sorts[k], rec, key);
                   });
}

int tfile4scanTagsTo(TAGTREE4* const* tags, int n, TABLE4* data, std::int32_t count,
                     std::uint8_t* readBuf, int readLen, std::uint8_t* keys, int keyStride,
                     int* scratch, TAGS4SINK sink, void* ctx) {
  return scan_tags(tags, n, data, count, readBuf, readLen, keys, keyStride, scratch, 0,
                   [sink, ctx](int k, std::int32_t rec, const std::uint8_t* key) {
                     const int rc = sink(ctx, k, rec, key);
                     return rc > 0 ? -rc : rc;
                   });
}

// A pass whose records the caller reads. The evaluation lock is held over stretches of records as
// in scan_tags, across the caller's work between them.
struct TAGS4FEED {
  std::vector<std::uint8_t> keys;
  std::vector<int> scratch;
  TAGS4SINK sink;
  void* ctx;
  TABLE4* data;
  std::unique_ptr<TagsPass> pass;
  std::int32_t records = 0;  // handed in so far
  bool holding = false;      // the evaluation lock is held

  ~TAGS4FEED() {
    if (holding) expr4lockRelease();
  }
};

int tfile4feedStart(TAGTREE4* const* tags, int n, TABLE4* data, TAGS4SINK sink, void* ctx,
                    TAGS4FEED** feed) {
  *feed = nullptr;
  auto f = std::make_unique<TAGS4FEED>();
  int keyStride = 1;
  for (int k = 0; k < n; ++k) keyStride = std::max<int>(keyStride, tags[k]->keyLen);
  f->keys.resize(static_cast<std::size_t>(keyStride) * static_cast<std::size_t>(n));
  f->scratch.resize(2 * static_cast<std::size_t>(n));
  f->sink = sink;
  f->ctx = ctx;
  f->data = data;
  f->pass = std::make_unique<TagsPass>(tags, n, data, f->keys.data(), keyStride, f->scratch.data());
  const int rc = f->pass->init();
  if (rc < 0) return rc;
  *feed = f.release();
  return 0;
}

int tfile4feedRecord(TAGS4FEED* feed) {
  if (!feed->holding || (feed->records & (kStretchRecords - 1)) == 0) {
    if (feed->holding) expr4lockRelease();
    expr4lockHold();
    feed->holding = true;
  }
  ++feed->records;
  auto put = [feed](int k, std::int32_t rec, const std::uint8_t* key) {
    const int rc = feed->sink(feed->ctx, k, rec, key);
    return rc > 0 ? -rc : rc;
  };
  return feed->pass->record(feed->data->recNum, put);
}

void tfile4feedEnd(TAGS4FEED* feed) {
  delete feed;
}
