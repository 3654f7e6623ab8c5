// Code4: the engine context (CODE4) as an object. Constructing it initialises the context with the
// engine's defaults; destroying it shuts the context down, closing every data file still open in it.
// The database session derives from it and then sets the context's settings for this system.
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
