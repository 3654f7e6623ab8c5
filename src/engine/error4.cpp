// Raising and dispatching engine errors, and the built-in error box.
#include "engine/error4.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/code4.h"

CODE4* lastHookContext = nullptr;

namespace {

constexpr char kBoxLead[] = "Error #: ";         // nine characters before each number
constexpr std::size_t kBoxLine1Width = 31;       // "Error #: " + code in 5, padded with spaces
constexpr std::size_t kBoxCodeWidth = 5;
constexpr std::size_t kBoxLocationWidth = 6;     // followed by one space: 16 characters in all

// The box text under construction: at most kError4BoxSize - 1 characters and a terminator.
struct BoxBuffer {
  char* out;
  std::size_t n = 0;

  std::size_t room() const { return kError4BoxSize - 1 - n; }
  // Appends as much of text as fits.
  void append(const char* text, std::size_t len) {
    if (len > room()) len = room();
    std::memcpy(out + n, text, len);
    n += len;
  }
  void append(const char* text) { append(text, std::strlen(text)); }
  void pad_to(std::size_t column) {
    while (n < column && room() > 0) out[n++] = ' ';
  }
  // A number right-justified in width places, the sign just before the first digit, the whole field
  // "*" when it does not fit.
  void number(long value, std::size_t width) {
    char digits[24];
    const int len = std::snprintf(digits, sizeof digits, "%ld", value);
    if (len < 0 || static_cast<std::size_t>(len) > width) {
      for (std::size_t i = 0; i < width && room() > 0; ++i) out[n++] = '*';
      return;
    }
    pad_to(n + width - static_cast<std::size_t>(len));
    append(digits, static_cast<std::size_t>(len));
  }
  // A line: text (cut when the buffer is short) and its line end, which is always kept whole.
  void line(const char* text) {
    if (room() < 1) return;
    std::size_t len = std::strlen(text);
    if (len > room() - 1) len = room() - 1;
    append(text, len);
    append("\n", 1);
  }
};

}  // namespace

std::size_t error4format(char* out, int code, int location, const char* text1, const char* text2,
                         const char* text3) {
  if (out == nullptr) return 0;
  BoxBuffer box{out};
  if (code != 0) {
    box.append(kBoxLead);
    box.number(code, kBoxCodeWidth);
    box.pad_to(kBoxLine1Width);
    box.append("\n");
    box.append(kBoxLead);
    box.number(error4catalogueNumber(location), kBoxLocationWidth);
    box.append(" \n");
    box.line(error4text(code));
    box.line(error4text(location));
  }
  // Description texts: whole or not at all; the first that does not fit ends the list.
  for (const char* text : {text1, text2, text3}) {
    if (text == nullptr) break;
    const std::size_t len = std::strlen(text);
    if (box.n + len + 2 > kError4BoxSize) break;
    box.line(text);
  }
  out[box.n] = '\0';
  return box.n;
}

void error4show(CODE4* c4, int code, int location, const char* text1, const char* text2,
                const char* text3) {
  if (c4 != nullptr) {
    c4->errorCode = code;
    if (c4->quietErrors != 0) return;
  }
  char box[kError4BoxSize];
  const std::size_t len = error4format(box, code, location, text1, text2, text3);
  // The text is shown as it is: on this platform the OEM and ANSI character sets are the same. A
  // standard error that cannot be written to loses the box; the error stays recorded in the context.
  std::fputs(kError4BoxTitle, stderr);
  std::fputs("\n", stderr);
  std::fwrite(box, 1, len, stderr);
  std::fflush(stderr);
}

void error4dispatch(CODE4* c4, int code, int location, const char* text1, const char* text2,
                    const char* text3) {
  if (c4 != nullptr && c4->errorHook != nullptr) {
    c4->errorHook(c4, code, location, text1, text2, text3);
    lastHookContext = c4;
    return;
  }
  if (lastHookContext != nullptr && lastHookContext->errorHook != nullptr) {
    lastHookContext->errorHook(lastHookContext, code, location, text1, text2, text3);
    return;
  }
  error4show(c4, code, location, text1, text2, text3);
}

int error4raiseText(CODE4* c4, int code, int location, const char* text1, const char* text2,
                    const char* text3) {
  if (c4 != nullptr) {
    c4->errorCode = code;
    c4->errorLocation = location;
  }
  // The list of texts ends at the first missing one.
  if (text1 == nullptr) text2 = nullptr;
  if (text2 == nullptr) text3 = nullptr;
  error4dispatch(c4, code, location, text1, text2, text3);
  return code;
}

int error4raise(CODE4* c4, int code, int location) {
  return error4raiseText(c4, code, location, nullptr, nullptr, nullptr);
}
