// The ridge move of the latent position cluster model's chain: wider positions and
// mixture with a larger intercept explain the ties alike, so the chain moves along
// that ridge jointly. And the moves of one component as a whole: its members move
// with their mean (or spread with their variance), so their component density
// stays as it is and only the ties between components judge the move, which single
// nodes held by their component, and a mean held by its members, cannot make.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/cluster_chain.h"

namespace kv::engine {

namespace {

// Root mean square distance of the positions from their centroid: translation
// invariant and homogeneous of degree 1, so a shift proportional to it keeps the
// ridge move reversible. O(n d).
double spread(const linalg::Matrix& Z) {
  const int n = Z.nrow(), d = Z.ncol();
  double squares = 0.0;
  for (int m = 0; m < d; ++m) {
    double centroid = 0.0;
    for (int i = 0; i < n; ++i) centroid = centroid + Z[i][m];
    centroid = centroid / n;
    for (int i = 0; i < n; ++i)
      squares = squares + (Z[i][m] - centroid) * (Z[i][m] - centroid);
  }
  return std::sqrt(squares / n);
}

}  // namespace

// One measurement of the ridge move's shift factor: the p (1 - p)-weighted mean
// distance of the dyads over the spread, so the shift follows the dyads near the
// tie threshold. With `average`, the factor is the mean of the measurements so far.
void ClusterChain::measure_ridge_shift(bool average) {
  ridge_shift_.measure(likelihood_.weighted_mean_distance(Z_.rows()) / spread(Z_),
                       average);
}

Mixture ClusterChain::scale_state(double c) {
  const int G = mixture_.group_count;
  for (int i = 0; i < n_; ++i)
    for (int m = 0; m < d_; ++m) scaled_[i][m] = c * Z_[i][m];
  for (std::size_t j = 0; j < means_proposal_.size(); ++j)
    means_proposal_[j] = c * mixture_.means[j];
  for (int g = 0; g < G; ++g)
    variances_proposal_[static_cast<std::size_t>(g)] = (c * c) * mixture_.variances[g];
  Mixture proposal = mixture_;
  proposal.means = means_proposal_.data();
  proposal.variances = variances_proposal_.data();
  return proposal;
}

// The ridge where wider positions and a larger intercept explain the ties alike:
// positions and means scaled by c = exp(e), variances by c^2, the intercept shifted
// by (c - 1) shift spread(Z); the Jacobian is c^(n d + G d + 2 G). One normal, then
// one uniform. O(n^2 d).
bool ClusterChain::ridge_step(bool adapt) {
  const int G = mixture_.group_count;
  const double e = host::normal_draw(0.0, ridge_scale_.scale());
  const double c = std::exp(e);
  const Mixture proposal = scale_state(c);
  const double old_intercept = theta_[0];
  const double new_intercept =
      old_intercept + ((c - 1.0) * ridge_shift_.value()) * spread(Z_);
  const double proposed =
      cache_ ? cache_->propose(scaled_.rows(), new_intercept, nullptr)
             : likelihood_.full_at_intercept(scaled_.rows(), new_intercept);
  const double jacobian = (static_cast<double>(n_ + G) * d_ + 2.0 * G) * e;
  const double log_ratio =
      (proposed - loglik_) +
      (mixture_log_prior(scaled_.data(), proposal, mixture_prior_) -
       mixture_log_prior(Z_.data(), mixture_, mixture_prior_)) +
      (host::normal_log_density(new_intercept, coefficient_prior_.mean,
                                coefficient_prior_.sd) -
       host::normal_log_density(old_intercept, coefficient_prior_.mean,
                                coefficient_prior_.sd)) +
      jacobian;
  const double u = host::uniform_draw(0.0, 1.0);
  if (adapt) ridge_scale_.adapt(acceptance_probability(log_ratio));
  if (!(std::log(u) < log_ratio)) return false;
  std::swap(Z_, scaled_);
  std::copy(means_proposal_.begin(), means_proposal_.end(), mixture_.means);
  std::copy(variances_proposal_.begin(), variances_proposal_.end(), mixture_.variances);
  theta_[0] = new_intercept;
  if (cache_) cache_->accept_proposal();
  likelihood_.set_coefficients(intercept_of(theta_), slopes_of(theta_));
  loglik_ = proposed;
  return true;
}

void ClusterChain::mixture_proposal() {
  std::copy(mixture_.means, mixture_.means + means_proposal_.size(),
            means_proposal_.begin());
  std::copy(mixture_.variances, mixture_.variances + variances_proposal_.size(),
            variances_proposal_.begin());
}

bool ClusterChain::accept_component_move(double log_jacobian, AdaptiveScale& scale,
                                         bool adapt) {
  Mixture proposal = mixture_;
  proposal.means = means_proposal_.data();
  proposal.variances = variances_proposal_.data();
  const double proposed =
      cache_ ? cache_->propose(scaled_.rows(), intercept_of(theta_), nullptr)
             : likelihood_.full(scaled_.rows());
  const double log_ratio = (proposed - loglik_) +
                           (mixture_log_prior(scaled_.data(), proposal, mixture_prior_) -
                            mixture_log_prior(Z_.data(), mixture_, mixture_prior_)) +
                           log_jacobian;
  const double u = host::uniform_draw(0.0, 1.0);
  if (adapt) scale.adapt(acceptance_probability(log_ratio));
  if (!(std::log(u) < log_ratio)) return false;
  std::swap(Z_, scaled_);
  std::copy(means_proposal_.begin(), means_proposal_.end(), mixture_.means);
  std::copy(variances_proposal_.begin(), variances_proposal_.end(), mixture_.variances);
  if (cache_) cache_->accept_proposal();
  loglik_ = proposed;
  return true;
}

// Members and mean of component g translated by d normals: the members' component
// densities are unchanged, a translation keeps volume and the proposal is symmetric.
bool ClusterChain::component_shift_step(int g, bool adapt) {
  const int G = mixture_.group_count;
  bool any = false;
  for (int i = 0; i < n_ && !any; ++i) any = mixture_.memberships[i] == g + 1;
  if (!any) return false;
  AdaptiveScale& scale = shift_scales_[static_cast<std::size_t>(g)];
  for (int m = 0; m < d_; ++m)
    z_new_[static_cast<std::size_t>(m)] = host::normal_draw(0.0, scale.scale());
  mixture_proposal();
  for (int m = 0; m < d_; ++m)
    means_proposal_[static_cast<std::size_t>(g + m * G)] +=
        z_new_[static_cast<std::size_t>(m)];
  for (int i = 0; i < n_; ++i)
    for (int m = 0; m < d_; ++m)
      scaled_[i][m] =
          Z_[i][m] +
          (mixture_.memberships[i] == g + 1 ? z_new_[static_cast<std::size_t>(m)] : 0.0);
  return accept_component_move(0.0, scale, adapt);
}

// Members of component g moved to mean + c (z - mean) and its variance to c^2 times
// itself, c = exp(e): the Jacobian is c^(n_g d + 2), e is symmetric.
bool ClusterChain::component_spread_step(int g, bool adapt) {
  const int G = mixture_.group_count;
  int members = 0;
  for (int i = 0; i < n_; ++i) members += mixture_.memberships[i] == g + 1 ? 1 : 0;
  if (members == 0) return false;
  AdaptiveScale& scale = spread_scales_[static_cast<std::size_t>(g)];
  const double e = host::normal_draw(0.0, scale.scale());
  const double c = std::exp(e);
  mixture_proposal();
  variances_proposal_[static_cast<std::size_t>(g)] = (c * c) * mixture_.variances[g];
  for (int i = 0; i < n_; ++i) {
    const bool member = mixture_.memberships[i] == g + 1;
    for (int m = 0; m < d_; ++m) {
      const double centre = mixture_.means[g + m * G];
      scaled_[i][m] = member ? centre + c * (Z_[i][m] - centre) : Z_[i][m];
    }
  }
  return accept_component_move((static_cast<double>(members) * d_ + 2.0) * e, scale,
                               adapt);
}

}  // namespace kv::engine
