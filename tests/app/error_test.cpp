// Error objects: their texts, chains, reporting, and what a translation may change in a format.
#include <gtest/gtest.h>

#include <string>

#include "app/error.h"
#include "app/error_format.h"
#include "platform/platform.h"
#include "recording_session.h"
#include "support/test_support.h"

using Corvel::Session;
using testsupport::TempDir;

namespace {

// A session whose message database holds the given records.
struct TranslatingSession {
  explicit TranslatingSession(const std::string& records)
      : written((testsupport::write_file(dir / "msg0409.txt", records), true)), session(dir.path()) {}
  TempDir dir;
  // Carries no information of its own. It only gives the file write a place in the initialiser
  // list.
  bool written;
  apptest::RecordingSession session;
};

// GetText builds the error's text into the string and returns it, giving each test a one-call way
// to read an error.
std::string TextOf(Session::Error& error) {
  std::string text;
  return error.GetText(text);
}

TEST(ErrorPrintf, TranslatesItsFormatThenFillsIt) {
  // Each record maps a key, without its leading '*', to a translation. Several translations change
  // their conversions, to show when a translation is refused as a format.
  TranslatingSession t(
      "MESSAGE,Initial value of Indexing.State (%d) is unknown,Anfangswert (%d) unbekannt\n"
      "MESSAGE,Two args %s %d,Reordered %d %s\n"
      "MESSAGE,Fewer %s %s,Only %s\n"
      "MESSAGE,Other kind %d,Text %s\n"
      "MESSAGE,Writes memory %s,%n %s\n"
      "MESSAGE,Percent %s,%s is 100%%\n");
  struct {
    const char* name;
    Session::Error_Printf error;
    const char* expected;
  } cases[] = {
      {"translated", {&t.session, "*Initial value of Indexing.State (%d) is unknown", 7}, "Anfangswert (7) unbekannt"},
      {"not a key", {&t.session, "Invalid data in field %s.%s, record number %d", "LOGS", "DATE", 3},
       "Invalid data in field LOGS.DATE, record number 3"},
      {"unknown key keeps its star", {&t.session, "*Missing %s", "x"}, "*Missing x"},
      {"escaped star", {&t.session, "**%s", "x"}, "*x"},
      {"same conversions, other words", {&t.session, "*Percent %s", "x"}, "x is 100%"},
      // A translation that asks for other arguments is not used as a format: the key is.
      {"reordered conversions", {&t.session, "*Two args %s %d", "a", 1}, "Two args a 1"},
      {"fewer conversions", {&t.session, "*Fewer %s %s", "a", "b"}, "Fewer a b"},
      {"other kind", {&t.session, "*Other kind %d", 5}, "Other kind 5"},
      {"%n in the translation", {&t.session, "*Writes memory %s", "a"}, "Writes memory a"},
  };
  // Traced: "*Two args %s %d" has signature s,d, but its translation has d,s. The key without its
  // star is therefore used as the format, giving "Two args a 1". "*Percent %s" and "%s is 100%%"
  // both read s, so the translation is used.
  for (auto& c : cases) EXPECT_EQ(c.expected, TextOf(c.error)) << c.name;
}

TEST(ErrorPrintf, CutsTextsAt1024Characters) {
  apptest::RecordingSession session;
  const std::string long_name(3000, 'n');
  Session::Error_Printf error(&session, "file %s", long_name);
  // The cap counts the whole text: "file " takes 5 characters, and 5 + 1019 = 1024, so 1019
  // characters of the name survive.
  EXPECT_EQ("file " + long_name.substr(0, 1019), TextOf(error));
}

TEST(ErrorFormat, FillsNumberedInsertsFromCapturedArguments) {
  TranslatingSession t(
      "MESSAGE,Value must be between %1!ld! and %2!ld!,Zwischen %2!ld! und %1!ld!\n"
      "MESSAGE,Bad insert %1!s!,Falsch %1!d!\n"
      "MESSAGE,Unknown insert %1!s!,Falsch %3!s!\n");
  std::string captured = "first";
  // Numbered inserts let a translation reorder its arguments. Here %2 comes before %1, giving
  // "Zwischen 99 und 1".
  Session::Error_Format reordered(&t.session, "*Value must be between %1!ld! and %2!ld!", 1L, 99L);
  // No record has this key, because its inserts read !s! rather than !ld!. The key keeps its star,
  // as with Error_Printf.
  Session::Error_Format strings(&t.session, "*Value must be between %1!s! and %2!s!", captured, "2.5");
  captured = "changed";  // the error keeps its own copy
  // The translation changes insert 1 from s to d, so it is refused and the key without its star is
  // used.
  Session::Error_Format bad_kind(&t.session, "*Bad insert %1!s!", "x");
  // The translation asks for insert 3, which was never captured, so again the key without its star
  // is used.
  Session::Error_Format bad_number(&t.session, "*Unknown insert %1!s!", "x");
  // Traced: %1 with no type gives "a", %% gives a percent, %n gives a line end, and %2!5s! pads
  // "b" to width 5. %0 ends the output, so " cut" never appears.
  Session::Error_Format escapes(&t.session, "%1%%%n%2!5s!%0 cut", "a", "b");
  // With too few arguments, the format is kept as it stands, inserts included.
  Session::Error_Format missing(&t.session, "needs %1!s! and %2!s!", "only one");
  // A star in the insert's type takes the width from the argument before the value: width 4 and
  // value 7 give "[   7]".
  Session::Error_Format star_width(&t.session, "[%1!*d!]", 4, 7);
  EXPECT_EQ("Zwischen 99 und 1", TextOf(reordered));
  EXPECT_EQ("*Value must be between first and 2.5", TextOf(strings));
  EXPECT_EQ("Bad insert x", TextOf(bad_kind));
  EXPECT_EQ("Unknown insert x", TextOf(bad_number));
  EXPECT_EQ("a%\n    b", TextOf(escapes));
  EXPECT_EQ("needs %1!s! and %2!s!", TextOf(missing));
  EXPECT_EQ("[   7]", TextOf(star_width));
}

TEST(ErrorReport, WritesTheChainOnceInOrder) {
  apptest::RecordingSession session;
  auto* head = new Session::Error_Printf(&session, "first %d", 1);
  // Appended errors follow the head. One Report call writes all three texts as a single message,
  // joined by line breaks.
  head->Append(new Session::Error_Printf(&session, "second"));
  head->Append(new Session::Error_Format(&session, "third %1!s!", "3"));
  EXPECT_EQ(head, head->Report());
  delete head;  // deletes the chain (the leak checker watches)
  ASSERT_EQ(1u, session.written.size());
  EXPECT_EQ("first 1\nsecond\nthird 3", session.written[0]);
}

TEST(ErrorReport, KindChoosesHowTheTextIsHandedOver) {
  apptest::RecordingSession session;
  const struct {
    std::int32_t kind;
    const char* expected;
  } cases[] = {{1, "text"}, {2, "text"}, {0, "Internal Error\ntext"}, {7, "Internal Error\ntext"}};
  // Kinds 1 and 2 hand the text over unchanged. Any other kind, such as 0 or 7, puts "Internal
  // Error" on a line before it.
  for (const auto& c : cases) {
    session.written.clear();
    Session::Error_Printf error(&session, "text");
    error.kind = c.kind;
    error.Report();
    ASSERT_EQ(1u, session.written.size()) << c.kind;
    EXPECT_EQ(c.expected, session.written[0]) << c.kind;
  }
}

TEST(ErrorWin32, TakesTheLastErrorWhenMade) {
  apptest::RecordingSession session;
  plat_set_last_error({PlatErr::not_found, 2});
  Corvel::Win32Session::Error_Win32 error(&session);
  // A later last error must not leak in, so GetCode still gives the 2 taken at construction.
  plat_set_last_error({PlatErr::access, 13});
  EXPECT_EQ(2, error.GetCode());
  char expected[256];
  plat_error_text(2, expected, sizeof expected);
  EXPECT_EQ(expected, TextOf(error));
  // Keeps the comparison above from passing on two empty texts.
  EXPECT_NE("", TextOf(error));
}

TEST(ReportSystemError, WritesTheNameThenTheSystemText) {
  apptest::RecordingSession session;
  char system_text[256];
  plat_error_text(13, system_text, sizeof system_text);
  plat_set_last_error({PlatErr::access, 13});
  session.ReportSystemError("/data/@Vorlane/exclude.lok");
  plat_set_last_error({PlatErr::access, 13});
  // A null name leaves out the name line, so only the system text is written.
  session.ReportSystemError(nullptr);
  plat_set_last_error({PlatErr::access, 13});
  session.ReportSystemError("100% %s %d");  // a name is never a format
  ASSERT_EQ(3u, session.written.size());
  EXPECT_EQ(std::string("/data/@Vorlane/exclude.lok\n") + system_text, session.written[0]);
  EXPECT_EQ(system_text, session.written[1]);
  EXPECT_EQ(std::string("100% %s %d\n") + system_text, session.written[2]);
}

TEST(SessionMessages, MessageTranslatesWriteMessageDoesNot) {
  TranslatingSession t("MESSAGE,DB is not a directory,Kein Verzeichnis\n");
  t.session.Message("*DB is not a directory", "/x/@Vorlane");
  t.session.WriteMessage("*DB is not a directory", nullptr);
  t.session.InternalError("broken", "detail");
  t.session.Warning("*DB is not a directory", nullptr);
  // Message translates and appends its argument after a space. WriteMessage writes the key
  // untouched. InternalError puts a line before its two texts and joins them with a space. Warning
  // translates and adds nothing for a null argument.
  const std::vector<std::string> expected = {"Kein Verzeichnis /x/@Vorlane", "*DB is not a directory",
                                             "Internal Error\nbroken detail", "Kein Verzeichnis"};
  EXPECT_EQ(expected, t.session.written);
}

}  // namespace
