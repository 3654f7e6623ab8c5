// The platform layer: every operating-system service the program uses, behind one small interface.
//
// Nothing above src/platform/ includes an operating-system header or reads errno. The services are
// those of a Windows console program, produced on Linux with the behaviour callers rely on:
//
//   - paths use "/" and are resolved case-insensitively, component by component (below);
//   - files are opened with an access and a share mode, and an open that conflicts with an open held
//     by any other handle, in this process or another, fails with PlatErr::sharing;
//   - byte-range locks are exclusive, never wait, and conflict between any two handles;
//   - every failure gives a PlatErr class and keeps the system's error code and its English text.
//
// Conventions for every function below:
//   - A function returning PlatErr returns PlatErr::none on success. On failure it also records the
//     error as the thread's last error (plat_last_error), as the system's last-error code would be;
//     success leaves the last error as it was.
//   - Nothing waits in the kernel for another process: a conflicting open or lock fails at once. (The
//     share-mode bookkeeping of an open, a create or a delete takes a lock that is only ever held for
//     the few system calls of another open, create or delete; those may wait that long.)
//   - Output parameters are written only on success unless the function says otherwise.
//   - Text outputs go to a caller's buffer of out_size bytes and are NUL-terminated; a buffer that is
//     too small gives PlatErr::other with system code kPlatTooSmallCode (ERANGE) and leaves an empty
//     string when out_size > 0.
//   - Nothing throws. One thread uses the file functions at a time per handle.
//   - Every function returning PlatErr is counted by the test fault hook (plat_test_fail_call) and can
//     be made to fail by it; the other functions cannot fail.
//
// Paths. A name is absolute when it begins with "/"; otherwise it is relative to the current directory.
// Each component of a path is looked up in its directory: an entry whose name matches exactly is used;
// otherwise the first entry in byte order that matches without regard to the case of ASCII letters.
// "." and ".." are taken as they stand. A component that has no match, and everything after it, keeps
// the spelling given. A file created over an existing one (case-insensitively) keeps the existing
// file's name. A file created (or renamed to a name) that does not exist yet is spelled after its
// neighbours: when its directory holds an entry with the same base name (the part before the last
// ".", compared without regard to case; the entry spelled exactly as asked when there is one, else
// the first in byte order), it takes that entry's base name as spelled there and its own extension
// in lower case when that entry's extension has no upper-case letter, else in upper case (logs.dbf:
// LOGS.CDX -> logs.cdx; LOGS.DBF: LOGS.CDX; Logs.dbf: Logs.cdx); otherwise its name in lower case
// (INDEXING.DBF -> indexing.dbf). Other programs find a table's index and memo file by the table's
// own spelling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

// --- errors ----------------------------------------------------------------------------------------

// The class of a failure. The engine's result codes follow from it: not_found -> -64,
// too_many -> -63, access and sharing -> -61, disk_full -> -120, everything else -> -60.
enum class PlatErr {
  none,           // success
  not_found,      // the file or a directory of its path does not exist, a name is too long, or a
                  // path has too many symbolic links (ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP)
  access,         // permission denied, or the file system is read-only (EACCES, EPERM, EROFS)
  sharing,        // another handle holds the file in a way that refuses this open, create or delete
  lock_conflict,  // a byte-range lock overlaps one held by another handle, or by this handle
  disk_full,      // no space left, or quota exceeded (ENOSPC, EDQUOT)
  too_many,       // too many open files, in the process or the system (EMFILE, ENFILE)
  exists,         // a file to be created new already exists (EEXIST)
  other,          // anything else
};

// A failure as the system reported it: its class and the system's own code (an errno value; for the
// emulated sharing violation and lock conflicts the codes kPlatSharingCode and kPlatLockCode).
struct PlatError {
  PlatErr err = PlatErr::none;
  int code = 0;
};

// System codes of the two failures that Linux itself does not produce. They lie outside the range of
// errno values.
inline constexpr int kPlatSharingCode = 100001;
inline constexpr int kPlatLockCode = 100002;
// The system code of a caller's buffer that is too small for a text output (the errno value ERANGE).
inline constexpr int kPlatTooSmallCode = 34;

// The last failure recorded on this thread; {none, 0} before the first.
PlatError plat_last_error();
// Replaces the thread's last error (for callers that decide a failure themselves, such as refusing to
// overwrite a file that exists, and want it reported like a system failure).
void plat_set_last_error(PlatError e);

// The last error when it is the outcome of the latest counted call on this thread (or was set by
// plat_set_last_error since that call); {none, 0} once a later call has succeeded. The reason a
// message may give for a failure: a failure the program finds itself after successful calls (a short
// file, damaged contents) then shows no stale reason of an earlier, unrelated failure.
PlatError plat_current_error();

// The English text of a system code: strerror_r's text for errno values, a text of ours for the
// sharing violation and the lock conflict. Always NUL-terminated, cut to out_size - 1 bytes.
void plat_error_text(int code, char* out, std::size_t out_size);

// The class of an errno value, by the table above. Exposed for tests and for callers that hold a code.
PlatErr plat_classify_errno(int code);

// --- files -----------------------------------------------------------------------------------------

// An open file. Owned by the caller from a successful open or create until plat_close.
struct PlatFile;

enum class PlatAccess {
  read,        // reading only
  read_write,  // reading and writing
};

// What other handles may do while this one is open. The values are the engine's share-mode numbers.
enum class PlatShare : int {
  read_write = 0,  // others may read and write
  none = 1,        // others may do nothing (exclusive)
  read = 2,        // others may only read
};

// How plat_create treats a file that already exists (found case-insensitively). A new file is always
// created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW): nothing is ever written through a link.
enum class PlatCreate {
  new_only,   // it is never opened, truncated or followed (a symbolic link counts as existing):
              // PlatErr::exists.
  always,     // it is replaced: its directory entry is removed and a new, empty file is created
              // under the existing name. A symbolic link is removed, never followed; a hard link
              // loses only this name. A regular file must not be held open by any handle
              // (PlatErr::sharing) nor have the read-only attribute (no write permission bit for
              // anyone: PlatErr::access); the new file gets its permission bits and, as far as the
              // system allows, its owner and group (the group alone when the owner cannot be
              // given: plat_give_owner tells what it got). A directory: PlatErr::other (EISDIR).
              // Without one, as new_only.
  temporary,  // a file without a name in the directory of the path: created unnamed (O_TMPFILE)
              // where the file system allows, else as new_only under the path and its name removed
              // at once, before anything else is done with it. The file lives as long as its handle
              // and is gone whatever ends the process. plat_file_path gives the directory ("." for
              // the current one), for messages; nothing may be removed by it.
};

// Opens an existing file. Conflicting share modes give PlatErr::sharing: the new access must be allowed
// by every open handle's share mode, and every open handle's access by the new share mode. Opening for
// read_write a file that has the read-only attribute gives PlatErr::access even for root. A directory
// gives PlatErr::other (EISDIR). *out is set to the new handle on success and to nullptr on failure.
[[nodiscard]] PlatErr plat_open(const char* path, PlatAccess access, PlatShare share, PlatFile** out);

// Creates a file for read_write access with the given share mode (see PlatCreate). A new file is
// spelled after its neighbours (see Paths) and gets mode 0666 less the umask. *out as for plat_open.
[[nodiscard]] PlatErr plat_create(const char* path, PlatCreate how, PlatShare share, PlatFile** out);

// Closes the handle and frees it, also on failure (the handle is gone either way). Its share-mode
// holds and byte-range locks vanish. A null handle returns none.
[[nodiscard]] PlatErr plat_close(PlatFile* f);

// The file's path as found on disk after case-insensitive resolution (the name to show in messages and
// to delete the file by). Valid until plat_close. These three need an open handle (f not null).
const char* plat_file_path(const PlatFile* f);
PlatAccess plat_file_access(const PlatFile* f);
PlatShare plat_file_share(const PlatFile* f);

// Reads up to len bytes at pos. *got is the count read; less than len only at the end of the file (0
// at or past it). On failure *got is the count read before the failure. Does not move any position.
[[nodiscard]] PlatErr plat_read_at(PlatFile* f, std::uint64_t pos, void* buf, std::size_t len,
                                   std::size_t* got);

// Writes all len bytes at pos, extending the file as needed. A handle opened for reading only gives
// PlatErr::access without calling the system. On failure part of the bytes may have been written.
[[nodiscard]] PlatErr plat_write_at(PlatFile* f, std::uint64_t pos, const void* buf, std::size_t len);

// The file's length in bytes.
[[nodiscard]] PlatErr plat_size(PlatFile* f, std::uint64_t* out);

// Sets the file's length, cutting it or extending it with zero bytes. A read-only handle: access.
[[nodiscard]] PlatErr plat_set_size(PlatFile* f, std::uint64_t size);

// Writes the file's data and metadata to the device (fsync). A read-only handle is synced as well.
[[nodiscard]] PlatErr plat_flush(PlatFile* f);

// Asks the system to start writing the file's changed bytes to the device, and returns without waiting
// for them. It makes nothing durable (only plat_flush does), but a later plat_flush then finds most of
// the writing done: a program that writes a large file and flushes it later lets the device work
// meanwhile instead of all at once at the flush. Failures are ignored: it is only a hint.
void plat_start_writeback(PlatFile* f);

// Tells the system that the file's bytes in [offset, offset + length) will not be read again soon:
// pages of that range held in memory and already on the device are given up, so that memory serves
// other pages; changed pages stay and are written as usual. Nothing in the file changes, and a
// later read gets the same bytes (from the device). A length of 0 does nothing. Only a hint:
// failures are ignored.
void plat_release_cached(PlatFile* f, std::uint64_t offset, std::uint64_t length);

// Syncs the directory that holds path (after creating, replacing or renaming a file there, so that the
// directory entry itself is durable).
[[nodiscard]] PlatErr plat_sync_directory_of(const char* path);

// Deletes a file. While any handle, in this process or another, holds it open: PlatErr::sharing and
// the file stays. A file with the read-only attribute: PlatErr::access. A directory: PlatErr::access.
[[nodiscard]] PlatErr plat_delete(const char* path);

// Renames a file. The source must not be held open by any handle (PlatErr::sharing); a target that
// exists (case-insensitively) gives PlatErr::exists and nothing changes. The target is spelled as a
// new file (see Paths).
[[nodiscard]] PlatErr plat_rename(const char* from, const char* to);

// --- copying between files -----------------------------------------------------------------------

// Copies len bytes at from_pos of `from` to to_pos of `to` (extending it as needed), inside the kernel
// where it can, else through a buffer. Moves no position. A source shorter than the range gives
// PlatErr::other (EIO); to opened for reading only gives PlatErr::access. On failure part of the bytes
// may have been written. The two handles must be different.
[[nodiscard]] PlatErr plat_copy_range(PlatFile* from, std::uint64_t from_pos, PlatFile* to,
                                      std::uint64_t to_pos, std::uint64_t len);

// As plat_copy_range, for a source read this once: after every `step` bytes copied (0: one step)
// the memory holding the part of `from` copied so far is given up (plat_release_cached), so that a
// large copy does not keep both files in memory. The pages of the last step may stay: the system
// can still hold them for the copy.
[[nodiscard]] PlatErr plat_copy_range_releasing(PlatFile* from, std::uint64_t from_pos,
                                                PlatFile* to, std::uint64_t to_pos,
                                                std::uint64_t len, std::uint64_t step);

// --- read-only views ------------------------------------------------------------------------------

// A read-only view of the first bytes of an open file, shared with the file: bytes written through any
// handle afterwards show in the view at once. For files that no other process may write (opened with a
// share mode that denies writing), where reading through the view spares a system call per read.
struct PlatMap;

// Maps the first length bytes of the file (length must not exceed the file's length: bytes past the
// end of the file cannot be read through a view). length 0 or a failed mapping: PlatErr::other, and
// the caller reads with plat_read_at as before.
[[nodiscard]] PlatErr plat_map(PlatFile* f, std::uint64_t length, PlatMap** out);

// A writable view: as plat_map, and bytes may be copied into it with plat_map_write. Bytes copied in
// are in the file at once for every process, exactly as after plat_write_at (the same pages), and
// plat_flush makes them durable. For a file written at many places inside its length, where each
// write then costs no system call. length may exceed the file's length, but only bytes inside the
// file may be written: a write that reaches past its end is lost or refused (see plat_map_write).
// A handle opened for reading only: PlatErr::access.
[[nodiscard]] PlatErr plat_map_writable(PlatFile* f, std::uint64_t length, PlatMap** out);

// Copies buf into [pos, pos + len) of a writable view (else PlatErr::other, EINVAL). The range must
// lie inside the file as it is now: a range past the end of the file's last page stops with
// PlatErr::other (EIO), the file unchanged there, but bytes past the end inside that last page are
// silently not part of the file. The caller writes through the system instead where it does not
// know the file to be long enough.
[[nodiscard]] PlatErr plat_map_write(PlatMap* m, std::uint64_t pos, const void* buf, std::size_t len);

// Unmaps and frees the view (null: nothing). The handle it was made from stays open.
void plat_unmap(PlatMap* m);

// The number of bytes the view covers.
std::uint64_t plat_map_length(const PlatMap* m);

// Lets go of the view's hold on the file's pages in [pos, pos + len) (the part of the range inside
// the view, whole pages only): pages that a view has touched stay in memory for as long as it holds
// them, whatever plat_release_cached asks. The view stays usable and shows the same bytes; bytes
// written through a writable view stay in the file. Only a hint: failures are ignored.
void plat_map_release(PlatMap* m, std::uint64_t pos, std::uint64_t len);

// Copies [pos, pos + len), which must lie inside the view (else PlatErr::other, EINVAL). When the file
// was cut below the range since it was mapped (by a program that ignored the share mode), the copy
// stops with PlatErr::other (EIO) instead of ending the process; buf then holds part of the bytes.
[[nodiscard]] PlatErr plat_map_read(const PlatMap* m, std::uint64_t pos, void* buf, std::size_t len);

// --- byte-range locks -------------------------------------------------------------------------------

// Locks on [off, off + len) must lie below this offset: the bytes above it belong to the share-mode
// bookkeeping. (The engine's locks lie below 2^63 - 256 whatever its lock-region setting: offsets of
// 2^63 and beyond cannot be locked on this platform.)
inline constexpr std::uint64_t kPlatLockLimit = 0x7FFFFFFFFFFFFF00ull;

// Takes an exclusive lock on [off, off + len); never waits. A range overlapping one held by another
// handle (this process or another) or by this same handle gives PlatErr::lock_conflict and changes
// nothing. len 0 or a range past kPlatLockLimit: PlatErr::other (EINVAL). A handle opened for reading
// only cannot lock: PlatErr::access (EBADF). Locks vanish when the handle is closed or its process ends.
[[nodiscard]] PlatErr plat_lock(PlatFile* f, std::uint64_t off, std::uint64_t len);

// Releases a lock. [off, off + len) must be exactly a range this handle locked; anything else gives
// PlatErr::other (EINVAL) and changes nothing.
[[nodiscard]] PlatErr plat_unlock(PlatFile* f, std::uint64_t off, std::uint64_t len);

// --- names, directories, attributes -----------------------------------------------------------------

struct PlatAttributes {
  bool is_directory = false;
  bool is_read_only = false;  // no write permission bit for anyone ((mode & 0222) == 0), root or not
  std::uint64_t size = 0;     // bytes, for a regular file
};

// The attributes of a file or directory (found case-insensitively; symbolic links followed).
[[nodiscard]] PlatErr plat_attributes(const char* path, PlatAttributes* out);

// Looks for one entry of exactly this name (no wildcards; case-insensitive as every lookup). Found:
// none, and its name as on disk (the last component only) in out. Missing, with its directory present:
// PlatErr::not_found with code ENOENT; a missing directory gives not_found with ENOENT or ENOTDIR;
// an unreadable directory gives access.
[[nodiscard]] PlatErr plat_find_file(const char* path, char* out, std::size_t out_size);

// The path as found on disk (see Paths above); components that do not exist keep their spelling.
// *exists tells whether the whole path names an existing entry. Relative paths stay relative.
[[nodiscard]] PlatErr plat_resolve_path(const char* path, char* out, std::size_t out_size,
                                        bool* exists);

// The path that a message shows for a file: as found on disk (see Paths above), a missing last
// component spelled as plat_create would spell it. Cut to out_size - 1 bytes. Not counted: it never
// fails and leaves the last error as it is (a message names the file of the failure it reports).
void plat_display_path(const char* path, char* out, std::size_t out_size);

// The absolute form of path: made absolute against the current directory, then "." components,
// empty components and ".." components (with the component before them) removed, by text alone
// (the disk is not consulted; ".." above "/" stays at "/"). No trailing "/" except for "/" itself.
[[nodiscard]] PlatErr plat_full_path(const char* path, char* out, std::size_t out_size);

[[nodiscard]] PlatErr plat_current_dir(char* out, std::size_t out_size);
// Changes the process's current directory (path found case-insensitively).
[[nodiscard]] PlatErr plat_set_current_dir(const char* path);

// The full path of the running program (symbolic links resolved).
[[nodiscard]] PlatErr plat_program_path(char* out, std::size_t out_size);

// The bytes that an ordinary (not privileged) user may still write on the file system that holds
// path (statvfs: available blocks times the fragment size). A file system that cannot tell (it
// counts no blocks) gives PlatErr::other (ENOSYS): the caller then has no figure and goes on
// without one.
[[nodiscard]] PlatErr plat_free_space(const char* path, std::uint64_t* out);

// The directory for temporary files: the first non-empty of TEMP, TMP and TMPDIR as given, else the
// empty string, which stands for the current directory. Create temporary files with
// PlatCreate::new_only (exclusive: an existing file or link of that name is never opened).
[[nodiscard]] PlatErr plat_temp_dir(char* out, std::size_t out_size);

// --- owners and permissions ----------------------------------------------------------------------
//
// A file that the program replaces or creates for a database that other users share must keep what
// lets them use it: its owner, its group and its permission bits. Files are created by this
// process, so they belong to its user; only root may give a file to another user, and any owner may
// give it to a group the owner belongs to.

// Who owns a file and what its permission bits allow.
struct PlatOwner {
  std::uint32_t user = 0;   // the owner's user id
  std::uint32_t group = 0;  // the group's id
  std::uint32_t mode = 0;   // permission bits: read, write, execute for owner, group, others (0777)
  bool operator==(const PlatOwner&) const = default;
};

// The owner, group and permission bits of a file or directory (found case-insensitively; a symbolic
// link is followed).
[[nodiscard]] PlatErr plat_owner_of(const char* path, PlatOwner* out);

// Gives the regular file at path (found case-insensitively; a symbolic link is refused with
// PlatErr::other, ELOOP) the owner, group and permission bits of want, as far as the system lets
// this process: owner and group together; when that is refused, the group alone; then the
// permission bits (last, since a change of owner may clear bits). *now receives what the file has
// afterwards, also on failure once the file was found. none when it has all of want;
// PlatErr::access (EPERM) when the system refused part of it (what it has then is in *now); other
// failures as they come.
[[nodiscard]] PlatErr plat_give_owner(const char* path, const PlatOwner& want, PlatOwner* now);

// The name of a user or group for a message: its name in the system's user or group database, else
// its number. Not counted; never fails (cut to out_size - 1 bytes).
void plat_user_name(std::uint32_t user, char* out, std::size_t out_size);
void plat_group_name(std::uint32_t group, char* out, std::size_t out_size);

// Whether plat_create(path, PlatCreate::always, ...) can put a new file under this name, as far as
// the name and its directory tell, without changing anything: none for a missing name, a regular
// file, a symbolic link or another non-directory entry (all of them are replaced). A directory:
// PlatErr::other (EISDIR). A directory that does not let this process add and remove entries:
// PlatErr::access (EACCES, or EROFS on a read-only file system). A missing directory:
// PlatErr::not_found. Whether an existing file is held open by another handle or has the read-only
// attribute is what plat_open tells.
[[nodiscard]] PlatErr plat_check_replaceable(const char* path);

// --- environment, time, language --------------------------------------------------------------------

// The value of an environment variable, or nullptr when unset. Valid until the environment changes.
const char* plat_getenv(const char* name);
// Sets (value non-null) or removes (value null) an environment variable. false on failure.
bool plat_setenv(const char* name, const char* value);

// Seconds since 1970-01-01 00:00:00 UTC.
std::int64_t plat_time_now();

struct PlatTime {
  int year = 0;     // e.g. 2024
  int month = 0;    // 1..12
  int day = 0;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;   // 0..59
  int second = 0;   // 0..60
  int weekday = 0;  // 0 Sunday .. 6 Saturday
  int yearday = 0;  // 0..365
};
// The local time of a moment (localtime_r, in the TZ of the process). false when it cannot be
// represented; *out is then unchanged.
bool plat_local_time(std::int64_t seconds, PlatTime* out);

// The user's language as a Windows language identifier (16 bits: primary language in the low 10 bits,
// sublanguage above). Taken from the first non-empty of LC_ALL, LC_MESSAGES and LANG.
std::uint16_t plat_user_language();
// The identifier of one locale name such as "de_DE.UTF-8" or "fr": "en_US" -> 0x0409, "de_DE" ->
// 0x0407, "de" -> 0x0007; a known language with an unknown territory gives the language alone;
// "C", "POSIX", an empty or null name and unknown languages give 0x0409.
std::uint16_t plat_language_id(const char* locale_name);

// --- standard streams ------------------------------------------------------------------------------

enum class PlatStream { input, output, error };

// Whether the standard stream is a terminal (isatty), that is, whether a person may be reading what
// the program writes there or typing what it reads. A pipe, a file, /dev/null or a closed stream is
// not. Not counted by the fault hook; it cannot fail.
bool plat_is_terminal(PlatStream stream);

// --- processes and threads --------------------------------------------------------------------------

// Sleeps for ms milliseconds (nanosleep, resumed after signals).
void plat_sleep_ms(std::uint32_t ms);

// A recursive mutex: the thread that holds it may lock it again and must unlock it as often.
class PlatMutex {
 public:
  void lock() noexcept;
  void unlock() noexcept;
  bool try_lock() noexcept;

 private:
  std::recursive_mutex m_;
};

// Installs the process's floating-point trap handler for SIGFPE. An invalid-operation or denormal-
// operand trap that the floating-point control word had unmasked is masked in the interrupted state
// and the faulting instruction runs again (giving its masked result, such as a NaN), so such traps
// never stop the run; each is counted. Every other SIGFPE (division by zero, overflow, integer
// division) takes the system's default action and ends the process. Calling it again is harmless.
void plat_install_fp_trap_handler();
// How many traps the handler has masked and resumed since the process started.
std::uint64_t plat_fp_trap_count();

// Writes text and a line break to standard error and ends the process at once with exit code
// kPlatFatalExitCode (no destructors, no buffered-stream flush).
inline constexpr int kPlatFatalExitCode = 3;
[[noreturn]] void plat_fatal_exit(const char* text);

// --- text -------------------------------------------------------------------------------------------

// Converts UTF-16 code units to single bytes of code page 437; a character the code page cannot show
// becomes "?". Writes exactly n bytes to out.
void plat_wide_to_oem(const char16_t* in, std::size_t n, char* out);

// --- test-only fault hook ---------------------------------------------------------------------------

// Makes the n-th counted call from now (n >= 1) fail with err (and a representative system code)
// without doing anything; with persistent set, that call and every later one fail. n = 0 disarms. A
// failed read reports *got = 0. For tests of every I/O error path of the layers above:
//   for (int n = 1;; ++n) { plat_test_fail_call(n, PlatErr::disk_full); run(); if
//   (!plat_test_fault_fired()) break; }
void plat_test_fail_call(int n, PlatErr err, bool persistent = false);
// Whether the armed fault has made a call fail; disarms the hook.
bool plat_test_fault_fired();
// Switches unnamed creates (PlatCreate::temporary) off or back on, so that tests reach the
// create-then-unlink way of file systems without them.
void plat_test_unnamed_files(bool on);

// --- files appended to -----------------------------------------------------------------------------

// Opens a file to append to, for read_write with the given share mode: an existing regular file is
// opened, but never through a symbolic link in the last component of its path (PlatErr::not_found,
// ELOOP); a missing one is created as with PlatCreate::new_only, spelled like its neighbours. *created
// tells which happened. The
// caller writes at the end (plat_size gives where).
[[nodiscard]] PlatErr plat_open_append(const char* path, PlatShare share, PlatFile** out, bool* created);
