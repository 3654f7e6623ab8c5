// Creating the production index of a table and rebuilding every tag of an index from the records.
//
// The whole file is written front to back: the node blocks of the tag-list tag, then each tag's
// blocks bottom-up (cdx_build.cpp), then every header. A failed create removes the file it made.
#include <cstring>
#include <string>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/create4.h"
#include "engine/data4.h"
#include "engine/dbf_format.h"
#include "engine/error4.h"
#include "engine/expr/expr4.h"
#include "engine/file4.h"
#include "engine/file4seq.h"
#include "engine/index/cdx_build.h"
#include "engine/index/cdx_collate.h"
#include "engine/index/cdx_format.h"
#include "engine/index/index4.h"
#include "engine/index/sort4.h"
#include "engine/index/sort4work.h"
#include "engine/index/tag4.h"
#include "engine/lock4.h"
#include "engine/record4.h"
#include "engine/util4.h"

using namespace cdx;

// The tag list's key is a tag's name: callers learn its length as kTag4NameMax.
static_assert(kTagListKeyLen == kTag4NameMax);

namespace {

constexpr int kErrNotExclusive = -65;   // create or remove a tag on a shared, non-extended table
constexpr int kRecordReadBuffer = 65536;  // sequential reads of the table during a build
constexpr int kTagNameMax = 10;

CODE4* context_of(const INDEXREF4* i) { return i->data->context; }

bool is_compound(const INDEXREF4* i) { return i->tagIndex.typeCode >= kOptCompound; }

// ---- key and filter evaluation -------------------------------------------------------------------

// ---- headers -------------------------------------------------------------------------------------

void fill_header(const TAGTREE4* t, std::uint32_t version, std::uint8_t* h) {
  std::memset(h, 0, kTagHeaderSize);
  put_le32(h + kHdrRootOff, static_cast<std::uint32_t>(t->root));
  put_le32(h + kHdrFreeListOff, static_cast<std::uint32_t>(t->freeList));
  put_be32(h + kHdrVersionOff, version);
  put_le16(h + kHdrKeyLenOff, static_cast<std::uint16_t>(t->keyLen));
  h[kHdrOptionsOff] = t->typeCode;
  h[kHdrSignatureOff] = t->signature;
  if (t->collation.kind == 1) std::memcpy(h + kHdrCollationOff, kCollationGeneral, sizeof kCollationGeneral - 1);
  put_le16(h + kHdrDescendingOff, static_cast<std::uint16_t>(t->descending));
  if (t->expr == nullptr) {  // the tag-list tag: no expressions
    put_le16(h + kHdrFilterPosOff, 1);
    put_le16(h + kHdrFilterLenOff, 1);
    put_le16(h + kHdrKeyPosOff, 0);
    put_le16(h + kHdrKeyExprLenOff, 1);
    return;
  }
  const char* key = expr4source(t->expr);
  const auto keyLen = static_cast<std::uint16_t>(std::strlen(key) + 1);
  const char* filter = t->filter != nullptr ? expr4source(t->filter) : "";
  const auto filterLen = static_cast<std::uint16_t>(std::strlen(filter) + 1);
  put_le16(h + kHdrFilterPosOff, keyLen);
  put_le16(h + kHdrFilterLenOff, filterLen);
  put_le16(h + kHdrKeyPosOff, 0);
  put_le16(h + kHdrKeyExprLenOff, keyLen);
  std::memcpy(h + kBlockSize, key, keyLen);
  std::memcpy(h + kBlockSize + keyLen, filter, filterLen);
}

int write_headers(INDEXREF4* i) {
  std::uint8_t h[kTagHeaderSize];
  fill_header(&i->tagIndex, i->versionOld, h);
  int rc = file4write(i->file, h, kTagHeaderSize, 0);
  for (TAGTREE4* t = i->tags; t != nullptr && rc == 0; t = t->next) {
    fill_header(t, t->version, h);
    rc = file4write(i->file, h, kTagHeaderSize, t->headerOffset);
  }
  return rc;
}

// ---- reindex steps -------------------------------------------------------------------------------

// Key lengths, key types and the smallest branch capacity of every tag.
int prepare_tags(INDEXREF4* i, int* minCapacity, int* maxKeyLen) {
  *minCapacity = branch_capacity(kTagListKeyLen);
  *maxKeyLen = kTagListKeyLen;
  for (TAGTREE4* t = i->tags; t != nullptr; t = t->next) {
    const int len = expr4keyLen(t->expr);
    if (len < 0) return error4raiseText(context_of(i), kErrIndex, loc4::i4reindex, i->file->displayName);
    t->keyLen = static_cast<std::int16_t>(len);
    const int rc = tfile4setKeyType(t, expr4type(t->expr));
    if (rc < 0) return rc;
    if (branch_capacity(len) < *minCapacity) *minCapacity = branch_capacity(len);
    if (len > *maxKeyLen) *maxKeyLen = len;
  }
  return 0;
}

int build_tag_list(INDEXREF4* i, BUILD4* b, SORTER4* sort) {
  int rc = sort4init(sort, context_of(i), kTagListKeyLen);
  std::int32_t k = 0;
  for (TAGTREE4* t = i->tags; t != nullptr && rc == 0; t = t->next) {
    char name[kTagListKeyLen];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, t->alias, std::strlen(t->alias));
    rc = sort4put(sort, ++k * kTagHeaderSize, name);
  }
  if (rc == 0) rc = sort4getInit(sort);
  if (rc == 0) rc = build4tag(b, &i->tagIndex, sort, 0, static_cast<std::uint32_t>(i->nTags * kTagHeaderSize));
  sort4free(sort);
  return rc;
}

// The helper threads that sort full batches while the records are read (see sort4work.h).
SORT4WORKERS* start_helpers() { return sort4workersStart(sort4buildHelpers()); }

// Every tag's keys go into its own sort in one pass over the records; then the tags are built one
// after the other, each from its sort, and each sort is freed (its spool file removed) at once.
// Full batches are sorted by helper threads meanwhile; the file is the same with or without them.
int build_all(INDEXREF4* i, BUILD4* b, std::int32_t count, std::uint8_t* readBuf, int maxKeyLen) {
  CODE4* c4 = context_of(i);
  SORTER4 listSort{};
  int rc = is_compound(i) ? build_tag_list(i, b, &listSort) : 0;
  const int n = i->nTags;
  if (rc != 0 || n == 0) return rc;
  auto* sorts = static_cast<SORTER4*>(u4allocErDefault(c4, sizeof(SORTER4) * static_cast<std::size_t>(n)));
  auto* tags = static_cast<TAGTREE4**>(u4allocErDefault(c4, sizeof(TAGTREE4*) * static_cast<std::size_t>(n)));
  auto* scratch = static_cast<int*>(u4allocErDefault(c4, sizeof(int) * 2 * static_cast<std::size_t>(n)));
  auto* keys = static_cast<std::uint8_t*>(
      u4allocErDefault(c4, static_cast<std::size_t>(maxKeyLen) * static_cast<std::size_t>(n)));
  if (sorts == nullptr || tags == nullptr || scratch == nullptr || keys == nullptr) rc = kErrMemory;
  SORT4WORKERS* helpers = rc == 0 ? start_helpers() : nullptr;
  int k = 0;
  for (TAGTREE4* t = i->tags; t != nullptr && rc == 0; t = t->next, ++k) {
    tags[k] = t;
    rc = sort4init(&sorts[k], c4, t->keyLen);
    if (rc == 0) sort4setWorkers(&sorts[k], helpers);
  }
  if (rc == 0)
    rc = tfile4scanTags(tags, sorts, n, i->data, count, readBuf, kRecordReadBuffer, keys, maxKeyLen, scratch, 1);
  k = 0;
  for (TAGTREE4* t = i->tags; t != nullptr && rc == 0; t = t->next, ++k) {
    rc = sort4getInit(&sorts[k]);
    if (rc == 0) rc = build4tag(b, t, &sorts[k], t->unique, static_cast<std::uint32_t>(count));
    (void)sort4free(&sorts[k]);  // frees it now: only one tag's merge buffers at a time
  }
  for (k = 0; sorts != nullptr && k < n; ++k) (void)sort4free(&sorts[k]);
  sort4workersStop(helpers);  // after the sorts: each waited for its batch at the helpers
  u4free(sorts);
  u4free(tags);
  u4free(scratch);
  u4free(keys);
  return rc;
}

void reset_record_state(TABLE4* data) {
  data->recNum = -1;
  data->recNumOld = -1;
  data->recordChanged = 0;
  data->recordOldValid = 0;
  std::memcpy(data->record, data->recordBlank, static_cast<std::size_t>(data->dataFile->recWidth));
}

// ---- creation ------------------------------------------------------------------------------------

void free_index(INDEXREF4* i) {
  if (i == nullptr) return;
  (void)index4detach(i);  // tag caches; nothing left to write when the file is already closed
  expr4free(i->tagIndex.expr);  // a single-tag file's header tag has expressions of its own
  expr4free(i->tagIndex.filter);
  for (TAGTREE4* t = i->tags; t != nullptr; t = t->next) {
    expr4free(t->expr);
    expr4free(t->filter);
  }
  u4free(i->tags);
  u4free(i->handleTags);
  u4free(i->file);
  u4free(i);
}

int tag_error(CODE4* c4, const char* tagName, int condition, const char* text = nullptr) {
  return error4raiseText(c4, kErrTagInfo, condition, tagName, text);
}

// Checks one definition and sets up its tag: name, options, collation, expressions.
int setup_tag(INDEXREF4* i, TAGTREE4* t, const TAGDEF4* def, int k) {
  CODE4* c4 = context_of(i);
  t->indexFile = i;
  t->headerOffset = k * kTagHeaderSize;
  u4namePiece(t->alias, kTagNameMax + 1, def->name, 1, 1);
  t->alias[kTagNameMax] = 0;
  t->signature = kSignature;
  t->typeCode = kOptTagValue;
  const int unique = def->unique;
  if (unique == 15 || unique == -360) t->typeCode |= kOptCandidate;
  else if (unique != 0) t->typeCode |= kOptUnique;
  t->unique = unique;
  int rc = collate4setup(c4, &t->collation, c4->defaultCollation == 1 ? 1 : 0, i->data->codePage);
  if (rc < 0) return rc;
  if (unique != 0 && unique != 15 && unique != 20 && unique != 25 && unique != -340 && unique != -360)
    return tag_error(c4, t->alias, loc4::uniqueFlagInvalid);
  if (def->descending != 0 && def->descending != 10) return tag_error(c4, t->alias, loc4::descendFlagInvalid);
  t->descending = def->descending == 10 ? 1 : 0;
  if (def->expression == nullptr || def->expression[0] == 0) return tag_error(c4, t->alias, loc4::tagExprMissing);
  const bool hasFilter = def->filter != nullptr && def->filter[0] != 0;
  if (std::strlen(def->expression) + 1 >= 256)
    return tag_error(c4, t->alias, loc4::exprSourceTooLong, def->expression);
  if (hasFilter && std::strlen(def->filter) + 1 >= 256)
    return tag_error(c4, t->alias, loc4::exprSourceTooLong, def->filter);
  rc = expr4parseCode(i->data, def->expression, t, &t->expr);
  if (rc == 0 && t->expr == nullptr) rc = error4raise(c4, kErrMemory, loc4::i4create);
  if (rc < 0) return rc;
  t->expr->tagCollation = &t->collation;
  t->expr->tagCandidate = (t->typeCode & kOptCandidate) != 0;
  t->expr->keyCharBytes = t->collation.kind == 1 && expr4type(t->expr) == 'C' ? 2 : 1;
  // A key the format cannot hold is refused before anything is built: a branch of such keys would
  // hold one entry or none, and no index program could read the tag.
  if (const int len = expr4keyLen(t->expr); len <= 0 || len > kMaxKeyLen) {
    const std::string what = "key of " + std::to_string(len) + " bytes (an index key has 1 to " +
                             std::to_string(kMaxKeyLen) + "): " + def->expression;
    return error4raiseText(c4, kErrTagExpr, loc4::i4create, t->alias, what.c_str());
  }
  if (hasFilter) {
    t->typeCode |= kOptFilter;
    rc = expr4parseCode(i->data, def->filter, t, &t->filter);
    if (rc == 0 && t->filter == nullptr) rc = error4raise(c4, kErrMemory, loc4::i4create);
    if (rc < 0) return rc;
    t->filter->tagCollation = &t->collation;
  }
  // The level-26 rule: trailing pad bytes are stored in full for filtered tags of classic tables.
  t->noTrail = hasFilter && c4->fileFormatLevel == 26 && i->data->dataFile->header.version != kDbfVersionExtended;
  return 0;
}

int make_index_name(TABLE4* data, char* out, unsigned size) {
  u4ncpy(out, data->dataFile->file.name, size);
  return u4nameExt(out, size, code4indexExtension(data->context), 1);
}

bool index_open(TABLEFILE4* df, const char* name) {
  for (auto* i = static_cast<INDEXREF4*>(l4first(&df->indexes)); i != nullptr;
       i = static_cast<INDEXREF4*>(l4next(&df->indexes, i)))
    if (std::strcmp(i->name, name) == 0) return true;
  return false;
}

// Allocates the index and its tags from the definitions; the file is created by the caller.
INDEXREF4* new_index(TABLE4* data, const TAGDEF4* tagInfo) {
  CODE4* c4 = data->context;
  int n = 0;
  while (tagInfo[n].name != nullptr) ++n;
  auto* i = static_cast<INDEXREF4*>(u4allocErDefault(c4, sizeof(INDEXREF4)));
  if (i == nullptr) return nullptr;
  i->file = static_cast<DISKFILE4*>(u4allocErDefault(c4, sizeof(DISKFILE4)));
  if (n > 0) {
    i->tags = static_cast<TAGTREE4*>(u4allocErDefault(c4, sizeof(TAGTREE4) * static_cast<std::size_t>(n)));
    i->handleTags = static_cast<TAG4*>(u4allocErDefault(c4, sizeof(TAG4) * static_cast<std::size_t>(n)));
  }
  if (i->file == nullptr || (n > 0 && (i->tags == nullptr || i->handleTags == nullptr))) {
    free_index(i);
    return nullptr;
  }
  i->nTags = n;
  for (int k = 0; k + 1 < n; ++k) {
    i->tags[k].next = &i->tags[k + 1];
    i->handleTags[k].next = &i->handleTags[k + 1];
  }
  i->data = data;
  i->dataFile = data->dataFile;
  i->useCount = 1;
  i->isProduction = 1;
  return i;
}

void setup_tag_list(INDEXREF4* i) {
  TAGTREE4& t = i->tagIndex;
  t.indexFile = i;
  u4namePiece(t.alias, sizeof t.alias, i->name, 0, 0);
  t.keyLen = kTagListKeyLen;
  t.typeCode = kOptTagListValue;
  t.signature = kSignature;
  t.keyType = 'C';
  t.pad = kPadBlank;
}

// Closes the half-made index, removes its file, frees it.
void discard(INDEXREF4* i) {
  if (i->file->handle != nullptr) {
    i->file->isTemp = 1;
    (void)file4close(i->file);  // the error that led here is the one reported
  }
  free_index(i);
}

}  // namespace

int i4reindex(INDEXREF4* i) {
  if (i == nullptr) return error4raise(nullptr, kErrParmNull, loc4::i4reindex);
  CODE4* c4 = context_of(i);
  if (code4inError(c4)) return kErrUnacknowledged;
  TABLE4* data = i->data;
  int rc = d4lockAll(data);
  if (rc != 0) return rc;
  index4discardBlocks(i);  // every block is written anew: cached ones must not be used or written
  int minCapacity = 0, maxKeyLen = 0;
  rc = prepare_tags(i, &minCapacity, &maxKeyLen);
  if (rc < 0) return rc;
  const std::int32_t count = d4recCount(data);
  if (count < 0) return count;
  int depth = 2;
  for (std::int32_t n = count; n > 0; n /= minCapacity) ++depth;
  if (!is_compound(i) && i->nTags > 1) return error4raiseText(c4, kErrIndex, loc4::i4reindex, i->file->displayName);
  if (i->file->shareMode != 1) i->versionOld += 1;

  BUILD4 b;
  rc = build4init(&b, i, depth, maxKeyLen + 1);
  auto* readBuf = static_cast<std::uint8_t*>(u4allocErDefault(c4, kRecordReadBuffer));
  if (rc == 0 && readBuf == nullptr) rc = kErrMemory;
  if (rc == 0) {
    b.blockOffset = is_compound(i) ? kBlockSize + kTagHeaderSize * i->nTags : kBlockSize;
    rc = build_all(i, &b, count, readBuf, maxKeyLen + 1);
  }
  if (rc == 0) rc = write_headers(i);
  if (rc == 0) rc = file4lenSet(i->file, b.blockOffset + kBlockSize);
  if (rc == 0) i->eof = b.blockOffset + kBlockSize;
  build4free(&b);
  u4free(readBuf);
  reset_record_state(data);
  return rc;
}

INDEXREF4* i4create(TABLE4* data, const TAGDEF4* tagInfo) {
  if (data == nullptr || tagInfo == nullptr) {
    error4raise(data != nullptr ? data->context : nullptr, kErrParmNull, loc4::i4create);
    return nullptr;
  }
  CODE4* c4 = data->context;
  if (code4inError(c4)) return nullptr;
  TABLEFILE4* df = data->dataFile;
  if (df->header.version != kDbfVersionExtended && df->file.shareMode != 1) {
    error4raise(c4, kErrNotExclusive, loc4::notExclusive);
    return nullptr;
  }
  char name[sizeof(INDEXREF4::name)];
  if (make_index_name(data, name, sizeof name) < 0) return nullptr;
  if (index_open(df, name)) {
    char shown[kFile4ShownMax];
    error4raiseText(c4, kErrNameNotFound, loc4::indexAlreadyOpen, file4shownName(name, shown));
    return nullptr;
  }
  int rc = d4lockFile(data);
  if (rc != 0) {
    if (rc > 0) error4raise(c4, kErrLock, loc4::dataLockRequired);
    return nullptr;
  }
  INDEXREF4* i = new_index(data, tagInfo);
  if (i == nullptr) return nullptr;
  u4ncpy(i->name, name, sizeof i->name);
  setup_tag_list(i);
  // Definitions are checked before the file exists, so a bad one leaves nothing behind.
  int k = 0;
  for (TAGTREE4* t = i->tags; t != nullptr && rc == 0; t = t->next, ++k) {
    rc = setup_tag(i, t, &tagInfo[k], k + 1);
    TAG4& handleTag = i->handleTags[k];
    handleTag.tagFile = t;
    handleTag.data = data;
    handleTag.errUnique = tagInfo[k].unique;
  }
  if (rc < 0) {
    free_index(i);
    return nullptr;
  }
  rc = file4create(i->file, c4, name);
  if (rc != 0) {
    if (rc > 0) c4->errorCode = rc;
    free_index(i);
    return nullptr;
  }
  file4mapRandomReads(i->file);
  rc = i4reindex(i);
  if (rc != 0) {
    if (rc == kRetUnique) c4->errorCode = kRetUnique;
    else if (rc == kRetLocked) c4->errorCode = kErrLock;
    discard(i);
    return nullptr;
  }
  df->flags = static_cast<std::uint8_t>(df->flags | kDbfFlagProductionIndex);
  rc = file4write(&df->file, &df->flags, 1, kDbfTableFlagsOff);
  if (rc < 0) {
    discard(i);
    return nullptr;
  }
  l4add(&df->indexes, i);
  return i;
}

int index4close(INDEXREF4* i) {
  if (i == nullptr) return 0;
  if (i->useCount > 1) {
    --i->useCount;
    return 0;
  }
  if (i->dataFile != nullptr) l4remove(&i->dataFile->indexes, i);
  const int detach_rc = index4detach(i);  // pending blocks, the lock and the tag caches
  const int rc = file4close(i->file);
  free_index(i);
  return detach_rc < 0 ? detach_rc : rc;
}

std::int32_t index4extend(INDEXREF4* i) {
  TAGTREE4& list = i->tagIndex;
  if (list.freeList != 0) {
    const std::int32_t block = list.freeList;
    std::uint8_t next[4];
    if (file4read(i->file, next, 4, block) != 4)
      return file4readError(i->file, 4, block, "index4extend");
    list.freeList = static_cast<std::int32_t>(le32(next));
    i->headerDirty = 1;
    return block;
  }
  if (i->eof <= 0) i->eof = file4len(i->file);
  const auto block = static_cast<std::int32_t>(i->eof);
  i->eof += kBlockSize;
  return block;
}

int i4createProduction(TABLE4* data, const TAGDEF4* tags) {
  if (i4create(data, tags) != nullptr) return 0;
  const int code = data != nullptr ? data->context->errorCode : kErrParmNull;
  return code != 0 ? code : kErrCreate;
}

int i4closeAll(TABLE4* data) {
  if (data == nullptr || data->dataFile == nullptr) return 0;
  TABLEFILE4* df = data->dataFile;
  index4handleClose(data);  // the handle's tag views; shared indexes pass to another handle
  int first = 0;
  auto* i = static_cast<INDEXREF4*>(l4first(&df->indexes));
  while (i != nullptr) {
    auto* next = static_cast<INDEXREF4*>(l4next(&df->indexes, i));
    if (i->data == data || df->userCount <= 1) {
      const int rc = index4close(i);
      if (first == 0 && rc < 0) first = rc;
    }
    i = next;
  }
  return first;
}
