// Procrustes alignment through its two exported forms, on matrices from R.
#include <R.h>
#include <Rinternals.h>

#include <vector>

#include "harness.h"
#include "linalg/linalg.h"
#include "samplers/samplers.h"

using kvt::rows_from_r;
using kvt::rows_to_r;

namespace {

// Working storage for procr_transform2, all of it dirty except the off-diagonal of
// the root-value matrix, which the routine requires to be zero.
struct Workspace {
  int g, d;
  std::vector<double**> gg, gd, dg, dd;
  std::vector<double*> vectors;
  Workspace(int g_, int d_) : g(g_), d(d_) {
    auto dirty = [](double** m, int nrow, int ncol) {
      init_dmatrix(m, nrow, ncol, 99.0);
      return m;
    };
    for (int k = 0; k < 8; ++k) dd.push_back(dirty(dmatrix(d, d), d, d));
    for (int k = 0; k < 4; ++k) dg.push_back(dirty(dmatrix(d, g), d, g));
    gg.push_back(dirty(dmatrix(g, g), g, g));
    gd.push_back(dirty(dmatrix(g, d), g, d));
    for (int k = 0; k < 3; ++k) {
      vectors.push_back(dvector(d));
      init_dvector(vectors.back(), d, 99.0);
    }
    for (int i = 0; i < d; ++i)
      for (int j = 0; j < d; ++j) dd[5][i][j] = i == j ? 99.0 : 0.0;
  }
  ~Workspace() {
    for (auto m : dd) free_dmatrix(m, d);
    for (auto m : dg) free_dmatrix(m, d);
    free_dmatrix(gg[0], g);
    free_dmatrix(gd[0], g);
    for (auto v : vectors) free_dvector(v);
  }
  int align(double** Z, double** Z_ref, double** out) {
    return procr_transform2(Z, Z_ref, g, d, out, dd[0], dg[0], dg[1], dd[1], dd[2], dg[2],
                            dd[3], dd[5], dd[4], vectors[0], vectors[1], vectors[2],
                            dd[6], gg[0], gd[0], dg[3], dd[7]);
  }
};

}  // namespace

extern "C" {

// form 1: procr_transform; form 2: procr_transform2 on dirty storage, run twice on
// the same storage (the second run from the original Z). `out` starts at 7.0 so an
// unwritten result shows. Returns list(status, out, Z after the call).
SEXP kvt_procrustes(SEXP z, SEXP z_ref, SEXP form) {
  int g = Rf_nrows(z), d = Rf_ncols(z);
  double** Z = rows_from_r(z);
  double** Z_ref = rows_from_r(z_ref);
  double** out = dmatrix(g, d);
  init_dmatrix(out, g, d, 7.0);
  int status = 0;
  if (Rf_asInteger(form) == 1) {
    status = procr_transform(Z, Z_ref, g, d, out);
  } else {
    Workspace work(g, d);
    work.align(Z, Z_ref, out);
    free_dmatrix(Z, g);
    Z = rows_from_r(z);
    init_dmatrix(out, g, d, 7.0);
    status = work.align(Z, Z_ref, out);
  }
  SEXP result = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(result, 0, Rf_ScalarInteger(status));
  SET_VECTOR_ELT(result, 1, rows_to_r(out, g, d));
  SET_VECTOR_ELT(result, 2, rows_to_r(Z, g, d));
  free_dmatrix(Z, g);
  free_dmatrix(Z_ref, g);
  free_dmatrix(out, g);
  UNPROTECT(1);
  return result;
}

}  // extern "C"
