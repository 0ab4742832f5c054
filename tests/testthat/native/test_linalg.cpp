// Matrix and solver routines, called through their exported C names.
#include <R.h>
#include <Rinternals.h>

#include "harness.h"
#include "linalg/linalg.h"

using kvt::rows_from_r;
using kvt::rows_to_r;

extern "C" {

// Fresh allocations, accumulation into P, transpose and copy order.
SEXP kvt_matrix_basics() {
  // Nothing writes to zero or iv before they are copied out, so the result shows the contents the
  // allocators leave.
  double** zero = dmatrix(2, 3);
  int* iv = ivector(4);
  double** I = dmatrix(2, 2);
  double** P = dmatrix(2, 2);
  I[0][0] = I[1][1] = 1.0;
  init_dmatrix(P, 2, 2, 1.0);
  dmatrix_multiply(I, 2, 2, I, 2, P);
  double** A = dmatrix(2, 3);
  // Each value encodes its own position, so 12 is row 1, column 2, and a swapped index shows up in
  // At or B.
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] = 10 * i + j;
  double** At = dmatrix(3, 2);
  t(A, 2, 3, At);
  double** B = dmatrix(2, 3);
  copy_dmatrix(A, B, 2, 3);
  double a[2] = {1, 2}, b[3] = {3, 4, 5};
  double* ab = cat_dvectors(a, 2, b, 3);
  double* ax0 = cat_dvector_scaler(a, 2, 9, 0);
  double* ax1 = cat_dvector_scaler(a, 2, 9, 1);
  // With length 0 the scalar is the only entry, so just index 0 is read back.
  double* x_only = cat_dvector_scaler(a, 0, 9, 1);
  double* empty = dvector(0);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 10));
  SET_VECTOR_ELT(out, 0, rows_to_r(zero, 2, 3));
  SEXP ints = Rf_allocVector(INTSXP, 4);
  // Only out is protected, so ints is attached to it before anything else allocates.
  SET_VECTOR_ELT(out, 1, ints);
  for (int i = 0; i < 4; ++i) INTEGER(ints)[i] = iv[i];
  SET_VECTOR_ELT(out, 2, rows_to_r(P, 2, 2));
  SET_VECTOR_ELT(out, 3, rows_to_r(At, 3, 2));
  SET_VECTOR_ELT(out, 4, rows_to_r(B, 2, 3));
  SEXP cat = Rf_allocVector(REALSXP, 5);
  SET_VECTOR_ELT(out, 5, cat);
  for (int i = 0; i < 5; ++i) REAL(cat)[i] = ab[i];
  SEXP s0 = Rf_allocVector(REALSXP, 3), s1 = Rf_allocVector(REALSXP, 3);
  SET_VECTOR_ELT(out, 6, s0);
  SET_VECTOR_ELT(out, 7, s1);
  for (int i = 0; i < 3; ++i) {
    REAL(s0)[i] = ax0[i];
    REAL(s1)[i] = ax1[i];
  }
  SET_VECTOR_ELT(out, 8, Rf_ScalarReal(x_only[0]));
  // A length of 0 records what mean gives for empty input, whatever a holds.
  SET_VECTOR_ELT(out, 9, Rf_ScalarReal(mean(a, 0)));
  // Matrices are released by row count, which is why the 3 by 2 At takes 3 where the others take
  // 2.
  free_dmatrix(zero, 2);
  free_ivector(iv);
  free_dmatrix(I, 2);
  free_dmatrix(P, 2);
  free_dmatrix(A, 2);
  free_dmatrix(At, 3);
  free_dmatrix(B, 2);
  free_dvector(ab);
  free_dvector(ax0);
  free_dvector(ax1);
  free_dvector(x_only);
  free_dvector(empty);
  UNPROTECT(1);
  return out;
}

// dvector_times_matrix accumulates and dscaler_times_matrix may work in place.
SEXP kvt_vector_times_matrix(SEXP x, SEXP a, SEXP y0) {
  int n = Rf_nrows(a), p = Rf_ncols(a);
  double** A = rows_from_r(a);
  double* y = dvector(p);
  // Seeding y from y0 makes the accumulation visible, and working on a copy leaves the caller's R
  // vector unchanged.
  for (int j = 0; j < p; ++j) y[j] = REAL(y0)[j];
  dvector_times_matrix(REAL(x), n, A, p, y);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, p));
  for (int j = 0; j < p; ++j) REAL(out)[j] = y[j];
  free_dvector(y);
  free_dmatrix(A, n);
  UNPROTECT(1);
  return out;
}

// Both a and b must be n by n, because the row count of a is the only size given to the solver and
// to the frees.
SEXP kvt_qr_solve(SEXP a, SEXP b) {
  int n = Rf_nrows(a);
  double** A = rows_from_r(a);
  double** B = rows_from_r(b);
  double** X = dmatrix(n, n);
  qr_solve(A, &n, B, X);
  SEXP out = rows_to_r(X, n, n);
  free_dmatrix(A, n);
  free_dmatrix(B, n);
  free_dmatrix(X, n);
  return out;
}

// Returns the status beside the matrix, and X is copied out whatever the status, so callers must
// check element 0 first.
SEXP kvt_inverse(SEXP a) {
  int n = Rf_nrows(a);
  double** A = rows_from_r(a);
  double** X = dmatrix(n, n);
  int status = inverse(A, &n, X);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(status));
  SET_VECTOR_ELT(out, 1, rows_to_r(X, n, n));
  free_dmatrix(A, n);
  free_dmatrix(X, n);
  UNPROTECT(1);
  return out;
}

// Returns status, values and vectors in that order, with no branch on a failed status.
SEXP kvt_sym_eigen(SEXP a) {
  int n = Rf_nrows(a);
  double** A = rows_from_r(a);
  double** V = dmatrix(n, n);
  double* values = dvector(n);
  int status = sym_eigen(A, n, 1, values, V);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(status));
  SEXP v = Rf_allocVector(REALSXP, n);
  // Attaching v to the protected list first keeps it alive while rows_to_r allocates the next
  // element.
  SET_VECTOR_ELT(out, 1, v);
  for (int i = 0; i < n; ++i) REAL(v)[i] = values[i];
  SET_VECTOR_ELT(out, 2, rows_to_r(V, n, n));
  free_dmatrix(A, n);
  free_dmatrix(V, n);
  free_dvector(values);
  UNPROTECT(1);
  return out;
}

}  // extern "C"
