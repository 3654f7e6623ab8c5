// Helper threads of an index build: they sort full batches of the build's sorts while the calling
// thread goes on reading records and filling the next batch.
//
// A worker gets nothing but an array of entry pointers and the key length, and puts the pointers in
// order (key, then record number: the order the sort itself uses). It touches neither the context
// nor any file: the calling thread writes the sorted batch to the spool file when it hands over the
// next one or ends the input, and raises any error there. Sorting cannot fail, so a worker never has
// an error to hand back, and the caller never waits for anything but a sort that is running.
//
// Every sort owns one job (SORT4JOB, inside SORTER4) and has at most one batch at the workers at a
// time; the workers take queued jobs first in, first out.
#pragma once

#include <cstdint>

struct SORT4WORKERS;

struct SORT4JOB {
  SORT4JOB* next;             // queue link
  std::uint8_t** pointers;    // the batch, sorted in place
  int count;
  int sortLen;
  int state;                  // 0 idle, 1 queued or being sorted, 2 sorted (guarded by the workers' lock)
};

// Starts `threads` helper threads (fewer when the system gives fewer). Null when threads <= 0 or not
// one could be started: the caller then sorts every batch itself.
SORT4WORKERS* sort4workersStart(int threads);
// Waits for the running jobs, ends the threads and frees the workers. Null: nothing.
void sort4workersStop(SORT4WORKERS* w);
// The number of threads running.
int sort4workersCount(const SORT4WORKERS* w);

// Queues the job (which must be idle) for sorting.
void sort4workersSubmit(SORT4WORKERS* w, SORT4JOB* job);
// Waits until the job is sorted and makes it idle again. An idle job returns at once.
void sort4workersWait(SORT4WORKERS* w, SORT4JOB* job);

// The threads of every index build from now on, its own included: 1 none besides it, 0 (the start
// value) one per processor, up to 4. For tests and tools that compare or limit builds.
void sort4setBuildThreads(int threads);
// The helper threads the next index build starts under that setting.
int sort4buildHelpers();
