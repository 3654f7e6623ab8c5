// The installation as a user gets it: "cmake --install" into a fresh prefix, then the installed
// tool run from another directory finds its message databases in the prefix's share directory, and
// the manual pages render.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "repair/repair_support.h"
#include "support/test_support.h"

using testsupport::ProcessResult;
using testsupport::StandardInput;
using testsupport::TempDir;

namespace {

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Install, TheInstalledToolSpeaksFromAnywhereAndItsManualsRender) {
  TempDir prefix;
  const ProcessResult install = testsupport::run_process(
      {KELDRANE_CMAKE_COMMAND, "--install", KELDRANE_BINARY_DIR, "--prefix", prefix.path()}, "", {},
      {}, StandardInput::pipe, 300);
  ASSERT_EQ(0, install.exit_code) << install.out << install.err;

  // The tool and the index checker; the sample generator only when asked for. Message databases go
  // to the share directory, not beside the programs.
  EXPECT_EQ((std::vector<std::string>{"cdxcheck", "keldrane-reindex"}), namesIn(prefix / "bin"));
  EXPECT_EQ((std::vector<std::string>{"msg0407.txt", "msg0409.txt"}),
            namesIn(prefix / "share/keldrane-reindex"));
  EXPECT_EQ((std::vector<std::string>{"cdxcheck.1", "keldrane-reindex.1"}),
            namesIn(prefix / "share/man/man1"));

  // Run from a directory of its own, on a database elsewhere, in English and in German.
  TempDir work;
  TempDir elsewhere;
  const struct {
    const char* locale;
    const char* caption;
    const char* detail;
  } cases[] = {
      {"LANG=C", "Reindexing @Vorlane tables", "        Compacting table"},
      {"LANG=de_DE.UTF-8", "Neuindizierung der @Vorlane-Tabellen",
       "        Tabelle wird verdichtet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    testsupport::remove_tree(work / "@Vorlane");
    ASSERT_NO_FATAL_FAILURE(
        repairtest::makeSample(work.path(), {"--accounts", "20", "--logs", "40"}));
    const ProcessResult r = testsupport::run_process(
        {prefix / "bin/keldrane-reindex", work.path()}, "", elsewhere.path(),
        {"LC_ALL=", "LC_MESSAGES=", c.locale}, StandardInput::pipe, 300);
    EXPECT_EQ(0, r.exit_code) << r.err;
    EXPECT_EQ(0u, r.err.find(std::string(c.caption) + "\n")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("\n" + std::string(c.detail) + "\n")) << r.err;
    EXPECT_EQ(std::string::npos, r.err.find("\n*")) << r.err;
    const ProcessResult check = testsupport::run_process(
        {prefix / "bin/cdxcheck", work / "@Vorlane/logs.dbf"}, "", elsewhere.path());
    EXPECT_EQ(0, check.exit_code) << check.out << check.err;
  }

  // The manuals render, with the sections a user looks for.
  const struct {
    const char* page;
    std::vector<const char*> parts;
  } manuals[] = {
      {"keldrane-reindex.1",
       {"SYNOPSIS", "keldrane-reindex [OPTION]... [DIR]", "ENVIRONMENT", "LANG", "LC_ALL", "TMPDIR",
        "SEE ALSO", "cdxcheck(1)", "Back up the database first"}},
      {"cdxcheck.1",
       {"SYNOPSIS", "cdxcheck [--fresh] TABLE [INDEX]", "EXIT STATUS", "SEE ALSO",
        "keldrane-reindex(1)"}},
  };
  for (const auto& m : manuals) {
    SCOPED_TRACE(m.page);
    // Without hyphenation and justification, in plain ASCII; then read as words.
    const ProcessResult man = testsupport::run_process(
        {"/usr/bin/man", "--nh", "--nj", "-l", prefix / ("share/man/man1/" + std::string(m.page))},
        "", {}, {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80", "LANG=C", "LC_ALL=C"},
        StandardInput::pipe, 120);
    ASSERT_EQ(0, man.exit_code) << man.err;
    std::string words;
    for (const char ch : man.out) {
      const bool blank = ch == ' ' || ch == '\n' || ch == '\t';
      if (!blank)
        words += ch;
      else if (!words.empty() && words.back() != ' ')
        words += ' ';
    }
    // Rendered text: no roff requests or font escapes left in it.
    EXPECT_EQ(std::string::npos, man.out.find("\n.SH")) << man.out;
    EXPECT_EQ(std::string::npos, man.out.find("\\f")) << man.out;
    for (const char* part : m.parts)
      EXPECT_NE(std::string::npos, words.find(part)) << part << "\n" << man.out;
  }
}

}  // namespace
