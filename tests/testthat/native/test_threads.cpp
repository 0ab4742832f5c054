// The worker pool on its own: chunk order, every item exactly once, failures in any
// chunk, nested loops. The pool's source is compiled into this library, so its
// internals are reachable (the package's copy keeps them hidden).
#include <R.h>
#include <Rinternals.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "host/thread_pool.cpp"

namespace {

using kv::host::parallel_chunks;

// Restores the pool's settings however the test ends.
struct Settings {
  Settings(int threads, std::size_t chunk) {
    kv::host::set_thread_options(threads, chunk);
  }
  ~Settings() { kv::host::set_thread_options(1, 0); }
};

}  // namespace

extern "C" {

// Runs one job of `items` items in chunks of `grain`: returns list(order = chunk
// starts in the order the calling thread received them, hits = how often each item
// was worked on, threads = distinct threads that worked, caller_only = whether every
// hand-back ran on the calling thread).
SEXP kvt_pool_job(SEXP threads, SEXP items, SEXP grain) {
  Settings settings(Rf_asInteger(threads), 0);
  const std::size_t n = static_cast<std::size_t>(Rf_asInteger(items));
  std::vector<std::atomic<int>> hits(n);
  for (auto& h : hits) h.store(0);
  std::mutex mutex;
  std::set<std::thread::id> workers;
  std::vector<int> order;
  bool caller_only = true;
  const std::thread::id caller = std::this_thread::get_id();
  parallel_chunks(
      n, static_cast<std::size_t>(Rf_asInteger(grain)),
      [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) hits[i].fetch_add(1);
        std::lock_guard<std::mutex> lock(mutex);
        workers.insert(std::this_thread::get_id());
      },
      [&](std::size_t b, std::size_t) {
        order.push_back(static_cast<int>(b));
        caller_only = caller_only && std::this_thread::get_id() == caller;
      });
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
  SEXP o = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(order.size()));
  SET_VECTOR_ELT(out, 0, o);
  for (std::size_t k = 0; k < order.size(); ++k) INTEGER(o)[k] = order[k];
  SEXP h = Rf_allocVector(INTSXP, static_cast<R_xlen_t>(n));
  SET_VECTOR_ELT(out, 1, h);
  for (std::size_t i = 0; i < n; ++i) INTEGER(h)[i] = hits[i].load();
  SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(static_cast<int>(workers.size())));
  SET_VECTOR_ELT(out, 3, Rf_ScalarLogical(caller_only));
  const char* labels[] = {"order", "hits", "threads", "caller_only"};
  for (int k = 0; k < 4; ++k) SET_STRING_ELT(names, k, Rf_mkChar(labels[k]));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(2);
  return out;
}

// Throws from chunk `failing` (in the work, or with hand_back in the calling thread's
// hand-back) and returns the message that reached the caller, or "" when none did;
// then checks that the pool runs a normal job afterwards (message "broken" if not).
SEXP kvt_pool_failure(SEXP threads, SEXP failing, SEXP hand_back) {
  std::string message;
  {
    Settings settings(Rf_asInteger(threads), 1);
    const std::size_t bad = static_cast<std::size_t>(Rf_asInteger(failing));
    const bool in_hand_back = Rf_asLogical(hand_back) == TRUE;
    std::atomic<int> running{0};
    try {
      parallel_chunks(
          64, 1,
          [&](std::size_t b, std::size_t) {
            running.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            running.fetch_sub(1);
            if (!in_hand_back && b == bad) throw std::runtime_error("chunk failed");
          },
          [&](std::size_t b, std::size_t) {
            if (in_hand_back && b == bad) throw std::runtime_error("hand-back failed");
          });
    } catch (const std::exception& e) {
      message = e.what();
      // Every worker has left the job before the failure reaches the caller.
      if (running.load() != 0) message = "workers still running";
    }
    std::atomic<int> count{0};
    parallel_chunks(100, 1, [&](std::size_t b, std::size_t e) {
      count.fetch_add(static_cast<int>(e - b));
    });
    if (count.load() != 100) message = "broken";
  }
  return Rf_mkString(message.c_str());
}

// A loop inside a chunk runs inline on that chunk's thread and still covers every
// item once; returns the total count of inner items (outer * inner expected).
SEXP kvt_pool_nested(SEXP threads, SEXP outer, SEXP inner) {
  Settings settings(Rf_asInteger(threads), 1);
  const std::size_t a = static_cast<std::size_t>(Rf_asInteger(outer));
  const std::size_t b = static_cast<std::size_t>(Rf_asInteger(inner));
  std::atomic<long> total{0};
  parallel_chunks(a, 1, [&](std::size_t, std::size_t) {
    long mine = 0;
    parallel_chunks(
        b, 1, [&](std::size_t s, std::size_t e) { mine += static_cast<long>(e - s); });
    total.fetch_add(mine);
  });
  return Rf_ScalarReal(static_cast<double>(total.load()));
}

// Stops the workers and runs a job again: the pool starts afresh.
SEXP kvt_pool_restart(SEXP threads) {
  Settings settings(Rf_asInteger(threads), 1);
  std::atomic<int> count{0};
  for (int round = 0; round < 3; ++round) {
    kv::host::stop_thread_pool();
    parallel_chunks(50, 1, [&](std::size_t b, std::size_t e) {
      count.fetch_add(static_cast<int>(e - b));
    });
  }
  return Rf_ScalarInteger(count.load());
}

}  // extern "C"
