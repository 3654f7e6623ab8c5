// Data file facts read straight from the file, record and memo comparison of two tables, and the
// whole-copy mark.
#include "engine/data4copy.h"

#include <cstring>
#include <vector>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/dbf_format.h"
#include "engine/file4.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kCompareWindow = std::size_t{1} << 20;

// A platform file opened for reading, closed when the scope ends.
class Reader {
 public:
  explicit Reader(const std::string& path) {
    if (plat_open(path.c_str(), PlatAccess::read, PlatShare::read_write, &file_) != PlatErr::none) file_ = nullptr;
  }
  ~Reader() { (void)plat_close(file_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  PlatFile* get() const { return file_; }
  bool size(std::uint64_t* out) const { return file_ != nullptr && plat_size(file_, out) == PlatErr::none; }
  bool read(std::uint64_t pos, void* buf, std::size_t len) const {
    std::size_t got = 0;
    return file_ != nullptr && plat_read_at(file_, pos, buf, len, &got) == PlatErr::none && got == len;
  }

 private:
  PlatFile* file_ = nullptr;
};

// Whether [fromA, fromA + len) of a equals [fromB, fromB + len) of b.
bool sameRange(const Reader& a, std::uint64_t fromA, const Reader& b, std::uint64_t fromB, std::uint64_t len) {
  std::vector<std::uint8_t> x(kCompareWindow), y(kCompareWindow);
  while (len > 0) {
    const std::size_t n = len < kCompareWindow ? static_cast<std::size_t>(len) : kCompareWindow;
    if (!a.read(fromA, x.data(), n) || !b.read(fromB, y.data(), n)) return false;
    if (std::memcmp(x.data(), y.data(), n) != 0) return false;
    fromA += n;
    fromB += n;
    len -= n;
  }
  return true;
}

bool sameFile(const std::string& pathA, const std::string& pathB) {
  const Reader a(pathA), b(pathB);
  std::uint64_t lenA = 0, lenB = 0;
  if (a.get() == nullptr && b.get() == nullptr) return true;  // neither has one
  if (!a.size(&lenA) || !b.size(&lenB) || lenA != lenB) return false;
  return sameRange(a, 0, b, 0, lenA);
}

// Whether the descriptor block (header bytes 32 up to the header length) declares a memo field (M
// or G), the fields the engine gives memo entries.
bool hasMemoFields(const std::string& descriptors) {
  for (std::size_t at = 0; at + kDbfFieldDescSize <= descriptors.size(); at += kDbfFieldDescSize) {
    if (static_cast<std::uint8_t>(descriptors[at]) == kDbfDescriptorEnd) break;
    const char type = static_cast<char>(descriptors[at + kDbfFieldTypeOff] & ~0x20);
    if (type == 'M' || type == 'G') return true;
  }
  return false;
}

}  // namespace

int dfile4inspect(const char* path, DATA4FACTS* facts) {
  *facts = DATA4FACTS{};
  if (path == nullptr) return 0;
  const Reader file(path);
  std::uint64_t length = 0;
  if (!file.size(&length)) return 0;
  facts->found = 1;
  facts->length = static_cast<std::int64_t>(length);
  std::uint8_t raw[kDbfHeaderSize];
  if (length < kDbfHeaderSize || !file.read(0, raw, sizeof raw)) return 0;
  facts->count = static_cast<std::int64_t>(le32(raw + kDbfRecordCountOff));
  facts->headerLen = le16(raw + kDbfHeaderLenOff);
  facts->recLen = le16(raw + kDbfRecordLenOff);
  facts->wholeCopy =
      std::memcmp(raw + kDbfWholeCopyMarkOff, kDbfWholeCopyMark, kDbfWholeCopyMarkSize) == 0 ? 1 : 0;
  const std::uint8_t version = raw[kDbfVersionOff];
  facts->hasMemo = version == kDbfVersionExtended ? ((raw[kDbfTableFlagsOff] & kDbfFlagMemo) != 0)
                                                  : ((version & kDbfVersionMemoBit) != 0);
  if (facts->headerLen <= static_cast<std::int64_t>(kDbfHeaderSize) || facts->recLen == 0 ||
      static_cast<std::uint64_t>(facts->headerLen) > length) {
    return 0;
  }
  std::string descriptors(static_cast<std::size_t>(facts->headerLen) - kDbfHeaderSize, '\0');
  if (!file.read(kDbfHeaderSize, descriptors.data(), descriptors.size())) return 0;
  // The version byte as a compacted copy of the table carries it (dfile4versionOfCopy): the
  // compaction uses the memo file of a table with memo fields whenever it exists, and its copy
  // announces it even where the table's header did not. So a table and its copy compare alike.
  std::uint8_t layoutVersion = version;
  if (!facts->hasMemo && version != kDbfVersionExtended && hasMemoFields(descriptors)) {
    PlatAttributes attributes;
    if (plat_attributes(dfile4memoPath(path).c_str(), &attributes) == PlatErr::none)
      layoutVersion = kDbfVersionMemo;
  }
  facts->layout.assign(1, static_cast<char>(layoutVersion));
  facts->layout.append(reinterpret_cast<const char*>(raw + kDbfHeaderLenOff), 4);  // header and record length
  // Of each descriptor what cuts the record: name, type, length, decimals and flags. The offset
  // bytes and the reserved ones are left out: writers differ there (many write no offsets at all).
  for (std::size_t at = 0; at < descriptors.size() && static_cast<std::uint8_t>(descriptors[at]) != kDbfDescriptorEnd;
       at += kDbfFieldDescSize) {
    if (at + kDbfFieldDescSize > descriptors.size()) return 0;
    facts->layout.append(descriptors, at + kDbfFieldNameOff, kDbfFieldOffsetOff - kDbfFieldNameOff);
    facts->layout.append(descriptors, at + kDbfFieldLenOff, kDbfFieldFlagsOff + 1 - kDbfFieldLenOff);
  }
  facts->headerRead = 1;
  return 0;
}

std::int64_t dfile4wholeRecords(const DATA4FACTS& facts) {
  if (!facts.headerRead) return -1;
  if (facts.length < facts.headerLen) return 0;
  return (facts.length - facts.headerLen) / facts.recLen;
}

bool dfile4holdsItsRecords(const DATA4FACTS& facts) {
  return facts.headerRead && facts.length >= facts.headerLen + facts.count * facts.recLen;
}

std::string dfile4memoPath(const char* path) {
  std::string memo(path);
  const std::size_t slash = memo.rfind('/');
  const std::size_t dot = memo.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) memo.erase(dot);
  return memo + ".fpt";
}

bool dfile4sameContents(const char* pathA, const DATA4FACTS& a, const char* pathB, const DATA4FACTS& b) {
  if (!a.headerRead || !b.headerRead || a.layout != b.layout || a.count != b.count) return false;
  if (!dfile4holdsItsRecords(a) || !dfile4holdsItsRecords(b) || a.hasMemo != b.hasMemo) return false;
  {
    const Reader x(pathA), y(pathB);
    if (!sameRange(x, static_cast<std::uint64_t>(a.headerLen), y, static_cast<std::uint64_t>(b.headerLen),
                   static_cast<std::uint64_t>(a.count * a.recLen)))
      return false;
  }
  return !a.hasMemo || sameFile(dfile4memoPath(pathA), dfile4memoPath(pathB));
}

int dfile4markWholeCopy(CODE4* c4, const char* path) {
  const auto savedShare = c4->shareMode;
  const int savedReadOnly = c4->readOnly;
  c4->shareMode = 1;
  c4->readOnly = 0;
  DISKFILE4 file{};
  int rc = file4open(&file, c4, path);
  c4->shareMode = savedShare;
  c4->readOnly = savedReadOnly;
  if (rc != 0) return rc < 0 ? rc : -1;
  rc = file4write(&file, kDbfWholeCopyMark, kDbfWholeCopyMarkSize, kDbfWholeCopyMarkOff);
  if (rc == 0) rc = file4flush(&file);
  const int closed = file4close(&file);
  return rc != 0 ? rc : closed;
}
