// Memo files: block reuse and allocation, a new memo file, empty texts, damaged memos, references
// that another user replaced, and the real-world memo tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/memo_format.h"
#include "records_support.h"

namespace {

using recordstest::be32_at;
using recordstest::EngineTest;

class Memo4 : public EngineTest {
 protected:
  TABLE4* memo_table(const std::string& name) {
    return create(name, {{"NAME", 'C', 8, 0, 0}, {"NOTES", 'M', 0, 0, 0}});
  }
  // Rewrites record 1's memo with n bytes of `fill` and returns the block it went to.
  std::int32_t rewrite(TABLE4* t, std::uint32_t n, char fill) {
    EXPECT_EQ(0, d4go(t, 1));
    FIELDREF4* notes = d4field(t, "NOTES");
    const std::string text(n, fill);
    EXPECT_EQ(0, f4memoAssignN(notes, text.data(), n));
    EXPECT_EQ(0, d4update(t));
    return f4memoRef(notes);
  }
  // Replaces the bytes of record rec's NOTES reference (right after the 8-byte NAME) in the file.
  void patch_ref(const std::string& dbf, std::int32_t rec, const std::string& ref) {
    std::string d = file(dbf);
    const std::size_t header = le16_at(d, 8), width = le16_at(d, 10);
    d.replace(header + static_cast<std::size_t>(rec - 1) * width + 1 + 8, ref.size(), ref);
    testsupport::write_file(path(dbf), d);
  }
  static std::size_t le16_at(const std::string& b, std::size_t off) {
    return static_cast<std::uint8_t>(b[off]) | static_cast<std::size_t>(static_cast<std::uint8_t>(b[off + 1])) << 8;
  }
  static std::string le32_text(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24)};
  }
  // A table (REFS unless named) of three records with memos, made with the context's settings.
  void make_refs_table(const std::string& name = "refs") {
    TABLE4* t = memo_table(name);
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, append(t, {"ONE", "first memo"}));
    ASSERT_EQ(0, append(t, {"TWO", "second memo"}));
    ASSERT_EQ(0, append(t, {"THREE", "third memo"}));
    ASSERT_EQ(0, d4close(t));
  }
  struct RefCase {
    std::string ref;
    const char* text;  // null: the read fails
    MemoFault fault;
  };
  // Puts each reference into record 3 and reads it back from a freshly opened table.
  void read_cases(const std::vector<RefCase>& cases) {
    for (const RefCase& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.ref));
      patch_ref("REFS.DBF", 3, c.ref);
      TABLE4* t = d4open(&c4, path("refs").c_str());
      ASSERT_NE(nullptr, t);
      ASSERT_EQ(0, d4go(t, 3));
      FIELDREF4* notes = d4field(t, "NOTES");
      EXPECT_EQ(c.fault, f4memoCheck(notes));
      EXPECT_EQ(0, c4.errorCode);  // the check raises nothing
      EXPECT_EQ(c.text != nullptr ? 0 : kErrRead, f4memoRead(notes));
      EXPECT_EQ(c.text != nullptr ? c.text : "", std::string(f4memoPtr(notes), f4memoLen(notes)));
      if (c.fault == MemoFault::not_a_block) {
        EXPECT_EQ(loc4::f4memoReadLow, c4.errorLocation);
      }
      c4.errorCode = 0;
      ASSERT_EQ(0, d4close(t));
    }
  }
};

TEST_F(Memo4, BlocksAreReusedWhileTheyAreEnough) {
  TABLE4* t = memo_table("reuse");
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, append(t, {"ONE", std::string(100, 'a')}));
  ASSERT_EQ(0, d4go(t, 1));
  EXPECT_EQ(1, f4memoRef(d4field(t, "NOTES")));
  EXPECT_EQ(1, rewrite(t, 400, 'b'));   // still one block
  EXPECT_EQ(2, rewrite(t, 600, 'c'));   // two blocks at the end; block 1 is left unused
  ASSERT_EQ(0, d4flushData(t));
  std::string m = file("REUSE.FPT");
  EXPECT_EQ(4u, be32_at(m, 0));
  EXPECT_EQ(4u * 512u, m.size());
  EXPECT_EQ(400u, be32_at(m, 512 + 4));  // the old memo stays as it was
  EXPECT_EQ(600u, be32_at(m, 1024 + 4));
  EXPECT_EQ(std::string(600, 'c'), m.substr(1024 + 8, 600));
  EXPECT_EQ(2, rewrite(t, 100, 'd'));   // shrinking stays in place
  ASSERT_EQ(0, d4close(t));
}

TEST_F(Memo4, ExactlyOneBlockOfContentsMovesOnRewrite) {
  TABLE4* t = memo_table("exact");
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, append(t, {"ONE", std::string(512, 'x')}));  // 520 bytes: blocks 1 and 2
  ASSERT_EQ(0, d4go(t, 1));
  EXPECT_EQ(1, f4memoRef(d4field(t, "NOTES")));
  EXPECT_EQ(3, rewrite(t, 512, 'y'));  // counted as one old block, needs two
  ASSERT_EQ(0, d4flushData(t));
  const std::string m = file("EXACT.FPT");
  EXPECT_EQ(5u, be32_at(m, 0));
  EXPECT_EQ(5u * 512u, m.size());
  ASSERT_EQ(0, d4close(t));
}

TEST_F(Memo4, EmptyTextWritesNothing) {
  TABLE4* t = memo_table("empty");
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, append(t, {"ONE", ""}));
  ASSERT_EQ(0, d4go(t, 1));
  EXPECT_EQ(std::string(10, ' '), field_text(t, "NOTES"));
  EXPECT_EQ(0u, f4memoLen(d4field(t, "NOTES")));
  // A memo that becomes empty: the reference goes, the memo file does not change.
  EXPECT_EQ(1, rewrite(t, 50, 'a'));
  EXPECT_EQ(0, rewrite(t, 0, 'a'));
  EXPECT_EQ(std::string(10, ' '), field_text(t, "NOTES"));
  ASSERT_EQ(0, d4close(t));
  const std::string m = file("EMPTY.FPT");
  EXPECT_EQ(1024u, m.size());
  EXPECT_EQ(2u, be32_at(m, 0));
}

// Memos of other writers' types: read with their type, and written back as they are -- the type in
// the block header, a memo of length 0 in a block of its own with a reference -- by the typed
// assignment, through append and through rewrite. Every other assignment still writes text, and
// empty text still writes nothing.
TEST_F(Memo4, TypedMemosKeepTheirTypeAndTheirEmptyMemo) {
  c4.memoBlockSize = 64;
  TABLE4* t = memo_table("typed");
  ASSERT_NE(nullptr, t);
  const struct {
    std::uint32_t type;
    std::string bytes;
  } memos[] = {{0x00000002u, std::string("\x01\x00\x1A\xFF", 4)},  // another writer's array
               {0x00000000u, ""},                                  // a picture of length 0
               {0x00000004u, std::string(70, '\x1A')},             // two blocks
               {kMemoTypeText, std::string("a\0b", 3)}};
  for (const auto& m : memos) {
    ASSERT_EQ(0, d4appendStart(t));
    ASSERT_EQ(0, f4memoAssignTyped(d4field(t, "NOTES"), m.bytes.data(),
                                   static_cast<std::uint32_t>(m.bytes.size()), m.type));
    ASSERT_EQ(0, d4append(t));
  }
  ASSERT_EQ(0, d4flushData(t));
  const std::string fpt = file("TYPED.FPT");
  std::int32_t expectedBlock = 8;  // 512 / 64: the first block after the header
  int i = 0;
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1), ++i) {
    SCOPED_TRACE(i);
    FIELDREF4* f = d4field(t, "NOTES");
    ASSERT_EQ(expectedBlock, f4memoRef(f));
    const std::size_t at = static_cast<std::size_t>(expectedBlock) * 64;
    EXPECT_EQ(memos[i].type, be32_at(fpt, at));
    EXPECT_EQ(memos[i].bytes.size(), be32_at(fpt, at + 4));
    EXPECT_EQ(memos[i].bytes, fpt.substr(at + 8, memos[i].bytes.size()));
    EXPECT_EQ(memos[i].type, f4memoType(f));
    EXPECT_EQ(memos[i].bytes, std::string(f4memoPtr(f), f4memoLen(f)));
    expectedBlock += static_cast<std::int32_t>((memos[i].bytes.size() + 8 + 63) / 64);
  }
  ASSERT_EQ(4, i);
  // A rewrite in place keeps the type it was given; an empty typed memo stays a memo.
  ASSERT_EQ(0, d4go(t, 1));
  FIELDREF4* notes = d4field(t, "NOTES");
  ASSERT_EQ(0, f4memoAssignTyped(notes, "", 0, 0x00000003u));
  ASSERT_EQ(0, d4update(t));
  EXPECT_EQ(8, f4memoRef(notes));  // the old memo's one block suffices for an empty one
  ASSERT_EQ(0, d4flushData(t));
  EXPECT_EQ(3u, be32_at(file("TYPED.FPT"), 8 * 64));
  EXPECT_EQ(0u, be32_at(file("TYPED.FPT"), 8 * 64 + 4));
  // Ordinary assignments are text, and empty text is no memo, whatever the field held before.
  ASSERT_EQ(0, d4go(t, 3));
  ASSERT_EQ(0, f4memoAssign(notes, "plain"));
  ASSERT_EQ(0, d4update(t));
  ASSERT_EQ(0, d4go(t, 3));
  EXPECT_EQ(kMemoTypeText, f4memoType(notes));
  ASSERT_EQ(0, d4go(t, 2));
  EXPECT_EQ(0u, f4memoLen(notes));
  EXPECT_NE(0, f4memoRef(notes));
  EXPECT_EQ(0u, f4memoType(notes));  // read with its own type
  ASSERT_EQ(0, f4memoAssign(notes, ""));
  ASSERT_EQ(0, d4update(t));
  ASSERT_EQ(0, d4go(t, 2));
  EXPECT_EQ(0, f4memoRef(notes));
  ASSERT_EQ(0, d4close(t));
}

TEST_F(Memo4, ContentsComeBackAfterReopen) {
  c4.memoBlockSize = 64;
  TABLE4* t = memo_table("texts");
  ASSERT_NE(nullptr, t);
  const std::string texts[] = {"short", std::string(1000, 'L') + "end", "", "line one\r\nline two"};
  for (const auto& text : texts) ASSERT_EQ(0, append(t, {"X", text}));
  ASSERT_EQ(0, d4close(t));
  t = d4open(&c4, path("texts").c_str());
  ASSERT_NE(nullptr, t);
  int i = 0;
  for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1), ++i) {
    FIELDREF4* f = d4field(t, "NOTES");
    EXPECT_EQ(texts[i].size(), f4memoLen(f)) << i;
    EXPECT_EQ(texts[i], std::string(f4memoPtr(f), f4memoLen(f))) << i;
    EXPECT_EQ('\0', f4memoPtr(f)[f4memoLen(f)]);
  }
  EXPECT_EQ(4, i);
  // f4memoSetLen keeps the contents it has and adds zero bytes.
  ASSERT_EQ(0, d4go(t, 1));
  ASSERT_EQ(0, f4memoSetLen(d4field(t, "NOTES"), 7));
  EXPECT_EQ(std::string("short\0\0", 7), std::string(f4memoPtr(d4field(t, "NOTES")), 7));
  EXPECT_EQ(1, t->recordChanged);
  ASSERT_EQ(0, d4close(t));
}

// A copy reads its source once, front to back, and releases the cached pages behind it now and
// then: what lies before the current record and below the lowest memo read since the last release
// goes, nothing ahead of the reader does, and every record and memo still reads the same
// afterwards.
TEST_F(Memo4, ReleasingWhatWasReadKeepsWhatLiesAhead) {
  c4.memoBlockSize = 64;
  TABLE4* t = create("reads", {{"NAME", 'C', 60, 0, 0}, {"NOTES", 'M', 0, 0, 0}});
  ASSERT_NE(nullptr, t);
  constexpr int kRecords = 3000;
  auto text = [](int r) {
    return std::to_string(r) + std::string(200, static_cast<char>('a' + r % 26));
  };
  for (int r = 1; r <= kRecords; ++r) ASSERT_EQ(0, append(t, {"N" + std::to_string(r), text(r)}));
  ASSERT_EQ(0, d4close(t));
  const std::string dbf = path("reads") + ".dbf", fpt = path("reads") + ".fpt";
  testsupport::cache_page_by_page(dbf);
  testsupport::cache_page_by_page(fpt);

  c4.shareMode = 1;  // held alone, as a copy's source is: the engine buffers and maps the data file
  t = d4open(&c4, path("reads").c_str());
  ASSERT_NE(nullptr, t);
  FIELDREF4* notes = d4field(t, "NOTES");
  const std::int64_t header = t->dataFile->headerLen, width = t->dataFile->recWidth;
  const std::int64_t page = static_cast<std::int64_t>(testsupport::page_size());
  auto readMemos = [&](int from, int to) {
    for (int r = from; r <= to; ++r) {
      ASSERT_EQ(0, d4go(t, r));
      ASSERT_EQ(0, f4memoRead(notes));
      ASSERT_EQ(text(r), std::string(f4memoPtr(notes), f4memoLen(notes))) << r;
    }
  };
  // Pages wholly below `end` are gone, the others are still there.
  auto expectReleasedBelow = [&](const std::string& name, std::int64_t end) {
    const auto cached = testsupport::cached_pages(name);
    if (!cached) return;  // nothing to see on this file system
    for (std::size_t p = 0; p < cached->size(); ++p) {
      const bool below = static_cast<std::int64_t>(p + 1) * page <= end;
      EXPECT_EQ(!below, (*cached)[p]) << name << " page " << p << " (released below " << end << ")";
    }
  };
  auto memoPos = [&](int r) {  // the memos lie one after the other in record order, 4 blocks each
    return static_cast<std::int64_t>(kMemoHeaderSize) + static_cast<std::int64_t>(r - 1) * 4 * 64;
  };

  // A jump first: the engine then reads the data file through a view, which must let go as well.
  ASSERT_EQ(0, d4go(t, kRecords));
  ASSERT_EQ(0, d4go(t, 2));
  readMemos(1, 2000);
  d4releaseReadBehind(t);
  expectReleasedBelow(dbf, header + 1999 * width);
  expectReleasedBelow(fpt, memoPos(1));  // the lowest memo read: only the header lies below it

  readMemos(2001, 2500);
  d4releaseReadBehind(t);
  expectReleasedBelow(dbf, header + 2499 * width);
  expectReleasedBelow(fpt, memoPos(2001));

  // A release without memo reads since the last one leaves the memo file alone.
  ASSERT_EQ(0, d4go(t, 2600));
  d4releaseReadBehind(t);
  expectReleasedBelow(dbf, header + 2599 * width);
  expectReleasedBelow(fpt, memoPos(2001));

  readMemos(1, kRecords);  // what was given up comes back from the device
  EXPECT_EQ(0, c4.errorCode);
  ASSERT_EQ(0, d4close(t));
}

TEST_F(Memo4, DamagedMemosAreReadErrorsWithoutHugeAllocations) {
  TABLE4* t = memo_table("damaged");
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, append(t, {"ONE", "first memo"}));
  ASSERT_EQ(0, append(t, {"TWO", "second memo"}));
  ASSERT_EQ(0, append(t, {"THREE", "third memo"}));
  ASSERT_EQ(0, d4close(t));
  // Record 2's memo states a length of almost 4 GiB; record 3 points past the end of the file.
  std::string m = file("DAMAGED.FPT");
  ASSERT_EQ(4u * 512u, m.size());
  m[2 * 512 + 4] = '\xFF';
  m[2 * 512 + 5] = '\xFF';
  m[2 * 512 + 6] = '\xFF';
  m[2 * 512 + 7] = '\x00';
  testsupport::write_file(path("DAMAGED.FPT"), m);
  std::string d = file("DAMAGED.DBF");
  const std::size_t rec3 = 32 * 2 + 33 + 2 * 19;
  d.replace(rec3 + 9, 10, "    999999");
  testsupport::write_file(path("DAMAGED.DBF"), d);

  t = d4open(&c4, path("damaged").c_str());
  ASSERT_NE(nullptr, t);
  FIELDREF4* notes = d4field(t, "NOTES");
  const struct {
    std::int32_t rec;
    int rc;
    const char* text;
  } cases[] = {{1, 0, "first memo"}, {2, kErrRead, ""}, {3, kErrRead, ""}};
  for (const auto& c : cases) {
    ASSERT_EQ(0, d4go(t, c.rec));
    EXPECT_EQ(c.rc, f4memoRead(notes)) << c.rec;
    EXPECT_STREQ(c.text, f4memoStr(notes)) << c.rec;
    EXPECT_EQ(std::string(c.text).size(), f4memoLen(notes)) << c.rec;
    c4.errorCode = 0;
  }
  // The low-level read refuses too, and leaves the caller's buffer alone.
  char* buffer = nullptr;
  std::uint32_t size = 0, len = 7, type = 0;
  EXPECT_EQ(kErrRead, memo4fileRead(t->dataFile->memoFile, 2, &buffer, &size, &len, &type));
  EXPECT_EQ(nullptr, buffer);
  EXPECT_EQ(0u, len);
  c4.errorCode = 0;
  EXPECT_EQ(0, memo4fileRead(t->dataFile->memoFile, 0, &buffer, &size, &len, &type));
  EXPECT_EQ(0, memo4fileRead(t->dataFile->memoFile, 1, &buffer, &size, &len, &type));
  EXPECT_EQ(10u, len);
  EXPECT_EQ(1u, type);
  EXPECT_EQ("first memo", std::string(buffer, len));
  u4free(buffer);
  ASSERT_EQ(0, d4close(t));
}

TEST_F(Memo4, TenByteReferencesAreOneRunOfDigitsOrNothing) {
  make_refs_table();
  read_cases({
      {"          ", "", MemoFault::none},
      {std::string(10, '\0'), "", MemoFault::none},
      {"         0", "", MemoFault::none},
      {"0000000000", "", MemoFault::none},
      {"         1", "first memo", MemoFault::none},
      {"1         ", "first memo", MemoFault::none},  // left-aligned, as some writers do
      {"    2     ", "second memo", MemoFault::none},
      {"0000000002", "second memo", MemoFault::none},
      {"4294967297", nullptr, MemoFault::not_a_block},  // 2^32 + 1: never block 1
      {"2147483649", nullptr, MemoFault::not_a_block},  // 2^31 + 1: never "no memo"
      {"9999999999", nullptr, MemoFault::not_a_block},
      {"        1x", nullptr, MemoFault::not_a_block},
      {" 1 2      ", nullptr, MemoFault::not_a_block},
      {"        -1", nullptr, MemoFault::not_a_block},
      {"        +1", nullptr, MemoFault::not_a_block},
      {"       1.0", nullptr, MemoFault::not_a_block},
      {std::string("\0        1", 10), nullptr, MemoFault::not_a_block},
      {std::string("         \0", 10), nullptr, MemoFault::not_a_block},
      {"         \x01", nullptr, MemoFault::not_a_block},
      {std::string("\0\0\0\0\0\0\0\0\0 ", 10), nullptr, MemoFault::not_a_block},
      {std::string(" \0\0\0\0\0\0\0\0\0", 10), nullptr, MemoFault::not_a_block},
      {std::string("\0\0\0\0\0\0\0\0\0" "1", 10), nullptr, MemoFault::not_a_block},
      {"2147483647", nullptr, MemoFault::block_past_end},
      {"        99", nullptr, MemoFault::block_past_end},
  });
}

TEST_F(Memo4, BlocksOnTheFileHeaderAreNoBlockNumbers) {
  c4.memoBlockSize = 64;  // the header takes blocks 0 to 7
  make_refs_table();
  read_cases({{"         7", nullptr, MemoFault::not_a_block},
              {"         1", nullptr, MemoFault::not_a_block},
              {"         8", "first memo", MemoFault::none}});
  TABLE4* t = d4open(&c4, path("refs").c_str());
  ASSERT_NE(nullptr, t);
  char* buffer = nullptr;
  std::uint32_t size = 0, len = 0, type = 0;
  EXPECT_EQ(kErrRead, memo4fileRead(t->dataFile->memoFile, 4, &buffer, &size, &len, &type));
  EXPECT_EQ(nullptr, buffer);
  c4.errorCode = 0;
  ASSERT_EQ(0, d4close(t));
}

TEST_F(Memo4, FourByteReferencesStayBelowTwoToThe31) {
  c4.fileFormatLevel = 30;
  make_refs_table();
  read_cases({{le32_text(0), "", MemoFault::none},
              {le32_text(2), "second memo", MemoFault::none},
              {le32_text(0x80000001u), nullptr, MemoFault::not_a_block},  // negative as a signed number
              {le32_text(0xFFFFFFFFu), nullptr, MemoFault::not_a_block},
              {le32_text(0x7FFFFFFFu), nullptr, MemoFault::block_past_end}});
}

TEST_F(Memo4, CheckTellsTheReasonOfEveryDamagedMemo) {
  make_refs_table();
  // Record 2's memo states a length running one byte past the end of the file.
  std::string m = file("REFS.FPT");
  const std::uint32_t past = static_cast<std::uint32_t>(m.size() - (2 * 512 + 8) + 1);
  m[2 * 512 + 4] = static_cast<char>(past >> 24);
  m[2 * 512 + 5] = static_cast<char>(past >> 16 & 0xFF);
  m[2 * 512 + 6] = static_cast<char>(past >> 8 & 0xFF);
  m[2 * 512 + 7] = static_cast<char>(past & 0xFF);
  testsupport::write_file(path("REFS.FPT"), m);
  patch_ref("REFS.DBF", 3, "        ab");
  patch_ref("REFS.DBF", 1, "       900");
  TABLE4* t = d4open(&c4, path("refs").c_str());
  ASSERT_NE(nullptr, t);
  FIELDREF4* notes = d4field(t, "NOTES");
  const MemoFault want[] = {MemoFault::block_past_end, MemoFault::length_past_end, MemoFault::not_a_block};
  for (std::int32_t rec = 1; rec <= 3; ++rec) {
    ASSERT_EQ(0, d4go(t, rec));
    EXPECT_EQ(want[rec - 1], f4memoCheck(notes)) << rec;
    EXPECT_EQ(kErrRead, f4memoRead(notes)) << rec;  // what callers see is the same read error
    c4.errorCode = 0;
  }
  ASSERT_EQ(0, d4close(t));
}

TEST_F(Memo4, AMemoWrittenOverAnInvalidReferenceGetsNewBlocks) {
  const struct {
    std::string ref;
    const char* text;
    std::string after;  // the reference written
  } cases[] = {
      {"        1x", "replacement", "         4"},
      {"4294967297", "replacement", "         4"},
      {" 1 2      ", "", "          "},
      {"        -1", "", "          "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    const std::string name = "W" + std::to_string(++n);
    make_refs_table(name);
    patch_ref(name + ".DBF", 2, c.ref);
    TABLE4* t = d4open(&c4, path(name).c_str());
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, d4go(t, 2));
    ASSERT_EQ(0, f4memoAssign(d4field(t, "NOTES"), c.text));
    ASSERT_EQ(0, d4update(t));
    EXPECT_EQ(c.after, field_text(t, "NOTES"));
    ASSERT_EQ(0, d4close(t));
    t = d4open(&c4, path(name).c_str());
    ASSERT_NE(nullptr, t);
    const char* want[] = {"first memo", c.text, "third memo"};
    for (std::int32_t rec = 1; rec <= 3; ++rec) {
      ASSERT_EQ(0, d4go(t, rec));
      EXPECT_STREQ(want[rec - 1], f4memoStr(d4field(t, "NOTES"))) << rec;
    }
    ASSERT_EQ(0, d4close(t));
  }
}

TEST_F(Memo4, TheNextFreeBlockIsNeverInsideUsedBlocks) {
  const struct {
    std::uint32_t header;  // next free block the header states
    std::size_t extra;     // bytes added past the last whole block
    std::int32_t block;    // where the next new memo goes
  } cases[] = {{4, 0, 4}, {1, 0, 4}, {0, 0, 4}, {3, 0, 4}, {1, 100, 5}, {9, 0, 9}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.header << " +" << c.extra);
    const std::string name = "N" + std::to_string(++n);
    make_refs_table(name);
    std::string m = file(name + ".FPT");
    ASSERT_EQ(4u * 512u, m.size());
    m[0] = static_cast<char>(c.header >> 24);
    m[1] = static_cast<char>(c.header >> 16 & 0xFF);
    m[2] = static_cast<char>(c.header >> 8 & 0xFF);
    m[3] = static_cast<char>(c.header & 0xFF);
    m.append(c.extra, '\0');
    testsupport::write_file(path(name + ".FPT"), m);
    TABLE4* t = d4open(&c4, path(name).c_str());
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, append(t, {"FOUR", "fourth memo"}));
    EXPECT_EQ(c.block, f4memoRef(d4field(t, "NOTES")));
    ASSERT_EQ(0, d4close(t));
    EXPECT_EQ(static_cast<std::uint32_t>(c.block + 1), be32_at(file(name + ".FPT"), 0));
    t = d4open(&c4, path(name).c_str());
    ASSERT_NE(nullptr, t);
    const char* want[] = {"first memo", "second memo", "third memo", "fourth memo"};
    for (std::int32_t rec = 1; rec <= 4; ++rec) {
      ASSERT_EQ(0, d4go(t, rec));
      EXPECT_STREQ(want[rec - 1], f4memoStr(d4field(t, "NOTES"))) << rec;
    }
    ASSERT_EQ(0, d4close(t));
  }
}

TEST_F(Memo4, AppendStartGivesTheNewRecordItsOwnMemo) {
  TABLE4* t = memo_table("copy");
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, append(t, {"ONE", "the first record's memo"}));
  ASSERT_EQ(0, d4go(t, 1));
  EXPECT_STREQ("the first record's memo", f4memoStr(d4field(t, "NOTES")));
  // Copying the current record into a new one does not share the memo block.
  ASSERT_EQ(0, d4appendStart(t));
  f4assign(d4field(t, "NAME"), "TWO");
  ASSERT_EQ(0, d4append(t));
  EXPECT_EQ(std::string(10, ' '), field_text(t, "NOTES"));
  ASSERT_EQ(0, d4appendStart(t));
  ASSERT_EQ(0, f4memoAssign(d4field(t, "NOTES"), "third"));
  ASSERT_EQ(0, d4append(t));
  ASSERT_EQ(0, d4go(t, 3));
  EXPECT_STREQ("third", f4memoStr(d4field(t, "NOTES")));
  ASSERT_EQ(0, d4go(t, 1));
  EXPECT_STREQ("the first record's memo", f4memoStr(d4field(t, "NOTES")));
  ASSERT_EQ(0, d4close(t));
}

// Opens the table shared and replaces record 1's memo with a longer one (new blocks) when told to.
TEST_CHILD(memo_replace_child) {
  CODE4 c4{};
  if (code4init(&c4) != 0) return 1;
  c4.quietErrors = 1;
  c4.lockRetries = 1;
  TABLE4* t = d4open(&c4, args.at(0).c_str());
  if (t == nullptr) return 2;
  channel.send("open");
  if (channel.recv() != "replace") return 3;
  int rc = d4go(t, 1);
  if (rc == 0) rc = d4lock(t, 1);
  if (rc == 0) rc = f4memoAssign(d4field(t, "NOTES"), std::string(2000, 'o').c_str());
  if (rc == 0) rc = d4unlock(t);
  channel.send(std::to_string(rc));
  (void)d4close(t);
  (void)code4shutdown(&c4);
  return 0;
}

TEST_F(Memo4, RewriteKeepsAMemoAnotherProcessReplaced) {
  TABLE4* t = memo_table("other");
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, append(t, {"ONE", "the old memo"}));
  ASSERT_EQ(0, d4close(t));
  t = d4open(&c4, path("other").c_str());  // shared
  ASSERT_NE(nullptr, t);
  ASSERT_EQ(0, d4go(t, 1));
  EXPECT_STREQ("the old memo", f4memoStr(d4field(t, "NOTES")));
  testsupport::Child child("memo_replace_child", {path("OTHER.DBF")});
  child.expect("open");
  child.send("replace");
  child.expect("0");
  EXPECT_EQ(0, child.wait());
  // This handle still holds the old reference in its record buffer; writing the record must not put
  // it back over the other process's memo.
  f4assign(d4field(t, "NAME"), "CHANGED");
  ASSERT_EQ(0, d4update(t));
  ASSERT_EQ(0, d4unlock(t));
  ASSERT_EQ(0, d4go(t, 1));
  EXPECT_EQ("CHANGED ", field_text(t, "NAME"));
  EXPECT_EQ(std::string(2000, 'o'), f4memoStr(d4field(t, "NOTES")));
  ASSERT_EQ(0, d4close(t));
}

TEST_F(Memo4, RealWorldMemoTables) {
  if (!testsupport::testdata_available()) GTEST_SKIP() << "no sample files";
  c4.autoOpen = 0;  // their indexes are not what this test is about
  const struct {
    const char* dbf;
    const char* fpt;
    int memos;  // non-empty memos over the whole table
  } files[] = {
      {"dbffile/vfp9_memo_bs1.dbf", "dbffile/vfp9_memo_bs1.fpt", 4},
      {"infused-dbf/dbase_f5.dbf", "infused-dbf/dbase_f5.fpt", -1},
      {"infused-dbf/dbase_30.dbf", "infused-dbf/dbase_30.fpt", -1},
      {"foxbin2prg/foxuser_fdbozzo.dbf", "foxbin2prg/foxuser_fdbozzo.fpt", -1},
  };
  const struct {
    const char* dbf;
    std::int32_t record;
    const char* field;
    std::uint32_t len;
    std::string starts;
  } texts[] = {
      {"vfp9_memo_bs1.dbf", 1, "NOTES", 17, "Some notes here\r\n"},
      {"vfp9_memo_bs1.dbf", 2, "NOTES", 0, ""},
      {"vfp9_memo_bs1.dbf", 4, "NOTES", 2241, "Lorem ipsum dolor sit amet"},
      {"vfp9_memo_bs1.dbf", 5, "NOTES", 1, " "},
      {"dbase_f5.dbf", 2, "OBSE", 2752, "El meu pare.\r\nGuerra: \r\n"},
      {"dbase_30.dbf", 1, "CLASSES", 25, "Domestic Life\r\nWeddings\r\n"},
      {"dbase_30.dbf", 2, "PEOPLE", 16, "Hilton, Lura Cox"},
      {"foxuser_fdbozzo.dbf", 1, "NAME", 8, "acgescom"},
      {"foxuser_fdbozzo.dbf", 2, "DATA", 30, std::string("\x04\x00\x02\x00\x00\x04\x14\x03", 8)},
  };
  for (const auto& c : files) {
    const std::string dbf = testsupport::copy_testdata(c.dbf, dir);
    (void)testsupport::copy_testdata(c.fpt, dir);
    TABLE4* t = d4open(&c4, dbf.c_str());
    ASSERT_NE(nullptr, t) << c.dbf << " " << c4.errorCode;
    // Every memo of the table reads without error.
    int memos = 0;
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
      for (int j = 1; j <= d4numFields(t); ++j) {
        FIELDREF4* f = d4fieldJ(t, j);
        if (f->memo == nullptr) continue;
        ASSERT_EQ(0, f4memoRead(f)) << c.dbf << " record " << d4recNo(t) << " field " << f->name;
        if (f4memoLen(f) > 0) ++memos;
      }
    }
    if (c.memos >= 0) {
      EXPECT_EQ(c.memos, memos) << c.dbf;
    }
    EXPECT_GT(memos, 0) << c.dbf;
    for (const auto& x : texts) {
      if (std::string(c.dbf).find(x.dbf) == std::string::npos) continue;
      ASSERT_EQ(0, d4go(t, x.record)) << x.dbf;
      FIELDREF4* f = d4field(t, x.field);
      ASSERT_NE(nullptr, f) << x.field;
      EXPECT_EQ(x.len, f4memoLen(f)) << x.dbf << " " << x.record << " " << x.field;
      EXPECT_EQ(x.starts, std::string(f4memoPtr(f), std::min<std::size_t>(x.starts.size(), f4memoLen(f))))
          << x.dbf << " " << x.record << " " << x.field;
    }
    EXPECT_EQ(0, c4.errorCode) << c.dbf;
    ASSERT_EQ(0, d4close(t));
  }
}

}  // namespace
