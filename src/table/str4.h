// Str4: one string interface over every kind of character storage the framework handles -- fixed
// buffers, growable strings, views into other memory, dates in their "CCYYMMDD" form, and the bytes of
// a field in a record buffer or a memo's contents (field_object.h). Because a field is a Str4, the same
// operations (assign a text or a number, trim, compare, convert) work on fields and on plain strings.
//
// The thirteen virtual operations say what the storage is; every other operation is written once, here,
// in terms of them. Classes that cannot change their length answer -1 from resize/reserve; operations
// that need to grow then do what fits (copy what fits, cut the tail, blank-fill what cannot shorten).
//
// Errors: a null text (-935 "Null Input Parameter unexpected") is raised through the engine's error
// routine without a context, so it reaches the session through the last hooked context. A field that
// may not be changed (checkWritable nonzero) has already reported -50 "Locking File" itself; the
// operations below then change nothing and answer -50 without reporting it a second time.
#pragma once

#include <cstdint>

class Str4len;

class Str4 {
 public:
  // --- the thirteen virtual operations, in this order -------------------------------------------
  virtual long asLong();                  // the text (first 127 characters) as an integer
  virtual void markChanged();             // plain strings: nothing; fields: the record is changed
  virtual int decimalCount();             // plain strings: 0
  virtual unsigned length() = 0;          // current number of characters
  virtual unsigned dataLength();          // characters that an assignment from this string copies
  virtual int checkWritable();            // 0 when the storage may be changed
  virtual unsigned capacity() = 0;        // characters the storage can hold without growing
  virtual const char* chars() = 0;        // the characters (not necessarily NUL-terminated)
  virtual char* writableChars() = 0;      // the same, for writing
  virtual const char* rawChars();         // the same, as handed to an assignment
  virtual const char* cString() = 0;      // a NUL-terminated form (see each class)
  [[nodiscard]] virtual int resize(unsigned n) = 0;     // 0, or -1 when the length cannot become n
  [[nodiscard]] virtual int reserve(unsigned n) = 0;    // 0, or -1 when the capacity cannot become n

  // --- operations written in terms of the virtual ones -----------------------------------------
  // Copies the bytes, growing when the storage can; a shorter value in a fixed-length storage is
  // blank-padded, a longer one cut at the capacity. Returns 0 when everything fitted, -1 when it was
  // cut, -50 when the storage may not be changed, -935 for null bytes.
  [[nodiscard]] int assign(const char* bytes, unsigned n);
  [[nodiscard]] int assign(const char* text);
  [[nodiscard]] int assign(Str4& s);

  [[nodiscard]] int insertAt(Str4& s, unsigned pos);     // inserts s before pos; cuts the tail when it cannot grow
  [[nodiscard]] int overwriteAt(Str4& s, unsigned pos);  // copies s over the characters from pos, growing if needed
  void eraseAt(unsigned pos, unsigned count);
  const char* charAt(unsigned pos);        // pos may equal the length; beyond it: -930 and null
  int indexOf(Str4& s);                    // first position of s; 0 for an empty s; -1 not found
  void fill(char c);
  void trimEnd();                          // drops trailing blanks and NULs (blank-fills if fixed)
  Str4len trimmedEnd();                    // view without trailing blanks and NULs
  Str4len trimmedStart();                  // view without leading blanks and NULs
  Str4len slice(unsigned pos, unsigned n);
  void toUpper();
  void toLower();
  bool equals(Str4& s);                    // same length and same bytes
  bool lessThan(Str4& s);                  // unsigned bytes over the shorter length, then shorter
  bool greaterThan(Str4& s);
  double asDouble();                       // the text (first 49 characters) as a decimal number
  int asInt();
  // Writes value right-aligned over the whole length (after resize(width) when width >= 0).
  void assignInteger(long value, int width = -1, bool zeroFill = false);
  // decimals < 0: decimalCount(). Decimals 0 go through assignInteger (truncated toward zero).
  void assignNumber(double value, int width = -1, int decimals = -1, bool zeroFill = false);

 protected:
  Str4() = default;
  Str4(const Str4&) = default;
  Str4& operator=(const Str4&) = default;
  ~Str4() = default;
  // The storage's text or null after reporting -935 at location.
  const char* checkedChars(int location);
  // Terminates the text at its length when that is below the capacity (room for the NUL).
  void terminateAtLength();
};

// Storage locations (second number of an error report) of the operations above.
namespace str4loc {
inline constexpr int kAsDouble = 60029;
inline constexpr int kAsInt = 60030;
inline constexpr int kEquals = 60032;
inline constexpr int kLessThan = 60033;
inline constexpr int kGreaterThan = 60035;
inline constexpr int kCharAt = 60037;
inline constexpr int kAssign = 60039;
inline constexpr int kAssignInteger = 60041;
inline constexpr int kIndexOf = 60042;
inline constexpr int kInsertAt = 60049;
inline constexpr int kToLower = 60052;
inline constexpr int kOverwriteAt = 60055;
inline constexpr int kFill = 60057;
inline constexpr int kSlice = 60061;
inline constexpr int kTrim = 60062;
inline constexpr int kToUpper = 60064;
inline constexpr int kReserve = 60072;
inline constexpr int kFieldChecked = 60021;
inline constexpr int kFieldMarkChanged = 60107;
inline constexpr int kMemoMarkChanged = 60119;
inline constexpr int kMemoResize = 60121;
}  // namespace str4loc

// The buffer of 257 bytes in which the views and the fields make their NUL-terminated forms
// (cString); shared by the whole process, valid until the next such call.
char* str4sharedBuffer();
inline constexpr unsigned kStr4SharedMax = 256;
