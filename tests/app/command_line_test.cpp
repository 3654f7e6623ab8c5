// Reading a command line the way Linux tools read theirs: options, operands and the refusals.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Option ids in spec order, so Read prints --help as 0, --version as 1, --verbose as 2, --dir as 3
// and -f as 4.
enum { kHelp, kVersion, kVerbose, kDir, kFresh };

// Only dir takes a value. -f has no long name and --version no short letter, and --version and
// --verbose begin alike, which makes --ver ambiguous but --vers unique.
constexpr Corvel::OptionSpec kSpecs[] = {
    {"help", 'h', false, kHelp},       {"version", '\0', false, kVersion},
    {"verbose", 'v', false, kVerbose}, {"dir", 'd', true, kDir},
    {nullptr, 'f', false, kFresh},
};

// The outcome as one text: the options as id[=value], then the operands in brackets, or the
// refusal.
std::string Read(std::vector<const char*> words, std::size_t maxOperands = 1) {
  // A program name comes first, as in argv, so the tested words begin at index 1 and "tool" never
  // shows in the outcome.
  words.insert(words.begin(), "tool");
  Corvel::CommandLine line;
  // A refusal must leave an error text and a success must leave none, so both paths check it.
  if (!Corvel::ParseCommandLine(static_cast<int>(words.size()), words.data(), kSpecs, maxOperands,
                                &line)) {
    EXPECT_FALSE(line.error.empty());
    return "error: " + line.error;
  }
  EXPECT_TRUE(line.error.empty());
  std::string text;
  // An empty value prints the id alone, so "--dir=" reads as "3 ". For {"-vd/tmp"} the outcome is
  // "2 3=/tmp ".
  for (const auto& o : line.options)
    text += std::to_string(o.id) + (o.value.empty() ? "" : "=" + o.value) + " ";
  for (const auto& o : line.operands) text += "[" + o + "] ";
  return text;
}

TEST(CommandLine, ReadsOptionsAndOperands) {
  const struct {
    const char* what;
    std::vector<const char*> words;
    std::string expected;
  } cases[] = {
      {"nothing", {}, ""},
      {"one operand", {"/srv/db"}, "[/srv/db] "},
      {"long and short", {"--help", "-h"}, "0 0 "},
      {"a unique beginning of a long name", {"--vers"}, "1 "},
      {"an exact name beats a longer one that begins alike", {"--dir", "x"}, "3=x "},
      {"value after =", {"--dir=/a=b"}, "3=/a=b "},
      {"value as the next word, even one beginning with -", {"--dir", "-x"}, "3=-x "},
      {"empty value after =", {"--dir="}, "3 "},
      {"short options in one word", {"-hv"}, "0 2 "},
      {"short value in the same word", {"-vd/tmp"}, "2 3=/tmp "},
      {"short value as the next word", {"-d", "/tmp", "op"}, "3=/tmp [op] "},
      {"a short option without a long name", {"-f"}, "4 "},
      {"options after the operand", {"op", "-v"}, "2 [op] "},
      {"-- ends the options", {"--", "--help"}, "[--help] "},
      {"- alone is an operand", {"-"}, "[-] "},
      {"an empty word is an operand", {""}, "[] "},
  };
  // The description follows the check, so a failing case is named in the report.
  for (const auto& c : cases) EXPECT_EQ(c.expected, Read(c.words)) << c.what;
}

TEST(CommandLine, RefusesWhatItDoesNotKnowAsLinuxToolsDo) {
  const struct {
    std::vector<const char*> words;
    std::string expected;
  } cases[] = {
      {{"--dry-run"}, "error: unrecognized option '--dry-run'"},
      {{"--dry-run=x"}, "error: unrecognized option '--dry-run=x'"},
      {{"-x"}, "error: invalid option -- 'x'"},
      {{"-hx"}, "error: invalid option -- 'x'"},
      {{"--help=yes"}, "error: option '--help' doesn't allow an argument"},
      {{"--he=yes"}, "error: option '--help' doesn't allow an argument"},
      {{"--dir"}, "error: option '--dir' requires an argument"},
      {{"-d"}, "error: option requires an argument -- 'd'"},
      {{"--ver"}, "error: option '--ver' is ambiguous; possibilities: '--version' '--verbose'"},
      {{"--"}, ""},
      {{"a", "b"}, "error: extra operand 'b'"},
      {{"a", "--", "-b"}, "error: extra operand '-b'"},
      {{"a", "--bad", "b"}, "error: unrecognized option '--bad'"},  // the first mistake counts
  };
  // Each case is labelled by its first word. "--" alone is a success with neither options nor
  // operands, so its expected text is empty.
  for (const auto& c : cases) EXPECT_EQ(c.expected, Read(c.words)) << c.words.front();
  // maxOperands bounds the operands: 2 admits both a and b, while 0 refuses even the first one.
  EXPECT_EQ("[a] [b] ", Read({"a", "b"}, 2));
  EXPECT_EQ("error: extra operand 'a'", Read({"a"}, 0));
}

}  // namespace
