// Installing a compacted table by copying its files in large blocks.
//
// The scratch table the compaction writes is already what the record by record copy makes of it,
// but for the date of the last update in the data file's header. So the install copies both files
// whole (inside the kernel where it can) and stamps the date -- but only after one sequential pass
// over both files showed that the record copy would indeed write these bytes. What that pass checks
// is a matter of the file formats and stands with them in the engine (engine/data4blockcopy.h).
//
// Anything else (a deleted record, an unreadable or out-of-order memo, a different layout) leaves
// the copy to the record path, which handles it as it always does.
#include <cstring>
#include <string>
#include <vector>

#include "app/db_session.h"
#include "app/progress_display.h"
#include "db/database.h"
#include "db/date_repair.h"
#include "db/flush_stats.h"
#include "db/table_copy.h"
#include "engine/data4blockcopy.h"
#include "engine/data4copy.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "table/table_fields.h"

namespace {

// The scratch table is read this once and removed after the install: its pages are given up behind
// the copy, every this many bytes, instead of staying in memory beside those of the new table.
constexpr std::uint64_t kCopyStep = std::uint64_t{64} << 20;

using BlockCopy = DBDatabase::BlockCopy;

// A platform file closed when the scope ends.
class Handle {
 public:
  Handle() = default;
  ~Handle() { (void)plat_close(file); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  PlatFile* file = nullptr;
};

bool readAll(PlatFile* f, std::vector<std::uint8_t>& out) {
  std::uint64_t size = 0;
  if (plat_size(f, &size) != PlatErr::none || size > (std::uint64_t{1} << 24)) return false;
  out.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  return plat_read_at(f, 0, out.data(), out.size(), &got) == PlatErr::none && got == out.size();
}

// Takes the source's shape and creates the new table exactly as the record copy creates it: its
// header (today's date) and end bytes are what the copied files must show. The engine lets go of
// the source on return: its files are read directly from there on.
BlockCopy takeShape(DBDatabase& db, const char* destination, const char* source,
                    DATA4BLOCKSHAPE* shape) {
  DBTableFields from(&db, source, dbtable::kNoIndex);
  if (!from.isOpen()) return BlockCopy::failed;  // the open reported why
  if (!d4blockShape(from.data, shape)) return BlockCopy::notSame;
  if (DBCreateTableLike(db, destination, from.data) != 0) return BlockCopy::failed;  // reported
  return BlockCopy::copied;
}

// Opens the source's files for reading. False when they cannot be opened: the record copy opens
// them through the engine and reports.
bool openSource(const DATA4BLOCKSHAPE& shape, Handle& data, Handle& memo, DATA4BLOCKFILES* files) {
  if (plat_open(shape.dataPath.c_str(), PlatAccess::read, PlatShare::read, &data.file) != PlatErr::none ||
      (!shape.memoPath.empty() &&
       plat_open(shape.memoPath.c_str(), PlatAccess::read, PlatShare::read, &memo.file) != PlatErr::none)) {
    return false;
  }
  files->data = data.file;
  files->memo = memo.file;
  return plat_size(data.file, &files->dataLen) == PlatErr::none &&
         (memo.file == nullptr || plat_size(memo.file, &files->memoLen) == PlatErr::none);
}

bool progressStep(void* display) {
  return static_cast<Corvel::Session::ProgressDisplay*>(display)->Step();
}

// The new table's files, opened to take the copy, and their bytes as the record copy created them.
struct Target {
  std::string dataPath, memoPath;
  Handle data, memo;
  std::vector<std::uint8_t> fresh, freshMemo;
};

// Opens the new table's files. failed after a message about the data file; notSame when the memo
// file cannot be read.
BlockCopy openTarget(DBSession* session, bool withMemo, Target& t) {
  if (plat_open(t.dataPath.c_str(), PlatAccess::read_write, PlatShare::none, &t.data.file) !=
          PlatErr::none ||
      !readAll(t.data.file, t.fresh)) {
    session->ReportSystemError(t.dataPath.c_str());
    return BlockCopy::failed;
  }
  if (!withMemo) return BlockCopy::copied;
  t.memoPath = dfile4memoPath(t.dataPath.c_str());  // the memo file of the new table
  if (plat_open(t.memoPath.c_str(), PlatAccess::read_write, PlatShare::none, &t.memo.file) !=
          PlatErr::none ||
      !readAll(t.memo.file, t.freshMemo)) {
    return BlockCopy::notSame;
  }
  return BlockCopy::copied;
}

// The copy: both files whole, the memo file first, then the new table's date and its reserved
// bytes (without the scratch table's whole-copy mark). Until the data file is copied the new table
// holds no record, and a data file that holds all its records has all its memos: an interrupted
// install is always a table with fewer records than the scratch table (see the repair procedure).
bool copyWhole(DBSession* session, const DATA4BLOCKFILES& files, Target& t) {
  PlatErr e = PlatErr::none;
  if (t.memo.file != nullptr) {
    e = plat_copy_range_releasing(files.memo, 0, t.memo.file, 0, files.memoLen, kCopyStep);
    if (e == PlatErr::none) e = plat_set_size(t.memo.file, files.memoLen);
    if (e != PlatErr::none) {
      session->ReportSystemError(t.memoPath.c_str());
      return false;
    }
  }
  e = plat_copy_range_releasing(files.data, 0, t.data.file, 0, files.dataLen, kCopyStep);
  if (e == PlatErr::none) e = plat_set_size(t.data.file, files.dataLen);
  if (e == PlatErr::none) e = dfile4blockStamp(t.data.file, t.fresh);
  if (e != PlatErr::none) {
    session->ReportSystemError(t.dataPath.c_str());
    return false;
  }
  return true;
}

// Hands the copy to the device: its writing started (the caller flushes), or flushed with its
// directory entry.
bool flushCopy(DBSession* session, DBDatabase::InstallFlush flush, Target& t) {
  if (flush == DBDatabase::InstallFlush::byCaller) {
    plat_start_writeback(t.data.file);
    if (t.memo.file != nullptr) plat_start_writeback(t.memo.file);
    return true;
  }
  const DBFlushTimer timer;
  const char* failedPath = nullptr;
  if (plat_flush(t.data.file) != PlatErr::none)
    failedPath = t.dataPath.c_str();
  else if (t.memo.file != nullptr && plat_flush(t.memo.file) != PlatErr::none)
    failedPath = t.memoPath.c_str();
  else if (plat_sync_directory_of(t.dataPath.c_str()) != PlatErr::none)
    failedPath = t.dataPath.c_str();
  if (failedPath != nullptr) {
    session->ReportSystemError(failedPath);
    return false;
  }
  return true;
}

}  // namespace

DBDatabase::BlockCopy DBDatabase::BlockCopyTable(const char* destination, const char* source,
                                                 InstallFlush flush) {
  if (!exclusiveUse())
    return BlockCopy::notSame;  // another program might change the files under us
  DATA4BLOCKSHAPE shape;
  if (const BlockCopy taken = takeShape(*this, destination, source, &shape);
      taken != BlockCopy::copied)
    return taken;
  if (!d4blockShapeFits(shape)) return BlockCopy::notSame;

  Corvel::Session::ProgressDisplay* display = session->GetProgressDisplay();
  if (display != nullptr) (void)display->Start(static_cast<int>(shape.count));

  Handle data, memo;
  DATA4BLOCKFILES files;
  if (!openSource(shape, data, memo, &files)) return BlockCopy::notSame;
  DATA4BLOCKSCAN scan;
  scan.repairDate = DBRepairDate;
  if (display != nullptr) {
    scan.step = progressStep;
    scan.stepContext = display;
  }
  switch (dfile4blockScan(shape, files, &scan)) {
    case Block4Scan::same:
      break;
    case Block4Scan::stopped:
      return BlockCopy::failed;  // asked to stop
    case Block4Scan::notSame:
      return BlockCopy::notSame;
  }

  Target target;
  target.dataPath =
      destination[0] == '/' ? std::string(destination) : std::string(Path()) + "/" + destination;
  if (const BlockCopy opened = openTarget(session, files.memo != nullptr, target);
      opened != BlockCopy::copied)
    return opened;
  if (!dfile4blockSameData(shape, files, target.fresh) ||
      (files.memo != nullptr && !dfile4blockSameMemo(shape, files, scan, target.freshMemo)))
    return BlockCopy::notSame;
  if (!copyWhole(session, files, target) || !flushCopy(session, flush, target))
    return BlockCopy::failed;
  return BlockCopy::copied;
}

bool DBDatabase::InstallTable(const char* destination, const char* source, InstallFlush flush) {
  switch (BlockCopyTable(destination, source, flush)) {
    case BlockCopy::copied: return true;
    case BlockCopy::failed: return false;
    case BlockCopy::notSame: break;
  }
  return CopyTable(destination, source, nullptr, CopySource::asIs);
}
