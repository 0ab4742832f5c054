// The library's only window onto R: random draws, console output, interrupts,
// the LINPACK/LAPACK routines, and the error boundary of every entry point.
// Nothing outside src/host/ includes an R header except the routine registration,
// so every longjmp R can do happens in this folder.
#ifndef KORVANE_HOST_HOST_H
#define KORVANE_HOST_HOST_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

// R's object handle, declared as Rinternals.h declares it.
typedef struct SEXPREC* SEXP;

static_assert(sizeof(int) == 4, ".C passes R integers as 32-bit int*");
static_assert(sizeof(double) == 8, ".C passes R numerics as IEEE 754 double*");

// Every name R or a native caller reaches keeps C linkage and default visibility;
// the rest of the library is compiled with hidden visibility.
#define KV_EXPORT extern "C" __attribute__((visibility("default")))

namespace kv::host {

// A failure that the caller can act on; becomes an R error at the entry point.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An R condition raised inside one of R's own calls (an interrupt, a time limit, an
// error) is on its way out. The entry point's guard resumes that very condition once
// every C++ frame has released what it holds.
struct PendingCondition {};

// The user pressed Ctrl-C (or a time limit fired) during a long loop.
struct Interrupted : PendingCondition {};

// An internal invariant broke: always a bug in korvane.
[[noreturn]] void bug(const char* file, int line, const char* what);
#define KV_BUG(what) ::kv::host::bug(__FILE__, __LINE__, (what))

// Loads R's generator state on construction and stores it on destruction, also when
// an exception unwinds through the scope. An invalid .Random.seed makes the load
// throw PendingCondition (R's own error, resumed by the guard), so whatever the entry
// point allocated before the scope is released first.
class RngScope {
 public:
  RngScope();
  ~RngScope();
  RngScope(const RngScope&) = delete;
  RngScope& operator=(const RngScope&) = delete;
};

// R's generator and densities, named as R names them. Only inside an RngScope.
double unif_rand();
double uniform_draw(double a, double b);
double normal_draw(double mean, double sd);
double normal_log_density(double x, double mean, double sd);
double gamma_draw(double shape, double scale);
double chisq_draw(double df);

// Console output through Rprintf.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Called once when R loads the library.
void initialise();

// Throws Interrupted when the user asked to stop (or a time limit fired); never
// longjmps. The entry point's guard then resumes R's own condition.
void check_interrupt();

// Time between two interrupt checks of a long loop: Ctrl-C and time limits are then
// answered within a few hundredths of a second.
constexpr double kInterruptInterval = 0.01;

// check_interrupt() when at least kInterruptInterval seconds have passed since the last
// check; nothing on a pool worker, which must not reach R. The cost is a reading of a
// coarse monotonic clock (a few nanoseconds), so a loop may call it every few
// microseconds of work. Draws nothing: no result depends on it.
void poll_interrupt();

// True on the worker pool's threads.
bool on_pool_worker();

// poll_interrupt() once enough work has passed since the last call, so a loop can
// report its cost per step (in units of about one dyad term, a few nanoseconds) and
// read the clock only every few tens of microseconds, at any problem size.
class InterruptPoller {
 public:
  explicit InterruptPoller(double work_per_clock = 1e4) : budget_(work_per_clock) {}
  void step(double work) {
    spent_ += work;
    if (spent_ >= budget_) {
      spent_ = 0.0;
      poll_interrupt();
    }
  }

 private:
  double budget_;
  double spent_ = 0.0;
};

// A console progress bar for a loop of `total` steps (the sampler iterations). It
// appears only while the R function asked for one (korvane_set_progress) and only
// once the run has lasted the delay set there, so short runs print nothing. It only
// prints: no random draw, no result depends on it.
class Progress {
 public:
  explicit Progress(long long total);
  // Leaves the console on a fresh line when a loop stops early (an interrupt).
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // `done` steps of `total` are complete.
  void tick(long long done) {
    if (enabled_) update(done);
  }
  // Shows the completed bar, if one is showing, and ends its line.
  void finish();

 private:
  void update(long long done);
  void draw(long long done);
  bool enabled_;
  bool shown_ = false;
  long long total_;
  int last_percent_ = -1;
  double start_ = 0.0, last_draw_ = 0.0, delay_ = 0.0;
};

// LINPACK and LAPACK as R ships them; arguments exactly as the Fortran routines take.
void dqrdc2(double* x, int* ldx, int* n, int* p, double* tol, int* rank, double* qraux,
            int* pivot, double* work);
void dqrcf(double* x, int* n, int* k, double* qraux, double* y, int* ny, double* b,
           int* info);
// Symmetric eigen-decomposition, eigenvalues ascending, vectors as columns of z
// (n x n, column-major). `a` is destroyed. Returns LAPACK's info.
int symmetric_eigen(int n, double* a, double* values, double* z);

// Runs body(data), which calls R, so that an R condition it raises cannot jump past
// the caller's C++ objects: the jump is caught and rethrown as PendingCondition (an
// Interrupted one when `interrupt` is set). `body` must not throw.
void run_protected(void (*body)(void*), void* data, bool interrupt = false);

// x itself when no other binding shares it, otherwise a fresh duplicate, so an entry
// point that writes into its argument never changes the caller's other variables.
// The result is PROTECTed once (release with unprotect(1)). May longjmp (allocation):
// call only where no C++ object is alive.
SEXP writable(SEXP x);
void unprotect(int count);

// An R integer vector argument of a .Call entry point; throws Error when it is not one.
struct IntegerArgument {
  const int* data;
  int length;
};
IntegerArgument integer_argument(SEXP x, const char* name);
// A single TRUE or FALSE; throws Error otherwise.
bool flag_argument(SEXP x, const char* name);
// An R double vector argument of a .Call entry point; throws Error when it is not one.
struct DoubleArgument {
  const double* data;
  std::size_t length;
};
DoubleArgument double_argument(SEXP x, const char* name);

// A fresh rows x cols R matrix of doubles, PROTECTed once (release with
// unprotect(1)). An allocation R refuses throws PendingCondition with R's own error.
struct NumericMatrix {
  SEXP object;
  double* values;
};
NumericMatrix new_numeric_matrix(int rows, int cols);

// A fresh n x n R matrix of integers (or doubles), PROTECTed once (release with
// unprotect(1)). An allocation R refuses throws PendingCondition with R's own error.
struct SquareMatrix {
  SEXP object;
  int* integers;    // null for a double matrix
  double* doubles;  // null for an integer matrix
};
SquareMatrix new_square_matrix(int n, bool doubles);
// Cells of the largest matrix an entry point returns: a standard (not long) R vector.
inline constexpr long long kMaxMatrixCells = 2147483647LL;

// The length of a list argument (throws Error when it is not a list), and its
// element k (0-based, k below that length); neither allocates.
int list_length(SEXP x, const char* name);
SEXP list_element(SEXP x, int k);
// A fresh double vector of `length` values (at most kMaxMatrixCells), PROTECTed once
// (release with unprotect(1)). An allocation R refuses throws PendingCondition.
struct DoubleVector {
  SEXP object;
  double* values;
};
DoubleVector new_double_vector(std::size_t length);

// Raise R conditions. They longjmp: call only where no C++ object is alive.
[[noreturn]] void raise_error(const char* message);
// Resumes the condition caught by the last run_protected() (or check_interrupt()).
[[noreturn]] void resume_condition();

// The error boundary: runs `body`, and if it throws, raises the matching R condition
// after every C++ object of the body has been destroyed.
template <class Body>
void guarded(const char* routine, Body&& body) {
  char message[1024];
  bool pending = false;
  try {
    body();
    return;
  } catch (const PendingCondition&) {
    pending = true;
  } catch (const std::bad_alloc&) {
    std::snprintf(message, sizeof message, "%s(): not enough memory", routine);
  } catch (const std::exception& e) {
    std::snprintf(message, sizeof message, "%s(): %s", routine, e.what());
  } catch (...) {
    std::snprintf(message, sizeof message, "%s(): unknown internal error (a bug)",
                  routine);
  }
  if (pending) resume_condition();
  raise_error(message);
}

}  // namespace kv::host

// ---------------------------------------------------------------------------------
// Worker threads for the O(n^2) loops. Workers run the per-pair (or per-source) work
// of a loop in chunks and never call R; the calling thread draws, polls for interrupts
// and adds up the chunks in their order, so every result is the same for any number of
// threads.
namespace kv::host {

// Most threads a loop may use.
constexpr int kMaxThreads = 256;

// The package-wide setting (korvane_set_threads): threads a loop may use, the calling
// thread included (1: no pool), and a chunk size that overrides each loop's own
// (0: none; tests use it to split small problems into many chunks).
int thread_count();
std::size_t forced_chunk();
void set_thread_options(int threads, std::size_t chunk);

using ChunkWork = void (*)(void* context, std::size_t begin, std::size_t end);

// Runs work(context, begin, end) for the chunks [0, grain), [grain, 2 grain), ... of
// [0, items) on up to thread_count() threads, and consume(context, begin, end) (may be
// null) of every chunk on the calling thread, in chunk order, after that chunk's work.
// `work` must not call R; `consume` may. The first exception of either stops the
// handing out of chunks and is rethrown here once every worker has left the job.
void run_chunks(std::size_t items, std::size_t grain, ChunkWork work, ChunkWork consume,
                void* context);

// run_chunks with a lead task: lead(context) runs once on the calling thread while the
// workers start on the chunks (before the chunks when none run in parallel). Like
// consume it may call R; its exception is rethrown as theirs.
using LeadWork = void (*)(void* context);
void run_led_chunks(std::size_t items, std::size_t grain, ChunkWork work,
                    ChunkWork consume, LeadWork lead, void* context);

// The same with callables: work(begin, end), consume(begin, end) and lead().
template <class Work, class Consume, class Lead>
void parallel_chunks(std::size_t items, std::size_t grain, Work&& work, Consume&& consume,
                     Lead&& lead) {
  struct Context {
    Work& work;
    Consume& consume;
    Lead& lead;
  } context{work, consume, lead};
  run_led_chunks(
      items, grain,
      [](void* c, std::size_t b, std::size_t e) { static_cast<Context*>(c)->work(b, e); },
      [](void* c, std::size_t b, std::size_t e) {
        static_cast<Context*>(c)->consume(b, e);
      },
      [](void* c) { static_cast<Context*>(c)->lead(); }, &context);
}

template <class Work, class Consume>
void parallel_chunks(std::size_t items, std::size_t grain, Work&& work,
                     Consume&& consume) {
  parallel_chunks(items, grain, work, consume, [] {});
}

template <class Work>
void parallel_chunks(std::size_t items, std::size_t grain, Work&& work) {
  run_chunks(
      items, grain,
      [](void* c, std::size_t b, std::size_t e) {
        (*static_cast<std::remove_reference_t<Work>*>(c))(b, e);
      },
      nullptr, const_cast<void*>(static_cast<const void*>(&work)));
}

// Joins the workers (when the package is unloaded); a later loop starts them again.
void stop_thread_pool();

// exp and log for the hot dyad loops: the same bits as std::exp and std::log, without
// the C library's errno wrapper where it has one (see libm_cores.cpp).
extern double (*const loop_exp)(double);
extern double (*const loop_log)(double);

// exp, log and softplus (log(exp(x) + 1), or x where exp(x) overflows) of arrays for
// the engine's loops: the same bits on every kernel, each within 2 ulp of libm (the
// accuracy test gives the figures). The vector kernel needs AVX2 and FMA and takes
// eight lanes at a time where the processor has AVX-512; vector4 keeps to four.
enum class Kernel { scalar, vector, vector4 };
bool vector_kernel_available();
// Reads KORVANE_KERNEL ("scalar" forces the scalar kernel, "avx2" the four-lane one;
// otherwise the vector one where available) and makes it the current kernel; the
// engine's entry points call it.
Kernel select_kernel();
Kernel current_kernel();
void exp_values(Kernel kernel, const double* x, double* out, std::size_t count);
void log_values(Kernel kernel, const double* x, double* out, std::size_t count);
void softplus_values(Kernel kernel, const double* x, double* out, std::size_t count);
// out[j - begin] = |from - Z[j]| for j in [begin, end): the coordinate differences
// squared and added from 0.0 in order, then the square root, as the scalar loop forms
// them (eight or four partners at a time in two dimensions on the current kernel's
// vectors).
void pair_distances(const double* from, double* const* Z, int dim, int begin, int end,
                    double* out);

}  // namespace kv::host

// Sets the threads the library's loops use (at least 1) and the forced chunk size
// (0: none; negative: keep the current one); previous receives the two values before the
// call, so the caller can restore them.
KV_EXPORT void korvane_set_threads(int* threads, int* chunk, int* previous);

// Switches the progress display of the samplers on (a delay in seconds, >= 0) or
// off (NA or a negative delay); returns the previous delay (NA when it was off) so
// the caller can restore it.
KV_EXPORT void korvane_set_progress(double* delay, double* previous);

#endif

// ---------------------------------------------------------------------------------
// Native routines of loaded packages, and running code that may raise an R error.
#ifndef KORVANE_HOST_SYMBOLS
#define KORVANE_HOST_SYMBOLS
namespace kv::host {

using NativeRoutine = void (*)();

// The routine `name` of the loaded package `package` (R_FindSymbol), or null. It is
// found when the package registered it or keeps dynamic lookup on and exports it.
NativeRoutine find_native_routine(const char* name, const char* package);

}  // namespace kv::host
#endif
