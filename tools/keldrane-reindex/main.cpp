// keldrane-reindex: repairs the request tables of the database "@Vorlane" below the current directory
// (see doc/keldrane-reindex.1). It reads no command line; everything it says goes to standard error,
// and it ends with exit status 0 after "Successful." and 255 after "Failed".
#include "app/cmd_program.h"
#include "repair/reindex_tables.h"

int main() { return RunCmdProgram(&ReindexTables); }
