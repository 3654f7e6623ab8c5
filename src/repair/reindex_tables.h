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
// STATE moves past a step only after the step's files are on the device (flushed, directory
// synced), so at every moment the data of each table is either in the table itself or, complete, in
// reindex.dbf: a compaction never changes its source, and an install replaces a table only from a
// complete copy. A step that was interrupted is simply done again. Any other STATE found at the
// start, a number outside 0-4 or a text that is no number, is refused with a message and nothing is
// changed. While reindex.dbf exists, an indexing.dbf that cannot be opened, has other fields or has
// no record 1 is not replaced either: the state of the earlier run is unknown, and starting afresh
// could compact a half-installed table over the only whole copy. Before its first step a run checks
// all it can while it has written nothing, indexing.dbf not even created: it opens every table that
// its remaining steps rewrite, creates and removes one file in the temporary directory, and
// compares the free space with the largest table that is still to be copied; a run that stops there
// leaves the database byte for byte as it was. Opening indexing.dbf and the tables to read and
// check them writes nothing (the session's engine context repairs a header only in what it reads).
//
// Which copy is whole: STATE alone never decides to overwrite or remove reindex.dbf. The files do:
//
//   - A compaction marks reindex.dbf as a whole copy (the whole-copy mark in its header,
//     dbf_format.h) after the copy was flushed and its directory synced, and before STATE moves on.
//     Re-creating reindex.dbf drops the mark at once. A reindex.dbf without the mark, or one whose
//     length does not agree with its header, is no whole copy: it may be overwritten or removed, and
//     it is never installed.
//   - reindex.dbf is the copy of the request table whose layout (version, header and record length,
//     field descriptors) it has; an install creates its table with that layout before it copies.
//   - That table is whole when its header can be read, its header claims at least as many records as
//     reindex.dbf holds and the file holds them all. A compaction only drops records, so the table it
//     was made from always passes; an install that did not end never does: it copies the memo file
//     first and the data file last (or appends record by record), so until the last record is in
//     place the table is empty, shorter than its header says, or has fewer records. A salvaging read
//     of a table shorter than its header says does not change this: such a table is not whole.
//   - With a whole copy of table t (steps 2t compact, 2t+1 install), the run takes STATE s as it is
//     when s = 2t+1 (install it); when s is an even step up to 2t and table t is whole (the copy is
//     no longer needed: redoing the compaction writes it again); and when s = 2t+2 and table t holds
//     exactly the copy's records and memo file (the install ended). Otherwise it goes on at 2t+1:
//     installing a whole copy is always safe, and it is the step an uninterrupted run takes next.
//   - Without a whole copy, reindex.dbf of table t tells that the compaction 2t did not end: STATE s
//     is taken when it is an even step up to 2t, else the run goes on at 2t. Without reindex.dbf at
//     all, an install (s odd) has nothing to install and is refused; other states are taken.
//   - When the files disagree with STATE and do not tell (a whole copy whose layout no table has,
//     or a STATE that installs an incomplete copy of no table), the run stops with a message naming
//     reindex.dbf as the copy to keep, and changes nothing. When the files show another step, the
//     run says so and records STATE and the reason in its account.
#pragma once

#include <string>

class DBSession;

// The whole repair of the database in `directory` (the directory that holds @Vorlane, or @Vorlane
// itself; empty for the current directory), with its console output (caption, progress lines and
// bars, messages). A directory without the database gets "*There is no database directory %s".
// True when every remaining step and the final clean-up succeeded.
bool ReindexTables(DBSession& session, const std::string& directory = {});
