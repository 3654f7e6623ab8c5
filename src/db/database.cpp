// The database directory: construction, the checks and the lock-file protocol.
#include "db/database.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/db_session.h"
#include "app/error.h"
#include "engine/engine.h"
#include "platform/platform.h"

namespace {

// Long enough for any path the system accepts (PATH_MAX), so that a database given by a long path
// is never cut to another one.
constexpr unsigned kPathMax = 4096;
constexpr unsigned kVersionsOptions = dbtable::kQuiet | dbtable::kNoIndex | dbtable::kShared;
constexpr const char kSessionLock[] = "/session.lok";
constexpr const char kExcludeLock[] = "/exclude.lok";
constexpr const char kDefaultData[] = "/system/default.dat";

// dir + tail into out (cut to the buffer).
void joinPath(char* out, std::size_t size, const char* dir, const char* tail) {
  std::snprintf(out, size, "%s%s", dir, tail);
}

// The name of a file as it is on disk, for messages; the name as given when it cannot be resolved.
void displayName(char* out, std::size_t size, const char* path) {
  bool exists = false;
  if (plat_resolve_path(path, out, size, &exists) != PlatErr::none) std::snprintf(out, size, "%s", path);
}

}  // namespace

DBDatabase::DBDatabase(DBSession* s) : DBDatabase(s, kDefaultName) {}

DBDatabase::DBDatabase(DBSession* s, const char* dirName) : versions(this), session(s) {
  construct(dirName);
}

void DBDatabase::construct(const char* dirName) {
  (void)name.assign(dirName);
  char full[kPathMax];
  if (plat_full_path(dirName, full, sizeof full) != PlatErr::none) {
    std::snprintf(full, sizeof full, "%s", dirName);
  }
  // Spelled as on disk (a directory "@VORLANE" asked for as "@Vorlane"), for the messages that name
  // it.
  char onDisk[kPathMax];
  bool exists = false;
  if (plat_resolve_path(full, onDisk, sizeof onDisk, &exists) == PlatErr::none) {
    std::snprintf(full, sizeof full, "%s", onDisk);
  }
  const std::size_t n = std::strlen(full);
  if (n >= 2 && full[n - 1] == '/' && n + 1 < sizeof full) std::strcat(full, ".");
  (void)path.assign(full);
  // A missing or unusable version table is not reported here; the table stays unopened.
  (void)versions.open(kVersionsOptions);
}

DBDatabase::~DBDatabase() { closeLockHandle(); }

std::string DBDatabase::LocateIn(const std::string& directory) {
  std::vector<char> full(64 * 1024);
  std::string dir = directory.empty() ? std::string(".") : directory;
  if (plat_full_path(dir.c_str(), full.data(), full.size()) == PlatErr::none) dir = full.data();
  const std::size_t slash = dir.rfind('/');
  const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  const std::string name = kDefaultName;
  bool same = last.size() == name.size();
  for (std::size_t i = 0; same && i < last.size(); ++i) {
    same = std::tolower(static_cast<unsigned char>(last[i])) ==
           std::tolower(static_cast<unsigned char>(name[i]));
  }
  if (same) return dir;
  return (dir.size() > 1 && dir.back() == '/') || dir == "/" ? dir + name : dir + "/" + name;
}

std::string DBDatabase::Find(DBSession& session, const std::string& directory) {
  std::string path = LocateIn(directory);
  PlatAttributes attributes;
  if (plat_attributes(path.c_str(), &attributes) != PlatErr::not_found) return path;
  char shown[4096];
  bool exists = false;
  if (plat_resolve_path(path.c_str(), shown, sizeof shown, &exists) != PlatErr::none) {
    std::snprintf(shown, sizeof shown, "%s", path.c_str());
  }
  delete (new Corvel::Session::Error_Printf(&session, "*There is no database directory %s", shown))
      ->Report();
  return {};
}

CODE4* DBDatabase::Context() const { return session != nullptr ? session->context() : nullptr; }

void DBDatabase::closeLockHandle() {
  if (lockHandle == nullptr) return;
  (void)plat_close(lockHandle);  // the handle is gone either way, and with it the hold
  lockHandle = nullptr;
}

bool DBDatabase::Check(bool quiet) {
  const char* dir = path.cString();
  PlatAttributes attributes;
  if (plat_attributes(dir, &attributes) != PlatErr::none) {
    if (!quiet) session->ReportSystemError(dir);
    return false;
  }
  if (!attributes.is_directory) {
    if (!quiet) session->Message("*DB is not a directory", dir);
    return false;
  }
  if (attributes.is_read_only && !readOnlyDatabase) {
    if (!quiet) session->Message("*DB directory is not writeable", dir);
    return false;
  }
  char file[kPathMax + sizeof kDefaultData];
  char found[kPathMax];
  joinPath(file, sizeof file, dir, kSessionLock);
  const PlatErr search = plat_find_file(file, found, sizeof found);
  if (search == PlatErr::none) {
    Lock(false);
    return lockHandle != nullptr;
  }
  if (search == PlatErr::not_found) {
    joinPath(file, sizeof file, dir, kDefaultData);
    PlatAttributes data;
    if (plat_attributes(file, &data) == PlatErr::none) {
      noLockFiles = true;
      return true;
    }
    if (!quiet) session->Message("*DB directory is not a DB", dir);
    return false;
  }
  if (!quiet) session->Message("*DB directory is not accessible", dir);
  return false;
}

void DBDatabase::Lock(bool exclusiveLock) {
  excludeAttempts_ = 0;
  if (lockHandle != nullptr && exclusive == exclusiveLock) return;
  const char* dir = path.cString();
  char excludePath[kPathMax + sizeof kExcludeLock];
  char sessionPath[kPathMax + sizeof kSessionLock];
  char shown[kPathMax + sizeof kSessionLock];
  joinPath(excludePath, sizeof excludePath, dir, kExcludeLock);
  joinPath(sessionPath, sizeof sessionPath, dir, kSessionLock);

  // exclude.lok, unshared: the right to change the hold on session.lok.
  PlatFile* exclude = nullptr;
  PlatErr err = PlatErr::none;
  for (int attempt = 0;; ++attempt) {
    ++excludeAttempts_;
    err = plat_open(excludePath, PlatAccess::read, PlatShare::none, &exclude);
    if (err != PlatErr::sharing || attempt == kExcludeRetries) break;
    plat_sleep_ms(retryDelayMs);
  }
  if (err != PlatErr::none) {
    displayName(shown, sizeof shown, excludePath);
    if (err == PlatErr::sharing) {
      session->Message("*Cannot obtain lock file", shown);
    } else {
      session->ReportSystemError(shown);
    }
    return;
  }

  noLockFiles = false;
  closeLockHandle();
  const PlatAccess access = readOnlyDatabase ? PlatAccess::read : PlatAccess::read_write;
  err = plat_open(sessionPath, access, exclusiveLock ? PlatShare::none : PlatShare::read_write,
                  &lockHandle);
  if (err == PlatErr::sharing) {
    if (exclusiveLock && !exclusive) {  // give back the shared hold this process had or may have
      (void)plat_open(sessionPath, access, PlatShare::read_write, &lockHandle);
    }
    (void)plat_close(exclude);
    session->Message(exclusiveLock ? "*DB cannot be locked for exclusive use"
                                   : "*DB locked for exclusive use",
                     dir);
    return;
  }
  if (err != PlatErr::none) {
    const PlatError cause = plat_last_error();  // before closing exclude.lok can change it
    (void)plat_close(exclude);
    plat_set_last_error(cause);
    displayName(shown, sizeof shown, sessionPath);
    session->ReportSystemError(shown);
    return;
  }
  (void)plat_close(exclude);
  exclusive = exclusiveLock;
}
