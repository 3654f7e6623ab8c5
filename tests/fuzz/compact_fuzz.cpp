// Fuzzes the whole compaction: a data file and a memo file made of the input go through the table copy
// of a database session. Whatever the bytes, nothing may crash, and the copy may never hold a value
// the source does not: each record of the copy equals, field by field and in order, the next source
// record that is not marked deleted ("*"), with a blank deletion mark, eight-character dates as the
// date repair leaves them, and each memo equal to the source's, or empty and reported as discarded.
// When the copy succeeds it holds every such record. Before the copy, the same source is scanned as
// the check of a database scans it: the scan writes nothing and, when the copy succeeds, told the same
// lines.
//
// The source is read as the compaction reads it, by the salvaging open: its records are those the
// file holds (each of them lies whole inside the file), whatever the header's record count says, and
// its memo file is found by its fields, whatever the version byte and table flags say. The copy's
// version byte is the source's with the memo file announced when it has one.
//   bytes 0-1   m (little-endian): bits 0-14 the length n of the data file (cut to what the input
//               holds); bit 15 set: seven header mutations follow
//   [7 bytes]   with bit 15 only: a selector (bit 0: record count, bit 1: version byte, bit 2: table
//               flags), the record count (4 bytes, little-endian), the version byte, the table flags;
//               each selected one is written over the data file's header
//   then        the data file (n bytes), then the memo file (the rest; none when empty)
//
// With KELDRANE_FUZZ_STRICT_MEMO set, a memo reference that is not a plain block number (digits right-
// aligned behind blanks, or blanks; any 4 bytes in a 4-byte field) must also have its memo discarded:
// a memo read through such a reference belongs to no one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/change_lines.h"
#include "db/database.h"
#include "db/date_repair.h"
#include "db/table_copy.h"
#include "db/test_session.h"
#include "engine/engine.h"
#include "fuzz_files.h"

namespace {

const std::filesystem::path& folder() {
  static const fuzzfiles::Folder dir("compact_fuzz");
  return dir.path();
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "compact_fuzz: %s\n", what);
  std::abort();
}


// What a compaction told: its lines, in the words of the account, and the memos it discarded as
// (source record, field offset).
class Told : public DBChangeLines {
 public:
  // A field is known by its place in the record: damaged headers may give two fields one name.
  void MemoDiscarded(long sourceRecord, long copyRecord, const FIELDREF4& field,
                     DBMemoDiscard reason) override {
    seen.emplace_back(sourceRecord, field.offset);
    DBChangeLines::MemoDiscarded(sourceRecord, copyRecord, field, reason);
  }
  bool has(long record, const FIELDREF4& field) const {
    for (const auto& [r, offset] : seen)
      if (r == record && offset == field.offset) return true;
    return false;
  }
  std::vector<std::pair<long, long>> seen;
  std::vector<std::string> lines;

 protected:
  void WriteLine(const std::string& line) override { lines.push_back(line); }
};

void quiet(CODE4* c4, int, int, const char*, const char*, const char*) { c4->errorCode = 0; }

// A 10-digit (or other width) reference that a strict reader takes: blanks, or digits behind blanks.
bool plainReference(const FIELDREF4* f, const char* record) {
  if (f->len == 4) return true;
  const char* p = record + f->offset;
  int i = 0;
  while (i < f->len && p[i] == ' ') ++i;
  if (i == f->len) return true;
  for (; i < f->len; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// Compares the copy with the source; `complete`: the copy succeeded and must hold every live record.
void compare(CODE4* c4, const std::string& source, const std::string& copy, const Told& discards,
             bool complete) {
  static const bool strict = std::getenv("KELDRANE_FUZZ_STRICT_MEMO") != nullptr;
  c4->errorCode = 0;
  TABLE4* src = d4openSalvage(c4, source.c_str());
  c4->errorCode = 0;
  TABLE4* dst = std::filesystem::exists(copy) ? d4open(c4, copy.c_str()) : nullptr;
  c4->errorCode = 0;
  check(!complete || (src != nullptr && dst != nullptr), "a successful copy cannot be read back");
  if (src == nullptr || dst == nullptr) {
    if (src != nullptr) (void)d4close(src);
    if (dst != nullptr) (void)d4close(dst);
    return;
  }
  std::uint8_t version = 0;
  std::uint8_t flags = 0;
  dfile4versionOfCopy(src->dataFile, &version, &flags);
  check(src->dataFile->recWidth == dst->dataFile->recWidth && src->dataFile->nFields == dst->dataFile->nFields &&
            version == dst->dataFile->header.version,
        "the copy has another record layout");
  // Every record the source is read with lies whole inside its file.
  const std::int64_t length = static_cast<std::int64_t>(std::filesystem::file_size(source));
  check(static_cast<std::int64_t>(src->dataFile->headerLen) +
                static_cast<std::int64_t>(d4recCount(src)) * src->dataFile->recWidth <= length,
        "the source is read with records that its file does not hold");
  // A complete copy is a sound table: its header counts exactly the records it holds, and the
  // end-of-file byte follows them (in the extended layout only while there are none).
  if (complete) {
    const std::string bytes = fuzzfiles::read(copy);
    const std::size_t count = static_cast<std::size_t>(d4recCount(dst));
    const std::size_t end = dst->dataFile->headerLen + count * static_cast<std::size_t>(dst->dataFile->recWidth);
    const bool eof = dst->dataFile->header.version != kDbfVersionExtended || count == 0;
    check(bytes.size() == end + (eof ? 1 : 0) && (!eof || bytes.back() == '\x1A'),
          "the copy's header does not count its records");
  }
  const int fields = src->dataFile->nFields;
  int drc = d4top(dst);
  for (int rc = d4top(src); rc == 0; rc = d4skip(src, 1)) {
    c4->errorCode = 0;
    if (src->record[0] == '*') continue;
    if (drc != 0) {
      check(!complete, "a live source record is missing from the copy");
      break;
    }
    check(dst->record[0] == ' ', "a copied record is not live");
    const long recno = d4recNo(src);
    for (int i = 0; i < fields; ++i) {
      FIELDREF4* in = &src->fields[i];
      FIELDREF4* out = &dst->fields[i];
      check(in->offset == out->offset && in->len == out->len && in->type == out->type, "a field moved");
      if (in->memo != nullptr) {
        c4->errorCode = 0;
        const bool discarded = discards.has(recno, *in);
        const int read = src->dataFile->memoFile != nullptr ? f4memoRead(in) : 0;
        c4->errorCode = 0;
        std::string expected;
        if (read == 0 && src->dataFile->memoFile != nullptr) expected.assign(f4memoPtr(in), f4memoLen(in));
        c4->errorCode = 0;
        check(f4memoRead(out) == 0, "a memo of the copy cannot be read");
        const std::string got(f4memoPtr(out), f4memoLen(out));
        c4->errorCode = 0;
        if (discarded) {
          check(got.empty(), "a discarded memo is not empty in the copy");
        } else {
          check(read == 0, "an unreadable memo was not reported");
          check(got == expected, "a memo differs from the source's");
          if (src->dataFile->memoFile != nullptr) {
            check(f4memoType(out) == f4memoType(in), "a memo's type differs from the source's");
            check((f4memoRef(out) > 0) == (f4memoRef(in) > 0), "a memo was dropped or made up");
          }
          if (strict && !plainReference(in, src->record)) {
            check(got.empty(), "a memo was read through a reference that is no block number");
          }
        }
      } else if (in->type == 'D' && in->len == 8) {
        std::string date(src->record + in->offset, 8);
        DBRepairDate(date.data());
        check(date == std::string(dst->record + out->offset, 8), "a date differs from the repaired source date");
      } else {
        check(std::memcmp(src->record + in->offset, dst->record + out->offset, in->len) == 0,
              "a field's bytes differ from the source's");
      }
    }
    drc = d4skip(dst, 1);
  }
  c4->errorCode = 0;
  check(drc != 0, "the copy holds more records than the source has live ones");
  (void)d4close(dst);
  (void)d4close(src);
  c4->errorCode = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TestSession session;
  static DBDatabase db(&session, folder().c_str());
  static CODE4 c4{};
  static const bool ready = [] {
    if (code4init(&c4) != 0) std::abort();
    c4.errorHook = &quiet;
    c4.readOnly = 1;
    c4.autoOpen = 0;
    c4.shareMode = 0;
    return true;
  }();
  (void)ready;
  if (size < 2) return 0;
  const std::size_t m = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
  std::size_t n = m & 0x7FFF;
  const std::uint8_t* mutation = nullptr;
  data += 2;
  size -= 2;
  if ((m & 0x8000) != 0) {
    if (size < 7) return 0;
    mutation = data;
    data += 7;
    size -= 7;
  }
  if (n > size) n = size;
  std::vector<std::uint8_t> file(data, data + n);
  if (mutation != nullptr) {
    if ((mutation[0] & 1) != 0 && file.size() >= 8) std::memcpy(file.data() + 4, mutation + 1, 4);
    if ((mutation[0] & 2) != 0 && file.size() >= 1) file[0] = mutation[5];
    if ((mutation[0] & 4) != 0 && file.size() >= 29) file[28] = mutation[6];
  }
  for (const char* f : {"SRC.DBF", "SRC.FPT", "dst.dbf", "DST.DBF", "dst.fpt", "DST.FPT"}) {
    std::error_code ec;
    std::filesystem::remove(folder() / f, ec);
  }
  // Spelled as the engine asks for them, so that no open has to scan the folder for them.
  fuzzfiles::write(folder() / "SRC.DBF", file.data(), file.size());
  if (size > n) fuzzfiles::write(folder() / "SRC.FPT", data + n, size - n);

  // The check of a database scans a table with the compaction's own pass and no copy: it must write
  // nothing, and a scan must tell exactly what the copy that follows tells.
  Told scanned;
  scanned.BeginTable("SRC.DBF");
  const bool scanOk = db.ScanTable("SRC.DBF", &scanned);
  check(fuzzfiles::read(folder() / "SRC.DBF") ==
                std::string(reinterpret_cast<const char*>(file.data()), file.size()) &&
            (size == n || fuzzfiles::read(folder() / "SRC.FPT") ==
                              std::string(reinterpret_cast<const char*>(data + n), size - n)) &&
            !std::filesystem::exists(folder() / "dst.dbf") &&
            !std::filesystem::exists(folder() / "DST.DBF"),
        "the scan wrote a file");
  Told discards;
  discards.BeginTable("SRC.DBF");
  const bool copied = db.CopyTable("dst.dbf", "SRC.DBF", &discards);
  check(!copied || (scanOk && scanned.lines == discards.lines),
        "the scan told other changes than the copy");
  session.output.clear();
  std::string copy = (folder() / "dst.dbf").string();
  if (!std::filesystem::exists(copy)) copy = (folder() / "DST.DBF").string();
  compare(&c4, (folder() / "SRC.DBF").string(), copy, discards, copied);
  return 0;
}
