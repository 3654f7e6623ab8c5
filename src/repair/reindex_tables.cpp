#include "repair/reindex_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/db_session.h"
#include "app/error.h"
#include "app/progress_display.h"
#include "db/database.h"
#include "db/file_ownership.h"
#include "db/repair_account.h"
#include "db/work_space.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "repair/repair_state.h"
#include "repair/request_tables.h"
#include "repair/resume_step.h"
#include "table/generated_tables.h"

namespace {

constexpr const char* kScratchTable = DBDatabase::kScratchTable;
// create (replacing), unshared, without an index
constexpr unsigned kCreateIndexing =
    dbtable::kCreateReplacing | dbtable::kExclusive | dbtable::kNoIndex;
constexpr int kStepCount = 4;  // two steps for each of the two request tables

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

// What the files the repair creates beside the tables (indexing.dbf, reindex.log) get: what the
// request tables have.
DBFileOwner tablesOwner(DBDatabase& db) {
  const char* names[kRequestTableCount];
  for (int t = 0; t < kRequestTableCount; ++t) names[t] = kRequestTables[t].name;
  return db.TablesOwner(names, kRequestTableCount);
}

// Makes indexing.dbf hold record 1 with STATE 0: creates the table (with the declared field,
// replacing a file that could not be used) when it is not open, and appends the record. The new
// directory entry is synced: its state is what keeps a half-installed table from being compacted as
// if it were whole.
bool startIndexing(DBSession& session, DBDatabase& db, Indexing_1_2_0_0Class& indexing) {
  if (!indexing.isOpen()) {
    // A file that was there but not usable is replaced and keeps what it had; a new one takes what
    // the tables have.
    const std::string path = std::string(db.Path()) + "/" + Indexing_1_2_0_0Class::kFileName;
    DBFileOwner owner = DBOwnerOf(path);
    if (!owner.known) owner = tablesOwner(db);
    if (indexing.open(kCreateIndexing) != 0 || !indexing.isOpen()) return false;
    db.GiveOwner(path, owner);
  }
  TABLE4* data = indexing.data;
  if (d4appendStart(data) != 0) return false;
  d4blank(data);
  if (d4append(data) != 0) return false;
  f4assignLong(indexing.STATE.field(), 0);
  if (d4flushData(data) != 0) return false;
  const std::string indexingPath = std::string(db.Path()) + "/" + Indexing_1_2_0_0Class::kFileName;
  if (plat_sync_directory_of(indexingPath.c_str()) != PlatErr::none) {
    session.ReportSystemError(indexingPath.c_str());
    return false;
  }
  return true;
}

// Checks, before the first step, every table that the remaining steps rewrite: a table is rewritten
// by its install (state 1 for accounts.dbf, 3 for logs.dbf). A table whose compaction is still ahead
// is whole and is opened as a table; the one whose install comes next may be half written and only
// its files are opened. The scratch table is written anew by each compaction still ahead (states 0
// to 2); it may hold the only whole copy of a table, so only its files are opened.
bool tablesWritable(DBDatabase& db, int state) {
  for (int t = 0; t < kRequestTableCount; ++t) {
    const int install = 2 * t + 1;
    if (install < state) continue;
    if (!db.CheckTableWritable(kRequestTables[t].name, state < install)) return false;
  }
  const int lastCompaction = 2 * (kRequestTableCount - 1);
  return state > lastCompaction || db.CheckTableWritable(kScratchTable, false);
}

// Checks, before the first step, that the run has room to work: its temporary directory, and free
// space for the largest copy the remaining steps make (a table and its memo file).
bool roomToWork(DBSession& session, DBDatabase& db, int state) {
  if (!DBCheckTempDirectory(session)) return false;
  std::uint64_t needed = 0;
  for (int t = 0; t < kRequestTableCount; ++t) {
    if (2 * t + 1 < state) continue;
    needed = std::max(needed, DBTableBytes(db.Path(), kRequestTables[t].name));
  }
  return DBCheckFreeSpace(session, db.Path(), needed);
}

// Writes the state into record 1 and forces it to the device.
bool writeState(Indexing_1_2_0_0Class& indexing, int state) {
  f4assignLong(indexing.STATE.field(), state);
  return d4flushData(indexing.data) == 0;
}

// Does the step of `state`, telling the account what it changes; true when its files are safely on
// disk. `redone` when an earlier run stopped in this step.
bool runStep(DBSession& session, DBDatabase& db, int state, DBRepairAccount& account, bool redone) {
  const RequestTable& table = kRequestTables[state / 2];
  Corvel::Session::ProgressDisplay* display = session.GetProgressDisplay();
  if (display != nullptr) (void)display->Item(table.name);
  if (state % 2 == 0) {
    if (display != nullptr && !display->Detail(session.Text("*Compacting table").c_str())) return false;
    account.CompactionStarted(table.name, kScratchTable, redone);
    if (!db.CopyTable(kScratchTable, table.name, &account)) return false;
    // The copy is complete and on the device: from now on it may be the only whole copy of the table.
    const std::string scratch = std::string(db.Path()) + "/" + kScratchTable;
    if (dfile4markWholeCopy(db.Context(), scratch.c_str()) != 0) return false;  // the engine reported why
    const DBRepairAccount::Counts& n = account.lastCounts();
    delete (new Corvel::Session::Error_Printf(
                &session,
                "*Compacted %s: %ld records read, %ld written, %ld dropped, %ld dates repaired, %ld memos discarded",
                table.name, n.read, n.written, n.dropped, n.datesRepaired, n.memosDiscarded))
        ->Report();
    return true;
  }
  if (display != nullptr && !display->Detail(session.Text("*Installing compacted table").c_str())) {
    return false;
  }
  account.InstallStarted(table.name, kScratchTable, redone);
  // With an index to build, its flush at the end puts the copied files on the device as well.
  const bool indexed = table.tags[0].name != nullptr;
  if (!db.InstallTable(table.name, kScratchTable,
                       indexed ? DBDatabase::InstallFlush::byCaller : DBDatabase::InstallFlush::now))
    return false;
  if (indexed && !db.RebuildIndex(table.name, table.tags, table.tagCount)) return false;
  account.Line(std::string(table.name) + ": installed, index built");
  return true;
}

// Runs from the state in indexing.dbf to the end. The database is held exclusively. Everything that
// can be checked is checked before the first file is created or written, indexing.dbf included, so
// that a run that refuses leaves the database as it was.
bool resume(DBSession& session, DBDatabase& db, Indexing_1_2_0_0Class& indexing,
            DBRepairAccount& account) {
  RepairState read;
  if (ReadRepairState(session, db, indexing, false, &read) != RepairStateRead::usable) return false;
  const int stored = read.stored;
  const bool fresh = read.fresh;
  // The files decide where the run goes on when they disagree with STATE (see reindex_tables.h).
  const ResumeStep decided = DecideResumeStep(db.Path(), stored, kScratchTable);
  if (!ResumeStepAccepted(session, db, stored, decided)) return false;
  const int start = decided.step;
  if (!tablesWritable(db, start) || !roomToWork(session, db, start)) return false;
  if (fresh && !startIndexing(session, db, indexing)) return false;
  if (decided.kind == ResumeKind::fromFiles) {
    delete (new Corvel::Session::Error_Printf(
                &session, "*Indexing.State (%d) does not agree with the files; the repair goes on at state %d as they show",
                stored, start))
        ->Report();
  }
  // The account of this run. An earlier run stopped in the first step to do when it recorded a state
  // past 0, or, at 0, when it left a scratch table behind.
  (void)account.Open(db.Path(), KELDRANE_VERSION, start);
  if (account.createdByOpen()) db.GiveOwner(account.path(), tablesOwner(db));
  db.ReportOwnersTo(&account);  // also what could not be kept before the account was open
  if (decided.kind == ResumeKind::fromFiles) {
    account.Line("Indexing.State was " + std::to_string(stored) + ", but " + decided.reason +
                 ": going on at state " + std::to_string(start));
  }
  bool redone = start > 0 || ScratchTableExists(db);
  for (int state = start; state < kStepCount;) {
    if (!runStep(session, db, state, account, redone)) return false;
    redone = false;
    (void)account.Sync();  // the account of a step is on the device before the step counts as done
    ++state;
    if (!writeState(indexing, state)) return false;
  }
  if (Corvel::Session::ProgressDisplay* display = session.GetProgressDisplay()) (void)display->Stop();
  (void)db.DeleteScratchTable();  // a scratch file that stays was reported; the tables are done
  return writeState(indexing, 0);
}

}  // namespace

bool ReindexTables(DBSession& session, const std::string& directory) {
  session.BeginProgress("*Reindexing @Vorlane tables");
  const std::string path = DBDatabase::Find(session, directory);
  if (path.empty()) return false;  // said so
  bool done = false;
  {
    DBDatabase db(&session, path.c_str());
    if (openExclusively(session, db)) {
      DBRepairAccount account(&session);
      {
        Indexing_1_2_0_0Class indexing(&db);
        done = resume(session, db, indexing, account);
        db.ReportOwnersTo(nullptr);  // the account is not told more than this run
      }  // indexing.dbf is closed before the database gives up its hold
      if (account.wasStarted()) {
        account.RunEnded(done);
        if (!account.isComplete()) {
          // The last word on the account: it lacks lines, so it must not be taken as the full list.
          delete (new Corvel::Session::Error_Printf(
                      &session, "*The account of this repair in %s is incomplete: %s",
                      account.path(), account.failureText()))
              ->Report();
        } else if (done) {
          delete (new Corvel::Session::Error_Printf(&session, "*The changes of this repair are listed in %s",
                                                    account.path()))
              ->Report();
        }
      }
    }
    if (session.GetCurrentDatabase() == &db) session.SetCurrentDatabase(nullptr);
  }
  return done;
}
