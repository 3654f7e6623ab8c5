// Opening the production index of a table: the file, the tag list, every tag header with its
// expressions compiled against the opening handle; the change check against other processes; flush
// and the close hooks.
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/create4.h"
#include "engine/data4.h"
#include "engine/dbf_format.h"
#include "engine/error4.h"
#include "engine/expr/expr4.h"
#include "engine/file4.h"
#include "engine/index/cdx_build.h"
#include "engine/index/cdx_format.h"
#include "engine/index/index4.h"
#include "engine/index/tag4.h"
#include "engine/index/tag4internal.h"
#include "engine/lock4.h"
#include "engine/record4.h"
#include "platform/platform.h"

using namespace cdx;

namespace {

constexpr int kTagNameMax = 10;
constexpr int kMaxTags = 4096;

const char* display(const INDEXREF4* i) {
  return i->file->displayName != nullptr ? i->file->displayName : i->name;
}

int bad(INDEXREF4* i, int location, const std::string& detail = {}) {
  return error4raiseText(i->file->context, kErrIndex, location, display(i), detail.empty() ? nullptr : detail.c_str());
}

int read_exact(INDEXREF4* i, void* buf, std::uint32_t len, std::int64_t pos) {
  if (file4read(i->file, buf, len, pos) == len) return 0;
  CODE4* c4 = i->file->context;
  if (code4inError(c4)) return c4->errorCode;
  return bad(i, loc4::tfile4open, "header at " + std::to_string(pos) + " cut short by the end of the file");
}

void free_tags(INDEXREF4* i) {
  // The header tag has expressions of its own when the file is a single-tag one (or claims to be).
  expr4free(i->tagIndex.expr);
  expr4free(i->tagIndex.filter);
  i->tagIndex.expr = nullptr;
  i->tagIndex.filter = nullptr;
  for (int k = 0; k < i->nTags && i->tags != nullptr; ++k) {
    expr4free(i->tags[k].expr);
    expr4free(i->tags[k].filter);
    i->tags[k].expr = nullptr;
    i->tags[k].filter = nullptr;
  }
}

// Frees an index whose open failed part-way.
void discard(INDEXREF4* i) {
  (void)index4detach(i);
  free_tags(i);
  if (i->file->handle != nullptr) {
    CODE4* c4 = i->file->context;
    const int saved = c4->errorCode;
    c4->errorCode = 0;
    (void)file4close(i->file);  // the open's error is the one reported
    c4->errorCode = saved;
  }
  u4free(i->tags);
  u4free(i->handleTags);
  u4free(i->file);
  u4free(i);
}

INDEX4* view_of(TABLE4* data, const INDEXREF4* i) {
  for (auto* v = static_cast<INDEX4*>(l4first(&data->indexes)); v != nullptr;
       v = static_cast<INDEX4*>(l4next(&data->indexes, v)))
    if (v->indexFile == i) return v;
  return nullptr;
}

// The handle's view of an index: the index's own TAG4s for the handle that opened it, else new ones.
INDEX4* add_view(TABLE4* data, INDEXREF4* i) {
  CODE4* c4 = data->context;
  auto* v = static_cast<INDEX4*>(u4allocErDefault(c4, sizeof(INDEX4)));
  if (v == nullptr) return nullptr;
  v->indexFile = i;
  v->data = data;
  v->nTags = i->nTags;
  if (i->data == data && i->handleTags != nullptr) {
    v->tags = i->handleTags;
  } else if (i->nTags > 0) {
    v->tags = static_cast<TAG4*>(u4allocErDefault(c4, sizeof(TAG4) * static_cast<std::size_t>(i->nTags)));
    if (v->tags == nullptr) {
      u4free(v);
      return nullptr;
    }
    v->ownsTags = 1;
    for (int k = 0; k < i->nTags; ++k) {
      v->tags[k].tagFile = &i->tags[k];
      v->tags[k].data = data;
      v->tags[k].errUnique = i->handleTags != nullptr ? i->handleTags[k].errUnique : tfile4uniqueCode(&i->tags[k]);
      v->tags[k].next = k + 1 < i->nTags ? &v->tags[k + 1] : nullptr;
    }
    ++i->useCount;
  }
  l4add(&data->indexes, v);
  return v;
}

void link_lock(INDEXREF4* i) {
  INDEX4STATE* s = tag4::state(i);
  if (s == nullptr || s->lockLinked || i->dataFile == nullptr) return;
  l4add(&i->dataFile->indexLocks, &s->lock);
  s->lockLinked = 1;
}

// Reads the tag list: (name, header offset) of every tag in key order.
int read_tag_list(INDEXREF4* i, std::vector<std::pair<std::string, std::int32_t>>& out) {
  TAGTREE4* list = &i->tagIndex;
  int rc = tfile4top(list);
  if (rc < 0) return rc;
  if (rc == kRetEof) return 0;
  for (;;) {
    const std::uint8_t* key = tfile4key(list);
    const std::int32_t off = tfile4recNo(list);
    if (key == nullptr || off <= 0) break;
    std::string name(reinterpret_cast<const char*>(key), static_cast<std::size_t>(list->keyLen));
    out.emplace_back(name, off);
    if (out.size() > static_cast<std::size_t>(kMaxTags)) return bad(i, loc4::index4open, "more tags than an index holds");
    const std::int32_t moved = tfile4skip(list, 1);
    if (code4inError(i->file->context)) return i->file->context->errorCode;
    if (moved != 1) break;
  }
  return 0;
}

// A GENERAL tag made by another program may weigh characters differently: its first key must be the
// key this engine makes from that record, else the tag is refused rather than sought in wrongly.
int check_collation(INDEXREF4* i, TAGTREE4* t) {
  if (t->collation.kind != 1 || t->keyType != 'C' || !tag4::tstate(t).refused.empty()) return 0;
  int rc = tfile4top(t);
  if (rc < 0) return rc;
  const std::int32_t rec = tfile4recNo(t);
  TABLE4* data = i->data;
  TABLEFILE4* df = data->dataFile;
  if (rc != 0 || rec <= 0 || rec > df->header.numRecs) return 0;
  std::vector<std::uint8_t> stored(tfile4key(t), tfile4key(t) + t->keyLen), mine(static_cast<std::size_t>(t->keyLen) + 1);
  const auto width = static_cast<std::uint32_t>(df->recWidth);
  if (file4read(&df->file, data->record, width, df->headerLen + static_cast<std::int64_t>(rec - 1) * width) != width)
    return code4inError(i->file->context) ? i->file->context->errorCode : 0;
  rc = expr4context(t->expr, data);
  if (rc == 0) rc = tfile4exprKey(t, mine.data());
  std::memcpy(data->record, data->recordBlank, width);
  if (rc < 0) return rc;
  if (std::memcmp(stored.data(), mine.data(), static_cast<std::size_t>(t->keyLen)) != 0)
    tag4::tstate(t).refused = "GENERAL collation weights differ from this engine's (record " + std::to_string(rec) +
                              "); the tag cannot be read";
  tag4::tstate(t).path.clear();
  return 0;
}

}  // namespace

int tfile4uniqueCode(const TAGTREE4* tag) {
  CODE4* c4 = tag->indexFile->file->context;
  if (tag->typeCode & kOptCandidate) return c4->errDefaultUnique == kErrUnique ? kErrCandidate : 15;
  if (tag->typeCode & kOptUnique) return c4->errDefaultUnique;
  return 0;
}

int tfile4open(TAGTREE4* t, INDEXREF4* i, std::int32_t headerOffset, const char* name) {
  CODE4* c4 = i->file->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  t->indexFile = i;
  t->headerOffset = headerOffset;
  std::uint8_t head[kHdrFixedLen], coll[kHdrCollationLen], tail[kHdrTailLen];
  int rc = read_exact(i, head, sizeof head, headerOffset);
  if (rc == 0) rc = read_exact(i, coll, sizeof coll, headerOffset + static_cast<std::int64_t>(kHdrCollationOff));
  if (rc == 0) rc = read_exact(i, tail, sizeof tail, headerOffset + static_cast<std::int64_t>(kHdrDescendingOff));
  if (rc < 0) return rc;
  t->root = static_cast<std::int32_t>(le32(head + kHdrRootOff));
  t->freeList = static_cast<std::int32_t>(le32(head + kHdrFreeListOff));
  t->version = be32(head + kHdrVersionOff);
  t->keyLen = static_cast<std::int16_t>(le16(head + kHdrKeyLenOff));
  t->typeCode = head[kHdrOptionsOff];
  t->signature = head[kHdrSignatureOff];
  t->descending = le16(tail) != 0 ? 1 : 0;
  // The name: at most 10 characters, trailing blanks removed, upper case.
  std::size_t n = 0;
  for (; name != nullptr && name[n] != 0 && n < static_cast<std::size_t>(kTagNameMax); ++n) {
    const char ch = name[n];
    t->alias[n] = ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
  }
  while (n > 0 && t->alias[n - 1] == ' ') --n;
  t->alias[n] = 0;
  const std::string where = std::string("tag ") + (t->alias[0] != 0 ? t->alias : "list");
  if (t->keyLen <= 0 || t->keyLen > kMaxKeyLen)
    return bad(i, loc4::tfile4open, where + ": key length " + std::to_string(t->keyLen));
  bool general = false;
  if (coll[0] != 0) {
    if (std::memcmp(coll, kCollationGeneral, sizeof kCollationGeneral) != 0 &&
        !(std::memcmp(coll, kCollationGeneral, sizeof kCollationGeneral - 1) == 0 && coll[7] == 0))
      return bad(i, loc4::collationUnsupported, where);
    general = true;
  }
  TABLE4* data = i->data;
  rc = collate4setup(c4, &t->collation, general ? 1 : 0, data != nullptr ? data->codePage : 0);
  if (rc < 0) return rc;
  if (t->signature != kSignature) {
    if (t->typeCode & kOptTagList) return bad(i, loc4::tfile4open, where + ": signature " + std::to_string(t->signature));
    // Another kind of tag (its leaves hold bit maps, not compressed keys): the index opens, the tag
    // refuses every operation.
    tag4::tstate(t).refused = "signature " + std::to_string(t->signature) +
                              ": the leaves of this kind of tag are not compressed keys; it cannot be read";
  }
  if (t->typeCode & kOptTagList) {
    // Only the tag list has no expressions; a tag it lists that claims to be one would be a tag
    // without a key expression, and every seek or skip in it would have no key to go by.
    if (t != &i->tagIndex) return bad(i, loc4::tfile4open, where + ": options mark it as the tag list");
    t->keyType = 'C';
    t->pad = kPadBlank;
    return 0;
  }
  const int filterPos = le16(tail + 2), filterLen = le16(tail + 4), keyPos = le16(tail + 6), keyTextLen = le16(tail + 8);
  if (keyTextLen > kMaxExprText + 1 || filterLen > kMaxExprText + 1 || keyTextLen < 2 ||
      keyPos + keyTextLen > kExprAreaSize || filterPos + filterLen > kExprAreaSize)
    return bad(i, loc4::tfile4open, where + ": expression lengths out of range");
  char text[kExprAreaSize + 1];
  rc = read_exact(i, text, static_cast<std::uint32_t>(keyTextLen), headerOffset + kBlockSize + keyPos);
  if (rc < 0) return rc;
  text[keyTextLen] = 0;
  {
    // A key expression that does not compile against this table (a field it names is missing) makes
    // the tag unreadable, not the table: the tag refuses every operation and every key update.
    const int saved = c4->reportExprErrors;
    c4->reportExprErrors = 0;
    rc = expr4parseCode(data, text, t, &t->expr);
    c4->reportExprErrors = saved;
    if (rc < 0 && rc != kErrMemory) {
      c4->errorCode = 0;
      tag4::tstate(t).refused = "key expression \"" + std::string(text) + "\" does not compile against the table (" +
                                std::to_string(rc) + ")";
      return 0;
    }
  }
  if (rc == 0 && t->expr == nullptr) rc = error4raise(c4, kErrMemory, loc4::tfile4open);
  if (rc < 0) return rc;
  t->expr->tagCollation = &t->collation;
  t->expr->tagCandidate = (t->typeCode & kOptCandidate) != 0;
  t->expr->keyCharBytes = general && expr4type(t->expr) == 'C' ? 2 : 1;
  if (expr4keyLen(t->expr) != t->keyLen)
    return error4raiseText(c4, kErrIndex, loc4::exprLengthMismatch, display(i), where.c_str());
  rc = tfile4setKeyType(t, expr4type(t->expr));
  if (rc < 0) return rc;
  if (t->typeCode & kOptFilter) {
    if (filterLen < 2) return bad(i, loc4::tfile4open, where + ": filter flag without a filter");
    rc = read_exact(i, text, static_cast<std::uint32_t>(filterLen), headerOffset + kBlockSize + filterPos);
    if (rc < 0) return rc;
    text[filterLen] = 0;
    const int saved = c4->reportExprErrors;
    c4->reportExprErrors = 0;
    rc = expr4parseCode(data, text, t, &t->filter);
    c4->reportExprErrors = saved;
    if (rc < 0 && rc != kErrMemory) {
      c4->errorCode = 0;
      tag4::tstate(t).refused = "filter \"" + std::string(text) + "\" does not compile against the table (" +
                                std::to_string(rc) + ")";
      return 0;
    }
    if (rc == 0 && t->filter == nullptr) rc = error4raise(c4, kErrMemory, loc4::tfile4open);
    if (rc < 0) return rc;
    t->filter->tagCollation = &t->collation;
    if (expr4type(t->filter) != 'L') return error4raiseText(c4, kErrIndex, loc4::filterNotLogical, display(i), where.c_str());
  }
  t->noTrail = t->filter != nullptr && c4->fileFormatLevel == 26 && data != nullptr &&
               data->dataFile->header.version != kDbfVersionExtended;
  return 0;
}

INDEXREF4* index4open(TABLE4* data, const char* name) {
  if (data == nullptr || name == nullptr) {
    (void)error4raise(data != nullptr ? data->context : nullptr, kErrParmNull, loc4::index4open);
    return nullptr;
  }
  CODE4* c4 = data->context;
  TABLEFILE4* df = data->dataFile;
  for (auto* i = static_cast<INDEXREF4*>(l4first(&df->indexes)); i != nullptr;
       i = static_cast<INDEXREF4*>(l4next(&df->indexes, i))) {
    if (std::strcmp(i->name, name) != 0) continue;
    if (view_of(data, i) != nullptr) {
      (void)error4raiseText(c4, kErrInstance, loc4::index4open, display(i));
      return nullptr;
    }
    return add_view(data, i) != nullptr ? i : nullptr;
  }
  auto* i = static_cast<INDEXREF4*>(u4allocErDefault(c4, sizeof(INDEXREF4)));
  if (i == nullptr) return nullptr;
  i->file = static_cast<DISKFILE4*>(u4allocErDefault(c4, sizeof(DISKFILE4)));
  if (i->file == nullptr) {
    u4free(i);
    return nullptr;
  }
  u4ncpy(i->name, name, sizeof i->name);
  i->data = data;
  i->dataFile = df;
  i->useCount = 1;
  if (file4open(i->file, c4, name) != 0) {
    u4free(i->file);
    u4free(i);
    return nullptr;
  }
  file4mapRandomReads(i->file);  // blocks are read wherever the trees lead
  i->eof = file4len(i->file);
  // Shared: blocks are written (and the version read) at every lock; a view spares the calls. The
  // length is known here and again whenever the version shows another process's change.
  file4viewLimit(i->file, i->eof);
  int rc = i->eof < 0 ? static_cast<int>(kErrLength) : 0;
  if (rc == 0) rc = tfile4open(&i->tagIndex, i, 0, "");
  if (rc == 0 && (i->tagIndex.root <= 0 || i->tagIndex.typeCode < kOptCompact))
    rc = error4raiseText(c4, kErrIndex, loc4::rootInvalid, display(i));
  if (rc == 0) {
    i->versionOld = i->tagIndex.version;
    i->versionWritten = i->tagIndex.version;
    if (tag4::state(i) == nullptr) rc = kErrMemory;
  }
  std::vector<std::pair<std::string, std::int32_t>> list;
  const bool compound = i->tagIndex.typeCode >= kOptCompound;
  if (rc == 0) {
    if (compound) {
      if ((i->tagIndex.typeCode & kOptTagList) == 0) rc = bad(i, loc4::index4open, "tag list without its option bit");
      if (rc == 0) rc = read_tag_list(i, list);
    } else {
      char base[sizeof i->name];
      u4namePiece(base, sizeof base, i->name, 0, 0);
      list.emplace_back(base, 0);
    }
  }
  if (rc == 0 && !list.empty()) {
    i->nTags = static_cast<int>(list.size());
    i->tags = static_cast<TAGTREE4*>(u4allocErDefault(c4, sizeof(TAGTREE4) * list.size()));
    i->handleTags = static_cast<TAG4*>(u4allocErDefault(c4, sizeof(TAG4) * list.size()));
    if (i->tags == nullptr || i->handleTags == nullptr) rc = kErrMemory;
  }
  for (int k = 0; rc == 0 && k < i->nTags; ++k) {
    const std::int32_t off = list[static_cast<std::size_t>(k)].second;
    if (compound && (off < kTagHeaderSize || off % kBlockSize != 0 || off + static_cast<std::int64_t>(kTagHeaderSize) > i->eof)) {
      rc = bad(i, loc4::index4open, "tag " + list[static_cast<std::size_t>(k)].first + ": header offset " + std::to_string(off) + " outside the file");
      break;
    }
    if (k + 1 < i->nTags) i->tags[k].next = &i->tags[k + 1];
    rc = tfile4open(&i->tags[k], i, off, list[static_cast<std::size_t>(k)].first.c_str());
    if (rc == 0) {
      TAG4& h = i->handleTags[k];
      h.tagFile = &i->tags[k];
      h.data = data;
      h.errUnique = tfile4uniqueCode(&i->tags[k]);
      h.next = k + 1 < i->nTags ? &i->handleTags[k + 1] : nullptr;
    }
  }
  if (rc == 0) {
    // The tag-list tag is walked once at open; its blocks are not kept.
    INDEX4STATE* s = i->state;
    for (auto it = s->cache.begin(); it != s->cache.end();)
      it = it->second->tag == &i->tagIndex ? s->cache.erase(it) : std::next(it);
    s->tags.erase(&i->tagIndex);
  }
  for (int k = 0; rc == 0 && k < i->nTags; ++k) rc = check_collation(i, &i->tags[k]);
  if (rc < 0 || code4inError(c4)) {
    discard(i);
    return nullptr;
  }
  i->isProduction = 1;
  l4add(&df->indexes, i);
  link_lock(i);
  if (add_view(data, i) == nullptr) {
    l4remove(&df->indexes, i);
    discard(i);
    return nullptr;
  }
  return i;
}

INDEXREF4* i4open(TABLE4* data) {
  if (data == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::i4open);
    return nullptr;
  }
  CODE4* c4 = data->context;
  if (code4inError(c4)) return nullptr;
  char name[sizeof(INDEXREF4::name)];
  u4ncpy(name, data->dataFile->file.name, sizeof name);
  if (u4nameExt(name, sizeof name, code4indexExtension(c4), 1) < 0) return nullptr;
  for (char* p = name; *p != 0; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  return index4open(data, name);
}

int index4isProduction(INDEXREF4* i) {
  if (i == nullptr || i->dataFile == nullptr) return 0;
  TABLEFILE4* df = i->dataFile;
  if ((df->flags & kDbfFlagProductionIndex) == 0) return 0;
  char iExt[sizeof i->name], iBase[sizeof i->name], dBase[sizeof i->name];
  const char* dot = std::strrchr(i->name, '.');
  const char* slash = std::strrchr(i->name, '/');
  if (dot == nullptr || (slash != nullptr && dot < slash)) return 0;
  u4ncpy(iExt, dot + 1, sizeof iExt);
  if (std::strcmp(iExt, code4indexExtension(df->context)) != 0) return 0;
  u4namePiece(iBase, sizeof iBase, i->name, 1, 0);
  u4namePiece(dBase, sizeof dBase, df->file.name, 1, 0);
  return std::strlen(iBase) == std::strlen(dBase) && std::memcmp(iBase, dBase, std::strlen(iBase)) == 0 ? 1 : 0;
}

namespace tag4 {

int reread_header(INDEXREF4* i, std::uint32_t* version) {
  std::uint8_t h[kHdrFixedLen];
  if (file4read(i->file, h, sizeof h, 0) != sizeof h) {
    CODE4* c4 = i->file->context;
    if (code4inError(c4)) return c4->errorCode;
    return bad(i, loc4::i4versionCheck, "header cut short by the end of the file");
  }
  *version = be32(h + kHdrVersionOff);
  if (*version == i->versionOld) return 0;
  const int rc = drop_cache(i);
  if (rc < 0) return rc;
  i->versionOld = *version;
  i->versionWritten = *version;
  if (i->state != nullptr) i->state->versionNew = *version;
  i->tagIndex.root = static_cast<std::int32_t>(le32(h + kHdrRootOff));
  i->tagIndex.freeList = static_cast<std::int32_t>(le32(h + kHdrFreeListOff));
  i->eof = file4len(i->file);
  file4viewLimit(i->file, i->eof);
  for (int k = 0; k < i->nTags; ++k) i->tags[k].root = 0;  // read again from each header
  return 0;
}

int restart(INDEXREF4* i) {
  plat_sleep_ms(10);
  int rc = drop_cache(i);
  if (rc < 0) return rc;
  i->versionOld = ~i->versionOld;  // unknown: whatever the file says now differs
  std::uint32_t v = 0;
  rc = reread_header(i, &v);
  return rc;
}

}  // namespace tag4

namespace {

// Where a selected tag stood before its blocks were dropped: on an entry, or after the last one.
struct TagSpot {
  TAGTREE4* tag;
  std::vector<std::uint8_t> key;  // empty: after the last entry
  std::int32_t recNo;
};

// The tags of this index selected by handles of its data file that stand on an entry or after
// the last one.
std::vector<TagSpot> selected_spots(INDEXREF4* i) {
  std::vector<TagSpot> spots;
  if (i->state == nullptr || i->dataFile == nullptr) return spots;
  CODE4* c4 = i->file->context;
  for (auto* h = static_cast<TABLE4*>(l4first(&c4->dataList)); h != nullptr;
       h = static_cast<TABLE4*>(l4next(&c4->dataList, h))) {
    if (h->dataFile != i->dataFile || h->tagSelected == nullptr) continue;
    TAGTREE4* t = h->tagSelected->tagFile;
    if (t->indexFile != i) continue;
    bool seen = false;
    for (const TagSpot& s : spots) seen = seen || s.tag == t;
    if (seen) continue;
    const std::int32_t recNo = tfile4recNo(t);
    if (recNo > 0) {
      const std::uint8_t* k = tfile4key(t);
      spots.push_back(TagSpot{t, std::vector<std::uint8_t>(k, k + t->keyLen), recNo});
    } else if (recNo == -1 && tag4::leaf(t)->right == kNoBlock) {
      spots.push_back(TagSpot{t, {}, -1});
    }
  }
  return spots;
}

}  // namespace

int i4versionCheck(INDEXREF4* i) {
  if (i == nullptr) return 0;  // a lock entry without an index (nothing cached, nothing to check)
  if (i->file->shareMode != 0) return 0;
  if (i->state != nullptr && i->state->changed) return 0;  // our own changes are not yet written
  // The version alone first: it is read before every seek and skip of a shared index, and mostly it
  // has not moved. Only a change is worth noting where the selected tags stand.
  std::uint8_t version[4];
  if (file4read(i->file, version, sizeof version, kHdrVersionOff) == sizeof version &&
      be32(version) == i->versionOld)
    return 0;
  const std::vector<TagSpot> spots = selected_spots(i);
  const std::uint32_t before = i->versionOld;
  std::uint32_t v = 0;
  int rc = tag4::reread_header(i, &v);
  if (rc < 0 || i->versionOld == before) return rc;
  // Another process changed the file and the cached blocks are gone: the selected tags go back to
  // their entry (or to where it would be now), or after the last entry again.
  for (const TagSpot& s : spots) {
    if (!s.key.empty()) rc = tfile4go(s.tag, s.key.data(), s.recNo, 0);
    else rc = tag4::run(s.tag, [&] { return tag4::to_eof(s.tag); });
    if (rc < 0) return rc;
  }
  return 0;
}

int index4flush(INDEXREF4* i) {
  if (i == nullptr) return 0;  // a lock entry without an index: nothing pending
  INDEX4STATE* s = i->state;
  if (s == nullptr || i->file->handle == nullptr) return 0;
  int rc = tag4::write_dirty(i);
  if (rc < 0) return rc;
  for (int k = 0; k < i->nTags; ++k) {
    TAGTREE4* t = &i->tags[k];
    auto it = s->tags.find(t);
    if (it == s->tags.end() || !it->second.rootDirty) continue;
    if (t->headerOffset == 0) {
      i->tagIndex.root = t->root;
      i->headerDirty = 1;
      it->second.rootDirty = 0;
      continue;
    }
    std::uint8_t b[4];
    put_le32(b, static_cast<std::uint32_t>(t->root));
    rc = file4write(i->file, b, 4, t->headerOffset);
    if (rc < 0) return rc;
    it->second.rootDirty = 0;
  }
  if (s->changed || i->headerDirty) {
    const std::uint32_t version = s->changed ? s->versionNew : i->versionOld;
    std::uint8_t h[kHdrFixedLen];
    put_le32(h + kHdrRootOff, static_cast<std::uint32_t>(i->tagIndex.root));
    put_le32(h + kHdrFreeListOff, static_cast<std::uint32_t>(i->tagIndex.freeList));
    put_be32(h + kHdrVersionOff, version);
    put_le16(h + kHdrKeyLenOff, static_cast<std::uint16_t>(i->tagIndex.keyLen));
    h[kHdrOptionsOff] = i->tagIndex.typeCode;
    h[kHdrSignatureOff] = i->tagIndex.signature;
    rc = file4write(i->file, h, sizeof h, 0);
    if (rc < 0) return rc;
    i->versionWritten = version;
    i->versionOld = version;
    s->versionNew = version;
    s->changed = 0;
    i->headerDirty = 0;
  }
  return 0;
}

void index4discardBlocks(INDEXREF4* i) {
  if (i == nullptr || i->state == nullptr) return;
  i->state->cache.clear();
  i->state->dirtyList.clear();
  for (auto& [t, ts] : i->state->tags) {
    ts.path.clear();
    ts.rootDirty = 0;
  }
  i->state->changed = 0;
}

int index4detach(INDEXREF4* i) {
  if (i == nullptr || i->state == nullptr) return 0;
  int first = 0;
  INDEX4STATE* s = i->state;
  if (i->file->handle != nullptr) {
    first = index4flush(i);
    if (s->lock.holder != 0 && i->dataFile != nullptr) {
      const int rc = file4unlock(i->file, dfile4lockOffsetIndex(i->dataFile), 1);
      if (first == 0 && rc < 0) first = rc;
      s->lock.holder = 0;
    }
  }
  if (s->lockLinked && i->dataFile != nullptr) l4remove(&i->dataFile->indexLocks, &s->lock);
  delete s;
  i->state = nullptr;
  return first;
}

void index4handleClose(TABLE4* data) {
  if (data == nullptr) return;
  if (data->tagSelected != nullptr) data->tagSelected = nullptr;
  CODE4* c4 = data->context;
  while (auto* v = static_cast<INDEX4*>(l4first(&data->indexes))) {
    INDEXREF4* i = v->indexFile;
    if (i->useCount > 1) {
      if (i->data == data) {
        // Hand the index to another handle that uses it, so that it stays open with that handle.
        for (auto* h = static_cast<TABLE4*>(l4first(&c4->dataList)); h != nullptr;
             h = static_cast<TABLE4*>(l4next(&c4->dataList, h))) {
          if (h == data || h->dataFile != data->dataFile || view_of(h, i) == nullptr) continue;
          i->data = h;
          break;
        }
      }
      if (i->data != data) --i->useCount;
    }
    l4remove(&data->indexes, v);
    if (v->ownsTags) u4free(v->tags);
    u4free(v);
  }
}

// Every index of the handle's data file gets a view for the handle (an index made by i4create, or
// opened through another handle, has none yet), and its lock joins the data file's index locks.
void index4syncViews(TABLE4* data) {
  TABLEFILE4* df = data->dataFile;
  for (auto* i = static_cast<INDEXREF4*>(l4first(&df->indexes)); i != nullptr;
       i = static_cast<INDEXREF4*>(l4next(&df->indexes, i))) {
    link_lock(i);
    if (view_of(data, i) == nullptr) (void)add_view(data, i);
  }
}

