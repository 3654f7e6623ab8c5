// Removing the files of a table and of the repair's scratch table.
//
// A table owns up to three files with one base name: NAME.dbf (data), NAME.cdx (compound index) and
// NAME.fpt (memo). They are removed in that order, and the removal stops at the first file that
// cannot be removed: while the data file is held open by another program, its index and memo files
// are left beside it, so the table is never left half removed behind the data file's back.
#include <string>

#include "app/db_session.h"
#include "db/database.h"
#include "platform/platform.h"

namespace {

// A file that does not exist counts as removed; any other failure is reported with its path and the
// system's text.
bool removeFile(DBSession* session, const char* path) {
  const PlatErr err = plat_delete(path);
  const PlatError cause = plat_last_error();
  if (err == PlatErr::none || err == PlatErr::not_found) return true;
  // The message names the file as it is on disk, so that the operator can find it.
  char shown[1024];
  bool exists = false;
  if (plat_resolve_path(path, shown, sizeof shown, &exists) != PlatErr::none) shown[0] = '\0';
  plat_set_last_error(cause);
  session->ReportSystemError(shown[0] != '\0' ? shown : path);
  return false;
}

}  // namespace

bool DBDatabase::DeleteTableFiles(const char* tablePath) {
  std::string file = tablePath;
  // The extension is the text from the last "." of the last path component; a "." in a directory
  // name does not count.
  const std::size_t slash = file.rfind('/');
  const std::size_t dot = file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) file += ".dbf";
  const std::size_t stem = file.rfind('.');
  if (!removeFile(session, file.c_str())) return false;
  file.replace(stem, std::string::npos, ".cdx");
  if (!removeFile(session, file.c_str())) return false;
  file.replace(stem, std::string::npos, ".fpt");
  return removeFile(session, file.c_str());
}

bool DBDatabase::DeleteScratchTable() {
  return DeleteTableFiles((std::string(path.cString()) + "/" + kScratchTable).c_str());
}
