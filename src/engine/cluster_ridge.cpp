// The ridge move of the latent position cluster model's chain: wider positions and
// mixture with a larger intercept explain the ties alike, so the chain moves along
// that ridge jointly.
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

}  // namespace kv::engine
