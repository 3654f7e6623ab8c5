// The plain members of the Str4 family (str4.h): storage that is not a field.
//
//   class       storage                                   length        capacity   resize/reserve
//   Str4char    one character and a NUL                   1             1          -1
//   Str4ptr     pointer to a NUL-terminated text (a view)  strlen (0)    = length   -1
//   Str4len     pointer and length (a view)               stored        = length   -1
//   Str4max     adds a capacity over writable memory       stored        stored     within capacity
//   Str4var     growable: 32 characters inline, then heap  current       32, grows  grows
//   Str4n<N>    N characters and a NUL inline              current       N          resize <= N
//   Date4       "CCYYMMDD" and a NUL inline                8             8          -1
//
// Views never own their memory. cString of a view copies at most 256 characters into one buffer
// shared by the whole process, valid until the next such call: a view need not be NUL-terminated,
// and the framework runs on one thread.
#pragma once

#include <cstdint>

#include "table/str4.h"

class Str4char : public Str4 {
 public:
  explicit Str4char(char c = ' ') : text_{c, '\0'} {}
  unsigned length() override { return 1; }
  unsigned capacity() override { return 1; }
  const char* chars() override { return text_; }
  char* writableChars() override { return text_; }
  const char* cString() override { return text_; }
  [[nodiscard]] int resize(unsigned) override { return -1; }
  [[nodiscard]] int reserve(unsigned) override { return -1; }

 private:
  char text_[2];
};

class Str4ptr : public Str4 {
 public:
  explicit Str4ptr(const char* text = nullptr) : ptr_(const_cast<char*>(text)) {}
  unsigned length() override;
  unsigned dataLength() override;  // the length of the NUL-terminated text at rawChars
  unsigned capacity() override { return length(); }
  const char* chars() override { return ptr_; }
  char* writableChars() override { return ptr_; }
  const char* cString() override;
  [[nodiscard]] int resize(unsigned) override { return -1; }
  [[nodiscard]] int reserve(unsigned) override { return -1; }

 protected:
  char* ptr_;  // not owned
};

class Str4len : public Str4ptr {
 public:
  Str4len() : Str4ptr(nullptr), len_(0) {}
  Str4len(const char* p, unsigned n) : Str4ptr(p), len_(n) {}
  unsigned length() override { return len_; }
  // A view need not be NUL-terminated, so an assignment copies exactly the viewed characters.
  unsigned dataLength() override { return len_; }
  unsigned capacity() override { return len_; }

 protected:
  std::uint32_t len_;
};

class Str4max : public Str4len {
 public:
  // A view over writable memory of capacity + 1 bytes (room for a NUL after capacity characters).
  Str4max(char* p, unsigned n, unsigned capacity) : Str4len(p, n), cap_(capacity) {}
  unsigned capacity() override { return cap_; }
  [[nodiscard]] int resize(unsigned n) override;
  [[nodiscard]] int reserve(unsigned n) override { return n <= cap_ ? 0 : -1; }

 protected:
  std::uint32_t cap_;
};

class Str4var : public Str4max {
 public:
  static constexpr unsigned kInline = 32;
  Str4var();
  explicit Str4var(const char* text);
  Str4var(const Str4var& other);
  Str4var& operator=(const Str4var& other);
  ~Str4var();
  const char* cString() override { return ptr_; }
  [[nodiscard]] int resize(unsigned n) override;
  [[nodiscard]] int reserve(unsigned n) override;
  bool onHeap() const { return ptr_ != inline_; }

 private:
  char inline_[kInline + 1];
};

class Str4nBase : public Str4 {
 public:
  unsigned length() override { return len_; }
  [[nodiscard]] int resize(unsigned n) override;  // above the capacity: length := capacity, -1
  [[nodiscard]] int reserve(unsigned) override { return -1; }

 protected:
  Str4nBase() : len_(0) {}
  std::uint32_t len_;
};

template <unsigned N>
class Str4n : public Str4nBase {
 public:
  Str4n() { text_[0] = '\0'; }
  explicit Str4n(const char* text) : Str4n() { (void)assign(text); }  // a longer text is cut at N
  unsigned capacity() override { return N; }
  const char* chars() override { return text_; }
  char* writableChars() override { return text_; }
  const char* cString() override { return text_; }

 private:
  char text_[N + 1];
};

class Date4 : public Str4 {
 public:
  Date4();                               // the blank date: 8 blanks
  explicit Date4(long dayNumber);        // 0 gives the blank date
  explicit Date4(const char* ccyymmdd);  // the first 8 characters, blank-padded
  long asLong() override;                // the day number (0 blank, -1 invalid)
  unsigned length() override { return 8; }
  unsigned capacity() override { return 8; }
  const char* chars() override { return text_; }
  char* writableChars() override { return text_; }
  const char* cString() override { return text_; }
  [[nodiscard]] int resize(unsigned) override { return -1; }
  [[nodiscard]] int reserve(unsigned) override { return -1; }

 private:
  char text_[9];
};
