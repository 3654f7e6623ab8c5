#include "app/cmd_line_progress_display.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/platform.h"

CmdLineProgressDisplay::Style CmdLineProgressDisplay::StyleForStandardError() {
  return plat_is_terminal(PlatStream::error) ? Style::bar : Style::lines;
}

CmdLineProgressDisplay::CmdLineProgressDisplay(Corvel::Session* session)
    : CmdLineProgressDisplay(session, StyleForStandardError()) {}

CmdLineProgressDisplay::CmdLineProgressDisplay(Corvel::Session* session, Style style)
    : session_(session), style_(style) {}

void CmdLineProgressDisplay::ClearBar() {
  if (barShown_ < 0) return;
  if (style_ == Style::lines) return;  // every line written is ended: nothing to erase
  const std::string blanks(static_cast<std::size_t>(barShown_) + 1, ' ');
  std::fputs(blanks.c_str(), stderr);
  std::fputs("       \r", stderr);
  barShown_ = -1;
  quietUntil_ = 0;
}

void CmdLineProgressDisplay::RedrawWhenNeeded() {
  if (total_ == 0) return;
  // In 64 bits, so that a position beyond two hundred million cannot overflow; a position outside
  // 0..total (a caller that steps more often than it announced) shows an empty or a full bar
  // instead of a line of arbitrary length.
  const int steps = style_ == Style::lines ? kLineSteps : kBarSteps;
  const std::int64_t length = std::int64_t{position_} * steps / total_;
  const auto bar = static_cast<std::int32_t>(std::clamp<std::int64_t>(length, 0, steps));
  // The first position with a longer bar: Step, called once per record and tag while an index is
  // built, need not work the bar out again before it.
  if (length >= 0 && bar < steps && total_ > 0) {
    const std::int64_t next = ((std::int64_t{bar} + 1) * total_ + steps - 1) / steps;
    quietUntil_ = static_cast<std::int32_t>(std::min<std::int64_t>(next, INT32_MAX));
  } else {
    quietUntil_ = 0;
  }
  if (bar == barShown_) return;
  if (style_ == Style::lines) {
    // A line only forward: a position that goes back (a new Start clears first) writes nothing.
    if (bar < barShown_) return;
    barShown_ = bar;
    std::fprintf(stderr, "        %d%%\n", bar * (100 / kLineSteps));
    return;
  }
  barShown_ = bar;
  const std::string hashes(static_cast<std::size_t>(bar), '#');
  std::fputs(hashes.c_str(), stderr);
  std::fprintf(stderr, " %d%%  \r", bar * 5);
}

void CmdLineProgressDisplay::WriteLine(int indent, const char* text) {
  ClearBar();
  const std::string blanks(static_cast<std::size_t>(indent), ' ');
  std::fputs(blanks.c_str(), stderr);
  std::fputs(text != nullptr ? text : "", stderr);
  std::fputc('\n', stderr);
}

bool CmdLineProgressDisplay::Heading(const char* text) {
  WriteLine(0, text);
  return true;
}

bool CmdLineProgressDisplay::Item(const char* text) {
  WriteLine(4, text);
  return true;
}

bool CmdLineProgressDisplay::Detail(const char* text) {
  WriteLine(8, text);
  return true;
}

bool CmdLineProgressDisplay::SetPosition(int position) {
  position_ = position;
  RedrawWhenNeeded();
  return true;
}

bool CmdLineProgressDisplay::Step() {
  if (position_ < INT32_MAX) ++position_;
  if (position_ < quietUntil_) return true;
  RedrawWhenNeeded();
  return true;
}

bool CmdLineProgressDisplay::Stop() {
  ClearBar();
  barShown_ = -1;
  quietUntil_ = 0;
  total_ = 0;
  position_ = 0;
  return true;
}

bool CmdLineProgressDisplay::Start(int total) {
  ClearBar();
  barShown_ = -1;
  quietUntil_ = 0;
  total_ = total;
  position_ = 0;
  return true;
}

bool CmdLineProgressDisplay::Query(int /*argument*/) { return true; }

bool CmdLineProgressDisplay::Query() { return true; }

bool CmdLineProgressDisplay::Pause() {
  const std::string prompt = session_->Text("*Press 'Enter' to continue.");
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
  }
  return true;
}

void CmdLineProgressDisplay::Notify() {}
