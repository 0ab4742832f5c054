// Internal: the latent position model's data and its log-likelihood evaluator, shared
// by the samplers. Every value is formed with the operations and in the order of the
// plain algorithm, so cached and streamed evaluations give the same bits.
#ifndef KORVANE_SAMPLERS_LATENT_MODEL_H
#define KORVANE_SAMPLERS_LATENT_MODEL_H

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "host/host.h"
#include "linalg/linalg.h"

namespace kv::samplers {

struct LatentData {
  const int* heads;
  const int* tails;
  int edge_count;
  int node_count;
  int dim;
  int covariate_count;
  bool directed;  // exactly 1 in the host's flag
  double*** X;    // covariate_count matrices of node_count x node_count
  // Optional, per covariate: its value where every pair's entry has the same bits
  // (an intercept), else null. Then beta[k] times it is formed once per row, not read
  // and multiplied per pair: the same product, so the same bits.
  const double* const* constant = nullptr;
};

// eta(i, j) = sum_k beta[k] * X[k][i][j], accumulated from 0.0 in k order.
inline double predictor(const LatentData& data, const double* beta, int i, int j) {
  double value = 0.0;
  for (int k = 0; k < data.covariate_count; ++k) {
    const double* c = data.constant != nullptr ? data.constant[k] : nullptr;
    value = value + beta[k] * (c != nullptr ? *c : data.X[k][i][j]);
  }
  return value;
}

inline double distance(double* const* Z, int dim, int i, int j) {
  double sum = 0.0;
  for (int m = 0; m < dim; ++m) {
    double diff = Z[i][m] - Z[j][m];
    sum = sum + diff * diff;
  }
  return std::sqrt(sum);
}

// log(exp(x) + 1). Where exp(x) overflows (x above about 709.78) the sum is x to
// double precision, so it is returned as is; every other value keeps its formula.
inline double softplus(double x) {
  const double e = host::loop_exp(x);
  return std::isinf(e) ? x : host::loop_log(e + 1.0);
}

// Row tables over the caller's `count` consecutive n x n blocks, each read row by
// row: the double*** the likelihoods read, without copying the blocks. O(count n).
class CovariateRows {
 public:
  CovariateRows(double* blocks, int count, int n);
  double*** tables() { return tables_.data(); }

 private:
  std::vector<double*> rows_;
  std::vector<double**> tables_;
};

// A raw call's counts and 0-based edge node numbers, checked before anything is
// drawn or written; throws host::Error naming the argument.
void check_sampler_input(const int* heads, const int* tails, int edge_count,
                         int node_count, int dim, int covariate_count);
// Every 1-based membership lies in 1..group_count.
void check_memberships(const int* memberships, int node_count, int group_count);

// Pairs (i, j) with j < i are visited with i ascending, then j ascending; this is
// the pair's position in that order.
inline std::size_t pair_index(int i, int j) {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(i - 1) / 2 +
         static_cast<std::size_t>(j);
}

// Sum over the edge list of eta(h, t) - delta(h, t), in list order, starting at 0.0.
double edge_term(const LatentData& data, double* const* Z, const double* beta);

// Pair-ordered values for the rows [row_begin, row_end): distances, and the
// predictors of (i, j) ("lower") and, when directed, of (j, i) ("upper").
void fill_distances(double* const* Z, int dim, int row_begin, int row_end, double* out);
void fill_predictors(const LatentData& data, const double* beta, int row_begin,
                     int row_end, double* lower, double* upper);

// The full log-likelihood, streamed over row blocks: O(g) working storage.
// Cost O(g^2 (p + d)); the dyad terms run on the worker pool.
double latent_loglik(const LatentData& data, double* const* Z, const double* beta);

// Work for the calling thread while the workers form a scoring's dyad terms (before
// them on one thread): run(context), unless run is null. It may draw and call R, but
// must not write what the scoring reads.
struct ScoringLead {
  void (*run)(void* context);
  void* context;
  void operator()() const {
    if (run != nullptr) run(context);
  }
};

// A ScoringLead that calls f().
template <class F>
ScoringLead lead_of(F& f) {
  return {[](void* c) { (*static_cast<F*>(c))(); }, &f};
}

// The chain's evaluator: keeps the pair distances of the current positions and the
// pair predictors of the current coefficients, so a position proposal recomputes
// only distances and a coefficient proposal only predictors, and the storage of the
// dyad terms for the whole chain. Falls back to streaming when the pair tables would
// be too large.
class CachedLikelihood {
 public:
  // Allocates the tables (left unset); start() fills them.
  explicit CachedLikelihood(const LatentData& data);
  // Log-likelihood of (Z, beta), latent_loglik's bits, and the tables of that state.
  double start(double* const* Z, const double* beta);
  // Log-likelihood of (Z_new, current beta); remembers the proposal's distances.
  double with_positions(double* const* Z_new, const double* beta,
                        const ScoringLead& lead);
  // Log-likelihood of (current Z, beta_new); remembers the proposal's predictors.
  double with_coefficients(double* const* Z, const double* beta_new,
                           const ScoringLead& lead);
  void accept_positions();
  void accept_coefficients();

 private:
  enum class Fill { kBoth, kPositions, kCoefficients };
  // Fills the current tables (kBoth), or the proposal's distances (positions) or
  // predictors (coefficients), row by row while the same rows' terms are formed.
  double evaluate(double* const* Z, const double* beta, Fill fill,
                  const ScoringLead& lead);
  LatentData data_;
  bool cached_ = false;
  linalg::UnsetDoubles dist_, dist_proposal_;
  linalg::UnsetDoubles lower_, lower_proposal_, upper_, upper_proposal_;
  std::size_t pairs_ = 0;
  linalg::UnsetDoubles terms_;
  // Per edge, in list order: the distance and the predictor of the current state and
  // of the proposal, so a step recomputes only what it changes.
  std::vector<double> edge_dist_, edge_dist_proposal_, edge_eta_, edge_eta_proposal_;
};

// The covariates whose every entry the likelihood reads (all pairs, both ways, and the
// diagonal entry of a self-loop edge) has the bits of the first, for
// LatentData::constant: per covariate a pointer to that entry or null. O(n^2) per
// constant covariate, less for the others.
std::vector<const double*> constant_covariates(const LatentData& data);

// Acceptances of the position and coefficient steps since the last store. The
// counters are reset only when a draw is stored, so the first stored rates also count
// the burn-in iterations.
struct AcceptanceCounters {
  int positions = 0;
  int coefficients = 0;
  void store(double* Z_accept, double* beta_accept, int s, int interval) {
    Z_accept[s] = static_cast<double>(positions) / interval;
    beta_accept[s] = static_cast<double>(coefficients) / interval;
    positions = 0;
    coefficients = 0;
  }
};

// Number of stored draws the outputs of the plain sampler are laid out for.
int stored_draw_count(int iterations, int burnin, int interval);

// One Metropolis step for all positions: g*d normals node-major into Z_new, the
// proposal's log-likelihood, the prior ratio, one uniform. Returns 1 on acceptance
// and then sets *loglik.
template <class Evaluate>
int position_step(double* const* Z, double* const* Z_new, int node_count, int dim,
                  double proposal_sd, double prior_mean, double prior_sd, double* loglik,
                  Evaluate&& loglik_of) {
  host::InterruptPoller poll;
  for (int i = 0; i < node_count; ++i) {
    poll.step(10.0 * dim);
    for (int m = 0; m < dim; ++m)
      Z_new[i][m] = Z[i][m] + host::normal_draw(0.0, proposal_sd);
  }
  double proposed = loglik_of(Z_new);
  double r = proposed - *loglik;
  for (int i = 0; i < node_count; ++i) {
    poll.step(10.0 * dim);
    for (int m = 0; m < dim; ++m)
      r = (r + host::normal_log_density(Z_new[i][m], prior_mean, prior_sd)) -
          host::normal_log_density(Z[i][m], prior_mean, prior_sd);
  }
  double u = host::uniform_draw(0.0, 1.0);
  if (std::exp(r) > u) {
    *loglik = proposed;
    return 1;
  }
  return 0;
}

}  // namespace kv::samplers

#endif
