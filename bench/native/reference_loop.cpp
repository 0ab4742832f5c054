// The stand-alone scalar reference of bench/engine_speed.R: the log-likelihood of a
// latent position model over all pairs in one tight loop, with the exact layer's exp
// and log (its libm cores are compiled in here), positions in two dimensions.
#include <R.h>
#include <Rinternals.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "host/libm_cores.cpp"

// Z: n x 2 column-major; ties: n x n integer adjacency (lower triangle read). Runs the
// loop `reps` times; returns c(log-likelihood, seconds per pair term).
extern "C" SEXP kvb_reference_loop(SEXP Z, SEXP ties, SEXP intercept, SEXP reps) {
  const int n = Rf_nrows(Z);
  const double* z = REAL(Z);
  const int* y = INTEGER(ties);
  const double a = Rf_asReal(intercept);
  const int r = Rf_asInteger(reps);
  std::vector<unsigned char> adjacency(static_cast<std::size_t>(n) * n);
  for (std::size_t q = 0; q < adjacency.size(); ++q) adjacency[q] = y[q] != 0;
  double (*const exp)(double) = kv::host::loop_exp;
  double (*const log)(double) = kv::host::loop_log;
  double sum = 0.0;
  const auto begin = std::chrono::steady_clock::now();
  for (int rep = 0; rep < r; ++rep) {
    sum = 0.0;
    for (int i = 1; i < n; ++i) {
      const double xi = z[i], yi = z[i + n];
      for (int j = 0; j < i; ++j) {
        const double dx = xi - z[j], dy = yi - z[j + n];
        const double eta = a - std::sqrt(dx * dx + dy * dy);
        const double e = exp(eta);
        const double soft = e == HUGE_VAL ? eta : log(e + 1.0);
        sum = sum + ((adjacency[static_cast<std::size_t>(j) * n + i] ? eta : 0.0) - soft);
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  SEXP out = PROTECT(Rf_allocVector(REALSXP, 2));
  REAL(out)[0] = sum;
  REAL(out)[1] = seconds / (static_cast<double>(r) * n * (n - 1) / 2.0);
  UNPROTECT(1);
  return out;
}
