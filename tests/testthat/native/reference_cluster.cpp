// Plain-loop transcriptions of the cluster model (log target, both Metropolis steps,
// the whole chain), label switching and the Dirichlet and Wishart draws. Each kvr_
// routine runs either the library (which = 0) or the transcription (which = 1) on
// the same inputs, so tests compare the two bit for bit, random stream included.
#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>

#include <cmath>
#include <vector>

#include "distributions/distributions.h"
#include "linalg/linalg.h"
#include "samplers/samplers.h"

namespace {

// Two pi as a double. It enters the log densities below, so changing even its last digit can shift
// a result by a bit and fail an exact comparison.
const double kTwoPiRef = 6.283185307179586;

// Owns a rows x cols block with a row table, zero-filled.
struct Rows {
  // The size is nrow * ncol plus one spare element, so data is never empty, even when a dimension
  // is zero or negative.
  std::vector<double> data;
  // Points into data. Moving a Rows keeps these pointers valid because the heap block changes
  // owner, but a copied Rows would still point at the source's block, so pass it by reference.
  std::vector<double*> table;
  Rows(int nrow, int ncol)
      : data(static_cast<size_t>(nrow > 0 ? nrow : 0) * (ncol > 0 ? ncol : 0) + 1, 0.0),
        table(nrow > 0 ? nrow : 1, nullptr) {
    for (int i = 0; i < nrow; ++i) table[i] = data.data() + static_cast<size_t>(i) * ncol;
  }
  double** rows() { return table.data(); }
};

// ---- transcriptions ----

double ref_sdlnorm(int d, int G, int g, const double* means, const double* var,
                   const double* x) {
  // Log density of x under a spherical normal for group g, which is zero-based here. The means
  // form a G x d column-major block, hence the index g + k * G. With d = 2, variance 1 and x at
  // the mean, the result is -log(2 pi), about -1.838.
  double v = var[g];
  double ss = 0.0;
  for (int k = 0; k < d; ++k)
    ss = ss + (x[k] - means[g + k * G]) * (x[k] - means[g + k * G]);
  return std::log(v * kTwoPiRef) * (d * (-0.5)) + ss / (v * (-2.0));
}

// Log target made of three parts: the linear predictor summed over edges, minus log(1 +
// exp(predictor)) over node pairs, plus the normal log density of each position in its group. The
// terms go into one running sum in a fixed order; floating-point addition is not associative, so
// reordering them can change the last bits.
double ref_loglike2(const int* heads, const int* tails, int E, int n, double** Z, int d,
                    const double* beta, int p, int directed, double*** X,
                    const double* mu, const double* sigma2, const int* mem, int G) {
  // Row-major n x n table of the covariate part of the predictor. It stays zero when p is 0,
  // leaving only the distance term.
  std::vector<double> M(static_cast<size_t>(n) * n, 0.0);
  for (int q = 0; q < p; ++q)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = beta[q] * X[q][i][j];
        M[i * n + j] = M[i * n + j] + s;
      }
  // Euclidean distance between two rows of Z, recomputed at each use because the position step
  // changes the whole configuration between calls.
  auto delta = [&](int i, int j) {
    double s = 0.0;
    for (int m = 0; m < d; ++m) s = s + (Z[i][m] - Z[j][m]) * (Z[i][m] - Z[j][m]);
    return std::sqrt(s);
  };
  // beta holds p + 1 values: the covariate coefficients first, then the distance coefficient,
  // which is subtracted so that a positive value makes distant ties less likely.
  double bd = beta[p];
  double sum = 0.0;
  for (int e = 0; e < E; ++e) {
    // Heads and tails are used directly as row numbers, so they must be zero-based, unlike the
    // group labels in mem.
    int h = heads[e], t = tails[e];
    sum = sum + (M[h * n + t] - bd * delta(h, t));
  }
  // Each unordered pair is visited once with i > j. An undirected network takes one term per pair,
  // read from M[i, j]; a directed one adds a second term from M[j, i] with the same distance.
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      double dl = delta(i, j);
      double x1 = M[i * n + j] - bd * dl;
      sum = sum - std::log(std::exp(x1) + 1.0);
      if (directed == 1) {
        double x2 = M[j * n + i] - bd * dl;
        sum = sum - std::log(std::exp(x2) + 1.0);
      }
    }
  // Labels in mem run from 1 to G, so one is subtracted before indexing mu and sigma2.
  for (int i = 0; i < n; ++i) sum = sum + ref_sdlnorm(d, G, mem[i] - 1, mu, sigma2, Z[i]);
  return sum;
}

// Random-walk Metropolis step that proposes all p + 1 coefficients together and accepts or rejects
// them as a block. On entry *loglik must be the log target at the current beta; on exit it matches
// whatever beta is kept.
int ref_beta_up2(const int* heads, const int* tails, int E, double** Z, int n, int d,
                 double bmean, double bsd, double* loglik, double* beta, int p,
                 int directed, double*** X, double bprop, const double* mu,
                 const double* sigma2, const int* mem, int G) {
  std::vector<double> b(p + 1);
  // All normal draws come before the uniform below. Changing the number or order of draws would
  // shift the random stream for everything that follows.
  for (int i = 0; i <= p; ++i) b[i] = beta[i] + Rf_rnorm(0.0, bprop);
  double nw = ref_loglike2(heads, tails, E, n, Z, d, b.data(), p, directed, X, mu, sigma2,
                           mem, G);
  double old = *loglik;
  double r = nw - old;
  // Adds the change in log prior, one coefficient at a time. The normal proposal is symmetric, so
  // it needs no correction term.
  for (int i = 0; i <= p; ++i)
    r = (r + Rf_dnorm4(b[i], bmean, bsd, 1)) - Rf_dnorm4(beta[i], bmean, bsd, 1);
  double u = Rf_runif(0.0, 1.0);
  // For example r = -0.693 gives about 0.5, so the proposal is accepted when u is below that. A
  // NaN ratio makes the comparison false and the proposal is rejected.
  if (std::exp(r) > u) {
    for (int i = 0; i <= p; ++i) beta[i] = b[i];
    *loglik = nw;
    return 1;
  }
  *loglik = old;
  return 0;
}

// The 17 working objects of the alignment, in their documented shapes.
struct AlignStore {
  Rows cross, Zt, Zrt, root, rinv, rest, evec, rval, evect, prod, ugg, ugd, azr, atj;
  std::vector<double> mz, mr, ev;
  AlignStore(int n, int d)
      : cross(d, d),
        Zt(d, n),
        Zrt(d, n),
        root(d, d),
        rinv(d, d),
        rest(d, n),
        evec(d, d),
        rval(d, d),
        evect(d, d),
        prod(d, d),
        ugg(n, n),
        ugd(n, d),
        azr(d, n),
        atj(d, d),
        mz(d + 1, 0.0),
        mr(d + 1, 0.0),
        ev(d + 1, 0.0) {}
};

// Sweep over the nodes that perturbs one position at a time, then rescales and realigns the whole
// configuration before the accept test. On entry *loglik must match Z. Between nodes Znew equals
// Z, because acceptance copies Znew to Z and rejection copies it back.
int ref_Z_up2(const int* heads, const int* tails, int E, double** Z, double zvar, int n,
              int d, double** Znew, const double* beta, int p, int directed, double*** X,
              const double* mu, const double* sigma2, const int* mem, int G,
              double* loglik, double** Zref, AlignStore& w) {
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < d; ++k) Znew[i][k] = Z[i][k];
  Rows A(n, d);
  // Returns before any draw, so an empty network leaves the random stream and *loglik untouched.
  if (n <= 0) return 0;
  int any = 0;
  for (int i = 0; i < n; ++i) {
    // zvar is a variance, so its square root is passed as the standard deviation. Exactly d
    // normals are drawn per node, followed later by one uniform.
    for (int k = 0; k < d; ++k) Znew[i][k] = Z[i][k] + Rf_rnorm(0.0, std::sqrt(zvar));
    double ss = 0.0;
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < d; ++k) ss = ss + Znew[j][k] * Znew[j][k];
    // Mean square over all n * d coordinates; dividing by its root makes the sum of squares equal
    // n * d. For n = 2, d = 1 and values 3 and 4, ss = 25 and m = 12.5, giving about 0.849 and
    // 1.131, whose squares sum to 2.
    double m = ss / (n * d);
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < d; ++k) Znew[j][k] = Znew[j][k] / std::sqrt(m);
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < d; ++k) A.rows()[j][k] = 0.0;
    // The alignment itself is not transcribed here: this calls procr_transform2 directly, with w
    // as working storage and A as the result.
    int rc = procr_transform2(Znew, Zref, n, d, A.rows(), w.cross.rows(), w.Zt.rows(),
                              w.Zrt.rows(), w.root.rows(), w.rinv.rows(), w.rest.rows(),
                              w.evec.rows(), w.rval.rows(), w.evect.rows(), w.mz.data(),
                              w.mr.data(), w.ev.data(), w.prod.rows(), w.ugg.rows(),
                              w.ugd.rows(), w.azr.rows(), w.atj.rows());
    // The aligned result is used only when the return code is 0. Otherwise the rescaled but
    // unaligned proposal goes on to the accept test.
    if (rc == 0)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < d; ++k) Znew[j][k] = A.rows()[j][k];
    // The full target is evaluated for each node, since rescaling and aligning can move every row
    // and not just row i.
    double nw = ref_loglike2(heads, tails, E, n, Znew, d, beta, p, directed, X, mu,
                             sigma2, mem, G);
    double old = *loglik;
    double u = Rf_runif(0.0, 1.0);
    if (std::exp(nw - old) > u) {
      *loglik = nw;
      // The whole matrix is copied, not just row i, for the same reason.
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < d; ++k) Z[j][k] = Znew[j][k];
      any = 1;
    } else {
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < d; ++k) Znew[j][k] = Z[j][k];
      *loglik = old;
    }
  }
  // A flag and not a count: it is 1 when at least one node's proposal was accepted during the
  // sweep.
  return any;
}

void ref_rdirich(int n, double* alpha) {
  std::vector<double> y(n > 0 ? n : 1);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    y[i] = Rf_rgamma(alpha[i], 1.0);
    sum = sum + y[i];
  }
  for (int i = 0; i < n; ++i) alpha[i] = y[i] / sum;
}

// The chain on the 38 host arrays.
void ref_chain2(int* heads, int* tails, int E, int n, int T, int B, int I, int d,
                double bmean, double bsd, double* Zinit, double zvar, double* Zs,
                double* Za, double* beta, double bprop, double* bs, double* ba, int p,
                int directed, double* Xflat, double* lls, int G, double* prop, double* mu,
                double* sigma2, int* mem, int* mems, double* mus, double* vars,
                double vscale, double muvar, double dprior, double vdf) {
  // Zref stays at the starting positions for the whole run, so every sweep aligns onto the same
  // target.
  Rows Zref(n, d), Z(n, d), Znew(n, d), centre(G, d);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < d; ++k) Zref.rows()[i][k] = Zinit[i + k * n];
  std::vector<Rows> Xm;
  std::vector<double**> Xt;
  // All matrices are created before any row table is taken, so the vector does not grow while the
  // tables are being collected.
  for (int q = 0; q < p; ++q) Xm.emplace_back(n, n);
  for (int q = 0; q < p; ++q) {
    // Each covariate occupies n * n consecutive values with j varying fastest, i.e. row-major.
    // This differs from Net below, which reads column-major R matrices.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) Xm[q].rows()[i][j] = Xflat[q * n * n + i * n + j];
    Xt.push_back(Xm[q].rows());
  }
  double*** X = Xt.empty() ? nullptr : Xt.data();
  // Number of stored draws, by integer division: T = 1000, B = 200 and I = 10 give 80.
  int S = (T - B) / I;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < d; ++k) Z.rows()[i][k] = Zref.rows()[i][k];
  AlignStore w(n, d);
  std::vector<int> size(G);
  std::vector<double> cw(G);
  double ll = 0.0;
  int pos = 0, coef = 0;
  for (int it = 0; it < T; ++it) {
    int t = it - B;
    // Refreshed because the end of the previous iteration changed mem, mu and sigma2, all of which
    // enter the target. The accept test would otherwise compare against a stale value.
    ll = ref_loglike2(heads, tails, E, n, Z.rows(), d, beta, p, directed, X, mu, sigma2,
                      mem, G);
    if (ref_Z_up2(heads, tails, E, Z.rows(), zvar, n, d, Znew.rows(), beta, p, directed,
                  X, mu, sigma2, mem, G, &ll, Zref.rows(), w) == 1)
      pos++;
    ll = ref_loglike2(heads, tails, E, n, Z.rows(), d, beta, p, directed, X, mu, sigma2,
                      mem, G);
    if (ref_beta_up2(heads, tails, E, Z.rows(), n, d, bmean, bsd, &ll, beta, p, directed,
                     X, bprop, mu, sigma2, mem, G) == 1)
      coef++;
    // Redraws each node's group with probability proportional to prop times the density at its
    // position. cw holds running sums of these weights.
    for (int i = 0; i < n; ++i) {
      double c = 0.0;
      for (int g = 1; g <= G; ++g) {
        double wg =
            prop[g - 1] * std::exp(ref_sdlnorm(d, G, g - 1, mu, sigma2, Z.rows()[i]));
        c = c + wg;
        cw[g - 1] = c;
      }
      double u = Rf_runif(0.0, 1.0);
      // Takes the first group whose cumulative share reaches u. Weights 0.2, 0.6, 0.2 give shares
      // 0.2, 0.8, 1.0, so u = 0.5 picks group 2. If all weights underflow to zero the share is
      // NaN, the negated test is true and group 1 is taken.
      for (int g = 1; g <= G; ++g)
        if (!(u > cw[g - 1] / cw[G - 1])) {
          mem[i] = g;
          break;
        }
    }
    // Counts must follow the new labels, since the proportions, centres, variances and means below
    // all depend on them.
    for (int g = 0; g < G; ++g) size[g] = 0;
    for (int i = 0; i < n; ++i) size[mem[i] - 1]++;
    // prop is loaded with the Dirichlet parameters, count plus dprior, and then overwritten by the
    // draw.
    for (int g = 0; g < G; ++g) prop[g] = size[g] + dprior;
    ref_rdirich(G, prop);
    for (int g = 0; g < G; ++g)
      for (int k = 0; k < d; ++k) centre.rows()[g][k] = 0.0;
    // Builds each group mean by adding coordinates already divided by the group size. An empty
    // group is never reached here, so its row stays zero and nothing is divided by zero.
    for (int j = 0; j < n; ++j) {
      int g = mem[j] - 1;
      for (int k = 0; k < d; ++k)
        centre.rows()[g][k] = centre.rows()[g][k] + Z.rows()[j][k] / size[g];
    }
    double V = 0.0;
    bool any_drawn = false;  // mend: no draw at all keeps every variance
    for (int g = 1; g <= G; ++g) {
      double ss = 0.0;
      for (int j = 0; j < n; ++j) {
        if (mem[j] != g) continue;
        for (int k = 0; k < d; ++k) {
          // The squared deviations are taken around mu from before this iteration's mean update,
          // so this loop has to come before the mean draws.
          double df = Z.rows()[j][k] - mu[(g - 1) + k * G];
          ss = ss + df * df;
        }
      }
      // Only groups with at least three members use a chi-square draw, so the amount of random
      // stream consumed depends on the labels.
      if (size[g - 1] > 2) {
        double chi = Rf_rchisq(size[g - 1] + vdf);
        sigma2[g - 1] = (ss / d + vscale) / chi;
        V = V + sigma2[g - 1];
        any_drawn = true;
      }
    }
    // Small groups get the sum of the drawn variances over G - 1. With G = 3, drawn values 1 and 3
    // give the remaining group 2. The G > 1 test avoids a zero divisor.
    if (G > 1 && any_drawn)
      for (int g = 1; g <= G; ++g)
        if (size[g - 1] <= 2) sigma2[g - 1] = V / (G - 1);
    for (int g = 1; g <= G; ++g) {
      double s2 = sigma2[g - 1];
      int ng = size[g - 1];
      // Uses the variance just drawn. For an empty group v reduces to muvar and the mean below is
      // 0.
      double v = s2 / (ng + s2 / muvar);
      for (int k = 0; k < d; ++k)
        mu[(g - 1) + k * G] =
            Rf_rnorm(ng * centre.rows()[g - 1][k] / (ng + 1 / muvar), std::sqrt(v));
    }
    if (t >= 0 && t % I == 0 && t / I < S) {
      int s = t / I;
      for (int j = 0; j <= p; ++j) bs[s + j * S] = beta[j];
      // ll dates from the coefficient step, so it reflects the new positions and coefficients but
      // the labels, means and variances from before this iteration's updates.
      lls[s] = ll;
      for (int i = 0; i < n; ++i)
        for (int m = 0; m < d; ++m) Zs[i + m * n + s * n * d] = Z.rows()[i][m];
      Za[s] = static_cast<double>(pos) / I;
      ba[s] = static_cast<double>(coef) / I;
      for (int i = 0; i < n; ++i) mems[s + i * S] = mem[i];
      for (int g = 1; g <= G; ++g) {
        // Layout is S x d x G with the draw index fastest. ref_klswitch expects mus as G x d x S,
        // so this array cannot be passed to it without rearranging.
        for (int k = 0; k < d; ++k)
          mus[s + k * S + (g - 1) * S * d] = mu[(g - 1) + k * G];
        vars[s + (g - 1) * S] = sigma2[g - 1];
      }
      pos = 0;
      coef = 0;
    }
  }
}

// For each draw, picks the relabelling whose group densities are closest to the reference Q, by
// summing p * log(p / Q) over nodes and groups. Q is n x G and vars is S x G, both column-major.
void ref_klswitch(int d, int n, int S, int G, int P, const double* Zs, const double* mus,
                  const double* vars, const double* Q, const int* perms, int* best) {
  for (int s = 0; s < S; ++s) {
    // Starting bound. If no permutation costs less, best[s] keeps the value the caller supplied.
    double bestc = 10000000.0;
    for (int j = 0; j < P; ++j) {
      double c = 0.0;
      for (int k = 0; k < n; ++k)
        for (int l = 0; l < G; ++l) {
          // perms is P x G, column-major, with one-based labels. For rows (1,2) and (2,1), j = 1
          // and l = 0 read label 2, so r = 1.
          int r = perms[j + l * P] - 1;
          double s2 = vars[s + r * S];
          double q2 = 0.0;
          for (int m = 0; m < d; ++m) {
            double df = Zs[k + m * n + s * n * d] - mus[r + m * G + s * G * d];
            q2 = q2 + df * df;
          }
          double lp = -0.5 * d * std::log(kTwoPiRef * s2) + q2 / (-2.0 * s2);
          double pr = std::exp(lp);
          // mend: an underflowed density takes its log-scale term 0 * (lp - log Q)
          c = c + (pr != 0.0 ? pr * std::log(pr / Q[k + l * n])
                             : pr * (lp - std::log(Q[k + l * n])));
        }
      // The strict comparison keeps the earliest permutation on a tie. The stored index is a
      // zero-based row of perms.
      if (bestc > c) {
        bestc = c;
        best[s] = j;
      }
    }
  }
}

// Position of row r, column k in an upper triangle packed by columns; it requires r <= k. For
// example (1, 2) maps to 3 + 1 = 4.
int pk(int r, int k) { return k * (k + 1) / 2 + r; }

// Wishart draw through a random triangular factor T: forms T'T, then U'(T'T)U, with U and W in
// packed upper storage. work needs p * p elements.
void ref_wishart(int nu, int p, const double* U, double* W, double* work) {
  for (int k = 0; k < p; ++k) {
    for (int r = 0; r < k; ++r) W[pk(r, k)] = Rf_rnorm(0.0, 1.0);
    // The diagonal holds the square of T's diagonal entry, so the product below adds it as is and
    // takes a square root only for off-diagonal entries. nu must exceed p - 1 for positive degrees
    // of freedom in the last column.
    W[pk(k, k)] = Rf_rchisq(nu - k);
  }
  // Overwrites T with T'T in place. Going from the last column back and from the diagonal up means
  // each entry is read before it is replaced. For p = 2, packed values 4, 1, 2 become 4, 2, 3.
  for (int dd = p - 1; dd >= 0; --dd)
    for (int j = dd; j >= 0; --j) {
      if (j == dd) {
        double s = 0.0;
        for (int i = 0; i < dd; ++i) s = s + W[pk(i, dd)] * W[pk(i, dd)];
        W[pk(dd, dd)] = s + W[pk(dd, dd)];
      } else {
        double s = 0.0;
        for (int i = 0; i < j; ++i) s = s + W[pk(i, j)] * W[pk(i, dd)];
        W[pk(j, dd)] = s + std::sqrt(W[pk(j, j)]) * W[pk(j, dd)];
      }
    }
  // work = U' times the symmetric matrix. Only the upper triangle is stored, so the indices are
  // swapped when m > j. A separate buffer is needed because W is still being read.
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) {
      double s = 0.0;
      for (int m = 0; m <= i; ++m) s = s + U[pk(m, i)] * W[m <= j ? pk(m, j) : pk(j, m)];
      work[i * p + j] = s;
    }
  // Multiplies by U on the right and keeps just the upper triangle, since the result is symmetric.
  for (int jj = 0; jj < p; ++jj)
    for (int kk = 0; kk <= jj; ++kk) {
      double s = 0.0;
      for (int m = 0; m <= kk; ++m) s = s + work[jj * p + m] * U[pk(m, kk)];
      W[pk(kk, jj)] = s;
    }
}

void ref_riwish(int nu, int p, const double* U, double* W, double** Wm, double** Winv,
                double* work) {
  // Leaves a packed triangle in W. The code below expands it to the full matrix Wm, inverts that
  // into Winv, and finally reuses W for the inverse.
  ref_wishart(nu, p, U, W, work);
  for (int i = 0; i < p; ++i)
    for (int j = 0; j <= i; ++j) Wm[i][j] = Wm[j][i] = W[pk(j, i)];
  if (p == 1)
    Rprintf("blah = [%1.4g]\n", Wm[0][0]);
  else
    Rprintf("blah = [%1.4g, %1.4g; %1.4g, %1.4g]\n", Wm[0][0], Wm[0][1], Wm[1][0],
            Wm[1][1]);
  // Closed-form inverse for the 2 x 2 case; other sizes go through the inverse routine, which is
  // called and not transcribed.
  if (p == 2) {
    double det = Wm[0][0] * Wm[1][1] - Wm[0][1] * Wm[1][0];
    Winv[0][0] = Wm[1][1] / det;
    Winv[1][1] = Wm[0][0] / det;
    Winv[0][1] = Winv[1][0] = -Wm[1][0] / det;
  } else {
    int pp = p;
    inverse(Wm, &pp, Winv);
  }
  if (p == 1)
    Rprintf("blah = [%1.4g]\n", Winv[0][0]);
  else
    Rprintf("blah = [%1.4g, %1.4g; %1.4g, %1.4g]\n", Winv[0][0], Winv[0][1], Winv[1][0],
            Winv[1][1]);
  // Overwrites the packed draw with the full inverse in column-major order, so W must have room
  // for p * p values and not only p * (p + 1) / 2.
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) W[i * p + j] = Winv[j][i];
}

// ---- R glue ----

struct Net {
  // Owns C++ copies of the R arguments, so a step that rewrites beta or Z leaves the caller's
  // objects unchanged and both variants can start from equal inputs.
  std::vector<int> heads, tails;
  // n and d must stay declared before Z: members are initialised in declaration order and Z is
  // sized from them.
  int E, n, d, p, directed, G;
  Rows Z;
  std::vector<Rows> Xm;
  std::vector<double**> Xt;
  std::vector<double> beta, mu, sigma2;
  std::vector<int> mem;
  Net(SEXP h, SEXP tl, SEXP z, SEXP b, SEXP x, SEXP dir, SEXP m, SEXP s2, SEXP mb)
      : heads(INTEGER(h), INTEGER(h) + Rf_length(h)),
        tails(INTEGER(tl), INTEGER(tl) + Rf_length(tl)),
        E(Rf_length(h)),
        n(Rf_nrows(z)),
        d(Rf_ncols(z)),
        p(Rf_length(x)),
        directed(Rf_asInteger(dir)),
        G(Rf_nrows(m)),
        Z(n, d),
        beta(REAL(b), REAL(b) + Rf_length(b)),
        mu(REAL(m), REAL(m) + Rf_length(m)),
        sigma2(REAL(s2), REAL(s2) + Rf_length(s2)),
        mem(INTEGER(mb), INTEGER(mb) + Rf_length(mb)) {
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < d; ++k) Z.rows()[i][k] = REAL(z)[i + k * n];
    for (int q = 0; q < p; ++q) Xm.emplace_back(n, n);
    for (int q = 0; q < p; ++q) {
      // Each list element must be a double matrix of n x n, read column-major.
      double* xq = REAL(VECTOR_ELT(x, q));
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) Xm[q].rows()[i][j] = xq[i + j * n];
      Xt.push_back(Xm[q].rows());
    }
    // With no covariates the table gets one null entry, so X() still returns a usable pointer; the
    // transcription's loops over p never read it.
    if (Xt.empty()) Xt.push_back(nullptr);
  }
  double*** X() { return Xt.data(); }
};

// Copies into a column-major R matrix. The result is unprotected on return, so a caller must store
// or protect it before allocating again.
SEXP z_to_r(Rows& Z, int n, int d) {
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, n, d));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < d; ++k) REAL(out)[i + k * n] = Z.rows()[i][k];
  UNPROTECT(1);
  return out;
}

// len may be shorter than v, which lets callers leave out a spare trailing element, but must not
// exceed it.
SEXP dvec(const std::vector<double>& v, size_t len) {
  SEXP out = PROTECT(Rf_allocVector(REALSXP, len));
  for (size_t i = 0; i < len; ++i) REAL(out)[i] = v[i];
  UNPROTECT(1);
  return out;
}

}  // namespace

extern "C" {

SEXP kvr_cl_loglike2(SEXP which, SEXP h, SEXP tl, SEXP z, SEXP b, SEXP x, SEXP dir,
                     SEXP m, SEXP s2, SEXP mb) {
  // No random numbers are drawn by the transcription here, so this routine has no RNG bracket.
  Net a(h, tl, z, b, x, dir, m, s2, mb);
  double v;
  if (Rf_asInteger(which) == 0)
    v = loglike2_y(a.heads.data(), a.tails.data(), a.E, a.n, a.Z.rows(), a.d,
                   a.beta.data(), a.p, a.directed, a.X(), a.mu.data(), a.sigma2.data(),
                   a.mem.data(), a.G);
  else
    v = ref_loglike2(a.heads.data(), a.tails.data(), a.E, a.n, a.Z.rows(), a.d,
                     a.beta.data(), a.p, a.directed, a.X(), a.mu.data(), a.sigma2.data(),
                     a.mem.data(), a.G);
  return Rf_ScalarReal(v);
}

// One coefficient step; returns list(accepted, beta, loglik).
SEXP kvr_cl_beta_up2(SEXP which, SEXP h, SEXP tl, SEXP z, SEXP b, SEXP x, SEXP dir,
                     SEXP m, SEXP s2, SEXP mb, SEXP prior, SEXP ll0) {
  Net a(h, tl, z, b, x, dir, m, s2, mb);
  double ll = Rf_asReal(ll0);
  // Holds three values in order: prior mean, prior standard deviation and proposal standard
  // deviation.
  double* pr = REAL(prior);
  int acc;
  // Loads R's seed before the step, and PutRNGstate writes it back, so the stream position after
  // the call can be compared as well.
  GetRNGstate();
  if (Rf_asInteger(which) == 0)
    acc = beta_up2(a.heads.data(), a.tails.data(), a.E, a.Z.rows(), a.n, a.d, pr[0],
                   pr[1], &ll, a.beta.data(), a.p, a.directed, a.X(), pr[2], a.mu.data(),
                   a.sigma2.data(), a.mem.data(), a.G);
  else
    acc = ref_beta_up2(a.heads.data(), a.tails.data(), a.E, a.Z.rows(), a.n, a.d, pr[0],
                       pr[1], &ll, a.beta.data(), a.p, a.directed, a.X(), pr[2],
                       a.mu.data(), a.sigma2.data(), a.mem.data(), a.G);
  PutRNGstate();
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(acc));
  SET_VECTOR_ELT(out, 1, dvec(a.beta, a.beta.size()));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(ll));
  UNPROTECT(1);
  return out;
}

// One position sweep aligned onto zref; returns list(moved, Z, Z_new, loglik).
SEXP kvr_cl_Z_up2(SEXP which, SEXP h, SEXP tl, SEXP z, SEXP b, SEXP x, SEXP dir, SEXP m,
                  SEXP s2, SEXP mb, SEXP zref, SEXP zvar, SEXP ll0) {
  Net a(h, tl, z, b, x, dir, m, s2, mb);
  Rows Zr(a.n, a.d), Zn(a.n, a.d);
  for (int i = 0; i < a.n; ++i)
    for (int k = 0; k < a.d; ++k) {
      Zr.rows()[i][k] = REAL(zref)[i + k * a.n];
      // A recognisable fill, so entries that a routine leaves unwritten show up in the returned
      // Z_new.
      Zn.rows()[i][k] = -99.0;
    }
  AlignStore w(a.n, a.d);
  double ll = Rf_asReal(ll0);
  int moved;
  GetRNGstate();
  if (Rf_asInteger(which) == 0)
    moved = Z_up2(a.heads.data(), a.tails.data(), a.E, a.Z.rows(), Rf_asReal(zvar), a.n,
                  a.d, Zn.rows(), a.beta.data(), a.p, a.directed, a.X(), a.mu.data(),
                  a.sigma2.data(), a.mem.data(), a.G, &ll, Zr.rows(), w.cross.rows(),
                  w.Zt.rows(), w.Zrt.rows(), w.root.rows(), w.rinv.rows(), w.rest.rows(),
                  w.evec.rows(), w.rval.rows(), w.evect.rows(), w.mz.data(), w.mr.data(),
                  w.ev.data(), w.prod.rows(), w.ugg.rows(), w.ugd.rows(), w.azr.rows(),
                  w.atj.rows());
  else
    moved = ref_Z_up2(a.heads.data(), a.tails.data(), a.E, a.Z.rows(), Rf_asReal(zvar),
                      a.n, a.d, Zn.rows(), a.beta.data(), a.p, a.directed, a.X(),
                      a.mu.data(), a.sigma2.data(), a.mem.data(), a.G, &ll, Zr.rows(), w);
  PutRNGstate();
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(moved));
  SET_VECTOR_ELT(out, 1, z_to_r(a.Z, a.n, a.d));
  SET_VECTOR_ELT(out, 2, z_to_r(Zn, a.n, a.d));
  SET_VECTOR_ELT(out, 3, Rf_ScalarReal(ll));
  UNPROTECT(1);
  return out;
}

// The transcribed chain on a copy of the 38 arguments that R would pass to .C;
// returns the list of copies after the run.
SEXP kvr_cl_chain2(SEXP args) {
  // ref_chain2 writes its results into its arguments, so it runs on a duplicate and the caller's
  // list stays as it was.
  SEXP a = PROTECT(Rf_duplicate(args));
  auto I_ = [&](int i) { return INTEGER(VECTOR_ELT(a, i)); };
  auto D_ = [&](int i) { return REAL(VECTOR_ELT(a, i)); };
  GetRNGstate();
  // Positions follow the argument list, and 8, 9, 36 and 37 are not read. INTEGER and REAL need
  // elements of the matching type, so callers must pass the right storage modes.
  ref_chain2(I_(0), I_(1), *I_(2), *I_(3), *I_(4), *I_(5), *I_(6), *I_(7), *D_(10),
             *D_(11), D_(12), *D_(13), D_(14), D_(15), D_(16), *D_(17), D_(18), D_(19),
             *I_(20), *I_(21), D_(22), D_(23), *I_(24), D_(25), D_(26), D_(27), I_(28),
             I_(29), D_(30), D_(31), *D_(32), *D_(33), *D_(34), *D_(35));
  PutRNGstate();
  UNPROTECT(1);
  return a;
}

SEXP kvr_ds_sdlnorm(SEXP which, SEXP dim, SEXP G, SEXP g, SEXP means, SEXP var, SEXP x) {
  // g is zero-based, as in ref_sdlnorm, while R code normally counts from one.
  int d = Rf_asInteger(dim);
  double out = 0.0;
  if (Rf_asInteger(which) == 0)
    sdlnorm(&d, Rf_asInteger(G), Rf_asInteger(g), REAL(means), REAL(var), REAL(x), &out);
  else
    out =
        ref_sdlnorm(d, Rf_asInteger(G), Rf_asInteger(g), REAL(means), REAL(var), REAL(x));
  return Rf_ScalarReal(out);
}

SEXP kvr_ds_mvdlnorm2(SEXP which, SEXP count, SEXP a, SEXP S, SEXP b) {
  int c = Rf_asInteger(count);
  double* s = REAL(S);
  double* x = REAL(a);
  double* y = REAL(b);
  double v;
  if (Rf_asInteger(which) == 0) {
    v = call_mvdlnorm2(c, x, s, y);
  } else {
    // Bivariate normal log density written out with the 2 x 2 inverse, using s[1] for both
    // off-diagonal terms. count enters only the log(2 pi) term. With an identity S, count 2 and a
    // difference of (1, 0), Q = 1 and the result is about -2.338.
    double det = s[0] * s[3] - s[1] * s[1];
    double d1 = y[0] - x[0], d2 = y[1] - x[1];
    double Q = d1 * (s[3] * d1 - s[1] * d2) / det + d2 * (s[0] * d2 - s[1] * d1) / det;
    double N = c * std::log(kTwoPiRef) + std::log(det);
    v = -0.5 * (N + Q);
  }
  return Rf_ScalarReal(v);
}

// rdirich inside an RNG bracket on a copy of alpha.
SEXP kvr_ds_rdirich(SEXP which, SEXP alpha) {
  // The draw overwrites its parameters, so a copy keeps the caller's alpha intact.
  SEXP out = PROTECT(Rf_duplicate(alpha));
  GetRNGstate();
  if (Rf_asInteger(which) == 0)
    rdirich(Rf_length(out), REAL(out));
  else
    ref_rdirich(Rf_length(out), REAL(out));
  PutRNGstate();
  UNPROTECT(1);
  return out;
}

SEXP kvr_ds_wishart(SEXP which, SEXP nu, SEXP p_, SEXP U) {
  int p = Rf_asInteger(p_);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, p * (p + 1) / 2));
  // Output and work start from fixed non-zero fills, which makes an unwritten slot visible and
  // equal in both variants.
  for (int i = 0; i < p * (p + 1) / 2; ++i) REAL(out)[i] = -7.0;
  std::vector<double> work(p * p + 1, -3.0);
  GetRNGstate();
  if (Rf_asInteger(which) == 0)
    WishartRandom(Rf_asInteger(nu), p, REAL(U), REAL(out), work.data());
  else
    ref_wishart(Rf_asInteger(nu), p, REAL(U), REAL(out), work.data());
  PutRNGstate();
  UNPROTECT(1);
  return out;
}

// riwish_wrapper (which 0 or 1) or call_riwish (which 2) on fresh storage; returns
// list(W or flat, Wm, Winv, A).
SEXP kvr_ds_riwish(SEXP which, SEXP nu, SEXP p_, SEXP U) {
  int p = Rf_asInteger(p_), nu_ = Rf_asInteger(nu), wh = Rf_asInteger(which);
  // A is passed only to call_riwish, so it comes back all zeros when which is 0 or 1.
  Rows Wm(p, p), Winv(p, p), A(p, p);
  std::vector<double> W(p * p + 1, -7.0), work(p * p + 1, -3.0);
  GetRNGstate();
  if (wh == 0)
    riwish_wrapper(&nu_, &p, REAL(U), W.data(), Wm.rows(), Winv.rows(), work.data());
  else if (wh == 1)
    ref_riwish(nu_, p, REAL(U), W.data(), Wm.rows(), Winv.rows(), work.data());
  else
    call_riwish(nu_, p, REAL(U), A.rows(), Wm.rows(), Winv.rows(), W.data(), work.data());
  PutRNGstate();
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  // Drops the spare last element of W and returns its p * p values.
  SET_VECTOR_ELT(out, 0, dvec(W, p * p));
  SET_VECTOR_ELT(out, 1, z_to_r(Wm, p, p));
  SET_VECTOR_ELT(out, 2, z_to_r(Winv, p, p));
  SET_VECTOR_ELT(out, 3, z_to_r(A, p, p));
  UNPROTECT(1);
  return out;
}

SEXP kvr_ls_klswitch(SEXP d, SEXP n, SEXP S, SEXP G, SEXP P, SEXP Zs, SEXP mus, SEXP vars,
                     SEXP Q, SEXP perms, SEXP best) {
  // Runs the transcription only, with no which argument. Duplicating best carries its starting
  // values through, and they remain for any draw where no permutation beats the initial bound.
  SEXP out = PROTECT(Rf_duplicate(best));
  ref_klswitch(Rf_asInteger(d), Rf_asInteger(n), Rf_asInteger(S), Rf_asInteger(G),
               Rf_asInteger(P), REAL(Zs), REAL(mus), REAL(vars), REAL(Q), INTEGER(perms),
               INTEGER(out));
  UNPROTECT(1);
  return out;
}

}  // extern "C"
