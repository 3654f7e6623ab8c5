// A test fixture with an initialised engine context whose error hook records every raised error
// instead of showing it, and a temporary folder for the files of the test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace dbftest {

struct RaisedError {
  int code;
  int location;
  std::string text1, text2, text3;
  int systemCode;  // the system's reason a message would give (plat_current_error), 0 for none
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink() = &errors;
    ASSERT_EQ(0, code4init(&c4));
    c4.errorHook = &record;
  }
  void TearDown() override {
    c4.errorCode = 0;
    (void)code4shutdown(&c4);  // what it reports is not under test here
    sink() = nullptr;
  }

  // The path of a file in the test's folder.
  std::string path(const std::string& name) const { return dir / testsupport::lower_ascii(name); }

  // True when an error with this code and location was raised; the location 0 matches any.
  bool raised(int code, int location = 0) const {
    for (const RaisedError& e : errors)
      if (e.code == code && (location == 0 || e.location == location)) return true;
    return false;
  }
  const RaisedError* last() const { return errors.empty() ? nullptr : &errors.back(); }

  CODE4 c4{};
  testsupport::TempDir dir;
  std::vector<RaisedError> errors;

 private:
  static std::vector<RaisedError>*& sink() {
    static std::vector<RaisedError>* s = nullptr;
    return s;
  }
  static void record(CODE4*, int code, int location, const char* t1, const char* t2, const char* t3) {
    if (sink() != nullptr)
      sink()->push_back({code, location, t1 ? t1 : "", t2 ? t2 : "", t3 ? t3 : "", plat_current_error().code});
  }
};

}  // namespace dbftest
