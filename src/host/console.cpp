// Console output, user interrupts and the R side of the error boundary.
#include <R.h>
#include <Rinternals.h>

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

// An interrupt (or a time limit) longjmps out of R_CheckUserInterrupt. Catching
// that jump here and unwinding by exception lets every C++ frame release its
// memory; the entry point then resumes the very same R condition.
void check_interrupt() {
  std::jmp_buf buffer;
  if (setjmp(buffer) != 0) throw Interrupted{};
  R_UnwindProtect(
      [](void*) -> SEXP {
        R_CheckUserInterrupt();
        return R_NilValue;
      },
      nullptr, cleanup, &buffer, unwind_token);
}

void bug(const char* file, int line, const char* what) {
  throw std::logic_error(std::string("internal error at ") + file + ":" +
                         std::to_string(line) + ": " + what +
                         " (this is a bug in korvane; please report it)");
}

void raise_error(const char* message) { Rf_error("%s", message); }

void raise_interrupt() { R_ContinueUnwind(unwind_token); }

}  // namespace kv::host
