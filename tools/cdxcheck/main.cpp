// cdxcheck TABLE [INDEX]: checks every tag of a table's compound index against the table's records.
// Opens both read-only; prints one line per tag and a summary line last. Exit code 0 when the index is
// sound, 1 when any difference was found, 2 when the table or the index could not be read.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/index/cdx_check.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: cdxcheck TABLE [INDEX]\n"
                       "  TABLE  the data file (.dbf); INDEX defaults to its production index (.cdx)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || std::strcmp(argv[1], "--help") == 0) return usage();
  CODE4 c4;
  if (code4init(&c4) != 0) return 2;
  c4.readOnly = 1;
  c4.autoOpen = 0;  // the checker reads the index on its own
  c4.shareMode = 2;
  TABLE4* data = d4open(&c4, argv[1]);
  if (data == nullptr) {
    std::fprintf(stderr, "cdxcheck: cannot open the table %s (error %d)\n", argv[1], c4.errorCode);
    (void)code4shutdown(&c4);
    return 2;
  }
  char index[kU4nameMax];
  u4ncpy(index, argc == 3 ? argv[2] : data->dataFile->file.name, sizeof index);
  if (argc == 2 && u4nameExt(index, sizeof index, code4indexExtension(&c4), 1) != 0) {
    (void)code4shutdown(&c4);
    return 2;
  }
  CDX4REPORT report;
  const int rc = index4check(data, index, &report);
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
