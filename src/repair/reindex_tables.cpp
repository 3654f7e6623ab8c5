#include "repair/reindex_tables.h"

#include <string>

#include "app/db_session.h"
#include "app/error.h"
#include "app/progress_display.h"
#include "db/database.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "repair/request_tables.h"
#include "table/generated_tables.h"

namespace {

constexpr const char kScratchTable[] = "reindex.dbf";
constexpr unsigned kOpenIndexing = 0x0d08;    // open quietly, unshared, without an index
constexpr unsigned kCreateIndexing = 0x0c05;  // create (replacing), unshared, without an index
constexpr int kStepCount = 4;                 // two steps for each of the two request tables
constexpr int kCleanUp = kStepCount;          // every step done; the scratch table is still there

// Makes the database the current directory and holds it exclusively. False when another program
// uses it (the lock reported why).
bool openExclusively(DBSession& session, DBDatabase& db) {
  (void)db.Check(true);  // only its effects count: a shared hold, or a database without lock files
  if (plat_set_current_dir(db.Path()) != PlatErr::none) {
    session.ReportSystemError(db.Path());
  } else {
    session.SetCurrentDatabase(&db);
  }
  db.Lock(true);
  return db.exclusiveUse();
}

// Opens indexing.dbf, creating it (with the declared field) when it is missing or not usable.
bool openIndexing(Indexing_1_2_0_0Class& indexing) {
  if (indexing.open(kOpenIndexing) == 0 && indexing.isOpen()) return true;
  return indexing.open(kCreateIndexing) == 0 && indexing.isOpen();
}

// Goes to record 1 of indexing.dbf, appending it with STATE 0 when the table has none.
bool positionOnRecordOne(Indexing_1_2_0_0Class& indexing) {
  CODE4* c4 = indexing.data->context;
  const int report = c4->reportReadErrors;
  c4->reportReadErrors = 0;
  DBRecordBookmark first;
  first.resize(1);
  DBRecordBookmark::Writer writer{&first, 0};
  (void)writer.put(1);
  first.setCount(1);
  const int rc = indexing.goBookmark(first);
  c4->reportReadErrors = report;
  if (rc == 0) return true;

  TABLE4* data = indexing.data;
  if (d4appendStart(data) != 0) return false;
  d4blank(data);
  if (d4append(data) != 0) return false;
  f4assignLong(indexing.STATE.field(), 0);
  return d4flushData(data) == 0;
}

// Writes the state into record 1 and forces it to the device.
bool writeState(Indexing_1_2_0_0Class& indexing, int state) {
  f4assignLong(indexing.STATE.field(), state);
  return d4flushData(indexing.data) == 0;
}

// Does the step of `state`; true when its files are safely on disk.
bool runStep(DBSession& session, DBDatabase& db, int state) {
  const RequestTable& table = kRequestTables[state / 2];
  Corvel::Session::ProgressDisplay* display = session.GetProgressDisplay();
  if (display != nullptr) (void)display->Item(table.name);
  if (state % 2 == 0) {
    if (display != nullptr && !display->Detail(session.Text("*Compacting table").c_str())) return false;
    return db.CopyTable(kScratchTable, table.name);
  }
  if (display != nullptr && !display->Detail(session.Text("*Installing compacted table").c_str())) {
    return false;
  }
  if (!db.InstallTable(table.name, kScratchTable)) return false;
  return table.tags[0].name == nullptr || db.RebuildIndex(table.name, table.tags, table.tagCount);
}

// Runs from the state in indexing.dbf to the end. The database is held exclusively.
bool resume(DBSession& session, DBDatabase& db, Indexing_1_2_0_0Class& indexing) {
  if (!positionOnRecordOne(indexing)) return false;
  // A newly created indexing.dbf must not vanish with its directory entry after a crash: its state
  // is what keeps a half-installed table from being compacted as if it were whole.
  const std::string indexingPath = std::string(db.Path()) + "/" + Indexing_1_2_0_0Class::kFileName;
  if (plat_sync_directory_of(indexingPath.c_str()) != PlatErr::none) {
    session.ReportSystemError(indexingPath.c_str());
    return false;
  }
  const long stored = f4long(indexing.STATE.field());  // a blank field reads as 0
  // 4 is what an earlier run leaves when it stopped after its last step but before its clean-up
  // ended: resuming there removes the scratch table and finishes, instead of refusing the database.
  if (stored < 0 || stored > kCleanUp) {
    delete (new Corvel::Session::Error_Printf(&session, "*Initial value of Indexing.State (%d) is unknown",
                                              static_cast<int>(stored)))
        ->Report();
    return false;
  }
  for (int state = static_cast<int>(stored); state < kStepCount;) {
    if (!runStep(session, db, state)) return false;
    ++state;
    if (!writeState(indexing, state)) return false;
  }
  if (Corvel::Session::ProgressDisplay* display = session.GetProgressDisplay()) (void)display->Stop();
  (void)db.DeleteScratchTable();  // a scratch file that stays was reported; the tables are done
  return writeState(indexing, 0);
}

}  // namespace

bool ReindexTables(DBSession& session) {
  session.BeginProgress("*Reindexing @Vorlane tables");
  bool done = false;
  {
    DBDatabase db(&session);
    if (openExclusively(session, db)) {
      Indexing_1_2_0_0Class indexing(&db);
      if (openIndexing(indexing)) done = resume(session, db, indexing);
    }  // indexing.dbf is closed before the database gives up its hold
    if (session.GetCurrentDatabase() == &db) session.SetCurrentDatabase(nullptr);
  }
  return done;
}
