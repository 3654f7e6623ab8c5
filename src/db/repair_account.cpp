/*
 * Writes the repair's account: Open appends to kFileName in the given directory, held unshared,
 * and writes a line with the time, version and starting state. Later lines, from Line and the
 * observer events, collect in buffer_ and are written at offset end_ once the buffer reaches
 * kFlushAt, at Sync, and at destruction. RunEnded adds "Successful." or "Failed" and syncs; the
 * next Open looks for that last line to tell whether the previous run finished. Any failure of the
 * open, a write, a flush or the directory sync goes through fail(), which warns once and turns
 * every later call into a no-op.
 */
#include "db/repair_account.h"

#include <cstdio>
#include <cstring>

#include "app/error.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace {

const char* redoneNote(bool redone) { return redone ? " (an earlier run stopped in this step; it is done again)" : ""; }

}  // namespace

DBRepairAccount::DBRepairAccount(Corvel::Session* session) : session_(session) {}

// Destruction writes what is buffered but neither flushes it to the device nor syncs the
// directory; only Sync does that.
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
  // At most the last 16 bytes are read; for a 100-byte account that is bytes 84 to 99, enough for
  // "Successful.\n" and the newline before it.
  const std::uint64_t at = size > sizeof tail ? size - sizeof tail : 0;
  std::size_t got = 0;
  // A failed read leaves the tail empty, which counts as neither whole nor line-ended, so Open
  // adds a newline and the incomplete note.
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
  // Only the first call opens; a repeat returns whether that open is still held, and after a
  // failure it returns false.
  if (file_ != nullptr || failed_) return file_ != nullptr;
  std::string path = std::string(directory) + "/" + kFileName;
  bool created = false;
  std::uint64_t size = 0;
  if (plat_open_append(path.c_str(), PlatShare::none, &file_, &created) != PlatErr::none ||
      plat_size(file_, &size) != PlatErr::none) {
    // On failure the path is kept as it was built, so the warning names it.
    path_ = std::move(path);
    fail();
    return false;
  }
  path_ = plat_file_path(file_);
  created_ = created;
  // created_ is cleared by the first successful Sync, while createdByOpen_ keeps the answer.
  createdByOpen_ = created;
  // Writes go at explicit offsets, starting after the existing content.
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
  // A previous run cut off mid-line still leaves this run's first line on a line of its own.
  if (!endsLine) buffer_ += '\n';
  append(std::string(stamp) + " keldrane-reindex " + version + ": run started at state " +
         std::to_string(startState));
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
  // The directory is synced only while the file is newly created, so that its new entry reaches
  // the device once.
  if (!writeOut() || plat_flush(file_) != PlatErr::none ||
      (created_ && plat_sync_directory_of(path_.c_str()) != PlatErr::none)) {
    fail();
    return false;
  }
  created_ = false;
  return true;
}

void DBRepairAccount::CompactionStarted(const char* table, const char* destination, bool redone) {
  BeginTable(table);
  append(std::string(table) + ": compacting into " + destination + redoneNote(redone));
}

void DBRepairAccount::WriteLine(const std::string& line) {
  append(line);
}

void DBRepairAccount::InstallStarted(const char* table, const char* source, bool redone) {
  append(std::string(table) + ": installing " + source + " and building the index" +
         redoneNote(redone));
}

void DBRepairAccount::OwnerNotKept(const char* path, const std::string& wanted,
                                   const std::string& now) {
  append(DBAccountText(path, std::strlen(path)) + ": could not be given " + wanted +
         "; it now has " + now);
}

// Before Open, or after fail(), lines are dropped.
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
  // end_ advances only after a successful write, so a failed write never leaves a gap in the
  // offsets.
  end_ += buffer_.size();
  buffer_.clear();
  return true;
}

// Reports the failure once (the system's reason after the file's name) and makes the account quiet.
void DBRepairAccount::fail() {
  // The error is read before plat_close, which could replace it.
  const PlatError reason = plat_last_error();
  if (file_ != nullptr) (void)plat_close(file_);
  file_ = nullptr;
  buffer_.clear();
  // Later failures still close the file and clear the buffer but report nothing.
  if (failed_) return;
  failed_ = true;
  char text[256];
  plat_error_text(reason.code, text, sizeof text);
  failureText_ = text;
  // Without a session the reason is kept only in failureText_.
  if (session_ == nullptr) return;
  auto* warning = new Corvel::Session::Error_Printf(
      session_, "*Warning: the account of this repair cannot be written to %s: %s", path_, text);
  warning->kind = Corvel::Session::Error::kWarning;
  delete warning->Report();
}
