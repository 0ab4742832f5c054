// The aligned sampler's log-likelihood against the plain one, inside R's RNG bracket.
#include <R.h>
#include <Rinternals.h>

#include <vector>

#include "harness.h"
#include "linalg/linalg.h"
#include "samplers/samplers.h"

using kvt::rows_from_r;
using kvt::rows_to_r;

extern "C" {

// loglike_yplot(heads, tails, ..., Z, b, directed, m) with 0-based edge lists.
SEXP kvt_loglike_yplot(SEXP heads, SEXP tails, SEXP z, SEXP b, SEXP directed, SEXP m) {
  int g = Rf_nrows(z), d = Rf_ncols(z);
  double** Z = rows_from_r(z);
  double beta = Rf_asReal(b);
  GetRNGstate();
  double value = loglike_yplot(INTEGER(heads), INTEGER(tails), Rf_length(heads), g, Z, d,
                               &beta, Rf_asInteger(directed), Rf_asInteger(m));
  PutRNGstate();
  free_dmatrix(Z, g);
  return Rf_ScalarReal(value);
}

// loglike_y with one covariate matrix of ones and coefficient b.
SEXP kvt_loglike_y_ones(SEXP heads, SEXP tails, SEXP z, SEXP b, SEXP directed) {
  int g = Rf_nrows(z), d = Rf_ncols(z);
  double** Z = rows_from_r(z);
  double** ones = dmatrix(g, g);
  init_dmatrix(ones, g, g, 1.0);
  double** X[1] = {ones};
  double beta = Rf_asReal(b);
  double value = loglike_y(INTEGER(heads), INTEGER(tails), Rf_length(heads), g, Z, d,
                           &beta, 1, Rf_asInteger(directed), X);
  free_dmatrix(ones, g);
  free_dmatrix(Z, g);
  return Rf_ScalarReal(value);
}

}  // extern "C"
