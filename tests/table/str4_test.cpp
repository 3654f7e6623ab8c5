// The string family: assignment into fixed and growable storage, trimming, comparing, converting.
#include "table/str4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "table/str4_types.h"

namespace {

// Copies exactly length() bytes, so padding and embedded NULs show in the result.
std::string text(Str4& s) { return std::string(s.chars(), s.length()); }

// A fixed-length storage that cannot shorten, like a field: five characters.
class Fixed5 : public Str4 {
 public:
  // Six bytes hold five dashes and a terminator, so any byte a write leaves alone still reads as a
  // dash.
  Fixed5() { std::memcpy(buf_, "-----", 6); }
  unsigned length() override { return 5; }
  unsigned capacity() override { return 5; }
  const char* chars() override { return buf_; }
  char* writableChars() override { return buf_; }
  const char* cString() override { return buf_; }
  // Refusing to resize or reserve forces Str4's edits to pad with blanks or cut at five
  // characters.
  int resize(unsigned) override { return -1; }
  int reserve(unsigned) override { return -1; }
  char buf_[6];
};

// A storage whose writes are refused, as a field is without its required record lock.
class Locked : public Fixed5 {
 public:
  // -50 from checkWritable makes every writing method return or stop without touching the bytes.
  int checkWritable() override { return -50; }
};

// Short values are padded with blanks, longer ones cut at five with -1, and an empty value leaves
// five blanks.
TEST(Str4Assign, FixedStoragePadsShortValuesAndCutsLongOnes) {
  struct Case {
    const char* value;
    const char* stored;
    int rc;
  } cases[] = {
      {"AB", "AB   ", 0},
      {"ABCDE", "ABCDE", 0},
      {"ABCDEFG", "ABCDE", -1},
      {"", "     ", 0},
  };
  for (const Case& c : cases) {
    Fixed5 f;
    EXPECT_EQ(c.rc, f.assign(c.value)) << c.value;
    EXPECT_EQ(c.stored, text(f)) << c.value;
  }
}

TEST(Str4Assign, LockedStorageIsLeftAlone) {
  Locked f;
  EXPECT_EQ(-50, f.assign("AB"));
  f.fill('x');
  f.toUpper();
  f.assignInteger(7);
  EXPECT_EQ("-----", text(f));
}

// A null pointer is refused with -935 and the old text stays.
TEST(Str4Assign, NullBytesAreRefused) {
  Str4var v("keep");
  EXPECT_EQ(-935, v.assign(static_cast<const char*>(nullptr)));
  EXPECT_EQ("keep", text(v));
}

// Str4var holds 32 characters inline; the 33rd moves it to the heap, and reserve below the length
// cuts the text to 20.
TEST(Str4Var, GrowsToTheHeapAndReserveCutsTheText) {
  Str4var v;
  EXPECT_EQ(32u, v.capacity());
  const std::string a33(33, 'a');
  EXPECT_EQ(0, v.assign(a33.c_str()));
  EXPECT_TRUE(v.onHeap());
  EXPECT_EQ(a33, v.cString());
  EXPECT_EQ(0, v.reserve(20));
  EXPECT_EQ(20u, v.length());
  EXPECT_EQ(std::string(20, 'a'), v.cString());
}

// Copy-construction and assignment give b and c text of their own, so changing a afterwards leaves
// both at forty q's.
TEST(Str4Var, CopiesOwnTheirText) {
  Str4var a(std::string(40, 'q').c_str());
  Str4var b(a);
  Str4var c;
  c = a;
  (void)a.assign("x");
  EXPECT_EQ(std::string(40, 'q'), b.cString());
  EXPECT_EQ(std::string(40, 'q'), c.cString());
}

// The slice at offset 3, length 5, points into v's own bytes; assigning it must still give
// "defgh".
TEST(Str4Var, AssigningASliceOfItselfKeepsTheBytes) {
  Str4var v("abcdefgh");
  Str4len tail = v.slice(3, 5);
  EXPECT_EQ(0, v.assign(tail));
  EXPECT_STREQ("defgh", v.cString());
}

// Fixed storage cannot shorten, so trimEnd turns trailing blanks and NULs into blanks; a Str4var
// drops them and its length becomes 2.
TEST(Str4Trim, FixedStorageBlanksInsteadOfShortening) {
  Fixed5 f;
  (void)f.assign("AB");
  f.trimEnd();
  EXPECT_EQ("AB   ", text(f));
  std::memcpy(f.buf_, "AB\0\0 ", 5);
  f.trimEnd();
  EXPECT_EQ("AB   ", text(f));

  Str4var v("AB   ");
  v.trimEnd();
  EXPECT_EQ(2u, v.length());
  EXPECT_STREQ("AB", v.cString());
}

// The trimmed views drop blanks and NULs from one end only: " \0AB" keeps the leading pair and "AB
// \0" keeps the trailing pair.
TEST(Str4Trim, ViewsWithoutBlanksAndNuls) {
  const char raw[] = {' ', '\0', 'A', 'B', ' ', '\0'};
  Str4len view(raw, sizeof raw);
  Str4len end = view.trimmedEnd();
  Str4len start = view.trimmedStart();
  EXPECT_EQ(std::string(raw, 4), text(end));
  EXPECT_EQ(std::string("AB \0", 4), text(start));
}

// Str4n<10> keeps length 10 from construction; resize past 10 and reserve(5) both return -1 and
// change nothing, while resize(4) keeps "abc ".
TEST(Str4Fixed, Str4nResizeBeyondCapacityFails) {
  Str4n<10> s("abc");
  EXPECT_EQ(-1, s.resize(12));
  EXPECT_EQ(10u, s.length());
  EXPECT_EQ(-1, s.reserve(5));
  EXPECT_EQ(0, s.resize(4));
  EXPECT_STREQ("abc ", s.cString());
}

// Bytes compare unsigned, and a shorter string that is a prefix is less even when the longer one
// only adds a blank.
TEST(Str4Compare, OrderAndEquality) {
  struct Case {
    const char* a;
    const char* b;
    bool less, equal, greater;
  } cases[] = {
      {"AB", "ABC", true, false, false},
      {"AB", "AB ", true, false, false},
      {"AB", "AB", false, true, false},
      {"B", "AZZ", false, false, true},
      {"\xE9", "z", false, false, true},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    Str4ptr a(c.a), b(c.b);
    EXPECT_EQ(c.less, a.lessThan(b)) << c.a << " / " << c.b;
    EXPECT_EQ(c.equal, a.equals(b)) << c.a << " / " << c.b;
    EXPECT_EQ(c.greater, a.greaterThan(b)) << c.a << " / " << c.b;
  }
}

// overwriteAt at 7 runs past the old end of eight characters and lengthens the text to nine; an
// empty pattern is found at 0 and a missing one gives -1.
TEST(Str4Edit, InsertOverwriteEraseIndex) {
  Str4var v("abcdef");
  Str4ptr xy("XY");
  EXPECT_EQ(0, v.insertAt(xy, 2));
  EXPECT_STREQ("abXYcdef", v.cString());
  EXPECT_EQ(0, v.overwriteAt(xy, 7));
  EXPECT_STREQ("abXYcdeXY", v.cString());
  v.eraseAt(2, 2);
  EXPECT_STREQ("abcdeXY", v.cString());
  v.eraseAt(10, 1);  // beyond the end: nothing
  EXPECT_STREQ("abcdeXY", v.cString());
  EXPECT_EQ(5, v.indexOf(xy));
  Str4ptr none("zz"), empty("");
  EXPECT_EQ(-1, v.indexOf(none));
  EXPECT_EQ(0, v.indexOf(empty));

  Fixed5 f;
  (void)f.assign("abcde");
  // In five fixed characters the insert pushes "de" off the end and returns -1; erase shifts left
  // and blanks the freed tail.
  EXPECT_EQ(-1, f.insertAt(xy, 1));  // cannot grow: the tail is cut
  EXPECT_EQ("aXYbc", text(f));
  f.eraseAt(1, 2);  // cannot shorten: the freed tail is blank
  EXPECT_EQ("abc  ", text(f));
}

// charAt at the length points at the terminator and past it gives null; slices are clamped to the
// text, so offset 5 gives an empty view and length 10 gives "bc".
TEST(Str4Edit, CharAtAndSliceBounds) {
  Str4ptr s("abc");
  EXPECT_EQ('c', *s.charAt(2));
  EXPECT_EQ('\0', *s.charAt(3));
  EXPECT_EQ(nullptr, s.charAt(4));
  Str4len beyond = s.slice(5, 2);
  EXPECT_EQ(0u, beyond.length());
  Str4len part = s.slice(1, 10);
  EXPECT_EQ("bc", text(part));
}

// A width of -1 keeps the current length of six; with no decimals the integer part is truncated,
// and a zero-filled negative that does not fit is written as asterisks.
TEST(Str4Number, AssignIntegerAndNumber) {
  struct Case {
    double value;
    int width, decimals;
    bool zeroFill;
    const char* stored;
  } cases[] = {
      {3.14159, -1, 2, false, "  3.14"},
      {-2.5, -1, 2, true, "-02.50"},
      {1234567.891, -1, 2, false, "123456"},  // wider than the length: cut at the right
      {42.9, -1, 0, false, "    42"},         // no decimals: integer, truncated
      {-7, -1, 0, true, "******"},            // zero-filled negatives do not fit
      {12, 4, 0, true, "0012"},               // a width resizes first
  };
  for (const Case& c : cases) {
    Str4var v("xxxxxx");
    v.assignNumber(c.value, c.width, c.decimals, c.zeroFill);
    EXPECT_STREQ(c.stored, v.cString()) << c.value;
  }
}

// Conversions read a leading number and stop at the first other character; asDouble reads 49
// characters, 48 zeros and "1", giving 1.0.
TEST(Str4Number, ConversionsReadAPrefix) {
  Str4ptr n(" 42abc");
  EXPECT_EQ(42, n.asLong());
  EXPECT_EQ(42, n.asInt());
  std::string long_text = std::string(48, '0') + "1" + "5";  // 50 characters: the 5 is not read
  Str4ptr d(long_text.c_str());
  EXPECT_DOUBLE_EQ(1.0, d.asDouble());
  Str4ptr empty(nullptr);
  EXPECT_EQ(0u, empty.length());
  EXPECT_DOUBLE_EQ(0.0, empty.asDouble());
}

// Dates are stored as eight characters and converted to day numbers: blank is 0, 2451545 writes
// 20000101, and a date that does not exist gives -1.
TEST(Str4Number, DatesAreDayNumbers) {
  Date4 blank;
  EXPECT_EQ(0, blank.asLong());
  EXPECT_STREQ("        ", blank.cString());
  Date4 y2k(2451545L);
  EXPECT_STREQ("20000101", y2k.cString());
  EXPECT_EQ(2451545, y2k.asLong());
  Date4 bad("20000230");
  EXPECT_EQ(-1, bad.asLong());
}

// cString of a view is cut at 256 characters; a Str4char holds one character and refuses to
// resize.
TEST(Str4Views, CStringOfAViewIsCutAt256) {
  const std::string big(300, 'v');
  Str4len view(big.data(), 300);
  EXPECT_EQ(256u, std::strlen(view.cString()));
  Str4char c('q');
  EXPECT_STREQ("q", c.cString());
  EXPECT_EQ(-1, c.resize(2));
}

}  // namespace
