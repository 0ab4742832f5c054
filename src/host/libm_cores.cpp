// exp and log for the dyad loops. glibc's exp and log are thin wrappers that set
// errno around one call to an inner routine (chosen for the processor when libm
// loads) and return that routine's value unchanged. The inner routines are still
// exported under their old versioned names, so the loops call them directly: the
// same bits for about a third less time per softplus term. Elsewhere, or when a
// candidate disagrees with std::exp / std::log on the checks below, these are
// std::exp and std::log themselves.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__GLIBC__)
#include <dlfcn.h>  // dlvsym: a GNU extension, which C++ compilers expose by default
#endif

#include "host/host.h"

namespace kv::host {

namespace {

using Unary = double (*)(double);

double library_exp(double x) { return std::exp(x); }
double library_log(double x) { return std::log(x); }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Arguments that take every path of the routines (underflow, subnormal results,
// overflow, the neighbourhood of 1 for log), then a spread of ordinary ones.
template <class Arguments>
bool agrees(Unary candidate, Unary reference, Arguments&& special, double low,
            double high) {
  for (double x : special)
    if (!same_bits(candidate(x), reference(x))) return false;
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (int k = 0; k < 4096; ++k) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double u = static_cast<double>(state >> 11) * 0x1p-53;
    const double x = low + (high - low) * u;
    if (!same_bits(candidate(x), reference(x))) return false;
  }
  return true;
}

Unary resolve(const char* name, Unary fallback) {
#if defined(__GLIBC__) && defined(__x86_64__)
  void* found = dlvsym(RTLD_DEFAULT, name, "GLIBC_2.15");
  if (found == nullptr) return fallback;
  Unary candidate;
  std::memcpy(&candidate, &found, sizeof candidate);
  return candidate;
#else
  (void)name;
  return fallback;
#endif
}

Unary checked_exp() {
  const Unary candidate = resolve("__exp_finite", library_exp);
  if (candidate == library_exp) return library_exp;
  const double inf = std::numeric_limits<double>::infinity();
  const double special[] = {-inf,  -1000.0,  -745.2, -745.1, -708.5, -708.3, -40.0,
                            -1.0,  -1e-300,  0.0,    1e-300, 0.5,    1.0,    37.0,
                            709.7, 709.7827, 709.79, 1000.0, inf};
  return agrees(candidate, library_exp, special, -50.0, 50.0) ? candidate : library_exp;
}

Unary checked_log() {
  const Unary candidate = resolve("__log_finite", library_log);
  if (candidate == library_log) return library_log;
  const double special[] = {1.0,
                            1.0 + 0x1p-52,
                            1.0 - 0x1p-53,
                            1.0625,
                            0.9375,
                            2.0,
                            1e-310,
                            1e-300,
                            1e300,
                            0x1p1023,
                            std::numeric_limits<double>::infinity()};
  return agrees(candidate, library_log, special, 1.0, 40.0) ? candidate : library_log;
}

}  // namespace

double (*const loop_exp)(double) = checked_exp();
double (*const loop_log)(double) = checked_log();

}  // namespace kv::host
