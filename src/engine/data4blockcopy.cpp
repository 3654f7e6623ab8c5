// Whether a table's files copied whole equal its record by record copy: the shape of the source,
// the pass over records and memo chain, the header comparison and the stamp of the new header.
#include "engine/data4blockcopy.h"

#include <cstring>
#include <memory>

#include "engine/bytes.h"
#include "engine/conv4.h"
#include "engine/data4.h"
#include "engine/dbf_format.h"
#include "engine/field4.h"
#include "engine/memo4.h"
#include "engine/memo_format.h"
#include "engine/record4.h"

namespace {

constexpr std::size_t kWindow = std::size_t{1} << 20;  // bytes read at a time
constexpr std::size_t kMaxFieldWidth = 255;
// The header bytes a whole copy takes from the new table: the date of the last update and the
// record count after it (the count is checked separately).
constexpr std::size_t kDateAndCountLen = kDbfRecordCountOff + 4 - kDbfDateOff;
constexpr std::size_t kDateLen = kDbfRecordCountOff - kDbfDateOff;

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

bool sameExcept(const std::uint8_t* a, const std::uint8_t* b, std::size_t len, std::size_t skipOff,
                std::size_t skipLen) {
  for (std::size_t i = 0; i < len; ++i)
    if (a[i] != b[i] && (i < skipOff || i >= skipOff + skipLen)) return false;
  return true;
}

bool readExactly(PlatFile* f, std::uint64_t pos, std::uint8_t* buf, std::size_t len) {
  std::size_t got = 0;
  return plat_read_at(f, pos, buf, len, &got) == PlatErr::none && got == len;
}

// Whether every date field of the record reads the same after repair.
bool datesRepaired(const DATA4BLOCKSHAPE& shape, const DATA4BLOCKSCAN& scan,
                   const std::uint8_t* rec) {
  for (const int off : shape.dateOffsets) {
    char date[8];
    std::memcpy(date, rec + off, sizeof date);
    scan.repairDate(date);
    if (std::memcmp(date, rec + off, sizeof date) != 0) return false;
  }
  return true;
}

// Whether the memo field p (width bytes) holds what the record copy writes for it: nothing, or a
// reference to the next memo of the chain, which then is sound and is passed.
bool memoInChain(const std::uint8_t* p, int width, std::int64_t bs, std::uint64_t memoLen,
                 Window* memos, DATA4BLOCKSCAN* scan) {
  char none[kMaxFieldWidth + 1];
  char ref[kMaxFieldWidth + 1];
  // What the append writes for no memo: blanks, or four zero bytes in a binary reference.
  if (width <= 0 || width > static_cast<int>(kMaxFieldWidth)) return false;
  if (width == kMemoRefBinaryWidth) {
    put_le32(none, 0);
  } else {
    std::memset(none, ' ', static_cast<std::size_t>(width));
  }
  if (std::memcmp(p, none, static_cast<std::size_t>(width)) == 0) return true;  // no memo
  if (memos == nullptr || scan->nextBlock > 0x7FFFFFFF) return false;
  if (width == kMemoRefBinaryWidth) {
    put_le32(ref, static_cast<std::uint32_t>(scan->nextBlock));
  } else {
    c4longToText(static_cast<long>(scan->nextBlock), ref, width);
  }
  if (std::memcmp(p, ref, static_cast<std::size_t>(width)) != 0) return false;
  const std::uint64_t ubs = static_cast<std::uint64_t>(bs);
  const std::uint64_t pos = scan->nextBlock * ubs;
  const std::uint8_t* head = memos->at(pos, kMemoBlockHeaderSize);
  if (head == nullptr) return false;
  // A length the record copy would read as another (capped) gives other bytes.
  const std::uint64_t len = be32(head + kMemoBlockLengthOff);
  if (len >= kMemoLengthCapFrom) return false;
  const std::uint64_t blocks = (len + kMemoBlockHeaderSize + ubs - 1) / ubs;
  const std::uint64_t end = (scan->nextBlock + blocks) * ubs;
  if (end > memoLen) return false;
  // The text itself is not looked at; the rest of its last block must be zero.
  const std::uint64_t textEnd = pos + kMemoBlockHeaderSize + len;
  if (!memos->zeros(textEnd, end - textEnd)) return false;
  scan->nextBlock += blocks;
  scan->anyMemo = true;
  return true;
}

}  // namespace

bool d4blockShape(TABLE4* table, DATA4BLOCKSHAPE* shape) {
  *shape = DATA4BLOCKSHAPE{};
  TABLEFILE4* df = table->dataFile;
  const int count = d4numFields(table);
  for (int j = 1; j <= count; ++j) {
    FIELDREF4* f = d4fieldJ(table, j);
    if (f == nullptr || (j == count && f->type == '0')) break;
    const int type = f4type(f);
    if (type == 'M' && f->memo != nullptr) {
      shape->memoOffsets.push_back(static_cast<int>(f->offset));
      shape->memoLengths.push_back(f->len);
    } else if (f->memo != nullptr) {
      shape->otherMemo = true;  // binary and general memos: left to the record copy
    }
    if (type == 'D' && f->len == 8)
      shape->dateOffsets.push_back(static_cast<int>(f->offset));  // as repaired
  }
  const std::int32_t records = d4recCount(table);
  if (records < 0 || df->file.displayName == nullptr) return false;
  shape->count = static_cast<std::uint64_t>(records);
  shape->headerLen = df->headerLen;
  shape->recWidth = static_cast<std::uint64_t>(df->recWidth);
  shape->dataPath = df->file.displayName;
  if (df->memoFile != nullptr) {
    if (df->memoFile->file.displayName == nullptr) return false;
    shape->blockSize = df->memoFile->blockSize;
    shape->memoPath = df->memoFile->file.displayName;
  }
  return true;
}

bool d4blockShapeFits(const DATA4BLOCKSHAPE& shape) {
  return !shape.otherMemo && (shape.memoOffsets.empty() || shape.blockSize > 0);
}

Block4Scan dfile4blockScan(const DATA4BLOCKSHAPE& shape, const DATA4BLOCKFILES& files,
                           DATA4BLOCKSCAN* scan) {
  const std::uint64_t recordsEnd = shape.headerLen + shape.count * shape.recWidth;
  if (shape.recWidth == 0 || shape.recWidth > kWindow || recordsEnd > files.dataLen)
    return Block4Scan::notSame;
  const std::int64_t bs = shape.blockSize;
  scan->nextBlock =
      bs > 0 ? (static_cast<std::uint64_t>(kMemoHeaderSize) + static_cast<std::uint64_t>(bs) - 1) /
                   static_cast<std::uint64_t>(bs)
             : 0;
  scan->anyMemo = false;
  Window records(files.data);
  std::unique_ptr<Window> memos =
      files.memo != nullptr ? std::make_unique<Window>(files.memo) : nullptr;
  for (std::uint64_t r = 0; r < shape.count; ++r) {
    if (scan->step != nullptr && !scan->step(scan->stepContext)) return Block4Scan::stopped;
    const std::uint8_t* rec =
        records.at(shape.headerLen + r * shape.recWidth, static_cast<std::size_t>(shape.recWidth));
    if (rec == nullptr || rec[0] != ' ' || !datesRepaired(shape, *scan, rec))
      return Block4Scan::notSame;
    for (std::size_t m = 0; m < shape.memoOffsets.size(); ++m) {
      if (!memoInChain(rec + shape.memoOffsets[m], shape.memoLengths[m], bs, files.memoLen,
                       memos.get(), scan))
        return Block4Scan::notSame;
    }
  }
  if (records.failed() || (memos != nullptr && memos->failed())) return Block4Scan::notSame;
  return Block4Scan::same;
}

bool dfile4blockSameData(const DATA4BLOCKSHAPE& shape, const DATA4BLOCKFILES& files,
                         const std::vector<std::uint8_t>& fresh) {
  const std::uint64_t recordsEnd = shape.headerLen + shape.count * shape.recWidth;
  if (fresh.size() < shape.headerLen ||
      files.dataLen - recordsEnd != fresh.size() - shape.headerLen)
    return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(shape.headerLen));
  if (!readExactly(files.data, 0, bytes.data(), bytes.size())) return false;
  std::uint8_t expected[4];
  put_le32(expected, static_cast<std::uint32_t>(shape.count));
  // The whole-copy mark of the scratch table is no difference: the new table is written without it.
  if (std::memcmp(bytes.data() + kDbfWholeCopyMarkOff, kDbfWholeCopyMark, kDbfWholeCopyMarkSize) ==
      0)
    std::memcpy(bytes.data() + kDbfWholeCopyMarkOff, fresh.data() + kDbfWholeCopyMarkOff,
                kDbfWholeCopyMarkSize);
  if (std::memcmp(bytes.data() + kDbfRecordCountOff, expected, 4) != 0 ||
      !sameExcept(bytes.data(), fresh.data(), bytes.size(), kDbfDateOff, kDateAndCountLen))
    return false;
  const std::size_t tail = fresh.size() - static_cast<std::size_t>(shape.headerLen);
  bytes.resize(tail);
  return tail == 0 || (readExactly(files.data, recordsEnd, bytes.data(), tail) &&
                       std::memcmp(bytes.data(), fresh.data() + shape.headerLen, tail) == 0);
}

bool dfile4blockSameMemo(const DATA4BLOCKSHAPE& shape, const DATA4BLOCKFILES& files,
                         const DATA4BLOCKSCAN& scan, const std::vector<std::uint8_t>& fresh) {
  const std::uint64_t expectedLen =
      scan.anyMemo ? scan.nextBlock * static_cast<std::uint64_t>(shape.blockSize) : fresh.size();
  if (fresh.size() < kMemoHeaderUsed || files.memoLen != expectedLen ||
      fresh.size() > files.memoLen)
    return false;
  std::vector<std::uint8_t> head(fresh.size());
  if (!readExactly(files.memo, 0, head.data(), head.size())) return false;
  const std::uint32_t nextFree = scan.anyMemo ? static_cast<std::uint32_t>(scan.nextBlock)
                                              : be32(fresh.data() + kMemoNextFreeOff);
  return be32(head.data() + kMemoNextFreeOff) == nextFree &&
         sameExcept(head.data(), fresh.data(), head.size(), kMemoNextFreeOff, 4);
}

PlatErr dfile4blockStamp(PlatFile* target, const std::vector<std::uint8_t>& fresh) {
  PlatErr e = plat_write_at(target, kDbfDateOff, fresh.data() + kDbfDateOff, kDateLen);
  if (e == PlatErr::none)
    e = plat_write_at(target, kDbfWholeCopyMarkOff, fresh.data() + kDbfWholeCopyMarkOff,
                      kDbfWholeCopyMarkSize);
  return e;
}
