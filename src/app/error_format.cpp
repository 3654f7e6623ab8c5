/*
 * Formats messages that contain numbered inserts such as "%1" or "%2!d!", and checks that a
 * translation uses its inserts the same way its format does. FormatInserts copies the text,
 * expands escapes and fills each insert from the arguments through ReadInsert and FillInsert.
 * InsertsCompatible compares the per-insert signatures built by InsertSignatures. Error_Format
 * keeps the format and the arguments and formats only in GetText, where it picks either the
 * translation or the key without its "*".
 */
#include "app/error_format.h"

#include <algorithm>
#include <map>
#include <optional>

namespace Corvel {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Insert {
  int number = 0;
  std::string spec;   // between the "!"s; empty when none was given
  bool closed = true;  // a "!" that opened a specification was closed
  std::size_t end = 0;
};

// Reads the insert whose digits start at pos (just after the "%").
Insert ReadInsert(std::string_view f, std::size_t pos) {
  Insert in;
  in.number = f[pos++] - '0';
  // At most two digits are read: "%123" is insert 12 followed by the text "3".
  if (pos < f.size() && IsDigit(f[pos])) in.number = in.number * 10 + (f[pos++] - '0');
  if (pos < f.size() && f[pos] == '!') {
    const std::size_t close = f.find('!', pos + 1);
    // An opened but unclosed specification runs to the end of the format; every caller treats it
    // as a failure.
    if (close == std::string_view::npos) {
      in.closed = false;
      in.end = f.size();
      return in;
    }
    // "%2!d!" gives spec "d", and reading resumes after the second "!".
    in.spec = std::string(f.substr(pos + 1, close - pos - 1));
    pos = close + 1;
  }
  in.end = pos;
  return in;
}

// Each insert of a format with its argument signature.
std::optional<std::map<int, std::string>> InsertSignatures(std::string_view f) {
  std::map<int, std::string> inserts;
  for (std::size_t pos = 0; (pos = f.find('%', pos)) != std::string_view::npos;) {
    // "%0", "%%" and other escapes are skipped two characters at a time; pos may pass the end, and
    // find then returns npos, which ends the loop.
    if (pos + 1 < f.size() && IsDigit(f[pos + 1]) && f[pos + 1] != '0') {
      const Insert in = ReadInsert(f, pos + 1);
      if (!in.closed) return std::nullopt;
      // An insert without a specification has an empty signature; a number used twice keeps the
      // signature of its last use.
      inserts[in.number] = in.spec.empty() ? "" : PrintfSignature("%" + in.spec);
      pos = in.end;
    } else {
      pos += 2;
    }
  }
  return inserts;
}

// Formats one insert; false when its arguments are missing or of the wrong kind.
bool FillInsert(const Insert& in, std::span<const FormatArg> args, std::string& out) {
  // Inserts count from 1, so "%1" reads args[0]. The number is never 0 here, because a leading '0'
  // is handled before ReadInsert is called.
  const auto first = static_cast<std::size_t>(in.number - 1);
  if (in.spec.empty()) {
    if (first >= args.size()) return false;
    const FormatArg& a = args[first];
    switch (a.kind()) {
      case FormatArg::Kind::text: out += a.as_text(); break;
      case FormatArg::Kind::signed_integer: out += std::to_string(a.as_signed()); break;
      case FormatArg::Kind::unsigned_integer: out += std::to_string(a.as_unsigned()); break;
      // A real with no specification is printed as "%g".
      case FormatArg::Kind::real: return FormatPrintf("%g", args.subspan(first, 1), out);
    }
    return true;
  }
  const std::string conversion = "%" + in.spec;
  const std::string signature = PrintfSignature(conversion);
  // The insert is refused when its conversion's signature is empty or contains '?'.
  if (signature.find('?') != std::string::npos || signature.empty()) return false;
  // The number of arguments is one more than the number of commas in the signature: a signature
  // with one comma takes two arguments, starting at args[first].
  const std::size_t count = static_cast<std::size_t>(std::count(signature.begin(), signature.end(), ',')) + 1;
  if (first + count > args.size()) return false;
  std::string part;
  if (!FormatPrintf(conversion, args.subspan(first, count), part)) return false;
  out += part;
  return true;
}

}  // namespace

bool FormatInserts(std::string_view f, std::span<const FormatArg> args, std::string& out) {
  std::size_t pos = 0;
  while (pos < f.size()) {
    const std::size_t percent = f.find('%', pos);
    // A lone "%" at the end is copied as it stands.
    if (percent == std::string_view::npos || percent + 1 == f.size()) {
      out.append(f.substr(pos));
      return true;
    }
    out.append(f.substr(pos, percent - pos));
    const char c = f[percent + 1];
    pos = percent + 2;
    // "%0" ends the message: the text after it is dropped and the call succeeds.
    if (c == '0') return true;
    if (IsDigit(c)) {
      const Insert in = ReadInsert(f, percent + 1);
      if (!in.closed || !FillInsert(in, args, out)) return false;
      pos = in.end;
      continue;
    }
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += ' '; break;
      case '%': case '.': case '!': out += c; break;
      // An unknown escape keeps both characters, e.g. "%x" stays "%x".
      default: out += '%'; out += c; break;
    }
  }
  return true;
}

bool InsertsCompatible(std::string_view format, std::string_view translation) {
  const auto own = InsertSignatures(format);
  const auto theirs = InsertSignatures(translation);
  // A format or translation with an unclosed specification is never compatible.
  if (!own || !theirs) return false;
  // Only the translation's inserts are checked: it may leave out inserts of the format but may not
  // add or retype any. With the format "%1 %2!d!", the translation "%2!d!" passes and "%3" fails.
  for (const auto& [number, signature] : *theirs) {
    const auto it = own->find(number);
    if (it == own->end() || it->second != signature) return false;
  }
  return true;
}

Session::Error_Format::Error_Format(Session* session, const char* format, std::span<const FormatArg> args)
    : Error(session), format_(format != nullptr ? format : ""), args_(args.begin(), args.end()) {}

std::string& Session::Error_Format::GetText(std::string& text) {
  Session* session = GetSession();
  std::string chosen = session != nullptr ? session->MapText(format_.c_str(), MESSAGE) : format_;
  if (!InsertsCompatible(format_, chosen)) chosen = format_.starts_with('*') ? format_.substr(1) : format_;
  text.clear();
  // When filling fails, the chosen text is shown unfilled, so the operator still sees its inserts.
  if (!FormatInserts(chosen, args_, text)) text = chosen;
  return text;
}

}  // namespace Corvel
