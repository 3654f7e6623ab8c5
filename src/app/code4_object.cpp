#include "app/code4_object.h"

// Refused only for a null or an already initialised context, neither of which can be this one.
Code4::Code4() : CODE4{} { (void)code4init(this); }

// Does nothing when already shut down; the context's last error code is of no use once it is gone.
Code4::~Code4() { (void)code4shutdown(this); }
