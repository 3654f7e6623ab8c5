// Small text services: bounded copy, name characters, environment variables.
#include "engine/code4.h"
#include "platform/platform.h"

// Copies at most n - 1 characters, always writes a terminator, and returns the number copied. For
// example, n 4 with "HELLO" gives "HEL" and 3. When n is 0, nothing is written.
unsigned u4ncpy(char* dst, const char* src, unsigned n) {
  if (n == 0) {
    error4raise(nullptr, kErrParm, loc4::u4ncpy);
    return 0;
  }
  if (dst == nullptr || src == nullptr) {
    error4raise(nullptr, kErrParmNull, loc4::u4ncpy);
    return 0;
  }
  unsigned i = 0;
  for (; i < n - 1 && src[i] != '\0'; ++i) dst[i] = src[i];
  dst[i] = '\0';
  return i;
}

// Only ASCII letters, digits and "_" count as name characters.
bool c4isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

const char* u4environ(const char* variable) {
  if (variable == nullptr) {
    error4raise(nullptr, kErrParmNull, loc4::u4environ);
    return nullptr;
  }
  return plat_getenv(variable);
}
