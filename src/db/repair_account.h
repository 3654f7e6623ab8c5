// The account of a repair: a plain-text file "reindex.log" in the database directory to which every
// run appends what it changed, so that an administrator can say afterwards which records a repair
// touched. The file is for the record and is never translated.
//
// One run appends, in this order:
//
//   2026-12-16 18:45:03 keldrane-reindex 2.7.2.0: run started at state 0
//   accounts.dbf: compacting into reindex.dbf (an earlier run stopped in this step; it is done again)
//   accounts.dbf: the header counts 120 records, the file holds 70 whole records and 9 bytes; 70
//     records read, 9 bytes listed below
//   accounts.dbf bytes 6153 to 6161 (9): 20 31 32 33 ...
//   accounts.dbf bytes 6162 to 10257 (4096): all zero
//   accounts.dbf: the header announces no memo file; accounts.fpt is used
//   accounts.dbf record 7: deleted record dropped
//   accounts.dbf record 9: field OPENED: date "98000315" repaired to "19980315"
//   accounts.dbf record 12: field BODY: memo discarded (block past the end of the memo file)
//   accounts.dbf record 15: deletion mark 0x00 is neither blank nor "*": record kept, mark cleared
//   accounts.dbf: 20 records read, 18 written, 1 dropped, 1 dates repaired, 1 memos discarded;
//     the copy numbers the records it keeps 1, 2, 3, ... in the order of the record numbers above
//   accounts.dbf: compacted copy installed, index built
//   /data/@Vorlane/accounts.cdx: could not be given owner app, group app and mode 0664; it now has
//     owner bob, group app and mode 0664
//   ...
//   Successful.                 (or "Failed")
//
// The lines of a compaction's changes come from DBChangeLines (change_lines.h), which the check of a
// database writes too, so that a check lists exactly what the account of the next repair lists.
//
// A salvage of a damaged table (table_copy.h) is said once, before the records: what was read, and
// every byte after the records that makes no record, in hex by file offset, at most 1024 bytes a line
// (a line stays below 4 KB), runs of zero bytes as one line.
//
// Record numbers are always those of the table being compacted. The parenthesised remark after the
// compaction line appears only for a step that an earlier run began. Texts read from the table (the
// stored date, a field name) are written with every byte outside printable ASCII as \xNN, so a damaged
// field can neither break a line nor hide in it.
//
// Writing. Lines collect in a buffer that is written out whenever it passes kFlushAt bytes, so the
// memory used stays flat however many changes a table has. Sync writes the buffer and forces the file
// to the device; the repair calls it after each step, before the step is recorded as done, so the
// account of a finished step is as durable as the step's own files. An existing file is opened
// without following a symbolic link; a missing one is created new (never through a link).
//
// Failures never fail the repair: the first failure to open or write the file is reported once as a
// warning through the session, and the account is quiet from then on; the run then says at its end
// that its account is incomplete, and the next run notes it in the account:
//
//   2026-12-17 08:02:11 keldrane-reindex 2.7.2.0: run started at state 2
//   the account of the previous run is incomplete: it does not end with "Successful." or "Failed"
#pragma once

#include <cstdint>
#include <string>

#include "db/change_lines.h"

struct PlatFile;
namespace Corvel {
class Session;
}

class DBRepairAccount : public DBChangeLines {
 public:
  static constexpr const char* kFileName = "reindex.log";
  static constexpr std::size_t kFlushAt = 64 * 1024;

  explicit DBRepairAccount(Corvel::Session* session);
  ~DBRepairAccount() override;  // writes what is buffered (no sync) and closes the file
  DBRepairAccount(const DBRepairAccount&) = delete;
  DBRepairAccount& operator=(const DBRepairAccount&) = delete;

  // Opens (or creates) the account in `directory` and writes the run's header line: the local date
  // and time, the program version and the state the run starts from. False after the warning when
  // the file cannot be opened; every later call then does nothing.
  // When the account that is there does not end with the last line of a run ("Successful." or
  // "Failed"; an earlier run was stopped, or could not write its account in full), a line saying so
  // follows the header, and a last line cut off mid-line is ended first.
  bool Open(const char* directory, const char* version, int startState);
  bool isOpen() const { return file_ != nullptr; }
  // Open was called: the run has an account, in full or not.
  bool wasStarted() const { return started_; }
  // Every line of the run so far is in the file: it opened and no write failed.
  bool isComplete() const { return started_ && !failed_; }
  // The system's text for the failure that left the account incomplete ("" while complete).
  const std::string& failureText() const { return failureText_; }
  // Whether Open created the file (there was no account before this run).
  bool createdByOpen() const { return createdByOpen_; }
  // The file's path as on disk (empty before a successful Open).
  const std::string& path() const { return path_; }

  // A line of its own, such as the outcome of an install step.
  void Line(const std::string& text);
  // The compaction of `table` into `destination` begins (the changes that follow are its);
  // `redone` when an earlier run began this step and stopped in it.
  void CompactionStarted(const char* table, const char* destination, bool redone);
  // The install of `source` over `table` and the build of its index begins; `redone` as above.
  void InstallStarted(const char* table, const char* source, bool redone);
  // The last line of the run: "Successful." or "Failed". The account is synced.
  void RunEnded(bool success);
  // Writes the buffer and forces the file to the device. False (after the warning) on failure.
  bool Sync();

  // "PATH: could not be given owner ...; it now has owner ..." (table_copy.h).
  void OwnerNotKept(const char* path, const std::string& wanted, const std::string& now) override;
  // The figures of the last compaction that ended (also when the file could not be written):
  // lastCounts() of DBChangeLines.

 protected:
  // The lines of a compaction's changes (change_lines.h) go into the file like every other line.
  void WriteLine(const std::string& line) override;

 private:
  void append(const std::string& line);
  bool writeOut();
  void fail();

  Corvel::Session* session_;
  PlatFile* file_ = nullptr;
  std::uint64_t end_ = 0;     // where the next byte goes
  bool created_ = false;      // the file is new: its directory entry must be synced once
  bool createdByOpen_ = false;
  bool failed_ = false;
  bool started_ = false;
  std::string failureText_;
  std::string path_;
  std::string buffer_;
};
