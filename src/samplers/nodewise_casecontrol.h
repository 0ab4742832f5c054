// Internal: the case-control log-likelihood of the node-wise engine for large
// networks. Every tie is kept; the non-ties are represented by a fixed sample of each
// node's non-ties, weighted by (its non-ties) / (sample size), drawn once per fit.
#ifndef KORVANE_SAMPLERS_NODEWISE_CASECONTROL_H
#define KORVANE_SAMPLERS_NODEWISE_CASECONTROL_H

#include <vector>

#include "samplers/nodewise_model.h"

namespace kv::samplers {

// The estimate, for intercept b and positions Z (no dyad covariates),
//   sum over ties of (eta - softplus(eta)) - sum over sampled non-ties of w
//   softplus(eta), eta = b - |z_i - z_j|,
// where node i contributes min(m, N_i) of its N_i observed non-ties (out-non-ties when
// directed), drawn without replacement, with weight N_i / min(m, N_i); undirected
// dyads belong to both their nodes' strata, so each sampled one carries half that
// weight. The estimate is unbiased for the exact log-likelihood, and exact when every
// node has at most m non-ties. A node's move changes its ties, its own sample and the
// samples of the nodes that drew it; node_delta() sums exactly those, so every step
// of the chain targets the same approximate posterior. Memory O(E + n m).
class CaseControlLikelihood {
 public:
  // Draws the samples: node by node, uniforms until m distinct observed non-ties are
  // found. The network must outlive this object. O(n m) expected draws while the
  // network is sparse; O(n) for a node with at most m non-ties.
  CaseControlLikelihood(const NodewiseNetwork& network, int dim, int sample_size);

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
