// The latent position log-likelihood and distances, called through their C names
// with library matrices built from R arguments.
#include <R.h>
#include <Rinternals.h>

#include <vector>

#include "harness.h"
#include "linalg/linalg.h"
#include "samplers/samplers.h"

using kvt::rows_from_r;
using kvt::rows_to_r;

extern "C" {

// loglike_y(heads, tails, E, g, Z, d, beta, p, directed, X); X a list of g x g
// matrices with X[k][i][j] = element [i, j] of the R matrix.
SEXP kvt_loglike_y(SEXP heads, SEXP tails, SEXP z, SEXP beta, SEXP directed, SEXP x) {
  int g = Rf_nrows(z), d = Rf_ncols(z), p = Rf_length(x);
  double** Z = rows_from_r(z);
  std::vector<double**> X(static_cast<size_t>(p) + 1);
  for (int k = 0; k < p; ++k) X[k] = rows_from_r(VECTOR_ELT(x, k));
  double value = loglike_y(INTEGER(heads), INTEGER(tails), Rf_length(heads), g, Z, d,
                           REAL(beta), p, Rf_asInteger(directed), X.data());
  for (int k = 0; k < p; ++k) free_dmatrix(X[k], g);
  free_dmatrix(Z, g);
  return Rf_ScalarReal(value);
}

SEXP kvt_neg_dist_Z(SEXP z, SEXP which) {
  int g = Rf_nrows(z), d = Rf_ncols(z);
  double** Z = rows_from_r(z);
  double** D = dmatrix(g, g);
  init_dmatrix(D, g, g, 7.0);
  if (Rf_asInteger(which) == 1)
    neg_dist_Z(Z, g, d, D);
  else
    neg_dist_Z2(Z, g, d, D);
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, g, g));
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < g; ++j) REAL(out)[i + j * g] = D[i][j];
  free_dmatrix(Z, g);
  free_dmatrix(D, g);
  UNPROTECT(1);
  return out;
}

}  // extern "C"
