// Compacting a table: copying it record by record into a new table of exactly the same record layout,
// leaving out deleted records, moving memo contents into the new memo file, repairing damaged dates and
// emptying memo fields whose contents cannot be read.
//
// Layout. The new table is written from the source's own header and field descriptors
// (dfile4createLike): the same version byte, field widths and offsets, the null-flags field and the
// memo reference width (10 digits, or 4 binary bytes in the extended layout). A record is copied as a
// whole, so every field's bytes land where they stood; only the memo references are replaced by the new
// memo file's blocks. A table made by an ordinary create would force its own widths (dates 8, logicals
// 1, memo references 10 bytes) and shift every later field of a source that differs. Before the first
// record the new table's fields are compared with the source's, and a difference stops the copy.
//
// Records. Byte 0 of a record is its deletion mark: "*" deleted, a blank live. A record with any other
// mark (0x00, "#": damage) is not taken for deleted: it is kept, written with a blank and reported.
// Records are appended in source order, so the copy numbers the surviving records 1, 2, 3, ...
//
// Memo fields are every field the engine reads through the memo file: text (M), binary and general
// (G) memos alike. A memo is copied as it is: its block type (other programs keep arrays, numbers,
// dates and logicals in memo fields, each with a type of its own), its length -- a memo of length 0
// is a value of its own and keeps a reference -- and its bytes. A memo that cannot be read leaves
// the copy's field empty, with a message.
//
// Every change the copy makes is announced through one DBCopyObserver call (table_copy.h), made from
// one place each: dropRecord, keepDamagedMark, copyMemos, repairDates.
//
// A scan (DBDatabase::ScanTable, for the check of a database) is the same compaction without its new
// table: the same open, the same steps for each record and the same events, the new record built in
// a buffer of its own; nothing is created or written, and the copy's record numbers are counted.
//
// Durability: the copy counts as made only after the new data file and memo file were flushed to
// the device and the directory that holds them was synced. The repair relies on this: it records
// that a step is done only after the step's copy is safely on disk, because the next step replaces
// the file the copy was made from.
#include "db/table_copy.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/db_session.h"
#include "app/engine_settings.h"
#include "app/error.h"
#include "app/error_engine.h"
#include "app/progress_display.h"
#include "db/database.h"
#include "db/date_repair.h"
#include "db/file_ownership.h"
#include "db/flush_stats.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "table/table.h"
#include "table/table_fields.h"

namespace {

constexpr unsigned kOpenReadOnlyNoIndex = dbtable::kOpenReadOnly | dbtable::kNoIndex;
// The operator's messages of a salvage; the account writes the same words (without the "*").
constexpr const char kSalvageCountKey[] =
    "*%s: the header counts %s records, the file holds %s whole records and %s bytes; %s records "
    "read, %s "
    "bytes listed below";
constexpr const char kSalvageMemoKey[] = "*%s: the header announces no memo file; %s is used";
constexpr std::uint32_t kTrailingLine = 1024;  // trailing bytes told (and listed) at a time
constexpr std::uint32_t kTrailingWindow = 64 * kTrailingLine;  // and read at a time
constexpr int kStopRequested = -1410;              // the progress display asked to stop
constexpr int kDateWidth = 8;                      // CCYYMMDD: the only date form the repair knows
constexpr long kWriteBehindRecords = 65536;        // records copied between hints to write behind
                                                   // (and to release what was read)

// The full path of a table name given relative to the database directory (or absolute).
std::string tablePath(DBDatabase& db, const char* name) {
  if (name[0] == '/') return name;
  return std::string(db.Path()) + "/" + name;
}

// Whether the new table cuts its records into exactly the source's fields.
bool sameLayout(TABLE4* a, TABLE4* b) {
  const TABLEFILE4* fa = a->dataFile;
  const TABLEFILE4* fb = b->dataFile;
  std::uint8_t version = 0;
  std::uint8_t flags = 0;
  dfile4versionOfCopy(fa, &version, &flags);
  if (fa->recWidth != fb->recWidth || fa->nFields != fb->nFields || version != fb->header.version ||
      (fa->memoFile == nullptr) != (fb->memoFile == nullptr)) {
    return false;
  }
  for (int i = 0; i < fa->nFields; ++i) {
    const FIELDREF4& x = a->fields[i];
    const FIELDREF4& y = b->fields[i];
    if (std::strcmp(x.name, y.name) != 0 || x.type != y.type || x.len != y.len || x.dec != y.dec ||
        x.offset != y.offset || x.null != y.null || x.binary != y.binary ||
        (x.memo == nullptr) != (y.memo == nullptr)) {
      return false;
    }
  }
  return true;
}

// The fields the copy treats specially, as field numbers (0-based) into both tables.
struct CopyFields {
  std::vector<int> memos;  // every field with a memo entry: M, G and binary memos
  std::vector<int> dates;  // type D of the width the date repair works on
};

CopyFields copyFieldsOf(TABLE4* source) {
  CopyFields fields;
  for (int i = 0; i < source->dataFile->nFields; ++i) {
    const FIELDREF4& f = source->fields[i];
    if (f.memo != nullptr) fields.memos.push_back(i);
    if (f.type == 'D' && f.len == kDateWidth) fields.dates.push_back(i);
  }
  return fields;
}

// Why the memo of a field could not be read, for whoever keeps an account of the copy.
DBMemoDiscard discardReason(FIELDREF4* field) {
  switch (f4memoCheck(field)) {
    case MemoFault::not_a_block: return DBMemoDiscard::notABlock;
    case MemoFault::block_past_end: return DBMemoDiscard::blockPastEnd;
    case MemoFault::length_past_end: return DBMemoDiscard::lengthPastEnd;
    case MemoFault::none:
    case MemoFault::read_failed: break;
  }
  return DBMemoDiscard::unreadable;
}

// The observer the copy itself always has: it writes the operator's messages, and passes every event
// on to the caller's observer.
class CopyEvents : public DBCopyObserver {
 public:
  // `session` null: nothing is said to the operator (a scan, whose caller reports the events).
  CopyEvents(DBSession* session, const char* source, DBCopyObserver* next)
      : session_(session), source_(source), next_(next) {}

  void RecordDropped(long sourceRecord) override {
    if (next_ != nullptr) next_->RecordDropped(sourceRecord);
  }
  void DeletionMarkRepaired(long sourceRecord, long copyRecord, char mark) override {
    if (session_ != nullptr) {
      delete (new Corvel::Session::Error_Printf(
                  session_,
                  "*Record %d of %s has a damaged deletion mark; it was kept as a live record",
                  static_cast<int>(sourceRecord), source_))
          ->Report();
    }
    if (next_ != nullptr) next_->DeletionMarkRepaired(sourceRecord, copyRecord, mark);
  }
  void DateRepaired(long sourceRecord, long copyRecord, const FIELDREF4& field, const char* stored,
                    const char* written, int width) override {
    if (next_ != nullptr) next_->DateRepaired(sourceRecord, copyRecord, field, stored, written, width);
  }
  void MemoDiscarded(long sourceRecord, long copyRecord, const FIELDREF4& field,
                     DBMemoDiscard reason) override {
    if (session_ != nullptr) {
      delete (
          new Corvel::Session::Error_Printf(
              session_,
              "Invalid data in field %s.%s, record number %d; field contents have been discarded.",
              source_, static_cast<const char*>(field.name), static_cast<int>(sourceRecord)))
          ->Report();
    }
    if (next_ != nullptr) next_->MemoDiscarded(sourceRecord, copyRecord, field, reason);
  }
  void RecordsSalvaged(const DBF4SALVAGE& found) override {
    const std::string n[] = {std::to_string(found.headerCount), std::to_string(found.wholeRecords),
                             std::to_string(found.partialBytes), std::to_string(found.records),
                             std::to_string(found.trailingBytes)};
    if (session_ != nullptr) {
      delete (new Corvel::Session::Error_Printf(session_, kSalvageCountKey, source_, n[0], n[1],
                                                n[2], n[3], n[4]))
          ->Report();
    }
    if (next_ != nullptr) next_->RecordsSalvaged(found);
  }
  void TrailingBytes(std::int64_t offset, const char* bytes, std::size_t n) override {
    if (next_ != nullptr) next_->TrailingBytes(offset, bytes, n);
  }
  void TrailingZeros(std::int64_t offset, std::int64_t n) override {
    if (next_ != nullptr) next_->TrailingZeros(offset, n);
  }
  void MemoFileFound(const char* memoFile) override {
    if (session_ != nullptr) {
      delete (new Corvel::Session::Error_Printf(session_, kSalvageMemoKey, source_, memoFile))
          ->Report();
    }
    if (next_ != nullptr) next_->MemoFileFound(memoFile);
  }
  void CopyEnded(long sourceRecords, long copyRecords) override {
    if (next_ != nullptr) next_->CopyEnded(sourceRecords, copyRecords);
  }

 private:
  DBSession* session_;
  const char* source_;
  DBCopyObserver* next_;
};

// One compaction: the two open tables and the steps of a record's copy. Without a destination it
// is a scan: every record goes through the same steps and the same events are told, but the new
// record is built in a buffer of its own and nothing is written anywhere.
class Compaction {
 public:
  Compaction(TABLE4* source, TABLE4* destination, DBCopyObserver& events)
      : src_(source), dst_(destination), events_(events), fields_(copyFieldsOf(source)) {
    if (dst_ == nullptr) record_.resize(static_cast<std::size_t>(src_->dataFile->recWidth));
  }

  // Copies the current source record (or leaves it out). 0 or the engine's result.
  int copyCurrent() {
    const char mark = src_->record[0];
    if (mark == static_cast<char>(kDbfRecordDeleted)) return dropRecord();
    if (dst_ != nullptr) {
      const int rc = d4appendStart(dst_);
      if (rc != 0) return rc;
    }
    char* out = dst_ != nullptr ? dst_->record : record_.data();
    std::memcpy(out, src_->record, static_cast<std::size_t>(src_->dataFile->recWidth));
    out[0] = static_cast<char>(kDbfRecordLive);
    int rc = copyMemos();
    if (rc != 0) return rc;
    repairDates(out);
    if (dst_ != nullptr) {
      rc = d4append(dst_);
      if (rc != 0) return rc;
    } else {
      ++scanned_;
    }
    flushPending();
    if (mark != static_cast<char>(kDbfRecordLive)) keepDamagedMark(mark);
    return 0;
  }

  // The records the copy holds so far.
  long copyRecords() const { return dst_ != nullptr ? d4recNo(dst_) : scanned_; }

 private:
  // The events of a record that name the copy's record number are told once it was appended.
  struct Pending {
    int field;
    DBMemoDiscard reason;
  };
  struct PendingDate {
    int field;
    char stored[kDateWidth];
    char written[kDateWidth];
  };

  int dropRecord() {
    events_.RecordDropped(d4recNo(src_));
    return 0;
  }

  void keepDamagedMark(char mark) {
    events_.DeletionMarkRepaired(d4recNo(src_), copyRecords(), mark);
  }

  // Gives each memo field of the new record its own copy of the memo, written into the new memo file
  // when the record is appended. The copied reference points into the old memo file: it is cleared first.
  int copyMemos() {
    discarded_.clear();
    const bool hasMemoFile = src_->dataFile->memoFile != nullptr;
    for (const int i : fields_.memos) {
      FIELDREF4* in = &src_->fields[i];
      FIELDREF4* out = dst_ != nullptr ? &dst_->fields[i] : nullptr;
      if (out != nullptr) f4memoRefSet(out, 0);
      if (!hasMemoFile) {
        if (f4memoRef(in) != 0) discarded_.push_back({i, DBMemoDiscard::noMemoFile});
        continue;
      }
      if (f4memoRead(in) < 0) {
        // The context keeps no error for a damaged memo: the copy goes on with the next field.
        if (src_->context->errorCode < 0) src_->context->errorCode = 0;
        discarded_.push_back({i, discardReason(in)});
        continue;
      }
      // The memo goes over as it is: its type (another program's array, number or date is no text)
      // and its length, 0 included (an empty memo is a value, such as a false logical, and keeps
      // its reference).
      if (out == nullptr || f4memoRef(in) <= 0) continue;  // nothing to write, or no memo
      if (f4memoAssignTyped(out, f4memoPtr(in), f4memoLen(in), f4memoType(in)) < 0) {
        return code4inError(dst_->context) ? dst_->context->errorCode : -1;
      }
    }
    return 0;
  }

  // `record`: the new record (the two tables cut their records alike).
  void repairDates(char* record) {
    dates_.clear();
    for (const int i : fields_.dates) {
      char* date = record + src_->fields[i].offset;
      PendingDate d{i, {}, {}};
      std::memcpy(d.stored, date, kDateWidth);
      DBRepairDate(date);
      std::memcpy(d.written, date, kDateWidth);
      if (std::memcmp(d.stored, d.written, kDateWidth) != 0) dates_.push_back(d);
    }
  }

  void flushPending() {
    const long from = d4recNo(src_);
    const long to = copyRecords();
    for (const Pending& p : discarded_) events_.MemoDiscarded(from, to, src_->fields[p.field], p.reason);
    for (const PendingDate& d : dates_) {
      events_.DateRepaired(from, to, src_->fields[d.field], d.stored, d.written, kDateWidth);
    }
  }

  TABLE4* src_;
  TABLE4* dst_;
  DBCopyObserver& events_;
  CopyFields fields_;
  std::vector<Pending> discarded_;
  std::vector<PendingDate> dates_;
  std::vector<char> record_;  // a scan's new record
  long scanned_ = 0;          // a scan's records kept so far
};

// The file name of a path, without its directory.
const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Tells what the salvaging open of the source read otherwise than its header says: the records, the
// bytes after them that are no records (read kTrailingLine at a time, runs of zeros together), the
// memo file found by the fields. 0, or the engine's read error (raised).
int tellSalvage(TABLE4* source, DBCopyObserver& events) {
  const DBF4SALVAGE* found = d4salvage(source);
  if (found == nullptr) return 0;
  if (found->countDisagrees) {
    events.RecordsSalvaged(*found);
    std::vector<char> window(kTrailingWindow);
    std::int64_t zerosAt = 0;
    std::int64_t zeros = 0;
    const std::int64_t end = found->trailingAt + found->trailingBytes;
    for (std::int64_t at = found->trailingAt; at < end;) {
      const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(kTrailingWindow, end - at));
      const int rc = d4salvageReadBytes(source, at, window.data(), n);
      if (rc != 0) return rc;
      for (std::uint32_t from = 0; from < n; from += kTrailingLine) {
        const char* bytes = window.data() + from;
        const std::uint32_t len = std::min(kTrailingLine, n - from);
        if (std::all_of(bytes, bytes + len, [](char c) { return c == 0; })) {
          if (zeros == 0) zerosAt = at + from;
          zeros += len;
          continue;
        }
        if (zeros > 0) events.TrailingZeros(zerosAt, zeros);
        zeros = 0;
        events.TrailingBytes(at + from, bytes, len);
      }
      at += n;
    }
    if (zeros > 0) events.TrailingZeros(zerosAt, zeros);
  }
  if (found->memoUnannounced && source->dataFile->memoFile != nullptr) {
    const DISKFILE4& memo = source->dataFile->memoFile->file;
    events.MemoFileFound(baseName(memo.displayName != nullptr ? memo.displayName : memo.name));
  }
  return 0;
}

// The pass over the source's records, from the first to the end, each through the compaction;
// with a progress display, one step a record (it may ask to stop). r4eof when every record was
// taken, else the first failure (kStopRequested when the display asked to stop).
//
// With a copy (`dst`), the device writes behind it: the copy is flushed at its end, and letting the
// device write meanwhile makes that flush short instead of writing the whole table at once. The
// source is read this once: the memory holding what lies behind goes to the copy's own pages
// instead of to fresh memory (or other programs' cached files), so a copy needs little more memory
// than one table. Without a copy (a scan) the table stays in the system's cache as it is: a scan
// writes nothing that needs the memory, and whoever reads the table next (the application, the
// repair that follows) finds it there. `along`, when given, is handed each record before the
// compaction's steps look at it.
int eachRecord(TABLE4* src, TABLE4* dst, Compaction& compaction,
               Corvel::Session::ProgressDisplay* display, DBRecordReader* along) {
  int rc = d4top(src);
  long taken = 0;
  while (rc == 0) {
    if (display != nullptr && !display->Step()) return kStopRequested;
    if (along != nullptr) along->Record(src);
    rc = compaction.copyCurrent();
    if (rc != 0) return rc;
    if (dst != nullptr && ++taken % kWriteBehindRecords == 0) {
      d4startWriteback(dst);
      d4releaseReadBehind(src);
    }
    rc = d4skip(src, 1);
  }
  return rc;
}

}  // namespace

std::string DBSalvageCountText(const char* table, const DBF4SALVAGE& found) {
  return std::string(table) + ": the header counts " + std::to_string(found.headerCount) +
         " records, the file holds " + std::to_string(found.wholeRecords) + " whole records and " +
         std::to_string(found.partialBytes) + " bytes; " + std::to_string(found.records) +
         " records read, " + std::to_string(found.trailingBytes) + " bytes listed below";
}

std::string DBSalvageMemoText(const char* table, const char* memoFile) {
  return std::string(table) + ": the header announces no memo file; " + memoFile + " is used";
}

int DBCreateTableLike(DBDatabase& db, const char* destination, TABLE4* source) {
  CODE4* c4 = source->context;
  const std::string path = tablePath(db, destination);
  // The files replaced keep what they had; new ones take it from their table: the data file from
  // the table it is made from, the memo file from its data file.
  const std::string memoPath = DBSiblingPath(path, ".fpt");
  const DBFileOwner dataBefore = db.IntendedOwner(path);
  const DBFileOwner memoBefore = db.IntendedOwner(memoPath);
  const char* sourcePath = source->dataFile->file.displayName;
  const DBFileOwner dataOwner =
      dataBefore.known || sourcePath == nullptr ? dataBefore : db.IntendedOwner(sourcePath);
  int rc = 0;
  {
    const EngineSettings saved(c4);
    c4->shareMode = db.exclusiveUse() ? 1 : 0;
    c4->noOverwrite = 0;
    c4->readOnly = 0;
    rc = dfile4createLike(c4, path.c_str(), source);
  }
  if (rc == 0) {
    db.GiveOwner(path, dataOwner);
    if (source->dataFile->memoFile != nullptr)
      db.GiveOwner(memoPath, memoBefore.known ? memoBefore : dataOwner);
  }
  return rc;
}

const char* DBMemoDiscardText(DBMemoDiscard reason) {
  switch (reason) {
    case DBMemoDiscard::noMemoFile: return "the table has no memo file";
    case DBMemoDiscard::blockPastEnd: return "block past the end of the memo file";
    case DBMemoDiscard::lengthPastEnd: return "length past the end of the memo file";
    case DBMemoDiscard::notABlock: return "reference is not a block number";
    case DBMemoDiscard::unreadable: break;
  }
  return "memo file could not be read";
}

bool DBDatabase::CopyTable(const char* destination, const char* source) {
  return CopyTable(destination, source, nullptr);
}

bool DBDatabase::CopyTable(const char* destination, const char* source, DBCopyObserver* observer,
                           CopySource sourceKind) {
  const unsigned salvage = sourceKind == CopySource::salvaged ? dbtable::kSalvage : 0u;
  DBTableFields from(this, source, (exclusiveUse() ? dbtable::kNoIndex : kOpenReadOnlyNoIndex) | salvage);
  if (!from.isOpen()) return false;  // the open reported why
  TABLE4* src = from.data;
  CopyEvents events(session, source, observer);
  if (tellSalvage(src, events) != 0) return false;  // the engine reported the read error
  Corvel::Session::ProgressDisplay* display = session->GetProgressDisplay();
  if (display != nullptr) (void)display->Start(static_cast<int>(d4recCount(src)));

  if (DBCreateTableLike(*this, destination, src) != 0) return false;  // the engine reported why
  DBTableFields to(this, destination, dbtable::kNoIndex);
  if (!to.isOpen()) return false;
  TABLE4* dst = to.data;
  if (!sameLayout(src, dst)) {
    delete (new Corvel::Session::Error_Printf(session, "*The record layout of %s cannot be reproduced in %s",
                                              source, destination))
        ->Report();
    return false;
  }

  Compaction compaction(src, dst, events);
  int rc = eachRecord(src, dst, compaction, display, nullptr);

  if (rc == r4eof) {
    const DBFlushTimer timer;
    rc = d4flushData(dst);
    if (rc == 0) {
      const std::string path = tablePath(*this, destination);
      if (plat_sync_directory_of(path.c_str()) != PlatErr::none) {
        session->ReportSystemError(path.c_str());
        rc = -1;
      }
    }
  }
  if (rc == 0) events.CopyEnded(d4recCount(src), d4recCount(dst));
  if (rc > 0) delete (new DBSession::Error_Engine(session, rc, 0, nullptr, nullptr, nullptr))->Report();
  return rc == 0;  // both tables are closed as they go out of scope: the destination first
}

bool DBDatabase::ScanTable(const char* source, DBCopyObserver* observer, DBRecordReader* along) {
  DBTableFields from(this, source, kOpenReadOnlyNoIndex | dbtable::kSalvage);
  if (!from.isOpen()) return false;  // the open reported why
  TABLE4* src = from.data;
  CopyEvents events(nullptr, source, observer);
  if (tellSalvage(src, events) != 0) return false;  // the engine reported the read error
  Corvel::Session::ProgressDisplay* display = session->GetProgressDisplay();
  if (display != nullptr) (void)display->Start(static_cast<int>(d4recCount(src)));
  Compaction compaction(src, nullptr, events);
  if (along != nullptr) along->Begin(src);
  int rc = eachRecord(src, nullptr, compaction, display, along);
  if (rc == r4eof) rc = 0;
  if (along != nullptr) along->End(src, rc == 0);
  if (rc == 0) events.CopyEnded(d4recCount(src), compaction.copyRecords());
  if (rc > 0) {
    delete (new DBSession::Error_Engine(session, rc, 0, nullptr, nullptr, nullptr))->Report();
  }
  return rc == 0;
}
