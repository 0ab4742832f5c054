// The node-wise log-likelihood: full evaluations walk the pairs row by row, a node's
// change walks that node's row; both merge the sorted tie and mask lists as j rises.
#include <algorithm>

#include "samplers/latent_model.h"
#include "samplers/nodewise_casecontrol.h"
#include "samplers/nodewise_model.h"
#include "samplers/nodewise_walk.h"
#include "samplers/samplers.h"

namespace kv::samplers {

// The n by n table is allocated only when there are covariates; at n = 1000 it takes 8 MB. It
// starts at zero, so covariates have no effect until set_coefficients() fills it. The network is
// held by reference here and must outlive this object.
NodewiseLikelihood::NodewiseLikelihood(const NodewiseNetwork& network, int dim,
                                       DyadCovariates covariates)
    : network_(network),
      n_(network.node_count()),
      dim_(dim),
      covariates_(covariates),
      beta_(static_cast<std::size_t>(covariates.count), 0.0) {
  if (covariates_.count > 0)
    table_.assign(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_), 0.0);
}

// Rebuilds the whole table in O(p n^2), so later evaluations look up a dyad's covariate sum
// instead of adding p products. Without covariates only the intercept is stored and beta is not
// read.
void NodewiseLikelihood::set_coefficients(double intercept, const double* beta) {
  intercept_ = intercept;
  const int p = covariates_.count;
  if (p == 0) return;
  std::copy(beta, beta + p, beta_.begin());
  // table_[j n + i] is the ordered dyad i -> j, the host's column-major layout, so
  // every covariate block is read and added contiguously, k ascending.
  const std::size_t n = static_cast<std::size_t>(n_);
  // The sums below accumulate, so the previous coefficients' values must be cleared first.
  std::fill(table_.begin(), table_.end(), 0.0);
  for (int k = 0; k < p; ++k) {
    const double b = beta[k];
    const double* x = covariates_.values + static_cast<std::size_t>(k) * n * n;
    for (std::size_t q = 0; q < n * n; ++q) table_[q] = table_[q] + b * x[q];
  }
  // A directed network keeps both orders as separate dyads. For an undirected one the copy below
  // lets a lookup name either node first, as node_delta() does: with n = 3, entry 2 (i = 2, j = 0)
  // is copied to entry 6.
  if (network_.directed()) return;
  // The undirected dyad {i, j} reads the lower triangle (i > j).
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t i = j + 1; i < n; ++i) table_[i * n + j] = table_[j * n + i];
}

// Gives the covariate sum for trial coefficients without touching table_, so a rejected trial
// needs no rebuild. The terms are added from zero with k ascending, as in set_coefficients().
double NodewiseLikelihood::covariate_term_of(const double* beta, int i, int j) const {
  const int p = covariates_.count;
  if (p == 0) return 0.0;
  const std::size_t n = static_cast<std::size_t>(n_);
  // Undirected dyads are read from the lower triangle, the same half the table is mirrored from,
  // so both ways give the dyad the same value.
  if (!network_.directed() && i < j) std::swap(i, j);
  const std::size_t at = static_cast<std::size_t>(j) * n + static_cast<std::size_t>(i);
  double value = 0.0;
  for (int k = 0; k < p; ++k)
    value =
        value + beta[k] * covariates_.values[static_cast<std::size_t>(k) * n * n + at];
  return value;
}

// Visits each unordered pair once, as j < i, so row 0 has nothing to do and fewer than two nodes
// give 0. The covariate term is a parameter so that stored and trial coefficients share one loop.
template <class CovariateTerm>
double NodewiseLikelihood::evaluate(double* const* Z, double intercept,
                                    CovariateTerm&& covariate_term) const {
  double sum = 0.0;
  const bool directed = network_.directed();
  for (int i = 1; i < n_; ++i) {
    // The cursors merge sorted lists, so each row needs fresh ones and has() must be asked with j
    // rising.
    DyadCursor ties_out(network_.out(i)), masked_out(network_.masked_out(i));
    DyadCursor ties_in(network_.in(i)), masked_in(network_.masked_in(i));
    for (int j = 0; j < i; ++j) {
      const double dist = distance(Z, dim_, i, j);
      // A masked dyad adds nothing. In a directed network i -> j and j -> i are masked separately,
      // so one may count while the other does not; they share the distance.
      if (!masked_out.has(j))
        sum = sum + dyad_term(ties_out.has(j), (intercept + covariate_term(i, j)) - dist);
      if (directed && !masked_in.has(j))
        sum = sum + dyad_term(ties_in.has(j), (intercept + covariate_term(j, i)) - dist);
    }
  }
  return sum;
}

double NodewiseLikelihood::full(double* const* Z) const {
  return full_at_intercept(Z, intercept_);
}

// Tries another intercept with the stored coefficients, leaving intercept_ unchanged.
double NodewiseLikelihood::full_at_intercept(double* const* Z, double intercept) const {
  if (case_control_) return case_control_->full(Z, intercept);
  return evaluate(Z, intercept, [this](int i, int j) { return covariate_term(i, j); });
}

double NodewiseLikelihood::full_with(double* const* Z, double intercept,
                                     const double* beta) const {
  // The case-control estimate has no covariate terms, so beta is not used on this path.
  if (case_control_) return case_control_->full(Z, intercept);
  return evaluate(Z, intercept,
                  [this, beta](int i, int j) { return covariate_term_of(beta, i, j); });
}

double NodewiseLikelihood::weighted_mean_distance(double* const* Z) const {
  if (case_control_) return case_control_->weighted_mean_distance(Z, intercept_);
  double weighted = 0.0, weights = 0.0;
  const bool directed = network_.directed();
  auto add = [&](double eta, double dist) {
    // The weight p (1 - p) peaks at 0.25 for eta = 0 and falls to about 0.018 at eta = 4, so dyads
    // whose state is nearly certain hardly count. Ties and non-ties are weighted alike.
    const double p = 1.0 / (1.0 + std::exp(-eta));
    const double w = p * (1.0 - p);
    weighted = weighted + w * dist;
    weights = weights + w;
  };
  for (int i = 1; i < n_; ++i) {
    DyadCursor masked_out(network_.masked_out(i)), masked_in(network_.masked_in(i));
    for (int j = 0; j < i; ++j) {
      const double dist = distance(Z, dim_, i, j);
      if (!masked_out.has(j)) add((intercept_ + covariate_term(i, j)) - dist, dist);
      if (directed && !masked_in.has(j))
        add((intercept_ + covariate_term(j, i)) - dist, dist);
    }
  }
  // The weights sum to zero when no dyad is observed, and the result is then 0 rather than a
  // division by zero.
  return weights > 0.0 ? weighted / weights : 0.0;
}

// The change in full() if row i became z_new, in O(n) distances instead of all pairs. Z must still
// hold the old row i, since the old distances are computed from it.
double NodewiseLikelihood::node_delta(double* const* Z, int i,
                                      const double* z_new) const {
  if (case_control_) return case_control_->node_delta(Z, i, z_new, intercept_);
  double delta = 0.0;
  const bool directed = network_.directed();
  DyadCursor ties_out(network_.out(i)), masked_out(network_.masked_out(i));
  DyadCursor ties_in(network_.in(i)), masked_in(network_.masked_in(i));
  // Unlike evaluate(), this covers partners on both sides of i, because each of node i's dyads
  // moves with it.
  for (int j = 0; j < n_; ++j) {
    if (j == i) continue;
    const double old_dist = distance(Z, dim_, i, j);
    const double new_dist = distance_to(z_new, Z, dim_, j);
    if (!masked_out.has(j)) {
      // The intercept and covariate part is the same before and after the move; only the distance
      // changes.
      const double base = intercept_ + covariate_term(i, j);
      delta = delta + (dyad_term(ties_out.has(j), base - new_dist) -
                       dyad_term(ties_out.has(j), base - old_dist));
    }
    if (directed && !masked_in.has(j)) {
      const double base = intercept_ + covariate_term(j, i);
      delta = delta + (dyad_term(ties_in.has(j), base - new_dist) -
                       dyad_term(ties_in.has(j), base - old_dist));
    }
  }
  return delta;
}

}  // namespace kv::samplers

// Returns the full log-likelihood and the change for one proposed move, computed both directly and
// through the cache so that the two can be compared. A node of -1 means no move, and both changes
// are then 0.
KV_EXPORT void nodewise_loglik_wrapper(int* heads, int* tails, int* edge_count,
                                       int* node_count, int* directed, int* masked_heads,
                                       int* masked_tails, int* masked_count, int* dim,
                                       int* covariate_count, double* X, double* intercept,
                                       double* beta, double* Z, int* node, double* z_new,
                                       double* loglik, double* delta,
                                       double* cached_delta) {
  kv::host::guarded("nodewise_loglik_wrapper", [&] {
    using namespace kv::samplers;
    const int n = *node_count, d = *dim;
    if (n < 0 || d < 1 || *covariate_count < 0 || *node < -1 || *node >= n)
      throw kv::host::Error("invalid sizes or node");
    NodewiseNetwork network(n, *directed != 0, heads, tails, *edge_count, masked_heads,
                            masked_tails, *masked_count);
    NodewiseLikelihood likelihood(network, d, DyadCovariates{*covariate_count, X});
    // Must come before the evaluations and before the cache is built from this likelihood.
    likelihood.set_coefficients(*intercept, beta);
    kv::linalg::Matrix positions(n, d);
    kv::linalg::fill_from_column_major(positions, Z);
    *loglik = likelihood.full(positions.rows());
    *delta = *node < 0 ? 0.0 : likelihood.node_delta(positions.rows(), *node, z_new);
    // Built from the positions before the move; z_new is passed separately and is not written into
    // them.
    NodewiseTermCache cache(likelihood, positions.rows());
    *cached_delta = *node < 0 ? 0.0 : cache.node_delta(positions.rows(), *node, z_new);
  });
}
