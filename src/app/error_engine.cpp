#include "app/error_engine.h"

#include "app/error_status_table.h"
#include "platform/platform.h"

DBSession::Error_Engine::Error_Engine(DBSession* session, std::int32_t code, std::int32_t location,
                                      const char* text1, const char* text2, const char* text3)
    : Error(session),
      dbSession_(session),
      row_(FindErrorStatusRow(code, location)),
      code_(code),
      location_(location),
      texts_{text1 != nullptr ? text1 : "", text2 != nullptr ? text2 : "", text3 != nullptr ? text3 : ""} {
  // The system's text is added only when the latest system call failed: errors the engine finds
  // itself (a damaged memo reference, a short file) come after calls that succeeded, and a stale
  // reason of an earlier failure would point the operator at the wrong cause.
  if (row_ >= 0 && (ErrorStatusTable()[static_cast<std::size_t>(row_)].flags & kStatusSystemError) != 0 &&
      plat_current_error().code != 0) {
    Append(new Corvel::Win32Session::Error_Win32(session));
  }
}

Corvel::Session::Error* DBSession::Error_Engine::Report() {
  Error::Report();
  if (dbSession_ != nullptr) dbSession_->errorCode = 0;
  return this;
}

std::string& DBSession::Error_Engine::GetText(std::string& text) {
  text.clear();
  if (row_ >= 0 && dbSession_ != nullptr) {
    text += dbSession_->MapText(ErrorStatusTable()[static_cast<std::size_t>(row_)].text, Corvel::MESSAGE);
    text += "\n";
  }
  text += "Status " + std::to_string(code_) + " " + std::to_string(location_);
  for (const std::string& t : texts_) {
    if (!t.empty()) text += "\n" + t;
  }
  return text;
}
