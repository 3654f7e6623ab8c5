// Fuzzes memo files: a small table whose memo references come from the input, beside a memo file made
// of the rest of the input. Every memo is read, and one is rewritten; whatever the bytes, reads must
// stay inside the file and the buffers, a memo can never be longer than the file that holds it, and
// nothing may allocate more than the file could hold. The check of a reference must agree with the read,
// and rewriting record 1's memo must leave every other readable memo as it was (unless the damage made
// two records share bytes, which no reader can tell).
//   byte 0      bit 0: extended layout (4-byte references) instead of 10-digit references
//               bit 1 (10-digit layout only): the references are raw 10-byte texts, bytes 1-40
//   bytes 1-16  four 32-bit references (little-endian), one per record (1-40 with raw texts)
//   the rest    the memo file
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "fuzz_files.h"

namespace {

constexpr int kRecords = 4;

const std::filesystem::path& folder() {
  static const fuzzfiles::Folder dir("memo_fuzz");
  return dir.path();
}

// The two files, each rewritten with every input through a descriptor kept open.
struct Files {
  fuzzfiles::File dbf{folder() / "FUZZ.DBF"};
  fuzzfiles::File fpt{folder() / "FUZZ.FPT"};
  std::string name = dbf.path().string();
};

void check(bool ok) {
  if (!ok) std::abort();
}

void put_le(std::string& b, std::size_t off, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A table with one memo field NOTES and four records holding the given references (raw: four 10-byte
// texts instead).
std::string table_bytes(bool extended, const std::uint32_t* refs, const std::uint8_t* raw) {
  const int width = extended ? 4 : 10;
  const std::size_t header = 32 + 32 + 1 + (extended ? 263 : 0);
  const std::size_t rec = 1 + static_cast<std::size_t>(width);
  std::string b(header + rec * kRecords + (extended ? 0 : 1), '\0');
  b[0] = static_cast<char>(extended ? 0x30 : 0xF5);
  b[1] = 124;
  b[2] = 1;
  b[3] = 1;
  put_le(b, 4, kRecords, 4);
  put_le(b, 8, static_cast<std::uint32_t>(header), 2);
  put_le(b, 10, static_cast<std::uint32_t>(rec), 2);
  if (extended) b[28] = 0x02;
  std::memcpy(&b[32], "NOTES", 5);
  b[32 + 11] = 'M';
  b[32 + 16] = static_cast<char>(width);
  b[64] = 0x0D;
  for (int r = 0; r < kRecords; ++r) {
    const std::size_t at = header + rec * static_cast<std::size_t>(r);
    b[at] = ' ';
    if (extended) {
      put_le(b, at + 1, refs[r], 4);
    } else if (raw != nullptr) {
      b.replace(at + 1, 10, reinterpret_cast<const char*>(raw) + 10 * r, 10);
    } else {
      const std::string digits = std::to_string(refs[r] % 1000000000u);
      std::string field(10, ' ');
      field.replace(10 - digits.size(), digits.size(), digits);
      b.replace(at + 1, 10, field);
    }
  }
  if (!extended) b.back() = 0x1A;
  return b;
}

// Where a record's memo lies in the memo file: [from, to) bytes; empty when it has none or is unreadable.
struct Span {
  std::int64_t from = 0, to = 0;
  bool overlaps(const Span& o) const { return from < o.to && o.from < to; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CODE4 c4{};
  static const bool ready = [] {
    check(code4init(&c4) == 0);
    c4.quietErrors = 1;
    c4.autoOpen = 0;
    c4.lockRetries = 1;
    c4.shareMode = 1;
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const bool extended = (data[0] & 1) != 0;
  const bool raw = !extended && (data[0] & 2) != 0;
  const std::size_t refs_end = raw ? 41 : 17;
  if (size < refs_end) return 0;
  std::uint32_t refs[kRecords] = {};
  if (!raw) {
    for (int r = 0; r < kRecords; ++r)
      for (int i = 0; i < 4; ++i) refs[r] |= static_cast<std::uint32_t>(data[1 + 4 * r + i]) << (8 * i);
  }
  static Files files;
  const std::string dbf = table_bytes(extended, refs, raw ? data + 1 : nullptr);
  files.dbf.replace(dbf.data(), dbf.size());
  const std::size_t memo_size = size - refs_end;
  files.fpt.replace(data + refs_end, memo_size);

  c4.errorCode = 0;
  TABLE4* t = d4open(&c4, files.name.c_str());
  if (t == nullptr) return 0;  // e.g. a memo file too short for its header
  FIELDREF4* notes = d4field(t, "NOTES");
  check(notes != nullptr);
  const std::int64_t bs = t->dataFile->memoFile->blockSize;
  std::string before[kRecords + 1];
  bool readable[kRecords + 1] = {};
  Span spans[kRecords + 1];
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
    const auto rec = static_cast<int>(d4recNo(t));
    c4.errorCode = 0;
    const MemoFault fault = f4memoCheck(notes);
    const int read_rc = f4memoRead(notes);
    c4.errorCode = 0;
    // The check tells the reason of a failed read, and fails exactly when the read does.
    check((fault == MemoFault::none) == (read_rc == 0));
    check(f4memoLen(notes) <= memo_size);
    if (read_rc == 0 && f4memoLen(notes) > 0) check(f4memoPtr(notes)[f4memoLen(notes)] == '\0');
    if (rec >= 1 && rec <= kRecords && read_rc == 0) {
      readable[rec] = true;
      before[rec].assign(f4memoPtr(notes), f4memoLen(notes));
      const std::int32_t block = f4memoRef(notes);
      if (block > 0) spans[rec] = Span{block * bs, block * bs + 8 + static_cast<std::int64_t>(f4memoLen(notes))};
    }
  }
  // Rewriting a memo over damaged blocks must stay inside what the file layer allows, and must not
  // touch another record's memo: in place only over record 1's own readable memo, else at the end.
  static const char kNew[] = "rewritten";
  c4.errorCode = 0;
  if (d4go(t, 1) == 0 && f4memoAssign(notes, kNew) == 0 && d4update(t) == 0) {
    const Span written = readable[1] && spans[1].to > spans[1].from
                             ? Span{spans[1].from, spans[1].from + 8 + static_cast<std::int64_t>(sizeof kNew - 1)}
                             : Span{};
    // Only memos that were readable are read again: a damaged next-free number may have put the new
    // memo far past the old end, and in a file that large a damaged length may fit.
    for (int rec = 1; rec <= kRecords; ++rec) {
      c4.errorCode = 0;
      if ((rec != 1 && (!readable[rec] || spans[rec].overlaps(written))) || d4go(t, rec) != 0) continue;
      const int read_rc = f4memoRead(notes);
      check(read_rc == 0 && std::string(f4memoPtr(notes), f4memoLen(notes)) == (rec == 1 ? kNew : before[rec]));
    }
  }
  c4.errorCode = 0;
  (void)d4close(t);
  c4.errorCode = 0;
  return 0;
}
