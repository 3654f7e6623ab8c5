// Kept answers of case-insensitive lookups.
//
// The engine spells every path in upper case, so each component that is spelled otherwise on disk
// (/HOME/ANN/@VORLANE/ACCOUNTS.DBF for /home/ann/@Vorlane/accounts.dbf) costs a scan of its directory:
// open, read every entry, close. Every open, create, attribute query and delete resolves its path
// again, which made those scans most of the cost of opening a small file.
//
// An answer is kept per directory together with the directory's identity (device, inode) and its
// status-change time (ctime), and used again only while a stat() of the directory shows the same three.
// Every change of a directory's entries (create, delete, rename, link) sets its ctime to the current
// time, and nobody can set a ctime to a chosen value, so an unchanged ctime means unchanged entries --
// with one exception: two changes within one tick of the file system's clock (a few milliseconds, or
// two seconds on some file systems) may leave the same ctime. An answer is therefore kept only when
// the directory's ctime lies well in the past when the stat() that precedes the scan is made
// (kTrustAge); any later change then gets a later ctime. The same rule keeps racily-clean entries
// out of version-control indexes.
//
// An answer is kept only for a name that did not exist as spelled (lstat() failed), so while the
// directory is unchanged the exact spelling still does not exist and the answer stands without that
// lstat(); every other name is looked up as spelled first, with the kernel as the authority. A handful
// of directories and answers are kept, guarded by a mutex (index builds have helper threads).
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform_internal.h"

namespace {

constexpr std::size_t kDirectories = 16;
constexpr std::size_t kAnswersPerDirectory = 32;
constexpr int kTrustAgeSeconds = 3;

struct Answer {
  std::string name;   // as asked
  int code;           // 0: found; ENOENT: no entry matches
  std::string found;  // the entry, when code is 0
};

struct Directory {
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec ctime {};
  std::uint64_t used = 0;  // for replacing the least recently used directory
  std::vector<Answer> answers;
};

struct Cache {
  std::mutex lock;
  std::vector<Directory> dirs;
  std::uint64_t clock = 0;
  std::uint64_t scans = 0;
  int trust_age = kTrustAgeSeconds;
};

Cache& cache() {
  static Cache* c = new Cache;  // never destroyed: lookups may run while static objects are torn down
  return *c;
}

bool same_state(const Directory& d, const struct stat& st) {
  return d.dev == st.st_dev && d.ino == st.st_ino && d.ctime.tv_sec == st.st_ctim.tv_sec &&
         d.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

Directory* find_directory(Cache& c, const std::string& dir) {
  for (Directory& d : c.dirs)
    if (d.path == dir) return &d;
  return nullptr;
}

const Answer* answer_for(const Directory& d, const std::string& name) {
  for (const Answer& a : d.answers)
    if (a.name == name) return &a;
  return nullptr;
}

// The slot for dir in its state st: its own when kept, else a new one (replacing the least recently
// used when all are taken). Answers of another state are dropped.
Directory& slot_for(Cache& c, const std::string& dir, const struct stat& st) {
  Directory* d = find_directory(c, dir);
  if (d == nullptr) {
    if (c.dirs.size() < kDirectories) {
      c.dirs.emplace_back();
      d = &c.dirs.back();
    } else {
      d = &c.dirs.front();
      for (Directory& e : c.dirs)
        if (e.used < d->used) d = &e;
    }
    d->path = dir;
    d->answers.clear();
  }
  if (!same_state(*d, st)) {
    d->dev = st.st_dev;
    d->ino = st.st_ino;
    d->ctime = st.st_ctim;
    d->answers.clear();
  }
  d->used = ++c.clock;
  return *d;
}

}  // namespace

namespace plat_internal {

bool kept_lookup(const std::string& dir, const std::string& name, int* code, std::string* found) {
  Cache& c = cache();
  {
    std::lock_guard<std::mutex> hold(c.lock);
    const Directory* d = find_directory(c, dir);
    if (d == nullptr || answer_for(*d, name) == nullptr) return false;  // no stat() for nothing
  }
  struct stat st;
  if (stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return false;
  std::lock_guard<std::mutex> hold(c.lock);
  Directory* d = find_directory(c, dir);
  if (d == nullptr || !same_state(*d, st)) return false;
  const Answer* a = answer_for(*d, name);
  if (a == nullptr) return false;
  d->used = ++c.clock;
  *code = a->code;
  if (a->code == 0) *found = a->found;
  return true;
}

int lookup_ignoring_case(const std::string& dir, const std::string& name, std::string* found,
                         int (*scan)(const std::string&, const std::string&, std::string*)) {
  Cache& c = cache();
  struct timespec now {};
  const bool have_now = clock_gettime(CLOCK_REALTIME, &now) == 0;
  struct stat st;
  const bool have_state = stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  std::string entry;
  const int code = scan(dir, name, &entry);
  {
    std::lock_guard<std::mutex> hold(c.lock);
    ++c.scans;
    // Kept only when the stat() before the scan showed a change old enough that no change since can
    // have the same ctime; other errors (EACCES, EIO) are not kept.
    const bool settled = have_now && have_state &&
                         static_cast<std::int64_t>(st.st_ctim.tv_sec) + c.trust_age <
                             static_cast<std::int64_t>(now.tv_sec);
    if (settled && (code == 0 || code == ENOENT)) {
      Directory& d = slot_for(c, dir, st);
      if (d.answers.size() >= kAnswersPerDirectory) d.answers.erase(d.answers.begin());
      d.answers.push_back(Answer{name, code, code == 0 ? entry : std::string()});
    }
  }
  if (code == 0) *found = entry;
  return code;
}

std::uint64_t lookup_scans() {
  Cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  return c.scans;
}

void set_lookup_trust_age(int seconds) {
  Cache& c = cache();
  std::lock_guard<std::mutex> hold(c.lock);
  c.trust_age = seconds;
  c.dirs.clear();
}

}  // namespace plat_internal
