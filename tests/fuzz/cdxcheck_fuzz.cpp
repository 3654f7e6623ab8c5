// Fuzzes the index checker over arbitrary index file bytes: a fixed small table is checked against
// the input as its index, under both unique rules. Every input must be checked or refused without
// reading or writing outside a buffer, without looping forever, and without a single byte of the
// index file being written. Two properties of the report hold whatever the bytes:
//   - a tag sound under the rule of a freshly built index is sound under the rule of a used one
//   (the
//     lenient rule accepts everything the strict one does), and both rules see the same tags;
//   - both rules find the same faults in the file as a whole (header, tag list, free list);
//   - the report has one line per tag, one per fault of the file, and a summary line.
//
// The table's data file is opened once, without its index, by a handle that stays open: the checker
// reads the index file on its own and never opens it through the table.
//
// The seed (tests/fuzz/seeds/cdxcheck_fuzz/) is the index the setup builds;
// CDXCHECK_SEED_OUT=<file> writes it there.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/engine.h"
#include "engine/index/cdx_check.h"
#include "fuzz_files.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "cdxcheck_fuzz: %s\n", what);
  std::abort();
}

struct Setup {
  std::string table, cdx;
  TABLE4* keeper = nullptr;                // the table, open without its index
  std::unique_ptr<fuzzfiles::File> index;  // the index file, rewritten with each input
};

// Builds the table once: forty records; a plain tag, a descending one, a filtered one and a unique
// one whose keys repeat and whose first holders of two keys took other keys (so that the two unique
// rules differ on the seed).
Setup make(CODE4* c4) {
  static const fuzzfiles::Folder folder("cdxcheck_fuzz");
  const std::string dir = folder.path().string();
  Setup s;
  s.table = dir + "/FUZZ";
  const FIELDDEF4 fields[] = {
      {"NAME", 'C', 10, 0, 0}, {"NUM", 'N', 6, 0, 0}, {"DAY", 'D', 8, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const TAGDEF4 tags[] = {{"NAME", "NAME", nullptr, 0, 0},
                          {"DNUM", "NUM", nullptr, 0, 10},  // 10: descending
                          {"DAY", "DAY", "NUM > 1", 0, 0},
                          {"UNUM", "STR(NUM,6)", nullptr, kRetUniqueContinue, 0},
                          {nullptr, nullptr, nullptr, 0, 0}};
  TABLE4* t = d4create(c4, s.table.c_str(), fields, tags);
  check(t != nullptr, "the table cannot be created");
  const char* names[] = {"ANNA", "BERT", "CARL", "DORA", "EMIL"};
  for (int i = 0; i < 40; ++i) {
    check(d4appendStart(t) == 0, "append");
    d4blank(t);
    f4assign(d4field(t, "NAME"), (std::string(names[i % 5]) + std::to_string(i)).c_str());
    f4assignLong(d4field(t, "NUM"), i * 7 % 13);
    f4assign(d4field(t, "DAY"), ("202001" + std::to_string(10 + i % 20)).c_str());
    check(d4append(t) == 0, "append");
  }
  // The first holders of two keys take new ones: keys 0 and 7 stay in records 14, 27, 40 and
  // 2, 15, 28 but leave the unique tag, as ordinary maintenance leaves it.
  for (int rec : {1, 2}) {
    check(d4go(t, rec) == 0, "go");
    f4assignLong(d4field(t, "NUM"), 100 + rec);
    check(d4update(t) == 0, "update");
  }
  check(d4close(t) == 0, "close");
  // Spelled as the engine asks for them, every open finds them without scanning the folder.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::filesystem::rename(e.path(), dir + "/" + name);
    if (name == "FUZZ.CDX") s.cdx = dir + "/" + name;
  }
  check(!s.cdx.empty(), "no index was built");
  if (const char* out = std::getenv("CDXCHECK_SEED_OUT")) {
    const std::string seed = fuzzfiles::read(s.cdx);
    fuzzfiles::write(out, seed.data(), seed.size());
  }
  s.index = std::make_unique<fuzzfiles::File>(s.cdx);
  c4->autoOpen = 0;
  s.keeper = d4open(c4, s.table.c_str());
  check(s.keeper != nullptr, "the table cannot be opened");
  // The index as built: sound as a used index, and the unique tag lacks keys for a fresh one.
  CDX4REPORT used;
  CDX4REPORT fresh;
  check(index4check(s.keeper, s.cdx.c_str(), &used) == 0 && used.ok(), "the built index is faulty");
  check(index4check(s.keeper, s.cdx.c_str(), &fresh, UniqueRule::first_record) == 0 && !fresh.ok(),
        "the built index passes as fresh although its unique tag lacks keys");
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CODE4 c4{};
  static Setup s = [] {
    check(code4init(&c4) == 0, "init");
    c4.quietErrors = 1;
    c4.readOnly = 0;
    c4.shareMode = 1;
    return make(&c4);
  }();
  s.index->replace(data, size);
  c4.errorCode = 0;
  CDX4REPORT strict;
  CDX4REPORT lenient;
  const int rcStrict = index4check(s.keeper, s.cdx.c_str(), &strict, UniqueRule::first_record);
  c4.errorCode = 0;
  const int rcLenient = index4check(s.keeper, s.cdx.c_str(), &lenient, UniqueRule::any_holder);
  c4.errorCode = 0;
  check((rcStrict < 0) == (rcLenient < 0), "one rule read the index, the other did not");
  // the same check with the records handed in by a pass of the caller's own
  CDX4CHECK* fed = nullptr;
  CDX4REPORT handed;
  int rcFed = index4checkBegin(s.keeper, s.cdx.c_str(), &fed);
  if (rcFed >= 0) {
    for (int r = d4top(s.keeper); r == 0; r = d4skip(s.keeper, 1)) index4checkRecord(fed);
    rcFed = index4checkEnd(fed, &handed);
  }
  c4.errorCode = 0;
  check((rcFed < 0) == (rcLenient < 0), "the records handed in changed whether the index was read");
  check(rcLenient < 0 || index4checkLines(handed) == index4checkLines(lenient),
        "the records handed in gave another report");
  if (rcLenient >= 0) {
    check(strict.tags.size() == lenient.tags.size(), "the rules see other tags");
    check(!strict.ok() || lenient.ok(), "sound when fresh, faulty when used");
    for (std::size_t i = 0; i < strict.tags.size(); ++i) {
      check(strict.tags[i].name == lenient.tags[i].name, "the rules name the tags otherwise");
      check(!strict.tags[i].faults.empty() || lenient.tags[i].faults.empty(),
            "a tag sound when fresh is faulty when used");
    }
    check(strict.faults == lenient.faults, "the rules see other faults of the file as a whole");
    check(index4checkLines(lenient).size() == lenient.tags.size() + lenient.faults.size() + 1,
          "one line a tag, one a fault of the file, and a summary");
  }
  check(s.index->holds(data, size), "the checker wrote the index file");
  check(s.keeper->dataFile->fileChanged == 0 && s.keeper->dataFile->headerDirty == 0,
        "the checker changed the table");
  return 0;
}
