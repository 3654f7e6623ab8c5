/*
 * Default behaviour of the session base. The three window-system queries go to the program object,
 * with the console answers -1, 0 and 0 when there is none. Message translates through the virtual
 * Text before calling WriteMessage, and Warning simply becomes a Message. MapText gives back the
 * text itself (null as empty), so nothing is translated unless a derived class overrides it.
 */
#include "app/session.h"

#include "app/program.h"
#include "app/progress_display.h"

namespace Corvel {

// The display belongs to the session: nothing reaches it except through the session.
Session::~Session() { delete progressDisplay_; }

int Session::PlatformQuery1() { return theProgram != nullptr ? theProgram->PlatformQuery1() : -1; }
int Session::PlatformQuery2() { return theProgram != nullptr ? theProgram->PlatformQuery2() : 0; }
int Session::PlatformQuery3() { return theProgram != nullptr ? theProgram->PlatformQuery3() : 0; }

void Session::Message(const char* text, const char* detail) {
  WriteMessage(Text(text).c_str(), detail);
}

void Session::InternalError(const char* text, const char* detail) {
  // A null text still writes the heading line. Neither the heading nor the text is translated,
  // unlike Message.
  const std::string line = std::string("Internal Error\n") + (text != nullptr ? text : "");
  WriteMessage(line.c_str(), detail);
}

void Session::Warning(const char* text, const char* detail) { Message(text, detail); }

std::string Session::MapText(const char* text, int /*category*/) {
  return text != nullptr ? text : "";
}

void Session::LoadTexts(int /*level*/) {}

void Session::Initialise() {}

std::string Session::Text(const char* text) { return MapText(text, MESSAGE); }

}  // namespace Corvel
