// The program from entry to exit: exit codes, what the operator sees on standard error, and that
// standard output stays empty. Each run is a child copy of this test program whose procedure stands
// in for the repair.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cmd_program.h"
#include "app/error.h"
#include "app/progress_display.h"
#include "engine/error4.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

testsupport::ProcessResult RunProgram(
    const std::string& child, const std::string& input = {},
    const std::string& locale = "en_US.UTF-8",
    testsupport::StandardInput kind = testsupport::StandardInput::pipe) {
  return testsupport::run_process({SelfPath(), "--child=" + child, "ignored", "arguments"}, input,
                                  {}, {"LC_ALL=" + locale}, kind, 300);
}

// What the stand-in repair does: a caption, a table line, a detail line and a bar of two steps.
bool ShowProgress(DBSession& session) {
  session.BeginProgress("*Reindexing @Vorlane tables");
  Corvel::Session::ProgressDisplay* d = session.GetProgressDisplay();
  return d->Item("accounts.dbf") && d->Detail(session.Text("*Compacting table").c_str()) && d->Start(2) &&
         d->Step() && d->Step() && d->Stop();
}

// Standard error is a pipe here, not a terminal: the bar is written as lines, one per tenth
// reached.
const std::string kProgress =
    "Reindexing @Vorlane tables\n    accounts.dbf\n        Compacting table\n"
    "        50%\n        100%\n";

class TestProgram : public Corvel::Win32Program {
 public:
  Corvel::Session* CreateSession() override { return nullptr; }
};

}  // namespace

TEST_CHILD(program_success) {
  (void)channel;
  return RunCmdProgram(&ShowProgress);
}

TEST_CHILD(program_quiet_success) {
  (void)channel;
  return RunCmdProgram([](DBSession&) { return true; });
}

TEST_CHILD(program_failure) {
  (void)channel;
  return RunCmdProgram([](DBSession& session) {
    if (!ShowProgress(session)) return false;
    delete (new Corvel::Session::Error_Printf(&session, "*Initial value of Indexing.State (%d) is unknown", 9))
        ->Report();
    return false;
  });
}

TEST_CHILD(program_engine_error) {
  (void)channel;
  return RunCmdProgram([](DBSession& session) {
    plat_set_last_error({PlatErr::not_found, 2});
    return error4raiseText(&session, kErrOpen, 90071, "/d/ACCOUNTS.DBF") == 0;
  });
}

TEST_CHILD(program_throws) {
  (void)channel;
  return RunCmdProgram([](DBSession& session) -> bool {
    session.BeginProgress("*Reindexing @Vorlane tables");
    throw std::runtime_error("escaped");
  });
}

// An invalid operation with its trap unmasked does not stop the run: the handler masks it and the
// instruction gives its quiet result.
TEST_CHILD(program_fp_invalid) {
  (void)channel;
  return RunCmdProgram([](DBSession&) {
    feenableexcept(FE_INVALID);
    volatile double zero = 0.0;
    const double result = zero / zero;
    return std::isnan(result);
  });
}

TEST_CHILD(program_directory) {
  TestProgram program;
  Corvel::theProgram = &program;
  channel.send(Corvel::ProgramDirectory());
  return 0;
}

TEST(Program, ExitCodeAndStandardStreams) {
  const std::string pause = "Press 'Enter' to continue.";
  char enoent[256];
  plat_error_text(2, enoent, sizeof enoent);
  const struct {
    const char* child;
    std::string input;
    int exit_code;
    std::string err;
    testsupport::StandardInput kind = testsupport::StandardInput::pipe;
  } cases[] = {
      // Only a terminal on standard input gets the pause: from a pipe the run ends at once, also
      // one that stays open.
      {"program_success", "\n", 0, kProgress + "Successful.\n"},
      {"program_success", "", 0, kProgress + "Successful.\n"},
      {"program_success", "", 0, kProgress + "Successful.\n",
       testsupport::StandardInput::open_pipe},
      {"program_success", "\n", 0, kProgress + "Successful.\n" + pause,
       testsupport::StandardInput::terminal},
      {"program_quiet_success", "", 0, "Successful.\n"},
      {"program_quiet_success", "\n", 0, "Successful.\n", testsupport::StandardInput::terminal},
      {"program_failure", "\n", 255,
       kProgress + "Initial value of Indexing.State (9) is unknown\nFailed\n"},
      {"program_failure", "\n", 255,
       kProgress + "Initial value of Indexing.State (9) is unknown\nFailed\n" + pause,
       testsupport::StandardInput::terminal},
      {"program_engine_error", "", 255,
       "Opening File\nStatus -60 90071\n/d/ACCOUNTS.DBF\n" + std::string(enoent) + "\nFailed\n"},
      {"program_throws", "", 255, "Reindexing @Vorlane tables\n"},
      {"program_fp_invalid", "", 0, "Successful.\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunProgram(c.child, c.input, "en_US.UTF-8", c.kind);
    EXPECT_FALSE(r.timed_out) << c.child;
    EXPECT_EQ(c.exit_code, r.exit_code) << c.child;
    EXPECT_EQ("", r.out) << c.child;
    EXPECT_EQ(c.err, r.err) << c.child;
  }
}

TEST(Program, SpeaksTheUsersLanguage) {
  const std::string german =
      "Neuindizierung der @Vorlane-Tabellen\n    accounts.dbf\n        Tabelle wird verdichtet\n"
      "        50%\n        100%\nSuccessful.\nZum Fortfahren die Eingabetaste drücken.";
  // Austrian German and German without a country have no file of their own: the German one serves.
  for (const char* locale : {"de_DE.UTF-8", "de_AT.UTF-8", "de"}) {
    const auto r =
        RunProgram("program_success", "\n", locale, testsupport::StandardInput::terminal);
    EXPECT_EQ(0, r.exit_code) << locale;
    EXPECT_EQ(german, r.err) << locale;
  }
  // A language without a message file reads English, never keys.
  const std::string english = kProgress + "Successful.\nPress 'Enter' to continue.";
  for (const char* locale : {"en_GB.UTF-8", "fr_FR.UTF-8", "C", "pt_BR"}) {
    const auto r =
        RunProgram("program_success", "\n", locale, testsupport::StandardInput::terminal);
    EXPECT_EQ(0, r.exit_code) << locale;
    EXPECT_EQ(english, r.err) << locale;
  }
}

// Without any message file beside the program or in its installation's share directory, the texts
// built into the program are English.
TEST(Program, SpeaksEnglishWithoutMessageFiles) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::copy_file(SelfPath(), dir / "bin/test_app_copy");
  for (const char* locale : {"de_DE.UTF-8", "en_US.UTF-8"}) {
    const auto r = testsupport::run_process({dir / "bin/test_app_copy", "--child=program_success"},
                                            "", {}, {std::string("LC_ALL=") + locale});
    EXPECT_EQ(0, r.exit_code) << locale;
    EXPECT_EQ(kProgress + "Successful.\n", r.err) << locale;
  }
  // The installation's share directory is found from the program's own: <prefix>/bin/../share/...
  std::filesystem::create_directories(dir / "share/keldrane-reindex");
  std::filesystem::copy_file(testsupport::source_dir() + "/messages/msg0407.txt",
                             dir / "share/keldrane-reindex/msg0407.txt");
  const auto r = testsupport::run_process({dir / "bin/test_app_copy", "--child=program_success"},
                                          "", {}, {"LC_ALL=de_DE.UTF-8"});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(0u, r.err.find("Neuindizierung der @Vorlane-Tabellen\n")) << r.err;
}

TEST(Program, FindsItsDirectoryBehindALongPath) {
  // A program path far longer than the first buffer of 262 characters.
  testsupport::TempDir dir;
  std::string deep = dir.path();
  for (int i = 0; i < 8; ++i) deep += "/" + std::string(60, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  std::filesystem::copy_file(SelfPath(), deep + "/test_app_copy");
  testsupport::Child child("program_directory");
  child.expect(testsupport::binary_dir());
  EXPECT_EQ(0, child.wait());
  const auto r = testsupport::run_process({deep + "/test_app_copy", "--child=program_directory"});
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(deep + "\n", r.out);
}

TEST(Program, ModulePathAsksForMoreRoomWhenCut) {
  TestProgram program;
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(4u, program.ModulePath(small, sizeof small));
  EXPECT_EQ('\0', small[0]);
  char full[4096];
  const std::size_t length = program.ModulePath(full, sizeof full);
  EXPECT_EQ(SelfPath(), std::string(full, length));
}

TEST(Program, ProductVersionIsTheCompiledInVersion) {
  TestProgram program;
  Corvel::VersionParts expected{};
  ASSERT_TRUE(Corvel::ParseVersion(KELDRANE_VERSION, &expected));
  EXPECT_EQ(expected, program.ProductVersion());
  EXPECT_EQ(expected, program.ProductVersion());
  EXPECT_EQ(-1, program.PlatformQuery1());
  EXPECT_EQ(0, program.PlatformQuery2() + program.PlatformQuery3());
}

TEST(ParseVersion, AcceptsOneToFourParts) {
  const struct {
    const char* text;
    bool ok;
    Corvel::VersionParts parts;
  } cases[] = {
      {"2.7.2.0", true, {2, 7, 2, 0}},
      {"3.1", true, {3, 1, 0, 0}},
      {"65535.0.0.1", true, {65535, 0, 0, 1}},
      {"65536", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1..2", false, {}},
      {"", false, {}},
      {"1.2-beta", false, {}},
  };
  for (const auto& c : cases) {
    Corvel::VersionParts parts{9, 9, 9, 9};
    EXPECT_EQ(c.ok, Corvel::ParseVersion(c.text, &parts)) << c.text;
    const Corvel::VersionParts unchanged = {9, 9, 9, 9};
    EXPECT_EQ(c.ok ? c.parts : unchanged, parts) << c.text;
  }
}

TEST(Program, NoDirectoryWhenTheProgramPathCannotBeFound) {
  TestProgram program;
  Corvel::theProgram = &program;
  plat_test_fail_call(1, PlatErr::other, true);  // every attempt fails, whatever the buffer
  const std::string directory = Corvel::ProgramDirectory();
  EXPECT_TRUE(plat_test_fault_fired());
  Corvel::theProgram = nullptr;
  EXPECT_EQ("", directory);
}
