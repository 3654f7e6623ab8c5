// Fuzzes d4open over arbitrary file bytes: every input must open or be refused without reading or
// writing outside a buffer, and an opened table must be self-consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "fuzz_files.h"

namespace {

const std::string& tablePath() {
  static const fuzzfiles::Folder folder("dbfopen_fuzz");
  static const std::string path = (folder.path() / "FUZZ.DBF").string();
  return path;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CODE4 c4{};
  static const bool ready = [] {
    check(code4init(&c4) == 0);
    c4.quietErrors = 1;
    c4.autoOpen = 0;
    c4.refuseDuplicateOpen = 0;
    c4.lockRetries = 1;
    return true;
  }();
  (void)ready;
  const std::string& path = tablePath();
  for (int mode : {0, 1}) {
    fuzzfiles::write(path, data, size);
    c4.errorCode = 0;
    c4.shareMode = static_cast<signed char>(mode);
    TABLE4* t = d4open(&c4, path.c_str());
    if (t != nullptr) {
      const TABLEFILE4* d = t->dataFile;
      for (int j = 1; j <= d->nFields; ++j) {
        const FIELDREF4* f = d4fieldJ(t, j);
        check(f != nullptr && f->offset >= 1 && f->offset + f->len <= d->recWidth);
      }
      (void)d4lock(t, 1);
      (void)d4lockFile(t);
      (void)d4unlock(t);
      (void)d4close(t);
    }
    check(c4.dataList.count == 0 && c4.dataFileList.count == 0);
  }
  c4.errorCode = 0;
  return 0;
}
