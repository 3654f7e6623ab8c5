// Sessions for the tests of the program shell: they keep what they would write instead of writing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/map_text_implementation.h"
#include "app/win32_session.h"

namespace apptest {

// Records every WriteMessage (text, a blank and the detail when there is one); translates through a
// message database loaded from `directory` (nothing loaded when it is empty).
class RecordingSession : public virtual Corvel::Win32Session, public MapTextImplementation {
 public:
  explicit RecordingSession(const std::string& directory = {}, std::uint16_t language = 0x0409)
      : MapTextImplementation(language) {
    if (!directory.empty()) LoadMessageDatabase(directory);
  }
  int Run() override { return 0; }
  void WriteMessage(const char* text, const char* detail) override {
    written.push_back(std::string(text) + (detail != nullptr ? std::string(" ") + detail : ""));
  }
  bool Ask(int, int, const char*) override { return false; }
  void BeginProgress(const char*) override {}

  std::vector<std::string> written;
};

}  // namespace apptest
