// The cluster model's inner routines (log target, coefficient step, position sweep)
// and a chain run with guard slots after every output.
#include <R.h>
#include <Rinternals.h>

#include <cstdlib>

#include "harness.h"
#include "linalg/linalg.h"
#include "samplers/samplers.h"

using kvt::rows_from_r;
using kvt::rows_to_r;

namespace {

// The network and mixture arguments shared by the three routines; X is a list of
// n x n matrices.
struct Model {
  int n, d, p, E, G, directed;
  int* heads;
  int* tails;
  double** Z;
  double*** X;
  Model(SEXP edges, SEXP Z_, SEXP X_, SEXP directed_, SEXP groups) {
    E = Rf_nrows(edges);
    heads = INTEGER(edges);
    tails = INTEGER(edges) + E;
    n = Rf_nrows(Z_);
    d = Rf_ncols(Z_);
    Z = rows_from_r(Z_);
    p = Rf_length(X_);
    X = static_cast<double***>(std::calloc(p > 0 ? p : 1, sizeof(double**)));
    for (int q = 0; q < p; ++q) X[q] = rows_from_r(VECTOR_ELT(X_, q));
    directed = Rf_asInteger(directed_);
    G = Rf_asInteger(groups);
  }
  ~Model() {
    free_dmatrix(Z, n);
    for (int q = 0; q < p; ++q) free_dmatrix(X[q], n);
    std::free(X);
  }
};

}  // namespace

extern "C" {

// edges: E x 2 integer matrix of 0-based node numbers.
SEXP kvt_loglike2_y(SEXP edges, SEXP Z, SEXP beta, SEXP X, SEXP directed, SEXP mu,
                    SEXP sigma2, SEXP memberships, SEXP groups) {
  double value;
  {
    Model m(edges, Z, X, directed, groups);
    value = loglike2_y(m.heads, m.tails, m.E, m.n, m.Z, m.d, REAL(beta), m.p, m.directed,
                       m.X, REAL(mu), REAL(sigma2), INTEGER(memberships), m.G);
  }
  return Rf_ScalarReal(value);
}

// list(accepted, beta, loglik); beta is a fresh copy.
SEXP kvt_beta_up2(SEXP edges, SEXP Z, SEXP beta, SEXP X, SEXP directed, SEXP mu,
                  SEXP sigma2, SEXP memberships, SEXP groups, SEXP prior,
                  SEXP proposal_sd, SEXP loglik) {
  SEXP b = PROTECT(Rf_duplicate(beta));
  double ll = Rf_asReal(loglik);
  int accepted;
  {
    Model m(edges, Z, X, directed, groups);
    GetRNGstate();
    accepted =
        beta_up2(m.heads, m.tails, m.E, m.Z, m.n, m.d, REAL(prior)[0], REAL(prior)[1],
                 &ll, REAL(b), m.p, m.directed, m.X, Rf_asReal(proposal_sd), REAL(mu),
                 REAL(sigma2), INTEGER(memberships), m.G);
    PutRNGstate();
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(accepted));
  SET_VECTOR_ELT(out, 1, b);
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(ll));
  UNPROTECT(2);
  return out;
}

// list(accepted, Z, Z_new, loglik); Z_ref is a separate n x d matrix.
SEXP kvt_Z_up2(SEXP edges, SEXP Z, SEXP beta, SEXP X, SEXP directed, SEXP mu, SEXP sigma2,
               SEXP memberships, SEXP groups, SEXP Z_ref_, SEXP proposal_var,
               SEXP loglik) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  {
    Model m(edges, Z, X, directed, groups);
    const int n = m.n, d = m.d;
    double** Z_ref = rows_from_r(Z_ref_);
    double** Z_new = dmatrix(n, d);
    double** dd[9];
    for (auto& w : dd) w = dmatrix(d, d);
    double** dg[4];
    for (auto& w : dg) w = dmatrix(d, n);
    double* v[3];
    for (auto& w : v) w = dvector(d);
    double ll = Rf_asReal(loglik);
    // Storage in procr_transform2's order: cross Zt Zreft root rootinv result_t
    // evec rootvals evec_t meanZ meanref evals product gg gd AZreft AtJ.
    GetRNGstate();
    int accepted = Z_up2(m.heads, m.tails, m.E, m.Z, Rf_asReal(proposal_var), n, d, Z_new,
                         REAL(beta), m.p, m.directed, m.X, REAL(mu), REAL(sigma2),
                         INTEGER(memberships), m.G, &ll, Z_ref, dd[0], dg[0], dg[1],
                         dd[1], dd[2], dg[2], dd[3], dd[4], dd[5], v[0], v[1], v[2],
                         dd[6], nullptr, nullptr, dg[3], dd[7]);
    PutRNGstate();
    SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(accepted));
    SET_VECTOR_ELT(out, 1, rows_to_r(m.Z, n, d));
    SET_VECTOR_ELT(out, 2, rows_to_r(Z_new, n, d));
    SET_VECTOR_ELT(out, 3, Rf_ScalarReal(ll));
    free_dmatrix(Z_ref, n);
    free_dmatrix(Z_new, n);
    for (auto& w : dd) free_dmatrix(w, d);
    for (auto& w : dg) free_dmatrix(w, d);
    for (auto& w : v) free_dvector(w);
  }
  UNPROTECT(1);
  return out;
}

// A chain whose T - B is not a multiple of I, with every output one slot longer
// than S draws need and a sentinel in that slot: TRUE if all sentinels survive.
SEXP kvt_chain2_guard() {
  const int n = 4, d = 2, G = 2, T = 9, B = 2, I = 2;  // S = 3, a fourth store would fire
  const int S = (T - B) / I;
  const double sentinel = -12345.0;
  int heads[] = {0, 1, 2}, tails[] = {1, 2, 3};
  double** Z = dmatrix(n, d);
  for (int i = 0; i < n; ++i) {
    Z[i][0] = i - 1.5;
    Z[i][1] = (i % 2) - 0.5;
  }
  double Zs[n * d * (S + 1)], za[S + 1], ba[S + 1], bs[S + 1], ls[S + 1],
      ms[(S + 1) * d * G], vs[(S + 1) * G];
  int mems[(S + 1) * n];
  double* reals[] = {Zs, za, ba, bs, ls, ms, vs};
  int lengths[] = {n * d * (S + 1), S + 1,           S + 1,      S + 1,
                   S + 1,           (S + 1) * d * G, (S + 1) * G};
  for (int a = 0; a < 7; ++a)
    for (int i = 0; i < lengths[a]; ++i) reals[a][i] = sentinel;
  for (int i = 0; i < (S + 1) * n; ++i) mems[i] = -7;
  double beta[] = {1.0}, prop[] = {0.5, 0.5}, mu[] = {-1, 1, 0, 0}, s2[] = {1, 1};
  int memberships[] = {1, 1, 2, 2};
  GetRNGstate();
  latent_chain2(heads, tails, 3, n, T, B, I, d, 0, 1, 0, 10, Z, 0.1, Zs, za, beta, 0.1,
                bs, ba, 0, 0, nullptr, ls, G, prop, mu, s2, memberships, mems, ms, vs, 1,
                2, 3, 2, 0, 0);
  PutRNGstate();
  free_dmatrix(Z, n);
  // Only the S-draw prefix of each (draw-first) array may be written.
  bool intact = Zs[n * d * S] == sentinel;
  for (int i = n * d * S; i < n * d * (S + 1); ++i) intact = intact && Zs[i] == sentinel;
  double* per_draw[] = {za, ba, bs, ls};
  for (auto* a : per_draw) intact = intact && a[S] == sentinel;
  for (int i = S * d * G; i < (S + 1) * d * G; ++i) intact = intact && ms[i] == sentinel;
  for (int i = S * G; i < (S + 1) * G; ++i) intact = intact && vs[i] == sentinel;
  for (int i = S * n; i < (S + 1) * n; ++i) intact = intact && mems[i] == -7;
  return Rf_ScalarLogical(intact);
}

}  // extern "C"
