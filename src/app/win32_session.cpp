/*
 * Reports operating-system errors. ReportSystemError captures the last error first, puts the
 * optional text in front of it as the chain's head, then deletes what the head's Report returns.
 * Error_Win32 turns the captured code into text.
 */
#include "app/win32_session.h"

#include <cstdio>

#include "platform/platform.h"

namespace Corvel {

void Win32Session::ReportSystemError(const char* text) {
  Error* system_error = new Error_Win32(this);  // first: the last error is taken now
  Error* head = system_error;
  if (text != nullptr) {
    head = new Error_Printf(this, "%s", text);
    head->Append(system_error);
  }
  delete head->Report();
}

Win32Session::Error_Win32::Error_Win32(Session* session)
    : Error_Preformatted(session), code_(plat_last_error().code) {
  char text[512];
  plat_error_text(code_, text, sizeof text);
  // An empty system text falls back to the code itself: code 5 gives "status 00000005".
  if (text[0] == '\0') {
    std::snprintf(text, sizeof text, "status %8.8x\n", static_cast<unsigned>(code_));
  }
  SetText(text);
}

}  // namespace Corvel
