// A repair killed at many moments of all four steps: after each kill every table's data still
// exists complete (in the table or in the scratch copy the state points at), and a second run ends
// with "Successful." and exactly the files of an uninterrupted run -- whose memos are those of the
// source, block types of other programs and memos of length 0 included.
//
// The moments are chosen by what the repair has written, never by time: the test reads the tool's
// standard error as it comes and sends SIGKILL once the chosen progress line and bar position appear.
//
// The account of the repair (reindex.log) differs from run to run (its times, the runs it holds), so
// it is compared on its own: read as a whole, every compaction that it shows completed names each
// change of its table exactly once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "repair/account_support.h"
#include "repair/kill_support.h"
#include "repair/repair_support.h"
#include "repair/typed_memo_fixture.h"
#include "support/test_support.h"

extern char** environ;

using repairtest::KillResult;
using repairtest::readTable;
using repairtest::runAndKill;
using repairtest::snapshot;
using repairtest::TableImage;
using testsupport::TempDir;

namespace {

struct KillPoint {
  const char* line;  // a progress line of the step
  int occurrence;    // its n-th appearance
  const char* bar;   // then this progress line (standard error is a pipe: a line per tenth)
};

// Every step at its start, in its middle and at its end, and both index builds; then the clean-up
// after the last build and the pause after "Successful.". The install's bar runs while it checks
// the scratch table; at 100 % it copies the files in blocks.
const KillPoint kKillPoints[] = {
    {"Compacting table\n", 1, " 0%\n"},
    {"Compacting table\n", 1, " 60%\n"},
    {"Installing compacted table\n", 1, " 40%\n"},
    {"Building new index file\n", 1, " 50%\n"},
    {"Building new index file\n", 1, " 100%\n"},
    {"Compacting table\n", 2, " 10%\n"},
    {"Compacting table\n", 2, " 100%\n"},
    {"Installing compacted table\n", 2, " 10%\n"},
    {"Installing compacted table\n", 2, " 90%\n"},
    {"Installing compacted table\n", 2, " 100%\n"},  // the block copy, after its check
    {"Building new index file\n", 2, " 30%\n"},
    {"Building new index file\n", 2, " 100%\n"},
    {"Reindexing @Vorlane tables\n", 1, "Successful."},
};

TEST(InterruptedRepair, EveryKillLeavesTheDataWholeAndARerunFinishesTheJob) {
  TempDir sample;
  ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(
      sample.path(), {"--accounts", "2000", "--logs", "6000", "--seed", "5", "--bad-memos", "2"}));
  const std::string sampleDb = sample / "@Vorlane";
  // Every third readable memo of logs.dbf becomes a value of another runtime (an array, a number, a
  // date, a logical of length 0, a text with a zero byte): each kill and rerun keeps them as they
  // are.
  ASSERT_GT(repairtest::retypeMemos(sampleDb + "/logs.dbf", sampleDb + "/logs.fpt", 3), 100);
  const auto logsMemos = repairtest::afterRepair(
      repairtest::memoSlots(sampleDb + "/logs.dbf", sampleDb + "/logs.fpt"));
  const TableImage accounts = readTable(sampleDb + "/accounts.dbf");
  const TableImage logs = readTable(sampleDb + "/logs.dbf");
  ASSERT_FALSE(accounts.live.empty());
  ASSERT_FALSE(logs.live.empty());
  const accounttest::Expected accountsChanges = accounttest::expectedChanges(sampleDb, "accounts.dbf");
  const accounttest::Expected logsChanges = accounttest::expectedChanges(sampleDb, "logs.dbf");

  // The files of an uninterrupted run.
  TempDir reference;
  std::filesystem::copy(sampleDb, reference / "@Vorlane", std::filesystem::copy_options::recursive);
  ASSERT_EQ(0, repairtest::runTool(reference.path()).exit_code);
  const auto expected = snapshot(reference / "@Vorlane");
  // Every rerun must end with these files, so every one keeps each memo's type, length and bytes.
  ASSERT_EQ(logsMemos, repairtest::memoSlots(reference / "@Vorlane/logs.dbf",
                                             reference / "@Vorlane/logs.fpt"));

  std::vector<int> statesSeen;
  for (const KillPoint& point : kKillPoints) {
    const std::string where = std::string(point.line) + "#" + std::to_string(point.occurrence) + point.bar;
    SCOPED_TRACE(where);
    TempDir run;
    const std::string db = run / "@Vorlane";
    std::filesystem::copy(sampleDb, db, std::filesystem::copy_options::recursive);
    const KillResult kill = runAndKill(run.path(), point.line, point.occurrence, point.bar);
    ASSERT_TRUE(kill.killed) << kill.err;

    // Nothing lost: each table's records are in the table, or complete in the scratch copy that
    // the recorded state says is the one to install.
    long state = repairtest::readState(db);
    if (state == -1000) state = 0;  // killed before indexing.dbf had its first record
    statesSeen.push_back(static_cast<int>(state));
    const TableImage scratch = readTable(repairtest::findFile(db, "reindex.dbf"));
    const TableImage accountsNow = readTable(db + "/accounts.dbf");
    const TableImage logsNow = readTable(db + "/logs.dbf");
    EXPECT_EQ(accounts.live, state == 1 ? scratch.live : accountsNow.live) << "state " << state;
    EXPECT_EQ(logs.live, state == 3 ? scratch.live : logsNow.live) << "state " << state;

    const testsupport::ProcessResult rerun = repairtest::runTool(run.path());
    EXPECT_EQ(0, rerun.exit_code) << rerun.err;
    EXPECT_NE(std::string::npos, rerun.err.find("Successful.\n")) << rerun.err;
    const auto now = snapshot(db);
    std::string differing;
    for (const auto& [name, bytes] : expected) {
      if (name == "reindex.log") continue;
      const auto it = now.find(name);
      if (it == now.end() || it->second != bytes) differing += " " + name;
    }
    for (const auto& entry : now) {
      if (expected.count(entry.first) == 0) differing += " +" + entry.first;
    }
    EXPECT_EQ("", differing) << "files that differ from those of an uninterrupted run";

    const auto account = accounttest::lines(now.count("reindex.log") ? now.at("reindex.log") : "");
    EXPECT_FALSE(account.empty());
    if (!account.empty()) {
      EXPECT_EQ("Successful.", account.back());
    }
    // A compaction repeated over the same source names the same changes again; one that runs after
    // the table was installed (a new run after a finished one) finds nothing left to change.
    int completed[2] = {0, 0};
    for (const accounttest::Section& section : accounttest::compactions(account)) {
      if (section.summary.empty()) continue;  // cut off by the kill
      const bool isAccounts = section.table == "accounts.dbf";
      const accounttest::Expected& e = isAccounts ? accountsChanges : logsChanges;
      if (completed[isAccounts ? 0 : 1]++ > 0 && section.changes.empty()) continue;
      EXPECT_EQ(e.changes, section.changes) << section.table;
      EXPECT_EQ(accounttest::summary(section.table, e), section.summary);
    }
    EXPECT_LE(1, completed[0]) << "completed compactions of accounts.dbf";
    EXPECT_LE(1, completed[1]) << "completed compactions of logs.dbf";
  }
  // The kills met every state.
  for (int s = 0; s <= 3; ++s) {
    EXPECT_NE(statesSeen.end(), std::find(statesSeen.begin(), statesSeen.end(), s)) << "state " << s;
  }
}

// --- kills aimed at system calls ------------------------------------------------------------------

// Which system call of the tool a kill is aimed at: the n-th (1-based) call of `syscall` whose file
// descriptor argument `fdArg` names a file whose name ends with one of `names`.
struct CallTarget {
  long syscall;
  int fdArg;
  std::vector<std::string> names;
  int n;
};

// The path a descriptor of the process names.
std::string fdPath(pid_t pid, long fd) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec).string();
}

bool endsWithOneOf(const std::string& path, const std::vector<std::string>& names) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const std::string& n : names)
    if (lower.size() >= n.size() && lower.compare(lower.size() - n.size(), n.size(), n) == 0) return true;
  return false;
}

// Runs the tool in `cwd` under ptrace and kills it (SIGKILL) when it enters the targeted call, before
// the call does anything. True when the kill came; false when the tool ended first.
bool runAndKillAtCall(const std::string& cwd, const CallTarget& target) {
  const std::string exe = repairtest::tool("keldrane-reindex");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execv(exe.c_str(), argv);
    _exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;  // stopped at exec
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int seen = 0;
  int signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, signal) != 0) break;
    signal = 0;
    if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // a signal of the tool's own: passed on
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 || info.op != PTRACE_SYSCALL_INFO_ENTRY)
      continue;
    if (static_cast<long>(info.entry.nr) != target.syscall) continue;
    if (!endsWithOneOf(fdPath(pid, static_cast<long>(info.entry.args[target.fdArg])), target.names)) continue;
    if (++seen < target.n) continue;
    ::kill(pid, SIGKILL);
    (void)::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
  }
  ::kill(pid, SIGKILL);
  (void)::waitpid(pid, &status, 0);
  return false;
}

// Record 1's STATE field of indexing.dbf set to `bytes` (ten of them), or its record count set to 0.
void damageState(const std::string& dbDir, const std::string* bytes) {
  const std::string path = repairtest::findFile(dbDir, "indexing.dbf");
  std::string file = testsupport::read_file(path);
  ASSERT_GT(file.size(), 66u);
  if (bytes == nullptr) {
    std::memset(file.data() + 4, 0, 4);
  } else {
    const std::size_t headerLen = static_cast<std::uint8_t>(file[8]) | (static_cast<std::uint8_t>(file[9]) << 8);
    ASSERT_EQ(10u, bytes->size());
    ASSERT_GE(file.size(), headerLen + 11);
    file.replace(headerLen + 1, 10, *bytes);
  }
  testsupport::write_file(path, file);
}

// The files of a database directory but its account (which differs from run to run).
std::map<std::string, std::string> filesBut(const std::string& dir, std::set<std::string> left) {
  auto files = snapshot(dir);
  left.insert("reindex.log");
  for (const std::string& name : left) files.erase(name);
  return files;
}

// A repair killed at the install's first copy of each table and at each write of STATE, then STATE
// damaged -- blank, 0 (right- and left-aligned), 1 to 4, a letter, NUL bytes, 0xFF bytes -- or the record
// count of indexing.dbf set to 0: the next run either ends with exactly the files of an
// uninterrupted repair, or refuses and leaves every file as it found it. Numbers never lose data:
// the files decide which copy is whole; a text that is no number and a missing record 1 beside a
// scratch table are refused, and so is an install without a scratch table.
TEST(InterruptedRepair, AKillAndADamagedStateNeverLoseTheOnlyWholeCopy) {
  TempDir sample;
  ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(
      sample.path(), {"--accounts", "30", "--logs", "60", "--seed", "5", "--bad-memos", "1"}));
  const std::string sampleDb = sample / "@Vorlane";
  repairtest::writeIndexing(sampleDb, {"0"});
  TempDir reference;
  std::filesystem::copy(sampleDb, reference / "@Vorlane", std::filesystem::copy_options::recursive);
  ASSERT_EQ(0, repairtest::runTool(reference.path()).exit_code);
  const auto expected = filesBut(reference / "@Vorlane", {});

  struct Point {
    std::string what;
    CallTarget call;
  };
  std::vector<Point> points = {
      {"install of accounts.dbf, first copy", {SYS_copy_file_range, 2, {"/accounts.dbf", "/accounts.fpt"}, 1}},
      {"install of logs.dbf, first copy", {SYS_copy_file_range, 2, {"/logs.dbf", "/logs.fpt"}, 1}},
  };
  // Every write into indexing.dbf: the writes of STATE 1, 2, 3, 4 and 0 among them.
  for (int n = 1; n <= 16; ++n)
    points.push_back({"write " + std::to_string(n) + " of indexing.dbf", {SYS_pwrite64, 0, {"/indexing.dbf"}, n}});

  const std::string blank(10, ' ');
  const std::vector<std::pair<std::string, std::string>> states = {
      {"blank", blank},
      {"0", blank.substr(1) + "0"},
      {"0 left-aligned", "0" + blank.substr(1)},
      {"1", blank.substr(1) + "1"},
      {"2", blank.substr(1) + "2"},
      {"3", blank.substr(1) + "3"},
      {"4", blank.substr(1) + "4"},
      {"q", blank.substr(1) + "q"},
      {"NUL bytes", std::string(10, '\0')},
      {"0xFF bytes", std::string(10, '\xFF')},
  };

  std::set<std::map<std::string, std::string>> killedStates;  // the distinct file states the kills left
  int copyKills = 0;
  for (const Point& point : points) {
    SCOPED_TRACE(point.what);
    TempDir killed;
    std::filesystem::copy(sampleDb, killed / "@Vorlane", std::filesystem::copy_options::recursive);
    if (!runAndKillAtCall(killed.path(), point.call)) {
      EXPECT_TRUE(point.call.syscall == SYS_pwrite64) << "the copy call was never made";
      break;  // no more writes of indexing.dbf
    }
    if (point.call.syscall == SYS_copy_file_range) ++copyKills;
    // Kills within the same write of STATE leave the same files but indexing.dbf: tried once.
    if (!killedStates.insert(filesBut(killed / "@Vorlane", {"indexing.dbf"})).second) continue;
    const bool scratch = repairtest::findFile(killed / "@Vorlane", "reindex.dbf") != "";

    for (std::size_t v = 0; v <= states.size(); ++v) {
      const bool countZero = v == states.size();
      SCOPED_TRACE(countZero ? std::string("record count 0") : "STATE " + states[v].first);
      TempDir run;
      const std::string db = run / "@Vorlane";
      std::filesystem::copy(killed / "@Vorlane", db, std::filesystem::copy_options::recursive);
      ASSERT_NO_FATAL_FAILURE(damageState(db, countZero ? nullptr : &states[v].second));
      const auto before = snapshot(db);
      const testsupport::ProcessResult r = repairtest::runTool(run.path());
      // What must be refused: no number, no record 1 beside a scratch table, an install without one.
      const bool number = !countZero && v < 7;
      const bool install = number && (v == 3 || v == 5);
      const bool refuse = (!number && (!countZero || scratch)) || (install && !scratch);
      if (refuse) {
        EXPECT_EQ(255, r.exit_code) << r.err;
        EXPECT_EQ(before, snapshot(db)) << "a refusal changes nothing";
      } else {
        EXPECT_EQ(0, r.exit_code) << r.err;
        const auto now = filesBut(db, {});
        std::string differing;
        for (const auto& [name, bytes] : expected) {
          const auto it = now.find(name);
          if (it == now.end() || it->second != bytes) differing += " " + name;
        }
        for (const auto& entry : now)
          if (expected.count(entry.first) == 0) differing += " +" + entry.first;
        EXPECT_EQ("", differing) << "files that differ from those of an uninterrupted run\n" << r.err;
      }
    }
  }
  EXPECT_EQ(2, copyKills);
  // Two installs interrupted, and the files after each write of STATE (1, 2, 3, 4, 0): seven states.
  EXPECT_LE(7u, killedStates.size());
}

// The same for a logs.dbf that the compaction salvages (cut short in the middle of a record, its
// version byte without the memo bit): every kill in the steps of logs.dbf leaves its records whole
// (in the damaged table as the salvage reads it, or in the scratch copy at state 3), and a rerun
// ends with the files of an uninterrupted repair. A compaction that a kill repeats says its salvage
// again; the table that an install began is never compacted (the state says install).
TEST(InterruptedRepair, KillsDuringTheRepairOfASalvagedTableLoseNothing) {
  TempDir sample;
  ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(
      sample.path(), {"--accounts", "50", "--logs", "4000", "--seed", "9", "--bad-memos", "2"}));
  const std::string sampleDb = sample / "@Vorlane";
  {
    std::string logs = testsupport::read_file(sampleDb + "/logs.dbf");
    const std::size_t headerLen =
        static_cast<unsigned char>(logs[8]) | static_cast<unsigned char>(logs[9]) << 8;
    const std::size_t recLen =
        static_cast<unsigned char>(logs[10]) | static_cast<unsigned char>(logs[11]) << 8;
    logs.resize(headerLen + 3500 * recLen + recLen / 2);
    logs[0] = 0x03;
    testsupport::write_file(sampleDb + "/logs.dbf", logs);
  }
  const TableImage logs = readTable(sampleDb + "/logs.dbf", true);
  ASSERT_EQ(3500, logs.count);
  ASSERT_FALSE(readTable(sampleDb + "/logs.dbf").opened);

  TempDir reference;
  std::filesystem::copy(sampleDb, reference / "@Vorlane", std::filesystem::copy_options::recursive);
  ASSERT_EQ(0, repairtest::runTool(reference.path()).exit_code);
  const auto expected = snapshot(reference / "@Vorlane");
  EXPECT_EQ(logs.live, readTable(reference / "@Vorlane/logs.dbf").live);

  const KillPoint points[] = {
      {"Compacting table\n", 2, " 0%\n"},
      {"Compacting table\n", 2, " 50%\n"},
      {"Compacting table\n", 2, " 100%\n"},
      {"Installing compacted table\n", 2, " 30%\n"},
      {"Installing compacted table\n", 2, " 100%\n"},
      {"Building new index file\n", 2, " 50%\n"},
  };
  for (const KillPoint& point : points) {
    SCOPED_TRACE(std::string(point.line) + "#" + std::to_string(point.occurrence) + point.bar);
    TempDir run;
    const std::string db = run / "@Vorlane";
    std::filesystem::copy(sampleDb, db, std::filesystem::copy_options::recursive);
    const KillResult kill = runAndKill(run.path(), point.line, point.occurrence, point.bar);
    ASSERT_TRUE(kill.killed) << kill.err;
    const long state = repairtest::readState(db);
    const TableImage now = state == 3 ? readTable(repairtest::findFile(db, "reindex.dbf"))
                                      : readTable(db + "/logs.dbf", true);
    EXPECT_EQ(logs.live, now.live) << "state " << state;

    const testsupport::ProcessResult rerun = repairtest::runTool(run.path());
    EXPECT_EQ(0, rerun.exit_code) << rerun.err;
    const auto after = snapshot(db);
    std::string differing;
    for (const auto& [name, bytes] : expected) {
      if (name == "reindex.log") continue;
      const auto it = after.find(name);
      if (it == after.end() || it->second != bytes) differing += " " + name;
    }
    for (const auto& entry : after) {
      if (expected.count(entry.first) == 0) differing += " +" + entry.first;
    }
    EXPECT_EQ("", differing) << "files that differ from those of an uninterrupted run";
    // Each compaction of logs.dbf that the account shows says the salvage, once.
    const std::string account = after.count("reindex.log") ? after.at("reindex.log") : "";
    std::size_t compactions = 0;
    for (std::size_t at = 0;
         (at = account.find("logs.dbf: compacting into", at)) != std::string::npos; ++at)
      ++compactions;
    std::size_t salvages = 0;
    for (std::size_t at = 0;
         (at = account.find("logs.dbf: the header counts 4000 records", at)) != std::string::npos;
         ++at)
      ++salvages;
    std::size_t memoLines = 0;
    for (std::size_t at = 0;
         (at = account.find("the header announces no memo file; logs.fpt is used", at)) !=
         std::string::npos;
         ++at)
      ++memoLines;
    EXPECT_LE(1u, compactions);
    EXPECT_EQ(compactions, salvages) << account;
    EXPECT_EQ(compactions, memoLines) << account;
  }
}

// The path of a sort spool file the process holds open that no longer has a name on disk ("" when
// there is none): /proc shows such a file's old path followed by " (deleted)".
std::string openSpoolWithoutName(pid_t pid, const std::string& tempDir) {
  std::error_code ec;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.starts_with(tempDir + "/") && target.ends_with(" (deleted)")) return target;
  }
  return "";
}

// Sort spool files of a run killed while it builds an index: the run holds one open (the table is
// too large to sort in memory), and once killed nothing of it is left in the temporary directory.
// The table is large enough that the optimised build, too, spends long enough in the build for the
// open spool to be seen.
TEST(InterruptedRepair, AKillDuringTheIndexBuildLeavesNoTemporaryFile) {
  TempDir run;
  ASSERT_NO_FATAL_FAILURE(repairtest::makeSample(
      run.path(), {"--accounts", "10", "--logs", "100000", "--seed", "11", "--bad-memos", "0"}));
  const std::string tempDir = run / "temp";
  std::filesystem::create_directory(tempDir);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    if (!v.starts_with("TEMP=") && !v.starts_with("TMP=") && !v.starts_with("TMPDIR=")) env.emplace_back(v);
  }
  env.push_back("TEMP=" + tempDir);
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);

  int pipeFds[2];
  int inputFds[2];
  ASSERT_EQ(0, ::pipe2(pipeFds, O_CLOEXEC));
  ASSERT_EQ(0, ::pipe2(inputFds, O_CLOEXEC));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inputFds[0], 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, run.path().c_str());
  const std::string exe = repairtest::tool("keldrane-reindex");
  char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ::close(inputFds[0]);
  ASSERT_EQ(0, spawned);

  // Once the second index build (that of the large table) has begun, look for its spool after every
  // piece of output, and between pieces while the program works without writing.
  std::string err;
  std::string spool;
  const std::string build = "Building new index file\n";
  for (;;) {
    const std::size_t first = err.find(build);
    if (first != std::string::npos && err.find(build, first + 1) != std::string::npos) {
      spool = openSpoolWithoutName(pid, tempDir);
      if (!spool.empty() || err.find("Successful.") != std::string::npos) break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, 5) == 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    err.append(buffer, static_cast<std::size_t>(got));
  }
  const bool killed = ::kill(pid, SIGKILL) == 0;
  ::close(pipeFds[0]);
  ::close(inputFds[1]);
  int status = 0;
  (void)::waitpid(pid, &status, 0);
  ASSERT_TRUE(killed && WIFSIGNALED(status)) << err;
  EXPECT_NE("", spool) << "the index build spilled to a spool file that had no name\n" << err;
  EXPECT_TRUE(std::filesystem::is_empty(tempDir)) << "left behind in " << tempDir;
  for (const auto& entry : std::filesystem::directory_iterator(run / "@Vorlane")) {
    const std::string name = entry.path().filename();
    EXPECT_FALSE(name.starts_with("temp") || name.starts_with("TEMP")) << name;
  }
}

}  // namespace
