// Zero-filled allocation that reports failures in the context, and the test seam that makes an
// allocation fail on demand (so that every out-of-memory path can be reached by a test).
#include <cstdlib>
#include <cstring>

#include "engine/code4.h"
#include "engine/mem4internal.h"

namespace {

// The test seam's state: the allocation countdown (0: off) and whether it has fired. Test-only global
// state; the engine runs on one thread, and pool allocations reach it under the allocator's lock.
int fail_countdown = 0;
bool fail_fired = false;
std::size_t last_size = 0;

}  // namespace

void* mem4rawAlloc(std::size_t size) {
  last_size = size;
  if (fail_countdown > 0 && --fail_countdown == 0) {
    fail_fired = true;
    return nullptr;
  }
  return std::calloc(1, size);
}

void u4allocTestFail(int nth) {
  fail_countdown = nth > 0 ? nth : 0;
  fail_fired = false;
}

bool u4allocTestFired() {
  const bool fired = fail_fired;
  fail_fired = false;
  fail_countdown = 0;
  return fired;
}

std::size_t u4allocTestLastSize() { return last_size; }

void u4free(void* p) { std::free(p); }

void* u4allocZero(CODE4* c4, std::size_t size) {
  if (size == 0) {
    error4raise(c4, kErrParm, loc4::zeroParameter);
    return nullptr;
  }
  return mem4rawAlloc(size);
}

void* u4allocErDefault(CODE4* c4, std::size_t size) {
  void* p = u4allocZero(c4, size);
  if (p == nullptr && size != 0) {
    if (c4 != nullptr) c4->errorCode = kErrMemory;
    error4raise(c4, kErrMemory, loc4::u4allocErDefault);
  }
  return p;
}

int u4allocAgainDefault(CODE4* c4, char*& buffer, std::size_t& size, std::size_t wanted) {
  if (buffer == nullptr && size != 0) return error4raise(c4, kErrParm, loc4::u4allocAgainDefault);
  if (size >= wanted) return 0;
  char* grown = static_cast<char*>(u4allocErDefault(c4, wanted));
  if (grown == nullptr) return kErrMemory;
  if (size != 0) std::memcpy(grown, buffer, size);
  u4free(buffer);
  buffer = grown;
  size = wanted;
  return 0;
}
