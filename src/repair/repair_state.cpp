#include "repair/repair_state.h"

#include <string>

#include "app/db_session.h"
#include "app/engine_settings.h"
#include "app/error.h"
#include "db/database.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "repair/request_tables.h"
#include "table/generated_tables.h"

namespace {

constexpr const char* kScratchTable = DBDatabase::kScratchTable;
constexpr int kCleanUp =
    2 * kRequestTableCount;  // every step done; the scratch table is still there
// open quietly, without an index: unshared for the run that writes it, else for reading only
constexpr unsigned kOpenIndexing =
    dbtable::kOpenExisting | dbtable::kQuiet | dbtable::kExclusive | dbtable::kNoIndex;
constexpr unsigned kReadIndexing = dbtable::kOpenReadOnly | dbtable::kQuiet | dbtable::kNoIndex;

// The state of an earlier run cannot be read while its scratch table is there: starting afresh
// would compact a table that may be half installed over reindex.dbf. The operator decides.
void reportStateUnreadable(DBSession& session, DBDatabase& db) {
  const std::string indexing = ShownDatabaseFile(db, Indexing_1_2_0_0Class::kFileName);
  const std::string scratch = ShownDatabaseFile(db, kScratchTable);
  delete (new Corvel::Session::Error_Printf(
              &session,
              "*Cannot read the repair state from %s while %s exists; nothing was changed. Check "
              "that %s "
              "opens and has the single numeric field STATE; removing %s starts the repair afresh",
              indexing.c_str(), scratch.c_str(), indexing.c_str(), scratch.c_str()))
      ->Report();
}

// Goes to record 1 of indexing.dbf, reading only. False when the table has none.
bool positionOnRecordOne(Indexing_1_2_0_0Class& indexing) {
  CODE4* c4 = indexing.data->context;
  DBRecordBookmark first;
  first.resize(1);
  DBRecordBookmark::Writer writer{&first, 0};
  (void)writer.put(1);
  first.setCount(1);
  const EngineSettings saved(c4);
  c4->reportReadErrors = 0;
  return indexing.goBookmark(first) == 0;
}

// STATE as stored: blank (0), or a decimal number (right-aligned, blanks around it, a sign
// allowed). False for any other text, which is no state at all. Numbers that do not fit an int are
// no state either.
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

}  // namespace

bool ScratchTableExists(DBDatabase& db) {
  const std::string path = std::string(db.Path()) + "/" + kScratchTable;
  PlatAttributes attributes;
  return plat_attributes(path.c_str(), &attributes) != PlatErr::not_found;
}

std::string ShownDatabaseFile(DBDatabase& db, const char* name) {
  char shown[4096];
  plat_display_path((std::string(db.Path()) + "/" + name).c_str(), shown, sizeof shown);
  return shown;
}

RepairStateRead ReadRepairState(DBSession& session, DBDatabase& db, Indexing_1_2_0_0Class& indexing,
                                bool readOnly, RepairState* state) {
  *state = RepairState();
  state->scratch = ScratchTableExists(db);
  // Missing, not usable, or without record 1: a fresh start, unless an earlier run left its scratch
  // table (its state is then unknown).
  const bool opened =
      indexing.open(readOnly ? kReadIndexing : kOpenIndexing) == 0 && indexing.isOpen();
  if (!opened || !positionOnRecordOne(indexing)) {
    if (!state->scratch) return RepairStateRead::usable;
    reportStateUnreadable(session, db);
    return RepairStateRead::unreadable;
  }
  state->fresh = false;
  FIELDREF4* field = indexing.STATE.field();
  const std::string text(f4ptr(field), f4len(field));
  if (!parseState(text.c_str(), static_cast<int>(text.size()), &state->stored)) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::string shown =
        text.substr(first, text.find_last_not_of(' ') - first + 1);  // not blank
    delete (new Corvel::Session::Error_Printf(&session,
                                              "*The stored value of Indexing.State (%s) is not a "
                                              "number from 0 to 4; nothing was changed",
                                              shown.c_str()))
        ->Report();
    return RepairStateRead::badValue;
  }
  // 4 is what an earlier run leaves when it stopped after its last step but before its clean-up
  // ended: resuming there removes the scratch table and finishes, instead of refusing the database.
  if (state->stored < 0 || state->stored > kCleanUp) {
    delete (new Corvel::Session::Error_Printf(
                &session, "*Initial value of Indexing.State (%d) is unknown", state->stored))
        ->Report();
    return RepairStateRead::badValue;
  }
  return RepairStateRead::usable;
}

bool ResumeStepAccepted(DBSession& session, DBDatabase& db, int stored, const ResumeStep& decided) {
  const std::string scratch = ShownDatabaseFile(db, kScratchTable);
  switch (decided.kind) {
    case ResumeKind::asStored:
    case ResumeKind::fromFiles:
      return true;
    case ResumeKind::noScratch:
      delete (
          new Corvel::Session::Error_Printf(
              &session,
              "*Indexing.State (%d) asks to install %s, which does not exist; nothing was changed",
              stored, scratch.c_str()))
          ->Report();
      return false;
    case ResumeKind::unclear:
      delete (
          new Corvel::Session::Error_Printf(
              &session,
              "*Indexing.State (%d) does not agree with the files, which do not show where the "
              "earlier repair "
              "stopped; nothing was changed. Keep %s: it may hold the only whole copy of a table",
              stored, scratch.c_str()))
          ->Report();
      return false;
  }
  return false;
}
