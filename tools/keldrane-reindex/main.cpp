// keldrane-reindex: repairs the request tables of the database "@Vorlane" below the current directory
// (see doc/keldrane-reindex.1). Everything it says during a repair goes to standard error, and it ends
// with exit status 0 after "Successful." and 255 after "Failed". The only arguments it knows are
// --help (-h) and --version, which print to standard output, touch nothing and exit 0; any other
// argument is ignored.
#include <cstdio>
#include <cstring>

#include "app/cmd_program.h"
#include "repair/reindex_tables.h"

namespace {

constexpr const char kUsage[] =
    "Usage: keldrane-reindex [--help | --version]\n"
    "\n"
    "Repairs the request tables of the Keldrane database in the directory @Vorlane below the\n"
    "current directory: compacts accounts.dbf and logs.dbf (deleted records dropped, damaged dates\n"
    "repaired, unreadable memo texts emptied) and builds new indexes accounts.cdx and logs.cdx.\n"
    "The database must not be in use. An interrupted run resumes when started again in the same\n"
    "directory. Progress and messages go to standard error; at the end it waits for Enter.\n"
    "Every change it makes (records dropped, dates repaired, memos discarded, each with its record\n"
    "number) is appended to the account @Vorlane/reindex.log.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when the repair succeeded (\"Successful.\"), 255 when it failed (\"Failed\").\n"
    "Manual: man keldrane-reindex\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("keldrane-reindex " KELDRANE_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return RunCmdProgram(&ReindexTables);
}
