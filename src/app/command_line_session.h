// The tool's session: the console (CmdSession), the engine context (KDSession) and the message
// database (MapTextImplementation) in one object.
//
// Construction, in this order: the engine context is initialised and set up; the user's language is
// taken; the message database is loaded from the directory of the program, else from the share
// directory of its installation; the English texts built into the program stand in for a file that
// is missing and for keys a file lacks. Destruction closes every table still open and frees the
// engine, while the whole session still exists to report errors.
#pragma once

#include <cstdint>
#include <string>

#include "app/cmd_session.h"
#include "app/kd_session.h"
#include "app/map_text_implementation.h"

class CommandLineSession : public Corvel::CmdSession, public KDSession, public MapTextImplementation {
 public:
  // The user's language and the program's directory.
  CommandLineSession();
  // A given language and message directory.
  CommandLineSession(std::uint16_t language, const std::string& messageDirectory);
  ~CommandLineSession() override;
};
