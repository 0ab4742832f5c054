// Internal: the mixture of the latent position cluster model as the node-wise chain
// holds it, its conjugate Gibbs steps, and the log densities of its prior.
#ifndef KORVANE_ENGINE_CLUSTER_H
#define KORVANE_ENGINE_CLUSTER_H

#include <cmath>
#include <vector>

#include "host/host.h"

namespace kv::engine {

// Positions z_i | K_i = g ~ N(mean_g, variance_g I); weights ~ Dirichlet(concentration);
// mean_g ~ N(0, mean_var I); variance_g ~ scaled inverse chi-squared(var_df, var_scale),
// i.e. var_df * var_scale / variance_g ~ chi-squared(var_df).
struct MixturePrior {
  double concentration;
  double mean_var;
  double var_df;
  double var_scale;
};

// Views of the chain's mixture state, in the library's host layouts: memberships
// 1-based, means group_count x dim column-major (component g, coordinate k at
// g + k * group_count), positions node-major (node i, coordinate k at i * dim + k).
struct Mixture {
  int node_count;
  int dim;
  int group_count;
  int* memberships;
  double* weights;
  double* means;
  double* variances;
};

// The four conjugate steps, each drawing from its full conditional given everything
// else, with scratch allocated once. Cost O(n G d) per call, no allocation.
class MixtureGibbs {
 public:
  MixtureGibbs(int dim, int group_count);
  // One uniform per node, in node order.
  void draw_memberships(const double* z, Mixture& m);
  // G gamma draws (rdirich), in component order.
  void draw_weights(Mixture& m, const MixturePrior& prior);
  // d normals per component, component then coordinate order.
  void draw_means(const double* z, Mixture& m, const MixturePrior& prior);
  // One chi-squared per component, in component order.
  void draw_variances(const double* z, Mixture& m, const MixturePrior& prior);

 private:
  void count_sizes(const Mixture& m);
  std::vector<double> log_weights_, squares_;
  std::vector<int> sizes_;
  std::vector<double> sums_;  // member coordinate sums, G x d column-major
};

// Log density of node i's position under component g.
double component_log_density(const double* z, const Mixture& m, int i, int g);

// Log prior of the mixture: sum_i [log weight_{K_i} + log N(z_i)] plus the log
// densities of the weights, means and variances under their priors, all constants
// included. Cost O(n d + G d).
double mixture_log_prior(const double* z, const Mixture& m, const MixturePrior& prior);

// Starting scales of the component moves (shift: per coordinate; spread: of the log
// factor), adapted in burn-in.
inline constexpr double kComponentShiftStart = 0.2, kComponentSpreadStart = 0.05;

}  // namespace kv::engine

#endif
