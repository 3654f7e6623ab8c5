// The progress display on the console (standard error).
//
// Lines are written at indent 0, 4 or 8. While a step runs, a bar of up to twenty "#" and a
// percentage stand on the line below the last one, ended by a carriage return so that the next
// redraw overwrites them:
//
//   "#############" " 65%  \r"          bar of 13 for position 2 of 3
//
// Before any line, and at Start and Stop, the bar is erased by writing blanks over it (bar length
// + 1 blanks, then "       \r"), so that every line begins on a clean line. The bar is redrawn only
// when its length changes, so a step over a million records writes at most twenty bars.
//
// That is for a person at a terminal. Where nobody watches (standard error is a file or a pipe: a
// log, a job runner) the display writes lines instead, one each time the step reaches the next
// tenth, at the indent of a detail line, and never a carriage return:
//
//           Compacting table
//           0%
//           10%
//           ...
//           100%
#pragma once

#include <cstdint>

#include "app/progress_display.h"

class CmdLineProgressDisplay : public Corvel::Session::ProgressDisplay {
 public:
  static constexpr int kBarSteps = 20;  // "#" characters of a full bar; each is 5 %
  static constexpr int kLineSteps = 10;  // lines of a step written as lines; each is 10 %

  enum class Style {
    bar,    // redrawn in place, for a terminal
    lines,  // a line per tenth, for a file or a pipe
  };

  // The style that suits standard error: bar when it is a terminal, else lines.
  static Style StyleForStandardError();

  explicit CmdLineProgressDisplay(Corvel::Session* session);
  CmdLineProgressDisplay(Corvel::Session* session, Style style);

  Style GetStyle() const { return style_; }
  // Erases a bar that is on screen, so that what is written next starts on a clean line (the
  // session calls it before each of its messages). Nothing when no bar is shown.
  void EndBar() { ClearBar(); }

  bool Heading(const char* text) override;
  bool Item(const char* text) override;
  bool Detail(const char* text) override;
  bool SetPosition(int position) override;
  bool Step() override;
  bool Stop() override;
  bool Start(int total) override;
  bool Query(int argument) override;
  bool Query() override;
  // Writes the translated "*Press 'Enter' to continue." and reads standard input up to a line feed
  // or its end.
  bool Pause() override;
  void Notify() override;

 private:
  void ClearBar();
  void RedrawWhenNeeded();
  void WriteLine(int indent, const char* text);

  Corvel::Session* session_;
  Style style_;
  std::int32_t position_ = 0;
  std::int32_t total_ = 0;        // 0: no bar
  std::int32_t barShown_ = -1;    // "#" now on screen, or (lines) tenths written; negative: none
  std::int32_t quietUntil_ = 0;   // Step leaves the bar as it is below this position
};
