// The ridge move of the latent position model chain: wider positions with a larger
// intercept explain the ties alike, so the chain moves along that ridge jointly.
#include <cmath>
#include <utility>

#include "engine/chain.h"

namespace kv::engine {

// Root mean square of the pair distances, sqrt(2 n / (n - 1) * mean |z_i - centroid|^2):
// homogeneous of degree 1 in the positions, so the ridge move can use it as the
// unit of its intercept shift and stay reversible. O(n d).
double rms_pair_distance(const linalg::Matrix& Z) {
  const int n = Z.nrow(), d = Z.ncol();
  if (n < 2) return 0.0;
  double total = 0.0;
  for (int m = 0; m < d; ++m) {
    double centre = 0.0;
    for (int i = 0; i < n; ++i) centre = centre + Z[i][m];
    centre = centre / n;
    for (int i = 0; i < n; ++i) {
      const double diff = Z[i][m] - centre;
      total = total + diff * diff;
    }
  }
  return std::sqrt((2.0 * total) / (n - 1));
}

// log prior of the positions (up to a constant) at variance v.
double Chain::position_log_prior(const linalg::Matrix& positions, double v) const {
  return -0.5 * (static_cast<double>(n) * d) * std::log(v) -
         squared_deviation(positions, priors.z_mean) / (2.0 * v);
}

double Chain::variance_log_prior(double v) const {
  return -(priors.variance_shape + 1.0) * std::log(v) - priors.variance_rate / v;
}

// One measurement of the ridge shift factor; the factor is the mean of those made
// so far in the second half of burn-in (the latest one before that).
void Chain::measure_ridge_shift(bool average) {
  const double rms = rms_pair_distance(Z);
  if (!(rms > 0.0)) return;
  shift_per_rms.measure(likelihood.weighted_mean_distance(Z.rows()) / rms, average);
}

// Scales every position by c = exp(e) about the origin, the variance by c^2 when it
// is learned, and shifts the intercept by (c - 1) times the pairs' rms distance,
// so the log-odds of typical pairs stay put. One normal, then one uniform.
bool Chain::ridge_step(bool adapt) {
  const double e = host::normal_draw(0.0, ridge_scale.scale());
  const double c = std::exp(e);
  for (int i = 0; i < n; ++i)
    for (int m = 0; m < d; ++m) scaled[i][m] = c * Z[i][m];
  const double old_intercept = theta[0];
  const double new_intercept =
      old_intercept + ((c - 1.0) * shift_per_rms.value()) * rms_pair_distance(Z);
  const double new_variance = priors.learn_variance ? (c * c) * variance : variance;
  const double proposed =
      case_control != nullptr ? case_control->propose(scaled.rows(), new_intercept)
      : cache != nullptr      ? cache->propose(scaled.rows(), new_intercept, nullptr)
                         : likelihood.full_at_intercept(scaled.rows(), new_intercept);
  double log_ratio = proposed - loglik;
  log_ratio = log_ratio + (position_log_prior(scaled, new_variance) -
                           position_log_prior(Z, variance));
  log_ratio = log_ratio +
              (host::normal_log_density(new_intercept, priors.beta_mean, priors.beta_sd) -
               host::normal_log_density(old_intercept, priors.beta_mean, priors.beta_sd));
  // Jacobian: c per coordinate, c^2 for the variance.
  double log_jacobian = (static_cast<double>(n) * d) * e;
  if (priors.learn_variance) {
    log_ratio =
        log_ratio + (variance_log_prior(new_variance) - variance_log_prior(variance));
    log_jacobian = log_jacobian + 2.0 * e;
  }
  log_ratio = log_ratio + log_jacobian;
  const double u = host::uniform_draw(0.0, 1.0);
  if (adapt) ridge_scale.adapt(acceptance_probability(log_ratio));
  if (!(std::log(u) < log_ratio)) return false;
  std::swap(Z, scaled);
  if (cache != nullptr) cache->accept_proposal();
  if (case_control != nullptr) case_control->accept_proposal();
  theta[0] = new_intercept;
  likelihood.set_coefficients(intercept_of(theta), slopes_of(theta));
  variance = new_variance;
  loglik = proposed;
  return true;
}

}  // namespace kv::engine
