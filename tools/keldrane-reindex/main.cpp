// keldrane-reindex [OPTION]... [DIR]: repairs the request tables of the database "@Vorlane" in DIR
// (see doc/keldrane-reindex.1). DIR is the directory that holds @Vorlane, or @Vorlane itself (its
// last component spelled in any case); the working directory when it is left out.
//
// The command line is read whole before anything else happens: --help (-h) and --version print to
// standard output and exit 0; any other option, or a second operand, is refused on standard error
// with exit status 2, before the database is touched. A repair says everything on standard error
// and ends with exit status 0 after "Successful." and 255 after "Failed". --check (with --quiet)
// changes nothing: its report goes to standard output, its errors to standard error, and its exit
// status is 0 sound, 1 damage found or a repair left unfinished, 3 not checked
// (repair/database_check.h).
#include <cstdio>
#include <string>

#include "app/cmd_program.h"
#include "app/command_line.h"
#include "repair/database_check.h"
#include "repair/reindex_tables.h"

namespace {

constexpr const char kProgram[] = "keldrane-reindex";
constexpr int kUsageStatus = 2;  // a command line the program does not understand

enum OptionId { kHelp, kVersion, kCheck, kQuiet };

// The options the program knows. A new option is a row here and a case in main.
constexpr Corvel::OptionSpec kOptions[] = {
    {"help", 'h', false, kHelp},
    {"version", '\0', false, kVersion},
    {"check", '\0', false, kCheck},
    {"quiet", 'q', false, kQuiet},
};

constexpr const char kUsage[] =
    "Usage: keldrane-reindex [OPTION]... [DIR]\n"
    "Repair the request tables of the Keldrane database @Vorlane in DIR (the directory that holds\n"
    "@Vorlane, or @Vorlane itself; the current directory by default): compact accounts.dbf and\n"
    "logs.dbf (deleted records dropped, damaged dates repaired, unreadable memo texts emptied) "
    "and\n"
    "build new indexes accounts.cdx and logs.cdx.\n"
    "\n"
    "Back up the database first. It must not be in use. A run that stops (killed, power failure,\n"
    "disk full) resumes where it stopped when started again on the same database. Every change is\n"
    "appended to the account @Vorlane/reindex.log; check the new indexes with cdxcheck.\n"
    "Progress and messages go to standard error; when standard input is a terminal, the program\n"
    "waits for Enter at the end.\n"
    "\n"
    "      --check    change nothing: list on standard output what a repair would change and\n"
    "                 what it would find (damaged dates, memos and deletion marks, salvages,\n"
    "                 deleted records to drop, index faults, a repair left unfinished), then a\n"
    "                 summary line per table and a verdict; a database in use is not waited for\n"
    "  -q, --quiet    with --check: write only the verdict line\n"
    "  -h, --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when the repair succeeded (\"Successful.\"), 255 when it failed (\"Failed\"),\n"
    "2 when the command line is wrong.\n"
    "With --check: 0 sound (deleted records waiting to be dropped are no damage), 1 damage found\n"
    "or a repair left unfinished, 2 the command line is wrong, 3 the database could not be\n"
    "checked (in use, missing, unreadable).\n"
    "Manual: man keldrane-reindex\n";

int printAndExit(const char* text) {
  std::fputs(text, stdout);
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Corvel::CommandLine line;
  if (!Corvel::ParseCommandLine(argc, argv, kOptions, 1, &line)) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 line.error.c_str(), kProgram);
    return kUsageStatus;
  }
  bool checkOnly = false;
  bool quiet = false;
  for (const Corvel::ParsedOption& option : line.options) {
    switch (option.id) {
      case kHelp:
        return printAndExit(kUsage);
      case kVersion:
        return printAndExit("keldrane-reindex " KELDRANE_VERSION "\n");
      case kCheck:
        checkOnly = true;
        break;
      case kQuiet:
        quiet = true;
        break;
      default:
        break;
    }
  }
  const std::string directory = line.operands.empty() ? std::string() : line.operands.front();
  if (quiet && !checkOnly) {
    // A repair has no quiet form: its messages are what the operator must see.
    std::fprintf(
        stderr, "%s: option '--quiet' is only for --check\nTry '%s --help' for more information.\n",
        kProgram, kProgram);
    return kUsageStatus;
  }
  if (checkOnly) {
    return RunCmdStatusProgram(
        [directory, quiet](DBSession& session) { return CheckDatabase(session, directory, quiet); },
        kCheckNotChecked);
  }
  return RunCmdProgram(
      [directory](DBSession& session) { return ReindexTables(session, directory); });
}
