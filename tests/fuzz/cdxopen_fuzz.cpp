// Fuzzes the index open over arbitrary index file bytes: a fixed small table is opened with the input
// as its production index; every tag is walked both ways and sought. Every input must open or be
// refused without reading or writing outside a buffer, without looping forever, and without a single
// byte of the index file being written.
//
// The table's data file is opened once, by a handle that stays open without the index; each run opens
// a handle of its own on it, whose open opens the index as any table open does, and closes it again.
// The data file is neither rewritten nor opened anew: that cost more than the index open itself. Each
// run starts from a new handle, and must leave the data file as it found it -- one handle, no index,
// nothing to write back -- so that no run depends on the one before it.
//
// The seed (tests/fuzz/seeds/cdxopen_fuzz/) is the index the setup builds; CDXOPEN_SEED_OUT=<file>
// writes it there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "fuzz_files.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Setup {
  std::string dir, table, dbf, cdx;
  TABLE4* keeper = nullptr;  // holds the data file open between runs; never opens the index
  std::unique_ptr<fuzzfiles::File> index;  // the index file, rewritten with each input
};

// Builds the table once: three records, tags of several kinds.
Setup make(CODE4* c4) {
  static const fuzzfiles::Folder folder("cdxopen_fuzz");
  Setup s;
  s.dir = folder.path().string();
  s.table = s.dir + "/FUZZ";
  const FIELDDEF4 fields[] = {{"NAME", 'C', 10, 0, 0}, {"NUM", 'N', 6, 0, 0}, {"DAY", 'D', 8, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const TAGDEF4 tags[] = {{"NAME", "NAME", nullptr, 0, 0},
                          {"DNUM", "NUM", nullptr, 0, 10},
                          {"DAY", "DAY", "NUM > 1", 25, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};
  TABLE4* t = d4create(c4, s.table.c_str(), fields, tags);
  check(t != nullptr);
  const char* names[] = {"ANNA", "BERT", "CARL", "DORA", "EMIL"};
  for (int i = 0; i < 40; ++i) {
    check(d4appendStart(t) == 0);
    d4blank(t);
    f4assign(d4field(t, "NAME"), (std::string(names[i % 5]) + std::to_string(i)).c_str());
    f4assignLong(d4field(t, "NUM"), i * 7 % 13);
    f4assign(d4field(t, "DAY"), ("202001" + std::to_string(10 + i % 20)).c_str());
    check(d4append(t) == 0);
  }
  check(d4close(t) == 0);
  // New files are spelled in lower case; spelled as the engine asks for them, every open finds them
  // without scanning the folder.
  for (const auto& e : std::filesystem::directory_iterator(s.dir)) {
    std::string name = e.path().filename().string();
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::filesystem::rename(e.path(), s.dir + "/" + name);
    if (name == "FUZZ.DBF") s.dbf = s.dir + "/" + name;
    if (name == "FUZZ.CDX") s.cdx = s.dir + "/" + name;
  }
  check(!s.dbf.empty() && !s.cdx.empty());
  if (const char* out = std::getenv("CDXOPEN_SEED_OUT")) {
    const std::string seed = fuzzfiles::read(s.cdx);
    fuzzfiles::write(out, seed.data(), seed.size());
  }
  s.index = std::make_unique<fuzzfiles::File>(s.cdx);
  c4->autoOpen = 0;
  s.keeper = d4open(c4, s.table.c_str());
  c4->autoOpen = 1;
  check(s.keeper != nullptr && l4first(&s.keeper->dataFile->indexes) == nullptr);
  return s;
}

void walk(TAG4* tag) {
  TAGTREE4* t = tag->tagFile;
  if (tfile4top(t) == 0)
    for (int k = 0; k < 200 && tfile4skip(t, 1) == 1; ++k) (void)tfile4key(t);
  t->indexFile->file->context->errorCode = 0;
  if (tfile4bottom(t) == 0)
    for (int k = 0; k < 200 && tfile4skip(t, -1) == -1; ++k) (void)tfile4recNo(t);
  t->indexFile->file->context->errorCode = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CODE4 c4{};
  static Setup s = [] {
    check(code4init(&c4) == 0);
    c4.quietErrors = 1;
    c4.refuseDuplicateOpen = 0;
    c4.lockRetries = 1;
    c4.shareMode = 1;  // exclusive: a fault is final at once, never a wait for another writer
    return make(&c4);
  }();
  s.index->replace(data, size);
  c4.errorCode = 0;
  TABLE4* t = d4open(&c4, s.table.c_str());
  if (t != nullptr) {
    for (TAG4* tag = d4tagNext(t, nullptr); tag != nullptr; tag = d4tagNext(t, tag)) {
      walk(tag);
      d4tagSelect(t, tag);
      for (const char* v : {"BERT", "", "\xFF\xFF", "5", "20200115"}) {
        (void)d4seek(t, v);
        c4.errorCode = 0;
      }
      (void)d4seekDouble(t, 3.0);
      c4.errorCode = 0;
      (void)d4top(t);
      c4.errorCode = 0;
      (void)d4skip(t, 3);
      c4.errorCode = 0;
    }
    c4.errorCode = 0;
    (void)d4close(t);
  }
  // Opened or refused, the index is closed again and the data file is as the run found it.
  const TABLEFILE4* df = s.keeper->dataFile;
  check(df->userCount == 1 && l4first(&df->indexes) == nullptr && l4first(&df->indexLocks) == nullptr &&
        l4first(&s.keeper->indexes) == nullptr && df->headerDirty == 0 && df->fileChanged == 0);
  c4.errorCode = 0;
  check(s.index->holds(data, size));
  return 0;
}
