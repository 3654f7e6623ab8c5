/*
 * Keeps a bookmark's words inline or on the heap, with a_ holding the inline count or the heap
 * capacity; resize chooses the form and empties it, a Writer then fills words and setCount records
 * how many.
 */
#include "table/record_bookmark.h"

#include <algorithm>
#include <cstring>
#include <new>

DBRecordBookmark::DBRecordBookmark(const DBRecordBookmark& other) { *this = other; }

DBRecordBookmark& DBRecordBookmark::operator=(const DBRecordBookmark& other) {
  if (this == &other) return *this;
  resize(other.count());
  // If the allocation in resize failed, capacity is 2 and only the first two of other's words are
  // copied.
  const unsigned n = std::min(other.count(), capacity());
  std::memcpy(mutableWords(), other.words(), n * sizeof(std::int32_t));
  setCount(n);
  return *this;
}

DBRecordBookmark::~DBRecordBookmark() { delete[] heap_; }

void DBRecordBookmark::resize(unsigned n) {
  if (n <= 2) {
    // Back to the inline form: two words always fit there.
    delete[] heap_;
    heap_ = nullptr;
    a_ = 0;
    return;
  }
  // An equal heap size reuses the buffer and only empties it.
  if (heap_ != nullptr && a_ == n) {
    used_ = 0;
    return;
  }
  delete[] heap_;
  heap_ = new (std::nothrow) std::int32_t[n];
  a_ = heap_ != nullptr ? n : 0;  // out of memory: an inline bookmark of two words
  used_ = 0;
}

void DBRecordBookmark::setCount(unsigned n) {
  n = std::min(n, capacity());
  if (heap_ != nullptr) {
    used_ = n;
  } else {
    a_ = n;
  }
}

bool DBRecordBookmark::Writer::put(std::int32_t word) {
  if (written >= bookmark->capacity()) return false;
  bookmark->mutableWords()[written++] = word;
  return true;
}

bool DBRecordBookmark::Reader::take(std::int32_t* word) {
  if (next >= count) return false;
  *word = bookmark->words()[next++];
  return true;
}
