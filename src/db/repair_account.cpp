#include "db/repair_account.h"

#include <cstdio>
#include <cstring>

#include "app/error.h"
#include "engine/engine.h"
#include "platform/platform.h"

std::string DBAccountText(const char* bytes, std::size_t length) {
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      text += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

namespace {

std::string fieldText(const char* field) { return DBAccountText(field, std::strlen(field)); }

std::string number(long n) { return std::to_string(n); }

const char* redoneNote(bool redone) { return redone ? " (an earlier run stopped in this step; it is done again)" : ""; }

}  // namespace

DBRepairAccount::DBRepairAccount(Corvel::Session* session) : session_(session) {}

DBRepairAccount::~DBRepairAccount() {
  if (file_ != nullptr) {
    (void)writeOut();
    (void)plat_close(file_);
  }
}

namespace {

constexpr const char kPreviousIncomplete[] =
    "the account of the previous run is incomplete: it does not end with \"Successful.\" or "
    "\"Failed\"";

// How the account of `size` bytes ends: whether its last line is a run's last line, and whether its
// last byte ends a line. An empty account is whole.
void previousEnd(PlatFile* file, std::uint64_t size, bool* whole, bool* endsLine) {
  *whole = true;
  *endsLine = true;
  if (size == 0) return;
  char tail[16] = {};
  const std::uint64_t at = size > sizeof tail ? size - sizeof tail : 0;
  std::size_t got = 0;
  if (plat_read_at(file, at, tail, static_cast<std::size_t>(size - at), &got) != PlatErr::none)
    got = 0;
  const std::string end(tail, got);
  *endsLine = !end.empty() && end.back() == '\n';
  *whole = false;
  for (const std::string last : {"Successful.\n", "Failed\n"}) {
    if (end.size() >= last.size() &&
        end.compare(end.size() - last.size(), last.size(), last) == 0 &&
        (end.size() == last.size() ? at == 0 : end[end.size() - last.size() - 1] == '\n'))
      *whole = true;
  }
}

}  // namespace

bool DBRepairAccount::Open(const char* directory, const char* version, int startState) {
  started_ = true;
  if (file_ != nullptr || failed_) return file_ != nullptr;
  std::string path = std::string(directory) + "/" + kFileName;
  bool created = false;
  std::uint64_t size = 0;
  if (plat_open_append(path.c_str(), PlatShare::none, &file_, &created) != PlatErr::none ||
      plat_size(file_, &size) != PlatErr::none) {
    path_ = std::move(path);
    fail();
    return false;
  }
  path_ = plat_file_path(file_);
  created_ = created;
  createdByOpen_ = created;
  end_ = size;

  PlatTime t;
  char stamp[32] = "0000-00-00 00:00:00";  // a clock that cannot be read
  if (plat_local_time(plat_time_now(), &t)) {
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
  }
  bool whole = true;
  bool endsLine = true;
  previousEnd(file_, size, &whole, &endsLine);
  if (!endsLine) buffer_ += '\n';
  append(std::string(stamp) + " keldrane-reindex " + version + ": run started at state " +
         number(startState));
  if (!whole) append(kPreviousIncomplete);
  return true;
}

void DBRepairAccount::Line(const std::string& text) { append(text); }

void DBRepairAccount::RunEnded(bool success) {
  append(success ? "Successful." : "Failed");
  (void)Sync();
}

bool DBRepairAccount::Sync() {
  if (file_ == nullptr) return false;
  if (!writeOut() || plat_flush(file_) != PlatErr::none ||
      (created_ && plat_sync_directory_of(path_.c_str()) != PlatErr::none)) {
    fail();
    return false;
  }
  created_ = false;
  return true;
}

void DBRepairAccount::CompactionStarted(const char* table, const char* destination, bool redone) {
  table_ = table;
  counts_ = Counts();
  append(table_ + ": compacting into " + destination + redoneNote(redone));
}

void DBRepairAccount::InstallStarted(const char* table, const char* source, bool redone) {
  append(std::string(table) + ": installing " + source + " and building the index" + redoneNote(redone));
}

void DBRepairAccount::RecordDropped(long sourceRecord) {
  ++counts_.dropped;
  append(table_ + " record " + number(sourceRecord) + ": deleted record dropped");
}

void DBRepairAccount::DeletionMarkRepaired(long sourceRecord, long, char mark) {
  ++counts_.marksRepaired;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(mark));
  append(table_ + " record " + number(sourceRecord) + ": deletion mark " + hex +
         " is neither blank nor \"*\": record kept, mark cleared");
}

void DBRepairAccount::DateRepaired(long sourceRecord, long, const FIELDREF4& field, const char* stored,
                                   const char* written, int width) {
  ++counts_.datesRepaired;
  const auto n = static_cast<std::size_t>(width);
  append(table_ + " record " + number(sourceRecord) + ": field " + fieldText(field.name) + ": date \"" +
         DBAccountText(stored, n) + "\" repaired to \"" + DBAccountText(written, n) + "\"");
}

void DBRepairAccount::MemoDiscarded(long sourceRecord, long, const FIELDREF4& field, DBMemoDiscard reason) {
  ++counts_.memosDiscarded;
  append(table_ + " record " + number(sourceRecord) + ": field " + fieldText(field.name) + ": memo discarded (" +
         DBMemoDiscardText(reason) + ")");
}

void DBRepairAccount::CopyEnded(long sourceRecords, long copyRecords) {
  counts_.read = sourceRecords;
  counts_.written = copyRecords;
  std::string line = table_ + ": " + number(counts_.read) + " records read, " + number(counts_.written) +
                     " written, " + number(counts_.dropped) + " dropped, " + number(counts_.datesRepaired) +
                     " dates repaired, " + number(counts_.memosDiscarded) + " memos discarded";
  if (counts_.marksRepaired > 0) line += ", " + number(counts_.marksRepaired) + " damaged deletion marks cleared";
  line += "; the copy numbers the records it keeps 1, 2, 3, ... in the order of the record numbers above";
  append(line);
}

void DBRepairAccount::OwnerNotKept(const char* path, const std::string& wanted,
                                   const std::string& now) {
  append(DBAccountText(path, std::strlen(path)) + ": could not be given " + wanted +
         "; it now has " + now);
}

void DBRepairAccount::RecordsSalvaged(const DBF4SALVAGE& found) {
  append(DBSalvageCountText(table_.c_str(), found));
}

namespace {

std::string byteRange(const std::string& table, std::int64_t offset, std::int64_t n) {
  return table + " bytes " + std::to_string(offset) + " to " + std::to_string(offset + n - 1) +
         " (" + std::to_string(n) + "): ";
}

}  // namespace

void DBRepairAccount::TrailingBytes(std::int64_t offset, const char* bytes, std::size_t n) {
  std::string line = byteRange(table_, offset, static_cast<std::int64_t>(n));
  line.reserve(line.size() + 3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(bytes[i]));
    line += hex;
  }
  append(line);
}

void DBRepairAccount::TrailingZeros(std::int64_t offset, std::int64_t n) {
  append(byteRange(table_, offset, n) + "all zero");
}

void DBRepairAccount::MemoFileFound(const char* memoFile) {
  append(DBSalvageMemoText(table_.c_str(), DBAccountText(memoFile, std::strlen(memoFile)).c_str()));
}

void DBRepairAccount::append(const std::string& line) {
  if (file_ == nullptr) return;
  buffer_ += line;
  buffer_ += '\n';
  if (buffer_.size() >= kFlushAt) (void)writeOut();
}

bool DBRepairAccount::writeOut() {
  if (file_ == nullptr) return false;
  if (buffer_.empty()) return true;
  if (plat_write_at(file_, end_, buffer_.data(), buffer_.size()) != PlatErr::none) {
    fail();
    return false;
  }
  end_ += buffer_.size();
  buffer_.clear();
  return true;
}

// Reports the failure once (the system's reason after the file's name) and makes the account quiet.
void DBRepairAccount::fail() {
  const PlatError reason = plat_last_error();
  if (file_ != nullptr) (void)plat_close(file_);
  file_ = nullptr;
  buffer_.clear();
  if (failed_) return;
  failed_ = true;
  char text[256];
  plat_error_text(reason.code, text, sizeof text);
  failureText_ = text;
  if (session_ == nullptr) return;
  auto* warning = new Corvel::Session::Error_Printf(
      session_, "*Warning: the account of this repair cannot be written to %s: %s", path_, text);
  warning->kind = Corvel::Session::Error::kWarning;
  delete warning->Report();
}
