// Internal: the state of the node-wise chain of the latent position cluster model and
// its moves, one per function. Each move draws from R's RNG in the order its comment
// gives; the caller (cluster_sampler.cpp) fixes the order of the moves.
#ifndef KORVANE_ENGINE_CLUSTER_CHAIN_H
#define KORVANE_ENGINE_CLUSTER_CHAIN_H

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/cluster.h"
#include "engine/model.h"
#include "engine/reflection.h"
#include "linalg/linalg.h"

namespace kv::engine {

struct CoefficientPrior {
  double mean;
  double sd;
};

// Positions, coefficients (the intercept first when there is one), the mixture, and
// the tie log-likelihood of the current state.
class ClusterChain {
 public:
  ClusterChain(NodewiseLikelihood& likelihood, int dim, bool has_intercept,
               const double* coefficients, int coefficient_count, Mixture mixture,
               MixturePrior mixture_prior, CoefficientPrior coefficient_prior,
               const double* z_scales, double coefficient_scale, double ridge_scale);

  linalg::Matrix& positions() { return Z_; }
  const std::vector<double>& coefficients() const { return theta_; }
  const Mixture& mixture() const { return mixture_; }
  double loglik() const { return loglik_; }
  double node_scale(int i) const {
    return node_scales_[static_cast<std::size_t>(i)].scale();
  }
  double coefficient_scale() const { return coefficient_scale_.scale(); }
  double ridge_scale() const { return ridge_scale_.scale(); }
  double ridge_shift() const { return ridge_shift_.value(); }

  // cluster_moves.cpp: the start of the likelihood; a node's move under its
  // component's density (d normals, then one uniform); all coefficients jointly (one
  // normal each, then one uniform); the mixture's Gibbs steps; the log posterior.
  void start();
  bool node_step(int i, bool adapt);
  bool coefficient_step(bool adapt);
  void mixture_steps();
  double log_posterior() const;
  // The normal family's precision (one gamma draw; see draw_precision()), then the
  // state rescored at it.
  void residual_step(Family& family, double shape, double rate);

  // cluster_ridge.cpp: the joint rescaling of positions, mixture and intercept (one
  // normal, then one uniform) and the measurement of its shift factor (no draws).
  void measure_ridge_shift(bool average);
  bool ridge_step(bool adapt);
  // Component g's members and mean translated together (d normals, then one uniform),
  // and its members spread about its mean with its variance (one normal, then one
  // uniform); an empty component draws nothing. O(n^2 d) each.
  bool component_shift_step(int g, bool adapt);
  bool component_spread_step(int g, bool adapt);

  // reflection_move.cpp: a group of nodes mirrored in place, memberships kept (see
  // reflection.h): d normals, two uniforms, then one uniform.
  bool reflection_step();
  // A tight group moved past the nodes it is tied to, memberships kept (see
  // reflection.h): two uniforms, then one uniform.
  bool jump_step();
  bool accept_group_move(double proposal_log_ratio);

 private:
  double intercept_of(const std::vector<double>& t) const {
    return has_intercept_ ? t[0] : 0.0;
  }
  const double* slopes_of(const std::vector<double>& t) const {
    return t.data() + (has_intercept_ ? 1 : 0);
  }
  double coefficient_log_prior(const std::vector<double>& t) const;
  // The ridge move's proposal: positions into scaled_, the mixture's means and
  // variances into means_proposal_ and variances_proposal_.
  Mixture scale_state(double c);
  // The current means and variances into means_proposal_ and variances_proposal_.
  void mixture_proposal();
  // Scores component g's members at their rows of scaled_ and the mixture in
  // means_proposal_ and variances_proposal_ by the tie likelihood and the mixture
  // prior, plus log_jacobian; one uniform; on acceptance they become the state.
  bool accept_component_move(double log_jacobian, AdaptiveScale& scale, bool adapt);

  NodewiseLikelihood& likelihood_;
  std::unique_ptr<NodewiseTermCache> cache_;
  int n_, d_;
  bool has_intercept_;
  linalg::Matrix Z_, scaled_;
  std::vector<double> theta_, theta_proposal_, z_new_;
  Mixture mixture_;
  MixturePrior mixture_prior_;
  CoefficientPrior coefficient_prior_;
  MixtureGibbs gibbs_;
  std::vector<double> means_proposal_, variances_proposal_;
  std::vector<AdaptiveScale> node_scales_;
  AdaptiveScale coefficient_scale_, ridge_scale_;
  std::vector<AdaptiveScale> shift_scales_, spread_scales_;
  double loglik_ = 0.0;
  RidgeShift ridge_shift_;
  ReflectionScratch reflection_{n_, d_};
  JumpScratch jump_{n_};
};

}  // namespace kv::engine

#endif
