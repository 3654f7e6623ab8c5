// Code4: the engine context (CODE4) as an object. Constructing it initialises the context with the
// engine's defaults (code4init); destroying it shuts the context down (code4shutdown), closing every
// data file still open in it and freeing the engine's memory. The database session (db_session.h)
// derives from it and then sets the context's settings for this system. It lives in the application
// shell, the lowest layer with classes, so that the session and the table framework above share it.
#pragma once

#include "engine/engine.h"

class Code4 : public CODE4 {
 public:
  Code4();
  ~Code4();
  Code4(const Code4&) = delete;
  Code4& operator=(const Code4&) = delete;
  CODE4* context() { return this; }
};
