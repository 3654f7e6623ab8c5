// The state an earlier repair left behind, read the way a repair reads it before its first step:
// STATE in record 1 of indexing.dbf (the table of steps is in reindex_tables.h), checked against
// the files by DecideResumeStep (resume_step.h). Reading writes nothing: indexing.dbf is opened as
// it is, and a missing or unusable one is not replaced here. A state the repair refuses is reported
// with the repair's own message, so that whoever reads the state (the repair, the check of a
// database) says the same.
#pragma once

#include <string>

#include "repair/resume_step.h"

class DBDatabase;
class DBSession;
class Indexing_1_2_0_0Class;

// What reading the state found.
enum class RepairStateRead {
  usable,      // a state the repair takes (or none at all: a fresh start at state 0)
  badValue,    // STATE is no number from 0 to 4 (reported)
  unreadable,  // indexing.dbf cannot be read while the scratch table exists (reported)
};

struct RepairState {
  int stored = 0;  // STATE as stored (0 when there is none)
  bool fresh =
      true;  // indexing.dbf is missing, not usable or has no record 1 (and no scratch table)
  bool scratch = false;  // the scratch table's data file exists
};

// Reads STATE from indexing.dbf. `readOnly`: the file is opened for reading only (it may lack write
// permission); otherwise exclusively, as the run that is going to write it opens it. The table
// stays open in `indexing` (when it opened).
RepairStateRead ReadRepairState(DBSession& session, DBDatabase& db, Indexing_1_2_0_0Class& indexing,
                                bool readOnly, RepairState* state);

// Whether the repair goes on at `decided` (asStored or fromFiles); for the other kinds the repair's
// refusal is reported and the answer is false.
bool ResumeStepAccepted(DBSession& session, DBDatabase& db, int stored, const ResumeStep& decided);

// Whether the scratch table's data file exists: then an earlier run stopped after a compaction, and
// reindex.dbf may hold the only whole copy of a table.
bool ScratchTableExists(DBDatabase& db);

// A file of the database as it is spelled on disk, for messages.
std::string ShownDatabaseFile(DBDatabase& db, const char* name);
