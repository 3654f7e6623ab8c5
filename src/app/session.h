// The session: the one interface through which every layer talks to the operator. It writes
// messages, reports errors, translates texts through the message database and owns the pointer to
// the progress display.
//
// Corvel::Session is a virtual base of every session class, so that a complete session, however many
// branches of the class tree it combines, has exactly one of it. The tool's session is
//
//   Corvel::Session
//     <- (virtual) Corvel::Win32Session        system errors
//          <- (virtual) Corvel::CmdSession      console: messages, questions, progress display
//          <- (virtual) DBSession               engine context, engine errors and progress
//                         <- KDSession
//     <- (virtual) MapTextImplementation        message database
//   CommandLineSession : CmdSession, KDSession, MapTextImplementation
//     <- CmdSessionApp                          runs the procedure
//
// Texts that begin with "*" are keys of the message database; every operation that says "translated"
// looks them up (MapText), everything else writes its text as given. All console output goes to
// standard error; standard output is never written.
#pragma once

#include <string>

namespace Corvel {

// Categories of the message database: which table a key is looked up in.
enum TextCategory : int { MESSAGE = 0, CAPTION = 1, DATE = 2 };

// Indexes of the answer words of Ask.
enum AnswerIndex : int { kAnswerYes = 0, kAnswerNo = 1, kAnswerCancel = 2, kAnswerOk = 3 };

class Session {
 public:
  class ProgressDisplay;
  class Error;
  class Error_Preformatted;
  class Error_Printf;
  class Error_Format;

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The virtual interface, in its fixed order.
  virtual ~Session();
  virtual int Run() = 0;
  // Window-system queries of the program object, forwarded; a console program answers -1, 0 and 0.
  virtual int PlatformQuery1();
  virtual int PlatformQuery2();
  virtual int PlatformQuery3();
  // Writes WriteMessage(Text(text), detail).
  virtual void Message(const char* text, const char* detail);
  // Writes `text`, a blank and `detail` when detail is not null, then a line feed. No translation.
  virtual void WriteMessage(const char* text, const char* detail) = 0;
  // Reports the operating system's last error, after `text` (a file name) when text is not null.
  virtual void ReportSystemError(const char* text) = 0;
  // Writes "Internal Error\n" followed by `text`, with the detail.
  virtual void InternalError(const char* text, const char* detail);
  // Forwards to Message.
  virtual void Warning(const char* text, const char* detail);
  // Asks `question` with two of the answers of AnswerIndex. True when the second answer was given;
  // false when the first was given or input ended.
  virtual bool Ask(int first, int second, const char* question) = 0;
  // A text translated in `category`: a text without a leading "*" as it is, "**..." without its
  // first character, "*key" as the message database has it, or as given when the key is unknown.
  // This base translates nothing.
  virtual std::string MapText(const char* text, int category);
  // Loads translated texts of `level` into the layers below (the engine's day and month names).
  virtual void LoadTexts(int level);
  // Prepares the session once before it runs.
  virtual void Initialise();
  // MapText(text, MESSAGE).
  virtual std::string Text(const char* text);
  // Creates the progress display once and writes the caption, translated in CAPTION.
  virtual void BeginProgress(const char* caption) = 0;

  // The progress display, or null before BeginProgress. The display is never replaced; it lives as
  // long as the session.
  ProgressDisplay* GetProgressDisplay() const { return progressDisplay_; }

 protected:
  void SetProgressDisplay(ProgressDisplay* display) { progressDisplay_ = display; }

 private:
  ProgressDisplay* progressDisplay_ = nullptr;
};

}  // namespace Corvel
