// Giving an installed table its new production index.
//
// The table is opened without its old index (which may have other tags or be damaged), the index is
// built from the tag descriptors over the table's records, and the new index file, the data file
// (whose header now marks the production index) and the memo file are flushed to the device, with
// the directory entries, before the caller records the step as done. An install that left its copy
// unflushed for this flush (InstallFlush::byCaller) is durable from here on, not before.
#include <string>

#include "app/db_session.h"
#include "app/progress_display.h"
#include "db/database.h"
#include "db/file_ownership.h"
#include "db/flush_stats.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "table/table.h"

namespace {

// Flushes every index file open on the table's data file: 0 or the first error.
int flushIndexes(TABLE4* data) {
  TABLEFILE4* d = data->dataFile;
  int first = 0;
  for (auto* i = static_cast<INDEXREF4*>(l4first(&d->indexes)); i != nullptr;
       i = static_cast<INDEXREF4*>(l4next(&d->indexes, i))) {
    const int rc = file4flush(i->file);
    if (rc < 0 && first == 0) first = rc;
  }
  return first;
}

}  // namespace

bool DBDatabase::RebuildIndex(const char* tableName, const TAGDEF4* tags, int tagCount) {
  const std::string path =
      tableName[0] == '/' ? std::string(tableName) : std::string(Path()) + "/" + tableName;
  // The new index file keeps what the old one had, or takes what its data file has.
  const std::string indexPath = DBSiblingPath(path, ".cdx");
  DBFileOwner indexOwner = IntendedOwner(indexPath);
  if (!indexOwner.known) indexOwner = IntendedOwner(path);
  DBTable table(this, tableName, dbtable::kNoIndex);
  if (!table.isOpen()) return false;  // the open reported why
  Corvel::Session::ProgressDisplay* display = session->GetProgressDisplay();
  if (display != nullptr) {
    // The engine steps the display once per record and tag (the session's record callback).
    (void)display->Start(static_cast<int>(d4recCount(table.data)) * tagCount);
    if (!display->Detail(session->Text("*Building new index file").c_str())) return false;
  }
  if (!table.createIndex(tags)) return false;  // the engine's error was reported
  GiveOwner(indexPath, indexOwner);
  const DBFlushTimer timer;
  if (d4flushData(table.data) != 0 || flushIndexes(table.data) != 0) return false;
  if (plat_sync_directory_of(path.c_str()) != PlatErr::none) {
    session->ReportSystemError(path.c_str());
    return false;
  }
  return true;
}
