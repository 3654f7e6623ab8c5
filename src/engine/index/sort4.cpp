// The index-build sort: batches in memory, spools on disk, a merge at the end.
//
// Entries are never moved once stored: a batch is an array of pointers into entry slots carved from
// chunks, and only the pointers are sorted. An entry is the key (sortLen bytes), the record number
// (4 bytes, little-endian) and no info bytes. When the batch is full it is sorted and appended to the
// spool file as one spool of pointersInit entries (the last spool may be shorter); the merge reads every
// spool through its own slice of the chunks and keeps the slots ordered by their current entries.
#include "engine/index/sort4.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/error4.h"
#include "engine/file4.h"
#include "engine/file4seq.h"
#include "engine/util4.h"

namespace {

constexpr int kMinPointers = 256;  // a pointer array that cannot have this many fails with -920
constexpr int kChunkHeader = 8;    // bytes of a chunk before its entry slots (the list link)

std::int32_t entry_rec(const std::uint8_t* e, int sortLen) {
  return static_cast<std::int32_t>(le32(e + sortLen));
}

// Unsigned byte order, eight bytes at a time: sorting spends most of its time here, and keys are
// short, so a call to memcmp per comparison costs more than the comparison itself.
int key_cmp(const std::uint8_t* a, const std::uint8_t* b, int len) {
  int i = 0;
  for (; i + 8 <= len; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x < y ? -1 : 1;
    }
  }
  for (; i < len; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Key first, then the record number: a total order, so the output is fully determined.
int entry_cmp(const std::uint8_t* a, const std::uint8_t* b, int sortLen) {
  const int c = key_cmp(a, b, sortLen);
  if (c != 0) return c;
  const std::int32_t ra = entry_rec(a, sortLen), rb = entry_rec(b, sortLen);
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

void sort_batch(SORTER4* s) { sort4sortPointers(s->pointers, s->pointersUsed, s->sortLen); }

void free_chunks(SORTER4* s) {
  while (s->chunks != nullptr) {
    SORT4CHUNK* next = s->chunks->next;
    u4free(s->chunks);
    s->chunks = next;
  }
  s->chunksN = 0;
}

// Entry slots of chunk i (0 = the most recently taken).
std::uint8_t* chunk_slots(SORT4CHUNK* c) { return reinterpret_cast<std::uint8_t*>(c) + kChunkHeader; }

SORT4CHUNK* take_chunk(SORTER4* s) {
  auto* c = static_cast<SORT4CHUNK*>(u4allocZero(s->context, static_cast<std::size_t>(s->chunkSize)));
  if (c == nullptr) return nullptr;
  c->next = s->chunks;
  s->chunks = c;
  ++s->chunksN;
  return c;
}

// Makes room for one more entry in the current batch: carves a new chunk (or the unused tail of the
// pointer array when no chunk can be had). Leaves pointersUsed == pointersInit when nothing was won.
void grow_batch(SORTER4* s) {
  if (s->pointersInit >= s->pointersMax) return;
  if (s->isMemAvail) {
    if (SORT4CHUNK* c = take_chunk(s)) {
      std::uint8_t* slot = chunk_slots(c);
      const int n = std::min(s->chunkEntries, s->pointersMax - s->pointersInit);
      for (int i = 0; i < n; ++i, slot += s->totLen) s->pointers[s->pointersInit++] = slot;
      return;
    }
  }
  // No more chunks: the pointer array's unused tail becomes entry slots for the last pointers.
  const int g = static_cast<int>(
      ((static_cast<long long>(s->pointersMax - s->pointersUsed) * sizeof(std::uint8_t*)) -
       sizeof(std::uint8_t*)) / (s->totLen + sizeof(std::uint8_t*)));
  s->isMemAvail = 0;
  if (g <= 0) {
    s->pointersMax = s->pointersInit;
    return;
  }
  auto* tail = reinterpret_cast<std::uint8_t*>(s->pointers + s->pointersUsed + g);
  s->pointersMax = s->pointersUsed + g;
  for (int i = 0; i < g; ++i) s->pointers[s->pointersInit++] = tail + i * s->totLen;
}

// Appends a sorted batch to the spool file as one spool, creating the file at the first.
int spool_write(SORTER4* s, std::uint8_t* const* pointers, int count) {
  int rc = 0;
  if (s->file == nullptr) {
    s->file = static_cast<DISKFILE4*>(u4allocErDefault(s->context, sizeof(DISKFILE4)));
    s->seqwrite = static_cast<FILE4SEQ_WRITE*>(u4allocErDefault(s->context, sizeof(FILE4SEQ_WRITE)));
    if (s->file == nullptr || s->seqwrite == nullptr) return kErrMemory;
    rc = file4tempLow(s->file, s->context, 1, 1, nullptr);
    if (rc != 0) {
      u4free(s->file);
      s->file = nullptr;
      return rc < 0 ? rc : kErrCreate;
    }
    rc = file4seqWriteInit(s->seqwrite, s->file, s->seqwriteBuffer,
                           static_cast<std::uint32_t>(s->bufferSize), 0);
    if (rc < 0) return rc;
    s->spoolBytes = static_cast<std::int64_t>(s->totLen) * s->pointersInit;
  }
  for (int i = 0; i < count && rc == 0; ++i)
    rc = file4seqWrite(s->seqwrite, pointers[i], static_cast<std::uint32_t>(s->totLen));
  if (rc < 0) return rc;
  ++s->spoolsMax;
  return 0;
}

int spool_batch(SORTER4* s) {
  sort_batch(s);
  const int rc = spool_write(s, s->pointers, s->pointersUsed);
  if (rc < 0) return rc;
  s->pointersUsed = 0;
  return 0;
}

// Writes the batch the helpers had, once they sorted it. 0 when none was there.
int finish_job(SORTER4* s) {
  if (s->job.pointers == nullptr) return 0;
  sort4workersWait(s->workers, &s->job);
  std::uint8_t** pointers = s->job.pointers;
  s->job.pointers = nullptr;
  return spool_write(s, pointers, s->job.count);
}

// A full batch goes to the helpers, and the next one is filled in the other set of slots. The batch
// handed over before is written first, so the spools follow one another as without helpers. Without
// memory for the second set of slots the batch is sorted and written here.
int hand_off(SORTER4* s) {
  if (s->spare == nullptr) {
    const auto n = static_cast<std::size_t>(s->pointersInit);
    s->spare = static_cast<std::uint8_t**>(
        u4allocZero(s->context, n * (sizeof(std::uint8_t*) + static_cast<std::size_t>(s->totLen))));
    if (s->spare == nullptr) {
      s->workers = nullptr;  // nothing is at the helpers: go on alone
      return spool_batch(s);
    }
    auto* slot = reinterpret_cast<std::uint8_t*>(s->spare + n);
    for (std::size_t i = 0; i < n; ++i, slot += s->totLen) s->spare[i] = slot;
  }
  const int rc = finish_job(s);
  if (rc < 0) return rc;
  s->job.pointers = s->pointers;
  s->job.count = s->pointersUsed;
  s->job.sortLen = s->sortLen;
  sort4workersSubmit(s->workers, &s->job);
  std::swap(s->pointers, s->spare);
  s->pointersUsed = 0;
  return 0;
}

// Reads the next piece of a spool into its buffer; an exhausted spool keeps len 0.
int spool_fill(SORTER4* s, SORT4SPOOL* sp) {
  sp->pos = 0;
  sp->len = 0;
  if (sp->disk < 0 || sp->disk >= sp->diskEnd) {
    sp->disk = -1;
    return 0;
  }
  const std::int64_t want = std::min<std::int64_t>(s->readSize, sp->diskEnd - sp->disk);
  const std::uint32_t got = file4read(s->file, sp->buf, static_cast<std::uint32_t>(want), sp->disk);
  if (got % static_cast<std::uint32_t>(s->totLen) != 0 || (got == 0 && want > 0))
    return file4readError(s->file, static_cast<std::uint32_t>(want), sp->disk, "sort4get");
  sp->len = static_cast<std::int32_t>(got);
  sp->disk += got;
  return 0;
}

const std::uint8_t* spool_current(const SORT4SPOOL* sp) { return sp->buf + sp->pos; }

// Moves slot 0 (the one that just advanced) to its place among slots 1..n-1, which are in order.
void reposition_first(SORTER4* s) {
  SORT4SPOOL* t = s->spoolPointer;
  const int n = s->spoolsN;
  if (n <= 1) return;
  const std::uint8_t* cur = spool_current(&t[0]);
  // Keys come in runs from one spool more often than not: the slot usually stays first.
  if (entry_cmp(spool_current(&t[1]), cur, s->sortLen) >= 0) return;
  int lo = 2, hi = n;  // first slot whose entry is above cur
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (entry_cmp(spool_current(&t[mid]), cur, s->sortLen) < 0) lo = mid + 1;
    else hi = mid;
  }
  if (lo == 1) return;
  const SORT4SPOOL moving = t[0];
  std::memmove(&t[0], &t[1], sizeof(SORT4SPOOL) * static_cast<std::size_t>(lo - 1));
  t[lo - 1] = moving;
}

// Splits the chunks into read buffers, one per spool. 0 or -920.
int assign_read_buffers(SORTER4* s) {
  for (;;) {
    if (s->chunksN == 0 && take_chunk(s) == nullptr) {
      if (s->chunkEntries <= 1) return error4raise(s->context, kErrMemory, loc4::sort4getInit);
      s->chunkEntries /= 2;  // smaller chunks may still be had
      s->chunkSize = s->chunkEntries * s->totLen + kChunkHeader;
      continue;
    }
    break;
  }
  const int per_chunk = (s->spoolsMax + s->chunksN - 1) / s->chunksN;
  const int l = s->chunkEntries / per_chunk;
  if (l == 0) return error4raise(s->context, kErrMemory, loc4::sort4getInit);
  s->readSize = l * s->totLen;
  SORT4CHUNK* c = s->chunks;
  int in_chunk = 0;
  for (int k = 0; k < s->spoolsMax; ++k) {
    if (in_chunk == per_chunk) {
      c = c->next;
      in_chunk = 0;
    }
    SORT4SPOOL& sp = s->spoolPointer[k];
    sp.buf = chunk_slots(c) + in_chunk * s->readSize;
    ++in_chunk;
  }
  return 0;
}

}  // namespace

int sort4init(SORTER4* sort, CODE4* c4, int sortLen) {
  if (sort == nullptr || c4 == nullptr) return error4raise(c4, kErrParmNull, loc4::sort4init);
  std::memset(sort, 0, sizeof *sort);
  if (code4inError(c4)) return kErrUnacknowledged;
  if (sortLen < 0) return error4raise(c4, kErrParm, loc4::sort4init);
  sort->context = c4;
  sort->sortLen = sortLen;
  sort->infoOffset = sortLen + 4;
  sort->infoLen = 0;
  sort->totLen = sortLen + 4;
  sort->chunkSize = static_cast<int>(c4->sortChunkSize != 0 ? c4->sortChunkSize : 61440);
  sort->bufferSize = static_cast<int>(c4->sortBufferSize != 0 ? c4->sortBufferSize : 4096);
  sort->chunkEntries = (sort->chunkSize - kChunkHeader) / sort->totLen;
  sort->pointersMax = sort->chunkSize / 4;
  sort->isMemAvail = 1;
  if (sort->chunkEntries <= 0) return error4raise(c4, kErrMemory, loc4::sort4initAlloc);
  sort->seqwriteBuffer =
      static_cast<std::uint8_t*>(u4allocZero(c4, static_cast<std::size_t>(sort->bufferSize)));
  // Short of memory the pointer array is halved, down to kMinPointers.
  for (;;) {
    sort->pointers = static_cast<std::uint8_t**>(
        u4allocZero(c4, sizeof(std::uint8_t*) * static_cast<std::size_t>(sort->pointersMax)));
    if (sort->pointers != nullptr || sort->pointersMax / 2 < kMinPointers) break;
    sort->pointersMax /= 2;
  }
  if (sort->seqwriteBuffer == nullptr || sort->pointers == nullptr) {
    sort4free(sort);
    return error4raise(c4, kErrMemory, loc4::sort4initAlloc);
  }
  return 0;
}

int sort4put(SORTER4* sort, std::int32_t recNo, const void* key) {
  if (sort == nullptr || sort->context == nullptr || recNo < 0 || key == nullptr) {
    return error4raise(sort != nullptr ? sort->context : nullptr, kErrParm, loc4::sort4put);
  }
  if (code4inError(sort->context)) return kErrUnacknowledged;
  if (sort->pointersUsed == sort->pointersInit) {
    grow_batch(sort);
    if (sort->pointersUsed == sort->pointersInit) {
      if (sort->pointersUsed == 0) return error4raise(sort->context, kErrMemory, loc4::sort4put);
      const int rc = sort->workers != nullptr ? hand_off(sort) : spool_batch(sort);
      if (rc < 0) return rc;
    }
  }
  std::uint8_t* slot = sort->pointers[sort->pointersUsed++];
  std::memcpy(slot, key, static_cast<std::size_t>(sort->sortLen));
  put_le32(slot + sort->sortLen, static_cast<std::uint32_t>(recNo));
  return 0;
}

int sort4getInit(SORTER4* sort) {
  if (sort == nullptr || sort->context == nullptr) return error4raise(nullptr, kErrParmNull, loc4::sort4getInit);
  if (code4inError(sort->context)) return kErrUnacknowledged;
  int rc = finish_job(sort);
  if (rc < 0) return rc;
  u4free(sort->spare);
  sort->spare = nullptr;
  if (sort->spoolsMax == 0) {
    sort_batch(sort);
    sort->pointersI = 0;
    u4free(sort->seqwriteBuffer);
    sort->seqwriteBuffer = nullptr;
    return 0;
  }
  rc = sort->pointersUsed > 0 ? spool_batch(sort) : 0;
  if (rc == 0) rc = file4seqWriteFlush(sort->seqwrite);
  if (rc < 0) return rc;
  u4free(sort->seqwriteBuffer);
  sort->seqwriteBuffer = nullptr;
  u4free(sort->pointers);
  sort->pointers = nullptr;
  // Every chunk goes back to the merge's read buffers; chunks that held the batch are free now.
  while ((sort->spoolPointer = static_cast<SORT4SPOOL*>(u4allocZero(
              sort->context, sizeof(SORT4SPOOL) * static_cast<std::size_t>(sort->spoolsMax)))) ==
         nullptr) {
    if (sort->chunks == nullptr) return error4raise(sort->context, kErrMemory, loc4::sort4getInit);
    SORT4CHUNK* next = sort->chunks->next;
    u4free(sort->chunks);
    sort->chunks = next;
    --sort->chunksN;
  }
  rc = assign_read_buffers(sort);
  if (rc < 0) return rc;
  const std::int64_t fileEnd = sort->spoolBytes * (sort->spoolsMax - 1) +
                               static_cast<std::int64_t>(0);  // the last spool may be short
  (void)fileEnd;
  const std::int64_t total = sort->seqwrite->pos;
  // Fill every spool and insert it into the table in order of its first entry.
  sort->spoolsN = 0;
  for (int k = 0; k < sort->spoolsMax; ++k) {
    SORT4SPOOL sp = sort->spoolPointer[k];
    sp.spoolI = k;
    sp.disk = sort->spoolBytes * k;
    sp.diskEnd = std::min<std::int64_t>(sort->spoolBytes * (k + 1), total);
    rc = spool_fill(sort, &sp);
    if (rc < 0) return rc;
    if (sp.len == 0) continue;
    int pos = sort->spoolsN;
    while (pos > 0 && entry_cmp(spool_current(&sort->spoolPointer[pos - 1]), spool_current(&sp),
                                sort->sortLen) > 0)
      --pos;
    std::memmove(&sort->spoolPointer[pos + 1], &sort->spoolPointer[pos],
                 sizeof(SORT4SPOOL) * static_cast<std::size_t>(sort->spoolsN - pos));
    sort->spoolPointer[pos] = sp;
    ++sort->spoolsN;
  }
  sort->merging = 1;
  sort->lastPrimed = 0;  // the first sort4get hands out the smallest entry without advancing
  return 0;
}

int sort4get(SORTER4* sort, const std::uint8_t** entry) {
  if (sort == nullptr || entry == nullptr) return error4raise(nullptr, kErrParmNull, loc4::sort4get);
  *entry = nullptr;
  if (sort->context == nullptr) return r4done;  // already freed
  if (code4inError(sort->context)) return -1;
  if (!sort->merging) {
    if (sort->pointersI >= sort->pointersUsed) {
      sort4free(sort);
      return r4done;
    }
    *entry = sort->pointers[sort->pointersI++];
    return 0;
  }
  if (sort->lastPrimed) {  // advance the slot handed out last time
    SORT4SPOOL* first = &sort->spoolPointer[0];
    first->pos += sort->totLen;
    if (first->pos >= first->len) {
      const int rc = spool_fill(sort, first);
      if (rc < 0) return -1;
      if (first->len == 0) {
        std::memmove(&sort->spoolPointer[0], &sort->spoolPointer[1],
                     sizeof(SORT4SPOOL) * static_cast<std::size_t>(sort->spoolsN - 1));
        --sort->spoolsN;
      } else {
        reposition_first(sort);
      }
    } else {
      reposition_first(sort);
    }
  }
  sort->lastPrimed = 1;
  if (sort->spoolsN == 0) {
    sort4free(sort);
    return r4done;
  }
  *entry = spool_current(&sort->spoolPointer[0]);
  return 0;
}

int sort4free(SORTER4* sort) {
  if (sort == nullptr) return 0;
  // The helpers may still be sorting a batch in this sort's memory.
  if (sort->job.pointers != nullptr) sort4workersWait(sort->workers, &sort->job);
  int rc = 0;
  if (sort->file != nullptr) {
    rc = file4close(sort->file);  // removes the spool file: it was created to vanish on close
    u4free(sort->file);
  }
  u4free(sort->seqwrite);
  u4free(sort->seqwriteBuffer);
  u4free(sort->pointers);
  u4free(sort->spoolPointer);
  u4free(sort->spare);
  free_chunks(sort);
  std::memset(sort, 0, sizeof *sort);
  return rc < 0 ? rc : 0;
}

void sort4setWorkers(SORTER4* sort, SORT4WORKERS* workers) {
  if (sort != nullptr && sort->context != nullptr) sort->workers = workers;
}

namespace {

// An entry whose key has at most eight bytes, as two numbers that order as the entry does: the key
// read big-endian (unsigned byte order; every key of a sort has the same length, so the zero bytes
// after a shorter key change nothing) and the record number (signed order, moved into unsigned).
struct PackedEntry {
  std::uint64_t key;
  std::uint32_t rec;
  std::uint8_t* entry;
};

bool sort_packed(std::uint8_t** pointers, int n, int sortLen) {
  auto* items = static_cast<PackedEntry*>(std::malloc(sizeof(PackedEntry) * static_cast<std::size_t>(n)));
  if (items == nullptr) return false;  // the comparisons through the pointers do without
  for (int i = 0; i < n; ++i) {
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, pointers[i], static_cast<std::size_t>(sortLen));
    std::uint64_t key = 0;
    for (const std::uint8_t b : bytes) key = key << 8 | b;
    items[i] = PackedEntry{key, static_cast<std::uint32_t>(entry_rec(pointers[i], sortLen)) ^ 0x80000000u, pointers[i]};
  }
  std::sort(items, items + n, [](const PackedEntry& a, const PackedEntry& b) {
    return a.key != b.key ? a.key < b.key : a.rec < b.rec;
  });
  for (int i = 0; i < n; ++i) pointers[i] = items[i].entry;
  std::free(items);
  return true;
}

}  // namespace

void sort4sortPointers(std::uint8_t** pointers, int n, int sortLen) {
  // Short keys (numbers, dates, logicals) sort as numbers, without reaching into the entries.
  if (n > 1 && sortLen <= 8 && sort_packed(pointers, n, sortLen)) return;
  std::sort(pointers, pointers + n, [sortLen](const std::uint8_t* a, const std::uint8_t* b) {
    return entry_cmp(a, b, sortLen) < 0;
  });
}

std::int32_t sort4entryRecNo(const SORTER4* sort, const std::uint8_t* entry) {
  return entry_rec(entry, sort->sortLen);
}
