// The version table: writing and reading program versions, recognising hand edits, a missing table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/map_text_implementation.h"
#include "db/database.h"
#include "db/test_session.h"
#include "db/version_table.h"
#include "engine/dbf_builder.h"
#include "support/test_support.h"

namespace {

// Versions.dbf as the declared schema has it: PROGID C(2), VERSION C(15), CHECK C(15).
constexpr std::size_t kHeaderLength = 32 + 3 * 32 + 1;
// A record is the deletion-mark byte plus the three field widths, 1 + 2 + 15 + 15 = 33; the header
// is the 32-byte file header, 32 bytes per field descriptor and one byte ending the descriptors,
// 129 in all.
constexpr std::size_t kRecordWidth = 1 + 2 + 15 + 15;
// Offsets within a record count the deletion mark as 0, so PROGID starts at 1, VERSION at 1 + 2 =
// 3 and CHECK at 3 + 15 = 18.
constexpr std::size_t kProgIdOffset = 1;
constexpr std::size_t kVersionOffset = 3;
constexpr std::size_t kCheckOffset = 18;

// A fresh table with the given number of records, whose contents the builder chooses; used empty,
// or with filler records that are not valid versions.
std::string versionsTable(int records) {
  return dbftest::DbfBuilder()
      .field("PROGID", 'C', 2)
      .field("VERSION", 'C', 15)
      .field("CHECK", 'C', 15)
      .records(records)
      .bytes();
}

// Records are numbered from 1, so record 1 starts right after the header; e.g. record 4 starts at
// 129 + 3 * 33 = 228, and program index p has record p + 1.
std::size_t recordOffset(int recordNumber) {
  return kHeaderLength + static_cast<std::size_t>(recordNumber - 1) * kRecordWidth;
}

DBVersion version(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  DBVersion v;
  v.part[0] = a;
  v.part[1] = b;
  v.part[2] = c;
  v.part[3] = d;
  return v;
}

// Another program using the same database: reads the version of a program index (args: the database
// directory, the index, then "set A.B.C.D" to write one first) and says "<result> <version>".
TEST_CHILD(read_version) {
  TestSession session;
  DBDatabase db(&session, args.at(0).c_str());
  const int program = std::stoi(args.at(1));
  if (args.size() > 2) {
    // A failed write is reported, but the read below still runs and sends its own line.
    const int rc = db.SetVersion(program, parseVersionText(args.at(2)));
    if (rc != 0) channel.send("set failed " + std::to_string(rc));
  }
  DBVersion v;
  const int rc = db.GetVersion(program, v, false);
  // Anything the session wrote is appended to the reply, so an unexpected message makes it differ
  // from what the parent expects.
  channel.send(std::to_string(rc) + " " + versionText(v) + session.take());
  return 0;
}

// A test session that translates through the message databases shipped with the program.
class TranslatingSession : public TestSession, public MapTextImplementation {
 public:
  explicit TranslatingSession(std::uint16_t language) : MapTextImplementation(language) {
    // Translations come from the messages directory of the source tree, in the language passed to
    // the base.
    LoadMessageDatabase(testsupport::source_dir() + "/messages");
  }
};

class VersionTableTest : public ::testing::Test {
 protected:
  // Only the directory is made; each test writes Versions.dbf itself or leaves it missing.
  void SetUp() override { ASSERT_EQ(0, ::mkdir(dbPath.c_str(), 0777)); }
  void TearDown() override { delete db; }

  void writeVersions(const std::string& bytes) { testsupport::write_file(tablePath, bytes); }
  std::string readVersions() { return testsupport::read_file(tablePath); }
  // The database object, constructed afresh (which opens Versions.dbf as it finds it now).
  DBDatabase& open(TestSession& s) {
    // The previous object is deleted before the new one is constructed, so at most one of them
    // exists at a time.
    delete db;
    db = new DBDatabase(&s, dbPath.c_str());
    return *db;
  }
  DBDatabase& open() { return open(session); }
  void close() {
    delete db;
    db = nullptr;
  }

  testsupport::TempDir dir;
  std::string dbPath = dir / "@Vorlane";
  std::string tablePath = dbPath + "/Versions.dbf";
  TestSession session;
  DBDatabase* db = nullptr;
};

TEST_F(VersionTableTest, SettingAVersionAppendsBlankRecordsUpToItsProgram) {
  writeVersions(versionsTable(0));
  DBDatabase& d = open();
  ASSERT_TRUE(d.Versions().isOpen());
  // Program 3 has record 4, so three blank records are added on the way and recordCount becomes 4.
  ASSERT_EQ(0, d.SetVersion(3, version(1, 2, 3, 4)));
  EXPECT_EQ(4, d.Versions().recordCount());

  DBVersion read = version(9, 9, 9, 9);
  ASSERT_EQ(0, d.GetVersion(3, read, false));
  EXPECT_EQ(version(1, 2, 3, 4), read);
  for (int program : {0, 1, 2}) {  // the blank records appended on the way
    read = version(9, 9, 9, 9);
    // Blank records read as version zero with result 0, not as records that fail their check.
    EXPECT_EQ(0, d.GetVersion(program, read, false)) << program;
    EXPECT_TRUE(read.isZero()) << program;
  }
  EXPECT_EQ("", session.take());
  close();

  // What reached the file: three blank records, then the program's identifier, the version text
  // and its check value.
  const std::string file = readVersions();
  // The file ends one byte past the four records: 129 + 4 * 33 + 1.
  ASSERT_EQ(recordOffset(5) + 1, file.size());
  // Blank records are spaces throughout, the deletion mark included.
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(std::string(kRecordWidth, ' '), file.substr(recordOffset(r), kRecordWidth));
  const std::size_t rec4 = recordOffset(4);
  EXPECT_EQ(kVersionProgramIds[3], file.substr(rec4 + kProgIdOffset, 2));
  // The version text is left-aligned and padded with blanks to the 15 characters of VERSION.
  EXPECT_EQ("1.2.3.4        ", file.substr(rec4 + kVersionOffset, 15));
  EXPECT_EQ("WLSJTKR8;>=?<8;", file.substr(rec4 + kCheckOffset, 15));

  // Another database object reads it back from the file.
  read = DBVersion{};
  // open() replaces d with a new object, which has to read the record from the file.
  EXPECT_EQ(0, open().GetVersion(3, read, false));
  EXPECT_EQ(version(1, 2, 3, 4), read);
}

TEST_F(VersionTableTest, ProgramsSharingTheDatabaseSeeEachOthersVersions) {
  writeVersions(versionsTable(0));
  DBDatabase& d = open();  // keeps the table open, shared, all along
  ASSERT_EQ(0, d.SetVersion(2, version(2, 3, 4, 5)));
  {
    // A separate process reads program 2 while this object still has the table open.
    testsupport::Child other("read_version", {dbPath, "2"});
    other.expect("0 2.3.4.5");
    EXPECT_EQ(0, other.wait());
  }
  {
    // The child writes program 4 first and reads it back; this object then sees that record
    // without reopening.
    testsupport::Child other("read_version", {dbPath, "4", "9.8.7.6"});
    other.expect("0 9.8.7.6");
    EXPECT_EQ(0, other.wait());
  }
  DBVersion read;
  EXPECT_EQ(0, d.GetVersion(4, read, false));
  EXPECT_EQ(version(9, 8, 7, 6), read);
  EXPECT_EQ(0, d.GetVersion(2, read, false));
  EXPECT_EQ(version(2, 3, 4, 5), read);
  EXPECT_EQ("", session.take());
}

TEST_F(VersionTableTest, RewritingAVersionKeepsTheOtherRecords) {
  writeVersions(versionsTable(0));
  DBDatabase& d = open();
  // SetVersion without an index writes index 0.
  ASSERT_EQ(0, d.SetVersion(version(7, 0, 0, 1)));  // program index 0: the database itself
  ASSERT_EQ(0, d.SetVersion(2, version(2, 5, 0, 0)));
  // Rewriting index 0 replaces record 1 in place, so the count stays 3 for indexes 0 to 2; each
  // part holds 65535 as stored.
  ASSERT_EQ(0, d.SetVersion(0, version(65535, 65535, 9, 3)));
  EXPECT_EQ(3, d.Versions().recordCount());
  DBVersion read;
  ASSERT_EQ(0, d.GetVersion(read, false));
  EXPECT_EQ(version(65535, 65535, 9, 3), read);
  ASSERT_EQ(0, d.GetVersion(2, read, false));
  EXPECT_EQ(version(2, 5, 0, 0), read);
}

TEST_F(VersionTableTest, IndexesWithoutARecordReadZero) {
  writeVersions(versionsTable(0));
  DBDatabase& d = open();
  DBVersion read = version(1, 1, 1, 1);
  EXPECT_EQ(0, d.GetVersion(read, false));  // even the database's own record may be missing
  EXPECT_TRUE(read.isZero());
  ASSERT_EQ(0, d.SetVersion(1, version(3, 3, 3, 3)));
  // Indexes past the last record, a negative one and one far beyond all read zero with result 0;
  // reading does not throw, unlike SetVersion further below.
  for (int program : {2, 5, 6, -1, 1000}) {
    read = version(1, 1, 1, 1);
    EXPECT_EQ(0, d.GetVersion(program, read, false)) << program;
    EXPECT_TRUE(read.isZero()) << program;
  }
  EXPECT_EQ("", session.take());
}

TEST_F(VersionTableTest, AHandEditedRecordIsNotValid) {
  struct Case {
    const char* what;
    std::size_t offset;  // within the record of program 1
    const char* bytes;
  };
  const Case cases[] = {
      {"one character of VERSION", kVersionOffset + 2, "3"},
      {"a version without its check value", kCheckOffset, "               "},
      {"one character of CHECK", kCheckOffset + 14, "x"},
      {"another program's identifier", kProgIdOffset, kVersionProgramIds[2]},
      {"a blank identifier", kProgIdOffset, "  "},
      {"the identifier in lower case", kProgIdOffset, "kl"},
  };
  for (const Case& c : cases) {
    // Each case starts from a freshly written valid record.
    writeVersions(versionsTable(0));
    ASSERT_EQ(0, open().SetVersion(1, version(1, 2, 3, 4))) << c.what;
    close();
    std::string file = readVersions();
    // recordOffset(2) is the record of program 1; the case's bytes overwrite it in place, its
    // length unchanged.
    file.replace(recordOffset(2) + c.offset, std::strlen(c.bytes), c.bytes);
    writeVersions(file);

    DBVersion read = version(5, 5, 5, 5);
    // The damaged record reads as zero, and the message appears only when the last argument is
    // false; true keeps the read quiet.
    EXPECT_EQ(kVersionTableNotValid, open().GetVersion(1, read, false)) << c.what;
    EXPECT_TRUE(read.isZero()) << c.what;
    EXPECT_EQ("*Database Version table is not valid\n", session.take()) << c.what;
    EXPECT_EQ(kVersionTableNotValid, db->GetVersion(1, read, true)) << c.what;
    EXPECT_EQ("", session.take()) << c.what;
  }
}

TEST_F(VersionTableTest, ARecordOfOtherBytesIsNotValid) {
  writeVersions(versionsTable(2));  // record 1 holds "a"s, record 2 "b"s
  DBVersion read;
  // Filler records fail the check at index 0 and 1 alike, and each failed read reports again, so
  // the message appears twice.
  EXPECT_EQ(kVersionTableNotValid, open().GetVersion(0, read, false));
  EXPECT_EQ(kVersionTableNotValid, db->GetVersion(1, read, false));
  EXPECT_EQ("*Database Version table is not valid\n*Database Version table is not valid\n", session.take());
}

TEST_F(VersionTableTest, TheMessageIsTranslatedWhenMessagesAreLoaded) {
  // One filler record is enough to produce the message.
  writeVersions(versionsTable(1));
  struct Case {
    std::uint16_t language;
    const char* expected;
  };
  const Case cases[] = {
      {0x0409, "Database Version table is not valid\n"},
      {0x0407, "Die Versionstabelle der Datenbank ist ungültig\n"},
  };
  for (const Case& c : cases) {
    TranslatingSession translating(c.language);
    // The session reports the language it uses; the take discards anything said while it was
    // constructed.
    ASSERT_EQ(c.language, translating.GetLanguageInUse());
    (void)translating.take();
    DBVersion read;
    // Opening with the translating session makes the database report through it instead of through
    // the fixture's session.
    EXPECT_EQ(kVersionTableNotValid, open(translating).GetVersion(0, read, false));
    EXPECT_EQ(c.expected, translating.take());
    close();
  }
}

TEST_F(VersionTableTest, AMissingTableIsNotAvailable) {
  DBDatabase& d = open();
  EXPECT_FALSE(d.Versions().isOpen());
  EXPECT_EQ("", session.take());  // construction is silent

  DBVersion read = version(1, 1, 1, 1);
  // Reading tries to open the table again and fails: the engine's reason, which names Versions.dbf
  // in some letter case and is hence compared upper-cased, comes first, the table's own message
  // last.
  EXPECT_EQ(kVersionTableNotAvailable, d.GetVersion(read, false));
  EXPECT_TRUE(read.isZero());
  // The second open reports the engine's reason, then the table's own message.
  const std::string said = session.take();
  std::string upper = said;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_NE(std::string::npos, upper.find("VERSIONS.DBF")) << said;
  EXPECT_EQ("*Database Version table is not available\n",
            said.substr(said.size() - std::strlen("*Database Version table is not available\n")))
      << said;

  EXPECT_EQ(kVersionTableNotAvailable, d.GetVersion(2, read, true));
  EXPECT_EQ("", session.take());  // quiet: neither the engine's reason nor the table's message

  // Setting fails too without a table, and the file is not created.
  EXPECT_EQ(kVersionTableNotAvailable, d.SetVersion(2, version(1, 0, 0, 0)));
  EXPECT_EQ("*Cannot save updated Version table\n", session.take());
  EXPECT_FALSE(testsupport::file_exists(tablePath));
}

TEST_F(VersionTableTest, ATableThatAppearsLaterIsOpenedOnFirstRead) {
  DBDatabase& d = open();
  ASSERT_FALSE(d.Versions().isOpen());
  std::string file = versionsTable(0);
  writeVersions(file);
  DBVersion read = version(1, 1, 1, 1);
  // The first read opens the table that has appeared since construction.
  EXPECT_EQ(0, d.GetVersion(read, false));
  EXPECT_TRUE(read.isZero());
  EXPECT_TRUE(d.Versions().isOpen());
  EXPECT_EQ(0, d.SetVersion(version(1, 0, 0, 0)));
  EXPECT_EQ("", session.take());
}

TEST_F(VersionTableTest, SettingRefusesWhatTheTableCannotHold) {
  writeVersions(versionsTable(0));
  DBDatabase& d = open();
  // Index 6 and -1 throw std::out_of_range, and no record is appended.
  EXPECT_THROW((void)d.SetVersion(6, version(1, 0, 0, 0)), std::out_of_range);
  EXPECT_THROW((void)d.SetVersion(-1, version(1, 0, 0, 0)), std::out_of_range);
  EXPECT_EQ(0, d.Versions().recordCount());

  // 16 characters do not fit VERSION: nothing is written rather than a cut version.
  EXPECT_EQ(kErrParm, d.SetVersion(0, version(1000, 1000, 100, 10)));
  EXPECT_EQ("*Cannot save updated Version table 1000.1000.100.10\n", session.take());
  EXPECT_EQ(0, d.Versions().recordCount());
  // 15 characters do.
  EXPECT_EQ(0, d.SetVersion(0, version(1000, 100, 100, 10)));
  DBVersion read;
  EXPECT_EQ(0, d.GetVersion(0, read, false));
  EXPECT_EQ(version(1000, 100, 100, 10), read);
}

// An independent writer and reader of the format (Debian's python3-dbf), with the check value
// computed on its side from the rule alone.
TEST_F(VersionTableTest, AnIndependentProgramWritesAndReadsTheTable) {
  // The test is skipped when python3 cannot import dbf.
  if (testsupport::run_process({"/usr/bin/python3", "-c", "import dbf"}).exit_code != 0) {
    GTEST_SKIP() << "python3-dbf is not installed";
  }
  // The check rule written out separately in Python, so that a mismatch with versionCheckValue
  // shows on either side.
  const std::string rule =
      "import dbf\n"
      "def check(v):\n"
      "    k = 'fbadge'\n"
      "    w = v.rstrip(' ').upper()[:15].ljust(15, 'Z')\n"
      "    return ''.join(chr(ord(c) ^ ord(k[i % 6])) for i, c in enumerate(w))\n";
  // Writes records for programs 0 and 1 through the library, run with dbPath as its working
  // directory.
  auto written = testsupport::run_process(
      {"/usr/bin/python3", "-c",
       rule + "t = dbf.Table('Versions.dbf', 'PROGID C(2); VERSION C(15); CHECK C(15)', dbf_type='db3')\n"
              "t.open(mode=dbf.READ_WRITE)\n"
              "t.append(('" + std::string(kVersionProgramIds[0]) + "', '3.1.0.22', check('3.1.0.22')))\n"
              "t.append(('" + std::string(kVersionProgramIds[1]) + "', '1.2', check('1.2')))\n"
              "t.close()\n"},
      {}, dbPath);
  ASSERT_EQ(0, written.exit_code) << written.err;

  DBDatabase& d = open();
  DBVersion read;
  ASSERT_EQ(0, d.GetVersion(read, false));
  EXPECT_EQ(version(3, 1, 0, 22), read);
  ASSERT_EQ(0, d.GetVersion(1, read, false));
  EXPECT_EQ(version(1, 2, 0, 0), read);
  // Program 3 adds a blank record for program 2, which the reading script prints as "- - -".
  ASSERT_EQ(0, d.SetVersion(3, version(5, 0, 0, 1)));
  close();

  // For each record the script prints identifier, version and whether CHECK matches the rule;
  // blank fields print "-".
  auto checked = testsupport::run_process(
      {"/usr/bin/python3", "-c",
       rule + "t = dbf.Table('Versions.dbf')\n"
              "t.open()\n"
              "for r in t:\n"
              "    v = r.version.rstrip()\n"
              "    print(r.progid.strip() or '-', v or '-', r.check == check(r.version) if v else '-')\n"},
      {}, dbPath);
  ASSERT_EQ(0, checked.exit_code) << checked.err;
  EXPECT_EQ(std::string(kVersionProgramIds[0]) + " 3.1.0.22 True\n" + kVersionProgramIds[1] + " 1.2 True\n- - -\n" +
                kVersionProgramIds[3] + " 5.0.0.1 True\n",
            checked.out);
}

TEST(VersionCheckValue, IsTheUpperCaseTextPaddedWithZAndKeyed) {
  struct Case {
    const char* text;
    const char* check;
  };
  // Each character exclusive-or "fbadge" repeated; "Z" ^ key gives the tail.
  const Case cases[] = {
      {"1.2.3.4", "WLSJTKR8;>=?<8;"},
      {"1.2.3.4        ", "WLSJTKR8;>=?<8;"},  // trailing blanks do not count
      {"", "<8;>=?<8;>=?<8;"},
      {"10.0.0.0", "WROTIUHR;>=?<8;"},
      {"abc", "' \">=?<8;>=?<8;"},      // upper case first: "ABC"
      {"ABC", "' \">=?<8;>=?<8;"},
      {"1234567890123456789", "WPRPRSQZXTVWUVT"},  // cut at 15
  };
  for (const Case& c : cases) EXPECT_EQ(c.check, versionCheckValue(c.text)) << '"' << c.text << '"';
}

TEST(VersionText, IsWrittenAndReadAsFourUnsignedNumbers) {
  // versionText joins the four parts with dots and no padding; the largest 32-bit value is printed
  // in full.
  EXPECT_EQ("1.2.3.4", versionText(version(1, 2, 3, 4)));
  EXPECT_EQ("4294967295.0.0.0", versionText(version(4294967295u, 0, 0, 0)));
  struct Case {
    const char* text;
    DBVersion expected;
  };
  const Case cases[] = {
      {"1.2.3.4", version(1, 2, 3, 4)},
      {"1.2.3.4        ", version(1, 2, 3, 4)},
      {"1.2", version(1, 2, 0, 0)},         // numbers not present stay 0
      {"1..3.4", version(1, 0, 0, 0)},      // reading stops at the first missing number
      {" 7. 8.9.10", version(7, 8, 9, 10)}, // blanks before a number, as "%u" reads it
      {"x.1.2.3", version(0, 0, 0, 0)},
      {"", version(0, 0, 0, 0)},
      {"4294967295.1.2.3", version(4294967295u, 1, 2, 3)},
  };
  // Parsing never fails: text that yields no number gives all zeros.
  for (const Case& c : cases) EXPECT_EQ(c.expected, parseVersionText(c.text)) << '"' << c.text << '"';
}

}  // namespace
