// The command line of a tool, read the way Linux tools read theirs:
//
//   tool [OPTION]... [OPERAND]...
//
//   --name     a long option; --name=VALUE or --name VALUE when it takes a value. A long
//              option may be shortened to any beginning that names only one option ("--vers").
//   -x         a short option; several may share one word ("-hx"). One that takes a value takes
//              the rest of its word, or else the next word ("-dDIR", "-d DIR").
//   --         ends the options: every word after it is an operand, even one beginning with "-".
//   -          alone is an operand (it names standard input or output for tools that read one).
//
// Options and operands may be mixed. The whole line is read before the tool does anything, so a
// mistake refuses the run before anything is touched. The refusal texts are those that users of
// Linux tools know (without the program name in front, which the tool adds):
//
//   unrecognized option '--dry-run'
//   invalid option -- 'v'
//   option '--help' doesn't allow an argument
//   option '--dir' requires an argument          option requires an argument -- 'd'
//   option '--ver' is ambiguous; possibilities: '--verbose' '--version'
//   extra operand 'b'
//
// A tool lists its options in a table; adding one is adding a row (and handling its id).
#pragma once

#include <span>
#include <string>
#include <vector>

namespace Corvel {

struct OptionSpec {
  const char* longName;  // without the leading "--"; null for a short option alone
  char shortName;        // '\0' for a long option alone
  bool takesValue;
  int id;  // what the tool gets back for it
};

struct ParsedOption {
  int id = 0;
  std::string value;  // empty for an option without a value
};

struct CommandLine {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<std::string> operands;  // in the order given
  std::string error;                  // the refusal, when reading failed
};

// Reads argv[1..argc-1] against the table. At most maxOperands operands are allowed. False, with
// out->error set to the refusal text (see the top of this file), at the first mistake.
bool ParseCommandLine(int argc, const char* const* argv, std::span<const OptionSpec> specs,
                      std::size_t maxOperands, CommandLine* out);

}  // namespace Corvel
