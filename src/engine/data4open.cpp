// d4open: opening a table. The data file's bytes are untrusted: every length and count in the header
// is checked against the file and against each other before anything is sized or read from it, and
// every refusal is -200 "File is not a Data File" with the condition that failed.
#include <algorithm>
#include <cstring>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/data4internal.h"
#include "engine/error4.h"
#include "engine/memo4.h"
#include "engine/util4.h"
#include "platform/platform.h"

namespace {

// The refusal names the file as it is on disk (the engine's upper-cased name is no path an operator
// could find), or as asked when it has no name on disk yet.
int refuse(TABLEFILE4* d, int location, const char* name) {
  return error4raiseText(d->context, kErrData, location,
                         d->file.displayName != nullptr ? d->file.displayName : name);
}

bool hasMemoFile(std::uint8_t version, std::uint8_t flags) {
  if (version == kDbfVersionExtended) return (flags & kDbfFlagMemo) != 0;
  return (version & kDbfVersionMemoBit) != 0;
}

// The width a descriptor adds to the record, or -1 when the type is not allowed in this file.
int fieldWidth(const CODE4* c4, std::uint8_t version, const std::uint8_t* desc) {
  const bool extended = version == kDbfVersionExtended;
  const char type = static_cast<char>(desc[kDbfFieldTypeOff]);
  switch (type >= 'a' && type <= 'z' ? type - 'a' + 'A' : type) {
    case 'C':
    case 'W': return le16(desc + kDbfFieldLenOff);
    case 'D': case 'F': case 'L': case 'N': case 'G': case 'M': return desc[kDbfFieldLenOff];
    case 'B': return (extended || c4->binaryFieldsAnywhere == 1) ? desc[kDbfFieldLenOff] : -1;
    case 'I': case 'T': case 'Y': return extended ? desc[kDbfFieldLenOff] : -1;
    case kDbfNullFlagsType: {
      char name[kDbfFieldNameSize + 1] = {};
      std::memcpy(name, desc + kDbfFieldNameOff, kDbfFieldNameSize);
      return (extended && std::strcmp(name, kDbfNullFlagsName) == 0) ? desc[kDbfFieldLenOff] : -1;
    }
    default: return -1;
  }
}

// What the open will repair once the whole header has been found sound: nothing is written to a file
// that is then refused.
struct Repair {
  std::int64_t newCount = -1;  // >= 0: write this record count into the header
  std::int64_t cutTo = -1;     // >= 0: cut the file to this length
};

// Checks the record count against the file length. A count one too high (with the end-of-file byte)
// or a partial last record is repaired when no other process can be writing (exclusive or deny-write,
// classic lock region); read-only files and shared ones are taken as they stand. Whether the repair
// reaches the file is the context's openWritesRepairs (applyRepair).
int checkLength(TABLEFILE4* d, std::uint8_t* raw, const char* name, Repair* repair) {
  CODE4* c4 = d->context;
  const std::int64_t rec_len = le16(raw + kDbfRecordLenOff);
  const std::int64_t header_len = le16(raw + kDbfHeaderLenOff);
  std::int64_t count = static_cast<std::int32_t>(le32(raw + kDbfRecordCountOff));
  if (rec_len == 0) return refuse(d, loc4::corruption, name);
  const std::int64_t len = file4len(&d->file);
  if (len < 0) return kErrLength;  // raised by file4len
  std::int64_t expected = count * rec_len + header_len;
  const std::int64_t off_by = len - (expected + 1);
  if (off_by > rec_len || off_by < -rec_len) return refuse(d, loc4::corruption, name);
  if (c4->lockRegionHigh == 0 && (c4->shareMode == 1 || c4->shareMode == 2) && !d->file.isReadOnly) {
    std::int64_t after = len;
    if (len < expected) {
      count = (len - header_len) / rec_len;
      repair->newCount = count;
    } else if (len > expected + 1) {
      repair->cutTo = expected;
      after = expected;
    }
    expected = count * rec_len + header_len;
    if (after - expected != 0 && after - expected != 1) return refuse(d, loc4::corruption, name);
  }
  if (count < 0) return refuse(d, loc4::corruption, name);
  if (len > expected + rec_len + 1) return refuse(d, loc4::corruption, name);
  put_le32(raw + kDbfRecordCountOff, static_cast<std::uint32_t>(count));
  return 0;
}

// With openWritesRepairs off the repaired count is used as read, and the file keeps its bytes: a
// partial record after the last whole one is not read anyway (records are counted from the header).
int applyRepair(TABLEFILE4* d, const std::uint8_t* raw, const Repair& repair) {
  if (!d->context->openWritesRepairs) return 0;
  if (repair.newCount >= 0) return file4write(&d->file, raw, kDbfHeaderSize, 0);
  if (repair.cutTo >= 0) return file4lenSet(&d->file, repair.cutTo);
  return 0;
}

// Reads the descriptor block and walks it: field count, memo field count, record width, types. A
// salvaging open names each condition it refuses, and also refuses a header length that leaves more
// after the terminator than the extended layout's reserved area: such a header was not written from
// these descriptors.
int readFields(TABLEFILE4* d, std::int64_t rec_len, const char* name, bool salvage) {
  CODE4* c4 = d->context;
  if (d->headerLen <= kDbfHeaderSize)
    return refuse(d, salvage ? loc4::headerLengthMismatch : loc4::corruption, name);
  if (file4len(&d->file) < d->headerLen) return refuse(d, loc4::headerShort, name);
  d->infoLen = static_cast<std::uint16_t>(d->headerLen - kDbfHeaderSize);
  d->info = static_cast<std::uint8_t*>(u4allocErDefault(c4, d->infoLen));
  if (d->info == nullptr) return kErrMemory;
  int rc = file4readAll(&d->file, d->info, d->infoLen, kDbfHeaderSize);
  if (rc < 0) return rc;

  // Descriptors run in steps of 32 until one begins with 0x0D; the terminator must lie in the block.
  int n = 0;
  for (;;) {
    const std::size_t at = kDbfFieldDescSize * static_cast<std::size_t>(n);
    if (at >= d->infoLen)
      return refuse(d, salvage ? loc4::descriptorsUnterminated : loc4::corruption, name);
    if (d->info[at] == kDbfDescriptorEnd) {
      if (salvage && d->infoLen - at - 1 > kDbfExtendedReservedSize)
        return refuse(d, loc4::headerLengthMismatch, name);
      break;
    }
    if (at + kDbfFieldDescSize > d->infoLen)
      return refuse(d, salvage ? loc4::descriptorsUnterminated : loc4::corruption, name);
    ++n;
  }
  d->nFields = n;
  std::int64_t width = 1;
  for (int j = 0; j < n; ++j) {
    const std::uint8_t* desc = d->info + kDbfFieldDescSize * static_cast<std::size_t>(j);
    const int w = fieldWidth(c4, d->header.version, desc);
    if (w < 0) return refuse(d, loc4::fieldTypeInvalid, name);
    if (w == 0) return refuse(d, loc4::corruption, name);
    const char type = static_cast<char>(desc[kDbfFieldTypeOff] & ~0x20);
    if (type == 'M' || type == 'G') ++d->nFieldsMemo;
    width += w;
  }
  // The record length in the header is how records lie in the file; the field widths are how the
  // record is cut into fields. A file where they differ cannot be read safely.
  if (width != rec_len)
    return refuse(d, salvage ? loc4::recordLengthMismatch : loc4::corruption, name);
  d->recWidth = static_cast<int>(width);
  return 0;
}

// --- the salvaging open
// ---------------------------------------------------------------------------
//
// The salvage reads the file's own facts where the header's disagree with them, and reads them
// without writing: the file is open read-only. Reads of the records' first bytes go straight to the
// system in windows of kScanWindow bytes, so that a scan over a large file keeps neither a buffer
// nor a mapping of what it passed.

constexpr std::size_t kScanWindow = std::size_t{64} << 10;

// A scratch buffer for the scans, freed on every way out.
class ScanBuffer {
 public:
  explicit ScanBuffer(CODE4* c4)
      : bytes_(static_cast<std::uint8_t*>(u4allocErDefault(c4, kScanWindow))) {}
  ~ScanBuffer() { u4free(bytes_); }
  ScanBuffer(const ScanBuffer&) = delete;
  ScanBuffer& operator=(const ScanBuffer&) = delete;
  std::uint8_t* get() const { return bytes_; }

 private:
  std::uint8_t* bytes_;
};

// Reads exactly len bytes at pos (len <= kScanWindow): 0, or the read error raised.
int scanRead(TABLEFILE4* d, std::uint8_t* into, std::size_t len, std::int64_t pos) {
  std::size_t got = 0;
  if (plat_read_at(d->file.handle, static_cast<std::uint64_t>(pos), into, len, &got) !=
          PlatErr::none ||
      got != len)
    return file4readError(&d->file, static_cast<std::uint32_t>(len), pos, "d4openSalvage");
  return 0;
}

bool takenBeyondCount(std::uint8_t mark) {
  return mark == kDbfRecordLive || mark == kDbfRecordDeleted;
}

// The record count from the file (the rules at d4openSalvage). The header, descriptors and record
// width are known and sound.
int surveyRecords(TABLEFILE4* d, const std::uint8_t* raw, const char* name, DBF4SALVAGE* found) {
  CODE4* c4 = d->context;
  const std::int64_t len = file4len(&d->file);
  if (len < 0) return kErrLength;
  const std::int64_t width = d->recWidth;
  const std::int64_t start = d->headerLen;
  const std::uint32_t header_count = le32(raw + kDbfRecordCountOff);
  ScanBuffer buffer(c4);
  if (buffer.get() == nullptr) return kErrMemory;
  std::uint8_t* bytes = buffer.get();

  std::int64_t whole = (len - start) / width;
  std::int64_t partial = (len - start) - whole * width;
  // An end-of-file byte followed by less than a record of junk is no record, even when it has the
  // length of one.
  if (whole > 0 && partial == 0 && whole != static_cast<std::int64_t>(header_count)) {
    int rc = scanRead(d, bytes, 1, start + (whole - 1) * width);
    if (rc != 0) return rc;
    if (bytes[0] == kDbfEofMarker) {
      --whole;
      partial = width;
    }
  }
  std::int64_t records = whole;
  if (static_cast<std::int64_t>(header_count) < whole) {
    // Records beyond the header's count are taken while they begin as records do.
    records = header_count;
    const std::int64_t per_window = width >= static_cast<std::int64_t>(kScanWindow)
                                        ? 1
                                        : static_cast<std::int64_t>(kScanWindow) / width;
    bool ended = false;
    while (!ended && records < whole) {
      const std::int64_t n = std::min(per_window, whole - records);
      const std::int64_t span = (n - 1) * width + 1;
      int rc = scanRead(d, bytes, static_cast<std::size_t>(span), start + records * width);
      if (rc != 0) return rc;
      for (std::int64_t i = 0; i < n; ++i) {
        if (!takenBeyondCount(bytes[i * width])) {
          ended = true;
          break;
        }
        ++records;
      }
    }
  }
  if (records >= 0x7FFFFFFF) return refuse(d, loc4::tooManyRecords, name);

  found->headerCount = header_count;
  found->wholeRecords = whole;
  found->records = static_cast<std::int32_t>(records);
  found->trailingAt = start + records * width;
  found->trailingBytes = len - found->trailingAt;
  found->partialBytes = partial;
  if (found->trailingBytes > 0) {
    int rc = scanRead(d, bytes, 1, found->trailingAt);
    if (rc != 0) return rc;
    // The end-of-file byte right after the records is where it belongs: not lost data.
    if (bytes[0] == kDbfEofMarker) {
      ++found->trailingAt;
      --found->trailingBytes;
    }
  }
  if (partial == 1) {
    // Nor is it part of a record when it is all that follows the whole records.
    int rc = scanRead(d, bytes, 1, start + whole * width);
    if (rc != 0) return rc;
    if (bytes[0] == kDbfEofMarker) found->partialBytes = 0;
  }
  found->countDisagrees =
      static_cast<std::int64_t>(header_count) != records || found->trailingBytes > 0 ? 1 : 0;
  return 0;
}

// Whether a live record of the salvaged table holds a memo reference (a block number): asked when
// the table has memo fields and no memo file. The record buffer is blank again afterwards.
int anyMemoReference(TABLE4* data, bool* any) {
  TABLEFILE4* d = data->dataFile;
  *any = false;
  ScanBuffer buffer(data->context);
  if (buffer.get() == nullptr) return kErrMemory;
  const std::int64_t width = d->recWidth;
  const std::int64_t per_window =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(kScanWindow) / width);
  const std::int64_t records = d->salvage.records;
  int rc = 0;
  for (std::int64_t r = 0; r < records && !*any && rc == 0;) {
    const std::int64_t n =
        std::min(per_window, records - r);  // record widths stay below the window
    rc = scanRead(d, buffer.get(), static_cast<std::size_t>(n * width), d->headerLen + r * width);
    for (std::int64_t i = 0; i < n && rc == 0 && !*any; ++i) {
      std::memcpy(data->record, buffer.get() + i * width, static_cast<std::size_t>(width));
      if (data->record[0] == static_cast<char>(kDbfRecordDeleted)) continue;
      for (int j = 0; j < d->nFields && !*any; ++j)
        if (data->fields[j].memo != nullptr && f4memoRef(&data->fields[j]) > 0) *any = true;
    }
    r += n;
  }
  std::memcpy(data->record, data->recordBlank, static_cast<std::size_t>(width));
  return rc;
}

// Opens a new TABLEFILE4 for the full name (steps of a first open in this context).
int dfile4open(TABLE4* data, const char* full, TABLEFILE4** out, bool salvage) {
  CODE4* c4 = data->context;
  *out = nullptr;
  if (c4->dataFilePool == nullptr) {
    c4->dataFilePool = mem4createDefault(c4, c4->memStartDataFile, sizeof(TABLEFILE4),
                                         c4->memExpandDataFile, 0);
    if (c4->dataFilePool == nullptr) return error4raise(c4, kErrMemory, loc4::d4open);
  }
  auto* d = static_cast<TABLEFILE4*>(mem4allocFor(c4->dataFilePool, c4));
  if (d == nullptr) return error4raise(c4, kErrMemory, loc4::d4open);
  d->context = c4;
  d->userCount = 1;
  d->header.numRecs = -1;
  d->salvaged = 0;
  d->salvage = DBF4SALVAGE{};
  int rc = file4open(&d->file, c4, full);
  if (rc != 0) {
    mem4freeDefault(c4->dataFilePool, d);
    return rc < 0 ? rc : -1;
  }
  l4add(&c4->dataFileList, d);
  file4mapRandomReads(&d->file);  // d4go reads one record at a time wherever a seek lands
  std::uint8_t raw[kDbfHeaderSize];
  if (file4len(&d->file) < static_cast<std::int64_t>(kDbfHeaderSize)) {
    rc = refuse(d, loc4::headerShort, full);
  } else {
    rc = file4readAll(&d->file, raw, kDbfHeaderSize, 0);
  }
  Repair repair;
  if (rc == 0 && salvage) {
    if (le16(raw + kDbfRecordLenOff) == 0) rc = refuse(d, loc4::recordLengthZero, full);
  } else if (rc == 0) {
    rc = checkLength(d, raw, full, &repair);
  }
  if (rc == 0) {
    d->header.version = raw[kDbfVersionOff];
    d->header.yy = raw[kDbfDateOff];
    d->header.mm = raw[kDbfDateOff + 1];
    d->header.dd = raw[kDbfDateOff + 2];
    d->numRecs = static_cast<std::int32_t>(le32(raw + kDbfRecordCountOff));
    d->headerLen = le16(raw + kDbfHeaderLenOff);
    d->flags = raw[kDbfTableFlagsOff];
    data->codePage = static_cast<signed char>(raw[kDbfCodePageOff]);
    rc = readFields(d, le16(raw + kDbfRecordLenOff), full, salvage);
  }
  if (rc == 0 && salvage) {
    d->salvaged = 1;
    rc = surveyRecords(d, raw, full, &d->salvage);
    d->numRecs = d->salvage.records;
  }
  if (rc == 0) rc = applyRepair(d, raw, repair);
  if (rc == 0 && hasMemoFile(d->header.version, d->flags)) {
    rc = memo4fileOpen(d, full);
  } else if (rc == 0 && salvage && d->nFieldsMemo > 0) {
    // The fields say that the table has memos: the memo file of its base name is used when it is
    // there, whatever the header says.
    int exists = 0;
    rc = memo4fileExists(full, &exists);
    if (rc == 0 && exists) {
      rc = memo4fileOpen(d, full);
      if (rc == 0) d->salvage.memoUnannounced = 1;
    }
  }
  if (rc != 0) {
    d->userCount = 0;
    (void)dfile4close(d);  // the open's own error is the one reported
    return rc < 0 ? rc : -1;
  }
  // A count repaired only in memory is known from here on: read again from the file it would be the
  // unrepaired one. (Unshared: no other process can change it.)
  d->header.numRecs = (repair.newCount >= 0 && !c4->openWritesRepairs) ? d->numRecs : -1;
  *out = d;
  return 0;
}

// Finds or opens the data file for a handle (the checks of a second open in this context first).
int attachDataFile(TABLE4* data, const char* name, bool salvage) {
  CODE4* c4 = data->context;
  if (c4->errorCode < 0) return kErrUnacknowledged;
  char full[kU4nameMax];
  int rc = u4nameCurrent(full, sizeof full, name);
  if (rc == 0) rc = u4nameExt(full, sizeof full, "DBF", 0);
  if (rc < 0) return rc;
  u4namePiece(data->alias, sizeof data->alias, full, 0, 0);
  TABLEFILE4* d = dfile4find(c4, full);
  if (d == nullptr) {
    rc = dfile4open(data, full, &d, salvage);
    if (rc != 0) return rc;
    data->dataFile = d;
    return 0;
  }
  const char* shown = d->file.displayName != nullptr ? d->file.displayName : full;  // name on disk
  if (c4->refuseDuplicateOpen) return error4raiseText(c4, kErrInstance, loc4::d4open, shown);
  if (d->file.isReadOnly && c4->readOnly != 1)
    return error4raiseText(c4, kErrInstance, loc4::accessLevel, shown);
  switch (c4->shareMode) {
    case 0: break;
    case 1:
      if (d->file.shareMode != 1) return error4raiseText(c4, kErrInstance, loc4::accessLevel, shown);
      break;
    case 2:
      if (d->file.shareMode == 0) return error4raiseText(c4, kErrInstance, loc4::accessLevel, shown);
      break;
    default: return error4raiseText(c4, kErrInstance, loc4::invalidMode, shown);
  }
  ++d->userCount;
  data->dataFile = d;
  // The code page byte belongs to the handle; it was read with the header.
  std::uint8_t cp = 0;
  if (file4read(&d->file, &cp, 1, kDbfCodePageOff) == 1) data->codePage = static_cast<signed char>(cp);
  return 0;
}

// The blank value of a field: zero bytes for binary fields and binary kinds, blanks otherwise.
void blankField(const FIELDREF4& f, char* record) {
  const bool zeros = f.binary != 0 || f.type == 'B' || f.type == 'I' || f.type == 'Y' || f.type == 'T';
  std::memset(record + f.offset, zeros ? 0 : ' ', f.len);
}

// Buffers, fields, blank record, memo entries, production index, serial.
int initHandle(TABLE4* data) {
  CODE4* c4 = data->context;
  TABLEFILE4* d = data->dataFile;
  const std::size_t rec_size = static_cast<std::size_t>(d->recWidth) + 1;
  const std::size_t fields_size = sizeof(FIELDREF4) * static_cast<std::size_t>(d->nFields > 0 ? d->nFields : 1);
  auto* block = static_cast<char*>(u4allocErDefault(c4, fields_size + 3 * rec_size));
  if (block == nullptr) return kErrMemory;
  data->fields = reinterpret_cast<FIELDREF4*>(block);
  data->record = block + fields_size;
  data->recordOld = data->record + rec_size;
  data->recordBlank = data->recordOld + rec_size;

  const bool extended = d->header.version == kDbfVersionExtended;
  int offset = 1;
  short null_bit = 0;
  for (int j = 0; j < d->nFields; ++j) {
    const std::uint8_t* desc = d->info + kDbfFieldDescSize * static_cast<std::size_t>(j);
    FIELDREF4& f = data->fields[j];
    std::memcpy(f.name, desc + kDbfFieldNameOff, kDbfFieldNameSize);
    f.name[kDbfFieldNameSize] = 0;
    const char raw_type = static_cast<char>(desc[kDbfFieldTypeOff]);
    f.type = static_cast<short>(raw_type >= 'a' && raw_type <= 'z' ? raw_type - 'a' + 'A' : raw_type);
    // The width is the one the record layout was checked with; decimals as the type keeps them.
    f.len = static_cast<std::uint16_t>(fieldWidth(c4, d->header.version, desc));
    switch (f.type) {
      case 'B': f.dec = extended ? desc[kDbfFieldDecOff] : 0; break;
      case 'F': case 'N': case 'T': case 'Y': f.dec = desc[kDbfFieldDecOff]; break;
      default: f.dec = 0; break;
    }
    f.offset = offset;
    offset += f.len;
    f.data = data;
    if (extended) {
      const std::uint8_t flags = desc[kDbfFieldFlagsOff];
      if (flags & kDbfFieldFlagNullable) {
        f.null = 1;
        f.nullBit = null_bit++;
      }
      f.binary = (flags & kDbfFieldFlagBinary) ? 1 : (f.type == 'M' || f.type == 'G') ? 2 : 0;
    }
  }
  data->recordBlank[0] = static_cast<char>(kDbfRecordLive);
  for (int j = d4numFields(data) - 1; j >= 0; --j) blankField(data->fields[j], data->recordBlank);
  std::memcpy(data->record, data->recordBlank, rec_size);
  std::memcpy(data->recordOld, data->recordBlank, rec_size);
  data->recordChanged = 0;
  data->recNum = -1;
  data->recNumOld = -1;

  if (d->nFieldsMemo > 0) {
    const int rc = memo4entriesInit(data);
    if (rc < 0) return rc;
  }
  if ((d->flags & kDbfFlagProductionIndex) && c4->autoOpen) {
    if (i4open(data) == nullptr) return c4->errorCode < 0 ? c4->errorCode : kErrIndex;
    d->productionIndexOpen = 1;
  }
  data->serial = ++c4->handleSerial;
  data->readOnly = d->file.isReadOnly ? 1 : c4->readOnly;
  return 0;
}

// A salvaged table with memo fields and no memo file: refused when a live record refers to a memo.
int requireMemoFile(TABLE4* data, const char* name) {
  TABLEFILE4* d = data->dataFile;
  if (!d->salvaged || d->memoFile != nullptr || data->memos == nullptr) return 0;
  bool any = false;
  const int rc = anyMemoReference(data, &any);
  if (rc != 0 || !any) return rc;
  return memo4fileMissing(d, name);
}

TABLE4* openHandle(CODE4* c4, const char* name, bool salvage) {
  if (c4 == nullptr || name == nullptr) {
    (void)error4raise(c4, kErrParmNull, loc4::d4open);
    return nullptr;
  }
  if (c4->dataPool == nullptr) {
    c4->dataPool = mem4createDefault(c4, c4->memStartData, sizeof(TABLE4), c4->memExpandData, 0);
    if (c4->dataPool == nullptr) {
      (void)error4raise(c4, kErrMemory, loc4::d4open);
      return nullptr;
    }
  }
  auto* data = static_cast<TABLE4*>(mem4allocFor(c4->dataPool, c4));
  if (data == nullptr) {
    (void)error4raise(c4, kErrMemory, loc4::d4open);
    return nullptr;
  }
  data->context = c4;
  data->recNum = -1;
  data->recNumOld = -1;
  l4add(&c4->dataList, data);
  c4->closeData = d4close;
  int rc = attachDataFile(data, name, salvage);
  if (rc == 0) rc = initHandle(data);
  if (rc == 0 && salvage) rc = requireMemoFile(data, name);
  if (rc != 0) {
    // d4close keeps a pending error; a quiet open failure (70) is put back for the caller as well.
    const int pending = c4->errorCode;
    (void)d4close(data);
    if (pending != 0 && c4->errorCode == 0) c4->errorCode = pending;
    return nullptr;
  }
  return data;
}

}  // namespace

TABLE4* d4open(CODE4* c4, const char* name) {
  return openHandle(c4, name, false);
}

TABLE4* d4openSalvage(CODE4* c4, const char* name) {
  if (c4 == nullptr) return openHandle(c4, name, true);
  // Nothing is written to a table being salvaged: its files are opened for reading only.
  const int readOnly = c4->readOnly;
  c4->readOnly = 1;
  TABLE4* data = openHandle(c4, name, true);
  c4->readOnly = readOnly;
  return data;
}

const DBF4SALVAGE* d4salvage(const TABLE4* data) {
  if (data == nullptr || data->dataFile == nullptr || !data->dataFile->salvaged) return nullptr;
  return &data->dataFile->salvage;
}

int d4salvageReadBytes(TABLE4* data, std::int64_t offset, char* buffer, std::uint32_t len) {
  if (data == nullptr || buffer == nullptr)
    return error4raise(data != nullptr ? data->context : nullptr, kErrParmNull, loc4::d4open);
  TABLEFILE4* d = data->dataFile;
  std::size_t got = 0;
  if (offset < 0 ||
      plat_read_at(d->file.handle, static_cast<std::uint64_t>(offset), buffer, len, &got) !=
          PlatErr::none ||
      got != len)
    return file4readError(&d->file, len, offset, "d4salvageReadBytes");
  return 0;
}
