// cdxcheck [--fresh] TABLE [INDEX]: checks every tag of a table's compound index against the
// table's records (see doc/cdxcheck.1). Opens both read-only. The report goes to standard output: a
// first line naming the table and the index as they are on disk, one line per tag, and a summary
// line last. Exit status 0 when the index is sound, 1 when any difference was found, 2 when the
// command line is wrong, the table or the index could not be read, or the report could not be
// written (standard output full or closed: the check's outcome would be lost, so it must not look
// like a pass).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "engine/engine.h"
#include "engine/index/cdx_check.h"

namespace {

constexpr const char kProgram[] = "cdxcheck";
constexpr int kTrouble = 2;

enum OptionId { kFresh, kHelp, kVersion };

constexpr Corvel::OptionSpec kOptions[] = {
    {"fresh", '\0', false, kFresh},
    {"help", 'h', false, kHelp},
    {"version", '\0', false, kVersion},
};

constexpr const char kUsage[] =
    "Usage: cdxcheck [--fresh] TABLE [INDEX]\n"
    "Check every tag of the compound index of TABLE (a .dbf data file) against the table's "
    "records.\n"
    "INDEX defaults to the table's production index (its .cdx file). Both are only read.\n"
    "\n"
    "A unique tag holds at most one entry for each key, naming a record that has the key and "
    "passes\n"
    "the filter; a key that records give may be absent, as key maintenance leaves it (when the\n"
    "record holding a key takes another key, the others that share the old key are not added).\n"
    "Any other tag must hold exactly one entry for each record that passes its filter.\n"
    "\n"
    "      --fresh    for an index that was just built: a unique tag must hold every key the "
    "records\n"
    "                 give, naming the first record with the key\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 the index is sound, 1 differences were found, 2 trouble (a wrong command line, "
    "a\n"
    "table or index that cannot be read, a report that cannot be written).\n"
    "Manual: man cdxcheck\n";

int usageError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, text.c_str(),
               kProgram);
  return kTrouble;
}

int printAndExit(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

const char* shownName(const DISKFILE4& file) {
  return file.displayName != nullptr ? file.displayName : file.name;
}

}  // namespace

int main(int argc, char** argv) {
  Corvel::CommandLine line;
  if (!Corvel::ParseCommandLine(argc, argv, kOptions, 2, &line)) return usageError(line.error);
  UniqueRule unique = UniqueRule::any_holder;
  for (const Corvel::ParsedOption& option : line.options) {
    switch (option.id) {
      case kFresh:
        unique = UniqueRule::first_record;
        break;
      case kHelp:
        return printAndExit(kUsage);
      case kVersion:
        return printAndExit("cdxcheck " KELDRANE_VERSION "\n");
      default:
        break;
    }
  }
  if (line.operands.empty()) return usageError("missing operand");
  const char* table = line.operands[0].c_str();
  CODE4 c4;
  if (code4init(&c4) != 0) return kTrouble;
  c4.readOnly = 1;
  c4.autoOpen = 0;  // the checker reads the index on its own
  c4.shareMode = 2;
  TABLE4* data = d4open(&c4, table);
  if (data == nullptr) {
    std::fprintf(stderr, "%s: cannot open the table %s (error %d)\n", kProgram, table,
                 c4.errorCode);
    (void)code4shutdown(&c4);
    return kTrouble;
  }
  const std::string tableShown = shownName(data->dataFile->file);
  char index[kU4nameMax];
  u4ncpy(index, line.operands.size() == 2 ? line.operands[1].c_str() : data->dataFile->file.name,
         sizeof index);
  if (line.operands.size() == 1 &&
      u4nameExt(index, sizeof index, code4indexExtension(&c4), 1) != 0) {
    (void)code4shutdown(&c4);
    return kTrouble;
  }
  char indexShown[kFile4ShownMax];
  (void)file4shownName(index, indexShown);
  CDX4REPORT report;
  const int rc = index4check(data, index, &report, unique);
  if (rc < 0) {
    std::fprintf(stderr, "%s: cannot read the index %s of the table %s (error %d)\n", kProgram,
                 indexShown, tableShown.c_str(), rc);
    (void)code4shutdown(&c4);
    return kTrouble;
  }
  std::printf("table %s, index %s\n", tableShown.c_str(), indexShown);
  for (const std::string& text : index4checkLines(report)) std::printf("%s\n", text.c_str());
  const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  const int reason = errno;  // taken before anything else can change it
  (void)d4close(data);
  (void)code4shutdown(&c4);
  if (!written) {
    std::fprintf(stderr, "%s: cannot write the report on the table %s: %s\n", kProgram,
                 tableShown.c_str(), std::strerror(reason));
    return kTrouble;
  }
  return report.ok() ? 0 : 1;
}
