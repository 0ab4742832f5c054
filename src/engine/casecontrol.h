// Internal: the case-control log-likelihood of the node-wise engine for large
// networks. Every tie is kept; the non-ties are represented by a sample of each node's
// non-ties by hop distance, weighted by (the stratum's non-ties) / (sample size),
// drawn before the chain and, if the chain asks, renewed every few sweeps.
#ifndef KORVANE_ENGINE_CASECONTROL_H
#define KORVANE_ENGINE_CASECONTROL_H

#include <cstdint>
#include <vector>

#include "engine/casecontrol_draws.h"
#include "engine/model.h"

namespace kv::engine {

// The estimate, for intercept b and positions Z (no dyad covariates),
//   sum over ties of (eta - softplus(eta))
//     - sum over sampled non-ties of w softplus(eta),   eta = b - |z_i - z_j|,
// or under the network's binomial or poisson family (family.h) each tie's
// y eta + c(y) - g(eta) and each sample's w g(eta): the non-ties are the zeros.
// with each node's samples drawn by ControlDraws. Undirected dyads belong to both
// their nodes' strata, so each sampled one carries half its stratum's weight. The
// estimate is unbiased for the exact log-likelihood, and exact when no stratum holds
// more than m non-ties. A node's move changes its ties, its own samples and the
// samples of the nodes that drew it; node_delta() sums exactly those, so between
// renewals every step targets the same estimate.
//
// Each tie and sample is listed at both its nodes with its weight and its term at the
// current state (eta - softplus(eta) for a tie, softplus(eta) for a sample), kept
// after reset(); a node's list is contiguous, so a proposed move reads one run of
// memory and computes only the new terms, and an accepted one writes both copies.
// Memory O(E + n m): about 56 bytes per tie or sample, 70 while drawing.
class CaseControlLikelihood {
 public:
  // Counts the strata and draws the samples. The network must outlive this object.
  // O(sum over nodes of the degrees within three hops) for the counts (on the worker
  // pool), then as resample().
  CaseControlLikelihood(const NodewiseNetwork& network, int dim, int sample_size);

  // Draws new samples in place of the current ones; the kept terms are void until the
  // next reset(). O(n (degrees within two hops + m tries)).
  void resample();

  // The estimate at Z and intercept b. O(E d + n m d).
  double full(double* const* Z, double intercept) const;
  // The same, keeping every term as the current state's. O(E d + n m d).
  double reset(double* const* Z, double intercept);

  // full(Z with row i replaced by z_new) - full(Z) at the reset state's intercept,
  // from the kept terms and node i's new ones, which accept_node(i) makes current.
  // O((degree(i) + sampled(i)) d), sampled(i) being 2 m to 6 m.
  double propose_node(double* const* Z, int i, const double* z_new);
  void accept_node(int i);

  // full(Z, intercept), keeping the terms for accept_proposal(), which makes
  // (Z, intercept) the current state. O(E d + n m d).
  double propose(double* const* Z, double intercept);
  void accept_proposal();

  // full(Z with row i replaced by z_new) - full(Z), without the kept terms.
  double node_delta(double* const* Z, int i, const double* z_new, double intercept) const;

  // The likelihood's p (1 - p)-weighted mean distance over the dyads, estimated from
  // the ties and the weighted samples alike. O(E d + n m d).
  double weighted_mean_distance(double* const* Z, double intercept) const;

  // Node i's term: its ties and its sampled non-ties with their weights, that is the
  // part of full() that depends on z_i; its expectation over the samples is the exact
  // sum over node i's dyads.
  double node_term(double* const* Z, int i, double intercept) const;

 private:
  // One end of a tie or a sample: the other node, where the dyad is listed there,
  // the weight (0 for a tie) and the current term.
  struct Entry {
    int partner;
    std::uint32_t mirror;
    double weight;
    double term;
  };
  const double* block(double* const* Z) const;
  double owned_sum(double* const* Z, double intercept, double* terms) const;
  double add_entries(double sum, const double* zi, const double* z, const Entry* entry,
                     std::size_t count, double intercept, double* terms) const;
  double node_sum(const double* zi, double* const* Z, int i, double intercept,
                  double* terms) const;
  void keep_owned(const double* terms);
  std::size_t owned_begin(int i) const { return start_[static_cast<std::size_t>(i)]; }
  std::size_t owned_end(int i) const {
    return start_[static_cast<std::size_t>(i)] +
           static_cast<std::size_t>(owned_[static_cast<std::size_t>(i)]);
  }

  const NodewiseNetwork& network_;
  int n_;
  int dim_;
  ControlDraws draws_;
  // Node i's entries from start_[i]: the ties and samples it owns (undirected ties
  // j < i, directed ties i -> j, its own draws in draw order), then its other ties and
  // the samples other nodes drew of it.
  std::vector<std::size_t> start_;
  std::vector<int> owned_;
  std::vector<Entry> entries_;
  // A proposed state's owned terms in owned order, and a node's new terms.
  std::vector<double> proposal_;
  double intercept_ = 0.0, proposal_intercept_ = 0.0;
  bool kept_ = false;
  std::vector<double> node_terms_;
  mutable std::vector<double> eta_, softplus_;
  // Under a valued family (binomial, poisson) each entry's tie value and fixed
  // constant c(y) (0 for a sample); empty for binary ties.
  std::vector<double> tie_values_, tie_fixed_;
};

}  // namespace kv::engine

#endif
