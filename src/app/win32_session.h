// The session layer that knows the operating system's errors: ReportSystemError and the error object
// that carries the system's last error and its text.
#pragma once

#include "app/error.h"
#include "app/session.h"

namespace Corvel {

class Win32Session : public virtual Session {
 public:
  class Error_Win32;

  // Takes the last error first (before anything can change it), then reports `text` (when not null)
  // followed by the system's text for that error.
  void ReportSystemError(const char* text) override;
};

// The system's last error, taken when the object is made. Text: the system's English text for the
// code; "status " and the code as eight hexadecimal digits when the system has none.
class Win32Session::Error_Win32 : public Session::Error_Preformatted {
 public:
  explicit Error_Win32(Session* session);
  int GetCode() const { return code_; }

 private:
  int code_;
};

}  // namespace Corvel
