// How a DBTable gets its data file: the open sequence driven by the open option, the unique names and
// aliases it gives, the field verification against a declared schema, temporary tables, and building
// a new production index.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/db_session.h"
#include "app/error.h"
#include "app/engine_settings.h"
#include "app/error_engine.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "table/table.h"
#include "table/table_database.h"

namespace {

// Path buffers hold kPathMax bytes; the full path buffer holds twice that, to fit prefix plus
// name.
constexpr unsigned kPathMax = 260;
constexpr unsigned kAliasMax = kTable4AliasSize - 1;  // 32
// Used when no name is given; each '?' in a template becomes one letter taken from the counter.
constexpr const char kDefaultTemplate[] = "T???????";
constexpr const char kTempDirName[] = "temp";
constexpr int kMinTemplateLetters = 4;

// The option value: the option without its flag bits, 0 meaning 8.
unsigned optionValue(unsigned options) {
  // For example, options that carry only flag bits give 8, the ordinary open of an existing file.
  const unsigned v = options & ~dbtable::kFlagBits;
  return v == 0 ? 8 : v;
}

bool pathExists(const char* path) {
  PlatAttributes attributes;
  return plat_attributes(path, &attributes) == PlatErr::none;
}

// Text that does not fit is cut by snprintf; once the buffer is full, nothing more is added.
void append(char* out, unsigned size, const char* text) {
  const std::size_t used = std::strlen(out);
  if (used + 1 >= size) return;
  std::snprintf(out + used, size - used, "%s", text);
}

// The unique name: a candidate per counter value until one names no existing file.
void uniqueName(char* out, unsigned size, const char* prefix, const char* name) {
  // Only the last path component of name serves as the template; the directory comes from prefix
  // alone.
  const char* templ = kDefaultTemplate;
  if (name != nullptr) {
    const char* slash = std::strrchr(name, '/');
    templ = slash != nullptr ? slash + 1 : name;
  }
  // The counter advances on every try, including failed ones, so no two tables in the process ever
  // get the same candidate.
  for (;;) {
    const unsigned long c = dbtable::uniqueNameCounter()++;
    dbtable::uniqueNameCandidate(out, size, prefix, templ, c);
    if (!pathExists(out)) return;
  }
}

// Whether a data handle of the context other than `self` has this alias (compared without case).
bool aliasInUse(CODE4* c4, const TABLE4* self, const char* alias) {
  for (auto* d = static_cast<TABLE4*>(l4first(&c4->dataList)); d != nullptr;
       d = static_cast<TABLE4*>(l4next(&c4->dataList, d))) {
    // The handle's own alias is skipped so that reopening under the same alias does not count as a
    // clash.
    if (d == self) continue;
    const char* a = d->alias;
    const char* b = alias;
    while (*a != '\0' && *b != '\0' &&
           std::toupper(static_cast<unsigned char>(*a)) == std::toupper(static_cast<unsigned char>(*b))) {
      ++a;
      ++b;
    }
    // It is a match only when both strings end together: "ABC" against "ABCD" is not a clash.
    if (*a == '\0' && *b == '\0') return true;
  }
  return false;
}

void setAlias(TABLE4* data, const char* candidate) {
  std::size_t i = 0;
  // Copies in upper case and stops at kAliasMax characters, so a longer candidate is cut to 32
  // characters.
  for (; i < kAliasMax && candidate[i] != '\0'; ++i) {
    data->alias[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(candidate[i])));
  }
  data->alias[i] = '\0';
}

}  // namespace

// --- process-wide counters ---------------------------------------------------------------------------

unsigned long& dbtable::uniqueNameCounter() {
  static unsigned long counter = 72182178;  // process-wide: names stay unique across tables
  return counter;
}

int& dbtable::tempAliasCounter() {
  static int counter = 1;
  return counter;
}

void dbtable::uniqueNameCandidate(char* out, unsigned size, const char* prefix, const char* templ,
                                  unsigned long c) {
  char buffer[kPathMax * 2];
  std::snprintf(buffer, sizeof buffer, "%s", prefix);
  std::size_t at = std::strlen(buffer);
  // Without a '.', insertAt stays at the start of the template, so extra letters go in front of
  // it.
  std::size_t insertAt = at;  // before the last "." of the template, or in front of it
  int questionMarks = 0;
  for (const char* t = templ; *t != '\0' && at + 1 < sizeof buffer; ++t) {
    if (*t == '?') {
      ++questionMarks;
      buffer[at++] = static_cast<char>('A' + c % 26);
      c /= 26;
    } else {
      if (*t == '.') insertAt = at;
      buffer[at++] = *t;
    }
  }
  buffer[at] = '\0';
  for (int k = questionMarks; k < kMinTemplateLetters && at + 1 < sizeof buffer; ++k) {
    // Shifts the tail, including its terminator, one place right to make room for the inserted
    // letter.
    std::memmove(buffer + insertAt + 1, buffer + insertAt, at - insertAt + 1);
    buffer[insertAt++] = static_cast<char>('A' + c % 26);
    c /= 26;
    ++at;
  }
  std::snprintf(out, size, "%s", buffer);
}

// --- field verification ------------------------------------------------------------------------------

dbtable::FieldMismatch dbtable::verifyFields(TABLE4* data, const FIELDDEF4* fields) {
  FieldMismatch result;
  const int count = d4numFields(data);
  int i = 0;
  // Compares in declared order: name, then type, length and decimals. The walk stops at the first
  // difference or at the end of either list; the declared list ends at a null name.
  for (; i < count && fields[i].name != nullptr; ++i) {
    FIELDREF4* f = d4fieldJ(data, i + 1);
    if (f == nullptr || std::strcmp(f->name, fields[i].name) != 0) break;
    if (f4type(f) != fields[i].type) break;
    if (f->len != fields[i].len || f->dec != static_cast<std::uint16_t>(fields[i].dec)) break;
  }
  // Both lists ended together with no difference, so format stays null, meaning the fields match.
  if (i == count && fields[i].name == nullptr) return result;
  if (i == count) {
    result.format = "*Missing fields starting with %s in data file %s";
    result.name = fields[i].name;
  } else if (fields[i].name != nullptr) {
    result.format = "*Incorrect field %s in data file %s";
    result.name = fields[i].name;
  } else {
    result.format = "*Excess fields starting with %s in data file %s";
    FIELDREF4* extra = d4fieldJ(data, i + 1);
    result.name = extra != nullptr ? extra->name : "";
  }
  return result;
}

// --- construction ------------------------------------------------------------------------------------

DBTable::DBTable(DBTableDatabase* db, const char* name, unsigned options) : database(db) {
  const unsigned v = optionValue(options);
  // Values 1 to 7 are reported as illegal for this schema-less constructor, but the open below
  // still runs.
  if (v >= 1 && v <= 7) session()->InternalError("DBTable::DBTable -- Illegal option value", nullptr);
  (void)openSequence(name, options, nullptr, nullptr);  // open exactly when data is set
}

DBTable::DBTable(DBTableDatabase* db, const char* name, unsigned options, const FIELDDEF4* fields,
                 const TAGDEF4* tags)
    : database(db) {
  (void)openSequence(name, options, fields, tags);  // open exactly when data is set
}

DBTable::DBTable(DBTableDatabase* db) : database(db) {}

DBTable::~DBTable() {
  // The data handle is closed only when the table owns it. For option values 1 to 3, the files at
  // tempPath are deleted as well.
  if (ownsData) closeData();
  if (tempPath != nullptr) {
    if (database != nullptr) (void)database->DeleteTableFiles(tempPath);  // reported there
    delete[] tempPath;
  }
}

void DBTable::closeData() {
  // Clearing data makes later calls return early and marks the table unopened.
  if (data == nullptr) return;
  (void)d4close(data);  // an error was reported by the engine; the handle is gone either way
  data = nullptr;
}

// The base table has no field objects; DBTableFields overrides this to bind them.
int DBTable::bindOpenedFields(Field4*, Field4memo*) { return 0; }

int DBTable::open(const char* name, unsigned options, const FIELDDEF4* fields, const TAGDEF4* tags,
                  Field4* fieldObjects, Field4memo* memoObjects) {
  const int rc = openSequence(name, options, fields, tags);
  // Fields are bound only after the open sequence succeeds.
  if (rc != 0) return rc;
  return bindOpenedFields(fieldObjects, memoObjects);
}

// --- the open sequence -------------------------------------------------------------------------------

int DBTable::openSequence(const char* name, unsigned options, const FIELDDEF4* fields,
                          const TAGDEF4* tags) {
  DBSession* s = session();
  CODE4* c4 = database->Context();
  closeData();
  const EngineSettings saved(c4);  // the open changes them; every way out puts them back

  const bool wantExclusive = (options & dbtable::kExclusive) != 0;
  const bool wantShared = (options & dbtable::kShared) != 0;
  // Both bits set is reported; exclusive then wins, because it is tested first.
  if (wantExclusive && wantShared) s->InternalError("DBTable::DBTable -- Illegal option bits", nullptr);
  if (wantExclusive) {
    c4->shareMode = 1;
  } else if (wantShared) {
    c4->shareMode = 0;
  } else {
    // With neither bit set, the database's own exclusive setting decides.
    c4->shareMode = database->exclusiveUse() ? 1 : 0;
  }
  if ((options & dbtable::kQuiet) != 0) {
    c4->reportOpenErrors = 0;
    c4->reportCreateErrors = 0;
  }
  if ((options & dbtable::kNoIndex) != 0) c4->autoOpen = 0;
  const unsigned v = optionValue(options);
  // A value above 9 is reported, but the sequence continues; such a value matches none of the open
  // or create branches below.
  if (v > 9) s->InternalError("DBTable::DBTable -- Illegal option value", nullptr);

  // The directory prefix.
  char prefix[kPathMax];
  std::snprintf(prefix, sizeof prefix, "%s", database->Path());
  // Values 1 and 2 place the file in a "temp" subdirectory of the database path, and that
  // subdirectory must already exist.
  if (v == 1 || v == 2) {
    append(prefix, sizeof prefix, "/");
    append(prefix, sizeof prefix, kTempDirName);
    if (!pathExists(prefix)) {
      if (c4->reportOpenErrors) s->ReportSystemError("Cannot find temporary directory");
      return kErrCreate;
    }
    append(prefix, sizeof prefix, "/");
  } else if (name != nullptr && name[0] == '/') {
    prefix[0] = '\0';
  } else {
    append(prefix, sizeof prefix, "/");
  }

  // The full path.
  char full[kPathMax * 2];
  // Values 1 to 4 get a generated name, with name serving only as the template.
  if (v >= 1 && v <= 4) {
    uniqueName(full, sizeof full, prefix, name);
  } else {
    std::snprintf(full, sizeof full, "%s%s", prefix, name != nullptr ? name : "");
  }

  // Open, or decide to create.
  int rc = kRetNoOpen;
  // Value 7 tries a quiet open first; the nested settings restore the reporting flag before
  // errorCode is read. Values 1 to 6 never try an open: rc stays kRetNoOpen and data stays null,
  // which leads straight to the create below.
  if (v == 7) {
    {
      const EngineSettings quiet(c4);
      c4->reportOpenErrors = 0;
      data = d4open(c4, full);
    }
    rc = c4->errorCode;
    if (data == nullptr && rc == 0) rc = kRetNoOpen;  // the quiet failure, whatever close left behind
  } else if (v >= 8) {
    // Values 8 and 9 only open, because the create below needs a value of 7 or less. The kSalvage
    // bit chooses the salvage open.
    data = (options & dbtable::kSalvage) != 0 ? d4openSalvage(c4, full) : d4open(c4, full);
    rc = c4->reportOpenErrors ? std::min(c4->errorCode, 0) : c4->errorCode;
    // A failed open is never a success: quietly it is 70; reported, the session has acknowledged the
    // error (errorCode back to 0) and it is the open error.
    if (data == nullptr && rc == 0) rc = c4->reportOpenErrors ? kErrOpen : kRetNoOpen;
  }

  // A schema mismatch closes the file and returns kErrFieldName. The report fills the format with
  // the field name and the full path.
  if (data != nullptr && fields != nullptr) {
    const dbtable::FieldMismatch mismatch = dbtable::verifyFields(data, fields);
    if (mismatch.format != nullptr) {
      if (c4->reportOpenErrors) {
        delete (new Corvel::Session::Error_Printf(s, mismatch.format, mismatch.name, full))->Report();
      }
      closeData();
      return kErrFieldName;
    }
  }

  // Values 1 to 6 clear noOverwrite, so the create may replace an existing file; value 7 keeps the
  // context's setting. Tags are dropped when autoOpen is off, for example under kNoIndex.
  if (data == nullptr && rc == kRetNoOpen && v <= 7) {
    c4->errorCode = 0;
    if (v <= 6) c4->noOverwrite = 0;
    if (!c4->autoOpen) tags = nullptr;
    rc = d4createOut(c4, full, fields, tags, &data);
    if (data == nullptr) return rc != 0 ? rc : kErrCreate;
  }
  if (data == nullptr) return rc;
  data->owner = this;
  rc = 0;

  // Only values 1 to 3 record the path, so the destructor deletes those files. Value 4 gets a
  // unique name, but its files are kept.
  if (v >= 1 && v <= 3) {
    delete[] tempPath;
    const std::size_t n = std::strlen(full);
    tempPath = new char[n + 1];
    std::memcpy(tempPath, full, n + 1);
  }

  // The alias.
  char candidate[kPathMax];
  // Value 1 gets a numbered "Temp Table" alias. Other values take the engine's alias and, while it
  // clashes, add "X" and a number: for example, "ORDERS" then "ORDERSX1", then "ORDERSX2".
  if (v == 1) {
    std::snprintf(candidate, sizeof candidate, "Temp Table %d", dbtable::tempAliasCounter()++);
  } else {
    // Value 9 opens the file read-only.
    if (v == 9) data->readOnly = 1;
    char base[kTable4AliasSize];
    std::snprintf(base, sizeof base, "%s", data->alias);
    data->alias[0] = '\0';
    std::snprintf(candidate, sizeof candidate, "%s", base);
    for (int m = 1; aliasInUse(c4, data, candidate); ++m) {
      std::snprintf(candidate, sizeof candidate, "%sX%d", base, m);
    }
  }
  setAlias(data, candidate);
  return rc;
}

// --- index build -------------------------------------------------------------------------------------

bool DBTable::createIndex(const TAGDEF4* tags) {
  if (data == nullptr) return false;
  CODE4* c4 = data->context;
  const EngineSettings saved(c4);
  // noOverwrite is cleared so an existing index may be replaced, and errorCode is cleared so only
  // an error from this build is reported. The result depends on the returned index alone, even
  // when an error was reported.
  c4->noOverwrite = 0;
  c4->errorCode = 0;
  INDEXREF4* index = i4create(data, tags);
  if (c4->errorCode != 0) {
    delete (new DBSession::Error_Engine(session(), c4->errorCode, 0, nullptr, nullptr, nullptr))->Report();
  }
  return index != nullptr;
}
