// What a compaction (DBDatabase::CopyTable) changes on its way: the events it tells an observer about.
//
// The copy reproduces the source's record layout exactly and keeps every record's bytes, with four
// exceptions, each announced here from the one place in the copy that makes it:
//   RecordDropped           a record marked deleted ("*") is left out;
//   DeletionMarkRepaired    a record whose deletion mark is neither a blank nor "*" (damage) is kept
//                           and written with a blank;
//   DateRepaired            the date repair changed an eight-character date field;
//   MemoDiscarded           a memo could not be read, and the copy's field was left empty.
// Record numbers are the source's (1-based) and, for a record that was written, the copy's. Field
// texts are given with their width: they are the raw bytes of the record, not terminated.
//
// The source is read by the engine's salvaging open (d4openSalvage), and what that open read
// otherwise than the header says is told before the first record:
//   RecordsSalvaged         the header's record count disagrees with the file: the records read, and
//                           then, in file order, the bytes after them that are no records
//                           (TrailingBytes, with runs of zero bytes as TrailingZeros);
//   MemoFileFound           the header announces no memo file, and the one of the table's base name
//                           is used for its memo fields.
//
// The copy writes its messages for the operator itself (a damaged deletion mark, an unreadable memo);
// an observer is for whoever wants the full account, and is told about every event, messages or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct DBF4SALVAGE;
struct FIELDREF4;
struct TABLE4;
class DBDatabase;

// Creates the table `destination` (a name in the database directory, or absolute) with exactly the
// record layout of the open table `source`, replacing any file of that name: how every copy of a table
// begins. 0 or the engine's result (reported by the engine).
int DBCreateTableLike(DBDatabase& db, const char* destination, TABLE4* source);

// Why a memo was discarded.
enum class DBMemoDiscard {
  unreadable,     // the memo file could not be read, or refused the memo for another reason
  noMemoFile,     // the field holds a reference, but the table has no memo file
  blockPastEnd,   // the reference names a block at or past the end of the memo file
  lengthPastEnd,  // the memo's stated length runs past the end of the memo file
  notABlock,      // the reference is not a block number (stray characters, out of range)
};

// The English words of a reason, for the account of a repair ("block past the end of the memo file").
const char* DBMemoDiscardText(DBMemoDiscard reason);

class DBCopyObserver {
 public:
  virtual ~DBCopyObserver() = default;
  virtual void RecordDropped(long sourceRecord) { (void)sourceRecord; }
  virtual void DeletionMarkRepaired(long sourceRecord, long copyRecord, char mark) {
    (void)sourceRecord, (void)copyRecord, (void)mark;
  }
  virtual void DateRepaired(long sourceRecord, long copyRecord, const FIELDREF4& field,
                            const char* stored, const char* written, int width) {
    (void)sourceRecord, (void)copyRecord, (void)field, (void)stored, (void)written, (void)width;
  }
  virtual void MemoDiscarded(long sourceRecord, long copyRecord, const FIELDREF4& field,
                             DBMemoDiscard reason) {
    (void)sourceRecord, (void)copyRecord, (void)field, (void)reason;
  }
  virtual void RecordsSalvaged(const DBF4SALVAGE& found) { (void)found; }
  virtual void TrailingBytes(std::int64_t offset, const char* bytes, std::size_t n) {
    (void)offset, (void)bytes, (void)n;
  }
  virtual void TrailingZeros(std::int64_t offset, std::int64_t n) { (void)offset, (void)n; }
  // `memoFile`: the memo file's name as it is on disk, without its directory.
  virtual void MemoFileFound(const char* memoFile) { (void)memoFile; }
  // The copy is complete and on disk: `sourceRecords` were read, `copyRecords` written. Not called for
  // a copy that failed.
  virtual void CopyEnded(long sourceRecords, long copyRecords) { (void)sourceRecords, (void)copyRecords; }
  // A file the run wrote could not be given the owner, group and bits it should have (`wanted`, as
  // DBOwnerText gives them); `now` is what it has. Told once per file (DBDatabase::GiveOwner), also
  // outside a copy.
  virtual void OwnerNotKept(const char* path, const std::string& wanted, const std::string& now) {
    (void)path, (void)wanted, (void)now;
  }
};

// Whoever reads a table's records along with a scan (DBDatabase::ScanTable), so that the table is
// read once for both purposes. Begin is told the open table before its first record; Record each
// record as it was read, before the compaction's steps look at it: the table's record buffer holds
// its bytes as they are in the file, and its record number is the current one (records come in
// order, 1 to the last); End is told once the pass is over, `complete` when every record was read,
// while the table is still open. Nothing is told when the table cannot be opened.
class DBRecordReader {
 public:
  virtual ~DBRecordReader() = default;
  virtual void Begin(TABLE4* table) = 0;
  virtual void Record(TABLE4* table) = 0;
  virtual void End(TABLE4* table, bool complete) = 0;
};

// The line that says what a salvage read, in English (the account's words, and the English text of
// the operator's message): "logs.dbf: the header counts 120 records, the file holds 70 whole records
// and 9 bytes; 70 records read, 9 bytes listed below".
std::string DBSalvageCountText(const char* table, const DBF4SALVAGE& found);
// "logs.dbf: the header announces no memo file; logs.fpt is used".
std::string DBSalvageMemoText(const char* table, const char* memoFile);
