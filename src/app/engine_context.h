// The engine context as an object: a CODE4 that is initialised (code4init) when it is made and shut
// down (code4shutdown: open tables closed, engine memory freed) when it goes away. The database
// session derives from it; the table framework's engine wrappers may replace it with their own class
// of the same contract.
#pragma once

#include "engine/code4.h"

class EngineContext : public CODE4 {
 public:
  EngineContext();
  ~EngineContext();
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  CODE4* GetContext() { return this; }
};
