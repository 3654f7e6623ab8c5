// The repair of the request tables: compact accounts.dbf and logs.dbf of the database "@Vorlane"
// below the current directory and give each a new index, resuming where an earlier run stopped.
//
// Progress is kept on disk in record 1 of indexing.dbf, field STATE:
//
//   STATE  table          step to do next
//   0      accounts.dbf   compact it into the scratch table reindex.dbf
//   1      accounts.dbf   install reindex.dbf as accounts.dbf and build its index
//   2      logs.dbf       compact it into reindex.dbf
//   3      logs.dbf       install reindex.dbf as logs.dbf and build its index
//   4      -              all tables done: remove the scratch table, then set STATE to 0
//
// STATE moves past a step only after the step's files are on the device (flushed, directory synced),
// so at every moment the data of each table is either in the table itself or, complete, in
// reindex.dbf: a compaction never changes its source, and an install replaces a table only from a
// complete copy. A step that was interrupted is simply done again. Any other STATE found at the
// start is refused with a message and nothing is changed.
#pragma once

class DBSession;

// The whole repair, with its console output (caption, progress lines and bars, messages). True when
// every remaining step and the final clean-up succeeded.
bool ReindexTables(DBSession& session);
