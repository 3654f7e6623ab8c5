// Helpers shared by every test program: temporary folders, whole-file reads and writes, the
// real-world sample files, and child processes.
//
// Child processes are real: the test program re-runs itself with "--child=NAME", and the child runs
// the function registered under NAME with TEST_CHILD. The two sides talk in lines over the child's
// standard input and output, so a test waits for the child to say that it holds a lock instead of
// sleeping. The child's standard error goes where the parent's goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary directory, removed with everything in it when the
// object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);  // whole file; empty when it cannot be read
void write_file(const std::string& path, std::string_view bytes);
bool file_exists(const std::string& path);
void remove_tree(const std::string& path);

// A name with its ASCII letters in lower case: how the platform spells a new file that has no file of
// its base name beside it. Fixtures build their files' paths with it, so that a file a test writes
// and one the engine creates under the same (upper-case) name are the same file on disk.
std::string lower_ascii(std::string name);

// Which pages of the file the system holds in memory now, one flag per page from the file's start,
// or nothing when that cannot be seen: the file cannot be mapped, or it lies on a file system that
// keeps every page in memory anyway (tmpfs, ramfs), where giving up cached pages has nothing to
// show. Tests of releasing cached pages check the flags when there are some, and the bytes always.
std::optional<std::vector<bool>> cached_pages(const std::string& path);
std::size_t page_size();
// Flushes the file, lets the system give up all of it and reads it back a page at a time without
// read-ahead: every page is then in memory on its own. (A file just written may be held in larger
// units, which a release of part of them leaves whole, so tests of releasing start from here.)
void cache_page_by_page(const std::string& path);

// The folder of real-world tables, memo files and indexes written by other programs. Never write
// there: copy_testdata copies a file into a TempDir first.
bool testdata_available();
std::string testdata(std::string_view relative);
std::string copy_testdata(std::string_view relative, const TempDir& into);

// Folders of the build: where the executables and the message databases are.
std::string binary_dir();  // <build>/bin
std::string source_dir();

// --- child processes -------------------------------------------------------------------------------

// The other end of the line channel, as the child sees it.
class ChildChannel {
 public:
  void send(std::string_view line);  // one line to the parent
  std::string recv();                // next line from the parent; "" at end of input
};

using ChildMain = int (*)(ChildChannel& channel, const std::vector<std::string>& args);
bool register_child(const char* name, ChildMain fn);

#define TEST_CHILD(name)                                                                         \
  static int child_##name(::testsupport::ChildChannel&, const std::vector<std::string>&);       \
  [[maybe_unused]] static const bool child_registered_##name =                                   \
      ::testsupport::register_child(#name, child_##name);                                        \
  static int child_##name(::testsupport::ChildChannel& channel,                                  \
                          [[maybe_unused]] const std::vector<std::string>& args)

// The child registered as kHoldFile: another program that holds a file open. Its arguments are the
// path, "shared" (others may read and write) or "unshared", and "read" to open it for reading only
// (else for reading and writing). It answers "held" once the file is open, or "failed"; it closes
// the file at the next line from the parent (or the end of its input) and ends.
inline constexpr const char kHoldFile[] = "hold_file";

// A running copy of this test program executing a registered child function.
class Child {
 public:
  Child(std::string_view name, std::vector<std::string> args = {}, std::string cwd = {});
  ~Child();  // kills the child if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void send(std::string_view line);
  std::string recv();   // next line; "" when the child closed its output
  void expect(std::string_view line);  // recv() and EXPECT_EQ
  void kill(int signal);
  int wait();           // exit status (0-255), or 128 + signal
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  bool waited_ = false;
  int status_ = 0;
};

// Runs an executable to its end with the given standard input; collects what it writes.
struct ProcessResult {
  int exit_code = -1;  // 0-255, or 128 + signal
  std::string out;
  std::string err;
  bool timed_out = false;  // killed at the deadline
};
ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input = {},
                          const std::string& cwd = {},
                          const std::vector<std::string>& extra_env = {});

// What the child's standard input is.
enum class StandardInput {
  pipe,       // a pipe that ends after the input
  open_pipe,  // a pipe that gets the input and stays open, without more, until the child has ended
  terminal,   // a pseudo-terminal the input is typed into, open until the child has ended
};
// As above, with the standard input of the given kind. A child that has not ended after
// timeout_seconds is killed (timed_out is set; exit_code then tells the signal).
ProcessResult run_process(const std::vector<std::string>& argv, std::string_view input,
                          const std::string& cwd, const std::vector<std::string>& extra_env,
                          StandardInput kind, int timeout_seconds = 600);

}  // namespace testsupport
