// The package-wide thread setting R switches per call, and the shutdown of the
// worker pool when R unloads the library.
#include <R.h>
#include <R_ext/Rdynload.h>

#include "host/host.h"

KV_EXPORT void korvane_set_threads(int* threads, int* chunk, int* previous) {
  previous[0] = kv::host::thread_count();
  previous[1] = static_cast<int>(kv::host::forced_chunk());
  const int t = *threads == NA_INTEGER ? 1 : *threads;
  // A negative chunk size keeps the one in force.
  const std::size_t c = *chunk == NA_INTEGER ? 0
                        : *chunk < 0         ? kv::host::forced_chunk()
                                             : static_cast<std::size_t>(*chunk);
  kv::host::set_thread_options(t, c);
}

// R calls this before it unloads the shared library: no worker may outlive the code
// it runs.
KV_EXPORT void R_unload_korvane(DllInfo*) { kv::host::stop_thread_pool(); }
