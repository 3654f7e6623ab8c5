// Compacting a table: copying it record by record into a new table with the same fields, leaving out
// deleted records, moving memo texts into the new memo file, repairing damaged dates and emptying
// memo fields whose text cannot be read.
//
// The new table is created with the source's fields in the source's order (a trailing null-flags
// field left out), each with its normalised type: 'C' binary -> 'Z', 'F' -> 'N', 'M' binary -> 'X'.
// Records keep their bytes: the record buffer is copied whole, then the memo references are replaced
// by the new table's own blocks and the date fields are repaired. Records are appended in source
// order, so the copy numbers the surviving records 1, 2, 3, ...
//
// Durability: the copy counts as made only after the new data file and memo file were flushed to
// the device and the directory that holds them was synced. The repair relies on this: it records
// that a step is done only after the step's copy is safely on disk, because the next step replaces
// the file the copy was made from.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/error.h"
#include "app/error_engine.h"
#include "app/progress_display.h"
#include "db/database.h"
#include "db/date_repair.h"
#include "db/flush_stats.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "table/table_fields.h"

namespace {

constexpr unsigned kOpenNoIndex = 0x400;          // open, without the production index
constexpr unsigned kOpenReadOnlyNoIndex = 0x409;  // open read-only, without the production index
constexpr unsigned kCreateReplacing = 0x406;      // create under the name, replacing, no index
constexpr int kStopRequested = -1410;              // the progress display asked to stop

// The destination's fields and the two lists of field numbers (0-based) the copy works through.
struct CopyLayout {
  std::vector<FIELDDEF4> fields;  // ended by a descriptor with a null name
  std::vector<int> memos;         // normalised type 'M'
  std::vector<int> dates;         // type 'D'
};

CopyLayout layoutOf(TABLE4* source) {
  CopyLayout layout;
  const int count = d4numFields(source);  // the null-flags field is not counted
  for (int j = 1; j <= count; ++j) {
    FIELDREF4* f = d4fieldJ(source, j);
    if (f == nullptr || (j == count && f->type == '0')) break;
    const int type = f4type(f);
    layout.fields.push_back({f->name, static_cast<short>(type), f->len, static_cast<short>(f->dec), 0});
    if (type == 'M') layout.memos.push_back(j - 1);
    if (type == 'D') layout.dates.push_back(j - 1);
  }
  layout.fields.push_back({nullptr, 0, 0, 0, 0});
  return layout;
}

// The full path of a table name given relative to the database directory (or absolute).
std::string tablePath(DBDatabase& db, const char* name) {
  if (name[0] == '/') return name;
  return std::string(db.Path()) + "/" + name;
}

}  // namespace

bool DBDatabase::CopyTable(const char* destination, const char* source) {
  DBTableFields from(this, source, exclusiveUse() ? kOpenNoIndex : kOpenReadOnlyNoIndex);
  if (!from.isOpen()) return false;  // the open reported why
  TABLE4* src = from.data;
  Corvel::Session::ProgressDisplay* display = session->GetProgressDisplay();
  if (display != nullptr) (void)display->Start(static_cast<int>(d4recCount(src)));

  CopyLayout layout = layoutOf(src);
  // The new memo file keeps the source's block size: memo texts take as much room as they did, and a
  // table with small memos is not blown up by large blocks.
  CODE4* c4 = src->context;
  const int blockSize = c4->memoBlockSize;
  if (src->dataFile->memoFile != nullptr) c4->memoBlockSize = src->dataFile->memoFile->blockSize;
  DBTableFields to(this, destination, kCreateReplacing, layout.fields.data(), nullptr, nullptr, nullptr);
  c4->memoBlockSize = blockSize;
  if (!to.isOpen()) return false;
  TABLE4* dst = to.data;
  // A trailing null-flags field of the source has no place in the new record.
  const std::size_t width =
      static_cast<std::size_t>(std::min(src->dataFile->recWidth, dst->dataFile->recWidth));

  int rc = d4top(src);
  while (rc == 0) {
    if (display != nullptr && !display->Step()) {
      rc = kStopRequested;
      break;
    }
    if (src->record[0] == ' ') {
      rc = d4appendStart(dst);
      if (rc != 0) break;
      std::memcpy(dst->record, src->record, width);
      for (const int i : layout.memos) {
        FIELDREF4* in = &src->fields[i];
        FIELDREF4* out = &dst->fields[i];
        f4assignLong(out, 0);  // the copied reference points into the old memo file
        if (f4memoRead(in) < 0) {
          delete (new Corvel::Session::Error_Printf(
                      session,
                      "Invalid data in field %s.%s, record number %d; field contents have been discarded.",
                      source, static_cast<const char*>(in->name), static_cast<int>(d4recNo(src))))
              ->Report();
          continue;
        }
        const std::uint32_t length = f4memoLen(in);
        if (length > 0 && f4memoAssignN(out, f4memoPtr(in), length) < 0) {
          rc = code4inError(dst->context) ? dst->context->errorCode : -1;
          break;
        }
      }
      if (rc != 0) break;
      for (const int i : layout.dates) DBRepairDate(dst->record + dst->fields[i].offset);
      rc = d4append(dst);
      if (rc != 0) break;
    }
    rc = d4skip(src, 1);
  }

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
  if (rc > 0) delete (new DBSession::Error_Engine(session, rc, 0, nullptr, nullptr, nullptr))->Report();
  return rc == 0;  // both tables are closed as they go out of scope: the destination first
}
