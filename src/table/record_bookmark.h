// DBRecordBookmark: a saved position of a record set, as a short sequence of 32-bit words. Up to two
// words live inside the object; longer sequences go to the heap. The record set writes the words
// through a Writer and reads them back, in the same order, through a Reader.
//
//   form     a_                 words
//   inline   words in use (<=2)  inline_[0..a_)
//   heap     capacity (>2)       heap_[0..used_)
#pragma once

#include <cstdint>

class DBRecordBookmark {
 public:
  DBRecordBookmark() = default;
  DBRecordBookmark(const DBRecordBookmark& other);
  DBRecordBookmark& operator=(const DBRecordBookmark& other);
  ~DBRecordBookmark();

  // Makes room for n words, none in use. A size that needs the heap replaces any heap storage unless
  // it is already exactly that size; a size of two or fewer returns to the inline form.
  void resize(unsigned n);
  unsigned count() const { return heap_ ? used_ : a_; }
  unsigned capacity() const { return heap_ ? a_ : 2; }
  const std::int32_t* words() const { return heap_ ? heap_ : inline_; }
  void setCount(unsigned n);  // n <= capacity()

  struct Writer {
    DBRecordBookmark* bookmark;
    unsigned written;
    bool put(std::int32_t word);  // false when the bookmark is full (nothing written)
  };
  struct Reader {
    const DBRecordBookmark* bookmark;
    unsigned next;
    unsigned count;
    bool take(std::int32_t* word);  // false when every word was read (word untouched)
  };

 private:
  std::int32_t* mutableWords() { return heap_ ? heap_ : inline_; }
  std::uint32_t a_ = 0;
  std::int32_t inline_[2] = {0, 0};
  std::int32_t* heap_ = nullptr;
  std::uint32_t used_ = 0;
};
