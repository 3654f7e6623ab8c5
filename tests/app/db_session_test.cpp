// The database session: the engine context it sets up, engine errors as the operator sees them,
// and the hook and callback through which the engine reaches the session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/error_engine.h"
#include "app/error_status_table.h"
#include "app/kd_session.h"
#include "app/progress_display.h"
#include "engine/code4.h"
#include "engine/date4.h"
#include "engine/error4.h"
#include "platform/platform.h"
#include "recording_session.h"
#include "support/test_support.h"

namespace {

// Counts the steps the engine's record callback makes.
class CountingDisplay : public Corvel::Session::ProgressDisplay {
 public:
  // Every override other than Step reports success and does nothing, so the step count is the only
  // trace a test can read.
  bool Heading(const char*) override { return true; }
  bool Item(const char*) override { return true; }
  bool Detail(const char*) override { return true; }
  bool SetPosition(int) override { return true; }
  bool Step() override { ++steps; return true; }
  bool Stop() override { return true; }
  bool Start(int) override { return true; }
  bool Query(int) override { return true; }
  bool Query() override { return true; }
  bool Pause() override { return true; }
  void Notify() override {}
  // Starts at zero, and only Step raises it, by one per call.
  int steps = 0;
};

// A database session that records what it writes; translations from the shipped message databases.
class EngineSession : public apptest::RecordingSession, public KDSession {
 public:
  // The language number chooses which shipped message file the session reads from the binary
  // directory. RowTextIsTranslated passes another number to get translated row texts.
  explicit EngineSession(std::uint16_t language = 0x0409)
      : RecordingSession(testsupport::binary_dir(), language) {}
  // Shutting the engine down here is what brings contextCount back down in
  // ShutsTheEngineDownWhenDestroyed.
  ~EngineSession() override { ShutdownEngine(); }
  void BeginProgress(const char*) override {
    // A display is installed only when none exists yet, so a later BeginProgress keeps the same
    // CountingDisplay and its count.
    if (GetProgressDisplay() == nullptr) SetProgressDisplay(new CountingDisplay);
  }
};

// Asks the platform layer for the text of a system error code. Tests compare against this text so
// they do not depend on the host's wording.
std::string SystemText(int code) {
  char text[256];
  // The 256-byte buffer bounds the text. Only the part the platform writes before its terminator
  // is returned.
  plat_error_text(code, text, sizeof text);
  return text;
}

TEST(DBSession, SetsTheEngineContextUpForThisSystem) {
  EngineSession session;
  // The session converts to a CODE4 reference, so the engine's fields are read straight off it.
  const CODE4& c4 = session;
  EXPECT_EQ(1, c4.initialized);
  EXPECT_EQ(20, c4.errDefaultUnique);
  EXPECT_EQ(0, c4.refuseDuplicateOpen);
  EXPECT_EQ(2, c4.unlockAuto);
  EXPECT_EQ(3, c4.tableCodePage);
  EXPECT_EQ(10, c4.lockRetries);
  // Both hooks must point at DBSession's static members, or engine errors and record progress
  // would never reach the session, as the ErrorHook and RecordCallback tests show.
  EXPECT_EQ(&DBSession::ErrorHook, c4.errorHook);
  EXPECT_EQ(&DBSession::RecordCallback, c4.recordCallback);
  // The rest keeps the engine's defaults.
  EXPECT_EQ(1, c4.autoOpen);
  EXPECT_EQ(100, c4.lockRetryDelay);
  EXPECT_EQ(0, c4.errorCode);
  EXPECT_EQ(nullptr, session.GetCurrentDatabase());
  // -1 before anything is loaded. LoadTexts and Initialise later raise it to the level they load.
  EXPECT_EQ(-1, session.GetTextsLoaded());
}

TEST(DBSession, ShutsTheEngineDownWhenDestroyed) {
  // contextCount counts live engine contexts for the whole process, so the test compares against
  // the count before it rather than against zero.
  const int contexts = contextCount;
  {
    EngineSession session;
    EXPECT_EQ(contexts + 1, contextCount);
  }
  EXPECT_EQ(contexts, contextCount);
}

TEST(ErrorStatusTable, IsOrderedForTheBinarySearch) {
  const auto rows = ErrorStatusTable();
  ASSERT_FALSE(rows.empty());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Every row text starts with '*', the mark the message database translates as a key.
    ASSERT_EQ('*', rows[i].text[0]) << i;
    if (i == 0 || rows[i].code != rows[i - 1].code) {
      if (i > 0) {
        // Groups run in descending code order, so a binary search must compare in that direction.
        // For example, a group for 50 sits before the group for -60.
        EXPECT_LT(rows[i].code, rows[i - 1].code) << i;
      }
      // The first row of each code sits at location 0 and carries kStatusAnyLocation.
      EXPECT_EQ(0, rows[i].location) << rows[i].code;
      EXPECT_EQ(kStatusAnyLocation, rows[i].flags) << rows[i].code;
    } else {
      // Within one code, locations strictly ascend, which lets the lookup find the nearest row at
      // or below a given location.
      EXPECT_GT(rows[i].location, rows[i - 1].location) << rows[i].code;
    }
  }
}

TEST(ErrorEngine, ShowsTheStatusRowTextAndTheSystemError) {
  const std::string enoent = SystemText(2);
  const struct {
    const char* name;
    int code;
    int location;
    std::vector<const char*> texts;
    std::string expected;
  } cases[] = {
      {"low-level open adds the system text", -60, 90071, {"/d/ACCOUNTS.DBF"},
       "Opening File\nStatus -60 90071\n/d/ACCOUNTS.DBF\n" + enoent},
      {"same code elsewhere: no system text", -60, 90299, {}, "Opening File\nStatus -60 90299"},
      {"code of the open family at the open", -64, 90071, {}, "File Find Error Opening File\nStatus -64 90071\n" + enoent},
      {"end of the open range", -63, 90072, {}, "File Handle Count Overflow Error Opening File\nStatus -63 90072"},
      {"exact row without any-location", -120, 80013, {}, "Writing to READONLY File\nStatus -120 80013"},
      {"nearest row has another location", -120, 80025, {}, "Status -120 80025"},
      {"range from 80117 on", -120, 85000, {}, "Writing to File\nStatus -120 85000"},
      {"flush of a sequential buffer", -120, 90085, {}, "Writing to File\nStatus -120 90085\n" + enoent},
      {"create", -20, 90058, {"/d/REINDEX.DBF"}, "Creating File\nStatus -20 90058\n/d/REINDEX.DBF\n" + enoent},
      {"positive condition", 50, 0, {}, "Record is in use elsewhere\nStatus 50 0"},
      {"above the table", 81, 0, {}, "Status 81 0"},
      {"below the table", -2111, 0, {}, "Status -2111 0"},
      {"gap inside the table", -65, 90071, {}, "Status -65 90071"},
      {"empty texts are left out", -210, 80501, {"a", "", "c"}, "Unrecognized Field Name\nStatus -210 80501\na\nc"},
  };
  // A fresh session per case keeps written down to the one report of that case.
  for (const auto& c : cases) {
    EngineSession session;
    // errorCode is set the way the engine leaves it, so the check at the end shows that reporting
    // clears it.
    session.errorCode = c.code;
    plat_set_last_error({PlatErr::not_found, 2});
    // Up to three texts. Unused slots stay null, and the last case shows that an empty string is
    // dropped instead of leaving a blank line.
    const char* t[3] = {nullptr, nullptr, nullptr};
    for (std::size_t i = 0; i < c.texts.size(); ++i) t[i] = c.texts[i];
    auto* error = new DBSession::Error_Engine(&session, c.code, c.location, t[0], t[1], t[2]);
    plat_set_last_error({PlatErr::access, 13});  // the system error was taken when the error was made
    // Report returns the error itself, so its result is deleted. Traced for -60 at 90071: the row
    // text "Opening File", then "Status -60 90071", then the file name, then the system text taken
    // when the error was made.
    delete error->Report();
    ASSERT_EQ(1u, session.written.size()) << c.name;
    EXPECT_EQ(c.expected, session.written[0]) << c.name;
    EXPECT_EQ(0, session.errorCode) << c.name;  // cleared, with or without a row
  }
}

TEST(ErrorEngine, RowTextIsTranslated) {
  EngineSession session(0x0407);
  // With another language the session reads another message file, so the row key for code 50 comes
  // out translated while the status line is unchanged.
  delete (new DBSession::Error_Engine(&session, 50, 0, nullptr, nullptr, nullptr))->Report();
  ASSERT_EQ(1u, session.written.size());
  EXPECT_EQ("Der Datensatz wird an anderer Stelle benutzt\nStatus 50 0", session.written[0]);
}

TEST(ErrorHook, ReportsEachEngineErrorAndLeavesTheContextUsable) {
  EngineSession session;
  plat_set_last_error({PlatErr::not_found, 2});
  // The call goes through the context's errorHook into the session, which writes the report and
  // clears errorCode. The call returns the code it was given.
  EXPECT_EQ(kErrOpen, error4raiseText(&session, kErrOpen, 90071, "/d/LOGS.DBF"));
  EXPECT_EQ(0, session.errorCode);
  // A site without a context reaches the session that last took an error.
  EXPECT_EQ(-930, error4raise(nullptr, -930, 0));
  ASSERT_EQ(2u, session.written.size());
  EXPECT_EQ("Opening File\nStatus -60 90071\n/d/LOGS.DBF\n" + SystemText(2), session.written[0]);
  EXPECT_EQ("Unexpected Parameter\nStatus -930 0", session.written[1]);
}

TEST(RecordCallback, StepsTheProgressDisplayWhenThereIsOne) {
  EngineSession session;
  session.recordCallback(&session);  // no display yet: nothing happens
  session.BeginProgress("caption");
  // The cast holds because BeginProgress installed a CountingDisplay. Three callbacks give three
  // steps, and the call made before the display existed added none.
  auto* display = static_cast<CountingDisplay*>(session.GetProgressDisplay());
  for (int i = 0; i < 3; ++i) session.recordCallback(&session);
  EXPECT_EQ(3, display->steps);
}

TEST(LoadTexts, PutsTranslatedNamesIntoTheEngineOncePerLevel) {
  {
    EngineSession german(0x0407);
    // Initialise loads texts at level 1, which fills the engine's day and month names from this
    // session's message file.
    german.Initialise();
    EXPECT_EQ(1, german.GetTextsLoaded());
    EXPECT_STREQ("Sonntag", date4dayName(0));
    EXPECT_STREQ("Samstag", date4dayName(6));
    // As these checks show, month names are indexed from 1 (3 gives März), and day names from 0 (0
    // gives Sonntag).
    EXPECT_STREQ("März", date4monthName(3));
    EXPECT_STREQ("Mai", date4shortMonthName(5));
    EXPECT_STREQ("Dez", date4shortMonthName(12));
    german.LoadTexts(1);  // not higher than the level loaded: nothing happens
    // A lower level is ignored as well, so the loaded level stays 1.
    german.LoadTexts(0);
    EXPECT_EQ(1, german.GetTextsLoaded());
  }
  EngineSession english;
  english.LoadTexts(2);  // the engine's names are process-wide: leave them English
  EXPECT_EQ(2, english.GetTextsLoaded());
  // After the German session is gone, the process-wide names read English here.
  EXPECT_STREQ("Sunday", date4dayName(0));
  EXPECT_STREQ("May", date4monthName(5));
  EXPECT_STREQ("Dec", date4shortMonthName(12));
}

}  // namespace
