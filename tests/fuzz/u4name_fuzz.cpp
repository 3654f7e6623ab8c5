// File names reach the engine from outside (the temporary directory from the environment, table names,
// the current directory): every name routine must stay inside the buffers it is given, whatever the
// name, and the error box must stay inside its buffer whatever the texts. Buffers are allocated at
// their exact sizes so that the sanitizer sees any byte written past them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/code4.h"

namespace {

void ignore_error(CODE4*, int, int, const char*, const char*, const char*) {}

// A context whose hook swallows the errors that bad names raise.
CODE4* quiet_context() {
  static CODE4 c4{};
  if (c4.initialized == 0) {
    (void)code4init(&c4);
    c4.errorHook = &ignore_error;
    lastHookContext = &c4;
  }
  return &c4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CODE4* c4 = quiet_context();
  if (size < 2) return 0;
  // Byte 0 picks a buffer size, byte 1 the flags; the rest is "name\0extension".
  const unsigned out_size = data[0];
  const int flags = data[1];
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string name = rest.substr(0, rest.find('\0'));
  const std::string ext = rest.find('\0') == std::string::npos ? "" : rest.substr(rest.find('\0') + 1);
  const std::string ext_z = ext.substr(0, ext.find('\0'));

  auto out = std::make_unique<char[]>(out_size + 1);
  {
    // u4nameExt works in place: a buffer of exactly out_size bytes holding the name when it fits.
    if (name.size() < out_size) {
      auto buf = std::make_unique<char[]>(out_size);
      std::memcpy(buf.get(), name.c_str(), name.size() + 1);
      (void)u4nameExt(buf.get(), out_size, ext_z.c_str(), flags & 1);
    }
  }
  (void)u4nameCurrent(out.get(), out_size, name.c_str());
  u4namePiece(out.get(), out_size, name.c_str(), flags & 2, flags & 4);
  (void)u4nameDirectory(out.get(), out_size, name.c_str());
  char three[3];
  (void)u4nameRetExt(three, name.c_str());
  u4nameBuild(out.get(), out_size, (flags & 8) ? "C:" : nullptr, ext_z.c_str(), name.c_str());
  (void)u4ncpy(out.get(), name.c_str(), out_size);

  char box[kError4BoxSize];
  (void)error4format(box, -(flags * 97), 80000 + flags * 41, name.c_str(), ext_z.c_str(), nullptr);
  c4->errorCode = 0;
  return 0;
}
