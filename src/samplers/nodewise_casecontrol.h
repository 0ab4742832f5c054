// Internal: the case-control log-likelihood of the node-wise engine for large
// networks. Every tie is kept; the non-ties are represented by a fixed sample of each
// node's non-ties by hop distance, weighted by (the stratum's non-ties) / (sample
// size), drawn before the chain and, if the chain asks, renewed every few sweeps.
#ifndef KORVANE_SAMPLERS_NODEWISE_CASECONTROL_H
#define KORVANE_SAMPLERS_NODEWISE_CASECONTROL_H

#include <vector>

#include "samplers/nodewise_model.h"

namespace kv::samplers {

// The estimate, for intercept b and positions Z (no dyad covariates),
//   sum over ties of (eta - softplus(eta))
//     - sum over sampled non-ties of w softplus(eta),   eta = b - |z_i - z_j|.
// Node i's observed non-ties (out-non-ties when directed) fall in three strata: at
// most two hops from i (ignoring directions), three hops, and the rest. From each
// stratum of N non-ties, min(m, N) are drawn without replacement with weight
// N / min(m, N). Undirected dyads belong to both their nodes' strata, so each sampled
// one carries half that weight. The estimate is unbiased for the exact
// log-likelihood, and exact when no stratum holds more than m non-ties. A node's move
// changes its ties, its own samples and the samples of the nodes that drew it;
// node_delta() sums exactly those, so between renewals every step targets the same
// estimate. Memory O(E + n m).
class CaseControlLikelihood {
 public:
  // Draws the samples node by node, the nearest stratum first, by uniforms until m
  // distinct non-ties of the stratum are found. The network must outlive this object.
  // O(sum of cubed degrees) for the strata, O(n m) expected draws while the network is
  // sparse, O(n) for a node whose far stratum holds at most m non-ties.
  CaseControlLikelihood(const NodewiseNetwork& network, int dim, int sample_size);

  // Draws new samples in place of the current ones, as the constructor does.
  void resample();

  // The estimate at Z and intercept b. O(E d + n m d).
  double full(double* const* Z, double intercept) const;
  // full(Z with row i replaced by z_new) - full(Z). O((degree(i) + sampled(i)) d),
  // sampled(i) being m on average.
  double node_delta(double* const* Z, int i, const double* z_new, double intercept) const;

  // The likelihood's p (1 - p)-weighted mean distance over the dyads, estimated from
  // the ties and the weighted samples alike. O(E d + n m d).
  double weighted_mean_distance(double* const* Z, double intercept) const;

  // Node i's term: its ties and its sampled non-ties with their weights, that is the
  // part of full() that depends on z_i; its expectation over the samples is the exact
  // sum over node i's dyads.
  double node_term(double* const* Z, int i, double intercept) const;

 private:
  const NodewiseNetwork& network_;
  int n_;
  int dim_;
  int sample_size_;
  // Sampled non-tie dyads (first, second) with their weights, in draw order.
  std::vector<int> first_, second_;
  std::vector<double> weight_;
  // The same dyads per node (both ends), as partner and weight.
  std::vector<std::size_t> start_;
  std::vector<int> partner_;
  std::vector<double> partner_weight_;
};

}  // namespace kv::samplers

#endif
