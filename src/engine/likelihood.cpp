// The node-wise log-likelihood: full evaluations walk the pairs row by row, a node's
// change walks that node's row; both merge the sorted tie and mask lists as j rises.
// The terms are formed in chunks on the worker pool and added on the calling thread
// in the serial order.
#include <algorithm>

#include "engine/engine.h"
#include "engine/large_likelihood.h"
#include "engine/model.h"
#include "engine/walk.h"
#include "samplers/latent_model.h"

namespace kv::engine {

namespace {

// Covariate table entries per chunk: a few tens of microseconds of work per chunk.
constexpr std::size_t kTableChunk = 32768;

}  // namespace

// The n x n table exists only when there is a covariate block or an offset; otherwise it stays
// empty, which covariate_term() takes to mean 0 for every dyad. It starts at zero, so
// set_coefficients() has to run before an evaluation sees the covariates or the offset.
NodewiseLikelihood::NodewiseLikelihood(const NodewiseNetwork& network, int dim,
                                       DyadCovariates covariates)
    : network_(network),
      n_(network.node_count()),
      dim_(dim),
      covariates_(covariates),
      beta_(static_cast<std::size_t>(covariates.count), 0.0) {
  if (covariates_.count > 0 || covariates_.offset != nullptr)
    table_.assign(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_), 0.0);
}

// Rebuilds the whole covariate table, so later evaluations at these coefficients read one entry
// per ordered dyad, whatever the number of covariates. The intercept stays out of the table, which
// is why full_at_intercept() can vary it without a refill.
void NodewiseLikelihood::set_coefficients(double intercept, const double* beta) {
  intercept_ = intercept;
  const int p = covariates_.count;
  // An offset without covariates must still go on: the table is then a copy of the offset block.
  // With neither, beta is never read.
  if (p == 0 && covariates_.offset == nullptr) return;
  std::copy(beta, beta + p, beta_.begin());
  const double* offset = covariates_.offset;
  // table_[j n + i] is the ordered dyad i -> j, the host's column-major layout, so
  // every covariate block is read contiguously; each entry adds its terms k
  // ascending from 0.0, whichever thread forms it.
  const std::size_t n = static_cast<std::size_t>(n_);
  const double* values = covariates_.values;
  double* table = table_.data();
  // The table has n^2 entries: the calling thread polls between its chunks.
  host::InterruptPoller poll;
  host::parallel_chunks(
      n * n, kTableChunk,
      [&](std::size_t b, std::size_t e) {
        for (std::size_t q = b; q < e; ++q) {
          double value = offset != nullptr ? offset[q] : 0.0;
          for (int k = 0; k < p; ++k)
            value = value + beta[k] * values[static_cast<std::size_t>(k) * n * n + q];
          table[q] = value;
        }
      },
      [&](std::size_t b, std::size_t e) { poll.step(static_cast<double>(e - b) * p); });
  // Directed, both orientations of a pair are dyads in their own right, so the table is already
  // complete.
  if (network_.directed()) return;
  // The undirected dyad {i, j} reads the lower triangle (i > j): column j's lower
  // part is copied to row j's upper part, so columns touch disjoint entries.
  host::parallel_chunks(
      n, std::max<std::size_t>(1, kTableChunk / n),
      [&](std::size_t b, std::size_t e) {
        // With n = 3, j = 0 and i = 2, table[6], the entry (0, 2), takes table[2], the entry (2,
        // 0). Only lower entries are read and only upper ones written, so this pass needs the fill
        // above finished but no order among its columns.
        for (std::size_t j = b; j < e; ++j)
          for (std::size_t i = j + 1; i < n; ++i) table[i * n + j] = table[j * n + i];
      },
      [&](std::size_t b, std::size_t e) { poll.step(static_cast<double>(e - b) * n); });
}

// Works from the covariate blocks rather than the table, so trial coefficients leave the current
// ones untouched. The offset comes first and then k ascending, the same order of addition as in
// set_coefficients().
double NodewiseLikelihood::covariate_term_of(const double* beta, int i, int j) const {
  const int p = covariates_.count;
  if (p == 0 && covariates_.offset == nullptr) return 0.0;
  const std::size_t n = static_cast<std::size_t>(n_);
  // Selects the lower triangle as the mirrored table does: with n = 4, the undirected dyad (1, 3)
  // becomes (3, 1) and reads entry 1 * 4 + 3 = 7.
  if (!network_.directed() && i < j) std::swap(i, j);
  const std::size_t at = static_cast<std::size_t>(j) * n + static_cast<std::size_t>(i);
  double value = covariates_.offset != nullptr ? covariates_.offset[at] : 0.0;
  for (int k = 0; k < p; ++k)
    value =
        value + beta[k] * covariates_.values[static_cast<std::size_t>(k) * n * n + at];
  return value;
}

// The shared body of the exact full evaluations, which differ only in where the covariate term
// comes from. It writes the mutable scratch pass_, so const calls on one object must not overlap.
template <class CovariateTerm>
double NodewiseLikelihood::evaluate(double* const* Z, double intercept,
                                    CovariateTerm&& covariate_term) const {
  return sum_pair_terms(network_, Z, dim_, intercept, covariate_term, pass_,
                        [](int, const double*) {});
}

double NodewiseLikelihood::full(double* const* Z) const {
  return full_at_intercept(Z, intercept_);
}

double NodewiseLikelihood::full_at_intercept(double* const* Z, double intercept) const {
  if (case_control_) return case_control_->full(Z, intercept);
  return evaluate(Z, intercept,
                  [this](int i, int j) { return offset(covariate_term(i, j), i, j); });
}

// Node effects are still added here, through offset(). A case-control sample ignores beta, since
// that mode is for models without covariates.
double NodewiseLikelihood::full_with(double* const* Z, double intercept,
                                     const double* beta) const {
  if (case_control_) return case_control_->full(Z, intercept);
  return evaluate(Z, intercept, [this, beta](int i, int j) {
    return offset(covariate_term_of(beta, i, j), i, j);
  });
}

// Forms sum(w dist) / sum(w). For two bernoulli dyads with p = 0.5 and 0.1 at distances 1 and 3,
// the weights are 0.25 and 0.09 and the result is 0.52 / 0.34, about 1.53.
double NodewiseLikelihood::weighted_mean_distance(double* const* Z) const {
  if (case_control_) return case_control_->weighted_mean_distance(Z, intercept_);
  double weighted = 0.0, weights = 0.0;
  const bool directed = network_.directed();
  // Per direction w dist and w, w = g''(eta) (p (1 - p) for bernoulli); +0.0 for a
  // masked dyad.
  const int per_pair = directed ? 4 : 2;
  const Family& family = network_.family();
  auto weigh = [&family](double eta, double dist, double* out) {
    const double w = family.curvature(eta);
    out[0] = w * dist;
    out[1] = w;
  };
  samplers::ordered_row_pass(
      n_, per_pair, kPassPairs, pass_,
      [&](int r0, int r1, std::size_t, double* out) {
        for (int i = r0; i < r1; ++i) {
          // Row i holds i pairs, so its place in the chunk is the number of pairs in rows r0 to i
          // - 1: for r0 = 3 and i = 5 that is 3 + 4 = 7 pairs, or 28 doubles when directed.
          double* row =
              out + (samplers::pair_index(i, 0) - samplers::pair_index(r0, 0)) * per_pair;
          DyadCursor masked_out(network_.masked_out(i)), masked_in(network_.masked_in(i));
          for (int j = 0; j < i; ++j, row += per_pair) {
            // One distance serves both directions, while the covariate term and the node effects
            // may differ between them.
            const double dist = samplers::distance(Z, dim_, i, j);
            if (masked_out.has(j))
              row[0] = row[1] = 0.0;
            else
              weigh((intercept_ + offset(covariate_term(i, j), i, j)) - dist, dist, row);
            if (!directed) continue;
            if (masked_in.has(j))
              row[2] = row[3] = 0.0;
            else
              weigh((intercept_ + offset(covariate_term(j, i), j, i)) - dist, dist,
                    row + 2);
          }
        }
      },
      [&](const double* t, std::size_t count) {
        // The stride is 2 whether directed or not, because each direction writes its own (w dist,
        // w) couple.
        for (std::size_t q = 0; q < count; q += 2) {
          weighted = weighted + t[q];
          weights = weights + t[q + 1];
        }
      });
  // Without observed dyads, or when every weight is zero, there is no mean and the result is 0.
  return weights > 0.0 ? weighted / weights : 0.0;
}

// Z must still hold node i's old row: the old terms are read from Z[i] and the new ones from
// z_new, and Z itself is not changed.
double NodewiseLikelihood::node_delta(double* const* Z, int i,
                                      const double* z_new) const {
  if (case_control_) return case_control_->node_delta(Z, i, z_new, intercept_);
  const bool directed = network_.directed();
  const int per_pair = directed ? 2 : 1;
  const std::size_t per = static_cast<std::size_t>(per_pair);
  auto current = [this](int a, int b) { return offset(covariate_term(a, b), a, b); };
  // Sized here, before the chunks run, because they write into it concurrently; later calls reuse
  // the storage.
  if (node_old_.size() < static_cast<std::size_t>(n_) * per)
    node_old_.assign(static_cast<std::size_t>(n_) * per, 0.0);
  // Per dyad the new term less the old, as the serial loop forms it.
  return add_node_values(0.0, n_, per_pair, node_values_, [&](int b, int e, double* out) {
    // Each chunk has its own slice of the old terms: directed, a chunk starting at b = 100 writes
    // from entry 200.
    double* old = node_old_.data() + static_cast<std::size_t>(b) * per;
    node_dyad_terms(network_, i, b, e, intercept_, current, z_new, Z, dim_, out,
                    directed ? out + 1 : nullptr, per);
    node_dyad_terms(network_, i, b, e, intercept_, current, Z[i], Z, dim_, old,
                    directed ? old + 1 : nullptr, per);
    // Subtracting dyad by dyad, not total from total, fixes the rounding that
    // NodewiseTermCache::node_delta() has to match to the bit.
    for (std::size_t q = 0; q < static_cast<std::size_t>(e - b) * per; ++q)
      out[q] = out[q] - old[q];
  });
}

// Each dyad belongs to both its end nodes, so these sums over all nodes add up to twice full(),
// apart from rounding.
double NodewiseLikelihood::node_sum(double* const* Z, int i) const {
  if (case_control_)
    throw host::Error("the likelihoods for large networks have no node sums");
  const bool directed = network_.directed();
  const int per_pair = directed ? 2 : 1;
  auto current = [this](int a, int b) { return offset(covariate_term(a, b), a, b); };
  return add_node_values(0.0, n_, per_pair, node_values_, [&](int b, int e, double* out) {
    node_dyad_terms(network_, i, b, e, intercept_, current, Z[i], Z, dim_, out,
                    directed ? out + 1 : nullptr, static_cast<std::size_t>(per_pair));
  });
}

}  // namespace kv::engine

// Evaluates one network from plain arrays: the full log-likelihood, then the change for moving one
// node, computed both directly and through the term cache so that the caller can compare them.
// Node ids are 0-based, and node = -1 asks for no move, leaving both changes at 0.
KV_EXPORT void nodewise_loglik_wrapper(int* heads, int* tails, int* edge_count,
                                       int* node_count, int* directed, int* masked_heads,
                                       int* masked_tails, int* masked_count, int* dim,
                                       int* covariate_count, double* X, double* intercept,
                                       double* beta, double* Z, int* node, double* z_new,
                                       double* loglik, double* delta,
                                       double* cached_delta, double* family_spec,
                                       double* tie_values) {
  kv::host::guarded("nodewise_loglik_wrapper", [&] {
    kv::host::select_kernel();
    using namespace kv::engine;
    const int n = *node_count, d = *dim;
    if (n < 0 || d < 1 || *covariate_count < 0 || *node < -1 || *node >= n)
      throw kv::host::Error("invalid sizes or node");
    const Family family = Family::of(family_spec[0], family_spec[1], family_spec[2]);
    // The network keeps a pointer to family, which is therefore declared first and outlives it.
    // Bernoulli ties carry no values, so tie_values is not passed on.
    NodewiseNetwork network(n, *directed != 0, heads, tails, *edge_count, masked_heads,
                            masked_tails, *masked_count,
                            family.is_bernoulli() ? nullptr : tie_values, &family);
    // A nonzero family_spec[3] says that an offset block follows the covariates in X: with 2
    // covariates and n = 10 it starts at entry 200. The cast makes the whole product std::size_t.
    NodewiseLikelihood likelihood(
        network, d,
        DyadCovariates{*covariate_count, X,
                       family_spec[3] != 0.0
                           ? X + static_cast<std::size_t>(*covariate_count) * n * n
                           : nullptr});
    // Has to precede both full() and the cache, whose terms are formed at the likelihood's current
    // coefficients.
    likelihood.set_coefficients(*intercept, beta);
    kv::linalg::Matrix positions(n, d);
    kv::linalg::fill_from_column_major(positions, Z);
    *loglik = likelihood.full(positions.rows());
    *delta = *node < 0 ? 0.0 : likelihood.node_delta(positions.rows(), *node, z_new);
    NodewiseTermCache cache(likelihood, positions.rows());
    *cached_delta = *node < 0 ? 0.0 : cache.node_delta(positions.rows(), *node, z_new);
  });
}
