// The console as the operator sees it: the exact bytes of the progress display on standard error,
// questions and the pause answered through a pipe on standard input, and nothing on standard output.
// Each case runs a child copy of this test program that drives a console session by a small script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cmd_line_progress_display.h"
#include "app/cmd_session.h"
#include "app/map_text_implementation.h"
#include "app/progress_display.h"
#include "support/test_support.h"

namespace {

// The console session without the engine: console, system errors and message database.
class ConsoleSession : public Corvel::CmdSession, public MapTextImplementation {
 public:
  // The bar as on a terminal, whatever standard error is here (a pipe), unless a script asks for
  // lines.
  ConsoleSession(std::uint16_t language, const std::string& directory) : MapTextImplementation(language) {
    SetProgressStyle(CmdLineProgressDisplay::Style::bar);
    LoadMessageDatabase(directory);
  }
  int Run() override { return 0; }
};

std::string Bar(int hashes) { return std::string(static_cast<std::size_t>(hashes), '#') + " " + std::to_string(hashes * 5) + "%  \r"; }
std::string Clear(int hashes) { return std::string(static_cast<std::size_t>(hashes) + 1, ' ') + "       \r"; }

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Runs the script in a child; args[0] is the message directory, args[1] the language in hex.
testsupport::ProcessResult RunConsole(const std::vector<std::string>& script, const std::string& input = {},
                                      const std::string& language = "0409",
                                      const std::string& directory = testsupport::binary_dir()) {
  std::vector<std::string> argv = {SelfPath(), "--child=console", directory, language};
  argv.insert(argv.end(), script.begin(), script.end());
  return testsupport::run_process(argv, input);
}

}  // namespace

// Commands: lines (draw steps as lines; before begin), begin=CAPTION, heading=T, item=T, detail=T,
// start=N, step, steps=N, pos=N, stop, pause, message=T (the session's WriteMessage),
// ask=FIRST,SECOND,QUESTION (writes "<true>" or "<false>" after the answer).
TEST_CHILD(console) {
  (void)channel;  // the script comes as arguments; standard output must stay empty
  ConsoleSession session(static_cast<std::uint16_t>(std::stoul(args.at(1), nullptr, 16)), args.at(0));
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& cmd = args[i];
    const std::size_t eq = cmd.find('=');
    const std::string verb = cmd.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : cmd.substr(eq + 1);
    if (verb == "lines") {
      session.SetProgressStyle(CmdLineProgressDisplay::Style::lines);
      continue;
    }
    if (verb == "begin") {
      session.BeginProgress(value.c_str());
      continue;
    }
    if (verb == "message") {
      session.WriteMessage(value.c_str(), nullptr);
      continue;
    }
    if (verb == "ask") {
      const std::size_t c1 = value.find(',');
      const std::size_t c2 = value.find(',', c1 + 1);
      const bool answer = session.Ask(std::stoi(value.substr(0, c1)), std::stoi(value.substr(c1 + 1, c2 - c1 - 1)),
                                      value.substr(c2 + 1).c_str());
      std::fputs(answer ? "<true>" : "<false>", stderr);
      continue;
    }
    if (session.GetProgressDisplay() == nullptr) session.BeginProgress("");
    Corvel::Session::ProgressDisplay* d = session.GetProgressDisplay();
    bool ok = true;
    if (verb == "heading") ok = d->Heading(value.c_str());
    if (verb == "item") ok = d->Item(value.c_str());
    if (verb == "detail") ok = d->Detail(value.c_str());
    if (verb == "start") ok = d->Start(std::stoi(value));
    if (verb == "step") ok = d->Step();
    if (verb == "steps") {
      for (int n = std::stoi(value); n > 0; --n) ok = d->Step() && ok;
    }
    if (verb == "pos") ok = d->SetPosition(std::stoi(value));
    if (verb == "stop") ok = d->Stop();
    if (verb == "pause") ok = d->Pause();
    if (!ok) return 3;
  }
  return 0;
}

TEST(ProgressDisplay, WritesExactBytesOnStandardError) {
  // The first step draws the empty bar; then one redraw each time the twentieth part changes.
  std::string thousand;
  for (int k = 0; k <= 20; ++k) thousand += Bar(k);
  const struct {
    const char* name;
    std::vector<std::string> script;
    std::string expected;
  } cases[] = {
      {"Start(3) and three steps",
       {"begin=", "start=3", "step", "step", "step"},
       "\n" + Bar(6) + Bar(13) + Bar(20)},
      {"Start(1000) redraws only when the twentieth part changes",
       {"begin=", "start=1000", "steps=1000"},
       "\n" + thousand},
      {"Start(0) draws no bar", {"begin=", "start=0", "step", "step", "pos=5"}, "\n"},
      {"no Start draws no bar", {"begin=", "step"}, "\n"},
      {"Detail while a bar of 10 is shown",
       {"begin=", "start=2", "step", "detail=Building new index file"},
       "\n" + Bar(10) + Clear(10) + "        Building new index file\n"},
      {"lines at their indents",
       {"begin=", "heading=H", "item=accounts.dbf", "detail=D"},
       "\nH\n    accounts.dbf\n        D\n"},
      {"Stop clears and ends the bar",
       {"begin=", "start=4", "step", "stop", "step"},
       "\n" + Bar(5) + Clear(5)},
      {"Start clears a bar on screen",
       {"begin=", "start=4", "step", "start=1", "step"},
       "\n" + Bar(5) + Clear(5) + Bar(20)},
      {"an empty bar is still a bar",
       {"begin=", "start=100", "step", "item=x"},
       "\n" + Bar(0) + Clear(0) + "    x\n"},
      {"SetPosition redraws when the length changes",
       {"begin=", "start=20", "pos=10", "pos=10", "pos=20"},
       "\n" + Bar(10) + Bar(20)},
      {"steps beyond the total show a full bar",
       {"begin=", "start=1", "step", "step"},
       "\n" + Bar(20)},
      {"the step after a line draws the bar again at once",
       {"begin=", "start=1000", "steps=510", "detail=D", "step"},
       "\n" + thousand.substr(0, thousand.find(Bar(11))) + Clear(10) + "        D\n" + Bar(10)},
      {"caption translated once",
       {"begin=*Reindexing @Vorlane tables", "begin=Other"},
       "Reindexing @Vorlane tables\n"},
      // A message (an error report) never continues the bar's line: the bar is erased first, and
      // the next step draws it again below the message.
      {"a message while a bar is shown starts on a clean line",
       {"begin=", "start=4", "step", "message=Reading File", "step"},
       "\n" + Bar(5) + Clear(5) + "Reading File\n" + Bar(10)},
      {"a message without a bar is written as it is",
       {"begin=", "message=Reading File"},
       "\nReading File\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunConsole(c.script);
    EXPECT_EQ(0, r.exit_code) << c.name;
    EXPECT_EQ("", r.out) << c.name;
    EXPECT_EQ(c.expected, r.err) << c.name;
  }
}

// Where nobody watches (a log file, a pipe) a step is written as lines: one per tenth reached, at
// the indent of a detail line, never a carriage return.
TEST(ProgressDisplay, WritesLinesForAFileOrAPipe) {
  std::string thousand;
  for (int k = 0; k <= 10; ++k) thousand += "        " + std::to_string(k * 10) + "%\n";
  const struct {
    const char* name;
    std::vector<std::string> script;
    std::string expected;
  } cases[] = {
      {"Start(3) and three steps",
       {"lines", "begin=", "start=3", "step", "step", "step"},
       "\n        30%\n        60%\n        100%\n"},
      {"Start(1000): a line per tenth, eleven in all",
       {"lines", "begin=", "start=1000", "steps=1000"},
       "\n" + thousand},
      {"Start(0) writes no line", {"lines", "begin=", "start=0", "step", "pos=5"}, "\n"},
      {"lines and messages between steps repeat no tenth",
       {"lines", "begin=", "start=10", "steps=5", "detail=D", "message=M", "step", "steps=4"},
       "\n        10%\n        20%\n        30%\n        40%\n        50%\n        D\nM\n        "
       "60%\n"
       "        70%\n        80%\n        90%\n        100%\n"},
      {"a new Start begins again",
       {"lines", "begin=", "start=2", "steps=2", "start=2", "step"},
       "\n        50%\n        100%\n        50%\n"},
      {"going back writes nothing",
       {"lines", "begin=", "start=10", "pos=5", "pos=2", "pos=6"},
       "\n        50%\n        60%\n"},
  };
  for (const auto& c : cases) {
    const auto r = RunConsole(c.script);
    EXPECT_EQ(0, r.exit_code) << c.name;
    EXPECT_EQ("", r.out) << c.name;
    EXPECT_EQ(c.expected, r.err) << c.name;
    EXPECT_EQ(std::string::npos, r.err.find('\r')) << c.name;
  }
}

TEST(Ask, AnswersThroughAPipe) {
  const std::string q = "Go on, yes or no?";
  const std::string invalid = " is not a valid response.\n";
  const struct {
    const char* name;
    std::string ask;
    std::string input;
    std::string expected;
  } cases[] = {
      {"first answer, mixed case between blanks", "ask=0,2,Go on", "  YeS \t\n", "Go on, yes or cancel?<false>"},
      {"prefix of the second answer", "ask=0,2,Go on", "c\n", "Go on, yes or cancel?<true>"},
      {"first answer tried first", "ask=3,1,Go on", "o\n", "Go on, ok or no?<false>"},
      {"empty lines ask again", "ask=0,1,Go on", "\n   \nN\n", q + q + q + "<true>"},
      {"invalid response", "ask=0,1,Go on", "maybe\nno\n", q + "'maybe'" + invalid + q + "<true>"},
      {"longer than the answer", "ask=0,1,Go on", "yess\ny\n", q + "'yess'" + invalid + q + "<false>"},
      {"end of input", "ask=0,1,Go on", "", q + "<false>"},
      {"end of input after an invalid answer", "ask=0,1,Go on", " x \n", q + "' x '" + invalid + q + "<false>"},
      {"last line without a line feed", "ask=0,1,Go on", "no", q + "<true>"},
      {"long line cut at 254, rest dropped", "ask=0,1,Go on", std::string(300, 'x') + "\nn\n",
       q + "'" + std::string(254, 'x') + "'" + invalid + q + "<true>"},
      {"question is never a format", "ask=0,1,100% %s %n", "y\n", "100% %s %n, yes or no?<false>"},
  };
  for (const auto& c : cases) {
    const auto r = RunConsole({c.ask}, c.input);
    EXPECT_EQ(0, r.exit_code) << c.name;
    EXPECT_EQ("", r.out) << c.name;
    EXPECT_EQ(c.expected, r.err) << c.name;
  }
}

TEST(Ask, UsesTheTranslatedAnswerWords) {
  const auto r = RunConsole({"ask=0,1,*Go on", "ask=0,1,*Go on"}, "J\nnei\n", "0407");
  EXPECT_EQ("*Go on, ja or nein?<false>*Go on, ja or nein?<true>", r.err);
}

TEST(Pause, WaitsForOneLineOrTheEndOfInput) {
  const std::string prompt = "Press 'Enter' to continue.";
  auto r = RunConsole({"begin=", "pause", "ask=0,1,Go on"}, "ignored text\nno\n");
  EXPECT_EQ("\n" + prompt + "Go on, yes or no?<true>", r.err);
  r = RunConsole({"begin=", "pause", "pause"}, "");
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("\n" + prompt + prompt, r.err);
  EXPECT_EQ("", r.out);
  r = RunConsole({"begin=", "pause"}, "", "0407");
  EXPECT_EQ("\nZum Fortfahren die Eingabetaste drücken.", r.err);
}

TEST(MessageDatabase, MissingFileWritesOneLineAndABlankLine) {
  testsupport::TempDir empty;
  const auto r = RunConsole({"begin=*Reindexing @Vorlane tables"}, "", "0409", empty.path());
  EXPECT_EQ("Unable to open Keldrane default message database.\n\n*Reindexing @Vorlane tables\n", r.err);
  EXPECT_EQ("", r.out);
}
