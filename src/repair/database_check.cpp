#include "repair/database_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/db_session.h"
#include "app/engine_settings.h"
#include "app/error.h"
#include "db/change_lines.h"
#include "db/database.h"
#include "db/table_copy.h"
#include "engine/engine.h"
#include "engine/index/cdx_check.h"
#include "engine/index/index4.h"
#include "platform/platform.h"
#include "repair/repair_state.h"
#include "repair/request_tables.h"
#include "repair/resume_step.h"
#include "table/generated_tables.h"
#include "table/table.h"
#include "table/table_fields.h"

namespace {

constexpr const char* kScratchTable = DBDatabase::kScratchTable;
constexpr unsigned kReadTable = dbtable::kOpenReadOnly | dbtable::kNoIndex | dbtable::kSalvage;

// The report on standard output: every line but the verdict is left out when quiet. Remembers
// whether a write failed, so that a lost report never looks like a pass.
class Report {
 public:
  explicit Report(bool quiet) : quiet_(quiet) {}
  void Line(const std::string& line) {
    if (quiet_) return;
    if (std::fputs(line.c_str(), stdout) < 0 || std::fputc('\n', stdout) == EOF) failed_ = true;
  }
  void Verdict(const std::string& line) {
    if (std::fputs(line.c_str(), stdout) < 0 || std::fputc('\n', stdout) == EOF) failed_ = true;
  }
  // Everything written reached standard output.
  bool Written() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) failed_ = true;
    return !failed_;
  }

 private:
  bool quiet_;
  bool failed_ = false;
};

// The change lines of a compaction, into the report.
class ChangeReport : public DBChangeLines {
 public:
  explicit ChangeReport(Report& report) : report_(report) {}

 protected:
  void WriteLine(const std::string& line) override { report_.Line(line); }

 private:
  Report& report_;
};

// What the check found about one request table.
struct TableFindings {
  bool scanned = false;     // its compaction is ahead and its records were read
  bool pending = false;     // an earlier run compacted it; the copy waits to be installed
  bool installed = false;   // an earlier run compacted and installed it
  bool notChecked = false;  // missing or unreadable
  bool refused = false;     // the compaction's open refuses it (damage the repair stops at)
  DBChangeLines::Counts counts;
  std::string index;  // what was found about its index, for the summary ("" not looked at)
  bool indexDamaged = false;
  bool indexNotChecked = false;

  bool damaged() const {
    return refused || indexDamaged || counts.datesRepaired > 0 || counts.memosDiscarded > 0 ||
           counts.marksRepaired > 0 || counts.salvages > 0;
  }
};

std::string pathIn(DBDatabase& db, const std::string& name) {
  return std::string(db.Path()) + "/" + name;
}

// The file `name` of the database as it is on disk; false when there is none.
bool findFile(DBDatabase& db, const std::string& name, std::string* onDisk) {
  char found[4096];
  if (plat_find_file(pathIn(db, name).c_str(), found, sizeof found) != PlatErr::none) return false;
  *onDisk = found;
  return true;
}

// Whether the file can be opened for reading at all (others may keep it open).
bool readable(const std::string& path) {
  PlatFile* file = nullptr;
  if (plat_open(path.c_str(), PlatAccess::read, PlatShare::read_write, &file) != PlatErr::none)
    return false;
  (void)plat_close(file);
  return true;
}

// A file beside a table: its base name with `extension` (".cdx", ".fpt").
std::string siblingName(const char* table, const char* extension) {
  std::string name = table;
  const std::size_t dot = name.rfind('.');
  return name.substr(0, dot) + extension;
}

// False (after the system's reason) when the file `onDisk` of the database exists but cannot be
// read: the database cannot be checked, which is not damage.
bool readableOrReported(DBSession& session, DBDatabase& db, const std::string& onDisk) {
  if (readable(pathIn(db, onDisk))) return true;
  session.ReportSystemError(ShownDatabaseFile(db, onDisk.c_str()).c_str());
  return false;
}

void reportNotChecked(DBSession& session, const char* format, const std::string& what) {
  delete (new Corvel::Session::Error_Printf(&session, format, what.c_str()))->Report();
}

// The index check of a table whose records come from the compaction's scan: the table is read
// once for both.
class IndexAlong : public DBRecordReader {
 public:
  explicit IndexAlong(std::string index) : index_(std::move(index)) {}
  ~IndexAlong() override {
    if (check_ != nullptr) index4checkAbandon(check_);
  }
  IndexAlong(const IndexAlong&) = delete;
  IndexAlong& operator=(const IndexAlong&) = delete;

  void Begin(TABLE4* table) override {
    if (index4checkBegin(table, index_.c_str(), &check_) < 0) check_ = nullptr;
  }
  void Record(TABLE4* table) override {
    (void)table;
    if (check_ != nullptr) index4checkRecord(check_);
  }
  void End(TABLE4* table, bool complete) override {
    (void)table;
    CDX4CHECK* check = check_;
    check_ = nullptr;
    if (check == nullptr) return;
    if (!complete) {
      index4checkAbandon(check);
      return;
    }
    ended_ = index4checkEnd(check, &report_) == 0;
  }
  // The report, when the check ran to its end; else null (the index is checked on its own).
  const CDX4REPORT* report() const { return ended_ ? &report_ : nullptr; }

 private:
  std::string index_;
  CDX4CHECK* check_ = nullptr;
  CDX4REPORT report_;
  bool ended_ = false;
};

// The compaction of table t as the next repair would do it, into the report; along, when given,
// reads the records with it.
void scanTable(DBSession& session, DBDatabase& db, const char* table, Report& report,
               TableFindings* found, DBRecordReader* along) {
  std::string onDisk;
  if (!findFile(db, table, &onDisk)) {
    reportNotChecked(session, "*%s is missing; it was not checked", ShownDatabaseFile(db, table));
    found->notChecked = true;
    return;
  }
  std::string memo;
  if (!readableOrReported(session, db, onDisk) ||
      (findFile(db, siblingName(table, ".fpt"), &memo) && !readableOrReported(session, db, memo))) {
    found->notChecked = true;
    return;
  }
  ChangeReport lines(report);
  lines.BeginTable(table);
  found->scanned = db.ScanTable(table, &lines, along);
  found->refused = !found->scanned;  // the open or the read reported why
  found->counts = lines.lastCounts();
}

// Whether a tag of the index file is the requested tag `b`. The index file's tag list keeps a tag's
// name as its key, in its first kTag4NameMax characters (TRANSFERRED is kept as TRANSFERRE), in
// upper case; the names are compared as kept, without case.
bool sameName(const std::string& a, const char* b) {
  if (a.size() != std::min(std::strlen(b), static_cast<std::size_t>(kTag4NameMax)))
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// An expression as the engine reads it: keywords, function and field names in any case, blanks
// between the parts of no meaning. Outside its string constants ('...', "...", [...]) it is upper
// cased and its blanks are dropped, so that the tags the repair builds
// ("RECNO()<>1.AND..NOT.DELETED()") and the same tags written by other programs
// ("recno() <> 1 .and. .not. deleted()") compare equal.
std::string comparable(const std::string& expression) {
  std::string out;
  char closing = 0;  // the end of the string constant the text is in
  for (const char c : expression) {
    if (closing != 0) {
      out += c;
      if (c == closing) closing = 0;
    } else if (c == '\'' || c == '"' || c == '[') {
      closing = c == '[' ? ']' : c;
      out += c;
    } else if (c != ' ' && c != '\t') {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

// The differences between a tag of the index file and the tag the repair builds, as lines.
std::vector<std::string> definitionDifferences(const CDX4TAGREPORT& tag, const TAGDEF4& wanted) {
  std::vector<std::string> lines;
  const std::string head = "tag " + tag.name + ": ";
  if (!tag.defined) {
    lines.push_back(head + "its definition cannot be read");
    return lines;
  }
  const std::string filter = wanted.filter != nullptr ? wanted.filter : "";
  if (comparable(tag.expression) != comparable(wanted.expression)) {
    lines.push_back(head + "key \"" + DBAccountText(tag.expression.data(), tag.expression.size()) +
                    "\", the repair builds \"" + wanted.expression + "\"");
  }
  if (comparable(tag.filter) != comparable(filter)) {
    lines.push_back(head + "filter \"" + DBAccountText(tag.filter.data(), tag.filter.size()) +
                    "\", the repair builds \"" + filter + "\"");
  }
  const bool unique = wanted.unique != 0;
  if (tag.unique != unique || tag.candidate) {
    lines.push_back(head +
                    (tag.candidate ? "candidate"
                     : tag.unique  ? "unique"
                                   : "not unique") +
                    ", the repair builds it " + (unique ? "unique" : "not unique"));
  }
  const bool descending = wanted.descending != 0;
  if (tag.descending != descending) {
    lines.push_back(head + (tag.descending ? "descending" : "ascending") +
                    ", the repair builds it " + (descending ? "descending" : "ascending"));
  }
  return lines;
}

// The index of a request table: present, the tags the repair builds, each matching the records.
// `along`: the index checker's report when it was made with the table's scan.
void checkIndex(DBSession& session, DBDatabase& db, const RequestTable& table, Report& report,
                TableFindings* found, const CDX4REPORT* along) {
  const std::string index = siblingName(table.name, ".cdx");
  std::string onDisk;
  if (!findFile(db, index, &onDisk)) {
    report.Line(index + ": missing (the repair builds it)");
    found->index = "index missing";
    found->indexDamaged = true;
    return;
  }
  if (!readableOrReported(session, db, onDisk)) {
    found->index = "index not checked";
    found->indexNotChecked = true;
    return;
  }
  CDX4REPORT checked;
  if (along != nullptr) {
    checked = *along;
  } else {
    DBTableFields data(&db, table.name, kReadTable);
    if (!data.isOpen()) {  // the open reported why
      found->index = "index not checked";
      found->indexNotChecked = true;
      return;
    }
    if (index4check(data.data, pathIn(db, onDisk).c_str(), &checked) < 0) {
      report.Line(onDisk + ": not a readable index file");
      found->index = "index unreadable";
      found->indexDamaged = true;
      return;
    }
  }
  bool tagsDiffer = false;
  for (int i = 0; i < table.tagCount; ++i) {
    const CDX4TAGREPORT* present = nullptr;
    for (const CDX4TAGREPORT& tag : checked.tags) {
      if (present == nullptr && sameName(tag.name, table.tags[i].name)) present = &tag;
    }
    if (present != nullptr) {
      for (const std::string& line : definitionDifferences(*present, table.tags[i])) {
        report.Line(onDisk + ": " + line);
        tagsDiffer = true;
      }
    } else {
      report.Line(onDisk + ": tag " + table.tags[i].name + " is missing (the repair builds it)");
      tagsDiffer = true;
    }
  }
  for (const CDX4TAGREPORT& tag : checked.tags) {
    bool requested = false;
    for (int i = 0; i < table.tagCount; ++i)
      requested = requested || sameName(tag.name, table.tags[i].name);
    if (!requested) {
      report.Line(onDisk + ": tag " + tag.name + " is not one the repair builds");
      tagsDiffer = true;
    }
  }
  for (const std::string& line : index4checkLines(checked)) report.Line(onDisk + ": " + line);
  found->indexDamaged = tagsDiffer || !checked.ok();
  if (!checked.ok()) {
    found->index = "index faulty";
  } else if (tagsDiffer) {
    found->index = "index tags differ from the tags the repair builds";
  } else {
    found->index = "index sound";
  }
}

std::string plural(long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The summary line of a table.
std::string summary(const char* table, const TableFindings& f) {
  std::string line = std::string(table) + ": ";
  if (f.notChecked) return line + "not checked";
  if (f.refused) return line + "damaged: the repair refuses it";
  std::vector<std::string> parts;
  if (f.pending) parts.push_back("compacted by an earlier run, the copy waits to be installed");
  if (f.installed) parts.push_back("compacted and installed by an earlier run");
  if (f.scanned) {
    const DBChangeLines::Counts& n = f.counts;
    parts.push_back(plural(n.read, "record", "records") + ", " + std::to_string(n.dropped) +
                    " deleted to drop");
    if (n.salvages > 0) parts.push_back(plural(n.salvages, "salvage", "salvages"));
    if (n.datesRepaired > 0)
      parts.push_back(plural(n.datesRepaired, "date", "dates") + " to repair");
    if (n.memosDiscarded > 0)
      parts.push_back(plural(n.memosDiscarded, "memo", "memos") + " to discard");
    if (n.marksRepaired > 0)
      parts.push_back(plural(n.marksRepaired, "damaged deletion mark", "damaged deletion marks"));
  }
  if (!f.index.empty()) parts.push_back(f.index);
  line += f.damaged() ? "damaged" : (f.pending || f.installed ? "unfinished" : "sound");
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? ": " : ", ") + parts[i];
  return line;
}

// The state of an earlier repair. Answers false (after the repair's message) when the repair would
// refuse it; *unreadable when it cannot be read at all.
bool readRepairState(DBSession& session, DBDatabase& db, ResumeStep* decided, RepairState* state,
                     bool* unreadable) {
  *unreadable = false;
  RepairStateRead read = RepairStateRead::usable;
  {
    Indexing_1_2_0_0Class indexing(&db);
    read = ReadRepairState(session, db, indexing, true, state);
  }  // closed at once: nothing more is read from it
  if (read != RepairStateRead::usable) {
    *unreadable = read == RepairStateRead::unreadable;
    return false;
  }
  *decided = DecideResumeStep(db.Path(), state->stored, kScratchTable);
  return ResumeStepAccepted(session, db, state->stored, *decided);
}

// The repair-state lines. True when a repair was left unfinished.
bool reportRepairState(const RepairState& state, const ResumeStep& decided, Report& report) {
  const int start = decided.step;
  const bool unfinished = start != 0 || state.scratch;
  std::string line = "repair state: ";
  if (state.fresh) {
    line += "indexing.dbf holds no state";
  } else {
    line += "indexing.dbf STATE " + std::to_string(state.stored);
  }
  if (state.scratch) line += std::string(", ") + kScratchTable + " left by an interrupted run";
  if (unfinished) {
    line += "; the next repair goes on at state " + std::to_string(start);
  } else {
    line += "; no repair left unfinished";
  }
  report.Line(line);
  if (decided.kind == ResumeKind::fromFiles) {
    // The words the repair's account will have.
    report.Line("Indexing.State was " + std::to_string(state.stored) + ", but " + decided.reason +
                ": going on at state " + std::to_string(start));
  }
  return unfinished;
}

// Holds the database as the repair does, without waiting for it. False (after a message) when
// another program uses it.
bool holdDatabase(DBSession& session, DBDatabase& db) {
  db.setExcludeRetryDelay(0);  // another program changing its hold: not waited for either
  (void)db.Check(true);        // only its effects count, as for the repair
  db.Lock(true);
  if (db.exclusiveUse()) return true;
  delete (new Corvel::Session::Error_Printf(
              &session, "*The database %s is in use; it was not checked", db.Path()))
      ->Report();
  return false;
}

int check(DBSession& session, DBDatabase& db, Report& report, std::vector<std::string>* summaries) {
  CODE4* c4 = db.Context();
  const EngineSettings saved(c4);
  c4->readOnly = 1;  // every file is opened for reading only

  RepairState state;
  ResumeStep decided;
  bool unreadable = false;
  if (!readRepairState(session, db, &decided, &state, &unreadable)) {
    return unreadable ? kCheckNotChecked : kCheckDamage;
  }
  const int start = decided.step;
  bool damage = false;
  bool notChecked = false;
  for (int t = 0; t < kRequestTableCount; ++t) {
    const RequestTable& table = kRequestTables[t];
    TableFindings found;
    const int compaction = 2 * t;
    const int install = compaction + 1;
    std::unique_ptr<IndexAlong> along;
    if (start <= compaction) {
      std::string index;
      if (findFile(db, siblingName(table.name, ".cdx"), &index) && readable(pathIn(db, index)))
        along = std::make_unique<IndexAlong>(pathIn(db, index));
      scanTable(session, db, table.name, report, &found, along.get());
    } else if (start == install) {
      found.pending = true;
      report.Line(std::string(table.name) + ": compacted by an earlier run; its copy in " +
                  kScratchTable + " waits to be installed, and the install builds its index");
    } else {
      found.installed = true;
      report.Line(std::string(table.name) + ": compacted and installed by an earlier run");
    }
    if (!found.pending && !found.notChecked && !found.refused)
      checkIndex(session, db, table, report, &found, along != nullptr ? along->report() : nullptr);
    damage = damage || found.damaged();
    notChecked = notChecked || found.notChecked || found.indexNotChecked;
    summaries->push_back(summary(table.name, found));
  }
  const bool unfinished = reportRepairState(state, decided, report);
  if (notChecked) return kCheckNotChecked;
  return damage || unfinished ? kCheckDamage : kCheckSound;
}

const char* verdictKey(int status) {
  switch (status) {
    case kCheckSound:
      return "*Sound: the database needs no repair";
    case kCheckDamage:
      return "*The database needs a repair";
    default:
      break;
  }
  return "*The database could not be checked";
}

}  // namespace

int CheckDatabase(DBSession& session, const std::string& directory, bool quiet) {
  Report report(quiet);
  int status = kCheckNotChecked;
  std::vector<std::string> summaries;
  const std::string path = DBDatabase::Find(session, directory);
  if (!path.empty()) {
    DBDatabase db(&session, path.c_str());
    if (holdDatabase(session, db)) {
      session.SetCurrentDatabase(&db);
      status = check(session, db, report, &summaries);
      session.SetCurrentDatabase(nullptr);
    }
  }  // the hold ends here, before the verdict is written
  for (const std::string& line : summaries) report.Line(line);
  report.Verdict(session.Text(verdictKey(status)));
  if (!report.Written()) {
    delete (new Corvel::Session::Error_Printf(&session,
                                              "*The report of the check could not be written"))
        ->Report();
    return kCheckNotChecked;
  }
  return status;
}
