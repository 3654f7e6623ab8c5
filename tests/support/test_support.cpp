/*
 * Gives tests a private temporary folder, whole-file reads and writes, page-cache probes, paths
 * into the test data and build tree, and two ways to run another process. A Child re-executes this
 * same test binary with --child=name, and main then runs the function registered under that name
 * instead of the tests; parent and child trade newline-ended lines over pipes, the child through
 * ChildChannel on its standard input and output. run_process runs any program instead, feeding its
 * input from a writer thread, draining output and error together and killing it after a deadline.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/platform.h"

namespace testsupport {
namespace fs = std::filesystem;

namespace {

// A function-local static, so registrations made from static initializers in any file find the map
// already constructed, whatever the order of initialization.
std::map<std::string, ChildMain>& child_registry() {
  static std::map<std::string, ChildMain> registry;
  return registry;
}

// The running executable's own path, which Child re-executes; empty if the link cannot be read.
std::string self_path() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

// Retries on EINTR and carries on after a short write; an error or a zero-byte write ends it
// silently.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Reads one line from fd, keeping what follows it in pending. "" at end of input.
std::string read_line(int fd, std::string& pending) {
  for (;;) {
    const auto nl = pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return line;
    }
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // At end of input whatever is left is returned without a newline, so an unterminated last line
    // comes back once and every later call returns "".
    if (n <= 0) {
      std::string rest;
      rest.swap(pending);
      return rest;
    }
    pending.append(buf, static_cast<size_t>(n));
  }
}

// Exit codes as a shell reports them: a normal exit gives its status, death by a signal gives 128
// plus its number (SIGKILL, 9, gives 137), anything else -1.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Bytes already read past the last line on the child's standard input, shared by every
// ChildChannel::recv in the child process.
std::string child_pending;

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is used only when set and non-empty; mkdtemp replaces the six X's in place, hence the
  // writable copy of the template.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/keldrane-test-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
  }
  path_ = buf.data();
}

TempDir::~TempDir() { remove_tree(path_); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t page_size() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// One flag per page, true when that page is in the page cache. On tmpfs or ramfs, on open failure
// and for an empty file the result is nullopt. A 10000-byte file with 4096-byte pages gives (10000
// + 4095) / 4096 = 3 flags.
std::optional<std::vector<bool>> cached_pages(const std::string& path) {
  struct statfs fs;
  if (statfs(path.c_str(), &fs) != 0 || fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC)
    return std::nullopt;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::vector<bool>> flags;
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    const std::size_t len = static_cast<std::size_t>(st.st_size);
    // Mapping touches no page: mincore then tells what the page cache holds.
    void* base = mmap(nullptr, len, PROT_READ, MAP_SHARED, fd, 0);
    if (base != MAP_FAILED) {
      std::vector<unsigned char> vec((len + page_size() - 1) / page_size());
      if (mincore(base, len, vec.data()) == 0) {
        flags.emplace(vec.size());
        for (std::size_t i = 0; i < vec.size(); ++i) (*flags)[i] = (vec[i] & 1) != 0;
      }
      munmap(base, len);
    }
  }
  close(fd);
  return flags;
}

// Flushes the file and drops its cached pages, then reads it one page at a time under
// random-access advice, so each page comes back through its own read.
void cache_page_by_page(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  struct stat st;
  ASSERT_EQ(0, fstat(fd, &st));
  EXPECT_EQ(0, fsync(fd));
  EXPECT_EQ(0, posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED));
  EXPECT_EQ(0, posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM));
  std::vector<char> page(page_size());
  for (off_t pos = 0; pos < st.st_size; pos += static_cast<off_t>(page.size()))
    EXPECT_GT(pread(fd, page.data(), page.size(), pos), 0);
  close(fd);
}

// Only A to Z change; every other byte stays as it is, whatever the locale.
std::string lower_ascii(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

bool file_exists(const std::string& path) {
  struct stat st;
  // lstat, so a dangling symbolic link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

void remove_tree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // Folders made read-only by a test must become writable again before they can be emptied.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  // Errors are collected in ec and ignored, so a partly removed tree raises no failure.
  fs::remove_all(path, ec);
}

bool testdata_available() { return fs::is_directory(KELDRANE_TESTDATA); }

std::string testdata(std::string_view relative) {
  return std::string(KELDRANE_TESTDATA) + "/" + std::string(relative);
}

// Copies into the top of the folder under the bare file name and adds owner read and write, so a
// read-only source can still be changed by the test; errors are ignored and the destination path
// is returned either way.
std::string copy_testdata(std::string_view relative, const TempDir& into) {
  const fs::path from = testdata(relative);
  const std::string to = into / from.filename().string();
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  return to;
}

std::string binary_dir() { return std::string(KELDRANE_BINARY_DIR) + "/bin"; }
std::string source_dir() { return KELDRANE_SOURCE_DIR; }

// --- child side ------------------------------------------------------------------------------------

void ChildChannel::send(std::string_view line) {
  // Each message is exactly one line, which the parent's Child::recv splits on the newline.
  std::string l(line);
  l += '\n';
  write_all(STDOUT_FILENO, l);
}

std::string ChildChannel::recv() { return read_line(STDIN_FILENO, child_pending); }

bool register_child(const char* name, ChildMain fn) {
  // Returns a bool only so a namespace-scope constant can call it, which makes registration happen
  // during static initialization.
  child_registry()[name] = fn;
  return true;
}

namespace {

int hold_file(ChildChannel& channel, const std::vector<std::string>& args) {
  // args[0] is the path; "shared" in args[1] lets others read and write it, anything else shares
  // nothing; an optional "read" in args[2] opens it read-only.
  const PlatShare share = args.at(1) == "shared" ? PlatShare::read_write : PlatShare::none;
  const PlatAccess access =
      args.size() > 2 && args[2] == "read" ? PlatAccess::read : PlatAccess::read_write;
  PlatFile* f = nullptr;
  if (plat_open(args.at(0).c_str(), access, share, &f) != PlatErr::none) {
    channel.send("failed");
    return 1;
  }
  // The file stays open until the parent sends a line or closes its end, which makes recv return
  // "".
  channel.send("held");
  (void)channel.recv();
  (void)plat_close(f);
  return 0;
}

[[maybe_unused]] const bool hold_file_registered = register_child(kHoldFile, hold_file);

}  // namespace

// --- parent side -----------------------------------------------------------------------------------

Child::Child(std::string_view name, std::vector<std::string> args, std::string cwd) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps stray pipe ends out of the new program; dup2 clears the flag on the
  // standard descriptors it makes.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  const std::string exe = self_path();
  std::vector<std::string> argv_s{exe, "--child=" + std::string(name)};
  for (auto& a : args) argv_s.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    // 126 tells that chdir failed, 127 that execv failed.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(126);
    ::execv(exe.c_str(), argv.data());
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The parent keeps only its own ends, so end of input is seen once either side closes.
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
}

Child::~Child() {
  // A child never waited for is killed and reaped, so no zombie outlives the object.
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (to_child_ >= 0) ::close(to_child_);
  if (from_child_ >= 0) ::close(from_child_);
}

void Child::send(std::string_view line) {
  std::string l(line);
  l += '\n';
  write_all(to_child_, l);
}

std::string Child::recv() { return read_line(from_child_, pending_); }

void Child::expect(std::string_view line) { EXPECT_EQ(std::string(line), recv()); }

void Child::kill(int signal) {
  if (pid_ > 0 && !waited_) ::kill(pid_, signal);
}

int Child::wait() {
  if (pid_ <= 0) return -1;
  if (!waited_) {
    // Closing the child's input first lets a child blocked in recv see end of input and exit; the
    // decoded status is cached, so later calls return the same value.
    if (to_child_ >= 0) {
      ::close(to_child_);
      to_child_ = -1;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = decode_status(status);
    waited_ = true;
  }
  return status_;
}

ProcessResult run_process(const std::vector<std::string>& args, std::string_view input,
                          const std::string& cwd, const std::vector<std::string>& extra_env) {
  return run_process(args, input, cwd, extra_env, StandardInput::pipe);
}

ProcessResult run_process(const std::vector<std::string>& args, std::string_view input,
                          const std::string& cwd, const std::vector<std::string>& extra_env,
                          StandardInput kind, int timeout_seconds) {
  ProcessResult result;
  int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
  int terminal = -1;          // the terminal's master side, kept by the parent
  std::string terminal_name;  // its slave side, the child's standard input
  if (kind == StandardInput::terminal) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0 ||
        ::ptsname(terminal) == nullptr) {
      ADD_FAILURE() << "no pseudo-terminal";
      return result;
    }
    terminal_name = ::ptsname(terminal);
  } else if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  std::vector<std::string> argv_s = args;
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  // putenv needs writable strings that live until execv, hence the copy of the const list.
  std::vector<std::string> env_s(extra_env);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (kind == StandardInput::terminal) {
      const int slave = ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
      // 125 means the terminal's slave side could not be opened; 126 and 127 below mean chdir and
      // execv failed.
      if (slave < 0) _exit(125);
      ::dup2(slave, STDIN_FILENO);
    } else {
      ::dup2(in_pipe[0], STDIN_FILENO);
    }
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(126);
    for (auto& e : env_s) ::putenv(e.data());
    ::execv(argv_s[0].c_str(), argv.data());
    _exit(127);
  }
  int input_fd = terminal;
  if (kind != StandardInput::terminal) {
    ::close(in_pipe[0]);
    input_fd = in_pipe[1];
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // A pipe that is to end is closed once the input is in it; a terminal or a pipe that stays open
  // is kept until the child has ended.
  const bool close_input = kind == StandardInput::pipe;
  // Input is written from its own thread, so a child that writes much before reading cannot block
  // against a parent still writing.
  std::thread writer([fd = input_fd, data = std::string(input), close_input] {
    write_all(fd, data);
    if (close_input) ::close(fd);
  });
  auto drain = [](int fd, std::string& into) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      into.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  };
  // Whatever happens, the child is gone after the deadline: a test never hangs on it.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    // Polls every 100 ms: a 30-second timeout gives at most 300 polls before SIGKILL.
    for (int waited = 0; waited < timeout_seconds * 10 && !finished; ++waited) ::usleep(100000);
    if (!finished) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
    }
  });
  // Output and error are drained at once, so a full error pipe cannot stall the child while the
  // parent waits on output.
  std::thread out_reader(drain, out_pipe[0], std::ref(result.out));
  drain(err_pipe[0], result.err);
  out_reader.join();
  writer.join();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Set only after waitpid, so the watchdog can still kill a child that closed its pipes but keeps
  // running.
  finished = true;
  watchdog.join();
  // A terminal or a pipe kept open is closed only now that the child has ended.
  if (!close_input) ::close(input_fd);
  result.exit_code = decode_status(status);
  return result;
}

}  // namespace testsupport

int main(int argc, char** argv) {
  // The --child argument must be handled before gtest parses the command line.
  if (argc >= 2 && std::strncmp(argv[1], "--child=", 8) == 0) {
    const std::string name = argv[1] + 8;
    auto& registry = testsupport::child_registry();
    const auto it = registry.find(name);
    if (it == registry.end()) {
      std::fprintf(stderr, "no child function named %s\n", name.c_str());
      // An unknown name exits with 125 before anything is run.
      return 125;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    ::signal(SIGPIPE, SIG_IGN);
    testsupport::ChildChannel channel;
    return it->second(channel, args);
  }
  ::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
