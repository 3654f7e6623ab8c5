// Locking of data files, and the lock bookkeeping shared with memo and index files.
//
// Between processes, locks are byte-range locks (file4lock) at offsets beyond the data; dbf_format.h
// gives the three layouts. Between handles of one process, TABLEFILE4 keeps who holds what: the
// file-lock holder, the append-lock holder and a list of record locks sorted by record number, whose
// nodes come from the context's lock pool. A handle is identified by its serial number; the client
// number is the same value for handles of this system.
//
// A data file opened exclusively or deny-write (shareMode 1 or 2) counts as file-locked by every handle
// and places no system lock: no other process can write it.
//
// Results: 0 locked or released; 50 refused (another handle or process holds it, after the retries of
// file4lock; at once when the holder is in this process); negative errors.
#pragma once

#include <cstdint>

#include "engine/util4.h"

struct CODE4;
struct DISKFILE4;
struct TABLE4;
struct TABLEFILE4;
struct INDEXREF4;

// Who holds a lock inside this process; serial 0 means free.
struct LOCK4HOLDER {
  int serial;
  int client;
};

// One record lock held in this process: a node of TABLEFILE4's sorted list.
struct LOCK4 {
  RINGLINK4 link;
  std::int32_t recNo;
  int client;
  int serial;
};

// Lock state of a data file (a member of TABLEFILE4).
struct LOCK4STATE {
  LOCK4HOLDER fileLock;    // holder of the file lock
  LOCK4HOLDER appendLock;  // holder of the append lock
  RING4 recordLocks;       // LOCK4 nodes, ascending record number
  LOCK4HOLDER conflict;    // holder of the last lock that refused a request, for reporting
};

// Lock state of one index file. INDEXREF4 embeds one and links it into its data file's
// TABLEFILE4::indexLocks list while the index file is open, so that the data file can lock all its
// index files together.
struct LOCK4INDEX {
  RINGLINK4 link;              // in TABLEFILE4::indexLocks
  DISKFILE4* file;             // the index file
  INDEXREF4* index;            // the owner, handed to i4versionCheck and index4flush
  int holder;                  // serial of the handle holding the lock, 0 when free
  std::int64_t lengthAtLock;   // the file's length when it was locked
};

// The offsets of a data file's locks under the current layout.
std::uint64_t dfile4lockOffsetRecord(const TABLEFILE4* d, std::int32_t recNo);
std::uint64_t dfile4lockOffsetAppend(const TABLEFILE4* d);
std::uint64_t dfile4lockOffsetFile(const TABLEFILE4* d);
std::uint64_t dfile4lockLengthFile(const TABLEFILE4* d);
// An index file's lock byte and a memo file's allocation lock byte, in the context's lock region.
std::uint64_t dfile4lockOffsetIndex(const TABLEFILE4* d);
std::uint64_t dfile4lockOffsetMemo(const TABLEFILE4* d);

// Locks. recNo <= 0 raises -930.
[[nodiscard]] int d4lock(TABLE4* data, std::int32_t recNo);
[[nodiscard]] int d4lockAppend(TABLE4* data);
[[nodiscard]] int d4lockFile(TABLE4* data);
// The file lock, the memo lock when the table has memo fields, and all index files.
[[nodiscard]] int d4lockAll(TABLE4* data);
// All index files of the handle's data file, all or none, retried as file4lock retries.
[[nodiscard]] int d4lockIndex(TABLE4* data);

// 1 when the handle holds record recNo or the file lock (or the file is unshared), else 0.
int d4lockTest(TABLE4* data, std::int32_t recNo);
// Tests on the data file: by this handle (serial), or by any handle when serial is 0.
int dfile4lockTestFile(const TABLEFILE4* d, int serial);
int dfile4lockTestAppend(const TABLEFILE4* d, int serial);
int dfile4lockTestRecord(const TABLEFILE4* d, std::int32_t recNo, int serial);
// 1 when the data file is open exclusively or deny-write, so that it needs no locks.
int dfile4unshared(const TABLEFILE4* d);

// Releases. The single releases do nothing while unlockAuto is 0; d4unlock raises it to 1 for its
// own duration.
[[nodiscard]] int d4unlock(TABLE4* data);  // d4update first, then everything the handle holds
[[nodiscard]] int d4unlockData(TABLE4* data);  // file, append and record locks
[[nodiscard]] int d4unlockFile(TABLE4* data);
[[nodiscard]] int d4unlockAppend(TABLE4* data);
[[nodiscard]] int d4unlockRecord(TABLE4* data, std::int32_t recNo);
[[nodiscard]] int d4unlockRecords(TABLE4* data);
[[nodiscard]] int d4unlockIndex(TABLE4* data);  // the index files the handle holds
// d4unlock for every handle of the context.
[[nodiscard]] int code4unlock(CODE4* c4);
// Releases what unlockAuto says before a new lock of the given kind (record or file/append).
[[nodiscard]] int d4unlockAuto(TABLE4* data, int forRecordLock);
