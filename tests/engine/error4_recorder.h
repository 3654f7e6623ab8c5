// An engine context for tests that records every error dispatched to it instead of showing it.
//
//   RecordingContext c4;                 // initialised, hook installed, lastHookContext = &c4
//   EXPECT_EQ(kErrParmNull, some4call(nullptr));
//   EXPECT_TRUE(c4.raised_once(kErrParmNull, loc4::some4call));
//
// Errors raised without a context reach it through lastHookContext. The destructor shuts the context
// down (which also clears lastHookContext).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/code4.h"

struct RaisedError {
  CODE4* context;
  int code;
  int location;
  std::vector<std::string> texts;
};

struct RecordingContext : CODE4 {
  std::vector<RaisedError> raised;

  RecordingContext() : CODE4() {
    EXPECT_EQ(0, code4init(this));
    errorHook = &RecordingContext::hook;
    lastHookContext = this;
  }
  ~RecordingContext() { (void)code4shutdown(this); }  // its code was checked by the test, or not needed
  RecordingContext(const RecordingContext&) = delete;
  RecordingContext& operator=(const RecordingContext&) = delete;

  // Exactly one error was raised since the last clear, with this code and location.
  bool raised_once(int code, int location) const {
    return raised.size() == 1 && raised[0].code == code && raised[0].location == location;
  }
  void clear() {
    raised.clear();
    errorCode = 0;
  }

  static void hook(CODE4* c4, int code, int location, const char* t1, const char* t2,
                   const char* t3) {
    RaisedError e{c4, code, location, {}};
    for (const char* t : {t1, t2, t3}) {
      if (t != nullptr) e.texts.emplace_back(t);
    }
    static_cast<RecordingContext*>(c4)->raised.push_back(e);
  }
};
