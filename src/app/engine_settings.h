// EngineSettings: the engine context's open settings, saved when the scope begins and put back when
// it ends, on every way out.
//
// The settings are those that decide how a file is opened or created and how quietly: autoOpen,
// shareMode, readOnly, noOverwrite, reportOpenErrors, reportCreateErrors and reportReadErrors. The
// code inside the scope changes whichever of them it needs; all seven are put back, so a setting
// the scope did not change keeps its value (the engine's own functions put back what they change).
// Scopes nest: an inner scope puts back what the outer one had set.
#pragma once

#include "engine/code4.h"

class EngineSettings {
 public:
  explicit EngineSettings(CODE4* c4)
      : c4_(c4),
        autoOpen_(c4->autoOpen),
        shareMode_(c4->shareMode),
        readOnly_(c4->readOnly),
        noOverwrite_(c4->noOverwrite),
        reportOpenErrors_(c4->reportOpenErrors),
        reportCreateErrors_(c4->reportCreateErrors),
        reportReadErrors_(c4->reportReadErrors) {}
  ~EngineSettings() {
    c4_->autoOpen = autoOpen_;
    c4_->shareMode = shareMode_;
    c4_->readOnly = readOnly_;
    c4_->noOverwrite = noOverwrite_;
    c4_->reportOpenErrors = reportOpenErrors_;
    c4_->reportCreateErrors = reportCreateErrors_;
    c4_->reportReadErrors = reportReadErrors_;
  }
  EngineSettings(const EngineSettings&) = delete;
  EngineSettings& operator=(const EngineSettings&) = delete;

 private:
  CODE4* c4_;
  int autoOpen_;
  signed char shareMode_;
  int readOnly_;
  unsigned char noOverwrite_;
  int reportOpenErrors_;
  int reportCreateErrors_;
  int reportReadErrors_;
};
