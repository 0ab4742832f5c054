// Symbol lookup in loaded packages.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "host/host.h"

namespace kv::host {

NativeRoutine find_native_routine(const char* name, const char* package) {
  return reinterpret_cast<NativeRoutine>(R_FindSymbol(name, package, nullptr));
}

}  // namespace kv::host
