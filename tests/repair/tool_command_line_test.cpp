// The repair tool as a Linux user meets it: the real executable, its command line, its languages,
// where its output goes, and the refusals that must leave the database exactly as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "repair/repair_support.h"
#include "support/test_support.h"

using repairtest::screenLines;
using repairtest::snapshot;
using testsupport::ProcessResult;
using testsupport::StandardInput;
using testsupport::TempDir;

namespace {

// Everything below a directory, by relative path: file bytes, and a mark for each directory.
std::map<std::string, std::string> treeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    tree[rel] = e.is_directory() ? std::string("<dir>") : testsupport::read_file(e.path().string());
  }
  return tree;
}

bool hasStarredKey(const std::string& err) {
  for (const std::string& line : screenLines(err)) {
    if (line.find_first_not_of(' ') != std::string::npos &&
        line[line.find_first_not_of(' ')] == '*')
      return true;
  }
  return false;
}

class ToolCommandLine : public ::testing::Test {
 protected:
  void make(std::vector<std::string> options = {"--accounts", "20", "--logs", "40", "--seed",
                                                "4"}) {
    ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(dir.path(), options));
  }

  ProcessResult run(const std::vector<std::string>& args, const std::string& cwd,
                    std::vector<std::string> env = {"LANG=C"}) {
    std::vector<std::string> argv = {repairtest::tool("keldrane-reindex")};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_process(argv, "", cwd, env, StandardInput::pipe, 300);
  }

  TempDir dir;
  std::string db = dir / "@Vorlane";
};

// Each option or operand the tool does not take is refused with the texts Linux tools use and
// status 2, before the database is opened: nothing in it changes, nothing is created.
TEST_F(ToolCommandLine, AWrongCommandLineIsRefusedAndTouchesNothing) {
  make();
  const auto before = treeOf(dir.path());
  const struct {
    std::vector<std::string> args;
    const char* first;
  } cases[] = {
      {{"--dry-run"}, "keldrane-reindex: unrecognized option '--dry-run'"},
      {{"-v"}, "keldrane-reindex: invalid option -- 'v'"},
      {{"-n", "."}, "keldrane-reindex: invalid option -- 'n'"},
      {{".", "--verify"}, "keldrane-reindex: unrecognized option '--verify'"},
      {{"--quiet", "."}, "keldrane-reindex: option '--quiet' is only for --check"},
      {{"--help=all"}, "keldrane-reindex: option '--help' doesn't allow an argument"},
      {{".", "@Vorlane"}, "keldrane-reindex: extra operand '@Vorlane'"},
      {{"--", ".", "-v"}, "keldrane-reindex: extra operand '-v'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const ProcessResult r = run(c.args, dir.path());
    EXPECT_EQ(2, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(std::string(c.first) + "\nTry 'keldrane-reindex --help' for more information.\n",
              r.err);
    EXPECT_EQ(before, treeOf(dir.path()));
  }
}

// Help asked for is an answer: on standard output with status 0, for every tool. A wrong command
// line of the sample generator is an error on standard error.
TEST_F(ToolCommandLine, HelpOfEveryToolGoesToStandardOutput) {
  const struct {
    const char* tool;
    const char* usage;
  } tools[] = {
      {"keldrane-reindex", "Usage: keldrane-reindex [OPTION]... [DIR]\n"},
      {"cdxcheck", "Usage: cdxcheck [--fresh] TABLE [INDEX]\n"},
      {"mkvorlane", "usage: mkvorlane [--accounts N]"},
  };
  for (const auto& t : tools) {
    SCOPED_TRACE(t.tool);
    const ProcessResult r = testsupport::run_process({repairtest::tool(t.tool), "--help"});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0u, r.out.find(t.usage)) << r.out;
  }
  const ProcessResult r = testsupport::run_process({repairtest::tool("mkvorlane"), "--frobnicate"});
  EXPECT_EQ(2, r.exit_code);
  EXPECT_EQ("", r.out);
  EXPECT_NE(std::string::npos, r.err.find("Try 'mkvorlane --help' for more information.\n"))
      << r.err;
}

// DIR is the directory that holds @Vorlane or @Vorlane itself, spelled in any case, absolute or
// relative; the run may start anywhere.
TEST_F(ToolCommandLine, DirOrTheDatabaseItselfIsRepairedFromAnywhere) {
  TempDir elsewhere;
  const struct {
    std::vector<std::string> args;
    std::string cwd;
  } cases[] = {
      {{dir.path()}, elsewhere.path()}, {{db}, elsewhere.path()},  {{dir / "@VORLANE"}, "/"},
      {{"@vorlane/"}, dir.path()},      {{"--", "."}, dir.path()}, {{}, dir.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    testsupport::remove_tree(db);
    make();
    const ProcessResult r = run(c.args, c.cwd);
    EXPECT_EQ(0, r.exit_code) << r.err;
    const std::vector<std::string> lines = screenLines(r.err);
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_EQ("The changes of this repair are listed in " + db + "/reindex.log",
              lines[lines.size() - 2]);
    EXPECT_EQ("Successful.", lines.back());
    EXPECT_EQ(0, repairtest::readState(db));
    EXPECT_TRUE(testsupport::file_exists(db + "/logs.cdx"));
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()))
        << "nothing is written where the run starts";
  }
}

TEST_F(ToolCommandLine, ADirectoryWithoutTheDatabaseGetsOneLine) {
  TempDir empty;
  std::filesystem::create_directory(empty / "other");
  for (const std::string& arg : {empty.path(), empty / "other", empty / "missing"}) {
    SCOPED_TRACE(arg);
    const ProcessResult r = run({arg}, empty.path());
    EXPECT_EQ(255, r.exit_code);
    EXPECT_EQ(
        "Reindexing @Vorlane tables\nThere is no database directory " + arg + "/@Vorlane\nFailed\n",
        r.err);
    EXPECT_EQ((std::map<std::string, std::string>{{"other", "<dir>"}}), treeOf(empty.path()));
  }
}

// Every locale reads: a language without a message file is shown in English, a country without one
// in its language, and no text is ever a raw key.
TEST_F(ToolCommandLine, EveryLocaleReads) {
  const struct {
    const char* variable;
    const char* caption;
  } cases[] = {
      {"LANG=en_GB.UTF-8", "Reindexing @Vorlane tables"},
      {"LANG=fr_FR.UTF-8", "Reindexing @Vorlane tables"},
      {"LC_ALL=de_AT.UTF-8", "Neuindizierung der @Vorlane-Tabellen"},
      {"LC_MESSAGES=de", "Neuindizierung der @Vorlane-Tabellen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    testsupport::remove_tree(db);
    make();
    const ProcessResult r = run({}, dir.path(), {"LANG=", "LC_ALL=", "LC_MESSAGES=", c.variable});
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(0u, r.err.find(std::string(c.caption) + "\n")) << r.err;
    EXPECT_FALSE(hasStarredKey(r.err)) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("Unable to open")) << r.err;
  }
}

// The program alone, without any message file beside it or in an installation: English.
TEST_F(ToolCommandLine, WithoutMessageFilesTheProgramSpeaksEnglish) {
  make();
  TempDir alone;
  std::filesystem::copy_file(repairtest::tool("keldrane-reindex"), alone / "keldrane-reindex");
  for (const char* locale : {"LANG=de_DE.UTF-8", "LANG=en_US.UTF-8"}) {
    SCOPED_TRACE(locale);
    const ProcessResult r =
        testsupport::run_process({alone / "keldrane-reindex", dir.path()}, "", "/",
                                 {"LC_ALL=", locale}, StandardInput::pipe, 300);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(0u, r.err.find("Reindexing @Vorlane tables\n")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("\n        Compacting table\n")) << r.err;
    EXPECT_FALSE(hasStarredKey(r.err)) << r.err;
  }
}

// Nobody can press Enter on a pipe: a run whose standard input stays open ends as soon as the
// repair has, instead of waiting.
TEST_F(ToolCommandLine, AnOpenPipeOnStandardInputDoesNotDelayTheEnd) {
  make();
  const ProcessResult r =
      testsupport::run_process({repairtest::tool("keldrane-reindex")}, "", dir.path(), {"LANG=C"},
                               StandardInput::open_pipe, 300);
  EXPECT_FALSE(r.timed_out) << "the run waited for input that nobody sends";
  EXPECT_EQ(0, r.exit_code) << r.err;
  EXPECT_EQ(r.err.size() - std::strlen("Successful.\n"), r.err.rfind("Successful.\n"));
  // On a terminal it still waits for Enter.
  testsupport::remove_tree(db);
  make();
  const ProcessResult t =
      testsupport::run_process({repairtest::tool("keldrane-reindex")}, "\n", dir.path(), {"LANG=C"},
                               StandardInput::terminal, 300);
  EXPECT_EQ(0, t.exit_code) << t.err;
  EXPECT_EQ(t.err.size() - std::strlen("Successful.\nPress 'Enter' to continue."),
            t.err.rfind("Successful.\nPress 'Enter' to continue."));
}

// Standard error into a file (a log): plain lines, a caption then at most one line per tenth, and
// no carriage return anywhere.
TEST_F(ToolCommandLine, StandardErrorInAFileHoldsPlainLines) {
  make({"--accounts", "200", "--logs", "1000", "--seed", "5", "--bad-memos", "2"});
  TempDir logs;
  const std::string log = logs / "console.log";
  const ProcessResult r = testsupport::run_process(
      {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", repairtest::tool("keldrane-reindex"), log}, "",
      dir.path(), {"LANG=C"}, StandardInput::pipe, 300);
  EXPECT_EQ(0, r.exit_code);
  const std::string text = testsupport::read_file(log);
  EXPECT_EQ(std::string::npos, text.find('\r'));
  EXPECT_EQ(text.size() - std::strlen("\nSuccessful.\n"), text.rfind("\nSuccessful.\n"));
  // Each of the six steps with a bar: its caption, then its percentages rising by tenths, each
  // once.
  int steps = 0;
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  const auto progressLine = [](const std::string& line) {
    return line == "        Compacting table" || line == "        Installing compacted table" ||
           line == "        Building new index file" || line == "    accounts.dbf" ||
           line == "    logs.dbf";
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > 200) ADD_FAILURE() << "a line of " << lines[i].size() << " characters";
    if (!progressLine(lines[i]) || lines[i].ends_with(".dbf")) continue;
    // Its percentages follow, with messages between them, up to the next progress line.
    int last = -1;
    for (std::size_t j = i + 1; j < lines.size() && !progressLine(lines[j]); ++j) {
      const bool percentLine = lines[j].starts_with("        ") && lines[j].ends_with("%");
      if (!percentLine) continue;
      const int percent = std::stoi(lines[j].substr(8));
      EXPECT_EQ(0, percent % 10) << lines[j];
      EXPECT_GT(percent, last) << lines[j];
      last = percent;
    }
    if (last == 100) ++steps;
  }
  EXPECT_EQ(6, steps) << text;
}

// A run that refuses before its first step changes nothing at all: every file byte for byte as it
// was and no file created, indexing.dbf included. The reason is named.
TEST_F(ToolCommandLine, ARefusalBeforeTheFirstStepCreatesNothing) {
  TempDir temp;
  testsupport::write_file(temp / "plain", "a file, not a directory");
  const struct {
    const char* what;
    std::vector<std::string> env;
    const char* readOnly;  // a table file made read-only, or null
    std::string line;      // the reason, as shown
  } cases[] = {
      {"read-only logs.dbf", {}, "logs.dbf", ""},
      {"missing temporary directory",
       {"TEMP=" + (temp / "missing"), "TMP=" + (temp / "missing"), "TMPDIR=" + (temp / "missing")},
       nullptr,
       "Temporary files cannot be created in " + (temp / "missing") +
           ": No such file or directory"},
      {"temporary directory is a file",
       {"TEMP=", "TMP=", "TMPDIR=" + (temp / "plain")},
       nullptr,
       "Temporary files cannot be created in " + (temp / "plain") + ": Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::filesystem::exists(db)) {
      for (const auto& e : std::filesystem::directory_iterator(db)) {
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
      }
    }
    testsupport::remove_tree(db);
    make();
    if (c.readOnly != nullptr) {
      std::filesystem::permissions(db + "/" + c.readOnly,
                                   std::filesystem::perms::owner_write |
                                       std::filesystem::perms::group_write |
                                       std::filesystem::perms::others_write,
                                   std::filesystem::perm_options::remove);
    }
    const auto before = treeOf(dir.path());
    std::vector<std::string> env = {"LANG=C"};
    env.insert(env.end(), c.env.begin(), c.env.end());
    const ProcessResult r = run({}, dir.path(), env);
    EXPECT_EQ(255, r.exit_code) << r.err;
    EXPECT_EQ(before, treeOf(dir.path())) << r.err;
    const std::vector<std::string> lines = screenLines(r.err);
    ASSERT_GE(lines.size(), 3u) << r.err;
    EXPECT_EQ("Failed", lines.back());
    if (!c.line.empty()) {
      EXPECT_EQ((std::vector<std::string>{"Reindexing @Vorlane tables", c.line, "Failed"}), lines);
    }
  }
  for (const auto& e : std::filesystem::directory_iterator(db)) {
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

// A table the engine refuses to open ("File is not a Data File", -200) is named as it is on disk,
// never by the engine's upper-cased name, which is no path an operator could find.
TEST_F(ToolCommandLine, ADamagedTableIsNamedAsItIsOnDisk) {
  make();
  std::string bytes = testsupport::read_file(db + "/logs.dbf");
  bytes[10] = bytes[11] = '\0';  // a record length of 0
  testsupport::write_file(db + "/logs.dbf", bytes);
  const auto before = treeOf(dir.path());
  const ProcessResult r = run({}, dir.path());
  EXPECT_EQ(255, r.exit_code);
  EXPECT_NE(std::string::npos, r.err.find("\nFile is not a Data File: its record length is 0\n")) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("\n" + db + "/logs.dbf\n")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("VORLANE")) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("LOGS.DBF")) << r.err;
  EXPECT_EQ(before, treeOf(dir.path()));
}

// A file system too full for the copy of the largest table: refused before anything is written. The
// database lies on a small file system of its own, mounted for the test (root only).
TEST_F(ToolCommandLine, AFullDiskIsFoundBeforeTheFirstStep) {
  const std::string mnt = dir / "small";
  std::filesystem::create_directory(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a file system here";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mnt};
  ASSERT_NO_FATAL_FAILURE(
      repairtest::makeSample(mnt, {"--accounts", "50", "--logs", "600", "--seed", "2"}));
  const std::string smallDb = mnt + "/@Vorlane";
  const std::uint64_t logsBytes = std::filesystem::file_size(smallDb + "/logs.dbf") +
                                  std::filesystem::file_size(smallDb + "/logs.fpt");
  // Fill the file system until less than the logs table is free.
  struct statvfs info {};
  ASSERT_EQ(0, ::statvfs(mnt.c_str(), &info));
  const std::uint64_t freeBytes = std::uint64_t{info.f_bavail} * info.f_frsize;
  ASSERT_GT(freeBytes, logsBytes);
  testsupport::write_file(mnt + "/filler", std::string(freeBytes - logsBytes / 2, 'x'));
  ASSERT_EQ(0, ::statvfs(mnt.c_str(), &info));
  const std::uint64_t left = std::uint64_t{info.f_bavail} * info.f_frsize;
  ASSERT_LT(left, logsBytes);

  const auto before = treeOf(smallDb);
  const ProcessResult r = run({mnt}, dir.path());
  EXPECT_EQ(255, r.exit_code) << r.err;
  EXPECT_EQ(
      (std::vector<std::string>{"Reindexing @Vorlane tables",
                                "There is not enough free space in " + smallDb +
                                    " for the repair: it needs about " + std::to_string(logsBytes) +
                                    " bytes, " + std::to_string(left) + " are free",
                                "Failed"}),
      screenLines(r.err));
  EXPECT_EQ(before, treeOf(smallDb));
}

// The account could not be written in full (here: it reaches the largest file the process may
// write, mid-line): the run's last word says so instead of pointing at it, and the next run notes
// in the account that the one before is incomplete.
TEST_F(ToolCommandLine, AnIncompleteAccountIsNamedAndNotedByTheNextRun) {
  make();
  // An account from earlier runs, larger than any table, so that only the account meets the limit.
  std::string earlier;
  while (earlier.size() < 200000)
    earlier += "2026-01-01 00:00:00 keldrane-reindex 2.7.2.0: run started at state 0\n";
  earlier += "Successful.\n";
  testsupport::write_file(db + "/reindex.log", earlier);
  const std::uint64_t limit = earlier.size() + 30;
  ProcessResult r = testsupport::run_process(
      {"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " \"$0\"",
       repairtest::tool("keldrane-reindex")},
      "", dir.path(), {"LANG=C"}, StandardInput::pipe, 300);
  EXPECT_EQ(0, r.exit_code) << r.err;
  const std::string account = db + "/reindex.log";
  std::vector<std::string> lines = screenLines(r.err);
  ASSERT_GE(lines.size(), 3u) << r.err;
  EXPECT_EQ("Successful.", lines.back());
  EXPECT_EQ("The account of this repair in " + account + " is incomplete: File too large",
            lines[lines.size() - 2]);
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                          "Warning: the account of this repair cannot be written to " + account +
                              ": File too large"));
  EXPECT_EQ(std::string::npos, r.err.find("are listed in")) << r.err;
  const std::string cut = testsupport::read_file(account);
  ASSERT_EQ(limit, cut.size());
  EXPECT_EQ(earlier, cut.substr(0, earlier.size()));
  EXPECT_NE('\n', cut.back()) << "the account stops mid-line";

  r = run({}, dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  lines = screenLines(r.err);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ("The changes of this repair are listed in " + account, lines[lines.size() - 2]);
  const std::string next = testsupport::read_file(account);
  ASSERT_EQ(cut, next.substr(0, cut.size()));
  const std::string added = next.substr(cut.size());
  ASSERT_EQ('\n', added.front()) << "the cut line is ended first";
  const std::size_t header = added.find('\n', 1);
  ASSERT_NE(std::string::npos, header);
  EXPECT_NE(std::string::npos, added.substr(1, header).find(" keldrane-reindex " KELDRANE_VERSION
                                                            ": run started at state 0"));
  EXPECT_EQ(header + 1,
            added.find("the account of the previous run is incomplete: it does not end with "
                       "\"Successful.\" or \"Failed\"\n"));
  EXPECT_EQ(added.size() - std::strlen("\nSuccessful.\n"), added.rfind("\nSuccessful.\n"));

  // That account is whole: the run after it notes nothing.
  r = run({}, dir.path());
  EXPECT_EQ(0, r.exit_code) << r.err;
  const std::string third = testsupport::read_file(account).substr(next.size());
  EXPECT_EQ(std::string::npos, third.find("previous run is incomplete")) << third;
}

}  // namespace
