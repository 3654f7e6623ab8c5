// The program object: exactly one exists, from the start of main to the end of the process. It
// creates the session, runs it and turns the outcome into the exit code.
//
//   Corvel::Program  <-  Corvel::Win32Program  <-  CmdProgram
//
// Run: installs the floating-point trap handler, creates the session, initialises it, runs it and
// deletes it. The answer is the session's result, or -1 when an exception escapes any of these steps
// (nothing is written for it; the session is still destroyed, so the engine closes its files).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvel {

class Session;

// The four parts of a product version: major, minor, build, revision.
using VersionParts = std::array<std::uint16_t, 4>;

class Program {
 public:
  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The virtual interface, in its fixed order.
  virtual ~Program();
  // A new session, owned by the caller.
  virtual Session* CreateSession() = 0;
  // Stores the full path of the running program in buffer (NUL-terminated, cut to size - 1
  // characters) and answers the number of characters stored. An answer of size - 1 or more means the
  // path may have been cut: ask again with a larger buffer.
  virtual std::size_t ModulePath(char* buffer, std::size_t size) = 0;
  // The product version; all zeros when it is not known.
  virtual VersionParts ProductVersion() = 0;
  // Window-system queries; a console program answers -1, 0 and 0.
  virtual int PlatformQuery1() = 0;
  virtual int PlatformQuery2() = 0;
  virtual int PlatformQuery3() = 0;

  // The run of the program (see the top of this file).
  int Run();
};

// The one program object, set by the entry point before anything else runs.
extern Program* theProgram;

// The directory of the running program: its full path up to, not including, the last "/"; empty
// when the path has no "/" or cannot be found.
std::string ProgramDirectory();

class Win32Program : public Program {
 public:
  std::size_t ModulePath(char* buffer, std::size_t size) override;
  // The version compiled into the program ("major.minor.build.revision"), read once.
  VersionParts ProductVersion() override;
  int PlatformQuery1() override;
  int PlatformQuery2() override;
  int PlatformQuery3() override;

 private:
  bool versionRead_ = false;
  VersionParts version_{};
};

// Parses "major.minor.build.revision" (missing parts 0). False, and *out unchanged, when the text is
// not one to four numbers of 0..65535 separated by ".".
bool ParseVersion(const char* text, VersionParts* out);

}  // namespace Corvel
