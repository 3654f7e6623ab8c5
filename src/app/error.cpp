/*
 * Implements the error chain and its report, the stored text of a preformatted error, and a printf
 * error that formats its translated message when it is built. Report joins this error's text with
 * its chain's and hands it to the session according to kind. Append links errors into a singly
 * linked list, and an owning link deletes everything after it.
 */
#include "app/error.h"

namespace Corvel {

Session::Error::Error(Session* session) : session_(session) {}

Session::Error::~Error() {
  // Deletion cascades: each owned error's destructor deletes its own successor.
  if (ownsNext_) delete next_;
}

Session::Error* Session::Error::Report() {
  std::string text;
  GetText(text);
  // A chain A, B, C gives the text "A\nB\nC".
  for (Error* e = next_; e != nullptr; e = e->next_) {
    std::string part;
    text += "\n";
    text += e->GetText(part);
  }
  // Without a session the text is built but written nowhere; this is still returned so that the
  // caller can delete it.
  if (session_ != nullptr) {
    switch (kind) {
      case kWriteMessage: session_->WriteMessage(text.c_str(), nullptr); break;
      case kWarning: session_->Warning(text.c_str(), nullptr); break;
      default: session_->InternalError(text.c_str(), nullptr); break;
    }
  }
  return this;
}

void Session::Error::Append(Error* error) {
  Error* last = this;
  while (last->next_ != nullptr) last = last->next_;
  last->next_ = error;
  // Only the link that points to the new error gets ownership of it.
  last->ownsNext_ = true;
}

std::string& Session::Error_Preformatted::GetText(std::string& text) {
  text = text_;
  return text;
}

Session::Error_Printf::Error_Printf(Session* session, const char* format, std::span<const FormatArg> args)
    : Error_Preformatted(session) {
  std::string text;
  (void)FormatPrintf(TranslatedFormat(session, format, MESSAGE), args, text);  // unfilled stay visible
  // The text is cut at kMaxText (1024) bytes.
  if (text.size() > kMaxText) text.resize(kMaxText);
  SetText(std::move(text));
}

std::string TranslatedFormat(Session* session, const char* format, int category) {
  const std::string given = format != nullptr ? format : "";
  const std::string translated = session != nullptr ? session->MapText(given.c_str(), category) : given;
  // A translation is used only if it asks for the same arguments as the key.
  if (PrintfSignature(translated) == PrintfSignature(given)) return translated;
  // A key is shown without its "*", and an escaped "**" as one "*": either way, drop the first one.
  return given.starts_with('*') ? given.substr(1) : given;
}

}  // namespace Corvel
