// Console output, user interrupts and the R side of the error boundary.
#include <R.h>
#include <Rinternals.h>

#include <cstdarg>

#include "host/host.h"

// R exports the interrupt signal; its declaring headers drag in the graphics engine.
extern "C" void Rf_onintr(void);

namespace kv::host {

void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Rvprintf(format, args);
  va_end(args);
}

namespace {
void interrupt_probe(void*) { R_CheckUserInterrupt(); }
}  // namespace

// R_CheckUserInterrupt longjmps on an interrupt; inside R_ToplevelExec that jump
// ends at the exec boundary instead, and we unwind by exception.
void check_interrupt() {
  if (!R_ToplevelExec(interrupt_probe, nullptr)) throw Interrupted{};
}

void bug(const char* file, int line, const char* what) {
  throw std::logic_error(std::string("internal error at ") + file + ":" +
                         std::to_string(line) + ": " + what +
                         " (this is a bug in korvane; please report it)");
}

void raise_error(const char* message) { Rf_error("%s", message); }

void raise_interrupt() {
  Rf_onintr();
  Rf_error("computation interrupted");
}

}  // namespace kv::host
