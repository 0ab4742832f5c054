// Symbol lookup in loaded packages and a barrier against R errors from foreign code.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "host/host.h"

namespace kv::host {

NativeRoutine find_native_routine(const char* name, const char* package) {
  return reinterpret_cast<NativeRoutine>(R_FindSymbol(name, package, nullptr));
}

bool run_catching_r_errors(void (*body)(void*), void* data) {
  return R_ToplevelExec(body, data) != FALSE;
}

}  // namespace kv::host
