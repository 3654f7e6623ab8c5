// The sort behind index builds: (key, record number) pairs in, the same pairs out in ascending order
// of key (unsigned bytes) and, for equal keys, of record number. Pairs are kept in memory in batches
// carved from chunks of the context's chunk size; a full batch is sorted and written to a spool file
// in the temporary directory, and the output merges the spools. Memory use is one batch plus one read
// buffer per spool, whatever the number of pairs.
//
// Lifecycle: sort4init -> sort4put* -> sort4getInit -> sort4get* (until 210) ; sort4free at any time.
// sort4get frees the sort when it returns 210; sort4free may be called again safely. The spool file is
// closed and removed by sort4free.
#pragma once

#include <cstdint>

struct CODE4;
struct DISKFILE4;
struct FILE4SEQ_WRITE;

// One merge slot per spool, ordered by the spool's current entry.
struct SORT4SPOOL {
  std::uint8_t* buf;     // read buffer
  std::int32_t pos;      // current position in buf
  std::int32_t len;      // bytes held in buf
  std::int64_t disk;     // next file offset to read; -1 when the spool is exhausted on disk
  std::int32_t spoolI;   // spool number
  std::int64_t diskEnd;  // end of this spool in the file
};

struct SORT4CHUNK {
  SORT4CHUNK* next;
};

struct SORTER4 {
  CODE4* context;
  DISKFILE4* file;             // spool file, null until the first spool
  FILE4SEQ_WRITE* seqwrite;    // writer on the spool file
  std::uint8_t* seqwriteBuffer;
  SORT4SPOOL* spoolPointer;    // merge table
  int spoolsN;                 // spools active
  int spoolsMax;               // spools written
  std::uint8_t** pointers;     // entry slots of the current batch
  int pointersI;               // next pointer handed out (no spool written)
  int pointersUsed;
  int pointersInit;            // entry slots carved so far
  int pointersMax;
  SORT4CHUNK* chunks;          // chunk list
  int chunksN;                 // chunks held
  int chunkSize;               // bytes per chunk
  int chunkEntries;            // entries per chunk
  std::int64_t spoolBytes;     // bytes of one full spool
  int readSize;                // bytes read from a spool at a time while merging
  int sortLen;
  int infoOffset;
  int infoLen;
  int totLen;                  // entry length
  int isMemAvail;              // may grow
  int bufferSize;              // spool write buffer size
  int merging;                 // 1 after sort4getInit found spools
  int lastPrimed;              // the last spool's first buffer is read by the first sort4get
};

// Result of sort4get when every entry has been handed out.
inline constexpr int r4done = 210;

[[nodiscard]] int sort4init(SORTER4* sort, CODE4* c4, int sortLen);
// Adds a pair; the key (sortLen bytes) is copied.
[[nodiscard]] int sort4put(SORTER4* sort, std::int32_t recNo, const void* key);
[[nodiscard]] int sort4getInit(SORTER4* sort);
// 0 and *entry pointing at the next entry (key, then the record number little-endian at sortLen;
// valid until the next call), 210 when all were returned (the sort is then freed), negative on error.
[[nodiscard]] int sort4get(SORTER4* sort, const std::uint8_t** entry);
int sort4free(SORTER4* sort);

// The record number stored in an entry handed out by sort4get.
std::int32_t sort4entryRecNo(const SORTER4* sort, const std::uint8_t* entry);
