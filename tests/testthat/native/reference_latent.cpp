// A literal transcription of the latent position sampler that allocates and
// rebuilds the predictor matrices on every evaluation. Tests compare the library
// against it bit for bit; the benchmark uses it as the baseline.
#include <R.h>
#include <Rmath.h>

#include <cmath>

#include "linalg/linalg.h"

namespace {

// Runs a Metropolis sampler over latent positions and covariate coefficients, for a logistic edge
// model whose predictor is the weighted covariate sum minus the distance between two nodes. The
// wrapper unpacks R's flat arrays, then each iteration proposes all positions together and
// afterwards all coefficients, scoring both proposals with a full evaluation. The value ll is
// carried from step to step and must match the current Z and beta. Bit-for-bit comparison also
// depends on the order of the random draws.
double naive_loglike(int* heads, int* tails, int E, int g, double** Z, int d,
                     double* beta, int p, int directed, double*** X) {
  double** pred = dmatrix(g, g);
  double** scratch = dmatrix(g, g);
  // Nothing here clears pred before adding to it, so the sum relies on dmatrix returning zeros.
  for (int k = 0; k < p; ++k) {
    dscaler_times_matrix(beta[k], X[k], g, g, scratch);
    dmatrix_addition(pred, g, g, scratch);
  }
  auto dist = [&](int i, int j) {
    double s = 0.0;
    for (int m = 0; m < d; ++m) s += (Z[i][m] - Z[j][m]) * (Z[i][m] - Z[j][m]);
    return std::sqrt(s);
  };
  double sum = 0.0;
  for (int e = 0; e < E; ++e) sum += pred[heads[e]][tails[e]] - dist(heads[e], tails[e]);
  // Visits each unordered pair once, with i > j. For two nodes joined by one undirected edge whose
  // predictor minus distance is 0, the result is 0 - log(2), about -0.693.
  for (int i = 1; i < g; ++i)
    for (int j = 0; j < i; ++j) {
      double delta = dist(i, j);
      if (directed == 1) {
        sum -= std::log(std::exp(pred[i][j] - delta) + 1.0);
        sum -= std::log(std::exp(pred[j][i] - delta) + 1.0);
      } else {
        sum -= std::log(std::exp(pred[i][j] - delta) + 1.0);
      }
    }
  free_dmatrix(pred, g);
  free_dmatrix(scratch, g);
  return sum;
}

}  // namespace

extern "C" void kvt_reference_latent_wrapper(
    int* heads, int* tails, int* edge_count, int* node_count, int* iterations,
    int* burnin, int* interval, int* dim, double* zpm, double* zps, double* bpm,
    double* bps, double* Z_init, double* zsd, double* Z_samples, double* Z_accept,
    double* beta, double* bsd, double* beta_samples, double* beta_accept,
    int* covariate_count, int* directed, double* Xflat, double* loglik_samples) {
  int g = *node_count, d = *dim, p = *covariate_count, E = *edge_count;
  // S rounds down: T = 9, B = 2, I = 2 gives 3 draws, stored at k = 2, 4 and 6, and the bound on S
  // below skips k = 8.
  int T = *iterations, B = *burnin, I = *interval, S = (T - B) / I;
  double** Z = dmatrix(g, d);
  for (int i = 0; i < g; ++i)
    for (int m = 0; m < d; ++m) Z[i][m] = Z_init[i + m * g];
  double*** X = reinterpret_cast<double***>(R_alloc(p + 1, sizeof(double**)));
  for (int k = 0; k < p; ++k) {
    X[k] = dmatrix(g, g);
    for (int i = 0; i < g; ++i)
      for (int j = 0; j < g; ++j) X[k][i][j] = Xflat[k * g * g + i * g + j];
  }
  GetRNGstate();
  double** Znew = dmatrix(g, d);
  double* prop = dvector(p);
  double ll = naive_loglike(heads, tails, E, g, Z, d, beta, p, *directed, X);
  int za = 0, ba = 0;
  for (int k = 0; k < T; ++k) {
    for (int i = 0; i < g; ++i)
      for (int m = 0; m < d; ++m) Znew[i][m] = Z[i][m] + Rf_rnorm(0.0, *zsd);
    double l2 = naive_loglike(heads, tails, E, g, Znew, d, beta, p, *directed, X);
    double r = l2 - ll;
    // The prior terms are added one by one from left to right, because regrouping them could
    // change the last bits of r.
    for (int i = 0; i < g; ++i)
      for (int m = 0; m < d; ++m)
        r = r + Rf_dnorm4(Znew[i][m], *zpm, *zps, 1) - Rf_dnorm4(Z[i][m], *zpm, *zps, 1);
    if (std::exp(r) > Rf_runif(0.0, 1.0)) {
      ll = l2;
      ++za;
      copy_dmatrix(Znew, Z, g, d);
    }
    init_dmatrix(Znew, g, d, 0.0);
    for (int j = 0; j < p; ++j) prop[j] = beta[j] + Rf_rnorm(0.0, *bsd);
    l2 = naive_loglike(heads, tails, E, g, Z, d, prop, p, *directed, X);
    r = l2 - ll;
    for (int j = 0; j < p; ++j)
      r = r + Rf_dnorm4(prop[j], *bpm, *bps, 1) - Rf_dnorm4(beta[j], *bpm, *bps, 1);
    if (std::exp(r) > Rf_runif(0.0, 1.0)) {
      for (int j = 0; j < p; ++j) beta[j] = prop[j];
      ll = l2;
      ++ba;
    }
    if (k >= B && (k - B) % I == 0 && (k - B) / I < S) {
      int s = (k - B) / I;
      for (int j = 0; j < p; ++j) beta_samples[s + j * S] = beta[j];
      loglik_samples[s] = ll;
      for (int i = 0; i < g; ++i)
        for (int m = 0; m < d; ++m) Z_samples[i + m * g + s * g * d] = Z[i][m];
      // The counts run from the previous store, so the first rate also takes in the burn-in
      // iterations.
      Z_accept[s] = static_cast<double>(za) / I;
      beta_accept[s] = static_cast<double>(ba) / I;
      za = ba = 0;
    }
  }
  PutRNGstate();
  free_dvector(prop);
  free_dmatrix(Znew, g);
  for (int k = 0; k < p; ++k) free_dmatrix(X[k], g);
  free_dmatrix(Z, g);
}
