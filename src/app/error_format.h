// An error whose text has numbered inserts: "*Value must be between %1!ld! and %2!ld!".
//
// Insert syntax, in the format and in its translations (which may put the inserts in another order):
//   %n          n = 1..99 (two digits at most: "%123" is insert 12 and a "3"); the argument as it is
//   %n!spec!    the argument formatted by the printf conversion "%spec" (s, d, ld, u, lu, x, g, widths;
//               a "*" width or precision takes the argument n and the value n + 1, and so on)
//   %0          ends the text          %n  is not an insert when n is a letter:
//   %%  "%"     %.  "."     %!  "!"    %r  carriage return   %t  tab   %b  blank   %n  "\n"
// The arguments are captured when the error is made (texts copied), so the error owns everything
// its text needs; the text is made when the error is reported.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/error.h"

namespace Corvel {

class Session::Error_Format : public Session::Error {
 public:
  template <class... Args>
  Error_Format(Session* session, const char* format, const Args&... args)
      : Error_Format(session, format, std::span<const FormatArg>(std::array<FormatArg, sizeof...(Args)>{
                                          FormatArg(args)...})) {}
  Error_Format(Session* session, const char* format, std::span<const FormatArg> args);

  // The format translated in MESSAGE with its inserts filled. A translation that uses an insert the
  // format does not have, or with another conversion, is not used (the format's key is); when the
  // inserts cannot be filled, the text is the format without them.
  std::string& GetText(std::string& text) override;

 private:
  std::string format_;
  std::vector<FormatArg> args_;
};

// Appends format with its inserts filled from args (insert n is args[n - 1]). False when an insert
// names a missing argument, one of a kind its conversion does not take, or is not closed by "!";
// out then holds what was made so far.
bool FormatInserts(std::string_view format, std::span<const FormatArg> args, std::string& out);

// True when every insert of `translation` is an insert of `format` with the same conversion.
bool InsertsCompatible(std::string_view format, std::string_view translation);

}  // namespace Corvel
