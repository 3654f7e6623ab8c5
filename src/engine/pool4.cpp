// POOL4: the engine's pools of fixed-size units, and the process-wide allocator that owns them.
//
// Memory layout:
//   chunk        = RINGLINK4 (its place in the pool's chunk list) + units x unitSize bytes
//   free unit    = its RINGLINK4 (its place in the pool's free list) + the rest of the unit
//   header block = RINGLINK4 (its place in the block list) + kPool4HeadersPerBlock POOL4 headers
// A pool header not in use sits on the free header list, linked through its own `link`.
//
// Invariants, under the pool lock: every chunk of a pool is in its chunk list; every unit of its chunks
// is either on its free list or handed out (counted in unitsInUse); every header of every block is
// either in the pool list or on the free header list.
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

#include "engine/code4.h"
#include "engine/mem4internal.h"
#include "platform/platform.h"

namespace {

struct HeaderBlock {
  RINGLINK4 link;
  POOL4 headers[kPool4HeadersPerBlock];
};

// The allocator's process-wide state (the engine's memory manager). `pool_lock` guards everything
// here and every pool; `eval_lock` is the expression evaluator's. Both are recursive.
struct Allocator {
  RING4 pools{};
  RING4 blocks{};
  RING4 free_headers{};
  bool started = false;  // mem4start ran and mem4stop has not
  PlatMutex pool_lock;
  PlatMutex eval_lock;
};

Allocator& allocator() {
  static Allocator a;  // constructed on first use, so that its locks exist before any pool does
  return a;
}

// Puts node first in the list: appended as last, then the last node moves one back. (The free list
// hands out its first unit, so a unit freed a moment ago is the next one handed out.)
void push_front(RING4* list, void* node) {
  l4add(list, node);
  list->lastNode = static_cast<RINGLINK4*>(node)->prev;
}

void free_chunks(POOL4* pool) {
  while (void* chunk = l4pop(&pool->chunks)) u4free(chunk);
  l4init(&pool->freeUnits);
}

// Takes a header from the free header list, adding a block of them when it is empty. Null when the
// block cannot be allocated.
POOL4* take_header() {
  Allocator& a = allocator();
  if (a.free_headers.lastNode == nullptr) {
    auto* block = static_cast<HeaderBlock*>(mem4rawAlloc(sizeof(HeaderBlock)));
    if (block == nullptr) return nullptr;
    l4add(&a.blocks, block);
    for (POOL4& header : block->headers) l4add(&a.free_headers, &header);
  }
  auto* header = static_cast<POOL4*>(l4first(&a.free_headers));
  l4remove(&a.free_headers, header);
  return header;
}

// A unit size as pools keep it: at least a RINGLINK4, a multiple of kPool4Align. 0 when too large.
std::uint32_t pool_unit_size(unsigned requested) {
  std::uint64_t size = requested < sizeof(RINGLINK4) ? sizeof(RINGLINK4) : requested;
  size = (size + kPool4Align - 1) / kPool4Align * kPool4Align;
  if (size > std::numeric_limits<std::uint32_t>::max() - sizeof(RINGLINK4)) return 0;
  return static_cast<std::uint32_t>(size);
}

// Adds a chunk to the pool's free list: start units for the first chunk, expand units later, never
// more than keep the chunk's size within 32 bits. false when it cannot be allocated.
bool add_chunk(POOL4* pool) {
  std::uint32_t units = pool->chunks.count == 0 ? pool->start : pool->expand;
  const std::uint32_t most =
      (std::numeric_limits<std::uint32_t>::max() - sizeof(RINGLINK4)) / pool->unitSize;
  if (units > most) units = most;
  if (units == 0) return false;
  auto* chunk = static_cast<unsigned char*>(
      mem4rawAlloc(sizeof(RINGLINK4) + std::size_t{units} * pool->unitSize));
  if (chunk == nullptr) return false;
  l4add(&pool->chunks, chunk);
  unsigned char* unit = chunk + sizeof(RINGLINK4);
  for (std::uint32_t i = 0; i < units; ++i, unit += pool->unitSize) l4add(&pool->freeUnits, unit);
  return true;
}

}  // namespace

POOL4* mem4createDefault(CODE4* c4, int start, unsigned unitSize, int expand, int isPrivate) {
  if (start <= 0 || expand <= 0) {
    error4raise(c4, kErrParm, loc4::mem4createDefault);
    return nullptr;
  }
  const std::uint32_t size = pool_unit_size(unitSize);
  if (size == 0) {
    error4raise(c4, kErrParm, loc4::mem4createDefault);
    return nullptr;
  }
  Allocator& a = allocator();
  POOL4* pool = nullptr;
  {
    std::lock_guard<PlatMutex> hold(a.pool_lock);
    if (!a.started) return nullptr;
    if (isPrivate == 0) {
      for (void* p = l4first(&a.pools); p != nullptr; p = l4next(&a.pools, p)) {
        auto* candidate = static_cast<POOL4*>(p);
        if (candidate->unitSize != size || candidate->users <= 0) continue;
        if (candidate->start < static_cast<std::uint32_t>(start)) candidate->start = start;
        if (candidate->expand < static_cast<std::uint32_t>(expand)) candidate->expand = expand;
        ++candidate->users;
        return candidate;
      }
    }
    pool = take_header();
    if (pool != nullptr) {
      std::memset(static_cast<void*>(pool), 0, sizeof *pool);
      l4add(&a.pools, pool);
      pool->start = static_cast<std::uint32_t>(start);
      pool->unitSize = size;
      pool->expand = static_cast<std::uint32_t>(expand);
      pool->unitsInUse = 0;
      pool->users = isPrivate != 0 ? -1 : 1;
    }
  }
  if (pool == nullptr) {
    if (c4 != nullptr) c4->errorCode = kErrMemory;
    error4raise(c4, kErrMemory, loc4::mem4createDefault);
  }
  return pool;
}

void* mem4allocDefault(POOL4* pool) {
  if (pool == nullptr) {
    error4raise(nullptr, kErrParmNull, loc4::mem4allocDefault);
    return nullptr;
  }
  Allocator& a = allocator();
  std::lock_guard<PlatMutex> hold(a.pool_lock);
  if (pool->freeUnits.lastNode == nullptr && !add_chunk(pool)) return nullptr;
  void* unit = l4first(&pool->freeUnits);
  l4remove(&pool->freeUnits, unit);
  std::memset(unit, 0, pool->unitSize);
  ++pool->unitsInUse;
  return unit;
}

void* mem4allocFor(POOL4* pool, CODE4* c4) {
  void* unit = mem4allocDefault(pool);
  if (unit == nullptr && c4 != nullptr) c4->errorCode = kErrMemory;
  return unit;
}

void mem4freeDefault(POOL4* pool, void* unit) {
  if (unit == nullptr) return;
  if (pool == nullptr) {
    error4raise(nullptr, kErrParmNull, loc4::mem4freeDefault);
    return;
  }
  Allocator& a = allocator();
  std::lock_guard<PlatMutex> hold(a.pool_lock);
  --pool->unitsInUse;
  push_front(&pool->freeUnits, unit);
}

void mem4releasePool(POOL4* pool) {
  if (pool == nullptr) return;
  Allocator& a = allocator();
  std::lock_guard<PlatMutex> hold(a.pool_lock);
  if (pool->users > 0) --pool->users;
  if (pool->users > 0) return;
  free_chunks(pool);
  l4remove(&a.pools, pool);
  std::memset(static_cast<void*>(pool), 0, sizeof *pool);
  l4add(&a.free_headers, pool);
}

void mem4start() {
  Allocator& a = allocator();
  std::lock_guard<PlatMutex> hold(a.pool_lock);
  if (contextCount != 0 || a.started) return;
  l4init(&a.pools);
  l4init(&a.blocks);
  l4init(&a.free_headers);
  a.started = true;
}

void mem4stop() {
  Allocator& a = allocator();
  std::lock_guard<PlatMutex> hold(a.pool_lock);
  while (void* p = l4pop(&a.pools)) free_chunks(static_cast<POOL4*>(p));
  while (void* block = l4pop(&a.blocks)) u4free(block);
  l4init(&a.free_headers);
  a.started = false;
}

void mem4evalLock() { allocator().eval_lock.lock(); }
void mem4evalUnlock() { allocator().eval_lock.unlock(); }

int mem4poolCount() {
  Allocator& a = allocator();
  std::lock_guard<PlatMutex> hold(a.pool_lock);
  return a.pools.count;
}

int mem4freeHeaderCount() {
  Allocator& a = allocator();
  std::lock_guard<PlatMutex> hold(a.pool_lock);
  return a.free_headers.count;
}

int mem4headerBlockCount() {
  Allocator& a = allocator();
  std::lock_guard<PlatMutex> hold(a.pool_lock);
  return a.blocks.count;
}
