/*
 * Parses a tool's arguments against a table of option rows into ordered options and operands, and
 * stops at the first mistake with a refusal text. ParseCommandLine walks the words once. Each long
 * word goes through findLong, which takes an exact name or a prefix that matches only one option.
 * Each letter of a short-option word goes through findShort. Results and any error are written
 * into the CommandLine passed in, which is reset first.
 */
#include "app/command_line.h"

#include <cstring>
#include <string_view>

namespace Corvel {
namespace {

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// The option that a long word names: an exact name, else the only one that begins with it. Null
// with the refusal in *error when there is none or more than one.
const OptionSpec* findLong(std::string_view name, std::string_view word,
                           std::span<const OptionSpec> specs, std::string* error) {
  std::vector<const OptionSpec*> matches;
  for (const OptionSpec& spec : specs) {
    if (spec.longName == nullptr) continue;
    const std::string_view candidate(spec.longName);
    // An exact name wins even when it also begins other names, wherever those rows sit in the
    // table.
    if (candidate == name) return &spec;
    if (candidate.starts_with(name)) matches.push_back(&spec);
  }
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) {
    *error = "unrecognized option " + quoted(word);
    return nullptr;
  }
  *error = "option " + quoted("--" + std::string(name)) + " is ambiguous; possibilities:";
  for (const OptionSpec* spec : matches) *error += " " + quoted(std::string("--") + spec->longName);
  return nullptr;
}

const OptionSpec* findShort(char c, std::span<const OptionSpec> specs) {
  for (const OptionSpec& spec : specs) {
    if (spec.shortName != '\0' && spec.shortName == c) return &spec;
  }
  return nullptr;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, std::span<const OptionSpec> specs,
                      std::size_t maxOperands, CommandLine* out) {
  *out = CommandLine();
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    // A null entry reads as an empty word, and so becomes an operand.
    const std::string_view word(argv[i] != nullptr ? argv[i] : "");
    // Words shorter than two characters ("" or "-") are operands, as is every word after "--".
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      // The check comes before adding: with maxOperands 1, the words "a b" refuse at 'b'.
      if (out->operands.size() == maxOperands) {
        out->error = "extra operand " + quoted(word);
        return false;
      }
      out->operands.emplace_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word[1] == '-') {
      const std::string_view body = word.substr(2);
      const std::size_t equals = body.find('=');
      // With no "=", find gives npos and the whole body is the name.
      const std::string_view name = body.substr(0, equals);
      const OptionSpec* spec = findLong(name, word, specs, &out->error);
      if (spec == nullptr) return false;
      // The refusal shows the full table name, so "--vers=1" reports '--version' rather than what
      // was typed.
      const std::string shown = quoted(std::string("--") + spec->longName);
      ParsedOption option{spec->id, {}};
      if (equals != std::string_view::npos) {
        if (!spec->takesValue) {
          out->error = "option " + shown + " doesn't allow an argument";
          return false;
        }
        option.value = std::string(body.substr(equals + 1));
      } else if (spec->takesValue) {
        // The next word is taken as the value even when it begins with "-": "--dir -x" gives the
        // value "-x".
        if (i + 1 >= argc) {
          out->error = "option " + shown + " requires an argument";
          return false;
        }
        option.value = argv[++i];
      }
      out->options.push_back(std::move(option));
      continue;
    }
    // One or more short options in one word.
    for (std::size_t at = 1; at < word.size(); ++at) {
      const OptionSpec* spec = findShort(word[at], specs);
      if (spec == nullptr) {
        out->error = "invalid option -- " + quoted(word.substr(at, 1));
        return false;
      }
      ParsedOption option{spec->id, {}};
      if (spec->takesValue) {
        // A value option ends the word: "-dDIR" takes "DIR", and "-d DIR" takes the next word; the
        // break stops reading letters that are now part of the value.
        if (at + 1 < word.size()) {
          option.value = std::string(word.substr(at + 1));
        } else if (i + 1 < argc) {
          option.value = argv[++i];
        } else {
          out->error = "option requires an argument -- " + quoted(word.substr(at, 1));
          return false;
        }
        out->options.push_back(std::move(option));
        break;
      }
      out->options.push_back(std::move(option));
    }
  }
  return true;
}

}  // namespace Corvel
