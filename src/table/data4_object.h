// Data4: a handle on an open data file (TABLE4), and the positioning operations that the record set
// builds on. Keys refer to the selected tag's key expression; without a selected tag the "key" of a
// record is its record number, so the same operations position a table in record-number order.
//
// Results are the engine's: 0 on the key, 2 on the next greater key (seekAtLeast) or, for seekAtMost,
// the last record whose key is at most the key; 3 end of file; 4 nothing at or below the key; negative
// errors as the engine reported them.
#pragma once

struct TABLE4;

class Data4 {
 public:
  Data4() : data(nullptr) {}
  explicit Data4(TABLE4* d) : data(d) {}

  bool isOpen() const { return data != nullptr; }
  [[nodiscard]] int seekAtLeast(const char* key, unsigned length);
  [[nodiscard]] int seekAtLeast(double number);
  [[nodiscard]] int seekAtMost(const char* key, unsigned length);
  [[nodiscard]] int seekAtMost(double number);
  int recordCount();

  TABLE4* data;  // the open data file; null when none

 protected:
  // The key type of the selected tag's key expression ('C', 'N', 'd', 'n', ...), 0 without a tag.
  char selectedKeyType();
};

// The key that follows key in byte order of the same length: the last byte plus one, carrying over
// 0xFF bytes (which become 0x00). False when every byte is 0xFF (no successor of that length).
bool key4successor(unsigned char* key, unsigned length);
// The next representable double above x, found by doubling a step that starts at |x| * 2^-52 (or at
// the smallest normal double for 0) until adding it changes x.
double double4successor(double x);
