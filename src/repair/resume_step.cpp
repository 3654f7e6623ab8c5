// The resume step: the stored state checked against the scratch table and the request tables.
#include "repair/resume_step.h"

#include "engine/data4copy.h"
#include "repair/request_tables.h"

namespace {

constexpr int kCleanUp = 2 * kRequestTableCount;

struct OnDisk {
  std::string path;
  DATA4FACTS facts;
};

OnDisk inspect(const std::string& database, const char* name) {
  OnDisk file;
  file.path = database + "/" + name;
  (void)dfile4inspect(file.path.c_str(), &file.facts);
  return file;
}

// A scratch table that is a whole copy: marked once it was complete and on the device, and still
// holding exactly the records its header claims.
bool wholeCopy(const DATA4FACTS& s) {
  return s.wholeCopy && dfile4holdsItsRecords(s) && s.length <= s.headerLen + s.count * s.recLen + 1;
}

ResumeStep fromFiles(int step, std::string reason) {
  ResumeStep r;
  r.kind = ResumeKind::fromFiles;
  r.step = step;
  r.reason = std::move(reason);
  return r;
}

ResumeStep kind(ResumeKind k, int step) {
  ResumeStep r;
  r.kind = k;
  r.step = step;
  return r;
}

}  // namespace

ResumeStep DecideResumeStep(const std::string& database, int stored, const char* scratch) {
  const OnDisk copy = inspect(database, scratch);
  const int s = stored;
  if (!copy.facts.found) {
    // Without a scratch table every compaction starts from a table that was never replaced, and the
    // clean-up has nothing to remove; only an install has nothing to install.
    return s % 2 == 1 ? kind(ResumeKind::noScratch, s) : kind(ResumeKind::asStored, s);
  }

  // Whose copy the scratch table is: the request table that cuts its records alike. An install
  // creates its table with the scratch table's layout before it copies anything, so the table of an
  // interrupted install matches too -- unless it was stopped before the new header was written; then
  // the stored state names it, and nothing contradicts that.
  OnDisk tables[kRequestTableCount];
  int t = -1;
  int matches = 0;
  for (int i = 0; i < kRequestTableCount; ++i) {
    tables[i] = inspect(database, kRequestTables[i].name);
    if (copy.facts.headerRead && tables[i].facts.headerRead && tables[i].facts.layout == copy.facts.layout) {
      t = i;
      ++matches;
    }
  }
  if (matches > 1) t = -1;
  const bool whole = wholeCopy(copy.facts);

  if (!whole) {
    // A compaction that did not end: no table was ever installed from this copy, so every table is
    // whole. The copy may be overwritten or removed; it is never installed.
    if (t < 0 || matches > 1) {
      return s % 2 == 0 ? kind(ResumeKind::asStored, s) : kind(ResumeKind::unclear, s);
    }
    if (s % 2 == 0 && s <= 2 * t) return kind(ResumeKind::asStored, s);
    return fromFiles(2 * t, std::string("the compaction of ") + kRequestTables[t].name + " into " + scratch +
                                " did not end");
  }

  if (t < 0 && matches == 0 && s % 2 == 1 && s < kCleanUp && !tables[s / 2].facts.headerRead) t = s / 2;
  if (t < 0) return kind(ResumeKind::unclear, s);

  // The copy is whole. Its table is whole too when it holds at least the copy's records, as many as
  // its header claims: a compaction only ever drops records, and an install that did not end holds
  // fewer (it copies the memo file first and the records last, or appends them one by one).
  const DATA4FACTS& table = tables[t].facts;
  const bool tableWhole = table.headerRead && table.layout == copy.facts.layout && table.count >= copy.facts.count &&
                          dfile4holdsItsRecords(table);
  const int install = 2 * t + 1;
  if (s == install) return kind(ResumeKind::asStored, s);
  // Redoing earlier steps overwrites the copy, which the whole table no longer needs.
  if (s % 2 == 0 && s <= 2 * t && tableWhole) return kind(ResumeKind::asStored, s);
  // The step after the install: the table must hold exactly what the copy holds.
  if (s == install + 1 && tableWhole &&
      dfile4sameContents(tables[t].path.c_str(), table, copy.path.c_str(), copy.facts)) {
    return kind(ResumeKind::asStored, s);
  }
  return fromFiles(install, std::string(scratch) + " is the whole compacted copy of " + kRequestTables[t].name +
                                (tableWhole ? ", which does not hold it yet" : ", whose install did not end"));
}
