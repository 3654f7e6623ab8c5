// The table copy on sources that an ordinary create could not reproduce, and on damaged records: the
// copy keeps the source's record layout byte for byte, copies every kind of memo, keeps records whose
// deletion mark is damaged, and tells its observer about every change it makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/table_copy.h"
#include "db/test_session.h"
#include "engine/engine.h"
#include "repair/repair_support.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

// One field descriptor of the hand-built table: name, type, length and decimal count, plus a flags
// byte that `tableFile` writes unchanged at offset 18 of the descriptor.
struct Spec {
  const char* name;
  char type;
  int length;
  int decimals;
  std::uint8_t flags;
};

// Writes the low `n` bytes of `v` at `off`, least significant first. `b` must already reach `off +
// n`, because indexing does not grow the string.
void putLe(std::string& b, std::size_t off, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[off + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A data file of the given version and table flags; records are given whole, deletion mark first.
std::string tableFile(std::uint8_t version, std::uint8_t tableFlags, const std::vector<Spec>& fields,
                      const std::vector<std::string>& records) {
  // Version 0x30 gets 263 zero bytes after the descriptor terminator. With the five fields of the
  // first layout the header is 32 + 160 + 1 + 263 = 456 bytes.
  const bool extended = version == 0x30;
  const std::size_t headerLength = 32 + 32 * fields.size() + 1 + (extended ? 263 : 0);
  // Starts at 1 for the deletion-mark byte that leads every record.
  int width = 1;
  for (const Spec& f : fields) width += f.length;
  std::string h(headerLength, '\0');
  h[0] = static_cast<char>(version);
  h[1] = 26;
  h[2] = 12;
  h[3] = 16;
  // The header records the record count at byte 4, the header length at byte 8 and the record
  // width at byte 10, all little-endian.
  putLe(h, 4, static_cast<std::uint32_t>(records.size()), 4);
  putLe(h, 8, static_cast<std::uint32_t>(headerLength), 2);
  putLe(h, 10, static_cast<std::uint32_t>(width), 2);
  h[28] = static_cast<char>(tableFlags);
  h[29] = 0x03;
  // Each descriptor stores its field's offset within the record at byte 12. The first field sits
  // at 1, right after the mark.
  int offset = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::size_t d = 32 + 32 * i;
    std::memcpy(&h[d], fields[i].name, std::strlen(fields[i].name));
    h[d + 11] = fields[i].type;
    putLe(h, d + 12, static_cast<std::uint32_t>(offset), 4);
    h[d + 16] = static_cast<char>(fields[i].length);
    h[d + 17] = static_cast<char>(fields[i].decimals);
    h[d + 18] = static_cast<char>(fields[i].flags);
    offset += fields[i].length;
  }
  // The terminator follows the last descriptor, so for version 0x30 the 263 extra bytes come after
  // it.
  h[32 + 32 * fields.size()] = 0x0D;
  for (const std::string& r : records) {
    // A record of the wrong width fails the test but is still appended, which shifts every later
    // record.
    EXPECT_EQ(static_cast<std::size_t>(width), r.size());
    h += r;
  }
  return h + '\x1A';
}

// A memo file of 64-byte blocks; each text goes to the next free block, its number into *blocks.
std::string memoFile(const std::vector<std::string>& texts, std::vector<std::uint32_t>* blocks) {
  // The 512-byte header holds block size 64 at byte 7, so the first text lands in block 512 / 64 =
  // 8.
  std::string m(512, '\0');
  m[7] = 64;
  for (const std::string& t : texts) {
    blocks->push_back(static_cast<std::uint32_t>(m.size() / 64));
    // Each memo starts with an 8-byte header: type 1 at byte 3 and the text length big-endian in
    // bytes 4 to 7. The text follows, padded to whole blocks. For example, 150 bytes plus 8 gives
    // 158, which rounds up to 192, three blocks.
    std::string b(8, '\0');
    b[3] = 1;
    b[4] = static_cast<char>(t.size() >> 24);
    b[5] = static_cast<char>(t.size() >> 16);
    b[6] = static_cast<char>(t.size() >> 8);
    b[7] = static_cast<char>(t.size());
    b += t;
    b.resize((b.size() + 63) / 64 * 64, '\0');
    m += b;
  }
  // The next free block is stored big-endian in bytes 2 and 3. For the first layout's texts
  // (blocks 8, 9 and 10 to 12) it is 13.
  const auto next = static_cast<std::uint32_t>(m.size() / 64);
  m[2] = static_cast<char>(next >> 8);
  m[3] = static_cast<char>(next & 0xFF);
  return m;
}

// Right-aligns the decimal text of `v` in `width` characters. The width must be at least the
// number of digits.
std::string digits(std::uint32_t v, int width) {
  const std::string s = std::to_string(v);
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

// The 4-byte little-endian form used by the 4-wide memo references. 0 stands for no memo in the
// layouts below.
std::string binary(std::uint32_t v) {
  std::string s(4, '\0');
  putLe(s, 0, v, 4);
  return s;
}

// A table's records as stored, each with its memo fields' bytes replaced by "{contents}" (or "{?}"
// when unreadable); deleted records ("*") left out when asked.
std::vector<std::string> recordsOf(const std::string& path, bool liveOnly) {
  // Uses an engine context of its own, read-only. It returns an empty list when the context or the
  // table cannot be opened.
  std::vector<std::string> out;
  CODE4 c4;
  if (code4init(&c4) != 0) return out;
  c4.errorHook = &repairtest::quietHook;
  c4.readOnly = 1;
  c4.autoOpen = 0;
  if (TABLE4* t = d4open(&c4, path.c_str())) {
    for (int rc = d4top(t); rc == 0; rc = d4skip(t, 1)) {
      // Only '*' counts as deleted here. A record with any other mark is read as live, the same
      // rule the copy keeps.
      if (liveOnly && t->record[0] == '*') continue;
      std::string r(1, t->record[0]);
      for (int i = 0; i < t->dataFile->nFields; ++i) {
        FIELDREF4* f = &t->fields[i];
        if (f->memo != nullptr) {
          r += f4memoRead(f) < 0 ? std::string("{?}") : "{" + std::string(f4memoPtr(f), f4memoLen(f)) + "}";
        } else {
          r.append(t->record + f->offset, f->len);
        }
      }
      out.push_back(r);
    }
    (void)d4close(t);
  }
  (void)code4shutdown(&c4);
  return out;
}

// Every record of a table as python3-dbf reads it, one line each (deleted ones too); "" when it cannot.
std::string independentRecords(const std::string& path) {
  // Returns "" on any nonzero exit, for example when python3 or its dbf module is absent. The
  // caller then fails on its ASSERT_NE.
  const char* script =
      "import dbf,sys\n"
      "t=dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)\n"
      "for r in t:\n"
      "  if not dbf.is_deleted(r): print([r[n] for n in t.field_names])\n";
  const testsupport::ProcessResult r = testsupport::run_process({"/usr/bin/python3", "-c", script, path});
  return r.exit_code == 0 ? r.out : "";
}

// Each test gets a fresh directory, and `db` works in it with `session` collecting the output.
// `copyPath` looks up dst.dbf without regard to case and gives "" when it is absent.
class CopyLayout : public ::testing::Test {
 protected:
  std::string path(const char* name) { return dir / name; }
  std::string copyPath() { return repairtest::findFile(dir.path(), "dst.dbf"); }
  TempDir dir;
  TestSession session;
  DBDatabase db{&session, dir.path().c_str()};
};

// One source layout to copy. `records` is a function because the records must hold memo block
// numbers that are known only after `memoFile` has placed the texts.
struct LayoutCase {
  const char* what;
  std::uint8_t version;
  std::uint8_t tableFlags;
  std::vector<Spec> fields;
  // Records built from the memo blocks of the texts below.
  std::vector<std::string> (*records)(const std::vector<std::uint32_t>& blocks);
  std::vector<std::string> memos;
  bool independent;  // python3-dbf reads this layout
};

const LayoutCase kLayouts[] = {
    {"extended layout, 4-byte memo references",
     0x30,
     0x02,
     {{"KEY", 'N', 10, 0, 0}, {"DETAILS", 'M', 4, 0, 0}, {"STATUS", 'N', 10, 0, 0}, {"CDATE", 'D', 8, 0, 0},
      {"CTIME", 'C', 6, 0, 0}},
     [](const std::vector<std::uint32_t>& b) {
       // Record 2 is deleted, so its memo is not expected in the copy. Record 3 refers to no memo
       // (0). Record 4 has a blank date and time. Each record is 1 + 10 + 4 + 10 + 8 + 6 = 39
       // bytes.
       return std::vector<std::string>{
           " " + digits(1, 10) + binary(b[0]) + digits(3, 10) + "20240131" + "120000",
           "*" + digits(2, 10) + binary(b[1]) + digits(4, 10) + "20240201" + "130000",
           " " + digits(3, 10) + binary(0) + digits(9, 10) + "20240202" + "140000",
           " " + digits(4, 10) + binary(b[2]) + digits(0, 10) + "        " + "      "};
     },
     {"first memo", "of a deleted record", std::string(150, 'x')},
     true},
    {"classic layout, a date 10 wide and a logical 3 wide",
     0x03,
     0,
     {{"KEY", 'N', 10, 0, 0}, {"CDATE", 'D', 10, 0, 0}, {"OK", 'L', 3, 0, 0}, {"STATUS", 'N', 10, 0, 0}},
     [](const std::vector<std::uint32_t>&) {
       // Field widths that the usual date and logical widths do not allow. This layout has no memo
       // fields, so no memo file is written for it.
       return std::vector<std::string>{" " + digits(1, 10) + "2003-03-15" + "yes" + digits(3, 10),
                                       "*" + digits(2, 10) + "2003-03-16" + "no " + digits(5, 10),
                                       " " + digits(3, 10) + "          " + "   " + digits(1, 10)};
     },
     {},
     false},
    {"classic layout, memo references 4 bytes wide",
     0xF5,
     0,
     {{"KEY", 'N', 10, 0, 0}, {"NOTE", 'M', 4, 0, 0}, {"STATUS", 'N', 10, 0, 0}},
     [](const std::vector<std::uint32_t>& b) {
       // Version 0xF5 with 4-byte binary references in place of the 10-character decimal ones.
       return std::vector<std::string>{" " + digits(1, 10) + binary(b[0]) + digits(3, 10),
                                       " " + digits(2, 10) + binary(b[1]) + digits(4, 10)};
     },
     {"a", "bc"},
     false},
    {"extended layout, general and binary memos, a nullable field",
     0x30,
     0x02,
     {{"PIC", 'G', 4, 0, 0}, {"BLOB", 'M', 4, 0, 0x04}, {"NAME", 'C', 5, 0, 0x02}, {"_NullFlags", '0', 1, 0, 0x05}},
     [](const std::vector<std::uint32_t>& b) {
       // The last byte of each record is the `_NullFlags` field as stored: 0 in the first record
       // and 0x01 in the second. The second record's BLOB refers to no memo.
       return std::vector<std::string>{" " + binary(b[0]) + binary(b[1]) + "anne " + std::string(1, '\0'),
                                       " " + binary(b[2]) + binary(0) + "     " + std::string(1, '\x01')};
     },
     {std::string("GIF89a\0\x01\x02", 9), std::string("\0\xff\x10 binary", 10), "picture two"},
     false},
};

TEST_F(CopyLayout, EveryFieldKeepsItsPlaceWidthAndContents) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> blocks;
    const std::string memo = memoFile(c.memos, &blocks);
    const std::string source = tableFile(c.version, c.tableFlags, c.fields, c.records(blocks));
    testsupport::write_file(path("src.dbf"), source);
    // Of the four layouts only the second has no texts, version 0x03 and flags 0, so it is the
    // only one copied without src.fpt.
    if (!c.memos.empty() || c.version == 0xF5 || (c.tableFlags & 0x02) != 0) {
      testsupport::write_file(path("src.fpt"), memo);
    }
    ASSERT_TRUE(db.CopyTable("dst.dbf", "src.dbf")) << session.output;
    EXPECT_EQ("", session.take());

    const std::string copy = testsupport::read_file(copyPath());
    // The header length is read back little-endian from bytes 8 and 9, so the descriptor
    // comparison covers the extended area too.
    const std::size_t header = static_cast<std::uint8_t>(source[8]) | static_cast<std::uint8_t>(source[9]) << 8;
    EXPECT_EQ(source[0], copy[0]);                          // version: the layout
    EXPECT_EQ(source.substr(8, 4), copy.substr(8, 4));      // header and record length
    EXPECT_EQ(source.substr(28, 2), copy.substr(28, 2));    // table flags, code page
    EXPECT_EQ(source.substr(32, header - 32), copy.substr(32, header - 32));  // descriptors as they were

    // Every live record, field by field, memo contents in place of references.
    std::vector<std::string> expected = recordsOf(path("src.dbf"), true);
    // Without this check, an unreadable source would compare two empty lists and pass.
    ASSERT_FALSE(expected.empty());
    // The copy is read with deleted records included. Any deleted record left in the copy would
    // therefore break the equality.
    EXPECT_EQ(expected, recordsOf(copyPath(), false));
    if (c.independent) {
      const std::string independent = independentRecords(path("src.dbf"));
      ASSERT_NE("", independent);
      EXPECT_EQ(independent, independentRecords(copyPath()));
    }
    // The files are cleared between cases so that a stale dst.fpt or src.fpt is never found by the
    // next layout. src.dbf is simply overwritten.
    testsupport::remove_tree(path("dst.dbf"));
    testsupport::remove_tree(repairtest::findFile(dir.path(), "dst.fpt"));
    testsupport::remove_tree(path("src.fpt"));
  }
}

// Memos of every length come through whole: one byte is not nothing, and a memo that fills its block
// exactly or runs over into the next is not cut.
TEST_F(CopyLayout, MemosOfEveryLengthKeepTheirContents) {
  // With the 8-byte memo header, 56 bytes fill block 10 exactly and 57 spill into a second block
  // (11 and 12). The 300-byte memo takes blocks 13 to 17.
  const std::vector<std::string> texts = {"x", "ab", std::string(56, 'f'), std::string(57, 'g'), std::string(300, 'h')};
  std::vector<std::uint32_t> blocks;
  testsupport::write_file(path("src.fpt"), memoFile(texts, &blocks));
  std::vector<std::string> records;
  for (std::size_t i = 0; i < texts.size(); ++i) records.push_back(" " + digits(blocks[i], 10));
  // A blank reference must read back as an empty memo, " {}".
  records.push_back(" " + std::string(10, ' '));
  testsupport::write_file(path("src.dbf"), tableFile(0xF5, 0, {{"NOTE", 'M', 10, 0, 0}}, records));
  ASSERT_TRUE(db.CopyTable("dst.dbf", "src.dbf")) << session.output;
  std::vector<std::string> expected;
  for (const std::string& t : texts) expected.push_back(" {" + t + "}");
  expected.push_back(" {}");
  EXPECT_EQ(expected, recordsOf(copyPath(), false));
}

// What the copy tells its observer, in order.
class Recorder : public DBCopyObserver {
 public:
  // Each callback appends one line, so `events` keeps the order in which the copy reported.
  void RecordDropped(long sourceRecord) override { events.push_back("dropped " + std::to_string(sourceRecord)); }
  void DeletionMarkRepaired(long sourceRecord, long copyRecord, char mark) override {
    events.push_back("mark " + std::to_string(sourceRecord) + "->" + std::to_string(copyRecord) + " " +
                     std::to_string(static_cast<unsigned char>(mark)));
  }
  void DateRepaired(long sourceRecord, long copyRecord, const FIELDREF4& field, const char* stored,
                    const char* written, int width) override {
    events.push_back("date " + std::to_string(sourceRecord) + "->" + std::to_string(copyRecord) + " " +
                     field.name + " " + std::string(stored, static_cast<std::size_t>(width)) + " " +
                     std::string(written, static_cast<std::size_t>(width)));
  }
  void MemoDiscarded(long sourceRecord, long copyRecord, const FIELDREF4& field, DBMemoDiscard reason) override {
    events.push_back("memo " + std::to_string(sourceRecord) + "->" + std::to_string(copyRecord) + " " +
                     field.name + (reason == DBMemoDiscard::noMemoFile ? " no memo file" : " unreadable"));
  }
  std::vector<std::string> events;
};

// Only "*" marks a deleted record. A damaged mark keeps its record, written with a blank, reported
// once with the table and the record number; record 1 stays record 1. Every change is told.
TEST_F(CopyLayout, DamagedMarksKeepTheirRecordsAndEveryChangeIsTold) {
  std::vector<std::uint32_t> blocks;
  testsupport::write_file(path("src.fpt"), memoFile({"kept"}, &blocks));
  const std::vector<Spec> fields = {{"KEY", 'N', 10, 0, 0}, {"NOTE", 'M', 10, 0, 0}, {"CDATE", 'D', 8, 0, 0}};
  // Source record 2 is deleted and dropped, so sources 3, 4 and 5 become copy records 2, 3 and 4.
  // Block 9999 lies past the end of the memo file, which makes record 3's memo unreadable.
  testsupport::write_file(path("src.dbf"),
                          tableFile(0xF5, 0, fields,
                                    {std::string(1, '\0') + digits(1, 10) + digits(blocks[0], 10) + "20240101",
                                     "*" + digits(2, 10) + std::string(10, ' ') + "20240101",
                                     " " + digits(3, 10) + digits(9999, 10) + "98000315",
                                     "#" + digits(4, 10) + std::string(10, ' ') + "03000315",
                                     " " + digits(5, 10) + std::string(10, ' ') + "        "}));
  Recorder recorder;
  ASSERT_TRUE(db.CopyTable("dst.dbf", "src.dbf", &recorder)) << session.output;
  // The dates 98000315 and 03000315 are expected repaired to 19980315 and 20030315. For record 4
  // the date is reported before the mark.
  EXPECT_EQ((std::vector<std::string>{"mark 1->1 0", "dropped 2", "memo 3->2 NOTE unreadable",
                                      "date 3->2 CDATE 98000315 19980315", "date 4->3 CDATE 03000315 20030315",
                                      "mark 4->3 35"}),
            recorder.events);
  // The copy's own messages, in order (the engine adds its read error for the damaged memo).
  std::vector<std::string> messages;
  const std::string output = session.take();
  // Only newline-terminated lines are taken, and only the copy's own messages are kept.
  for (std::size_t at = 0, end; (end = output.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = output.substr(at, end - at);
    if (line.rfind("*Record", 0) == 0 || line.rfind("Invalid data", 0) == 0) messages.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{
                "*Record 1 of src.dbf has a damaged deletion mark; it was kept as a live record",
                "Invalid data in field src.dbf.NOTE, record number 3; field contents have been discarded.",
                "*Record 4 of src.dbf has a damaged deletion mark; it was kept as a live record"}),
            messages)
      << output;
  // Both damaged marks come back as a blank, and the unreadable memo reads as empty.
  EXPECT_EQ((std::vector<std::string>{" " + digits(1, 10) + "{kept}" + "20240101", " " + digits(3, 10) + "{}" + "19980315",
                                      " " + digits(4, 10) + "{}" + "20030315", " " + digits(5, 10) + "{}" + "        "}),
            recordsOf(copyPath(), false));
}

}  // namespace
