// Installing a compacted table by copying its files in large blocks.
//
// The scratch table the compaction writes is already what the record by record copy makes of it:
// every record live, every date repaired, every memo written in record order into a fresh memo
// file, each with the type and the length it had. Copying that table record by record again writes
// the same bytes, except for the date of the last update in the data file's header. So the install
// copies both files whole (inside the kernel where it can) and stamps the date -- but only after
// one sequential pass over both files showed that the record copy would indeed write these bytes:
//
//   - the data file: the header equals that of the table the record copy creates (the source's own
//     layout) in all but the date (bytes 1 to 3), the records fill the file up to the same end bytes that the new
//     table has after its header, and the record count says how many there are;
//   - every record is live (first byte blank), and each date field reads the same after repair;
//   - each memo field either holds exactly what the record copy writes for no memo (blanks, or zero
//     in a four-byte reference) or refers to the next memo of the memo file, which starts right after
//     the header or the memo before, has a length (0 included) that stays inside the file, and
//     whose last block is zero after the contents. Its type may be any: the record copy writes the
//     type it reads, and a memo of length 0 as one of its own, so the block header it writes is
//     the one it read, byte for byte;
//   - the memo file's header equals that of the new table's memo file but for the next free block,
//     which is the end of the last memo; the file ends there (or with the new file's length when
//     there are no memos).
//
// Anything else (a deleted record, an unreadable or out-of-order memo, a different layout) leaves
// the copy to the record path, which handles it as it always does.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/db_session.h"
#include "app/progress_display.h"
#include "db/database.h"
#include "db/date_repair.h"
#include "db/flush_stats.h"
#include "db/table_copy.h"
#include "engine/bytes.h"
#include "engine/conv4.h"
#include "engine/dbf_format.h"
#include "engine/engine.h"
#include "engine/memo_format.h"
#include "platform/platform.h"
#include "table/table_fields.h"

namespace {

constexpr unsigned kOpenNoIndex = 0x400;          // open, without the production index
constexpr std::size_t kWindow = std::size_t{1} << 20;  // bytes read at a time
// The scratch table is read this once and removed after the install: its pages are given up behind
// the copy, every this many bytes, instead of staying in memory beside those of the new table.
constexpr std::uint64_t kCopyStep = std::uint64_t{64} << 20;
constexpr std::size_t kDateOff = 1;                // header bytes 1 to 3: date of the last update
constexpr std::size_t kDateLen = 3;
constexpr std::size_t kCountOff = 4;               // header bytes 4 to 7: record count

// What the check needs to know of the source table, taken while the engine has it open.
struct SourceShape {
  std::vector<int> memoOffsets, memoLengths;  // memo fields ('M'), their offsets and widths
  std::vector<int> dateOffsets;               // date fields
  bool otherMemo = false;                     // a memo-like field the record copy does not move
  std::uint64_t headerLen = 0, recWidth = 0, count = 0;
  int blockSize = 0;                          // memo block size; 0 without a memo file
  std::string dataPath, memoPath;
};

// A forward-moving window over a file: bytes at increasing positions, read kWindow at a time.
class Window {
 public:
  explicit Window(PlatFile* f) : file_(f), bytes_(kWindow) {}
  // The len bytes at pos (len <= kWindow), or null when the file ends before them or a read failed
  // (failed() tells which).
  const std::uint8_t* at(std::uint64_t pos, std::size_t len) {
    if (pos < start_ || pos + len > start_ + held_) {
      std::size_t got = 0;
      if (plat_read_at(file_, pos, bytes_.data(), kWindow, &got) != PlatErr::none) {
        failed_ = true;
        return nullptr;
      }
      start_ = pos;
      held_ = got;
      if (len > held_) return nullptr;
    }
    return bytes_.data() + (pos - start_);
  }
  // Whether [pos, pos + len) holds only zero bytes (false also when it runs past the end).
  bool zeros(std::uint64_t pos, std::uint64_t len) {
    while (len > 0) {
      const std::size_t n = len < kWindow ? static_cast<std::size_t>(len) : kWindow;
      const std::uint8_t* p = at(pos, n);
      if (p == nullptr) return false;
      for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
      pos += n;
      len -= n;
    }
    return true;
  }
  bool failed() const { return failed_; }

 private:
  PlatFile* file_;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t start_ = 0;
  std::size_t held_ = 0;
  bool failed_ = false;
};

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

bool sameExcept(const std::uint8_t* a, const std::uint8_t* b, std::size_t len, std::size_t skipOff,
                std::size_t skipLen) {
  for (std::size_t i = 0; i < len; ++i)
    if (a[i] != b[i] && (i < skipOff || i >= skipOff + skipLen)) return false;
  return true;
}

}  // namespace

DBDatabase::BlockCopy DBDatabase::BlockCopyTable(const char* destination, const char* source,
                                                 InstallFlush flush) {
  if (!exclusiveUse()) return BlockCopy::notSame;  // another program might change the files under us
  SourceShape shape;
  {
    DBTableFields from(this, source, kOpenNoIndex);
    if (!from.isOpen()) return BlockCopy::failed;  // the open reported why
    TABLE4* src = from.data;
    TABLEFILE4* df = src->dataFile;
    const int count = d4numFields(src);
    for (int j = 1; j <= count; ++j) {
      FIELDREF4* f = d4fieldJ(src, j);
      if (f == nullptr || (j == count && f->type == '0')) break;
      const int type = f4type(f);
      if (type == 'M' && f->memo != nullptr) {
        shape.memoOffsets.push_back(static_cast<int>(f->offset));
        shape.memoLengths.push_back(f->len);
      } else if (f->memo != nullptr) {
        shape.otherMemo = true;  // binary and general memos: left to the record copy
      }
      if (type == 'D' && f->len == 8) shape.dateOffsets.push_back(static_cast<int>(f->offset));  // as repaired
    }
    const std::int32_t records = d4recCount(src);
    if (records < 0 || df->file.displayName == nullptr) return BlockCopy::notSame;
    shape.count = static_cast<std::uint64_t>(records);
    shape.headerLen = df->headerLen;
    shape.recWidth = static_cast<std::uint64_t>(df->recWidth);
    shape.dataPath = df->file.displayName;
    if (df->memoFile != nullptr) {
      if (df->memoFile->file.displayName == nullptr) return BlockCopy::notSame;
      shape.blockSize = df->memoFile->blockSize;
      shape.memoPath = df->memoFile->file.displayName;
    }
    // The new table exactly as the record copy creates it: its header (today's date) and end bytes
    // are what the copied files must show.
    if (DBCreateTableLike(*this, destination, src) != 0) return BlockCopy::failed;  // reported
  }  // the engine lets go of the source: its files are read directly from here on
  if (shape.otherMemo || (!shape.memoOffsets.empty() && shape.blockSize <= 0)) return BlockCopy::notSame;

  Corvel::Session::ProgressDisplay* display = session->GetProgressDisplay();
  if (display != nullptr) (void)display->Start(static_cast<int>(shape.count));

  Handle data, memo;
  if (plat_open(shape.dataPath.c_str(), PlatAccess::read, PlatShare::read, &data.file) != PlatErr::none ||
      (!shape.memoPath.empty() &&
       plat_open(shape.memoPath.c_str(), PlatAccess::read, PlatShare::read, &memo.file) != PlatErr::none)) {
    return BlockCopy::notSame;  // the record copy opens them through the engine and reports
  }
  std::uint64_t dataLen = 0, memoLen = 0;
  if (plat_size(data.file, &dataLen) != PlatErr::none ||
      (memo.file != nullptr && plat_size(memo.file, &memoLen) != PlatErr::none))
    return BlockCopy::notSame;
  const std::uint64_t recordsEnd = shape.headerLen + shape.count * shape.recWidth;
  if (shape.recWidth == 0 || shape.recWidth > kWindow || recordsEnd > dataLen) return BlockCopy::notSame;

  // One pass over the records and, alongside, over the memo chain.
  const std::int64_t bs = shape.blockSize;
  const std::uint64_t firstBlock =
      bs > 0 ? (static_cast<std::uint64_t>(kMemoHeaderSize) + static_cast<std::uint64_t>(bs) - 1) /
                   static_cast<std::uint64_t>(bs)
             : 0;
  std::uint64_t nextBlock = firstBlock;
  bool anyMemo = false;
  {
    Window records(data.file);
    std::unique_ptr<Window> memos = memo.file != nullptr ? std::make_unique<Window>(memo.file) : nullptr;
    char none[256];  // a field is at most 255 bytes wide
    char ref[256];
    for (std::uint64_t r = 0; r < shape.count; ++r) {
      if (display != nullptr && !display->Step()) return BlockCopy::failed;  // asked to stop
      const std::uint8_t* rec = records.at(shape.headerLen + r * shape.recWidth, static_cast<std::size_t>(shape.recWidth));
      if (rec == nullptr || rec[0] != ' ') return BlockCopy::notSame;
      for (const int off : shape.dateOffsets) {
        char date[8];
        std::memcpy(date, rec + off, sizeof date);
        DBRepairDate(date);
        if (std::memcmp(date, rec + off, sizeof date) != 0) return BlockCopy::notSame;
      }
      for (std::size_t m = 0; m < shape.memoOffsets.size(); ++m) {
        const std::uint8_t* p = rec + shape.memoOffsets[m];
        const int width = shape.memoLengths[m];
        // What the append writes for no memo: blanks, or four zero bytes in a binary reference.
        if (width <= 0 || width > 255) return BlockCopy::notSame;
        if (width == kMemoRefBinaryWidth) {
          put_le32(none, 0);
        } else {
          std::memset(none, ' ', static_cast<std::size_t>(width));
        }
        if (std::memcmp(p, none, static_cast<std::size_t>(width)) == 0) continue;  // no memo
        if (memos == nullptr || nextBlock > 0x7FFFFFFF) return BlockCopy::notSame;
        if (width == kMemoRefBinaryWidth) {
          put_le32(ref, static_cast<std::uint32_t>(nextBlock));
        } else {
          c4longToText(static_cast<long>(nextBlock), ref, width);
        }
        if (std::memcmp(p, ref, static_cast<std::size_t>(width)) != 0) return BlockCopy::notSame;
        const std::uint64_t pos = nextBlock * static_cast<std::uint64_t>(bs);
        const std::uint8_t* head = memos->at(pos, kMemoBlockHeaderSize);
        if (head == nullptr) return BlockCopy::notSame;
        // A length the record copy would read as another (capped) gives other bytes.
        const std::uint64_t len = be32(head + kMemoBlockLengthOff);
        if (len >= kMemoLengthCapFrom) return BlockCopy::notSame;
        const std::uint64_t blocks = (len + kMemoBlockHeaderSize + static_cast<std::uint64_t>(bs) - 1) /
                                     static_cast<std::uint64_t>(bs);
        const std::uint64_t end = (nextBlock + blocks) * static_cast<std::uint64_t>(bs);
        if (end > memoLen) return BlockCopy::notSame;
        // The text itself is not looked at; the rest of its last block must be zero.
        const std::uint64_t textEnd = pos + kMemoBlockHeaderSize + len;
        if (!memos->zeros(textEnd, end - textEnd)) return BlockCopy::notSame;
        nextBlock += blocks;
        anyMemo = true;
      }
    }
    if (records.failed() || (memos != nullptr && memos->failed())) return BlockCopy::notSame;
  }

  const std::string target = destination[0] == '/' ? std::string(destination)
                                                   : std::string(Path()) + "/" + destination;
  Handle newData, newMemo;
  std::vector<std::uint8_t> fresh, freshMemo;
  if (plat_open(target.c_str(), PlatAccess::read_write, PlatShare::none, &newData.file) != PlatErr::none ||
      !readAll(newData.file, fresh)) {
    session->ReportSystemError(target.c_str());
    return BlockCopy::failed;
  }
  std::string targetMemo;
  if (memo.file != nullptr) {
    // The memo file of the new table: its own name, as found on disk.
    targetMemo = target.substr(0, target.rfind('.')) + ".fpt";
    if (plat_open(targetMemo.c_str(), PlatAccess::read_write, PlatShare::none, &newMemo.file) != PlatErr::none ||
        !readAll(newMemo.file, freshMemo)) {
      return BlockCopy::notSame;
    }
  }
  // Header and end bytes of the data file.
  if (fresh.size() < shape.headerLen || dataLen - recordsEnd != fresh.size() - shape.headerLen)
    return BlockCopy::notSame;
  {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(shape.headerLen));
    std::size_t got = 0;
    if (plat_read_at(data.file, 0, bytes.data(), bytes.size(), &got) != PlatErr::none || got != bytes.size())
      return BlockCopy::notSame;
    std::uint8_t expected[4];
    put_le32(expected, static_cast<std::uint32_t>(shape.count));
    // The whole-copy mark of the scratch table is no difference: the new table is written without it.
    if (std::memcmp(bytes.data() + kDbfWholeCopyMarkOff, kDbfWholeCopyMark, kDbfWholeCopyMarkSize) == 0)
      std::memcpy(bytes.data() + kDbfWholeCopyMarkOff, fresh.data() + kDbfWholeCopyMarkOff, kDbfWholeCopyMarkSize);
    if (std::memcmp(bytes.data() + kCountOff, expected, 4) != 0 ||
        !sameExcept(bytes.data(), fresh.data(), bytes.size(), kDateOff, kDateLen + 4))
      return BlockCopy::notSame;
    const std::size_t tail = fresh.size() - static_cast<std::size_t>(shape.headerLen);
    bytes.resize(tail);
    if (tail > 0 && (plat_read_at(data.file, recordsEnd, bytes.data(), tail, &got) != PlatErr::none || got != tail ||
                     std::memcmp(bytes.data(), fresh.data() + shape.headerLen, tail) != 0))
      return BlockCopy::notSame;
  }
  // The memo file's header and length.
  if (memo.file != nullptr) {
    const std::uint64_t expectedLen = anyMemo ? nextBlock * static_cast<std::uint64_t>(bs) : freshMemo.size();
    if (freshMemo.size() < kMemoHeaderUsed || memoLen != expectedLen || freshMemo.size() > memoLen)
      return BlockCopy::notSame;
    std::vector<std::uint8_t> head(freshMemo.size());
    std::size_t got = 0;
    if (plat_read_at(memo.file, 0, head.data(), head.size(), &got) != PlatErr::none || got != head.size())
      return BlockCopy::notSame;
    const std::uint32_t nextFree = anyMemo ? static_cast<std::uint32_t>(nextBlock) : be32(freshMemo.data());
    if (be32(head.data() + kMemoNextFreeOff) != nextFree ||
        !sameExcept(head.data(), freshMemo.data(), head.size(), kMemoNextFreeOff, 4))
      return BlockCopy::notSame;
  }

  // The copy: both files whole, the memo file first, then the new table's date and its reserved
  // bytes (without the scratch table's whole-copy mark). Until the data file is copied the new table
  // holds no record, and a data file that holds all its records has all its memos: an interrupted
  // install is always a table with fewer records than the scratch table (see the repair procedure).
  PlatErr e = PlatErr::none;
  if (newMemo.file != nullptr) {
    e = plat_copy_range_releasing(memo.file, 0, newMemo.file, 0, memoLen, kCopyStep);
    if (e == PlatErr::none) e = plat_set_size(newMemo.file, memoLen);
    if (e != PlatErr::none) {
      session->ReportSystemError(targetMemo.c_str());
      return BlockCopy::failed;
    }
  }
  e = plat_copy_range_releasing(data.file, 0, newData.file, 0, dataLen, kCopyStep);
  if (e == PlatErr::none) e = plat_set_size(newData.file, dataLen);
  if (e == PlatErr::none) e = plat_write_at(newData.file, kDateOff, fresh.data() + kDateOff, kDateLen);
  if (e == PlatErr::none)
    e = plat_write_at(newData.file, kDbfWholeCopyMarkOff, fresh.data() + kDbfWholeCopyMarkOff, kDbfWholeCopyMarkSize);
  if (e != PlatErr::none) {
    session->ReportSystemError(target.c_str());
    return BlockCopy::failed;
  }
  if (flush == InstallFlush::byCaller) {
    plat_start_writeback(newData.file);
    if (newMemo.file != nullptr) plat_start_writeback(newMemo.file);
    return BlockCopy::copied;
  }
  const DBFlushTimer timer;
  const char* failedPath = nullptr;
  if (plat_flush(newData.file) != PlatErr::none) failedPath = target.c_str();
  else if (newMemo.file != nullptr && plat_flush(newMemo.file) != PlatErr::none) failedPath = targetMemo.c_str();
  else if (plat_sync_directory_of(target.c_str()) != PlatErr::none) failedPath = target.c_str();
  if (failedPath != nullptr) {
    session->ReportSystemError(failedPath);
    return BlockCopy::failed;
  }
  return BlockCopy::copied;
}

bool DBDatabase::InstallTable(const char* destination, const char* source, InstallFlush flush) {
  switch (BlockCopyTable(destination, source, flush)) {
    case BlockCopy::copied: return true;
    case BlockCopy::failed: return false;
    case BlockCopy::notSame: break;
  }
  return CopyTable(destination, source);
}
