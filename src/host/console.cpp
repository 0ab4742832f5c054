// Console output, user interrupts and the R side of the error boundary.
#include <R.h>
#include <Rinternals.h>
#include <time.h>

#include <csetjmp>
#include <cstdarg>

#include "host/host.h"

namespace kv::host {

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Rvprintf(format, args);
  va_end(args);
}

namespace {

// Continuation of the R condition that stopped the last interrupt check.
SEXP unwind_token = nullptr;

// R calls this after the probe, with `jumping` set when the probe longjmped.
void cleanup(void* buffer, Rboolean jumping) {
  if (jumping) std::longjmp(*static_cast<std::jmp_buf*>(buffer), 1);
}

}  // namespace

void initialise() {
  unwind_token = R_MakeUnwindCont();
  R_PreserveObject(unwind_token);
}

namespace {

struct ProtectedCall {
  void (*body)(void*);
  void* data;
};

SEXP run_body(void* call) {
  auto* c = static_cast<ProtectedCall*>(call);
  c->body(c->data);
  return R_NilValue;
}

}  // namespace

// R's condition longjmps out of the call. Catching that jump here and unwinding by
// exception lets every C++ frame release its memory; the entry point then resumes
// the very same R condition.
void run_protected(void (*body)(void*), void* data, bool interrupt) {
  ProtectedCall call{body, data};
  std::jmp_buf buffer;
  if (setjmp(buffer) != 0) {
    if (interrupt) throw Interrupted{};
    throw PendingCondition{};
  }
  R_UnwindProtect(run_body, &call, cleanup, &buffer, unwind_token);
}

void check_interrupt() {
  run_protected([](void*) { R_CheckUserInterrupt(); }, nullptr, true);
}

namespace {

// Seconds on a monotonic clock; the coarse one where there is one, which reads the
// kernel's last tick without a system call.
double clock_seconds() {
  timespec now;
#if defined(CLOCK_MONOTONIC_COARSE)
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
#else
  clock_gettime(CLOCK_MONOTONIC, &now);
#endif
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// When R's thread last checked; only R's thread reads or writes it.
double last_check = 0.0;

}  // namespace

void poll_interrupt() {
  if (on_pool_worker()) return;
  const double now = clock_seconds();
  if (now - last_check < kInterruptInterval) return;
  last_check = now;
  check_interrupt();
}

void bug(const char* file, int line, const char* what) {
  throw std::logic_error(std::string("internal error at ") + file + ":" +
                         std::to_string(line) + ": " + what +
                         " (this is a bug in korvane; please report it)");
}

void raise_error(const char* message) { Rf_error("%s", message); }

void resume_condition() { R_ContinueUnwind(unwind_token); }

}  // namespace kv::host
