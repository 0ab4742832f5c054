// Test routines for the node-wise cluster model's mixture: repeated Gibbs steps from
// one state, and the mixture's log prior, called as the chain calls them.
#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <vector>

#include "engine/engine.h"
#include "samplers/samplers.h"

namespace {

// R's n x d column-major positions as the node-major block the chain keeps.
std::vector<double> node_major(SEXP z) {
  const int n = Rf_nrows(z), d = Rf_ncols(z);
  std::vector<double> out(static_cast<std::size_t>(n) * d);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < d; ++k)
      out[static_cast<std::size_t>(i) * d + k] = REAL(z)[i + k * n];
  return out;
}

}  // namespace

// `reps` applications of Gibbs step `step` to copies of one state; row r of each
// result is the state after application r: list(memberships, weights, means, variances),
// means flattened G x d column-major.
extern "C" SEXP kvt_nodewise_gibbs(SEXP step, SEXP z, SEXP memberships, SEXP weights,
                                   SEXP means, SEXP variances, SEXP prior, SEXP reps) {
  const int n = Rf_nrows(z), d = Rf_ncols(z), G = Rf_length(weights);
  const int R = Rf_asInteger(reps);
  const double* h = REAL(prior);
  SEXP out_mem = PROTECT(Rf_allocMatrix(INTSXP, R, n));
  SEXP out_w = PROTECT(Rf_allocMatrix(REALSXP, R, G));
  SEXP out_mu = PROTECT(Rf_allocMatrix(REALSXP, R, G * d));
  SEXP out_var = PROTECT(Rf_allocMatrix(REALSXP, R, G));
  {
    const std::vector<double> positions = node_major(z);
    std::vector<int> mem(static_cast<std::size_t>(n));
    std::vector<double> w(static_cast<std::size_t>(G)),
        mu(static_cast<std::size_t>(G) * d), var(static_cast<std::size_t>(G));
    GetRNGstate();
    for (int r = 0; r < R; ++r) {
      std::copy(INTEGER(memberships), INTEGER(memberships) + n, mem.begin());
      std::copy(REAL(weights), REAL(weights) + G, w.begin());
      std::copy(REAL(means), REAL(means) + G * d, mu.begin());
      std::copy(REAL(variances), REAL(variances) + G, var.begin());
      nodewise_cluster_gibbs(Rf_asInteger(step), n, d, G, positions.data(), mem.data(),
                             w.data(), mu.data(), var.data(), h[0], h[1], h[2], h[3]);
      for (int i = 0; i < n; ++i) INTEGER(out_mem)[r + i * R] = mem[i];
      for (int g = 0; g < G; ++g) {
        REAL(out_w)[r + g * R] = w[g];
        REAL(out_var)[r + g * R] = var[g];
      }
      for (int j = 0; j < G * d; ++j) REAL(out_mu)[r + j * R] = mu[j];
    }
    PutRNGstate();
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SET_VECTOR_ELT(out, 0, out_mem);
  SET_VECTOR_ELT(out, 1, out_w);
  SET_VECTOR_ELT(out, 2, out_mu);
  SET_VECTOR_ELT(out, 3, out_var);
  UNPROTECT(5);
  return out;
}

extern "C" SEXP kvt_nodewise_log_prior(SEXP z, SEXP memberships, SEXP weights, SEXP means,
                                       SEXP variances, SEXP prior) {
  double value;
  {
    const std::vector<double> positions = node_major(z);
    std::vector<int> mem(INTEGER(memberships),
                         INTEGER(memberships) + Rf_length(memberships));
    std::vector<double> w(REAL(weights), REAL(weights) + Rf_length(weights));
    std::vector<double> mu(REAL(means), REAL(means) + Rf_length(means));
    std::vector<double> var(REAL(variances), REAL(variances) + Rf_length(variances));
    const double* h = REAL(prior);
    value = nodewise_cluster_log_prior(Rf_nrows(z), Rf_ncols(z), Rf_length(weights),
                                       positions.data(), mem.data(), w.data(), mu.data(),
                                       var.data(), h[0], h[1], h[2], h[3]);
  }
  return Rf_ScalarReal(value);
}
