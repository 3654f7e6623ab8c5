/*
 * Formats printf-style conversions from typed FormatArg values, checking each argument's kind
 * before the C library sees it, and derives a format's argument signature. Parse splits one
 * conversion into flags, width, precision, length and type. FormatPrintf resolves "*" widths and
 * precisions from integer arguments, and Render prints the value through Snprintf or PadText.
 * Whatever cannot be rendered is copied as written and makes the result incomplete.
 * PrintfSignature uses the same Parse, so both agree on where each conversion ends.
 */
#include "app/printf_format.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Corvel {
namespace {

// One "%..." conversion of a format: [begin, end) is its text.
struct Conversion {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string flags;
  bool width_star = false;
  int width = -1;  // -1: none given
  bool precision_star = false;
  int precision = -1;  // -1: none given
  std::string length;  // "", "h", "hh", "l", "ll"
  char type = 0;
  // False for unknown types and for a length modifier on s or on a real type; such a conversion
  // takes no value argument and is copied as written.
  bool understood = false;
};

enum class TypeClass { none, signed_integer, unsigned_integer, real, text };

TypeClass ClassOf(char type) {
  switch (type) {
    case 'd': case 'i': case 'c': return TypeClass::signed_integer;
    case 'u': case 'o': case 'x': case 'X': return TypeClass::unsigned_integer;
    case 'e': case 'E': case 'f': case 'g': case 'G': return TypeClass::real;
    case 's': return TypeClass::text;
    default: return TypeClass::none;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits at pos, saturating at kMaxFieldWidth.
int ReadNumber(std::string_view f, std::size_t& pos) {
  int n = 0;
  while (pos < f.size() && IsDigit(f[pos])) {
    // Saturates instead of overflowing: "%99999999999d" gets width kMaxFieldWidth.
    n = std::min(kMaxFieldWidth, n * 10 + (f[pos] - '0'));
    ++pos;
  }
  return n;
}

// Parses the conversion that starts with the "%" at `begin` (not "%%").
Conversion Parse(std::string_view f, std::size_t begin) {
  Conversion c;
  c.begin = begin;
  std::size_t pos = begin + 1;
  while (pos < f.size() && std::string_view("-+ #0").find(f[pos]) != std::string_view::npos) {
    c.flags += f[pos++];
  }
  if (pos < f.size() && f[pos] == '*') {
    c.width_star = true;
    ++pos;
  } else if (pos < f.size() && IsDigit(f[pos])) {
    c.width = ReadNumber(f, pos);
  }
  if (pos < f.size() && f[pos] == '.') {
    ++pos;
    if (pos < f.size() && f[pos] == '*') {
      c.precision_star = true;
      ++pos;
    } else {
      // A "." without digits reads as precision 0.
      c.precision = ReadNumber(f, pos);
    }
  }
  // The two-letter modifiers are tried first, so "%lld" is not read as "l" with type "l". No other
  // modifier is known: in "%zu" the type is "z", which is not understood, and the "u" stays plain
  // text.
  for (const char* m : {"hh", "h", "ll", "l"}) {
    if (f.substr(pos).starts_with(m)) {
      c.length = m;
      pos += c.length.size();
      break;
    }
  }
  // A format that ends inside a conversion leaves type 0, which is not understood, and end is the
  // format's end.
  if (pos < f.size()) {
    c.type = f[pos++];
    c.understood = ClassOf(c.type) != TypeClass::none && !(c.type == 's' && !c.length.empty()) &&
                   !(ClassOf(c.type) == TypeClass::real && !c.length.empty());
  }
  c.end = pos;
  return c;
}

// snprintf into a string; `spec` is a conversion we built ourselves from checked parts.
template <class T>
std::string Snprintf(const std::string& spec, T value) {
  std::vector<char> buf(64);
  for (;;) {
    const int n = std::snprintf(buf.data(), buf.size(), spec.c_str(), value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    // Exactly the reported length plus the terminator, so the second call fits.
    buf.resize(static_cast<std::size_t>(n) + 1);
  }
}

std::string PadText(const std::string& text, const std::string& flags, int width, int precision) {
  // Precision cuts the text to that many bytes, and width pads it with blanks: "%-6.3s" with
  // "abcdef" gives "abc   ". The "0" flag has no effect on text.
  std::string s = precision >= 0 ? text.substr(0, static_cast<std::size_t>(precision)) : text;
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) {
    const std::string pad(static_cast<std::size_t>(width) - s.size(), ' ');
    s = flags.find('-') != std::string::npos ? s + pad : pad + s;
  }
  return s;
}

// Renders one understood conversion with its value; false when the argument does not fit.
bool Render(const Conversion& c, int width, int precision, const FormatArg& arg, std::string& out) {
  // The spec carries the resolved width and precision, never a written "*" or length modifier.
  std::string spec = "%" + c.flags;
  if (width >= 0) spec += std::to_string(width);
  if (precision >= 0) spec += "." + std::to_string(precision);
  switch (ClassOf(c.type)) {
    case TypeClass::text:
      if (arg.kind() != FormatArg::Kind::text) return false;
      out += PadText(arg.as_text(), c.flags, width, precision);
      return true;
    case TypeClass::real:
      if (arg.kind() != FormatArg::Kind::real) return false;
      out += Snprintf(spec + c.type, arg.as_real());
      return true;
    case TypeClass::signed_integer: {
      if (!arg.is_integer()) return false;
      const std::int64_t v = arg.integer_value();
      // The 64-bit value is narrowed as the written modifier would read it, then always printed as
      // long long: "%hd" with 70000 prints 4464.
      long long narrowed = static_cast<int>(v);  // the argument as the length modifier reads it
      if (c.length == "hh") narrowed = static_cast<signed char>(v);
      if (c.length == "h") narrowed = static_cast<short>(v);
      if (c.length == "l") narrowed = static_cast<long>(v);
      if (c.length == "ll") narrowed = v;
      if (c.type == 'c') {
        // The character printed is the value's low byte.
        out += Snprintf(spec + 'c', static_cast<int>(static_cast<unsigned char>(narrowed)));
      } else {
        out += Snprintf(spec + "ll" + c.type, narrowed);
      }
      return true;
    }
    case TypeClass::unsigned_integer: {
      if (!arg.is_integer()) return false;
      const auto v = static_cast<std::uint64_t>(arg.integer_value());
      unsigned long long narrowed = static_cast<unsigned>(v);
      if (c.length == "hh") narrowed = static_cast<unsigned char>(v);
      if (c.length == "h") narrowed = static_cast<unsigned short>(v);
      if (c.length == "l") narrowed = static_cast<unsigned long>(v);
      if (c.length == "ll") narrowed = v;
      out += Snprintf(spec + "ll" + c.type, narrowed);
      return true;
    }
    case TypeClass::none:
      break;
  }
  return false;
}

}  // namespace

bool FormatPrintf(std::string_view format, std::span<const FormatArg> args, std::string& out) {
  bool complete = true;
  std::size_t next_arg = 0;
  auto take_integer = [&](int& value) {
    if (next_arg >= args.size() || !args[next_arg].is_integer()) return false;
    const std::int64_t v = args[next_arg++].integer_value();
    // Clamped to plus or minus kMaxFieldWidth, like a written width.
    value = static_cast<int>(std::clamp<std::int64_t>(v, -kMaxFieldWidth, kMaxFieldWidth));
    return true;
  };
  std::size_t pos = 0;
  while (pos < format.size()) {
    const std::size_t percent = format.find('%', pos);
    if (percent == std::string_view::npos) {
      out.append(format.substr(pos));
      break;
    }
    out.append(format.substr(pos, percent - pos));
    if (percent + 1 < format.size() && format[percent + 1] == '%') {
      out += '%';
      pos = percent + 2;
      continue;
    }
    const Conversion c = Parse(format, percent);
    pos = c.end;
    const std::string_view as_written = format.substr(c.begin, c.end - c.begin);
    if (!c.understood) {
      out.append(as_written);
      complete = false;
      continue;
    }
    Conversion effective = c;
    int width = c.width;
    int precision = c.precision;
    // Width is taken before precision, in argument order; when the width fails, no argument is
    // taken for the precision.
    bool filled = (!c.width_star || take_integer(width)) && (!c.precision_star || take_integer(precision));
    // For example, a "*" argument of -8 becomes the "-" flag with width 8.
    if (filled && width < 0 && c.width_star) {  // a negative "*" width means left-justified
      effective.flags += '-';
      width = -width;
    }
    // A negative "*" precision counts as none, so "%.*s" with -1 prints the whole text.
    if (c.precision_star && precision < 0) precision = -1;
    if (filled && next_arg < args.size()) {
      filled = Render(effective, width, precision, args[next_arg], out);
      // Arguments taken for "*" stay taken even when the value is refused: "%*d" with 5 and "x"
      // appends "%*d" and leaves "x" for the next conversion.
      if (filled) ++next_arg;
    } else {
      filled = false;
    }
    if (!filled) {
      out.append(as_written);
      complete = false;
    }
  }
  // True only when every conversion was rendered and every argument used. An extra argument makes
  // it false although out is fully formatted; an empty format with no arguments gives true.
  return complete && next_arg == args.size();
}

std::string PrintfSignature(std::string_view format) {
  std::string signature;
  auto add = [&signature](std::string_view part) {
    if (!signature.empty()) signature += ',';
    signature += part;
  };
  std::size_t pos = 0;
  while ((pos = format.find('%', pos)) != std::string_view::npos) {
    if (pos + 1 < format.size() && format[pos + 1] == '%') {
      pos += 2;
      continue;
    }
    const Conversion c = Parse(format, pos);
    pos = c.end;
    // One "*" entry per star, before the conversion's own entry, even when the conversion is not
    // understood: "%*zu" gives "*,?".
    if (c.width_star) add("*");
    if (c.precision_star) add("*");
    if (!c.understood) {
      add("?");
      continue;
    }
    // Arguments narrower than int are promoted to int, so h and hh read what no modifier reads.
    const std::string length = (c.length == "l" || c.length == "ll") ? c.length : "";
    // Types are reduced to their argument kind: d, i and c give "d"; u, o, x and X give "u"; every
    // real type gives "g". So "%5.*hx and %-s" gives "*,u,s".
    switch (ClassOf(c.type)) {
      case TypeClass::signed_integer: add(length + "d"); break;
      case TypeClass::unsigned_integer: add(length + "u"); break;
      case TypeClass::real: add("g"); break;
      case TypeClass::text: add("s"); break;
      case TypeClass::none: add("?"); break;
    }
  }
  return signature;
}

}  // namespace Corvel
