// Table creation: checks the field list, writes the data file's header and descriptors, creates the
// memo file when a memo type occurs, opens the result and (with tags) builds the production index.
#include "engine/create4.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/date4.h"
#include "engine/dbf_format.h"
#include "engine/error4.h"
#include "engine/file4.h"
#include "engine/file4seq.h"
#include "engine/memo4.h"
#include "engine/util4.h"
#include "platform/platform.h"

namespace {

constexpr int kExtendedLevel = 30;
constexpr std::size_t kExtendedArea = 263;       // reserved area after the terminator (extended)
constexpr std::uint32_t kCreateBufferSize = 2048;
constexpr char kFieldTerminator = 0x0D;
constexpr char kEndOfFile = 0x1A;
constexpr unsigned kMaxFieldName = 10;
constexpr std::uint8_t kNullFlagsFieldFlags = 0x05;  // system and binary
constexpr char kNullFlagsName[] = "_NullFlags";
constexpr long kMaxRecordWidth = 65535;
constexpr long kMaxHeaderLen = 65535;
constexpr std::size_t kDiskNameMax = 1024;

// Removes the files of a table whose creation failed (names as on disk; empty: none). Best effort:
// the failure that led here is what gets reported.
void remove_made(const char* data_disk, const char* memo_disk) {
  if (data_disk[0] != '\0') (void)plat_delete(data_disk);
  if (memo_disk[0] != '\0') (void)plat_delete(memo_disk);
}

// How one field is written.
struct FieldLayout {
  char type;             // letter written to the descriptor
  unsigned width;        // bytes in the record
  std::uint8_t byte16;   // descriptor byte 16
  std::uint8_t byte17;   // descriptor byte 17
  bool binary;           // flag bit 2
  bool memo;
};

// The layout of a field descriptor, or false for a type this layout refuses.
bool layout_of(const FIELDDEF4& f, bool extended, bool binaryAnywhere, FieldLayout* out) {
  const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
  const auto lo = static_cast<std::uint8_t>(f.len & 0xFF);
  const auto hi = static_cast<std::uint8_t>(f.len >> 8);
  const auto dec = static_cast<std::uint8_t>(f.dec);
  switch (type) {
    case 'C': *out = {'C', f.len, lo, hi, false, false}; return true;
    case 'D': *out = {'D', 8, 8, 0, false, false}; return true;
    case 'F': case 'N': *out = {type, lo, lo, dec, false, false}; return true;
    case 'G': case 'M':
      *out = extended ? FieldLayout{type, 4, 4, 0, false, true} : FieldLayout{type, 10, 10, 0, false, true};
      return true;
    case 'L': *out = {'L', 1, 1, 0, false, false}; return true;
    case 'W':
      if (!binaryAnywhere) return false;
      *out = {'W', f.len, lo, hi, true, false};
      return true;
    default: break;
  }
  if (!extended) return false;
  switch (type) {
    case 'B': *out = {'B', 8, 8, dec, true, false}; return true;
    case 'I': *out = {'I', 4, 4, 0, true, false}; return true;
    case 'T': *out = {'T', 8, 8, 0, true, false}; return true;
    case 'Y': *out = {'Y', 8, 8, 4, true, false}; return true;
    case 'X': *out = {'M', 4, 4, 0, true, true}; return true;
    case 'Z': *out = {'C', f.len, lo, hi, true, false}; return true;
    default: return false;
  }
}

struct Plan {
  bool extended;
  int fieldCount;       // declared fields
  int nullable;         // nullable fields (extended layout only)
  bool memo;
  long recordWidth;     // with the null-flags bytes
  long headerLen;
};

void descriptor(std::uint8_t* d, const char* name, const FieldLayout& l, std::uint32_t offset,
                std::uint8_t flags) {
  std::memset(d, 0, kDbfFieldDescSize);
  unsigned n = 0;
  while (name[n] != '\0' && n < kMaxFieldName) ++n;
  while (n > 0 && name[n - 1] == ' ') --n;
  for (unsigned i = 0; i < n; ++i)
    d[kDbfFieldNameOff + i] = static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(name[i])));
  d[kDbfFieldTypeOff] = static_cast<std::uint8_t>(l.type);
  put_le32(d + kDbfFieldOffsetOff, offset);
  d[kDbfFieldLenOff] = l.byte16;
  d[kDbfFieldDecOff] = l.byte17;
  d[kDbfFieldFlagsOff] = flags;
}

// Writes header, descriptors and terminator through a sequential writer.
int write_structure(DISKFILE4* file, CODE4* c4, const FIELDDEF4* fields, const Plan& plan) {
  char buffer[kCreateBufferSize];
  FILE4SEQ_WRITE w{};
  int rc = file4seqWriteInit(&w, file, buffer, sizeof buffer, 0);
  if (rc != 0) return rc;
  std::uint8_t header[kDbfHeaderSize] = {};
  if (plan.extended) {
    header[kDbfVersionOff] = kDbfVersionExtended;
    if (plan.memo) header[kDbfTableFlagsOff] = kDbfFlagMemo;
  } else {
    header[kDbfVersionOff] = plan.memo ? kDbfVersionMemo : kDbfVersionPlain;
  }
  date4todayBytes(header + kDbfDateOff);
  put_le32(header + kDbfRecordCountOff, 0);
  put_le16(header + kDbfHeaderLenOff, static_cast<std::uint16_t>(plan.headerLen));
  put_le16(header + kDbfRecordLenOff, static_cast<std::uint16_t>(plan.recordWidth));
  header[kDbfCodePageOff] = c4->tableCodePage;
  rc = file4seqWrite(&w, header, sizeof header);

  std::uint32_t offset = 1;
  const bool binaryAnywhere = c4->binaryFieldsAnywhere == 1;
  for (int i = 0; rc == 0 && i < plan.fieldCount; ++i) {
    FieldLayout l{};
    (void)layout_of(fields[i], plan.extended, binaryAnywhere, &l);  // checked by the plan
    std::uint8_t flags = 0;
    if (plan.extended && fields[i].nulls == kField4Nullable) flags |= kDbfFieldFlagNullable;
    if (l.binary) flags |= kDbfFieldFlagBinary;
    std::uint8_t d[kDbfFieldDescSize];
    descriptor(d, fields[i].name, l, offset, flags);
    rc = file4seqWrite(&w, d, sizeof d);
    offset += l.width;
  }
  if (rc == 0 && plan.nullable > 0) {
    const auto bytes = static_cast<std::uint8_t>((plan.nullable + 7) / 8);
    const FieldLayout l{'0', bytes, bytes, 0, true, false};
    std::uint8_t d[kDbfFieldDescSize];
    descriptor(d, kNullFlagsName, l, offset, kNullFlagsFieldFlags);
    // The name keeps its letter case: it is a system name, not a user field name.
    std::memcpy(d + kDbfFieldNameOff, kNullFlagsName, sizeof kNullFlagsName - 1);
    rc = file4seqWrite(&w, d, sizeof d);
  }
  if (rc == 0) {
    if (plan.extended) {
      rc = file4seqWrite(&w, &kFieldTerminator, 1);
      if (rc == 0) rc = file4seqWriteRepeat(&w, static_cast<std::int64_t>(kExtendedArea), 0);
    } else {
      const char tail[2] = {kFieldTerminator, kEndOfFile};
      rc = file4seqWrite(&w, tail, sizeof tail);
    }
  }
  if (rc == 0) rc = file4seqWriteFlush(&w);
  return rc;
}

// First pass: widths, nullable count, memo, limits. 0 or the raised error.
int make_plan(CODE4* c4, const char* name, const FIELDDEF4* fields, Plan* plan) {
  plan->extended = c4->fileFormatLevel == kExtendedLevel;
  plan->fieldCount = 0;
  plan->nullable = 0;
  plan->memo = false;
  long width = 1;
  const bool binaryAnywhere = c4->binaryFieldsAnywhere == 1;
  for (const FIELDDEF4* f = fields; f->name != nullptr; ++f) {
    FieldLayout l{};
    if (!layout_of(*f, plan->extended, binaryAnywhere, &l))
      return error4raiseText(c4, kErrData, loc4::fieldDataIllegal, name != nullptr ? name : f->name);
    width += l.width;
    if (l.memo) plan->memo = true;
    if (plan->extended && f->nulls == kField4Nullable) ++plan->nullable;
    ++plan->fieldCount;
  }
  // The record length is a 16-bit field of the header: a wider record cannot be described.
  if (width > kMaxRecordWidth || (width == kMaxRecordWidth && c4->lockRegionHigh == 0)) {
    if (name == nullptr) return error4raise(c4, kErrRecordLen, loc4::tempCreateFailed);
    return error4raiseText(c4, kErrRecordLen, loc4::dfile4create, name);
  }
  long header = 32L * plan->fieldCount + 34;
  if (plan->extended && plan->nullable > 0) {
    header += 32;
    width += (plan->nullable + 7) / 8;
  }
  if (header >= kMaxHeaderLen) {
    if (name == nullptr) return error4raise(c4, kErrRecordLen, loc4::tempTooManyFields);
    return error4raiseText(c4, kErrCreate, loc4::tooManyFields, name);
  }
  if (width > kMaxRecordWidth) return error4raiseText(c4, kErrRecordLen, loc4::dfile4create, name != nullptr ? name : "");
  plan->recordWidth = width;
  plan->headerLen = 32L * plan->fieldCount + 33;
  if (plan->extended) plan->headerLen += static_cast<long>(kExtendedArea) + (plan->nullable > 0 ? 32 : 0);
  if (plan->headerLen > kMaxHeaderLen) return error4raiseText(c4, kErrCreate, loc4::tooManyFields, name != nullptr ? name : "");
  return 0;
}

// The qualified name of a new table in `full` (".DBF" added when the name has none). Refused (-20)
// when a table of that name is open in this context. 0 or the error (raised).
int new_table_name(CODE4* c4, const char* name, char (&full)[kU4nameMax]) {
  int rc = u4nameCurrent(full, sizeof full, name);
  if (rc == 0) rc = u4nameExt(full, sizeof full, "DBF", 0);
  if (rc != 0) return rc < 0 ? rc : error4raiseText(c4, kErrCreate, loc4::dfile4create, name);
  char shown[kFile4ShownMax];
  if (dfile4find(c4, full) != nullptr)
    return error4raiseText(c4, kErrCreate, loc4::createOpenElsewhere, file4shownName(full, shown));
  return 0;
}

// The part of a create after the plan: writes the data file through `write` (given the new, empty
// file; 0 or the error), creates the memo file when the table has one, opens the result and, with
// tags, builds the production index. `full` is the qualified name (empty for an unnamed table).
template <typename Write>
int create_files(CODE4* c4, const char* name, char (&full)[kU4nameMax], bool withMemo,
                 const TAGDEF4* tags, TABLE4** handleOut, Write&& write) {
  int rc = 0;
  DISKFILE4 file{};
  const int temporary = c4->createdFilesTemporary;
  if (name != nullptr) {
    c4->createdFilesTemporary = 0;
    rc = file4create(&file, c4, full);
    c4->createdFilesTemporary = temporary;
  } else {
    rc = file4tempLow(&file, c4, 0, temporary, temporary ? nullptr : "DBF");
    if (rc == 0) u4ncpy(full, file.name, sizeof full);
  }
  if (rc != 0) return rc;

  rc = write(&file);
  // From here on a failure removes what was made, so that no half-made table is left behind (and a
  // later create of the same name is not refused because the file exists).
  char data_disk[kDiskNameMax] = {};
  char memo_disk[kDiskNameMax] = {};
  u4ncpy(data_disk, file.displayName != nullptr ? file.displayName : file.name, sizeof data_disk);
  if (rc != 0) {
    file.isTemp = 1;
    (void)file4close(&file);  // the write error is the one reported
    return rc;
  }
  if (withMemo) {
    MEMO4FILE memo{};
    c4->createdFilesTemporary = 0;
    rc = memo4fileCreate(&memo, c4, nullptr, full);
    c4->createdFilesTemporary = temporary;
    if (memo.file.handle != nullptr) {
      u4ncpy(memo_disk, memo.file.displayName != nullptr ? memo.file.displayName : memo.file.name,
             sizeof memo_disk);
      if (rc != 0) memo.file.isTemp = 1;
      const int close_rc = file4close(&memo.file);
      if (rc == 0) rc = close_rc;
    }
  }
  if (rc != 0) file.isTemp = 1;
  const int close_rc = file4close(&file);
  if (rc != 0 || close_rc != 0) {
    remove_made(data_disk, memo_disk);
    return rc != 0 ? rc : close_rc;
  }

  const signed char share = c4->shareMode;
  const int auto_open = c4->autoOpen;
  const bool has_tags = tags != nullptr && tags[0].name != nullptr;
  c4->shareMode = 1;
  if (!has_tags) c4->autoOpen = 0;
  TABLE4* data = d4open(c4, full);
  c4->autoOpen = auto_open;
  const bool is_temp = name == nullptr || temporary != 0;
  if (data != nullptr && is_temp) {
    data->dataFile->file.isTemp = 1;
    // An unnamed table's memo file is as temporary as the table itself.
    if (data->dataFile->memoFile != nullptr) data->dataFile->memoFile->file.isTemp = 1;
  }
  if (data != nullptr && has_tags) {
    rc = i4createProduction(data, tags);
    char shown[kFile4ShownMax];
    if (rc != 0 && c4->errorCode > 0 && c4->errorCode != kRetNoCreate)
      rc = error4raiseText(c4, kErrCreate, loc4::dfile4create, file4shownName(full, shown));
  }
  c4->shareMode = share;
  // The error hook of the application may already have cleared errorCode: the results count too.
  int err = c4->errorCode != 0 ? c4->errorCode : rc;
  if (data == nullptr && err == 0) err = kErrOpen;
  if (err != 0) {
    if (data != nullptr) {
      const int had = c4->errorCode;
      data->dataFile->file.isTemp = 1;
      c4->errorCode = 0;
      (void)d4close(data);  // removes the new data file; the earlier error is the one reported
      c4->errorCode = had;
    }
    remove_made(data_disk, memo_disk);
    return err;
  }
  if (handleOut != nullptr && is_temp) {
    *handleOut = data;
    return 0;
  }
  return d4close(data);
}

}  // namespace

// i4createProduction and d4createTagSettings are defined by the index module (index/).

void dfile4versionOfCopy(const TABLEFILE4* source, std::uint8_t* version, std::uint8_t* flags) {
  *version = source->header.version;
  *flags = static_cast<std::uint8_t>(source->flags & ~kDbfFlagProductionIndex);
  if (source->memoFile == nullptr) return;
  if (*version == kDbfVersionExtended) {
    *flags = static_cast<std::uint8_t>(*flags | kDbfFlagMemo);
  } else if ((*version & kDbfVersionMemoBit) == 0) {
    *version = kDbfVersionMemo;
  }
}

int dfile4createLike(CODE4* c4, const char* name, TABLE4* source) {
  if (c4 == nullptr || name == nullptr || source == nullptr || source->dataFile == nullptr)
    return error4raise(c4, kErrParmNull, loc4::dfile4create);
  if (code4inError(c4)) return kErrUnacknowledged;
  c4->errorCode = 0;
  char full[kU4nameMax] = {};
  int rc = new_table_name(c4, name, full);
  if (rc != 0) return rc;

  // The descriptor block must be the one the open walked: the field descriptors, then the terminator,
  // filling the header up to its stated length. Anything else cannot be written back as it was.
  const TABLEFILE4* from = source->dataFile;
  const std::size_t descriptors = kDbfFieldDescSize * static_cast<std::size_t>(from->nFields);
  if (from->info == nullptr || from->nFields < 0 || from->infoLen <= descriptors ||
      from->info[descriptors] != kDbfDescriptorEnd || from->headerLen != kDbfHeaderSize + from->infoLen ||
      from->recWidth < 1 || from->recWidth >= kMaxRecordWidth)
    return error4raiseText(c4, kErrData, loc4::corruption,
                           from->file.displayName != nullptr ? from->file.displayName : from->file.name, full);

  // Header: the source's version, table flags (less the production index, which the new table does not
  // have yet), code page, header length and record length; today's date; no records.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(from->headerLen) + 1, 0);
  dfile4versionOfCopy(from, &image[kDbfVersionOff], &image[kDbfTableFlagsOff]);
  date4todayBytes(image.data() + kDbfDateOff);
  put_le16(image.data() + kDbfHeaderLenOff, from->headerLen);
  put_le16(image.data() + kDbfRecordLenOff, static_cast<std::uint16_t>(from->recWidth));
  image[kDbfCodePageOff] = static_cast<std::uint8_t>(source->codePage);
  // The descriptors as they stand (names, types, lengths, decimals, flags, the null-flags field), with
  // each field's offset written as the open computed it: the place its bytes have in every record.
  std::memcpy(image.data() + kDbfHeaderSize, from->info, from->infoLen);
  for (int j = 0; j < from->nFields; ++j) {
    std::uint8_t* d = image.data() + kDbfHeaderSize + kDbfFieldDescSize * static_cast<std::size_t>(j);
    put_le32(d + kDbfFieldOffsetOff, static_cast<std::uint32_t>(source->fields[j].offset));
  }
  image.back() = kEndOfFile;

  const bool memo = from->memoFile != nullptr;
  const int blockSize = c4->memoBlockSize;
  if (memo) c4->memoBlockSize = from->memoFile->blockSize;
  rc = create_files(c4, name, full, memo, nullptr, nullptr, [&](DISKFILE4* file) {
    return file4write(file, image.data(), static_cast<std::uint32_t>(image.size()), 0);
  });
  c4->memoBlockSize = blockSize;
  return rc;
}

int dfile4create(CODE4* c4, const char* name, const FIELDDEF4* fields, const TAGDEF4* tags,
                 TABLE4** handleOut) {
  if (handleOut != nullptr) *handleOut = nullptr;
  if (c4 == nullptr || fields == nullptr) return error4raise(c4, kErrParmNull, loc4::dfile4create);
  if (code4inError(c4)) return kErrUnacknowledged;
  c4->errorCode = 0;

  char full[kU4nameMax] = {};
  if (name != nullptr) {
    if (const int rc = new_table_name(c4, name, full); rc != 0) return rc;
  }
  Plan plan{};
  int rc = make_plan(c4, name != nullptr ? full : nullptr, fields, &plan);
  if (rc != 0) return rc;

  return create_files(c4, name, full, plan.memo, tags, handleOut,
                      [&](DISKFILE4* file) { return write_structure(file, c4, fields, plan); });
}

TABLE4* d4create(CODE4* c4, const char* name, const FIELDDEF4* fields, const TAGDEF4* tags) {
  if (c4 == nullptr || fields == nullptr) {
    (void)error4raise(c4, kErrParmNull, loc4::d4create);
    return nullptr;
  }
  if (code4inError(c4)) return nullptr;
  TABLE4* data = nullptr;
  if (c4->createdFilesTemporary != 1 && name != nullptr) {
    char full[kU4nameMax] = {};
    if (u4nameCurrent(full, sizeof full, name) == 0 && u4nameExt(full, sizeof full, "DBF", 0) == 0 &&
        dfile4find(c4, full) != nullptr) {
      char shown[kFile4ShownMax];
      if (c4->reportCreateErrors)
        (void)error4raiseText(c4, kErrCreate, loc4::createOpenElsewhere, file4shownName(full, shown));
      else
        c4->errorCode = kRetNoCreate;
      return nullptr;
    }
    const int read_only = c4->readOnly;
    c4->readOnly = 0;
    const int rc = dfile4create(c4, name, fields, tags, nullptr);
    c4->readOnly = read_only;
    if (rc != 0) return nullptr;
    const int auto_open = c4->autoOpen;
    c4->autoOpen = tags != nullptr && tags[0].name != nullptr ? 1 : 0;
    data = d4open(c4, name);
    c4->autoOpen = auto_open;
  } else {
    // Temporary tables (and unnamed ones, which can only be temporary) come back open from the
    // create itself: closing them would remove them.
    if (dfile4create(c4, name, fields, tags, &data) != 0) return nullptr;
  }
  if (data == nullptr) return nullptr;
  if (d4createTagSettings(data, tags) != 0) return data;  // the tag error is raised; the table stands
  return data;
}

int d4createOut(CODE4* c4, const char* name, const FIELDDEF4* fields, const TAGDEF4* tags, TABLE4** out) {
  if (out != nullptr) *out = nullptr;
  if (c4 == nullptr || out == nullptr) return error4raise(c4, kErrParmNull, loc4::d4create);
  if (fields == nullptr || (name == nullptr && c4->createdFilesTemporary != 1))
    return error4raise(c4, kErrParmNull, loc4::d4create);
  *out = d4create(c4, name, fields, tags);
  return c4->errorCode;
}

int d4closeRemove(TABLE4* data) {
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4close);
  data->dataFile->file.isTemp = 1;
  return d4close(data);
}
