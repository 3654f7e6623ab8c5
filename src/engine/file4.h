// DISKFILE4: one open file of the engine. Data, memo, index, sort-spool and temporary files all go
// through it. It adds to the platform file the engine's sharing rules (the context's shareMode at open
// time), error reporting in the context, byte-range locks with retries, temporary-file naming, and a
// small write-back page buffer for files that this process alone may write.
//
// Positions and lengths are 64-bit. Every function takes the DISKFILE4 the caller owns; the structure
// is zero-filled at open, create and close, and `handle` is null whenever the file is closed.
//
// Page buffer. A file opened or created with shareMode 1 (exclusive) or 2 (others may only read) keeps
// up to kFile4BufferPages aligned pages of kFile4BufferPageSize bytes in memory: reads are served from
// them (a miss loads the whole page), writes go into them and reach the disk when a page is evicted,
// and at file4flush, file4lenSet, file4refresh and file4close. Files opened with shareMode 0 are never
// buffered, since another process may change them between two calls. The bytes on disk after a flush
// are exactly those that the unbuffered path would have written.
//
// Data and index files, whose reads jump about (a record found by a seek, an index block), are also
// mapped read-only when buffered (file4mapRandomReads): a read that jumps to bytes no page holds is
// copied out of the mapping instead of costing a system call. Outside the pages the disk holds the
// latest bytes, and the mapping shows the disk, so both paths read the same. The file's pages touched
// through the mapping count in the process's resident size (they are the system's file cache, shared
// and given back under memory pressure); memo files, read once per record, are not mapped.
#pragma once

#include <cstdint>

#include "engine/util4.h"

struct CODE4;
struct PlatFile;
struct PlatMap;

inline constexpr int kFile4BufferPages = 4;
inline constexpr std::uint32_t kFile4BufferPageSize = 64 * 1024;

// One page of the write-back buffer.
struct FILE4PAGE {
  std::uint8_t* data;   // kFile4BufferPageSize bytes, or null while the page slot is unused
  std::int64_t start;   // file position of data[0]; a multiple of the page size; -1 when unused
  std::uint32_t valid;  // data[0, valid) is defined: file contents, or zeros past the disk's end; the
                        // rest was never touched and is zeroed when first read or written over
  std::uint32_t dirtyLo, dirtyHi;  // [dirtyLo, dirtyHi) differs from the disk; empty when equal
  std::uint32_t lastUse;           // tick of the last access, for eviction
};

// The buffering state (what would be the optimisation layer's state of the file).
struct FILE4BUFFER {
  int enabled;            // 1 when this file is buffered (shareMode 1 or 2 at open or create)
  std::int64_t length;    // the file's length as the engine sees it (disk length plus buffered growth)
  std::uint32_t tick;     // access counter for lastUse
  std::int64_t readEnd;   // where the last read ended (-1 before any): a read starting there is
                          // sequential and fills pages, any other read that misses them goes direct
  FILE4PAGE pages[kFile4BufferPages];
  PlatMap* map;           // read-only view of the file's first bytes (null when none): at most the
                          // disk's length when it was made, which only file4lenSet can shorten
  int mapWanted;          // 1 after file4mapRandomReads
  std::int64_t mapTried;  // the engine length at the last attempt to map: a miss maps again only
                          // once the file has grown well beyond it
};

struct DISKFILE4 {
  RINGLINK4 link;           // membership in a list of files (unused by the file layer itself)
  std::uint8_t nameOwned;   // 1 when name was allocated here and is freed at close
  std::uint8_t isTemp;      // 1 when the file is removed from disk at close
  std::uint8_t vanishes;    // 1 when its name was removed at create: nothing is removed by name
  PlatFile* handle;         // the platform file; null when closed
  int isReadOnly;           // 1 when opened for reading only
  char* name;               // the engine's upper-case name of the file
  const char* displayName;  // name used in messages and for removal; null for an unnamed create
  CODE4* context;           // the owning context
  int shareMode;            // the context's shareMode at open or create
  std::uint8_t isLarge;     // 1 when the last length set was beyond 4 GiB
  std::uint8_t onDisk;      // 1 once the file exists on disk
  FILE4BUFFER buffer;       // page buffer, see above
  std::uint32_t lockAttempts;  // statistics: platform lock calls made by file4lock on this file
  PlatMap* view;            // shared writable view (file4viewLimit), null when none
  std::int64_t viewLimit;   // reads and writes wholly below this go through the view; 0: none do
};

// Opens an existing file. Access is read-only when the file has the read-only attribute or the
// context's readOnly is set; sharing follows the context's shareMode (0 share all, 1 none, 2 read).
// Returns 0; -930 for null arguments; -1410 when the context is in error; -64 not found, -63 too many
// open files, -61 access or sharing violation, -120 disk full, -60 anything else (raised with the name
// when reportOpenErrors is set, else errorCode = 70 and the result is 70). On failure the file is
// zero-filled and closed.
[[nodiscard]] int file4open(DISKFILE4* file, CODE4* c4, const char* name);

// Creates a file (a temporary one through file4tempLow when name is null). Returns 0; 60 quietly when
// reportCreateErrors is 0 and the file exists (noOverwrite) or cannot be replaced; -20 raised
// otherwise; other negative codes as they come.
[[nodiscard]] int file4create(DISKFILE4* file, CODE4* c4, const char* name);

// The name a message shows for a file that the engine knows by its upper-case full name, when no open
// file gives its displayName: the path as it is on disk (a file not made yet as it would be spelled).
// out has room for kFile4ShownMax bytes; returns out. Changes no error state.
inline constexpr unsigned kFile4ShownMax = 1024;
const char* file4shownName(const char* name, char* out);

// Creates a temporary file that vanishes with its handle: without a name in the directory of name
// where the file system allows, else exclusively under name (as file4create with noOverwrite) and the
// name removed at once, so that nothing is left on disk however the process ends. displayName is the
// directory, for messages; nothing is removed by it at close (vanishes is set, isTemp stays 0).
// Results as file4create.
[[nodiscard]] int file4createVanishing(DISKFILE4* file, CODE4* c4, const char* name);

// The operating-system part of create: 0 or 60 (the name exists with noOverwrite set, another handle
// holds the existing file, or the create failed). Leaves file->handle set on success.
[[nodiscard]] int file4createLow(DISKFILE4* file, CODE4* c4, const char* name);

// Creates TEMPnnnn.TMP (or TEMPnnnn.ext) exclusively, in the temporary directory when useTempDirectory
// is set (TEMP, else TMP, else TMPDIR, else the current directory), else in the current directory.
// An existing file or link of that name is never opened: the next name is tried. With removeOnClose
// the file vanishes with its handle (file4createVanishing): it has no name on disk while it is open.
// Returns 0, or -20 after 100 failed attempts (naming the last name tried, as it would be spelled on
// disk), or another negative code.
[[nodiscard]] int file4tempLow(DISKFILE4* file, CODE4* c4, int removeOnClose, int useTempDirectory,
                               const char* extension);

// Writes back buffered pages, closes the file and removes it when isTemp. Returns 0; -10 when closing
// failed; -1 when the context is in error. The structure is zero-filled afterwards in every case.
int file4close(DISKFILE4* file);

// Reads up to length bytes at position; returns the count read (short at the end of the file), 0 on
// any failure or when the context is in error.
std::uint32_t file4read(DISKFILE4* file, void* buffer, std::uint32_t length, std::int64_t position);
// Exactly length bytes at position: 0; -70 raised on a short read ("file4readAllLow"); -610 when the
// file is not on disk; -1 when the context is in error.
[[nodiscard]] int file4readAll(DISKFILE4* file, void* buffer, std::uint32_t length,
                               std::int64_t position);
// The raw read under the two above; a failed seek or read raises -70 and gives 0.
std::uint32_t file4readLow(DISKFILE4* file, void* buffer, std::uint32_t length, std::int64_t position);
// Raises -70 "Reading File" with the display name, "position length" and the operation name.
int file4readError(DISKFILE4* file, std::uint32_t length, std::int64_t position, const char* operation);

// Writes length bytes at position. 0; -120 raised on failure or for a read-only file; -930 for a
// closed file; -1410 when the context is in error. Flushes when the context's flushEachWrite is set.
[[nodiscard]] int file4write(DISKFILE4* file, const void* buffer, std::uint32_t length,
                             std::int64_t position);

// The file's length, -1 (raised -30) when it cannot be determined.
std::int64_t file4len(DISKFILE4* file);
// Sets the length (truncating or extending with zeros). 0; -40 raised on failure; -930 for a
// read-only file; -1 when a quiet open or create failure is pending in the context.
[[nodiscard]] int file4lenSet(DISKFILE4* file, std::int64_t length);

// Writes back buffered pages and asks the system to put the file on disk. 0 or -630.
[[nodiscard]] int file4flush(DISKFILE4* file);
// Lets reads and writes that lie wholly below `limit` go through a shared writable view of the file
// instead of a system call each: for an unbuffered file (one that other processes share) written at
// many places under a lock, whose owner knows the file to be at least `limit` bytes long and lowers
// the limit whenever it learns that the file may have become shorter. A write that extends the file
// from the limit goes to the system and moves the limit to its end; a length set below the limit
// lowers it. 0 turns the view off. A view that cannot be made is no error: reads and writes go to
// the system as before.
void file4viewLimit(DISKFILE4* file, std::int64_t limit);
// Asks the system to start writing the bytes already handed to it (pages still in the file's own
// buffer are not), without waiting: a hint that makes nothing durable; file4flush still does that.
void file4startWriteback(DISKFILE4* file);
// Tells the system that [from, to) of the file will not be read again soon, so that the memory
// holding it may serve other pages: a file read once from front to back (the source of a copy) then
// does not keep the whole of itself in memory. Nothing in the file or in the file's own buffer
// changes; a later read gets the same bytes. A hint: nothing is reported.
void file4releaseCached(DISKFILE4* file, std::int64_t from, std::int64_t to);
// Only the system flush: 0 or -630 raised.
[[nodiscard]] int file4lowFlush(DISKFILE4* file);
// Writes back and drops buffered pages, so that the next read comes from the disk. 0 or negative.
[[nodiscard]] int file4refresh(DISKFILE4* file);
// For a buffered file read at scattered places (data and index files): jumping reads are copied out
// of a read-only mapping of the file (see above). Nothing for an unbuffered file; never fails (a file
// that cannot be mapped is read as before).
void file4mapRandomReads(DISKFILE4* file);

// Exclusive byte-range lock [position, position + length), retried lockRetries times (0 counts as 1,
// -1 without end) lockRetryDelay * 10 ms apart. 0 locked; 50 held by another handle or process after
// the last attempt; -50 raised for other failures; -930 for a closed file. A file that is read-only or
// not opened with shareMode 0 is never locked: 0 at once.
[[nodiscard]] int file4lock(DISKFILE4* file, std::uint64_t position, std::uint64_t length);
// Releases exactly a range locked before. 0 or -110 raised. No-op like file4lock on unshared files.
[[nodiscard]] int file4unlock(DISKFILE4* file, std::uint64_t position, std::uint64_t length);
