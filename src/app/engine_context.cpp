#include "app/engine_context.h"

EngineContext::EngineContext() : CODE4{} {
  // Refused only for a null or an already initialised context, neither of which can be this one.
  (void)code4init(this);
}

EngineContext::~EngineContext() {
  // The context's last error code is of no use to anybody once it is gone.
  (void)code4shutdown(this);
}
