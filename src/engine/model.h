// Internal: the node-wise kernel of the latent position models. The network is held
// as sorted per-node neighbour lists, so a single node's dyads are walked in
// O(n + degree) without an n x n adjacency; the log-likelihood is
//   sum over observed dyads (i, j) of  y_ij eta_ij - softplus(eta_ij),
//   eta_ij = intercept + sum_k beta_k x_k(i, j) + a_i + b_j - |z_i - z_j|,
// with node effects a (sender) and b (receiver) when the model has them,
// and its change for one node's move is formed from that node's dyads alone.
#ifndef KORVANE_ENGINE_MODEL_H
#define KORVANE_ENGINE_MODEL_H

#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "engine/family.h"

namespace kv::engine {

// A read-only run of node ids; for the ties of a valued network also each one's value
// and fixed constant c(y) (null: every value 1, every constant 0).
struct NodeList {
  const int* begin_;
  const int* end_;
  const double* values_ = nullptr;
  const double* fixed_ = nullptr;
  const int* begin() const { return begin_; }
  const int* end() const { return end_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
};

// The ties and the unobserved (masked) dyads of a network, per node, each list
// sorted ascending. Undirected: out() and in() are both the neighbour set and the
// masks are symmetric. Directed: out(i) holds j with a tie i -> j, in(i) holds j
// with a tie j -> i; masked_out(i) / masked_in(i) likewise for masked dyads.
// Node ids are 0-based. Duplicate ties or masks are kept once. Memory O(n + E + M).
// A valued network's ties are its dyads with a value other than 0, under a family
// (family.h) that the caller owns and may change (the normal family's precision).
class NodewiseNetwork {
 public:
  // `heads[e] -> tails[e]` for the ties, `masked_heads[m] -> masked_tails[m]` for the
  // masked dyads (an unordered pair when undirected); `values[e]` the tie's value
  // (null: binary, every value 1) under `family` (null: bernoulli), which must outlive
  // the network. Throws host::Error on an id outside [0, node_count), a self-pair, a
  // dyad that is both a tie and masked, or a value the family cannot take.
  NodewiseNetwork(int node_count, bool directed, const int* heads, const int* tails,
                  int edge_count, const int* masked_heads, const int* masked_tails,
                  int masked_count, const double* values = nullptr,
                  const Family* family = nullptr);

  const Family& family() const { return family_ != nullptr ? *family_ : bernoulli_; }

  int node_count() const { return node_count_; }
  bool directed() const { return directed_; }
  // Distinct ties (an unordered pair counts once when undirected).
  long long tie_count() const { return tie_count_; }
  // Dyads in the likelihood: all n(n-1) ordered (directed) or n(n-1)/2 pairs, less
  // the masked ones.
  long long observed_dyad_count() const;

  NodeList out(int i) const {
    return valued(list(out_start_, out_nodes_, i), out_start_, out_values_, out_fixed_,
                  i);
  }
  NodeList in(int i) const {
    return directed_ ? valued(list(in_start_, in_nodes_, i), in_start_, in_values_,
                              in_fixed_, i)
                     : out(i);
  }
  NodeList masked_out(int i) const {
    return list(masked_out_start_, masked_out_nodes_, i);
  }
  NodeList masked_in(int i) const {
    return directed_ ? list(masked_in_start_, masked_in_nodes_, i) : masked_out(i);
  }

 private:
  static NodeList list(const std::vector<int>& start, const std::vector<int>& nodes,
                       int i) {
    const int* base = nodes.data();
    return {base + start[static_cast<std::size_t>(i)],
            base + start[static_cast<std::size_t>(i) + 1]};
  }
  static NodeList valued(NodeList ids, const std::vector<int>& start,
                         const std::vector<double>& values,
                         const std::vector<double>& fixed, int i) {
    if (values.empty()) return ids;
    const std::size_t at = static_cast<std::size_t>(start[static_cast<std::size_t>(i)]);
    ids.values_ = values.data() + at;
    ids.fixed_ = fixed.data() + at;
    return ids;
  }
  static inline const Family bernoulli_{};
  const Family* family_ = nullptr;
  std::vector<double> out_values_, out_fixed_, in_values_, in_fixed_;
  int node_count_;
  bool directed_;
  long long tie_count_ = 0;
  long long masked_count_ = 0;
  std::vector<int> out_start_, out_nodes_, in_start_, in_nodes_;
  std::vector<int> masked_out_start_, masked_out_nodes_, masked_in_start_,
      masked_in_nodes_;
};

// Dyad covariates: `count` matrices of n x n in the host's column-major layout, one
// after the other (x_k(i, j) = values[k n^2 + j n + i]). The directed dyad i -> j
// reads x_k(i, j); the undirected dyad {i, j} reads the lower triangle,
// x_k(max(i, j), min(i, j)). The intercept is a separate scalar, never a block. An
// offset, one more block read alike (null: none), enters every predictor with
// coefficient 1 (a log exposure of counts).
struct DyadCovariates {
  int count = 0;
  const double* values = nullptr;
  const double* offset = nullptr;
};

class LargeLikelihood;

// The log-likelihood over a NodewiseNetwork for positions given as row pointers
// (Z[i][m], m < dim). It keeps, for the current coefficients, the covariate part of
// every ordered dyad's predictor in one n x n table (none without covariates), so a
// node's change costs O(n d + degree) and a full evaluation O(n^2 d + E).
class NodewiseLikelihood {
 public:
  // The network and the covariate values must outlive this object.
  NodewiseLikelihood(const NodewiseNetwork& network, int dim, DyadCovariates covariates);

  int dim() const { return dim_; }
  bool directed() const { return network_.directed(); }
  const NodewiseNetwork& network() const { return network_; }
  int covariate_count() const { return covariates_.count; }
  double intercept() const { return intercept_; }
  const std::vector<double>& coefficients() const { return beta_; }

  // Makes (intercept, beta[0..count)) the current coefficients. O(n^2 p) with
  // covariates, O(1) without.
  void set_coefficients(double intercept, const double* beta);

  // Log-likelihood at Z and the current coefficients. O(n^2 d + E + M).
  double full(double* const* Z) const;
  // Log-likelihood at Z and the given coefficients; the current ones stay as they
  // are. O(n^2 (d + p) + E + M).
  double full_with(double* const* Z, double intercept, const double* beta) const;

  // Log-likelihood at Z, the current covariate coefficients and another intercept.
  // O(n^2 d + E + M).
  double full_at_intercept(double* const* Z, double intercept) const;

  // Mean distance over the observed dyads weighted by p (1 - p), p the tie
  // probability at Z and the current coefficients: the scale of the dyads the
  // likelihood is most sensitive to. O(n^2 d).
  double weighted_mean_distance(double* const* Z) const;

  // full(Z with row i replaced by z_new) - full(Z), from node i's dyads only (both
  // directions when directed). O(n d + degree(i) + masked(i)); allocates nothing.
  double node_delta(double* const* Z, int i, const double* z_new) const;

  // From now on the ordered dyad i -> j adds sender[i] + receiver[j] to its predictor
  // (both the same array for one sociality effect per node). The arrays, of n values,
  // belong to the caller and are read at every evaluation, so changing an entry
  // changes the model; a cached term must be refreshed with it.
  void use_node_effects(const double* sender, const double* receiver) {
    sender_ = sender;
    receiver_ = receiver;
  }

  // Log-likelihood over node i's dyads at Z and the current state (both directions
  // when directed). O(n d + degree(i) + masked(i)); allocates nothing.
  double node_sum(double* const* Z, int i) const;

  // From now on every evaluation is that of `sample` (the case-control estimate or the
  // near-field sum, which must outlive this object; the model has no covariates)
  // instead of the exact sum.
  void use_case_control(const LargeLikelihood* sample) { case_control_ = sample; }

 private:
  // Covariate part of the predictor of the ordered dyad i -> j at the current
  // coefficients (0 without covariates); the table is column-major like the host's.
  double covariate_term(int i, int j) const {
    return table_.empty() ? 0.0 : table_[static_cast<std::size_t>(j) * n_ + i];
  }
  // The predictor's part of i -> j besides the intercept and the distance: `covariate`
  // plus the node effects, when there are any.
  double offset(double covariate, int i, int j) const {
    return sender_ == nullptr ? covariate : covariate + (sender_[i] + receiver_[j]);
  }
  // The same at other coefficients, from the covariates directly. O(p).
  double covariate_term_of(const double* beta, int i, int j) const;
  template <class CovariateTerm>
  double evaluate(double* const* Z, double intercept,
                  CovariateTerm&& covariate_term) const;

  friend class NodewiseTermCache;
  const NodewiseNetwork& network_;
  int n_;
  int dim_;
  DyadCovariates covariates_;
  double intercept_ = 0.0;
  std::vector<double> beta_;
  std::vector<double> table_;
  const LargeLikelihood* case_control_ = nullptr;
  const double* sender_ = nullptr;
  const double* receiver_ = nullptr;
  // Scratch of the evaluations: a pass's terms, a node's new and old terms.
  mutable std::vector<double> pass_, node_values_, node_old_;
};

// The log-likelihood term of every ordered dyad at the current state (0 for masked
// dyads), so a node's change computes only the node's new terms: half the work of
// NodewiseLikelihood::node_delta, with bitwise the same result. The table is
// row-major (entry (i, j), the dyad i -> j, at i n + j), so a node's move reads its
// row contiguously. Whole-state proposals (coefficients, a rescaling) fill a second
// table that is swapped in on acceptance; undirected, a proposal writes only the
// lower triangle, row by row, and an accepted one is mirrored; directed, it writes the
// terms j -> i of row i to a third table where memory allows, transposed on acceptance.
// Memory 2 n^2 doubles (3 n^2 directed, where they fit).
class NodewiseTermCache {
 public:
  // The terms of Z at the likelihood's current coefficients. O(n^2 d).
  NodewiseTermCache(const NodewiseLikelihood& likelihood, double* const* Z);

  // Equals likelihood.node_delta(Z, i, z_new) to the bit; remembers node i's new
  // terms for accept_node(i). O(n d + degree(i)).
  double node_delta(double* const* Z, int i, const double* z_new);
  void accept_node(int i);

  // Log-likelihood at (Z, intercept, beta), to the bit as full_with() gives it; a
  // null beta means the likelihood's current covariate coefficients. Remembers every
  // term for accept_proposal(). O(n^2 (d + p)).
  double propose(double* const* Z, double intercept, const double* beta);
  // O(1) directed, O(n^2) undirected (the mirror).
  void accept_proposal();

  // Moves of a block of nodes [b0, b1), without node effects, for their proposals
  // proposals[(i - b0) d + m]: every node's new terms and its sum over the dyads
  // j < b0 are formed at once on the worker pool (the positions and the table
  // unchanged meanwhile), then the nodes are decided in order with block_delta(Z, i),
  // which equals node_delta(Z, i, proposal of i) to the bit once the block's earlier
  // nodes have moved or not (accept_block_node after each accepted one, Z updated
  // first), and finish_block() ends the block. O((b1 - b0) n d) on the pool, then
  // O(n + block) per node.
  void propose_block(double* const* Z, int b0, int b1, const double* proposals);
  // While lead() decides the block in hand (on the calling thread, through
  // block_delta and accept_block_node), the workers form the next block's [b1, b2)
  // terms against every node outside the block in hand and their sums below it;
  // finish_block() then forms the rest and makes it the block in hand.
  void propose_next_block(double* const* Z, int b1, int b2, const double* proposals,
                          const std::function<void()>& lead);
  double block_delta(double* const* Z, int i);
  void accept_block_node(int i);
  // Completes the table after the block's last decision (and the next block's terms,
  // when one was proposed). O(n block) on the pool.
  void finish_block(double* const* Z);

  // Whether the two tables of n nodes fit the memory the cache may take.
  static bool fits(int node_count);

 private:
  double& term(std::vector<double>& table, int i, int j) {
    return table[static_cast<std::size_t>(i) * n_ + j];
  }
  const NodewiseLikelihood& likelihood_;
  int n_;
  std::vector<double> terms_, proposal_, proposal_in_, new_out_, new_in_;
  std::vector<double> pass_, node_values_;
  // A block of nodes: its first node and size, its proposals, every node's new row of
  // terms and its sum over j < prefix_end, and which nodes have moved.
  // Directed, also every node's new terms j -> i and its copy of the cached ones.
  struct Block {
    int begin = 0, size = 0, prefix_end = 0;
    std::vector<double> proposals, rows, rows_in, old_in, prefix;
    std::vector<char> moved;
    void start(int b0, int b1, int sum_end, const double* z, std::size_t n, std::size_t d,
               bool directed);
  };
  // The block's node k's new terms against j in [j0, j1) (and, directed, its copy of
  // the cached terms j -> i); `sum` plus their changes in node_delta's order.
  void form_block_terms(double* const* Z, Block& block, std::size_t k, int j0, int j1);
  double block_sum(const Block& block, std::size_t k, int j0, int j1, double sum) const;
  // The block in hand, and the next one while it is formed ahead.
  Block block_, next_;
  bool has_next_ = false;
};

// Robbins-Monro adaptation of a proposal scale on the log scale toward a target
// acceptance probability: after each proposal with acceptance probability a,
// log(scale) += (a - target) / (k + 1)^0.6 at the k-th update (k from 0). The gains
// shrink but sum to infinity, so the scale settles where the mean acceptance meets
// the target. Call adapt() during burn-in only; afterwards the scale stays fixed.
class AdaptiveScale {
 public:
  AdaptiveScale(double initial_scale, double target)
      : log_scale_(std::log(initial_scale)), target_(target) {}
  double scale() const { return std::exp(log_scale_); }
  void adapt(double acceptance_probability);

 private:
  double log_scale_;
  double target_;
  long long updates_ = 0;
};

// Tuning of the node-wise moves: acceptance targets of about 0.44 for one-dimensional
// and one-node proposals (the ridge move, a node's d coordinates) and 0.234 for the
// coefficient block; burn-in iterations between measurements of the ridge shift, each
// a pass over the dyads.
inline constexpr double kNodeTarget = 0.44, kRidgeTarget = 0.44,
                        kCoefficientTarget = 0.234;
inline constexpr int kShiftMeasureInterval = 10;

// The factor of a ridge move's intercept shift, learned in burn-in: the first
// measurement until averaging starts, then the mean of the averaged ones. A
// measurement that is not a positive finite number is ignored.
class RidgeShift {
 public:
  double value() const { return value_; }
  void measure(double ratio, bool average) {
    if (!(ratio > 0.0 && std::isfinite(ratio))) return;
    if (!average) {
      value_ = ratio;
      return;
    }
    sum_ = sum_ + ratio;
    ++count_;
    value_ = sum_ / count_;
  }

 private:
  double value_ = 1.0, sum_ = 0.0;
  int count_ = 0;
};

// min(1, exp(log_ratio)), with NaN treated as 0 (a proposal that cannot be scored
// is rejected).
inline double acceptance_probability(double log_ratio) {
  if (!(log_ratio < 0.0)) return log_ratio >= 0.0 ? 1.0 : 0.0;
  return std::exp(log_ratio);
}

}  // namespace kv::engine

#endif
