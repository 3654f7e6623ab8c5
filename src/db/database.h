// DBDatabase: one database directory -- its full path, the checks that it is a usable database, and
// the hold on its lock file that keeps other programs out.
//
// Lock-file protocol. Every program that uses the database holds "session.lok" open: shared (others
// may read and write) for ordinary use, unshared for exclusive use. A program changes its hold only
// while it holds "exclude.lok" open unshared, so two programs never change their holds at the same
// time. Both files are opened as existing files only; nothing here creates, writes or deletes them.
// A directory without "session.lok" is still a database when it has "system/default.dat"; it then
// has no lock files at all.
//
//   state      lock handle   exclusive
//   none       none          -
//   shared     held          false
//   exclusive  held          true
//
// Check moves none -> shared when session.lok exists and nobody holds it unshared. Lock(true) moves
// none or shared -> exclusive when nobody else holds session.lok; when another program holds it
// shared, the database ends shared (from none as well as from shared). Failing to obtain exclude.lok
// leaves the state as it was. The hold ends when the object is destroyed.
//
// The database also owns its version table (Versions.dbf), opened quietly and shared at construction.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "db/file_ownership.h"
#include "db/version_table.h"
#include "table/generated_tables.h"
#include "table/str4_types.h"
#include "table/table_database.h"

struct PlatFile;
class DBSession;
class DBCopyObserver;
class DBRecordReader;

class DBDatabase : public DBTableDatabase {
 public:
  static constexpr const char* kDefaultName = "@Vorlane";
  // The scratch table the compaction writes, in the database directory.
  static constexpr const char* kScratchTable = "reindex.dbf";
  // Attempts at opening exclude.lok while another program holds it: one and then this many retries.
  static constexpr int kExcludeRetries = 10;
  static constexpr unsigned kExcludeRetryDelayMs = 1000;

  // The database "@Vorlane" below the current directory.
  explicit DBDatabase(DBSession* session);
  // The same for another directory name (relative names are taken against the current directory).
  // The path is kept as it is spelled on disk, so that messages name the directory that exists.
  DBDatabase(DBSession* session, const char* name);
  ~DBDatabase() override;
  DBDatabase(const DBDatabase&) = delete;
  // The database directory that `directory` names: `directory` itself when its last component is
  // "@Vorlane" (spelled in any case), else its "@Vorlane". An empty directory is the current one.
  // The answer is a full path; whether it exists is not looked at.
  static std::string LocateIn(const std::string& directory);
  // LocateIn, when that directory exists. Else "*There is no database directory %s" (naming the part
  // of the path that exists as it is spelled on disk, the rest as asked) through the session, and an
  // empty string.
  static std::string Find(DBSession& session, const std::string& directory);
  DBDatabase& operator=(const DBDatabase&) = delete;

  // Whether the directory is a usable database; on success it may hold a shared lock. Unless quiet,
  // each failure writes one message through the session.
  virtual bool Check(bool quiet);
  // The version table (version_table.h). Results: 0; kVersionTableNotAvailable (6) when the table
  // cannot be opened; kVersionTableNotValid (-200) for a record edited by hand; the engine's codes.
  // GetVersion reads the version of a program index (0 without one): 0.0.0.0 for a missing or blank
  // record or an index outside the programs. A table that construction could not open is opened
  // again; when that fails too, the engine's reason and "not available" are written unless quiet, as
  // is "not valid". SetVersion appends blank records up to the index and writes the record; an
  // index outside 0 to kVersionPrograms - 1 is the caller's fault and throws std::out_of_range.
  [[nodiscard]] virtual int GetVersion(DBVersion& version, bool quiet);
  [[nodiscard]] virtual int GetVersion(int programIndex, DBVersion& version, bool quiet);
  [[nodiscard]] virtual int SetVersion(const DBVersion& version);
  [[nodiscard]] virtual int SetVersion(int programIndex, const DBVersion& version);
  // Tries to hold session.lok in the requested mode; the outcome is read from isLocked/isExclusive.
  void Lock(bool exclusiveLock);

  // The condition under which tables are opened exclusively: the database holds its exclusive lock,
  // and it has no lock files or its lock handle is open.
  bool exclusiveUse() const override { return (noLockFiles || lockHandle != nullptr) && exclusive; }
  bool isLocked() const { return lockHandle != nullptr; }
  bool isExclusive() const { return exclusive; }
  bool hasNoLockFiles() const { return noLockFiles; }
  bool isReadOnly() const { return readOnlyDatabase; }
  const char* Path() override { return path.cString(); }
  const char* Name() { return name.cString(); }
  DBSession* Session() const override { return session; }
  CODE4* Context() const override;  // the session's engine context
  Versions_2_7_2_0Class& Versions() { return versions; }

  // Removes a table's files: NAME.dbf, then NAME.cdx, then NAME.fpt (the extension of path replaced);
  // a file that does not exist counts as removed. False (after a message) when one could not be
  // removed.
  bool DeleteTableFiles(const char* path) override;

  // Copies the table `source` into a new table `destination` (replacing any file of that name) that
  // has exactly the source's record layout (table_copy.cpp): every record not marked deleted ("*"),
  // memo contents into the new memo file, damaged dates repaired, unreadable memos emptied and damaged
  // deletion marks blanked, each with a message. No index. True when every record was copied and the
  // new table was flushed to disk (data, memo and directory entry). The observer, when given, is told
  // of every change the copy makes (table_copy.h).
  // The source is read by the salvaging open (damaged tables as far as they go, each salvage said),
  // unless `source` is asIs: the install's copy of the scratch table the repair wrote itself.
  enum class CopySource { salvaged, asIs };
  bool CopyTable(const char* destination, const char* source);
  bool CopyTable(const char* destination, const char* source, DBCopyObserver* observer,
                 CopySource from = CopySource::salvaged);
  // The compaction of `source` without its copy: the same salvaging, read-only open and the same
  // pass over the records, telling the observer the same events in the same order (CopyEnded with
  // the records the copy would hold), but nothing is created or written and nothing is said to the
  // operator except errors. True when every record was read. `along`, when given, reads the
  // records with the scan (table_copy.h), so that the table is read once for both.
  bool ScanTable(const char* source, DBCopyObserver* observer, DBRecordReader* along = nullptr);
  // Whether the table `table` (a name in the database directory) can be rewritten: each of the
  // names of its data, memo and index file can take a new file (not a directory; a directory that
  // lets this process add and remove entries: else "Cannot replace PATH: REASON"), and each of
  // those files that exists opens exclusively for writing. `whole`: the table is opened as a table,
  // its header checked (as its compaction opens it: salvaging, read-only, nothing written; what
  // that open refuses fails); otherwise (a table that is to be replaced, whatever state it is in)
  // each of its two files is opened alone, and a missing file passes. False after the engine's message
  // (the open's error, or the permission error for a file that may only be read).
  bool CheckTableWritable(const char* table, bool whole);
  // Installs the compacted table `source` under the name `destination`: the files CopyTable would
  // write, copied in large blocks when the source is as the compaction leaves it, else by CopyTable.
  // `flush`: now, the files are on the device when it returns; byCaller, a block copy's files are
  // handed to the system with their writing started and the caller flushes them (data file, memo file
  // and directory) before it counts on them -- RebuildIndex does, so that the device writes the copy
  // while the index is built instead of before. The record copy always flushes.
  enum class InstallFlush { now, byCaller };
  bool InstallTable(const char* destination, const char* source, InstallFlush flush = InstallFlush::now);
  // The block copy alone (table_block_copy.cpp): copied and flushed (as `flush` says); failed after a
  // message (or when the progress display asked to stop); notSame when the record copy could write
  // other bytes, with nothing reported (the destination may then have been created empty).
  enum class BlockCopy { copied, failed, notSame };
  BlockCopy BlockCopyTable(const char* destination, const char* source,
                           InstallFlush flush = InstallFlush::now);
  // Builds a new production index for `table` from tagCount tag descriptors, replacing its index
  // file, and flushes it, the data file, the memo file and their directory to disk. False (after a
  // message) when the table cannot be opened, the progress display asks to stop, or no index was made.
  bool RebuildIndex(const char* table, const TAGDEF4* tags, int tagCount);
  // Removes the files of the scratch table kScratchTable (see DeleteTableFiles).
  bool DeleteScratchTable();

  // Owners of the files the run writes (file_ownership.h). GiveOwner gives the file at `path`, just
  // created or replaced, the owner, group and permission bits of `want` (nothing when want is not
  // known), as far as the system lets this process; what the file cannot get is reported once per
  // file: a warning through the session, and to the observer of ReportOwnersTo (one set later is
  // told of the earlier reports). The copies, the install and the index build call it for the files
  // they create; the caller, for the files it creates itself.
  void GiveOwner(const std::string& path, const DBFileOwner& want);
  // What the file at `path` is to have: what GiveOwner was last asked to give it in this run (also
  // when the system refused part of it), else what it has (DBOwnerOf). New files take it from the
  // files they belong with, so that they do not take over what one of those could not keep.
  DBFileOwner IntendedOwner(const std::string& path);
  // What the database's tables have: that of the first data file among `tables` (names in the
  // database directory) that exists; not known when none does.
  DBFileOwner TablesOwner(const char* const* tables, int count);
  // Where reports of what files could not get go besides the console (null: nowhere).
  void ReportOwnersTo(DBCopyObserver* observer);

  // The pause between attempts at exclude.lok. Tests shorten it; the program never changes it.
  void setExcludeRetryDelay(unsigned ms) { retryDelayMs = ms; }
  // How many times the last Lock tried to open exclude.lok (0 when it returned at once).
  int excludeAttempts() const { return excludeAttempts_; }

 protected:
  PlatFile* lockHandle = nullptr;  // the open session.lok; null when none is held
  bool noLockFiles = false;
  Str4var name;
  Str4var path;
  bool readOnlyDatabase = false;
  bool exclusive = false;
  Versions_2_7_2_0Class versions;
  DBSession* session;  // not owned

 private:
  void construct(const char* dirName);
  void closeLockHandle();
  unsigned retryDelayMs = kExcludeRetryDelayMs;
  int excludeAttempts_ = 0;
  struct OwnerNotice {
    std::string path, wanted, now;
  };
  std::vector<OwnerNotice> ownerNotices_;            // the files reported by GiveOwner, in order
  std::map<std::string, PlatOwner> intendedOwners_;  // by path as on disk: what GiveOwner was asked
  DBCopyObserver* ownerObserver_ = nullptr;
};
