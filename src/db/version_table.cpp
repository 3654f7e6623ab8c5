// The version table: the check value, the version text and DBDatabase's four version operations.
#include "db/version_table.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "app/db_session.h"
#include "db/database.h"
#include "engine/engine.h"

namespace {

// Reopening the table when construction could not open it: shared, without an index, and this time
// the engine reports why it fails -- unless the caller asked for quiet, which then holds for the
// engine's report as well as for ours.
constexpr unsigned kVersionsReopenOptions = dbtable::kShared | dbtable::kNoIndex;
constexpr unsigned kVersionsQuietReopenOptions =
    dbtable::kShared | dbtable::kNoIndex | dbtable::kQuiet;

constexpr const char kNotAvailable[] = "*Database Version table is not available";
constexpr const char kNotValid[] = "*Database Version table is not valid";
constexpr const char kCannotSave[] = "*Cannot save updated Version table";

std::string_view fieldText(Field4& field) {
  const char* p = field.chars();
  return p != nullptr ? std::string_view(p, field.length()) : std::string_view();
}

bool isBlankField(Field4& field) { return field.trimmedEnd().length() == 0; }

}  // namespace

std::string versionText(const DBVersion& version) {
  char text[4 * 10 + 3 + 1];  // four 32-bit numbers and three points
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(version.part[0]),
                static_cast<unsigned>(version.part[1]), static_cast<unsigned>(version.part[2]),
                static_cast<unsigned>(version.part[3]));
  return text;
}

DBVersion parseVersionText(std::string_view text) {
  const std::string copy(text);  // strtoul needs a terminated text
  DBVersion version;
  const char* p = copy.c_str();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != '.') break;
      ++p;
    }
    // "%u" skips white space and takes an optional sign, as strtoul does; without a digit it fails.
    const char* start = p;
    while (std::isspace(static_cast<unsigned char>(*start))) ++start;
    if (*start == '+' || *start == '-') ++start;
    if (!std::isdigit(static_cast<unsigned char>(*start))) break;
    char* end = nullptr;
    version.part[i] = static_cast<std::uint32_t>(std::strtoul(p, &end, 10));
    p = end;
  }
  return version;
}

std::string versionCheckValue(std::string_view versionText) {
  std::size_t n = versionText.size();
  while (n > 0 && versionText[n - 1] == ' ') --n;
  std::string work(kVersionCheckLength, 'Z');
  for (std::size_t i = 0; i < n && i < kVersionCheckLength; ++i) {
    work[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(versionText[i])));
  }
  for (std::size_t i = kVersionCheckLength; i-- > 0;) {
    work[i] = static_cast<char>(work[i] ^ kVersionCheckKey[i % kVersionCheckKeyLength]);
  }
  return work;
}

// --- DBDatabase --------------------------------------------------------------------------------------

int DBDatabase::GetVersion(DBVersion& version, bool quiet) { return GetVersion(0, version, quiet); }

int DBDatabase::GetVersion(int programIndex, DBVersion& version, bool quiet) {
  version = DBVersion{};
  if (!versions.isOpen() &&
      versions.open(quiet ? kVersionsQuietReopenOptions : kVersionsReopenOptions) != 0) {
    if (!quiet) session->Message(kNotAvailable, nullptr);
    return kVersionTableNotAvailable;
  }
  // A program without a record has not established a version yet. An index outside the programs
  // has no identifier that its record could carry, so it has no version either.
  if (programIndex < 0 || programIndex >= kVersionPrograms) return 0;
  const int count = versions.recordCount();
  if (count < 0) return count;
  if (programIndex >= count) return 0;
  const int rc = versions.seekAtLeast(static_cast<double>(programIndex + 1));
  if (rc != 0) return rc;

  Field4& id = versions.PROGID;
  Field4& text = versions.VERSION;
  Field4& check = versions.CHECK;
  if (isBlankField(text) && isBlankField(check) && isBlankField(id)) return 0;
  if (fieldText(id) != kVersionProgramIds[programIndex] ||
      fieldText(check) != versionCheckValue(fieldText(text))) {
    if (!quiet) session->Message(kNotValid, nullptr);
    return kVersionTableNotValid;
  }
  version = parseVersionText(fieldText(text));
  return 0;
}

int DBDatabase::SetVersion(const DBVersion& version) { return SetVersion(0, version); }

int DBDatabase::SetVersion(int programIndex, const DBVersion& version) {
  if (!versions.isOpen()) {
    session->Message(kCannotSave, nullptr);
    return kVersionTableNotAvailable;
  }
  if (programIndex < 0 || programIndex >= kVersionPrograms) {
    throw std::out_of_range("DBDatabase::SetVersion: program index outside the version table");
  }
  // A text longer than VERSION would be stored cut, and the record would then read back as not
  // valid (or as another version): refuse it before anything changes.
  const std::string text = versionText(version);
  if (text.size() > kVersionTextLength) {
    session->Message(kCannotSave, text.c_str());
    return kErrParm;
  }
  for (;;) {
    const int count = versions.recordCount();
    if (count < 0) return count;
    if (count > programIndex) break;
    int rc = versions.beginAppend();
    if (rc == 0) rc = versions.commit();
    if (rc != 0) return rc;
  }
  int rc = versions.seekAtLeast(static_cast<double>(programIndex + 1));
  if (rc != 0) return rc;
  const std::string check = versionCheckValue(text);
  rc = versions.PROGID.assign(kVersionProgramIds[programIndex]);
  if (rc == 0) rc = versions.VERSION.assign(text.data(), static_cast<unsigned>(text.size()));
  if (rc == 0) rc = versions.CHECK.assign(check.data(), static_cast<unsigned>(check.size()));
  if (rc != 0) {
    // Only a refused record lock (already reported) stops an assignment here; leave the record as
    // the file has it rather than write part of the change.
    (void)versions.cancel();  // the refusal is what the caller needs to hear
    return rc;
  }
  return versions.commit();
}
