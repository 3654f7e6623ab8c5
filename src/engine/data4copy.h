// A data file as its own bytes describe it, read without opening it as a table, and the whole-copy
// mark (dbf_format.h) of a table written as a complete copy of another.
//
// Nothing here repairs or writes a file, except dfile4markWholeCopy. The facts are what the header
// claims together with what the file holds; judging them (is the file shorter than its header says?
// do two files cut their records alike?) is left to the caller, with the helpers below.
#pragma once

#include <cstdint>
#include <string>

struct CODE4;

struct DATA4FACTS {
  int found = 0;            // 1: the file exists and its length could be read
  std::int64_t length = 0;  // its length in bytes
  int headerRead = 0;       // 1: the 32-byte header and the descriptor block up to the header length
                            // lie in the file, the header length is above 32, the record length not 0
  std::int64_t count = 0;   // record count of the header
  std::int64_t headerLen = 0;
  std::int64_t recLen = 0;
  int wholeCopy = 0;        // 1: the header carries the whole-copy mark
  int hasMemo = 0;          // 1: the version byte (or, in the extended layout, the flags) names a memo
  // Version byte, header length, record length and of each field descriptor its name, type, length,
  // decimals and flags: equal for two files that cut their records into the same fields. The version
  // byte is the one a compacted copy of the file carries: a classic table with memo fields whose
  // header announces no memo file, beside which the memo file lies, counts as announcing it (the
  // compaction uses that memo file and announces it).
  std::string layout;
};

// Reads the facts of the data file at path. 0, also for a file that is missing or unreadable (then
// found or headerRead is 0); never raises, never writes.
int dfile4inspect(const char* path, DATA4FACTS* facts);

// The number of whole records the file holds after its header, however many the header claims; -1
// when the header could not be read.
std::int64_t dfile4wholeRecords(const DATA4FACTS& facts);

// Whether the file holds every record its header claims: it is not shorter than header plus records
// (a partial record or other bytes after them do not count against it).
bool dfile4holdsItsRecords(const DATA4FACTS& facts);

// The memo file beside the data file at path: the same name with the extension FPT.
std::string dfile4memoPath(const char* path);

// Whether the two data files hold the same records (the same layout and count and, record by record,
// the same bytes) and the same memo file (both without one, or byte for byte equal). False also when
// either cannot be read. Reads both files once; writes nothing.
bool dfile4sameContents(const char* pathA, const DATA4FACTS& a, const char* pathB, const DATA4FACTS& b);

// Writes the whole-copy mark into the header of the data file at path and flushes it to the device.
// The caller has flushed the copy itself first. 0, or the engine's error (raised with the file's name).
[[nodiscard]] int dfile4markWholeCopy(CODE4* c4, const char* path);
