// Error reporting: the texts of codes and locations, dispatch to hooks, the built-in error box and the
// sticky error state.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/code4.h"
#include "error4_recorder.h"

namespace {

std::string box_text(int code, int location, const char* t1 = nullptr, const char* t2 = nullptr,
                     const char* t3 = nullptr) {
  char box[kError4BoxSize];
  const std::size_t len = error4format(box, code, location, t1, t2, t3);
  EXPECT_EQ(std::strlen(box), len);
  return std::string(box, len);
}

// Box lines 1 and 2 for a code and a display number, as they must appear byte for byte.
std::string box_head(const std::string& code5, const std::string& number6) {
  std::string line1 = "Error #: " + code5;
  line1.append(31 - line1.size(), ' ');
  return line1 + "\nError #: " + number6 + " \n";
}

TEST(Error4Box, WriteToReadOnlyFileExample) {
  EXPECT_EQ(box_head(" -120", " 80606") + "Writing to File\nattempt to write to a read-only file\n",
            box_text(kErrWrite, loc4::writeReadOnly));
  EXPECT_EQ(49U, box_head(" -120", " 80606").size());  // two lines of 31 and 16 characters and their "\n"
}

TEST(Error4Box, Layouts) {
  const std::string unknown = std::string(kError4Unknown) + "\n";
  const std::string text200(200, 'x');
  const std::string fits(256 - 2, 'y');  // exactly fills the buffer with its line end and terminator
  struct Case {
    const char* what;
    std::string got;
    std::string want;
  } cases[] = {
      {"code 0 shows only its text", box_text(0, loc4::file4open, "just this"), "just this\n"},
      {"code 0 and no text is empty", box_text(0, 0), ""},
      {"unknown code", box_text(-5, loc4::file4open),
       box_head("   -5", " 90615") + unknown + "file4open\n"},
      {"location outside both ranges", box_text(kErrOpen, 12345),
       box_head("  -60", "     0") + "Opening File\n" + unknown},
      {"code too wide for its field", box_text(-123456, loc4::file4open),
       box_head("*****", " 90615") + unknown + "file4open\n"},
      {"texts in order, stopping at the first null",
       box_text(kErrOpen, loc4::file4open, "/A/B.DBF", nullptr, "never"),
       box_head("  -60", " 90615") + "Opening File\nfile4open\n/A/B.DBF\n"},
      {"a text that does not fit is left out with all after it",
       box_text(kErrOpen, loc4::file4open, "first", text200.c_str(), "third"),
       box_head("  -60", " 90615") + "Opening File\nfile4open\nfirst\n"},
      {"a text exactly filling the buffer", box_text(0, 0, fits.c_str()), fits + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, c.got) << c.what;
}

// The longest code text and the longest location text together exceed the buffer: line 4 is cut and
// keeps its line end; nothing is written past the buffer (the sanitizers watch).
TEST(Error4Box, OverlongFixedLinesAreCut) {
  const std::string box = box_text(kErrConnectDenied, loc4::accessLevel, "dropped");
  EXPECT_EQ(kError4BoxSize - 1, box.size());
  EXPECT_EQ("\n", box.substr(box.size() - 1));
  EXPECT_NE('\r', box[box.size() - 2]);
  EXPECT_EQ(std::string::npos, box.find("dropped"));
}

TEST(Error4Box, ShowWritesTitleAndBoxToStandardError) {
  CODE4 c4{};
  ASSERT_EQ(0, code4init(&c4));
  testing::internal::CaptureStderr();
  error4show(&c4, kErrWrite, loc4::writeReadOnly, "/DATA/LOGS.DBF", nullptr, nullptr);
  const std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ("KELDRANE ERROR\n" + box_text(kErrWrite, loc4::writeReadOnly, "/DATA/LOGS.DBF"), shown);
  EXPECT_EQ(kErrWrite, c4.errorCode);

  c4.quietErrors = 1;
  c4.errorLocation = 7;
  testing::internal::CaptureStderr();
  EXPECT_EQ(kErrRead, error4raise(&c4, kErrRead, loc4::file4readError));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(kErrRead, c4.errorCode);  // recorded all the same
  EXPECT_EQ(loc4::file4readError, c4.errorLocation);
  EXPECT_EQ(kErrRead, code4shutdown(&c4));  // returns the code it had
}

TEST(Error4Dispatch, HookGetsEverythingAndBecomesTheLastHookContext) {
  lastHookContext = nullptr;
  RecordingContext c4;
  lastHookContext = nullptr;
  EXPECT_EQ(kErrOpen, error4raiseText(&c4, kErrOpen, loc4::file4open, "/A.DBF", "two", "three"));
  ASSERT_EQ(1U, c4.raised.size());
  EXPECT_EQ(&c4, c4.raised[0].context);
  EXPECT_EQ(kErrOpen, c4.raised[0].code);
  EXPECT_EQ(loc4::file4open, c4.raised[0].location);
  EXPECT_EQ((std::vector<std::string>{"/A.DBF", "two", "three"}), c4.raised[0].texts);
  EXPECT_EQ(kErrOpen, c4.errorCode);
  EXPECT_EQ(loc4::file4open, c4.errorLocation);
  EXPECT_EQ(&c4, lastHookContext);

  // The list of texts ends at the first null.
  c4.clear();
  (void)error4raiseText(&c4, kErrOpen, loc4::file4open, nullptr, "hidden", nullptr);
  ASSERT_EQ(1U, c4.raised.size());
  EXPECT_TRUE(c4.raised[0].texts.empty());
}

TEST(Error4Dispatch, SitesWithoutAHookedContextReachTheLastHookContext) {
  RecordingContext hooked;
  (void)error4raise(&hooked, kErrRead, loc4::file4read);  // makes it the last hooked context
  hooked.clear();

  EXPECT_EQ(kErrParmNull, error4raise(nullptr, kErrParmNull, loc4::u4environ));
  EXPECT_TRUE(hooked.raised_once(kErrParmNull, loc4::u4environ));
  EXPECT_EQ(&hooked, hooked.raised[0].context);

  // A context without a hook of its own records the error itself and hands it to the hooked one.
  hooked.clear();
  CODE4 plain{};
  ASSERT_EQ(0, code4init(&plain));
  (void)error4raise(&plain, kErrLock, loc4::file4lock);
  EXPECT_TRUE(hooked.raised_once(kErrLock, loc4::file4lock));
  EXPECT_EQ(kErrLock, plain.errorCode);
  EXPECT_EQ(0, hooked.errorCode);
  EXPECT_EQ(kErrLock, code4shutdown(&plain));
}

TEST(Error4Dispatch, ShutdownForgetsTheLastHookContext) {
  auto* c4 = new RecordingContext;
  (void)error4raise(c4, kErrRead, loc4::file4read);
  ASSERT_EQ(c4, lastHookContext);
  delete c4;  // shuts down
  EXPECT_EQ(nullptr, lastHookContext);
  // Without any hook the built-in box shows the error; nothing touches the freed context.
  testing::internal::CaptureStderr();
  (void)error4raise(nullptr, kErrParm, loc4::u4ncpy);
  EXPECT_EQ("KELDRANE ERROR\n" + box_text(kErrParm, loc4::u4ncpy),
            testing::internal::GetCapturedStderr());
}

TEST(Error4Text, CodesLocationsAndNonsense) {
  struct Case {
    int code;
    const char* text;
    int number;
  } cases[] = {
      {kErrOpen, "Opening File", 0},
      {kErrPermission, "Permission Error Opening File", 0},
      {kErrFileFind, "File Find Error Opening File", 0},
      {kErrData, "File is not a Data File", 0},
      {kErrSeek, "Seeking to File Position", 0},
      {kErrIndex, "Not a Correct Index File", 0},
      {kErrTagInfo, "Tag Information Invalid", 0},
      {kErrUnacknowledged, "Engine in an Unacknowledged Error State", 0},
      {kErrConfig, "Server Configuration Failure", 0},
      // The locations that the application's table of translated texts keys on.
      {80013, "attempt to write to a read-only file", 80606},
      {80117, "attempt to d4write record to a non-existant record", 82601},
      {90058, "file4create", 90602},
      {90059, "filelength", 90603},
      {90071, "file4open", 90615},
      {90072, "file4optimize", 90616},
      {90075, "file4write", 90619},
      {90076, "file4lockHook", 90620},
      {90077, "file4readError", 90621},
      {90078, "file4createLow", 90622},
      {90085, "file4seqWriteFlush", 90705},
      {90086, "file4seqWriteInit", 90706},
      {loc4::code4init, "code4init", 90101},
      {loc4::zeroParameter, "zero paramater unexpected", 85903},
      // Not codes, not locations.
      {0, kError4Unknown, 0},
      {9999, kError4Unknown, 0},
      {70000, kError4Unknown, 0},
      {80001, kError4Unknown, 0},  // a free position inside the catalogue
      {80291, kError4Unknown, 0},  // past the end
      {90522, kError4Unknown, 0},
      {100000, kError4Unknown, 0},
      {-1, kError4Unknown, 0},
      {-2111, kError4Unknown, 0},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.text, error4text(c.code)) << c.code;
    EXPECT_EQ(c.number, error4catalogueNumber(c.code)) << c.code;
  }
}

// Every condition that raising sites use is in the catalogue under its display number and text.
TEST(Error4Text, ConditionCatalogueHoldsEveryCondition) {
  std::map<int, std::string> by_number;
  for (int loc = kError4ConditionBase; loc < kError4ConditionBase + kError4ConditionEntries; ++loc) {
    if (error4catalogueNumber(loc) != 0) by_number[error4catalogueNumber(loc)] = error4text(loc);
  }
  const std::map<int, std::string> expected = {
      {80501, "invalid field type"},
      {80605, "error creating temporary working file"},
      {80606, "attempt to write to a read-only file"},
      {80607, "attempt to change file length of a read-only file"},
      {80608, "attempt to lock an unopened file"},
      {80901, "unknown field type"},
      {80905, "expecting logical result"},
      {80906, "function"},
      {80909, "expression for index tag use cannot refer to database alias's"},
      {81304, "attempt to create file which is opened by another client"},
      {81306, "cannot create/remove tag/file for non-exclusive opened data handle"},
      {81404, "illegal field data"},
      {81405, "too many fields"},
      {81406, "tag not found"},
      {81407, "create failed on unnamed temporary file"},
      {81408, "too many fields on unnamed temporary file"},
      {81409, "field function not supported for given field type"},
      {81523, "WAIT4EVER lock conflicts with own local impeding lock"},
      {81606, "index file is exclusive, locked, or dos read-only--index file must be corrupt"},
      {81607, "index file is exclusive, locked, or dos read-only--parent leaf mismatch invalid"},
      {81610, "code page unsupported.  foreign language support required"},
      {81703, "index file already open"},
      {81714, "root <= 0L, or typeCode < 32"},
      {82103, "error creating tag"},
      {82502, "invalid mode"},
      {82601, "attempt to d4write record to a non-existant record"},
      {82901, "invalid key type in index file"},
      {82902, "wrong TAG4 type"},
      {83805, "database corruption detected"},
      {84306, "data file shorter than required header length (corrupt or invalid)"},
      {84307,
       "attempt to get an additional handle on an open data file but with a more restrictive "
       "access level not supported"},
      {84801, "skip must be made from valid record number"},
      {84901, "expression length doesn't match tag length"},
      {84903, "non-logical filter type invalid"},
      {84907, "unsupported collating sequence"},
      {85301, "invalid unique flag data"},
      {85302, "invalid descending flag data (should be 0 or r4descending)"},
      {85303, "tag expression is missing"},
      {85304, "expression/filter source length > max allowable chars for index"},
      {85309, "Unable to obtain required data file lock"},
      {85404, "t4strToKey() returned an invalid result"},
      {85903, "zero paramater unexpected"},
  };
  for (const auto& [number, text] : expected) EXPECT_EQ(text, by_number[number]) << number;
}

// An operation given a context in the error state refuses with -1410, raises nothing, changes nothing;
// resetting errorCode leaves the state.
TEST(Error4State, StickyUntilTheCallerResetsIt) {
  RecordingContext c4;
  (void)error4raise(&c4, kErrRead, loc4::file4read);
  c4.raised.clear();
  EXPECT_TRUE(code4inError(&c4));
  EXPECT_EQ(kErrUnacknowledged, code4dateFormatSet(&c4, "DD.MM.CCYY"));
  EXPECT_STREQ("MM/DD/YY", c4.dateFormat);
  EXPECT_TRUE(c4.raised.empty());
  EXPECT_EQ(kErrRead, c4.errorCode);

  c4.errorCode = 0;
  EXPECT_EQ(0, code4dateFormatSet(&c4, "DD.MM.CCYY"));
  EXPECT_STREQ("DD.MM.CCYY", c4.dateFormat);
  // Positive conditions are not the error state.
  c4.errorCode = kRetNoOpen;
  EXPECT_FALSE(code4inError(&c4));
}

}  // namespace
