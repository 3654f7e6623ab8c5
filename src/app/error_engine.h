// An engine error as the operator sees it:
//
//   <translated text of its status row>\n        (when a row matches; see error_status_table.h)
//   Status <code> <location>
//   \n<text1>  \n<text2>  \n<text3>              (each text that is not empty, typically a file name)
//
// followed, when the row says so, by the system's last error (an Error_Win32 chained to it).
// Reporting it sets the engine context's error code back to 0, so that the engine accepts calls
// again: the site that raised the error gets control back and returns its code to its caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/db_session.h"

class DBSession::Error_Engine : public Corvel::Session::Error {
 public:
  Error_Engine(DBSession* session, std::int32_t code, std::int32_t location, const char* text1,
               const char* text2, const char* text3);

  Error* Report() override;
  std::string& GetText(std::string& text) override;

  int GetRow() const { return row_; }

 private:
  DBSession* dbSession_;
  int row_;  // of the error status table, -1 when none matched
  std::int32_t code_;
  std::int32_t location_;
  std::array<std::string, 3> texts_;
};
