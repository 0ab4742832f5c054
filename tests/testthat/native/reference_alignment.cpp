// Plain transcriptions of the matrix operations, the QR solve, inverse and symmetric
// eigen routines, Procrustes alignment, both latent log-likelihoods, the update steps
// and the aligned chain, over their own storage and R's LINPACK/LAPACK. Tests run the
// library and these side by side from the same seed and compare bit for bit.
#include <R.h>
#include <R_ext/Applic.h>
#include <R_ext/Lapack.h>
#include <Rinternals.h>
#include <Rmath.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "linalg/linalg.h"
#include "samplers/samplers.h"

#ifndef FCONE
#define FCONE
#endif

namespace {

// Row-pointer matrix over one zero-filled block, owned by the test.
struct Mat {
  // One spare element keeps the block non-empty even for a matrix with no cells.
  std::vector<double> data;
  // Points into data. Moving a Mat carries the block along and keeps these pointers valid, but a
  // copy would still point into the source's block, so Mats are passed by reference.
  std::vector<double*> rows;
  Mat(int nrow, int ncol)
      : data(static_cast<size_t>(nrow) * ncol + 1, 0.0), rows(nrow + 1) {
    for (int i = 0; i < nrow; ++i) rows[i] = data.data() + static_cast<size_t>(i) * ncol;
  }
  double** p() { return rows.data(); }
};

// Adds A B onto what P already holds, so the caller must start P at zero to get the plain product.
// P must not share storage with A or B. Each cell sums over l in ascending order, which fixes its
// rounding.
void r_mult(double** A, int m, int k, double** B, int n, double** P) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j)
      for (int l = 0; l < k; ++l) P[i][j] = P[i][j] + A[i][l] * B[l][j];
}

// B must be separate storage: transposing in place would overwrite cells before they are read.
void r_t(double** A, int nrow, int ncol, double** B) {
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) B[j][i] = A[i][j];
}

void r_fill(double** A, int nrow, int ncol, double v) {
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) A[i][j] = v;
}

void r_copy(double** from, double** to, int nrow, int ncol) {
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) to[i][j] = from[i][j];
}

// Returns the rank dqrdc2 found.
int r_qr_solve(double** A, int n, double** B, double** X) {
  // LINPACK works on column-major arrays and overwrites them, so A and B are copied into flat
  // storage and stay unchanged.
  std::vector<double> qraux(n + 1, 0.0), work(2 * n + 1, 0.0);
  std::vector<int> pivot(n + 1, 0);
  // Fortran column numbers start at 1. dqrdc2 moves a column only when it finds it nearly
  // dependent, so at full rank the order stays 1 to n and the solution needs no reordering.
  for (int i = 0; i < n; ++i) pivot[i] = i + 1;
  std::vector<double> a(static_cast<size_t>(n) * n + 1, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i + j * n] = A[i][j];
  // Relative tolerance: a column whose remaining norm falls below 1e-07 of its original norm
  // counts as dependent and lowers the rank.
  double tol = 1e-07;
  int rank = 0;
  F77_CALL(dqrdc2)
  (a.data(), &n, &n, &n, &tol, &rank, qraux.data(), pivot.data(), work.data());
  std::vector<double> sol(static_cast<size_t>(n) * n + 1, 0.0),
      rhs(static_cast<size_t>(n) * n + 1, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) rhs[i + j * n] = B[i][j];
  int info = 0;
  // Solves for n right-hand sides in one call, using the first rank columns of the factor. Callers
  // that need a true solution must check the returned rank, as r_inverse does.
  F77_CALL(dqrcf)(a.data(), &n, &rank, qraux.data(), rhs.data(), &n, sol.data(), &info);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) X[i][j] = sol[i + j * n];
  return rank;
}

int r_inverse(double** A, int n, double** Ainv) {
  Mat id(n, n);
  for (int i = 0; i < n; ++i) id.p()[i][i] = 1.0;
  int rank = r_qr_solve(A, n, id.p(), Ainv);
  if (rank < n) return 1;
  // Full rank does not guarantee finite entries, because the tolerance is relative: the 1 x 1
  // matrix 1e-310 has rank 1, yet its inverse 1e310 exceeds the range of a double.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (!std::isfinite(Ainv[i][j])) return 1;
  return 0;
}

// Returns LAPACK's info, 0 on success. Column j of vectors belongs to values[j], in descending
// order of eigenvalue. A is copied first because dsyevr destroys its input.
int r_sym_eigen(double** A, int n, double* values, double** vectors) {
  std::vector<double> a(static_cast<size_t>(n) * n + 1, 0.0),
      z(static_cast<size_t>(n) * n + 1, 0.0), w(n + 1, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i + j * n] = A[i][j];
  double vl = 0.0, vu = 0.0, abstol = 0.0, wq = 0.0;
  // Lengths of -1 turn the first dsyevr call into a workspace query: it computes no eigenvalues
  // and reports the sizes wanted in wq and iwq. With range "A" the bounds vl, vu, il and iu are
  // not used.
  int il = 1, iu = n, found = 0, info = 0, lwork = -1, liwork = -1, iwq = 0;
  std::vector<int> isuppz(2 * n + 2, 0);
  F77_CALL(dsyevr)
  ("V", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &found, w.data(),
   z.data(), &n, isuppz.data(), &wq, &lwork, &iwq, &liwork, &info FCONE FCONE FCONE);
  if (info != 0) return info;
  lwork = static_cast<int>(wq);
  liwork = iwq;
  std::vector<double> work(lwork + 1, 0.0);
  std::vector<int> iwork(liwork + 1, 0);
  F77_CALL(dsyevr)
  ("V", "A", "L", &n, a.data(), &n, &vl, &vu, &il, &iu, &abstol, &found, w.data(),
   z.data(), &n, isuppz.data(), work.data(), &lwork, iwork.data(), &liwork,
   &info FCONE FCONE FCONE);
  // LAPACK returns eigenvalues in ascending order, so values and columns are reversed together.
  // For n = 3, values[0] takes w[2] and column 0 takes column 2 of z; reversing just one of them
  // would pair vectors with the wrong values.
  for (int i = 0; i < n; ++i) values[i] = w[n - 1 - i];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) vectors[i][j] = z[i + (n - 1 - j) * n];
  return info;
}

// With A = Z^T Zr after the shift, out becomes Z (A A^T)^(-1/2) A, an orthogonal map of the
// shifted Z. Returns 1 when no finite map exists, leaving out alone. Z has already been moved by
// then, which callers see in both cases.
int r_procrustes(double** Z, double** Zr, int g, int d, double** out) {
  std::vector<double> mz(d + 1, 0.0), mr(d + 1, 0.0);
  for (int m = 0; m < d; ++m) {
    for (int r = 0; r < g; ++r) {
      mz[m] = mz[m] + Z[r][m] / g;
      mr[m] = mr[m] + Zr[r][m] / g;
    }
  }
  // Moves Z to the reference's centroid and not to the origin: a mean of 5 against a reference
  // mean of 2 subtracts 3 from that coordinate. Zr is not changed.
  for (int r = 0; r < g; ++r)
    for (int m = 0; m < d; ++m) Z[r][m] = Z[r][m] - (mz[m] - mr[m]);
  Mat Zt(d, g), Zrt(d, g), A(d, d), P(d, g), M(d, d);
  r_t(Z, g, d, Zt.p());
  r_t(Zr, g, d, Zrt.p());
  r_mult(Zt.p(), d, g, Zr, d, A.p());
  r_mult(A.p(), d, d, Zrt.p(), g, P.p());
  // P is A Zr^T, so P Z equals A (Zr^T Z) = A A^T. Multiplying in this order, instead of forming A
  // A^T directly, is what decides the rounding of M.
  r_mult(P.p(), d, g, Z, d, M.p());
  std::vector<double> vals(d + 1, 0.0);
  Mat U(d, d), S(d, d), Ut(d, d), US(d, d), H(d, d), J(d, d);
  if (r_sym_eigen(M.p(), d, vals.data(), U.p()) != 0) return 1;
  // An eigenvalue that should be 0 can round to slightly below it. Its root is then NaN, which
  // spreads into H and is turned into a status of 1 by r_inverse.
  for (int i = 0; i < d; ++i) S.p()[i][i] = std::sqrt(vals[i]);
  r_t(U.p(), d, d, Ut.p());
  r_mult(U.p(), d, d, S.p(), d, US.p());
  r_mult(US.p(), d, d, Ut.p(), d, H.p());
  if (r_inverse(H.p(), d, J.p()) != 0) return 1;
  Mat N(d, d), F(d, d), K(d, g);
  // N is A^T. F = A^T J is the transpose of the map, and it is applied to the transposed
  // configuration, so K still has to be transposed for out.
  r_mult(Zrt.p(), d, g, Z, d, N.p());
  r_mult(N.p(), d, d, J.p(), d, F.p());
  r_mult(F.p(), d, d, Zt.p(), g, K.p());
  // All of K is checked before out is touched, so a failure cannot leave a half-written result.
  for (int i = 0; i < d; ++i)
    for (int j = 0; j < g; ++j)
      if (!std::isfinite(K.p()[i][j])) return 1;
  r_t(K.p(), d, g, out);
  return 0;
}

double r_dist(double** Z, int d, int i, int j) {
  double s = 0.0;
  for (int m = 0; m < d; ++m) {
    double diff = Z[i][m] - Z[j][m];
    s = s + diff * diff;
  }
  return std::sqrt(s);
}

// ---- latent position model with covariates ----

double r_loglike(int* heads, int* tails, int E, int g, double** Z, int d, double* beta,
                 int p, int directed, double*** X) {
  // pred starts at zero, so no covariates means a predictor of 0 for every dyad. Covariates are
  // added in index order, and another order could change the last bits.
  Mat pred(g, g), scratch(g, g);
  for (int k = 0; k < p; ++k) {
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j) scratch.p()[i][j] = beta[k] * X[k][i][j];
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j) pred.p()[i][j] = pred.p()[i][j] + scratch.p()[i][j];
  }
  double** eta = pred.p();
  double sum = 0.0;
  // Ties contribute eta - distance, and the log(1 + exp) part follows for all dyads. For one
  // undirected pair with eta 1 at distance 1, a tie gives 0 - log 2, about -0.693. Node indices
  // count from 0.
  for (int e = 0; e < E; ++e)
    sum = sum + (eta[heads[e]][tails[e]] - r_dist(Z, d, heads[e], tails[e]));
  // The lower triangle visits each unordered pair once and skips the diagonal. An undirected
  // network reads eta[i][j] with i > j here but eta[head][tail] for a tie, so its covariate
  // matrices need to be symmetric for the two to match.
  for (int i = 1; i < g; ++i)
    for (int j = 0; j < i; ++j) {
      double delta = r_dist(Z, d, i, j);
      if (directed == 1) {
        sum = sum - std::log(std::exp(eta[i][j] - delta) + 1.0);
        sum = sum - std::log(std::exp(eta[j][i] - delta) + 1.0);
      } else {
        sum = sum - std::log(std::exp(eta[i][j] - delta) + 1.0);
      }
    }
  return sum;
}

// One Metropolis step over all positions. *ll is taken as the value at Z and replaced on
// acceptance. Z itself is not modified: the caller adopts Znew when 1 is returned.
int r_Z_up(int* heads, int* tails, int E, double** Z, double zsd, double zpm, double zps,
           int g, int d, double** Znew, double* beta, int p, int directed, double* ll,
           double*** X) {
  // Node by node, coordinate by coordinate: this order decides which normal draw lands in which
  // cell, so swapping the loops would give another proposal from the same seed.
  for (int i = 0; i < g; ++i)
    for (int m = 0; m < d; ++m) Znew[i][m] = Z[i][m] + Rf_rnorm(0.0, zsd);
  double l2 = r_loglike(heads, tails, E, g, Znew, d, beta, p, directed, X);
  double r = l2 - *ll;
  // Adds the new log prior density before subtracting the old one, cell by cell. Summing the two
  // priors separately would be the same in algebra but not in rounding.
  for (int i = 0; i < g; ++i)
    for (int m = 0; m < d; ++m)
      r = (r + Rf_dnorm4(Znew[i][m], zpm, zps, 1)) - Rf_dnorm4(Z[i][m], zpm, zps, 1);
  // The uniform is drawn even when r >= 0 makes acceptance certain, so each step uses the same
  // number of uniforms. For r = -0.7, exp(r) is about 0.497 and the move is accepted when u lies
  // below that. A NaN ratio compares false and rejects.
  double u = Rf_runif(0.0, 1.0);
  if (std::exp(r) > u) {
    *ll = l2;
    return 1;
  }
  return 0;
}

int r_beta_up(int* heads, int* tails, int E, double** Z, int g, int d, double bpm,
              double bps, double* ll, double* beta, int p, int directed, double*** X,
              double bsd) {
  // The spare element keeps prop.data() usable when there are no covariates.
  std::vector<double> prop(p + 1, 0.0);
  for (int j = 0; j < p; ++j) prop[j] = beta[j] + Rf_rnorm(0.0, bsd);
  double l2 = r_loglike(heads, tails, E, g, Z, d, prop.data(), p, directed, X);
  double r = l2 - *ll;
  for (int j = 0; j < p; ++j)
    r = (r + Rf_dnorm4(prop[j], bpm, bps, 1)) - Rf_dnorm4(beta[j], bpm, bps, 1);
  double u = Rf_runif(0.0, 1.0);
  if (std::exp(r) > u) {
    // Coefficients are copied back here, whereas r_Z_up leaves its accepted proposal for the
    // caller to copy.
    for (int j = 0; j < p; ++j) beta[j] = prop[j];
    *ll = l2;
    return 1;
  }
  return 0;
}

// ---- aligned sampler ----

void r_draw_dyad(int g, int* i_out, int* j_out) {
  // One uniform picks an ordered pair with i != j. x runs over g (g - 1) slots, laid out as g rows
  // of g - 1; the row is i, and the slot skips the diagonal. For g = 4 and u = 0.4, x = 4.8 gives
  // i = 1 and slot 1, which shifts to j = 2.
  double u = Rf_runif(0.0, 1.0);
  // Widened before multiplying, because g * (g - 1) no longer fits an int from g = 46342 on.
  double x = u * static_cast<double>(static_cast<int64_t>(g) * (g - 1));
  int i = static_cast<int>(std::floor(x / (g - 1)));
  int jp = static_cast<int>(std::floor(x - static_cast<double>(g - 1) * i));
  if (jp < 0) {  // x / (g - 1) rounded up onto the next row
    // A negative jp needs x < (g - 1) * i, which is impossible for i = 0, so stepping back one row
    // cannot make i negative. The pair becomes the last slot of the row before.
    i = i - 1;
    jp = g - 2;
  }
  *i_out = i;
  *j_out = jp >= i ? jp + 1 : jp;
}

// The tie part is summed in full. The sum over dyads is full only when the D unordered pairs
// number at most m; beyond that, m random dyads stand in for it. In the full case no random number
// is used.
double r_loglike_plot(int* heads, int* tails, int E, int g, double** Z, int d,
                      double* beta, int directed, int m) {
  double b = beta[0];
  double sum = 0.0;
  for (int e = 0; e < E; ++e) sum = sum + (b - r_dist(Z, d, heads[e], tails[e]));
  // D is computed in 64 bits for the same overflow reason as in r_draw_dyad. f scales the sample
  // back to all pairs: with g = 10, D = 45, and m = 15 gives f = 3.
  int64_t D = static_cast<int64_t>(g) * (g - 1) / 2;
  double f = static_cast<double>(D) / m;
  if (directed == 1) {
    if (D > m) {
      double s = 0.0;
      for (int k = 0; k < m; ++k) {
        int i, j;
        r_draw_dyad(g, &i, &j);
        // With an intercept alone both directions of a pair have the same log-odds, so a directed
        // dyad counts its term twice. Draws are made with replacement, and either order of a pair
        // gives the same distance.
        s = s + -2.0 * std::log(std::exp(b - r_dist(Z, d, i, j)) + 1.0);
      }
      sum = sum + f * s;
    } else {
      for (int i = 1; i < g; ++i)
        for (int j = 0; j < i; ++j)
          sum = sum + -2.0 * std::log(std::exp(b - r_dist(Z, d, i, j)) + 1.0);
    }
  } else {
    if (D > m) {
      double s = 0.0;
      for (int k = 0; k < m; ++k) {
        int i, j;
        r_draw_dyad(g, &i, &j);
        s = s - std::log(std::exp(b - r_dist(Z, d, i, j)) + 1.0);
      }
      sum = sum + f * s;
    } else {
      // Each pair is added straight to the running total instead of through a partial sum, which
      // matters for rounding.
      for (int i = 1; i < g; ++i)
        for (int j = 0; j < i; ++j)
          sum = sum - std::log(std::exp(b - r_dist(Z, d, i, j)) + 1.0);
    }
  }
  return sum;
}

// Subsampled scoring of two states on one sample: the m dyads are drawn once, then
// each state's value is formed as r_loglike_plot forms it on those dyads.
void r_pair_plot(int* heads, int* tails, int E, int g, double** Z1, double** Z2, int d,
                 double b1, double b2, int directed, int m, double* l1, double* l2) {
  // Scoring both states on the same dyads keeps sampling noise from being mistaken for a
  // difference between them. All m dyads are drawn before any scoring, one uniform each.
  std::vector<int> is(m), js(m);
  for (int k = 0; k < m; ++k) r_draw_dyad(g, &is[k], &js[k]);
  double** Zs[2] = {Z1, Z2};
  double bs[2] = {b1, b2};
  double out[2];
  int64_t D = static_cast<int64_t>(g) * (g - 1) / 2;
  double f = static_cast<double>(D) / m;
  for (int t = 0; t < 2; ++t) {
    double sum = 0.0;
    for (int e = 0; e < E; ++e)
      sum = sum + (bs[t] - r_dist(Zs[t], d, heads[e], tails[e]));
    double s = 0.0;
    for (int k = 0; k < m; ++k) {
      double term = std::log(std::exp(bs[t] - r_dist(Zs[t], d, is[k], js[k])) + 1.0);
      // Subtracting the doubled term in one step repeats the arithmetic of r_loglike_plot;
      // subtracting it twice could round differently.
      if (directed == 1)
        s = s + -2.0 * term;
      else
        s = s - term;
    }
    out[t] = sum + f * s;
  }
  *l1 = out[0];
  *l2 = out[1];
}

// Must stay the same test as D > m in r_loglike_plot, since it decides whether random dyads are
// drawn. For g = 10, m = 44 subsamples and m = 45 sums all 45 pairs.
bool r_subsampled(int g, int m) { return static_cast<int64_t>(g) * (g - 1) / 2 > m; }

// Like r_Z_up, but with an intercept alone and optional subsampling. The generator is used in a
// fixed order: g * d normals, then m uniforms for the dyads if subsampling, then the acceptance
// uniform.
int r_Z_upplot(int* heads, int* tails, int E, double** Z, double zsd, double zpm,
               double zps, int g, int d, double** Znew, double* beta, int directed,
               double* ll, int m) {
  for (int i = 0; i < g; ++i)
    for (int c = 0; c < d; ++c) Znew[i][c] = Z[i][c] + Rf_rnorm(0.0, zsd);
  double l2;
  // When subsampling, *ll is an output: the current state is rescored on the new dyads and the
  // value stays even after a rejection. Without subsampling it is an input and must already hold
  // the full value.
  if (r_subsampled(g, m))
    r_pair_plot(heads, tails, E, g, Z, Znew, d, beta[0], beta[0], directed, m, ll, &l2);
  else
    l2 = r_loglike_plot(heads, tails, E, g, Znew, d, beta, directed, m);
  double r = l2 - *ll;
  for (int i = 0; i < g; ++i)
    for (int c = 0; c < d; ++c)
      r = (r + Rf_dnorm4(Znew[i][c], zpm, zps, 1)) - Rf_dnorm4(Z[i][c], zpm, zps, 1);
  double u = Rf_runif(0.0, 1.0);
  if (std::exp(r) > u) {
    *ll = l2;
    return 1;
  }
  return 0;
}

int r_beta_upplot(int* heads, int* tails, int E, double** Z, int g, int d, double bpm,
                  double bps, double* ll, double* beta, int directed, double bsd, int m) {
  double b = beta[0];
  double b2 = b + Rf_rnorm(0.0, bsd);
  double l2;
  // The same Z is passed for both states, so the two scores differ through the intercept only.
  if (r_subsampled(g, m))
    r_pair_plot(heads, tails, E, g, Z, Z, d, b, b2, directed, m, ll, &l2);
  else
    l2 = r_loglike_plot(heads, tails, E, g, Z, d, &b2, directed, m);
  // The new prior density comes first and the likelihood difference second, a different grouping
  // from r_Z_upplot. It is part of the result to the last bit.
  double r = (Rf_dnorm4(b2, bpm, bps, 1) + (l2 - *ll)) - Rf_dnorm4(b, bpm, bps, 1);
  double u = Rf_runif(0.0, 1.0);
  if (std::exp(r) > u) {
    beta[0] = b2;
    *ll = l2;
    return 1;
  }
  return 0;
}

// Runs T iterations of a position step followed by an intercept step, and stores every I-th state
// from iteration B on. ref supplies the starting positions and the alignment target and is not
// modified; beta is updated in place.
void r_chainplot(int* heads, int* tails, int E, int g, int T, int B, int I, int d,
                 double zpm, double zps, double bpm, double bps, double** ref, double zsd,
                 double* Z_samples, double* Z_accept, double* beta, double bsd,
                 double* beta_samples, double* beta_accept, int directed,
                 double* loglik_samples, int m) {
  Mat cur(g, d), prop(g, d), aligned(g, d);
  r_copy(ref, cur.p(), g, d);
  bool sub = r_subsampled(g, m);
  // A subsampled start value would use up random dyads and then be overwritten by the first
  // position step, so it is skipped.
  double lz =
      sub ? 0.0 : r_loglike_plot(heads, tails, E, g, cur.p(), d, beta, directed, m);
  double lb = 0.0;
  int za = 0, ba = 0;
  for (int k = 0; k < T; ++k) {
    if (r_Z_upplot(heads, tails, E, cur.p(), zsd, zpm, zps, g, d, prop.p(), beta,
                   directed, &lz, m) == 1) {
      ++za;
      r_copy(prop.p(), cur.p(), g, d);
    }
    r_fill(prop.p(), g, d, 0.0);
    // The intercept step needs the full value at the positions as they now stand, which may have
    // moved in the step above. When subsampling, that step fills lb itself.
    if (!sub) lb = r_loglike_plot(heads, tails, E, g, cur.p(), d, beta, directed, m);
    if (r_beta_upplot(heads, tails, E, cur.p(), g, d, bpm, bps, &lb, beta, directed, bsd,
                      m) == 1)
      ++ba;
    // With T = 10, B = 4 and I = 2 this holds at k = 4, 6 and 8, which become draws 0, 1 and 2.
    if (k >= B && (k - B) % I == 0) {
      size_t s = static_cast<size_t>((k - B) / I);
      beta_samples[s] = beta[0];
      // The aligned positions replace the chain's state, so later steps continue from them. If
      // alignment fails, cur keeps the translation r_procrustes has already applied. Either way
      // pairwise distances are preserved up to rounding, so lb still describes the stored
      // positions.
      if (r_procrustes(cur.p(), ref, g, d, aligned.p()) == 0) {
        r_fill(cur.p(), g, d, 0.0);
        r_copy(aligned.p(), cur.p(), g, d);
        r_fill(aligned.p(), g, d, 0.0);
      }
      loglik_samples[s] = lb;
      // Draws lie one after another, each column-major. With g = 3 and d = 2, node 2, coordinate 1
      // of draw 1 goes to 2 + 3 + 6 = 11. s is a size_t, so the draw offset is not computed in
      // int.
      for (int i = 0; i < g; ++i)
        for (int c = 0; c < d; ++c)
          Z_samples[i + static_cast<size_t>(c) * g + s * g * d] = cur.p()[i][c];
      Z_accept[s] = static_cast<double>(za) / I;
      beta_accept[s] = static_cast<double>(ba) / I;
      za = 0;
      ba = 0;
    }
  }
}

// ---- .Call conversions ----

SEXP to_r(double** m, int nrow, int ncol) {
  // Protected just while it is filled. The result is unprotected on return, so the callers store
  // it in a protected list before allocating again.
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, nrow, ncol));
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j) REAL(out)[i + static_cast<size_t>(j) * nrow] = m[i][j];
  UNPROTECT(1);
  return out;
}

// m must have been created with at least the dimensions of x, and x must hold doubles; neither is
// checked here.
void from_r(SEXP x, Mat& m) {
  int nrow = Rf_nrows(x), ncol = Rf_ncols(x);
  for (int i = 0; i < nrow; ++i)
    for (int j = 0; j < ncol; ++j)
      m.p()[i][j] = REAL(x)[i + static_cast<size_t>(j) * nrow];
}

// Nothing is allocated between creating the vector and returning it, so no protection is needed
// here. The caller must store it at once, as with to_r.
SEXP real_vec(const double* v, int n) {
  SEXP out = Rf_allocVector(REALSXP, n);
  for (int i = 0; i < n; ++i) REAL(out)[i] = v[i];
  return out;
}

// X as a list of g x g R matrices; element [i, j] is the covariate of the dyad (i, j).
struct Covariates {
  // Owns the storage that tables points into, so both have to live as long as the pointer from p()
  // is in use.
  std::vector<Mat> mats;
  std::vector<double**> tables;
  Covariates(SEXP list, int g) {
    int p = Rf_length(list);
    // Room is reserved up front, so the matrices are built in place and do not move as more are
    // added.
    mats.reserve(p);
    for (int k = 0; k < p; ++k) {
      mats.emplace_back(g, g);
      from_r(VECTOR_ELT(list, k), mats.back());
    }
    for (int k = 0; k < p; ++k) tables.push_back(mats[k].p());
    // The extra null entry keeps the table non-empty when there are no covariates. Loops bounded
    // by the covariate count do not reach it.
    tables.push_back(nullptr);
  }
  double*** p() { return tables.data(); }
};

}  // namespace

extern "C" {

// Every operation of the matrix toolkit on the given inputs; `lib` chooses the
// library (1) or the transcription (0). A: m x k, B: k x n, P0: m x n, x: m.
SEXP kvr_21_ops(SEXP A_, SEXP B_, SEXP P0_, SEXP x_, SEXP s_, SEXP lib_) {
  int m = Rf_nrows(A_), k = Rf_ncols(A_), n = Rf_ncols(B_);
  bool lib = Rf_asInteger(lib_) == 1;
  double s = Rf_asReal(s_);
  Mat A(m, k), B(k, n), P(m, n), At(k, m), C(m, k), Sc(m, k), Sum(m, k);
  from_r(A_, A);
  from_r(B_, B);
  // P starts from P0 and not from zero because the product is added to what is there: 1 in P0 and
  // a product of 2 give 3.
  from_r(P0_, P);
  // y starts at 0.5 to show that the vector product, too, adds to its target.
  std::vector<double> x(REAL(x_), REAL(x_) + m), y(k + 1, 0.5);
  double mu;
  if (lib) {
    dmatrix_multiply(A.p(), m, k, B.p(), n, P.p());
    t(A.p(), m, k, At.p());
    copy_dmatrix(A.p(), C.p(), m, k);
    dscaler_times_matrix(s, A.p(), m, k, Sc.p());
    // dmatrix_addition adds into its first argument, so Sum begins as a copy of A and A stays
    // intact for the next operation.
    copy_dmatrix(A.p(), Sum.p(), m, k);
    dmatrix_addition(Sum.p(), m, k, Sc.p());
    dvector_times_matrix(x.data(), m, A.p(), k, y.data());
    mu = mean(x.data(), m);
  } else {
    r_mult(A.p(), m, k, B.p(), n, P.p());
    r_t(A.p(), m, k, At.p());
    r_copy(A.p(), C.p(), m, k);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < k; ++j) Sc.p()[i][j] = s * A.p()[i][j];
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < k; ++j) Sum.p()[i][j] = A.p()[i][j] + Sc.p()[i][j];
    // Each y[j] is accumulated over i in ascending order, starting from its 0.5.
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < m; ++i) y[j] = y[j] + x[i] * A.p()[i][j];
    double total = 0.0;
    for (int i = 0; i < m; ++i) total = total + x[i];
    mu = total / m;
  }
  // The order of the elements is the interface to the R side: product, transpose, copy, scaled,
  // sum, vector product, mean.
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 7));
  SET_VECTOR_ELT(out, 0, to_r(P.p(), m, n));
  SET_VECTOR_ELT(out, 1, to_r(At.p(), k, m));
  SET_VECTOR_ELT(out, 2, to_r(C.p(), m, k));
  SET_VECTOR_ELT(out, 3, to_r(Sc.p(), m, k));
  SET_VECTOR_ELT(out, 4, to_r(Sum.p(), m, k));
  SET_VECTOR_ELT(out, 5, real_vec(y.data(), k));
  SET_VECTOR_ELT(out, 6, Rf_ScalarReal(mu));
  UNPROTECT(1);
  return out;
}

// qr_solve(A, B), inverse(A) with its result and, for a symmetric S, sym_eigen(S).
SEXP kvr_22_solvers(SEXP A_, SEXP B_, SEXP S_, SEXP lib_) {
  int n = Rf_nrows(A_), ns = Rf_nrows(S_);
  bool lib = Rf_asInteger(lib_) == 1;
  Mat A(n, n), B(n, n), X(n, n), Ainv(n, n), S(ns, ns), V(ns, ns);
  from_r(A_, A);
  from_r(B_, B);
  from_r(S_, S);
  // 42.0 marks cells that a failing routine does not write, so the comparison also covers what is
  // left behind. The eigenvalues start from the same mark.
  r_fill(Ainv.p(), n, n, 42.0);
  std::vector<double> values(ns + 1, 42.0);
  int inv_status, eig_status;
  if (lib) {
    qr_solve(A.p(), &n, B.p(), X.p());
    inv_status = inverse(A.p(), &n, Ainv.p());
    eig_status = sym_eigen(S.p(), ns, 1, values.data(), V.p());
  } else {
    r_qr_solve(A.p(), n, B.p(), X.p());
    inv_status = r_inverse(A.p(), n, Ainv.p());
    eig_status = r_sym_eigen(S.p(), ns, values.data(), V.p());
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 8));
  SET_VECTOR_ELT(out, 0, to_r(X.p(), n, n));
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(inv_status));
  SET_VECTOR_ELT(out, 2, to_r(Ainv.p(), n, n));
  SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(eig_status));
  SET_VECTOR_ELT(out, 4, real_vec(values.data(), ns));
  SET_VECTOR_ELT(out, 5, to_r(V.p(), ns, ns));
  // A and S are returned as well, which lets a test see whether a solver changed its input.
  SET_VECTOR_ELT(out, 6, to_r(A.p(), n, n));
  SET_VECTOR_ELT(out, 7, to_r(S.p(), ns, ns));
  UNPROTECT(1);
  return out;
}

// Procrustes alignment of Z onto Z_ref: 0 = transcription, 1 = procr_transform,
// 2 = procr_transform2 over storage full of stale values. `out` starts at 42.0.
SEXP kvr_13_procrustes(SEXP Z_, SEXP Zr_, SEXP which_) {
  int g = Rf_nrows(Z_), d = Rf_ncols(Z_), which = Rf_asInteger(which_);
  Mat Z(g, d), Zr(g, d), out(g, d);
  from_r(Z_, Z);
  from_r(Zr_, Zr);
  r_fill(out.p(), g, d, 42.0);
  int status;
  if (which == 0) {
    status = r_procrustes(Z.p(), Zr.p(), g, d, out.p());
  } else if (which == 1) {
    status = procr_transform(Z.p(), Zr.p(), g, d, out.p());
  } else {
    // Work storage for procr_transform2, filled below with values that would show up in the result
    // if the routine relied on a cleared matrix.
    Mat cross(d, d), Zt(d, g), Zrt(d, g), root(d, d), rinv(d, d), Kt(d, g), U(d, d),
        S(d, d), Ut(d, d), prod(d, d), gg(g, g), gd(g, d), AZrt(d, g), AtJ(d, d);
    std::vector<double> mz(d + 1), mr(d + 1), ev(d + 1);
    double stale = 3.25;
    // S is left out of this list because the routine writes only its diagonal. Any other value off
    // the diagonal would enter the square root.
    for (Mat* m :
         {&cross, &Zt, &Zrt, &root, &rinv, &Kt, &U, &Ut, &prod, &gg, &gd, &AZrt, &AtJ})
      for (double& v : m->data) v = stale += 0.5;
    // The diagonal may be stale, since the routine overwrites it.
    for (int i = 0; i < d; ++i) S.p()[i][i] = -9.0;
    for (int i = 0; i < d; ++i) mz[i] = mr[i] = ev[i] = 11.0 + i;
    status = procr_transform2(Z.p(), Zr.p(), g, d, out.p(), cross.p(), Zt.p(), Zrt.p(),
                              root.p(), rinv.p(), Kt.p(), U.p(), S.p(), Ut.p(), mz.data(),
                              mr.data(), ev.data(), prod.p(), gg.p(), gd.p(), AZrt.p(),
                              AtJ.p());
  }
  SEXP res = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(res, 0, Rf_ScalarInteger(status));
  // Z is returned along with out because alignment translates it in place, including when the
  // status is 1.
  SET_VECTOR_ELT(res, 1, to_r(Z.p(), g, d));
  SET_VECTOR_ELT(res, 2, to_r(out.p(), g, d));
  UNPROTECT(1);
  return res;
}

// loglike_y (lib 1) or the transcription (0), and neg_dist_Z / neg_dist_Z2 over a D
// holding 7.0.
SEXP kvr_12_loglike(SEXP heads_, SEXP tails_, SEXP Z_, SEXP beta_, SEXP X_,
                    SEXP directed_, SEXP lib_) {
  int g = Rf_nrows(Z_), d = Rf_ncols(Z_), E = Rf_length(heads_), p = Rf_length(beta_);
  int directed = Rf_asInteger(directed_);
  bool lib = Rf_asInteger(lib_) == 1;
  Mat Z(g, d), D1(g, g), D2(g, g);
  from_r(Z_, Z);
  Covariates X(X_, g);
  // The distance loops below write off-diagonal cells only, so 7.0 on the diagonal is part of the
  // expected result.
  r_fill(D1.p(), g, g, 7.0);
  r_fill(D2.p(), g, g, 7.0);
  double ll;
  if (lib) {
    ll = loglike_y(INTEGER(heads_), INTEGER(tails_), E, g, Z.p(), d, REAL(beta_), p,
                   directed, X.p());
    neg_dist_Z(Z.p(), g, d, D1.p());
    neg_dist_Z2(Z.p(), g, d, D2.p());
  } else {
    ll = r_loglike(INTEGER(heads_), INTEGER(tails_), E, g, Z.p(), d, REAL(beta_), p,
                   directed, X.p());
    // Computes each distance once and mirrors it, so both triangles hold identical bits.
    for (int i = 0; i + 1 < g; ++i)
      for (int j = i + 1; j < g; ++j) {
        D1.p()[i][j] = -r_dist(Z.p(), d, i, j);
        D1.p()[j][i] = D1.p()[i][j];
      }
    r_copy(D1.p(), D2.p(), g, g);
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal(ll));
  SET_VECTOR_ELT(out, 1, to_r(D1.p(), g, g));
  SET_VECTOR_ELT(out, 2, to_r(D2.p(), g, g));
  UNPROTECT(1);
  return out;
}

// One Z_up then one beta_up from the given state (lib 1 = the exported steps).
// par = (zsd, zpm, zps, bpm, bps, bsd, loglik).
SEXP kvr_11_steps(SEXP heads_, SEXP tails_, SEXP Z_, SEXP beta_, SEXP X_, SEXP directed_,
                  SEXP par_, SEXP lib_) {
  int g = Rf_nrows(Z_), d = Rf_ncols(Z_), E = Rf_length(heads_), p = Rf_length(beta_);
  int directed = Rf_asInteger(directed_);
  bool lib = Rf_asInteger(lib_) == 1;
  const double* q = REAL(par_);
  Mat Z(g, d), Znew(g, d);
  from_r(Z_, Z);
  Covariates X(X_, g);
  // A copy, because the coefficient step writes accepted values in place and R's own vector must
  // not change. The added 0.0 keeps the vector non-empty without covariates.
  std::vector<double> beta(REAL(beta_), REAL(beta_) + p);
  beta.push_back(0.0);
  double ll = q[6], ll_z;
  int za, ba;
  // Loads R's seed, which the Rf_rnorm and Rf_runif calls need. With the same seed both branches
  // see the same stream, so one draw too many or too few shifts everything after it.
  GetRNGstate();
  if (lib) {
    za = Z_up(INTEGER(heads_), INTEGER(tails_), E, Z.p(), q[0], q[1], q[2], g, d,
              Znew.p(), beta.data(), p, directed, &ll, X.p());
    // Saved between the steps, because the coefficient step may replace ll.
    ll_z = ll;
    // Runs at Znew whether or not the position step accepted it. The other branch does the same,
    // so the results stay comparable.
    ba = beta_up(INTEGER(heads_), INTEGER(tails_), E, Znew.p(), g, d, q[3], q[4], &ll,
                 beta.data(), p, directed, X.p(), q[5]);
  } else {
    za = r_Z_up(INTEGER(heads_), INTEGER(tails_), E, Z.p(), q[0], q[1], q[2], g, d,
                Znew.p(), beta.data(), p, directed, &ll, X.p());
    ll_z = ll;
    ba = r_beta_up(INTEGER(heads_), INTEGER(tails_), E, Znew.p(), g, d, q[3], q[4], &ll,
                   beta.data(), p, directed, X.p(), q[5]);
  }
  // Writes the advanced seed back to R, so a later draw continues from here.
  PutRNGstate();
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 6));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(za));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(ll_z));
  SET_VECTOR_ELT(out, 2, to_r(Znew.p(), g, d));
  SET_VECTOR_ELT(out, 3, Rf_ScalarInteger(ba));
  SET_VECTOR_ELT(out, 4, Rf_ScalarReal(ll));
  SET_VECTOR_ELT(out, 5, real_vec(beta.data(), p));
  UNPROTECT(1);
  return out;
}

// loglike_yplot, then Z_upplot and beta_upplot from the given state (lib 1 = the
// exported routines). par = (zsd, zpm, zps, bpm, bps, bsd, loglik).
SEXP kvr_14_steps(SEXP heads_, SEXP tails_, SEXP Z_, SEXP b_, SEXP directed_, SEXP m_,
                  SEXP par_, SEXP lib_) {
  int g = Rf_nrows(Z_), d = Rf_ncols(Z_), E = Rf_length(heads_);
  int directed = Rf_asInteger(directed_), m = Rf_asInteger(m_);
  bool lib = Rf_asInteger(lib_) == 1;
  const double* q = REAL(par_);
  Mat Z(g, d), Znew(g, d);
  from_r(Z_, Z);
  // A local copy of the intercept, since the intercept step updates it in place; its final value
  // is returned last in the list.
  double beta[2] = {Rf_asReal(b_), 0.0};
  double ll = q[6], ll0, ll_z;
  int za, ba;
  int* h = INTEGER(heads_);
  int* tl = INTEGER(tails_);
  GetRNGstate();
  if (lib) {
    // When subsampling, this evaluation already consumes dyad draws, and the two steps after it
    // continue in the same stream. Its value is returned separately and does not feed ll.
    ll0 = loglike_yplot(h, tl, E, g, Z.p(), d, beta, directed, m);
    za = Z_upplot(h, tl, E, Z.p(), q[0], q[1], q[2], g, d, Znew.p(), beta, directed, &ll,
                  m);
    ll_z = ll;
    ba = beta_upplot(h, tl, E, Znew.p(), g, d, q[3], q[4], &ll, beta, directed, q[5], m);
  } else {
    ll0 = r_loglike_plot(h, tl, E, g, Z.p(), d, beta, directed, m);
    za = r_Z_upplot(h, tl, E, Z.p(), q[0], q[1], q[2], g, d, Znew.p(), beta, directed,
                    &ll, m);
    ll_z = ll;
    ba =
        r_beta_upplot(h, tl, E, Znew.p(), g, d, q[3], q[4], &ll, beta, directed, q[5], m);
  }
  PutRNGstate();
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 7));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal(ll0));
  SET_VECTOR_ELT(out, 1, Rf_ScalarInteger(za));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(ll_z));
  SET_VECTOR_ELT(out, 3, to_r(Znew.p(), g, d));
  SET_VECTOR_ELT(out, 4, Rf_ScalarInteger(ba));
  SET_VECTOR_ELT(out, 5, Rf_ScalarReal(ll));
  SET_VECTOR_ELT(out, 6, Rf_ScalarReal(beta[0]));
  UNPROTECT(1);
  return out;
}

// The aligned sampler's entry point, transcribed; same 23 arguments.
void kvr_14_wrapperplot(int* heads, int* tails, int* edge_count, int* node_count,
                        int* iterations, int* burnin, int* interval, int* dim,
                        double* zpm, double* zps, double* bpm, double* bps,
                        double* Z_init, double* zsd, double* Z_samples, double* Z_accept,
                        double* beta, double* bsd, double* beta_samples,
                        double* beta_accept, int* directed, double* loglik_samples,
                        int* dyad_sample_size) {
  int g = *node_count, d = *dim;
  // Z_init is column-major and is unpacked into rows, so the caller's array is not modified by the
  // chain.
  Mat ref(g, d);
  for (int i = 0; i < g; ++i)
    for (int c = 0; c < d; ++c) ref.p()[i][c] = Z_init[i + static_cast<size_t>(c) * g];
  // The chain draws random numbers throughout, so the generator state is loaded once before it and
  // stored once after it.
  GetRNGstate();
  r_chainplot(heads, tails, *edge_count, g, *iterations, *burnin, *interval, d, *zpm,
              *zps, *bpm, *bps, ref.p(), *zsd, Z_samples, Z_accept, beta, *bsd,
              beta_samples, beta_accept, *directed, loglik_samples, *dyad_sample_size);
  PutRNGstate();
}

// The library's exported inner chains behind the entry points' argument lists, so
// their own argument orders are exercised.
void kvr_14_inner_chainplot(int* heads, int* tails, int* edge_count, int* node_count,
                            int* iterations, int* burnin, int* interval, int* dim,
                            double* zpm, double* zps, double* bpm, double* bps,
                            double* Z_init, double* zsd, double* Z_samples,
                            double* Z_accept, double* beta, double* bsd,
                            double* beta_samples, double* beta_accept, int* directed,
                            double* loglik_samples, int* dyad_sample_size) {
  int g = *node_count, d = *dim;
  Mat ref(g, d);
  for (int i = 0; i < g; ++i)
    for (int c = 0; c < d; ++c) ref.p()[i][c] = Z_init[i + static_cast<size_t>(c) * g];
  GetRNGstate();
  // Passes the unpacked configuration where latent_chainplot expects both its start and its
  // reference.
  latent_chainplot(heads, tails, *edge_count, g, *iterations, *burnin, *interval, d, *zpm,
                   *zps, *bpm, *bps, ref.p(), *zsd, Z_samples, Z_accept, beta, *bsd,
                   beta_samples, beta_accept, *directed, loglik_samples,
                   *dyad_sample_size);
  PutRNGstate();
}

void kvr_11_inner_chain(int* heads, int* tails, int* edge_count, int* node_count,
                        int* iterations, int* burnin, int* interval, int* dim,
                        double* zpm, double* zps, double* bpm, double* bps,
                        double* Z_init, double* zsd, double* Z_samples, double* Z_accept,
                        double* beta, double* bsd, double* beta_samples,
                        double* beta_accept, int* covariate_count, int* directed,
                        double* Xflat, double* loglik_samples) {
  int g = *node_count, d = *dim, p = *covariate_count;
  Mat Z(g, d);
  for (int i = 0; i < g; ++i)
    for (int c = 0; c < d; ++c) Z.p()[i][c] = Z_init[i + static_cast<size_t>(c) * g];
  std::vector<Mat> mats;
  mats.reserve(p);
  std::vector<double**> tables;
  for (int k = 0; k < p; ++k) {
    mats.emplace_back(g, g);
    // Xflat holds one g x g block per covariate with j running fastest, unlike the column-major
    // Z_init. For g = 3, k = 1, i = 2 and j = 0 the index is 9 + 6 + 0 = 15.
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j)
        mats.back().p()[i][j] =
            Xflat[static_cast<size_t>(k) * g * g + static_cast<size_t>(i) * g + j];
    tables.push_back(mats.back().p());
  }
  // Keeps the table non-empty when there are no covariates.
  tables.push_back(nullptr);
  GetRNGstate();
  latent_chain(heads, tails, *edge_count, g, *iterations, *burnin, *interval, d, *zpm,
               *zps, *bpm, *bps, Z.p(), *zsd, Z_samples, Z_accept, beta, *bsd,
               beta_samples, beta_accept, p, *directed, tables.data(), loglik_samples);
  PutRNGstate();
}

}  // extern "C"
