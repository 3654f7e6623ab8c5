// The progress display of a session: indented progress lines and a bar that shows how far a long
// step has come. Every operation answers whether the caller should go on; false asks it to stop.
// The texts it receives are already translated by the caller.
#pragma once

#include "app/session.h"

namespace Corvel {

class Session::ProgressDisplay {
 public:
  ProgressDisplay() = default;
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // The virtual interface, in its fixed order.
  virtual ~ProgressDisplay() = default;
  virtual bool Heading(const char* text) = 0;   // a line at indent 0
  virtual bool Item(const char* text) = 0;      // a line at indent 4
  virtual bool Detail(const char* text) = 0;    // a line at indent 8
  virtual bool SetPosition(int position) = 0;   // position of the bar, 0..total
  virtual bool Step() = 0;                      // position + 1
  virtual bool Stop() = 0;                      // removes the bar; no bar until Start
  virtual bool Start(int total) = 0;            // a new bar for `total` steps; 0 shows no bar
  virtual bool Query(int argument) = 0;         // window-system queries; a console answers true
  virtual bool Query() = 0;
  virtual bool Pause() = 0;                     // waits for the operator to press Enter
  virtual void Notify() = 0;                    // a window-system notification; nothing on a console
};

}  // namespace Corvel
