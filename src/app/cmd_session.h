// The console session: messages on standard error, questions answered on standard input, and the
// console progress display. Standard output is never written.
#pragma once

#include <optional>
#include <string>

#include "app/cmd_line_progress_display.h"
#include "app/win32_session.h"

namespace Corvel {

class CmdSession : public virtual Win32Session {
 public:
  // The longest answer line Ask reads; the rest of a longer line is read and dropped.
  static constexpr std::size_t kMaxAnswer = 254;

  // Erases a progress bar on screen first, so that the message starts on a clean line.
  void WriteMessage(const char* text, const char* detail) override;
  // Writes the translated question and ", <first> or <second>?", reads a line and answers by the
  // translated answer words: the line, without blanks around it and lower-cased, must be a prefix of
  // one of them (the first is tried first). An empty line asks again; anything else writes
  // "'<line>' is not a valid response." and asks again. The end of input answers false at once.
  // The question is written as text, never used as a format.
  bool Ask(int first, int second, const char* question) override;
  // The display is drawn in the style set here, else in the one that suits standard error (a bar on
  // a terminal, lines elsewhere). Set it before BeginProgress.
  void BeginProgress(const char* caption) override;
  void SetProgressStyle(CmdLineProgressDisplay::Style style) { progressStyle_ = style; }

 private:
  std::optional<CmdLineProgressDisplay::Style> progressStyle_;
};

// The key of an answer word of Ask ("*yes", "*no", "*cancel", "*ok"), or "" outside 0..3.
const char* AnswerKey(int index);

}  // namespace Corvel
