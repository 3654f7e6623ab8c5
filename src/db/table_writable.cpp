// Whether a table can be rewritten: each of its three names (data, memo and index file) can take a
// new file, and each of its files that exists opens exclusively for writing.
//
// The repair asks this of every table it will rewrite, and of its scratch table, before it changes
// anything, so that a table that turns out read-only or unreadable, or a name that cannot be
// replaced (a directory of that name, a directory that may not be written), stops the run while all
// files are as they were -- and not after another table, or the data file of the same table, was
// already rewritten.
#include <string>

#include "app/db_session.h"
#include "app/engine_settings.h"
#include "app/error.h"
#include "db/database.h"
#include "db/file_ownership.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "table/table.h"
#include "table/table_fields.h"

namespace {

// A file that opened, but only for reading (its attributes forbid writing): the engine's permission
// error with the file's name.
bool writable(CODE4* c4, const DISKFILE4& file) {
  if (!file.isReadOnly) return true;
  (void)error4raiseText(c4, kErrPermission, loc4::file4open,
                        file.displayName != nullptr ? file.displayName : file.name);
  return false;
}

// Opens one file alone (no header checks), exclusively, for writing. A missing file passes: the
// rewrite creates it.
bool fileWritable(CODE4* c4, const std::string& path) {
  PlatAttributes attributes;
  if (plat_attributes(path.c_str(), &attributes) == PlatErr::not_found) return true;
  DISKFILE4 file{};
  if (file4open(&file, c4, path.c_str()) != 0) return false;  // raised with the file's name
  const bool ok = writable(c4, file);
  (void)file4close(&file);
  return ok;
}

// Whether a new file can be put under the name (file or not): not a directory, in a directory that
// lets this process add and remove entries. Otherwise the name and the system's reason are
// reported.
bool nameReplaceable(DBSession* session, const std::string& path) {
  if (plat_check_replaceable(path.c_str()) == PlatErr::none) return true;
  const PlatError reason = plat_last_error();
  char shown[1024];
  plat_display_path(path.c_str(), shown, sizeof shown);
  char text[256];
  plat_error_text(reason.code, text, sizeof text);
  delete (new Corvel::Session::Error_Printf(session, "*Cannot replace %s: %s", shown, text))
      ->Report();
  return false;
}

}  // namespace

bool DBDatabase::CheckTableWritable(const char* table, bool whole) {
  CODE4* c4 = Context();
  if (c4 == nullptr) return false;
  const EngineSettings settings(c4);  // the check's settings, put back on every way out
  c4->shareMode = 1;                  // exclusive
  c4->readOnly = 0;
  c4->reportOpenErrors = 1;
  const std::string data = std::string(Path()) + "/" + table;
  const std::string memo = DBSiblingPath(data, ".fpt");
  const std::string index = DBSiblingPath(data, ".cdx");
  for (const std::string* name : {&data, &memo, &index}) {
    if (!nameReplaceable(session, *name)) return false;
  }
  // The index file is replaced by the index build, whatever state the table is in.
  if (!fileWritable(c4, index)) return false;
  if (!whole) return fileWritable(c4, data) && fileWritable(c4, memo);
  // The table is read as its compaction will read it (salvaging, and for reading only: the check
  // writes nothing, not even a header correction); what that open refuses stops the run here. Then
  // its files, the memo file the compaction will use included, are opened for writing alone.
  std::string dataPath;
  std::string memoPath;
  {
    DBTableFields t(this, table, dbtable::kNoIndex | dbtable::kSalvage);
    if (!t.isOpen()) return false;  // the open reported why
    const TABLEFILE4* d = t.data->dataFile;
    dataPath = d->file.displayName != nullptr ? d->file.displayName : d->file.name;
    if (const MEMO4FILE* m = d->memoFile; m != nullptr)
      memoPath = m->file.displayName != nullptr ? m->file.displayName : m->file.name;
  }
  return fileWritable(c4, dataPath) && (memoPath.empty() || fileWritable(c4, memoPath));
}
