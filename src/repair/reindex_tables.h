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
// start, a number outside 0-4 or a text that is no number, is refused with a message and nothing is
// changed. While reindex.dbf exists, an indexing.dbf that cannot be opened, has other fields or has
// no record 1 is not replaced either: the state of the earlier run is unknown, and starting afresh
// could compact a half-installed table over the only whole copy. Before its first step a run opens
// every table that its remaining steps rewrite, so that a table that cannot be rewritten stops the
// run while everything is as it was.
#pragma once

class DBSession;

// The whole repair, with its console output (caption, progress lines and bars, messages). True when
// every remaining step and the final clean-up succeeded.
bool ReindexTables(DBSession& session);
