// Conversions shared by the native test routines: R's column-major matrices to and
// from the library's row-pointer matrices (allocated with dmatrix; the caller frees).
#ifndef KORVANE_TESTS_HARNESS_H
#define KORVANE_TESTS_HARNESS_H

#include <R.h>
#include <Rinternals.h>

#include <utility>
#include <vector>

#include "linalg/linalg.h"

namespace kvt {

inline double** rows_from_r(SEXP x) {
  int nrow = Rf_nrows(x), ncol = Rf_ncols(x);
  double** m = dmatrix(nrow, ncol);
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) m[i][j] = REAL(x)[i + j * nrow];
  return m;
}

inline SEXP rows_to_r(double** m, int nrow, int ncol) {
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, nrow, ncol));
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) REAL(out)[i + j * nrow] = m[i][j];
  UNPROTECT(1);
  return out;
}

// A named list of the given elements.
inline SEXP named_list(std::vector<std::pair<const char*, SEXP>> items) {
  const int k = static_cast<int>(items.size());
  SEXP out = PROTECT(Rf_allocVector(VECSXP, k));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, k));
  for (int i = 0; i < k; ++i) {
    SET_VECTOR_ELT(out, i, items[i].second);
    SET_STRING_ELT(names, i, Rf_mkChar(items[i].first));
  }
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(2);
  return out;
}

}  // namespace kvt

#endif
