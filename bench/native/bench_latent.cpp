// Timing routines for the latent position log-likelihood and its floor: a bare
// loop of the same number of softplus and square-root evaluations.
#include <R.h>
#include <Rinternals.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "linalg/linalg.h"
#include "samplers/samplers.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

volatile double sink;

}  // namespace

extern "C" {

SEXP kvb_time_loglike(SEXP heads, SEXP tails, SEXP z, SEXP beta, SEXP directed, SEXP x,
                      SEXP reps) {
  int g = Rf_nrows(z), d = Rf_ncols(z), p = Rf_length(x), n = Rf_asInteger(reps);
  double** Z = dmatrix(g, d);
  for (int i = 0; i < g; ++i)
    for (int m = 0; m < d; ++m) Z[i][m] = REAL(z)[i + m * g];
  std::vector<double**> X(static_cast<size_t>(p) + 1);
  for (int k = 0; k < p; ++k) {
    X[k] = dmatrix(g, g);
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j) X[k][i][j] = REAL(VECTOR_ELT(x, k))[i + j * g];
  }
  double best = INFINITY, total = 0.0;
  for (int r = 0; r < n; ++r) {
    auto start = std::chrono::steady_clock::now();
    total += loglike_y(INTEGER(heads), INTEGER(tails), Rf_length(heads), g, Z, d,
                       REAL(beta), p, Rf_asInteger(directed), X.data());
    best = std::fmin(best, seconds_since(start));
  }
  double elapsed = best;
  sink = total;
  for (int k = 0; k < p; ++k) free_dmatrix(X[k], g);
  free_dmatrix(Z, g);
  return Rf_ScalarReal(elapsed);
}

// The floor: the same softplus and sqrt evaluations on the same arguments, read
// from flat arrays (squared distances and the predictors of each evaluation).
SEXP kvb_time_floor(SEXP squared, SEXP eta, SEXP reps) {
  const double* sq = REAL(squared);
  const double* x = REAL(eta);
  long pairs = Rf_xlength(squared);
  long per_pair = Rf_xlength(eta) / (pairs > 0 ? pairs : 1);
  int n = Rf_asInteger(reps);
  double best = INFINITY, total = 0.0;
  for (int r = 0; r < n; ++r) {
    auto start = std::chrono::steady_clock::now();
    double sum = 0.0;
    for (long q = 0; q < pairs; ++q) {
      double delta = std::sqrt(sq[q]);
      sum -= std::log(std::exp(x[q * per_pair] - delta) + 1.0);
      if (per_pair == 2) sum -= std::log(std::exp(x[q * 2 + 1] - delta) + 1.0);
    }
    total += sum;
    best = std::fmin(best, seconds_since(start));
  }
  sink = total;
  return Rf_ScalarReal(best);
}

}  // extern "C"
