// The moves of the latent position cluster model's chain but the ridge move: a node's
// position under its component's density, the coefficients jointly, the mixture's
// Gibbs steps.
#include <cmath>

#include "engine/cluster_chain.h"

namespace kv::engine {

ClusterChain::ClusterChain(NodewiseLikelihood& likelihood, int dim, bool has_intercept,
                           const double* coefficients, int coefficient_count,
                           Mixture mixture, MixturePrior mixture_prior,
                           CoefficientPrior coefficient_prior, const double* z_scales,
                           double coefficient_scale, double ridge_scale)
    : likelihood_(likelihood),
      n_(mixture.node_count),
      d_(dim),
      has_intercept_(has_intercept),
      Z_(n_, d_),
      scaled_(n_, d_),
      theta_(coefficients, coefficients + coefficient_count),
      theta_proposal_(theta_.size()),
      z_new_(linalg::dzeros(static_cast<std::size_t>(d_))),
      mixture_(mixture),
      mixture_prior_(mixture_prior),
      coefficient_prior_(coefficient_prior),
      gibbs_(d_, mixture.group_count),
      means_proposal_(static_cast<std::size_t>(mixture.group_count) * d_),
      variances_proposal_(static_cast<std::size_t>(mixture.group_count)),
      coefficient_scale_(coefficient_scale, kCoefficientTarget),
      ridge_scale_(ridge_scale, kRidgeTarget) {
  node_scales_.reserve(static_cast<std::size_t>(n_));
  for (int i = 0; i < n_; ++i) node_scales_.emplace_back(z_scales[i], kNodeTarget);
  for (int g = 0; g < mixture.group_count; ++g) {
    shift_scales_.emplace_back(kComponentShiftStart, kNodeTarget);
    spread_scales_.emplace_back(kComponentSpreadStart, kRidgeTarget);
  }
}

// Sets the likelihood to the current coefficients and evaluates it; builds the
// dyad-term cache when it fits in memory.
void ClusterChain::start() {
  likelihood_.set_coefficients(intercept_of(theta_), slopes_of(theta_));
  loglik_ = likelihood_.full(Z_.rows());
  if (NodewiseTermCache::fits(n_))
    cache_ = std::make_unique<NodewiseTermCache>(likelihood_, Z_.rows());
}

void ClusterChain::residual_step(Family& family, double shape, double rate) {
  draw_precision(family, shape, rate, loglik_,
                 static_cast<double>(likelihood_.network().observed_dyad_count()));
  if (cache_) {
    loglik_ = cache_->propose(Z_.rows(), likelihood_.intercept(), nullptr);
    cache_->accept_proposal();
  } else {
    loglik_ = likelihood_.full(Z_.rows());
  }
}

// A random-walk proposal for node i under its component's density: d normals, then
// one uniform. O(n d).
bool ClusterChain::node_step(int i, bool adapt) {
  AdaptiveScale& scale = node_scales_[static_cast<std::size_t>(i)];
  const double sd = scale.scale();
  for (int m = 0; m < d_; ++m)
    z_new_[static_cast<std::size_t>(m)] = Z_[i][m] + host::normal_draw(0.0, sd);
  const double delta = cache_ ? cache_->node_delta(Z_.rows(), i, z_new_.data())
                              : likelihood_.node_delta(Z_.rows(), i, z_new_.data());
  const int g = mixture_.memberships[i] - 1;
  const int G = mixture_.group_count;
  double old_ss = 0.0, new_ss = 0.0;
  for (int m = 0; m < d_; ++m) {
    const double centre = mixture_.means[g + m * G];
    const double a = Z_[i][m] - centre, b = z_new_[static_cast<std::size_t>(m)] - centre;
    old_ss = old_ss + a * a;
    new_ss = new_ss + b * b;
  }
  const double log_ratio = delta - (new_ss - old_ss) / (2.0 * mixture_.variances[g]);
  const double u = host::uniform_draw(0.0, 1.0);
  if (adapt) scale.adapt(acceptance_probability(log_ratio));
  if (!(std::log(u) < log_ratio)) return false;
  for (int m = 0; m < d_; ++m) Z_[i][m] = z_new_[static_cast<std::size_t>(m)];
  if (cache_) cache_->accept_node(i);
  loglik_ = loglik_ + delta;
  return true;
}

// All coefficients jointly: one normal each, then one uniform. O(n^2 (d + p)).
bool ClusterChain::coefficient_step(bool adapt) {
  const double sd = coefficient_scale_.scale();
  for (std::size_t k = 0; k < theta_.size(); ++k)
    theta_proposal_[k] = theta_[k] + host::normal_draw(0.0, sd);
  const double a = intercept_of(theta_proposal_);
  const double* b = slopes_of(theta_proposal_);
  const double proposed =
      cache_ ? cache_->propose(Z_.rows(), a, b) : likelihood_.full_with(Z_.rows(), a, b);
  const double log_ratio =
      (proposed - loglik_) +
      (coefficient_log_prior(theta_proposal_) - coefficient_log_prior(theta_));
  const double u = host::uniform_draw(0.0, 1.0);
  if (adapt) coefficient_scale_.adapt(acceptance_probability(log_ratio));
  if (!(std::log(u) < log_ratio)) return false;
  theta_.swap(theta_proposal_);
  if (cache_) cache_->accept_proposal();
  likelihood_.set_coefficients(intercept_of(theta_), slopes_of(theta_));
  loglik_ = proposed;
  return true;
}

// Memberships, weights, means, variances, each from its full conditional.
void ClusterChain::mixture_steps() {
  const double* z = Z_.data();
  gibbs_.draw_memberships(z, mixture_);
  gibbs_.draw_weights(mixture_, mixture_prior_);
  gibbs_.draw_means(z, mixture_, mixture_prior_);
  gibbs_.draw_variances(z, mixture_, mixture_prior_);
}

// Tie log-likelihood plus the log priors of every parameter, constants included.
double ClusterChain::log_posterior() const {
  return (loglik_ + mixture_log_prior(Z_.data(), mixture_, mixture_prior_)) +
         coefficient_log_prior(theta_);
}

double ClusterChain::coefficient_log_prior(const std::vector<double>& t) const {
  double sum = 0.0;
  for (double value : t)
    sum = sum +
          host::normal_log_density(value, coefficient_prior_.mean, coefficient_prior_.sd);
  return sum;
}

}  // namespace kv::engine
