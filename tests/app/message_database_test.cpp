// The message database: the file format, the choice of file by language, and translation.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/message_file.h"
#include "recording_session.h"
#include "support/test_support.h"

using Corvel::MessageRecord;
using testsupport::TempDir;

namespace {

// Renders each record as category[key]=[text] followed by a space, so one string compares a whole
// parse, empty keys and texts included.
std::string Describe(const std::vector<MessageRecord>& records) {
  std::string s;
  for (const auto& r : records) s += std::to_string(r.category) + "[" + r.key + "]=[" + r.text + "] ";
  return s;
}

TEST(MessageFile, ReadsRecordsFieldByField) {
  // MESSAGE reads as 0, CAPTION as 1 and DATE as 2, matched without regard to case. A line whose
  // first field is anything else is dropped, even when the only difference is a leading space.
  const struct {
    const char* name;
    std::string contents;
    std::string expected;  // Describe() of the records
  } cases[] = {
      {"three categories in any case", "MESSAGE,a,b\ncaption,c,d\nDate,e,f\n", "0[a]=[b] 1[c]=[d] 2[e]=[f] "},
      {"unknown category skipped", "WARNING,a,b\n MESSAGE,c,d\nMESSAGE,e,f\n", "0[e]=[f] "},
      {"missing and extra fields", "MESSAGE,a\nMESSAGE\nMESSAGE,b,c,d,e\n", "0[a]=[] 0[]=[] 0[b]=[c] "},
      {"quoted comma and doubled quote", "MESSAGE,\"k,1\",\"say \"\"hi\"\", ok\"\n",
       "0[k,1]=[say \"hi\", ok] "},
      {"lone quote inside quotes", "MESSAGE,k,\"a \"b\" c\"\n", "0[k]=[a \"b\" c] "},
      {"quote in an unquoted field", "MESSAGE,k,a\"b\n", "0[k]=[a\"b] "},
      {"quoted field spans lines", "MESSAGE,k,\"one\ntwo\"\nMESSAGE,x,y\n", "0[k]=[one\ntwo] 0[x]=[y] "},
      {"CR LF line ends", "MESSAGE,a,b\r\nMESSAGE,c,d\r\n", "0[a]=[b] 0[c]=[d] "},
      {"no final line break", "MESSAGE,a,b\nMESSAGE,c,d", "0[a]=[b] 0[c]=[d] "},
      {"quoted last field at the end", "MESSAGE,a,\"b\"", "0[a]=[b] "},
      {"escapes make line ends", "MESSAGE,k,Line one\\nline two\n", "0[k]=[Line one\nline two] "},
      {"escaped CR, backslash and others", "MESSAGE,k,a\\rb\\\\c\\qd\\\n", "0[k]=[a\nb\\c\\qd\\] "},
      {"pairs become one line end", "MESSAGE,k,\"a\r\nb\n\rc\\\\\"\n", "0[k]=[a\nb\nc\\] "},
      {"last character not scanned", "MESSAGE,k,a\\n\n", "0[k]=[a\n] "},
      {"no backslash: kept exactly", "MESSAGE,k,\"a\rb\"\n", "0[k]=[a\rb] "},
      {"empty lines", "\n\nMESSAGE,a,b\n\n", "0[a]=[b] "},
      {"unterminated quote spoils its record", "MESSAGE,a,b\nMESSAGE,c,\"d\nMESSAGE,e,f\n", "0[a]=[b] "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, Describe(Corvel::ParseMessageFile(c.contents))) << c.name;
}

TEST(MessageFile, DamagedFilesLoadWhatTheyCan) {
  std::string binary;
  // Every byte value from 0 to 255, NUL and quote included, surrounds one good record.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // A one-mebibyte field, so that a cut on long texts would show up in the count or in the check
  // below.
  const std::string long_text(1 << 20, 'x');
  const struct {
    const char* name;
    std::string contents;
    std::size_t records;
  } cases[] = {
      {"binary bytes", binary + "\nMESSAGE,a,b\n" + binary, 1},
      {"NUL bytes in fields", std::string("MESSAGE,a\0b,c\0d\n", 16), 1},
      {"only quotes", std::string(1000, '"'), 0},
      {"quotes and commas", "\"\",\"\"\"\",\",\"\n\",\",MESSAGE\nMESSAGE,\"\",\"\"\n", 1},
      {"very long line", "MESSAGE,k," + long_text + "\nMESSAGE,x,y", 2},
      {"backslash at the very end", "MESSAGE,k,\\", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.records, Corvel::ParseMessageFile(c.contents).size()) << c.name;
  // The whole field comes back as the text even without a final line break.
  EXPECT_EQ(long_text, Corvel::ParseMessageFile("MESSAGE,k," + long_text)[0].text);
}

TEST(MapText, TranslatesKeysOfItsCategory) {
  TempDir dir;
  testsupport::write_file(dir / "msg0409.txt",
                          "MESSAGE,Compacting table,Verdichten\n"
                          "CAPTION,Only a caption,Caption text\n"
                          "MESSAGE,Twice,first\n"
                          "MESSAGE,Twice,second\n"
                          "MESSAGE,Case,exact\n"
                          "MESSAGE,Two lines,one\\ntwo\n");
  // With no language given, this session reads msg0409.txt, as the GetLanguageInUse check below
  // confirms.
  apptest::RecordingSession session(dir.path());
  const struct {
    const char* text;
    int category;
    const char* expected;
  } cases[] = {
      {"*Compacting table", Corvel::MESSAGE, "Verdichten"},
      {"Compacting table", Corvel::MESSAGE, "Compacting table"},
      {"**Compacting table", Corvel::MESSAGE, "*Compacting table"},
      {"*Only a caption", Corvel::CAPTION, "Caption text"},
      {"*Only a caption", Corvel::MESSAGE, "*Only a caption"},
      {"*Compacting table", Corvel::CAPTION, "*Compacting table"},
      {"*Twice", Corvel::MESSAGE, "second"},
      {"*case", Corvel::MESSAGE, "*case"},
      {"*Two lines", Corvel::MESSAGE, "one\ntwo"},
      {"*Not in the file", Corvel::MESSAGE, "*Not in the file"},
      {"*", Corvel::MESSAGE, "*"},
      {"", Corvel::MESSAGE, ""},
      {"*Compacting table", 7, "*Compacting table"},
  };
  // Only a single leading '*' marks a key, and "**" gives a literal star. Lookup keeps categories
  // apart and matches case exactly. A later duplicate overrides an earlier one ("Twice" gives
  // "second"). Unknown keys, a bare "*", an empty text and an unknown category such as 7 all come
  // back unchanged.
  for (const auto& c : cases) EXPECT_EQ(c.expected, session.MapText(c.text, c.category)) << c.text;
  // Text translates in the MESSAGE category, as the record it hits shows.
  EXPECT_EQ("Verdichten", session.Text("*Compacting table"));
  // Translating writes nothing to the operator.
  EXPECT_TRUE(session.written.empty());
  EXPECT_EQ(0x0409, session.GetLanguageInUse());
}

TEST(MessageDatabase, FallsBackToPrimaryLanguageThenZero) {
  const struct {
    const char* name;
    std::vector<std::string> files;  // present in the directory
    std::uint16_t requested;
    std::uint16_t in_use;
  } cases[] = {
      {"full identifier", {"msg0407.txt", "msg0007.txt", "msg0000.txt"}, 0x0407, 0x0407},
      {"primary language", {"msg0007.txt", "msg0000.txt"}, 0x0407, 0x0007},
      {"language 0", {"msg0000.txt", "msg0409.txt"}, 0x0407, 0x0000},
      {"English when the language has none", {"msg0409.txt"}, 0x0407, 0x0409},
      {"the language in its main country", {"msg0407.txt", "msg0409.txt"}, 0x0C07, 0x0407},
      {"none", {"msg0c0a.txt"}, 0x0407, 0xFFFF},
      {"sublanguage bits beyond the primary", {"msg0009.txt"}, 0x0C09, 0x0009},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // Each file translates "Which" to its own name, so the text shows which file was loaded.
    for (const auto& f : c.files) testsupport::write_file(dir / f, "MESSAGE,Which," + f + "\n");
    apptest::RecordingSession session(dir.path(), c.requested);
    // Traced from the cases: for 0x0407 the search goes through 0x0407, then 0x0007, then 0x0000,
    // then 0x0409. 0x0C07, which has no file of its own, reaches 0x0407. If nothing is found, the
    // result is 0xFFFF.
    EXPECT_EQ(c.in_use, session.GetLanguageInUse()) << c.name;
    // 0xFFFF means no file was loaded, so there is no text to check.
    if (c.in_use != 0xFFFF) {
      char name[16];
      std::snprintf(name, sizeof name, "msg%04x.txt", c.in_use);
      EXPECT_EQ(name, session.Text("*Which")) << c.name;
      EXPECT_TRUE(session.written.empty()) << c.name;
    }
  }
}

TEST(MessageDatabase, NoFileWritesOneLineAndShowsKeys) {
  TempDir dir;
  apptest::RecordingSession session(dir.path(), 0x0407);
  // A missing database costs one written line. Keys then come back as they are, star included.
  ASSERT_EQ(1u, session.written.size());
  EXPECT_EQ("Unable to open Keldrane default message database.\n", session.written[0]);
  EXPECT_EQ(0xFFFF, session.GetLanguageInUse());
  EXPECT_EQ("*Compacting table", session.Text("*Compacting table"));
}

// The tool's session looks beside the program first, then in the installation's share directory,
// for each language in turn: a German file in the second directory beats an English one in the
// first.
TEST(MessageDatabase, EachLanguageIsLookedForInEveryDirectoryInTurn) {
  TempDir first;
  TempDir second;
  testsupport::write_file(first / "msg0409.txt", "MESSAGE,Which,first English\n");
  testsupport::write_file(second / "msg0407.txt", "MESSAGE,Which,second German\n");
  testsupport::write_file(second / "msg0409.txt", "MESSAGE,Which,second English\n");
  const struct {
    std::uint16_t requested;
    std::vector<std::string> directories;
    const char* expected;
  } cases[] = {
      {0x0407, {first.path(), second.path()}, "second German"},
      {0x0409, {first.path(), second.path()}, "first English"},
      {0x040C, {first.path(), second.path()}, "first English"},
      {0x040C, {second.path(), first.path()}, "second English"},
      {0x0407, {first.path() + "/missing", second.path()}, "second German"},
  };
  for (const auto& c : cases) {
    apptest::RecordingSession session({}, c.requested);
    // The directories are handed over after construction. In the last case, a directory that does
    // not exist is passed over without a message.
    session.LoadMessageDatabase(c.directories);
    // For 0x040C no French file exists anywhere, so every directory is tried for each fallback
    // language in turn. English is found first in whichever directory is listed first.
    EXPECT_EQ(c.expected, session.Text("*Which")) << c.requested;
    EXPECT_TRUE(session.written.empty());
  }
}

// Fallback texts (the English ones built into the tool) stand in for a missing file, silently, and
// for every key that the loaded file lacks; the file's own texts come first.
TEST(MessageDatabase, FallbackTextsFillWhatTheFileLacks) {
  const std::string fallback =
      "MESSAGE,Compacting table,Compacting table\nMESSAGE,Only English,Only English\n"
      "CAPTION,Reindexing,Reindexing\n";
  TempDir none;
  apptest::RecordingSession missing({}, 0x0407);
  missing.SetFallbackTexts(fallback);
  missing.LoadMessageDatabase(none.path());
  EXPECT_TRUE(missing.written.empty()) << "no complaint when the fallback stands in";
  // With no file found, the fallback texts count as language 0x0409.
  EXPECT_EQ(0x0409, missing.GetLanguageInUse());
  EXPECT_EQ("Compacting table", missing.Text("*Compacting table"));
  EXPECT_EQ("Reindexing", missing.MapText("*Reindexing", Corvel::CAPTION));
  EXPECT_EQ("*Reindexing", missing.MapText("*Reindexing", Corvel::MESSAGE))
      << "categories stay apart";
  EXPECT_EQ("*Unknown everywhere", missing.Text("*Unknown everywhere"));

  TempDir german;
  testsupport::write_file(german / "msg0407.txt", "MESSAGE,Compacting table,Verdichten\n");
  apptest::RecordingSession partial({}, 0x0407);
  partial.SetFallbackTexts(fallback);
  partial.LoadMessageDatabase(german.path());
  EXPECT_EQ(0x0407, partial.GetLanguageInUse());
  EXPECT_EQ("Verdichten", partial.Text("*Compacting table"));
  // The German file lacks "Only English", so that key falls through to the fallback text.
  EXPECT_EQ("Only English", partial.Text("*Only English"));
}

TEST(MessageDatabase, AFileWithNothingUsableIsSilent) {
  TempDir dir;
  testsupport::write_file(dir / "msg0409.txt", std::string("\x01\x02\"unterminated", 15));
  apptest::RecordingSession session(dir.path());
  // The file parses to no records but still counts as found: no "unable to open" line is written,
  // and its language stays in use.
  EXPECT_TRUE(session.written.empty());
  EXPECT_EQ(0x0409, session.GetLanguageInUse());
  EXPECT_EQ("*yes", session.Text("*yes"));
}

TEST(MessageDatabase, FileNameIsFourLowerCaseHexDigits) {
  EXPECT_EQ("/opt/k/msg0409.txt", MapTextImplementation::MessageFileName("/opt/k", 0x0409));
  // Four lower-case hex digits are joined to the directory with '/', even when the directory is
  // empty.
  EXPECT_EQ("/msg0c0a.txt", MapTextImplementation::MessageFileName("", 0x0C0A));
}

TEST(MapTextInitialise, LoadsTextsOnceWithARaisedLevel) {
  struct CountingSession : apptest::RecordingSession {
    // Records each level asked for instead of touching the engine.
    void LoadTexts(int level) override { levels.push_back(level); }
    std::vector<int> levels;
  } session;
  EXPECT_FALSE(session.IsInitialised());
  session.Initialise();
  // The second call does nothing, so levels holds a single 1.
  session.Initialise();
  EXPECT_TRUE(session.IsInitialised());
  EXPECT_EQ(std::vector<int>{1}, session.levels);
  EXPECT_EQ(1, session.GetTextLevel());
}

}  // namespace
