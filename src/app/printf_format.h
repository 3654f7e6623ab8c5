// printf-style formatting of operator texts whose format may come from the message database.
//
// A format such as "*Initial value of Indexing.State (%d) is unknown" is translated before it is
// formatted, and the translation is a line in a text file that anybody can edit. So the formatter
// never trusts the format: every argument is captured with its kind (FormatArg), a conversion is
// filled only from an argument of a kind that fits it, and anything it does not understand is written
// as it stands. PrintfSignature describes which arguments a format consumes, so that a caller can
// refuse a translation that asks for other arguments than the text it translates.
//
// Conversions understood: "%%"; flags "-+ #0"; a width and a precision, each digits or "*" (then an
// integer argument is consumed); length modifiers h, hh, l, ll; types d i c (signed integer),
// u o x X (unsigned integer), e E f g G (floating point), s (text). Widths and precisions above
// kMaxFieldWidth are cut to it, so that a format cannot ask for gigabytes of padding.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Corvel {

inline constexpr int kMaxFieldWidth = 1024;

// One argument of a format, held by value: a text argument is copied, so that an error object that
// captures its arguments owns everything its text needs.
class FormatArg {
 public:
  enum class Kind { signed_integer, unsigned_integer, real, text };

  template <std::signed_integral T>
  FormatArg(T v) : kind_(Kind::signed_integer), signed_(v) {}
  template <std::unsigned_integral T>
  FormatArg(T v) : kind_(Kind::unsigned_integer), unsigned_(v) {}
  FormatArg(double v) : kind_(Kind::real), real_(v) {}
  FormatArg(const char* v) : kind_(Kind::text), text_(v != nullptr ? v : "(null)") {}
  FormatArg(std::string_view v) : kind_(Kind::text), text_(v) {}
  FormatArg(const std::string& v) : kind_(Kind::text), text_(v) {}

  Kind kind() const { return kind_; }
  std::int64_t as_signed() const { return signed_; }
  std::uint64_t as_unsigned() const { return unsigned_; }
  double as_real() const { return real_; }
  const std::string& as_text() const { return text_; }
  // The value as a conversion of an integer type wants it; integers of either sign fit.
  bool is_integer() const { return kind_ == Kind::signed_integer || kind_ == Kind::unsigned_integer; }
  std::int64_t integer_value() const {
    return kind_ == Kind::signed_integer ? signed_ : static_cast<std::int64_t>(unsigned_);
  }

 private:
  Kind kind_;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  double real_ = 0;
  std::string text_;
};

// Appends `format` to `out` with its conversions filled from `args`, in order. A conversion whose
// argument is missing or of a kind that does not fit, and a conversion that is not understood, are
// written as they stand. Returns true when every conversion was filled and every argument used.
bool FormatPrintf(std::string_view format, std::span<const FormatArg> args, std::string& out);

// The arguments `format` consumes, one letter group each, comma-separated: "d" signed integer,
// "u" unsigned integer, "g" floating point, "s" text, "*" a width or precision, with the length
// modifier in front ("ld", "lu"); "?" for a conversion that is not understood. Two formats with the
// same signature consume the same arguments in the same way.
std::string PrintfSignature(std::string_view format);

}  // namespace Corvel
