// The printf-style formatter that fills translated formats, and the signature that decides whether a
// translation may be used as a format at all.
#include <gtest/gtest.h>

#include <vector>

#include "app/printf_format.h"

using Corvel::FormatArg;

namespace {

// One case: the format, its arguments, the expected output, and whether every conversion found a
// fitting argument with none left over.
struct FormatCase {
  const char* name;
  const char* format;
  std::vector<FormatArg> args;
  const char* expected;
  bool complete;
};

TEST(FormatPrintf, FillsConversionsAndKeepsWhatDoesNotFit) {
  // %d keeps only the low 32 bits of a 64-bit argument, so 0x100000005 prints 5. Conversions that
  // do not fit are copied through as text and make the result incomplete: a wrong kind, a missing
  // argument, %n, an unknown type, or a trailing lone %. An argument left over also makes it
  // incomplete, even though the output is full.
  const FormatCase cases[] = {
      {"plain text", "no conversions", {}, "no conversions", true},
      {"percent", "100%% done", {}, "100% done", true},
      {"text", "file %s missing", {"a.dbf"}, "file a.dbf missing", true},
      {"signed", "state (%d)", {-7}, "state (-7)", true},
      {"long", "%ld records", {1234567890123L}, "1234567890123 records", true},
      {"int narrows as printf reads it", "%d", {std::int64_t{0x100000005}}, "5", true},
      {"unsigned", "%u and %lu", {4000000000u, 5000000000ul}, "4000000000 and 5000000000", true},
      {"hex", "status %8.8x", {0x1f}, "status 0000001f", true},
      {"negative as hex", "%x", {-1}, "ffffffff", true},
      {"general", "%g / %g", {0.5, 1e20}, "0.5 / 1e+20", true},
      {"widths", "[%5s|%-5s|%05d|%.2s]", {"ab", "cd", 42, "xyz"}, "[   ab|cd   |00042|xy]", true},
      {"star width", "[%*d|%-*s]", {4, 7, 3, "a"}, "[   7|a  ]", true},
      {"negative star width", "[%*d]", {-3, 1}, "[1  ]", true},
      {"char", "<%c>", {65}, "<A>", true},
      {"text for a number", "%d items", {"five"}, "%d items", false},
      {"number for a text", "name %s", {5}, "name %s", false},
      {"missing argument", "%s and %s", {"one"}, "one and %s", false},
      {"argument left over", "only %s", {"one", "two"}, "only one", false},
      {"never writes to memory", "%n", {5}, "%n", false},
      {"unknown type", "%y %s", {"ok"}, "%y ok", false},
      {"cut off at the end", "50%", {}, "50%", false},
      {"huge width is capped", "%99999999d", {1}, nullptr, true},
  };
  for (const auto& c : cases) {
    std::string out;
    const bool complete = Corvel::FormatPrintf(c.format, c.args, out);
    // A null expected string marks the huge-width case: %99999999d yields kMaxFieldWidth
    // characters instead of the width asked for, and still counts as complete.
    if (c.expected != nullptr) {
      EXPECT_EQ(c.expected, out) << c.name;
    } else {
      EXPECT_EQ(static_cast<std::size_t>(Corvel::kMaxFieldWidth), out.size()) << c.name;
    }
    EXPECT_EQ(c.complete, complete) << c.name;
  }
}

TEST(PrintfSignature, NamesTheArgumentsAFormatConsumes) {
  const struct {
    const char* format;
    const char* signature;
  } cases[] = {
      {"no conversions, 100%%", ""},
      {"*Initial value of Indexing.State (%d) is unknown", "d"},
      {"%s.%s, record number %d", "s,s,d"},
      {"%5.2f %e %G", "g,g,g"},
      {"%i %c %hd %hhd", "d,d,d,d"},
      {"%ld %lu %lld %x %lx", "ld,lu,lld,u,lu"},
      {"%*.*s", "*,*,s"},
      {"%n %ls %y", "?,?,?"},
  };
  // One entry per consumed argument, joined by commas. Float conversions read g, %x reads u and
  // %lx reads lu, while %i, %c, %hd and %hhd read d. A star adds *, and %n, %ls or an unknown type
  // reads ?.
  for (const auto& c : cases) EXPECT_EQ(c.signature, Corvel::PrintfSignature(c.format)) << c.format;
  // What a translation must keep: the same arguments in the same order.
  EXPECT_EQ(Corvel::PrintfSignature("Feld %s in Datei %s"), Corvel::PrintfSignature("field %s in %s"));
  // Order counts: the same conversions in another order give another signature.
  EXPECT_NE(Corvel::PrintfSignature("%d of %s"), Corvel::PrintfSignature("%s of %d"));
  // So does the count: one conversion more gives another signature.
  EXPECT_NE(Corvel::PrintfSignature("%s"), Corvel::PrintfSignature("%s %s"));
}

}  // namespace
