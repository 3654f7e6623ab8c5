// The floating-point trap handler.
//
// Floating-point exceptions are masked on this platform by default: an invalid operation gives a NaN
// and a denormal operand is used as it is, without a signal. A library that unmasks them would let an
// expression such as 0/0 in a key stop the run with SIGFPE. The handler undoes that for the two kinds
// that must never stop the run: when the interrupted state shows an invalid-operation or denormal-
// operand exception that its control word left unmasked, both are masked in the saved state (SSE
// control/status register MXCSR and the x87 control word) and the handler returns, so the faulting
// instruction runs again with the masks set and gives its masked result. Each such event is counted.
// Anything else (division by zero, overflow, integer division, a SIGFPE sent by another process) gets
// the system's default action, which ends the process.
//
// The handler stays installed after it runs (no SA_RESETHAND), so a later trap is handled the same way.
#include <signal.h>
#include <ucontext.h>

#include <atomic>

#include "platform/platform.h"

namespace {

std::atomic<std::uint64_t> g_trap_count{0};

#if defined(__x86_64__)
// Bits of MXCSR: exception flags 0 (invalid) and 1 (denormal); their masks at 7 and 8.
constexpr unsigned kMxcsrInvalid = 1u << 0;
constexpr unsigned kMxcsrDenormal = 1u << 1;
constexpr unsigned kMxcsrMaskShift = 7;
// Bits of the x87 status and control words: 0 invalid, 1 denormal (flags and masks alike); status
// bit 7 summarises unmasked pending exceptions and bit 15 mirrors it.
constexpr unsigned kX87Invalid = 1u << 0;
constexpr unsigned kX87Denormal = 1u << 1;
constexpr unsigned kX87Exceptions = 0x3F;
constexpr unsigned kX87Summary = (1u << 7) | (1u << 15);

bool mask_if_ours(ucontext_t* uc) {
  fpregset_t fp = uc->uc_mcontext.fpregs;
  if (fp == nullptr) return false;  // the saved state carries no floating-point registers
  const unsigned ours = kMxcsrInvalid | kMxcsrDenormal;
  const unsigned sse_pending = fp->mxcsr & ours & ~(fp->mxcsr >> kMxcsrMaskShift);
  const unsigned x87_pending = fp->swd & ours & ~static_cast<unsigned>(fp->cwd);
  if (sse_pending == 0 && x87_pending == 0) return false;
  fp->mxcsr |= ours << kMxcsrMaskShift;
  fp->cwd = static_cast<decltype(fp->cwd)>(fp->cwd | kX87Invalid | kX87Denormal);
  // With nothing else unmasked and pending, the x87 no longer has an exception to deliver.
  if ((fp->swd & kX87Exceptions & ~static_cast<unsigned>(fp->cwd)) == 0)
    fp->swd = static_cast<decltype(fp->swd)>(fp->swd & ~kX87Summary);
  return true;
}
#else
bool mask_if_ours(ucontext_t*) { return false; }
#endif

// The kinds of fault that may be ours. The kernel reports a denormal operand as FPE_FLTUND.
bool maskable_kind(int si_code) {
  return si_code == FPE_FLTINV || si_code == FPE_FLTUND || si_code == FPE_FLTRES;
}

void on_sigfpe(int sig, siginfo_t* info, void* context) {
  const bool from_hardware = info != nullptr && info->si_code > 0;
  if (from_hardware && maskable_kind(info->si_code) &&
      mask_if_ours(static_cast<ucontext_t*>(context))) {
    g_trap_count.fetch_add(1, std::memory_order_relaxed);
    return;  // the faulting instruction runs again, masked
  }
  // Not ours: the default action. A hardware fault recurs when the instruction runs again; a sent
  // signal is raised again.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGFPE, &dfl, nullptr);
  if (!from_hardware) raise(sig);
}

}  // namespace

void plat_install_fp_trap_handler() {
  struct sigaction sa {};
  sa.sa_sigaction = on_sigfpe;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGFPE, &sa, nullptr);
}

std::uint64_t plat_fp_trap_count() { return g_trap_count.load(std::memory_order_relaxed); }
