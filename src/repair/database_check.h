// The check of a database (keldrane-reindex --check): everything a repair would find, without
// changing a byte.
//
// What it reads, and how. The database is taken as the repair takes it (its lock files, exclusive
// use) but never waited for: a database in use is reported as such and not checked. Everything is
// opened for reading only, so tables without write permission are checked like any other. The state
// an earlier repair left (indexing.dbf, reindex.dbf) is read as the repair reads it
// (repair_state.h, resume_step.h). Each request table whose compaction the next repair would still
// do is read by the compaction's own pass over the records without its copy
// (DBDatabase::ScanTable), so the changes listed are those the repair's account will list, in its
// words (change_lines.h). Then its index: whether the file exists, whether it holds exactly the
// tags the repair builds (request_tables.h), and whether every tag matches the records
// (index4check, a unique tag as key maintenance leaves it). Nothing is created, written, truncated
// or renamed in the database directory; the hold on the lock file ends before the verdict is
// written.
//
// The report, on standard output: for each table the change lines of its compaction, then its index
// lines ("accounts.cdx: ..."); then the repair state ("repair state: ..."); then one summary line
// per table; last the verdict, translated. These lines (all but the verdict) are English, like the
// account. With `quiet` only the verdict is written. Errors go through the session (standard
// error).
//
// The answer is the exit status:
//   0  sound: nothing to repair (deleted records waiting to be dropped are no damage)
//   1  damage found (a change other than dropping deleted records, a fault of an index, a table or
//      state the repair refuses), or a repair left unfinished
//   3  the database could not be checked: no database there, in use, a file missing or unreadable,
//      the state unreadable while a scratch table exists, or the report could not be written
#pragma once

#include <string>

class DBSession;

inline constexpr int kCheckSound = 0;
inline constexpr int kCheckDamage = 1;
inline constexpr int kCheckNotChecked = 3;

// Checks the database in `directory` (the directory that holds @Vorlane, or @Vorlane itself; empty
// for the current directory).
int CheckDatabase(DBSession& session, const std::string& directory, bool quiet);
