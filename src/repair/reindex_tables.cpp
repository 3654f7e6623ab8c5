#include "repair/reindex_tables.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/db_session.h"
#include "app/engine_settings.h"
#include "app/error.h"
#include "app/progress_display.h"
#include "db/database.h"
#include "db/file_ownership.h"
#include "db/repair_account.h"
#include "db/work_space.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "repair/request_tables.h"
#include "repair/resume_step.h"
#include "table/generated_tables.h"

namespace {

constexpr const char* kScratchTable = DBDatabase::kScratchTable;
// open quietly, unshared, without an index
constexpr unsigned kOpenIndexing =
    dbtable::kOpenExisting | dbtable::kQuiet | dbtable::kExclusive | dbtable::kNoIndex;
// create (replacing), unshared, without an index
constexpr unsigned kCreateIndexing =
    dbtable::kCreateReplacing | dbtable::kExclusive | dbtable::kNoIndex;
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

// Whether the scratch table's data file exists: then an earlier run stopped after a compaction, and
// reindex.dbf may hold the only whole copy of a table.
bool scratchExists(DBDatabase& db) {
  const std::string path = std::string(db.Path()) + "/" + kScratchTable;
  PlatAttributes attributes;
  return plat_attributes(path.c_str(), &attributes) != PlatErr::not_found;
}

// The state of an earlier run cannot be read while its scratch table is there: starting afresh
// would compact a table that may be half installed over reindex.dbf. The operator decides. A file
// of the database as it is spelled on disk, for messages.
std::string shownFile(DBDatabase& db, const char* name) {
  char shown[4096];
  plat_display_path((std::string(db.Path()) + "/" + name).c_str(), shown, sizeof shown);
  return shown;
}

void reportStateUnreadable(DBSession& session, DBDatabase& db) {
  const std::string indexing = shownFile(db, Indexing_1_2_0_0Class::kFileName);
  const std::string scratch = shownFile(db, kScratchTable);
  delete (new Corvel::Session::Error_Printf(
              &session,
              "*Cannot read the repair state from %s while %s exists; nothing was changed. Check that %s "
              "opens and has the single numeric field STATE; removing %s starts the repair afresh",
              indexing.c_str(), scratch.c_str(), indexing.c_str(), scratch.c_str()))
      ->Report();
}

// What the files the repair creates beside the tables (indexing.dbf, reindex.log) get: what the
// request tables have.
DBFileOwner tablesOwner(DBDatabase& db) {
  const char* names[kRequestTableCount];
  for (int t = 0; t < kRequestTableCount; ++t) names[t] = kRequestTables[t].name;
  return db.TablesOwner(names, kRequestTableCount);
}

// Opens indexing.dbf as it is, quietly, writing nothing. False when it is missing or not usable
// (wrong fields, damaged), and then also when an earlier run left its scratch table (after the
// message): the state of that run is unknown.
bool openIndexing(DBSession& session, DBDatabase& db, Indexing_1_2_0_0Class& indexing,
                  bool* refused) {
  *refused = false;
  if (indexing.open(kOpenIndexing) == 0 && indexing.isOpen()) return true;
  if (scratchExists(db)) {
    reportStateUnreadable(session, db);
    *refused = true;
  }
  return false;
}

// Goes to record 1 of indexing.dbf, reading only. False when the table has none; then also *refused
// (after the message) when an earlier run left its scratch table.
bool positionOnRecordOne(DBSession& session, DBDatabase& db, Indexing_1_2_0_0Class& indexing,
                         bool* refused) {
  *refused = false;
  CODE4* c4 = indexing.data->context;
  DBRecordBookmark first;
  first.resize(1);
  DBRecordBookmark::Writer writer{&first, 0};
  (void)writer.put(1);
  first.setCount(1);
  int rc = 0;
  {
    const EngineSettings saved(c4);
    c4->reportReadErrors = 0;
    rc = indexing.goBookmark(first);
  }
  if (rc == 0) return true;
  if (scratchExists(db)) {
    reportStateUnreadable(session, db);
    *refused = true;
  }
  return false;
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

// STATE as stored: blank (0), or a decimal number (right-aligned, blanks around it, a sign allowed).
// False for any other text, which is no state at all. Numbers that do not fit an int are no state
// either.
bool parseState(const char* text, int width, int* state) {
  int begin = 0;
  int end = width;
  while (begin < end && text[begin] == ' ') ++begin;
  while (end > begin && text[end - 1] == ' ') --end;
  long value = 0;
  bool negative = false;
  if (begin < end && text[begin] == '-') {
    negative = true;
    ++begin;
    if (begin == end) return false;
  }
  constexpr int kMaxDigits = 9;
  if (end - begin > kMaxDigits) return false;
  for (int i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *state = static_cast<int>(negative ? -value : value);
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

// Reads the state of an earlier run from indexing.dbf without changing anything: 0 when the table
// is missing, not usable or has no record 1 (*fresh is then set: indexing.dbf must be made before
// the first step). False (after a message) when the state cannot be used.
bool readState(DBSession& session, DBDatabase& db, Indexing_1_2_0_0Class& indexing, int* stored,
               bool* fresh) {
  *stored = 0;
  *fresh = true;
  bool refused = false;
  if (!openIndexing(session, db, indexing, &refused)) return !refused;
  if (!positionOnRecordOne(session, db, indexing, &refused)) return !refused;
  *fresh = false;
  FIELDREF4* field = indexing.STATE.field();
  const std::string text(f4ptr(field), f4len(field));
  if (!parseState(text.c_str(), static_cast<int>(text.size()), stored)) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::string shown = text.substr(first, text.find_last_not_of(' ') - first + 1);  // not blank
    delete (new Corvel::Session::Error_Printf(
                &session, "*The stored value of Indexing.State (%s) is not a number from 0 to 4; nothing was changed",
                shown.c_str()))
        ->Report();
    return false;
  }
  // 4 is what an earlier run leaves when it stopped after its last step but before its clean-up
  // ended: resuming there removes the scratch table and finishes, instead of refusing the database.
  if (*stored < 0 || *stored > kCleanUp) {
    delete (new Corvel::Session::Error_Printf(
                &session, "*Initial value of Indexing.State (%d) is unknown", *stored))
        ->Report();
    return false;
  }
  return true;
}

// Runs from the state in indexing.dbf to the end. The database is held exclusively. Everything that
// can be checked is checked before the first file is created or written, indexing.dbf included, so
// that a run that refuses leaves the database as it was.
bool resume(DBSession& session, DBDatabase& db, Indexing_1_2_0_0Class& indexing,
            DBRepairAccount& account) {
  int stored = 0;
  bool fresh = false;
  if (!readState(session, db, indexing, &stored, &fresh)) return false;
  // The files decide where the run goes on when they disagree with STATE (see reindex_tables.h).
  const std::string scratch = shownFile(db, kScratchTable);
  const ResumeStep decided = DecideResumeStep(db.Path(), stored, kScratchTable);
  switch (decided.kind) {
    case ResumeKind::asStored:
    case ResumeKind::fromFiles: break;
    case ResumeKind::noScratch:
      delete (new Corvel::Session::Error_Printf(
                  &session, "*Indexing.State (%d) asks to install %s, which does not exist; nothing was changed",
                  stored, scratch.c_str()))
          ->Report();
      return false;
    case ResumeKind::unclear:
      delete (new Corvel::Session::Error_Printf(
                  &session,
                  "*Indexing.State (%d) does not agree with the files, which do not show where the earlier repair "
                  "stopped; nothing was changed. Keep %s: it may hold the only whole copy of a table",
                  stored, scratch.c_str()))
          ->Report();
      return false;
  }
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
  bool redone = start > 0 || scratchExists(db);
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
  const std::string path = DBDatabase::LocateIn(directory);
  PlatAttributes attributes;
  if (plat_attributes(path.c_str(), &attributes) == PlatErr::not_found) {
    char shown[4096];  // the part that exists as on disk, the rest as asked
    bool exists = false;
    if (plat_resolve_path(path.c_str(), shown, sizeof shown, &exists) != PlatErr::none) {
      std::snprintf(shown, sizeof shown, "%s", path.c_str());
    }
    delete (
        new Corvel::Session::Error_Printf(&session, "*There is no database directory %s", shown))
        ->Report();
    return false;
  }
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
