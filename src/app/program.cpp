#include "app/program.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/session.h"
#include "platform/platform.h"

namespace Corvel {

Program* theProgram = nullptr;

namespace {
constexpr std::size_t kMaxModulePath = 64 * 1024;
}  // namespace

Program::~Program() = default;

int Program::Run() {
  plat_install_fp_trap_handler();
  try {
    const std::unique_ptr<Session> session(CreateSession());
    if (!session) return -1;
    session->Initialise();
    return session->Run();
  } catch (...) {
    return -1;
  }
}

std::string ProgramDirectory() {
  if (theProgram == nullptr) return {};
  // The path has no length limit: grow the buffer while the answer may have been cut.
  std::vector<char> buffer(262);
  std::size_t length = theProgram->ModulePath(buffer.data(), buffer.size());
  while (length >= buffer.size() - 1) {
    buffer.resize(std::max(length + 2, buffer.size() * 2));
    length = theProgram->ModulePath(buffer.data(), buffer.size());
  }
  const std::string path(buffer.data(), length);
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::size_t Win32Program::ModulePath(char* buffer, std::size_t size) {
  if (size == 0) return 0;
  if (plat_program_path(buffer, size) == PlatErr::none) return std::char_traits<char>::length(buffer);
  buffer[0] = '\0';
  // The failure may be a buffer too small for the path: answer its whole size, so that the caller
  // asks again with a larger one. No path is longer than kMaxModulePath, so beyond that the failure
  // is of another kind and there is no path at all.
  return size < kMaxModulePath ? size : 0;
}

VersionParts Win32Program::ProductVersion() {
  if (!versionRead_) {
    versionRead_ = true;
    (void)ParseVersion(KELDRANE_VERSION, &version_);  // a malformed version leaves the cache empty
  }
  return version_;
}

int Win32Program::PlatformQuery1() { return -1; }
int Win32Program::PlatformQuery2() { return 0; }
int Win32Program::PlatformQuery3() { return 0; }

bool ParseVersion(const char* text, VersionParts* out) {
  if (text == nullptr) return false;
  VersionParts parts{};
  std::size_t part = 0;
  const char* p = text;
  for (;;) {
    if (*p < '0' || *p > '9') return false;
    std::uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(*p++ - '0');
      if (value > 0xFFFF) return false;
    }
    parts[part++] = static_cast<std::uint16_t>(value);
    if (*p == '\0') break;
    if (*p != '.' || part == parts.size()) return false;
    ++p;
  }
  *out = parts;
  return true;
}

}  // namespace Corvel
