#include "table/code4_object.h"

Code4::Code4() : CODE4{} { (void)code4init(this); }  // a non-null context cannot fail

Code4::~Code4() { (void)code4shutdown(this); }  // does nothing when already shut down
