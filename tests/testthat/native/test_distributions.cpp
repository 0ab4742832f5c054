// Densities, Dirichlet, Wishart and inverse-Wishart routines that R cannot call
// directly, through their exported C names inside the real host.
#include <R.h>
#include <Rinternals.h>

#include "distributions/distributions.h"
#include "linalg/linalg.h"

namespace {

SEXP rows_to_r(double** m, int p) {
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, p, p));
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) REAL(out)[i + j * p] = m[i][j];
  UNPROTECT(1);
  return out;
}

}  // namespace

extern "C" {

SEXP kvt_sdlnorm(SEXP dim, SEXP groups, SEXP group, SEXP means, SEXP variances, SEXP x) {
  int d = Rf_asInteger(dim);
  double out = 0.0;
  sdlnorm(&d, Rf_asInteger(groups), Rf_asInteger(group), REAL(means), REAL(variances),
          REAL(x), &out);
  return Rf_ScalarReal(out);
}

SEXP kvt_call_mvdlnorm2(SEXP a, SEXP S, SEXP b) {
  return Rf_ScalarReal(call_mvdlnorm2(2, REAL(a), REAL(S), REAL(b)));
}

// rdirich on a copy of alpha, inside the R generator's state.
SEXP kvt_rdirich(SEXP alpha) {
  SEXP out = PROTECT(Rf_duplicate(alpha));
  GetRNGstate();
  rdirich(Rf_length(out), REAL(out));
  PutRNGstate();
  UNPROTECT(1);
  return out;
}

// riwish_wrapper (use_call = 0) or call_riwish (1): list(W or flat, Wm, Winv, A).
SEXP kvt_riwish(SEXP df, SEXP p_, SEXP U, SEXP use_call) {
  int nu = Rf_asInteger(df), p = Rf_asInteger(p_);
  int size = p > 0 ? p : 1;
  double** Wm = dmatrix(size, size);
  double** Winv = dmatrix(size, size);
  double** A = dmatrix(size, size);
  double* flat = dvector(size * size);
  double* work = dvector(size * size);
  GetRNGstate();
  if (Rf_asInteger(use_call))
    call_riwish(nu, p, REAL(U), A, Wm, Winv, flat, work);
  else
    riwish_wrapper(&nu, &p, REAL(U), flat, Wm, Winv, work);
  PutRNGstate();
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP w = Rf_allocVector(REALSXP, p > 0 ? p * p : 0);
  SET_VECTOR_ELT(out, 0, w);
  for (int i = 0; i < p * p; ++i) REAL(w)[i] = flat[i];
  SET_VECTOR_ELT(out, 1, rows_to_r(Wm, size));
  SET_VECTOR_ELT(out, 2, rows_to_r(Winv, size));
  SET_VECTOR_ELT(out, 3, rows_to_r(A, size));
  free_dmatrix(Wm, size);
  free_dmatrix(Winv, size);
  free_dmatrix(A, size);
  free_dvector(flat);
  free_dvector(work);
  UNPROTECT(1);
  return out;
}

}  // extern "C"
