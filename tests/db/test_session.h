// A database session for tests: everything it writes is kept in `output` instead of going to the
// console, and it translates nothing (message keys stay as they are, with their "*").
#pragma once

#include <string>

#include "app/db_session.h"

class TestSession : public DBSession {
 public:
  int Run() override { return 0; }
  void WriteMessage(const char* text, const char* detail) override {
    output += text;
    if (detail != nullptr) {
      output += ' ';
      output += detail;
    }
    output += '\n';
  }
  bool Ask(int, int, const char*) override { return false; }
  void BeginProgress(const char*) override {}
  ~TestSession() override { ShutdownEngine(); }

  // Everything written so far; cleared by take().
  std::string take() {
    std::string out;
    out.swap(output);
    return out;
  }
  std::string output;
};
