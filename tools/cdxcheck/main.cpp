// cdxcheck [--fresh] TABLE [INDEX]: checks every tag of a table's compound index against the table's
// records. Opens both read-only; prints one line per tag and a summary line last. Exit code 0 when the
// index is sound, 1 when any difference was found, 2 when the table or the index could not be read.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/index/cdx_check.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: cdxcheck [--fresh] TABLE [INDEX]\n"
               "  TABLE    the data file (.dbf); INDEX defaults to its production index (.cdx)\n"
               "  A unique tag must hold exactly one entry for each key that the records passing its\n"
               "  filter give, naming a record that has the key: any such record, as key maintenance\n"
               "  leaves it.\n"
               "  --fresh  for an index that was just built: the entry must name the first record\n"
               "           with the key.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  UniqueRule unique = UniqueRule::any_holder;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--fresh") == 0) {
    unique = UniqueRule::first_record;
    first = 2;
  }
  const int args = argc - first;
  if (args < 1 || args > 2 || std::strcmp(argv[first], "--help") == 0 || argv[first][0] == '-') return usage();
  const char* table = argv[first];
  CODE4 c4;
  if (code4init(&c4) != 0) return 2;
  c4.readOnly = 1;
  c4.autoOpen = 0;  // the checker reads the index on its own
  c4.shareMode = 2;
  TABLE4* data = d4open(&c4, table);
  if (data == nullptr) {
    std::fprintf(stderr, "cdxcheck: cannot open the table %s (error %d)\n", table, c4.errorCode);
    (void)code4shutdown(&c4);
    return 2;
  }
  char index[kU4nameMax];
  u4ncpy(index, args == 2 ? argv[first + 1] : data->dataFile->file.name, sizeof index);
  if (args == 1 && u4nameExt(index, sizeof index, code4indexExtension(&c4), 1) != 0) {
    (void)code4shutdown(&c4);
    return 2;
  }
  CDX4REPORT report;
  const int rc = index4check(data, index, &report, unique);
  if (rc < 0) {
    std::fprintf(stderr, "cdxcheck: cannot read the index %s (error %d)\n", index, rc);
    (void)code4shutdown(&c4);
    return 2;
  }
  for (const std::string& line : index4checkLines(report)) std::printf("%s\n", line.c_str());
  (void)d4close(data);
  (void)code4shutdown(&c4);
  return report.ok() ? 0 : 1;
}
