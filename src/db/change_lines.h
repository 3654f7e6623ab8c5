// The lines that say what a compaction changes, in the words of the repair's account (reindex.log,
// repair_account.h): one line for each event a compaction tells its observer (table_copy.h), and
// the figures of the compaction at its end. The account of a repair writes these lines into its
// file; the check of a database (which compacts nothing, but tells the same events from the same
// pass over the records) writes them to its report. Both get them from here, so that what a check
// lists is exactly what the repair that follows writes.
//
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
//
// (each line is one line; they are folded here). Record numbers are those of the table compacted.
// Texts read from the table (the stored date, a field name) are written with every byte outside
// printable ASCII as \xNN, so that a damaged field can neither break a line nor hide in it. The
// lines are English and never translated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "db/table_copy.h"

class DBChangeLines : public DBCopyObserver {
 public:
  // The figures of a compaction.
  struct Counts {
    long read = 0;            // source records, deleted ones included
    long written = 0;         // records of the copy
    long dropped = 0;         // records left out because they are marked deleted
    long datesRepaired = 0;   // date fields whose text the repair changed
    long memosDiscarded = 0;  // memo fields emptied because their contents could not be read
    long marksRepaired = 0;   // records kept although their deletion mark was neither blank nor "*"
    long salvages = 0;        // salvage lines (record count from the file, memo file found)
  };

  // The compaction of `table` begins: the lines that follow name it, and its figures start at 0.
  void BeginTable(const char* table);
  // The table of the compaction in progress (empty before the first).
  const std::string& table() const { return table_; }
  // The figures of the last compaction (complete once CopyEnded was told).
  const Counts& lastCounts() const { return counts_; }

  // DBCopyObserver: the changes of one compaction, in record order.
  void RecordDropped(long sourceRecord) override;
  void DeletionMarkRepaired(long sourceRecord, long copyRecord, char mark) override;
  void DateRepaired(long sourceRecord, long copyRecord, const FIELDREF4& field, const char* stored,
                    const char* written, int width) override;
  void MemoDiscarded(long sourceRecord, long copyRecord, const FIELDREF4& field,
                     DBMemoDiscard reason) override;
  void CopyEnded(long sourceRecords, long copyRecords) override;
  void RecordsSalvaged(const DBF4SALVAGE& found) override;
  void TrailingBytes(std::int64_t offset, const char* bytes, std::size_t n) override;
  void TrailingZeros(std::int64_t offset, std::int64_t n) override;
  void MemoFileFound(const char* memoFile) override;

 protected:
  // Where each line goes (without its line end).
  virtual void WriteLine(const std::string& line) = 0;

 private:
  std::string table_;
  Counts counts_;
};

// The text of a byte string for a line of the account: printable ASCII as it is, "\" as "\\", every
// other byte as \xNN.
std::string DBAccountText(const char* bytes, std::size_t length);
