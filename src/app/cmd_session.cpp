/*
 * Console side of the session: messages go to standard error once any progress bar is erased.
 * Questions are read as lines from standard input and matched by prefix against the translated
 * answer words. The first BeginProgress creates the console display in the stored or detected
 * style.
 */
#include "app/cmd_session.h"

#include <cstdio>

#include "app/cmd_line_progress_display.h"

namespace Corvel {
namespace {

constexpr const char* kAnswerKeys[] = {"*yes", "*no", "*cancel", "*ok"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads one line of standard input, keeping at most kMaxAnswer characters. False when the input has
// ended before any character was read.
bool ReadAnswerLine(std::string& line) {
  line.clear();
  int c = std::fgetc(stdin);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(stdin)) {
    // Characters past kMaxAnswer are still read, so the next read starts on the following line.
    if (line.size() < CmdSession::kMaxAnswer) line += static_cast<char>(c);
  }
  return true;
}

// Trims blanks at both ends, including the carriage return of a CRLF line, and lower-cases ASCII
// letters only: "  Ye\r" becomes "ye".
std::string Normalised(const std::string& line) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end && IsBlank(line[begin])) ++begin;
  while (end > begin && IsBlank(line[end - 1])) --end;
  std::string answer = line.substr(begin, end - begin);
  for (char& c : answer) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return answer;
}

// An empty answer is a prefix of every word, which is why Ask skips empty answers first.
bool IsPrefixOf(const std::string& answer, const std::string& word) {
  return answer.size() <= word.size() && word.compare(0, answer.size(), answer) == 0;
}

}  // namespace

const char* AnswerKey(int index) { return index >= 0 && index < 4 ? kAnswerKeys[index] : ""; }

void CmdSession::WriteMessage(const char* text, const char* detail) {
  // Only the console display has a bar to erase; any other display is left alone.
  if (auto* display = dynamic_cast<CmdLineProgressDisplay*>(GetProgressDisplay()))
    display->EndBar();
  std::fputs(text != nullptr ? text : "", stderr);
  if (detail != nullptr) {
    std::fputc(' ', stderr);
    std::fputs(detail, stderr);
  }
  std::fputc('\n', stderr);
}

bool CmdSession::Ask(int first, int second, const char* question) {
  const std::string first_word = Text(AnswerKey(first));
  const std::string second_word = Text(AnswerKey(second));
  const std::string asked = Text(question);
  std::string line;
  for (;;) {
    std::fputs(asked.c_str(), stderr);
    std::fprintf(stderr, ", %s or %s?", first_word.c_str(), second_word.c_str());
    if (!ReadAnswerLine(line)) return false;
    const std::string answer = Normalised(line);
    if (answer.empty()) continue;
    // Tried first, so an answer that is a prefix of both words answers false.
    if (IsPrefixOf(answer, first_word)) return false;
    if (IsPrefixOf(answer, second_word)) return true;
    std::fprintf(stderr, "'%s' %s\n", line.c_str(), Text("*is not a valid response.").c_str());
  }
}

void CmdSession::BeginProgress(const char* caption) {
  // A display already set is kept, and a second call writes no caption.
  if (GetProgressDisplay() != nullptr) return;
  auto* display = new CmdLineProgressDisplay(  // owned by the session from SetProgressDisplay on
      this, progressStyle_.value_or(CmdLineProgressDisplay::StyleForStandardError()));
  WriteMessage(MapText(caption, CAPTION).c_str(), nullptr);
  SetProgressDisplay(display);
}

}  // namespace Corvel
