// The sort behind index builds: (key, record number) pairs in, the same pairs out in ascending order
// of key (unsigned bytes) and, for equal keys, of record number. Pairs are kept in memory in batches
// carved from chunks of the context's chunk size; a full batch is sorted and written to a spool file
// in the temporary directory, and the output merges the spools. Memory use is one batch plus one read
// buffer per spool, whatever the number of pairs.
//
// Lifecycle: sort4init -> sort4put* -> sort4getInit -> sort4get* (until 210) ; sort4free at any time.
// sort4get frees the sort when it returns 210; sort4free may be called again safely. The spool file is
// closed and removed by sort4free.
//
// With helper threads (sort4setWorkers, before the first sort4put), a full batch is handed to them for
// sorting and the next batch is filled in a second set of entry slots meanwhile; the sorted batch is
// written to the spool file by the calling thread when it hands over the next batch or ends the input.
// The spools hold the same bytes in the same places as without helpers, and so does the output.
#pragma once

#include <cstdint>

#include "engine/index/sort4work.h"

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
  // helper threads (null: the calling thread sorts every batch)
  SORT4WORKERS* workers;
  SORT4JOB job;                // the batch at the helpers, written when it comes back
  std::uint8_t** spare;        // the second set of entry slots (pointersInit pointers, then the slots)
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
// Lets the helper threads sort this sort's full batches. Called after sort4init, before sort4put.
void sort4setWorkers(SORTER4* sort, SORT4WORKERS* workers);

// Puts n entry pointers in the sort's order: key bytes unsigned, then record number.
void sort4sortPointers(std::uint8_t** pointers, int n, int sortLen);

// The record number stored in an entry handed out by sort4get.
std::int32_t sort4entryRecNo(const SORTER4* sort, const std::uint8_t* entry);
