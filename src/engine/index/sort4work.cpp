// The helper threads of an index build (see sort4work.h).
#include "engine/index/sort4work.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "engine/index/sort4.h"

namespace {

constexpr int kMaxHelpers = 8;
std::atomic<int> g_buildThreads{0};

}  // namespace

struct SORT4WORKERS {
  std::mutex lock;
  std::condition_variable work;  // a job was queued, or the threads are to end
  std::condition_variable done;  // a job was sorted
  SORT4JOB* head = nullptr;
  SORT4JOB* tail = nullptr;
  bool stopping = false;
  int count = 0;
  std::thread threads[kMaxHelpers];
};

namespace {

void run(SORT4WORKERS* w) {
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    w->work.wait(hold, [w] { return w->head != nullptr || w->stopping; });
    if (w->head == nullptr) return;  // stopping, and nothing left to do
    SORT4JOB* job = w->head;
    w->head = job->next;
    if (w->head == nullptr) w->tail = nullptr;
    hold.unlock();
    sort4sortPointers(job->pointers, job->count, job->sortLen);
    hold.lock();
    job->state = 2;
    w->done.notify_all();
  }
}

}  // namespace

void sort4setBuildThreads(int threads) { g_buildThreads.store(threads < 0 ? 0 : threads); }

int sort4buildHelpers() {
  const int threads = g_buildThreads.load();
  if (threads > 0) return threads - 1 > kMaxHelpers ? kMaxHelpers : threads - 1;
  const unsigned cpus = std::thread::hardware_concurrency();
  if (cpus <= 1) return 1;  // unknown or one: one helper still overlaps the sorting with the reading
  return cpus - 1 > 3 ? 3 : static_cast<int>(cpus - 1);
}

SORT4WORKERS* sort4workersStart(int threads) {
  if (threads <= 0) return nullptr;
  if (threads > kMaxHelpers) threads = kMaxHelpers;
  auto* w = new (std::nothrow) SORT4WORKERS;
  if (w == nullptr) return nullptr;
  for (int i = 0; i < threads; ++i) {
    try {
      w->threads[w->count] = std::thread(run, w);
      ++w->count;
    } catch (...) {  // std::system_error, or no memory for the thread's state
      break;  // the system gives no more threads: work with those there are
    }
  }
  if (w->count == 0) {
    delete w;
    return nullptr;
  }
  return w;
}

void sort4workersStop(SORT4WORKERS* w) {
  if (w == nullptr) return;
  {
    const std::lock_guard<std::mutex> hold(w->lock);
    w->stopping = true;
  }
  w->work.notify_all();
  for (int i = 0; i < w->count; ++i) w->threads[i].join();
  delete w;
}

int sort4workersCount(const SORT4WORKERS* w) { return w == nullptr ? 0 : w->count; }

void sort4workersSubmit(SORT4WORKERS* w, SORT4JOB* job) {
  {
    const std::lock_guard<std::mutex> hold(w->lock);
    job->next = nullptr;
    job->state = 1;
    if (w->tail != nullptr) w->tail->next = job;
    else w->head = job;
    w->tail = job;
  }
  w->work.notify_one();
}

void sort4workersWait(SORT4WORKERS* w, SORT4JOB* job) {
  std::unique_lock<std::mutex> hold(w->lock);
  w->done.wait(hold, [job] { return job->state != 1; });
  job->state = 0;
}
