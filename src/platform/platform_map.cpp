// Views of files (mmap), read-only or writable, and the guard that keeps a copy through a view from
// ending the process.
//
// A view is a shared mapping: the page cache behind it is the one pwrite() fills, so bytes written
// through any handle show in the view at once. The one hazard is a file cut shorter than the view by
// someone else: touching a page wholly past the new end raises SIGBUS. Every copy out of a view runs
// under a per-thread jump target; the SIGBUS handler jumps back to it and the copy reports EIO. A
// SIGBUS outside such a copy is not ours: the previous disposition is put back and the fault recurs
// (or the signal is raised again) under it. A writable view is the same shared mapping with write
// access: bytes copied into it are in the page cache at once, for every process, as after pwrite().
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/platform_internal.h"

struct PlatMap {
  unsigned char* base;
  std::uint64_t length;
  bool writable;
};

namespace {

using plat_internal::fail;
using plat_internal::fault_check;

// The jump target of the copy running on this thread, null outside a copy. volatile: the handler
// reads it between any two instructions of the copy, which the compiler cannot see; without it the
// store before the copy is dead to the optimiser (overwritten before anything reads it) and may be
// dropped, and a fault in the copy would find no target.
thread_local sigjmp_buf* volatile t_copy_jump = nullptr;
struct sigaction g_previous_bus {};
std::once_flag g_install_once;

void on_sigbus(int sig, siginfo_t* info, void*) {
  if (sigjmp_buf* jump = t_copy_jump; jump != nullptr) {
    t_copy_jump = nullptr;
    siglongjmp(*jump, 1);
  }
  sigaction(SIGBUS, &g_previous_bus, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(sig);  // sent, not a fault: deliver it again
}

void install_bus_guard() {
  struct sigaction sa {};
  sa.sa_sigaction = on_sigbus;
  // SA_NODEFER: the handler leaves by siglongjmp without restoring a signal mask, so SIGBUS must not
  // be blocked while it runs, or the next fault in a guarded copy would find it blocked.
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &g_previous_bus);
}

}  // namespace

namespace {

PlatErr map_file(PlatFile* f, std::uint64_t length, bool writable, PlatMap** out) {
  if (out != nullptr) *out = nullptr;
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  if (f == nullptr || f->fd < 0 || out == nullptr || length == 0 ||
      length > static_cast<std::uint64_t>(SIZE_MAX))
    return fail(PlatErr::other, EINVAL);
  if (writable && f->access != PlatAccess::read_write) return fail(PlatErr::access, EBADF);
  auto* m = new (std::nothrow) PlatMap{};
  if (m == nullptr) return plat_internal::fail_enomem();
  void* base = mmap(nullptr, static_cast<std::size_t>(length), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                    MAP_SHARED, f->fd, 0);
  if (base == MAP_FAILED) {
    const int code = errno;
    delete m;
    return plat_internal::fail_errno(code);
  }
  std::call_once(g_install_once, install_bus_guard);
  m->base = static_cast<unsigned char*>(base);
  m->length = length;
  m->writable = writable;
  *out = m;
  return PlatErr::none;
}

// Copies len bytes between the view and buf under the jump target: EIO when the file was cut
// under the view.
PlatErr guarded_copy(void* to, const void* from, std::size_t len) {
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) return fail(PlatErr::other, EIO);  // the file was cut under the view
  t_copy_jump = &jump;
  // The fences keep the copy's accesses to the view between the two stores: the target is set
  // before the first byte of the view is touched and cleared only after the last.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(to, from, len);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copy_jump = nullptr;
  return PlatErr::none;
}

}  // namespace

PlatErr plat_map(PlatFile* f, std::uint64_t length, PlatMap** out) { return map_file(f, length, false, out); }

PlatErr plat_map_writable(PlatFile* f, std::uint64_t length, PlatMap** out) {
  return map_file(f, length, true, out);
}

void plat_unmap(PlatMap* m) {
  if (m == nullptr) return;
  (void)munmap(m->base, static_cast<std::size_t>(m->length));
  delete m;
}

std::uint64_t plat_map_length(const PlatMap* m) { return m == nullptr ? 0 : m->length; }

void plat_map_release(PlatMap* m, std::uint64_t pos, std::uint64_t len) {
  if (m == nullptr || pos >= m->length) return;
  if (len > m->length - pos) len = m->length - pos;
  const std::uint64_t page = plat_internal::page_size();
  const std::uint64_t from = (pos + page - 1) / page * page;  // whole pages inside the range
  const std::uint64_t to = (pos + len) / page * page;
  if (to <= from) return;
  // On a shared file mapping this only drops our page table entries: the pages stay in the file (a
  // changed one is marked so first), and a later access maps them again.
  (void)madvise(m->base + from, static_cast<std::size_t>(to - from), MADV_DONTNEED);
}

PlatErr plat_map_read(const PlatMap* m, std::uint64_t pos, void* buf, std::size_t len) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  if (m == nullptr || (buf == nullptr && len > 0) || pos > m->length || len > m->length - pos)
    return fail(PlatErr::other, EINVAL);
  return guarded_copy(buf, m->base + pos, len);
}

PlatErr plat_map_write(PlatMap* m, std::uint64_t pos, const void* buf, std::size_t len) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  if (m == nullptr || !m->writable || (buf == nullptr && len > 0) || pos > m->length || len > m->length - pos)
    return fail(PlatErr::other, EINVAL);
  return guarded_copy(m->base + pos, buf, len);
}
