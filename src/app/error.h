// Error objects: every failure the operator sees is one. It is made where the failure is found,
// reported (its text, and the texts of the errors chained to it, are written through the session)
// and deleted, in one go: errors are never thrown.
//
//   Corvel::Session::Error
//     Corvel::Session::Error_Preformatted     a text made at construction
//       Corvel::Session::Error_Printf         ... from a printf-style format
//       Corvel::Win32Session::Error_Win32     ... the system's text for its last error
//     Corvel::Session::Error_Format           numbered inserts, formatted when reported
//     DBSession::Error_Engine                 an engine error with its status text
//
// Usage: delete (new Corvel::Session::Error_Printf(session, "*Text %d", n))->Report();
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "app/printf_format.h"
#include "app/session.h"

namespace Corvel {

class Session::Error {
 public:
  // kind: how Report hands the text to the session.
  enum : std::int32_t { kWriteMessage = 1, kWarning = 2 };  // anything else: InternalError

  explicit Error(Session* session);
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  // Deletes the errors of the chain after this one when this one owns them.
  virtual ~Error();
  // Writes GetText of this error, then "\n" and GetText of each chained error, through the session
  // (by kind). Returns this error; the caller deletes it.
  virtual Error* Report();
  // Fills text with this error's own text (without the chain) and returns it.
  virtual std::string& GetText(std::string& text) = 0;

  // Appends error at the end of the chain; the chain owns it from now on.
  void Append(Error* error);

  Session* GetSession() const { return session_; }
  Error* GetNext() const { return next_; }

  std::int32_t kind = kWriteMessage;

 private:
  Session* session_;
  Error* next_ = nullptr;
  bool ownsNext_ = false;
};

class Session::Error_Preformatted : public Session::Error {
 public:
  std::string& GetText(std::string& text) override;

 protected:
  explicit Error_Preformatted(Session* session) : Error(session) {}
  void SetText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

// The format is translated (category MESSAGE) and filled printf-style from the arguments; texts
// longer than kMaxText characters are cut. A translation whose conversions ask for other arguments
// than the format's own (in number, order or kind) is not used: the format's key is used instead,
// so that a faulty message database can never mismatch arguments.
class Session::Error_Printf : public Session::Error_Preformatted {
 public:
  static constexpr std::size_t kMaxText = 1024;

  template <class... Args>
  Error_Printf(Session* session, const char* format, const Args&... args)
      : Error_Printf(session, format, std::span<const FormatArg>(std::array<FormatArg, sizeof...(Args)>{
                                          FormatArg(args)...})) {}
  Error_Printf(Session* session, const char* format, std::span<const FormatArg> args);
};

// `format` translated in `category`, for use as a printf-style format: when the translation asks for
// other arguments than the format itself (PrintfSignature differs), the format's own text without
// its leading "*" instead.
std::string TranslatedFormat(Session* session, const char* format, int category);

}  // namespace Corvel
