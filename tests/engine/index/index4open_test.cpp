// Opening indexes: files made by other programs, tags of kinds this engine does not read, and
// damaged files, which are refused with -310 and never written to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/bytes.h"
#include "engine/index/cdx_build.h"
#include "engine/index/tag4.h"
#include "engine/index/tag4block.h"
#include "tag4_support.h"

namespace tagtest {
namespace {

class IndexOpen : public TagTest {};

struct Sample {
  const char* folder;
  const char* table;      // without extension
  const char* companions; // other files to copy, space separated
  bool keysMatchData;     // the sample's index agrees with its records
};

const Sample kSamples[] = {
    {"infused-dbf/foxprodb", "calls", "calls.CDX calls.FPT", true},
    {"infused-dbf/foxprodb", "contacts", "contacts.CDX contacts.FPT", true},
    {"infused-dbf/foxprodb", "setup", "setup.CDX", true},
    {"infused-dbf/foxprodb", "types", "types.CDX", true},
    {"foxbin2prg", "fb2p_dbf", "fb2p_dbf.cdx fb2p_dbf.fpt", true},
    {"foxbin2prg", "fb2p_depto", "fb2p_depto.cdx", true},
    {"foxbin2prg", "fb2p_free", "fb2p_free.cdx fb2p_free.fpt", true},
    {"foxbin2prg", "foxuser_fdbozzo", "foxuser_fdbozzo.cdx foxuser_fdbozzo.fpt", true},
    {"php-xbase", "issue115", "issue115.cdx", false},  // 9 records, one key per tag
};

TEST_F(IndexOpen, IndexesMadeByOtherProgramsOpenAndWalkInOrder) {
  if (!testsupport::testdata_available()) GTEST_SKIP() << "no sample files";
  int readable = 0, refused = 0, tablesRefused = 0;
  for (const Sample& s : kSamples) {
    SCOPED_TRACE(s.table);
    testsupport::copy_testdata(std::string(s.folder) + "/" + s.table + ".dbf", dir);
    std::string rest = s.companions;
    // Splits the space-separated companion list and copies each name; for "a.CDX a.FPT" the first
    // find gives 5, copying "a.CDX" and moving p to 6, then find gives npos, so substr takes the
    // rest and p jumps to the end.
    for (std::size_t p = 0; p < rest.size();) {
      const std::size_t e = rest.find(' ', p);
      testsupport::copy_testdata(std::string(s.folder) + "/" + rest.substr(p, e - p), dir);
      p = e == std::string::npos ? rest.size() : e + 1;
    }
    c4.errorCode = 0;
    TABLE4* t = d4open(&c4, path(std::string(s.table) + ".dbf").c_str());
    // A table the data layer refuses with kErrData is counted and skipped, and the count is held
    // to at most two at the end.
    if (t == nullptr && c4.errorCode == kErrData) {
      // The data layer does not take this table version; its index is never reached.
      ++tablesRefused;
      continue;
    }
    ASSERT_NE(nullptr, t) << "error " << c4.errorCode << " " << lastError();
    // Every sample must open with at least one tag, or the walks below would test nothing.
    ASSERT_NE(nullptr, d4tagNext(t, nullptr));
    std::vector<std::string> unreadable;
    for (TAG4* tag = d4tagNext(t, nullptr); tag != nullptr; tag = d4tagNext(t, tag)) {
      TAGTREE4* tf = tag->tagFile;
      SCOPED_TRACE(tf->alias);
      // A non-empty refused reason marks a tag the open declined. Such a tag must answer top and
      // seek with kErrIndex. The error code is cleared after each call so the next one starts
      // clean.
      const std::string& why = tag4::tstate(tf).refused;
      if (!why.empty()) {
        ++refused;
        unreadable.push_back(tf->alias);
        EXPECT_EQ(kErrIndex, tfile4top(tf));
        EXPECT_EQ(kErrIndex, c4.errorCode);
        c4.errorCode = 0;
        d4tagSelect(t, tag);
        EXPECT_EQ(kErrIndex, d4seek(t, "A"));
        c4.errorCode = 0;
        continue;
      }
      ++readable;
      // Stored order ascends, and each key is the key of its record (through the seek).
      Entries e;
      // Collects every stored key with its record number, stopping when a skip fails to move
      // exactly one entry.
      int rc = tfile4top(tf);
      ASSERT_GE(rc, 0) << lastError();
      while (rc == 0 && tfile4key(tf) != nullptr) {
        e.emplace_back(std::string(reinterpret_cast<const char*>(tfile4key(tf)), static_cast<std::size_t>(tf->keyLen)),
                       tfile4recNo(tf));
        if (tfile4skip(tf, 1) != 1) break;
      }
      ASSERT_EQ(0, c4.errorCode);
      // Each collected entry must not sort below the one before it.
      for (std::size_t k = 1; k < e.size(); ++k) EXPECT_LE(e[k - 1], e[k]);
      d4tagSelect(t, tag);
      for (const auto& [key, rec] : e) {
        // Seeking each stored key must land on an equal key; with duplicate keys the seek may stop
        // at another entry of the same key, which still compares equal.
        ASSERT_GE(tfile4seek(tf, key.data(), tf->keyLen), 0);
        EXPECT_EQ(key, std::string(reinterpret_cast<const char*>(tfile4key(tf)), static_cast<std::size_t>(tf->keyLen)));
      }
    }
    // The checker: sound structure (it expects tag headers at multiples of 1024 and node attributes
    // up to 3, which other programs do not keep to; those lines are its own limitation).
    const std::string faults = check(t, unreadable);
    // Keeps only the checker lines that are not its known limitations and that do not start with
    // "alias:" for a refused tag. Lines are split the same way as the companion list.
    std::string kept;
    for (std::size_t p = 0; p < faults.size();) {
      const std::size_t e = faults.find('\n', p);
      const std::string l = faults.substr(p, e - p);
      bool skip = l.find("is not a tag header") != std::string::npos || l.find("unknown attributes 7") != std::string::npos;
      for (const auto& u : unreadable) skip = skip || l.rfind(u + ":", 0) == 0;
      if (!skip) kept += l + "\n";
      p = e == std::string::npos ? faults.size() : e + 1;
    }
    // Only samples marked as agreeing must leave no fault lines.
    if (s.keysMatchData) {
      EXPECT_EQ("", kept);
    }
    // Agreement with the records, computed here record by record.
    bool allAgree = true;
    for (TAG4* tag = d4tagNext(t, nullptr); tag != nullptr; tag = d4tagNext(t, tag)) {
      TAGTREE4* tf = tag->tagFile;
      if (!tag4::tstate(tf).refused.empty()) continue;
      Entries want;
      const std::int32_t count = d4recCount(t);
      // One byte more than the key length is allocated for the key buffer.
      std::vector<std::uint8_t> key(static_cast<std::size_t>(tf->keyLen) + 1);
      for (std::int32_t r = 1; r <= count; ++r) {
        ASSERT_EQ(0, d4go(t, r));
        // The key expression, and the filter if there is one, are evaluated against the current
        // record. A record whose filter does not give exactly 1 is left out, as the index would
        // leave it out.
        ASSERT_EQ(0, expr4context(tf->expr, t));
        if (tf->filter != nullptr) {
          ASSERT_EQ(0, expr4context(tf->filter, t));
          if (expr4true(tf->filter) != 1) continue;
        }
        ASSERT_EQ(0, tfile4exprKey(tf, key.data()));
        want.emplace_back(std::string(reinterpret_cast<const char*>(key.data()), static_cast<std::size_t>(tf->keyLen)), r);
      }
      // Sorting the record-by-record entries puts them in stored order so they can be compared
      // with the walk.
      std::sort(want.begin(), want.end());
      // When either of the bits 0x01 or 0x04 of typeCode is set, std::unique keeps only the first
      // entry of each run of equal keys. After the sort, that is the lowest record number.
      if (tf->typeCode & 0x05) {
        want.erase(std::unique(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                   want.end());
      }
      Entries have;
      for (int rc = tfile4top(tf); rc == 0 && tfile4key(tf) != nullptr;) {
        have.emplace_back(std::string(reinterpret_cast<const char*>(tfile4key(tf)), static_cast<std::size_t>(tf->keyLen)),
                          tfile4recNo(tf));
        if (tfile4skip(tf, 1) != 1) break;
      }
      if (s.keysMatchData) {
        EXPECT_EQ(want, have) << tf->alias;
      }
      allAgree = allAgree && want == have;
    }
    // For a sample marked as not agreeing, at least one readable tag must differ from its records,
    // so the mark stays accurate.
    if (!s.keysMatchData) {
      EXPECT_FALSE(allAgree);
    }
    c4.errorCode = 0;
    EXPECT_EQ(0, d4close(t));
  }
  EXPECT_GE(readable, 8);
  EXPECT_GE(refused, 1);  // tags whose leaves are bit maps, or whose expressions name missing fields
  EXPECT_LE(tablesRefused, 2);  // the two tables of versions 0x31 and 0x32
}

// A table whose tag has two levels: the branch root and several leaves.
class Damaged : public TagTest {
 protected:
  // 7919 shares no factor with 400, so i * 7919 % 400 runs through 0..399 once each. That gives
  // 400 distinct keys inserted out of order, enough to split the tag into a branch root over
  // several leaves. For i = 1 it gives 319, so the key is "N100319".
  std::string make() {
    TABLE4* t = create("dmg", {{"NAME", 'C', 10, 0, 0}}, {{"NAME", "NAME", nullptr, 0, 0}});
    EXPECT_NE(nullptr, t);
    for (int i = 0; i < 400; ++i) EXPECT_EQ(0, append(t, {"N" + std::to_string(100000 + i * 7919 % 400)}));
    EXPECT_EQ(0, d4close(t));
    return path("DMG.CDX");
  }
  // Little-endian 32-bit read and write at a byte offset inside the file image.
  static std::uint32_t u32(const std::string& f, std::size_t at) { return le32(reinterpret_cast<const std::uint8_t*>(f.data() + at)); }
  static void put32(std::string& f, std::size_t at, std::uint32_t v) { put_le32(reinterpret_cast<std::uint8_t*>(&f[at]), v); }
};

TEST_F(Damaged, EveryFaultIsRefusedWithoutWriting) {
  const std::string cdx = make();
  std::string name = cdx;
  // Falls back to the lower-case file name when the upper-case one is not there.
  if (!testsupport::file_exists(name)) name = path("dmg.cdx");
  ASSERT_TRUE(testsupport::file_exists(name));
  const std::string good = testsupport::read_file(name);
  // The 32-bit value at offset 1024 is taken as the tag's root node offset; bit 2 of that node's
  // first byte must be clear for a branch.
  const std::size_t root = u32(good, 1024);
  ASSERT_EQ(0, good[root] & 2) << "the root should be a branch";
  const int n = le16(reinterpret_cast<const std::uint8_t*>(good.data() + root + 2));
  ASSERT_GE(n, 3);
  // Branch entries start 12 bytes into the node at a stride of 18, with a big-endian child offset
  // 14 bytes into each; for k = 1 that is root + 44.
  auto child = [&](int k) { return static_cast<std::size_t>(be32(reinterpret_cast<const std::uint8_t*>(good.data() + root + 12 + k * 18 + 14))); };
  const std::size_t first = child(0), second = child(1), last = child(n - 1);
  // Confirms the leaf sibling links, right at +8 and left at +4, so the patches below alter real
  // links.
  ASSERT_EQ(second, u32(good, first + 8));
  ASSERT_EQ(first, u32(good, second + 4));
  struct Case {
    const char* what;
    void (*patch)(std::string&, std::size_t first, std::size_t second, std::size_t last, std::size_t root);
    bool failsAtOpen;
  };
  // Each patch changes one field of the good file. Only the two faults in the tag header at 1024
  // are expected to fail the open itself; the others must surface on use.
  const Case cases[] = {
      {"impossible key count", [](std::string& f, std::size_t a, std::size_t, std::size_t, std::size_t) { f[a + 2] = '\xFF'; f[a + 3] = '\x7F'; }, false},
      {"wrong free bytes", [](std::string& f, std::size_t a, std::size_t, std::size_t, std::size_t) { f[a + 12] = static_cast<char>(f[a + 12] + 1); }, false},
      {"impossible bit widths", [](std::string& f, std::size_t a, std::size_t, std::size_t, std::size_t) { f[a + 20] = 40; }, false},
      {"child outside the file", [](std::string& f, std::size_t, std::size_t, std::size_t, std::size_t r) { put_be32(reinterpret_cast<std::uint8_t*>(&f[r + 12 + 14]), 0x7FFFFE00u); }, false},
      {"sibling outside the file", [](std::string& f, std::size_t a, std::size_t, std::size_t, std::size_t) { put32(f, a + 8, 0x10000000u); }, false},
      {"sibling cycle", [](std::string& f, std::size_t a, std::size_t, std::size_t z, std::size_t) { put32(f, z + 8, static_cast<std::uint32_t>(a)); put32(f, a + 4, static_cast<std::uint32_t>(z)); }, false},
      {"sibling links disagree", [](std::string& f, std::size_t a, std::size_t b, std::size_t, std::size_t) { put32(f, b + 4, static_cast<std::uint32_t>(b + 512)); (void)a; }, false},
      {"wrong key length", [](std::string& f, std::size_t, std::size_t, std::size_t, std::size_t) { f[1024 + 12] = 12; }, true},
      {"tag marked as the tag list", [](std::string& f, std::size_t, std::size_t, std::size_t, std::size_t) { f[1024 + 14] = static_cast<char>(f[1024 + 14] | 0x80); }, true},
      {"root outside the file", [](std::string& f, std::size_t, std::size_t, std::size_t, std::size_t) { put32(f, 1024, 0x40000000u); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.patch(bad, first, second, last, root);
    testsupport::write_file(name, bad);
    c4.errorCode = 0;
    TABLE4* t = d4open(&c4, path("dmg").c_str());
    if (c.failsAtOpen) {
      EXPECT_EQ(nullptr, t);
      EXPECT_EQ(kErrIndex, c4.errorCode);
    } else {
      ASSERT_NE(nullptr, t) << c4.errorCode;
      TAG4* tag = d4tag(t, "NAME");
      ASSERT_NE(nullptr, tag);
      // Walk everything both ways and seek: one of them meets the fault.
      int worst = 0;
      auto note = [&](int rc) { if (rc < worst) worst = rc; };
      note(tfile4top(tag->tagFile));
      for (int k = 0; k < 1000 && c4.errorCode == 0; ++k) note(tfile4skip(tag->tagFile, 1) == 1 ? 0 : c4.errorCode);
      // Only a negative code survives here; any other value is cleared so the backward walk still
      // runs.
      c4.errorCode = c4.errorCode < 0 ? c4.errorCode : 0;
      if (c4.errorCode == 0) {
        note(tfile4bottom(tag->tagFile));
        for (int k = 0; k < 1000 && c4.errorCode == 0; ++k) note(tfile4skip(tag->tagFile, -1) == -1 ? 0 : c4.errorCode);
      }
      if (c4.errorCode == 0) {
        d4tagSelect(t, tag);
        for (int k = 0; k < 400 && c4.errorCode == 0; ++k) note(d4seek(t, ("N" + std::to_string(100000 + k)).c_str()));
      }
      // Whichever step met the fault, the error must be kErrIndex and the message must name the
      // tag.
      EXPECT_EQ(kErrIndex, c4.errorCode) << lastError();
      EXPECT_NE(std::string::npos, lastError().find("tag NAME")) << lastError();
      c4.errorCode = 0;
      EXPECT_EQ(0, d4close(t));
    }
    // The file's bytes must be unchanged after the open, the walks and the close, so nothing was
    // written to a damaged index.
    EXPECT_EQ(bad, testsupport::read_file(name)) << "the damaged file was written to";
  }
}

}  // namespace
}  // namespace tagtest
