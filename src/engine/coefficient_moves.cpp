// The latent position model chain's moves of the coefficients: the joint random walk
// of all of them, and the shift of the node effects against the intercept.
#include <algorithm>
#include <cmath>

#include "engine/chain.h"

namespace kv::engine {

// All coefficients jointly: q normals, then one uniform.
bool Chain::coefficient_step(bool adapt) {
  const double sd = beta_scale.scale();
  for (int k = 0; k < q; ++k)
    theta_proposal[static_cast<std::size_t>(k)] =
        theta[static_cast<std::size_t>(k)] + host::normal_draw(0.0, sd);
  const double a = intercept_of(theta_proposal);
  const double* b = slopes_of(theta_proposal);
  const double proposed = case_control != nullptr ? case_control->propose(Z.rows(), a)
                          : cache != nullptr      ? cache->propose(Z.rows(), a, b)
                                                  : likelihood.full_with(Z.rows(), a, b);
  double log_ratio = proposed - loglik;
  for (int k = 0; k < q; ++k)
    log_ratio =
        (log_ratio + host::normal_log_density(theta_proposal[static_cast<std::size_t>(k)],
                                              priors.beta_mean, priors.beta_sd)) -
        host::normal_log_density(theta[static_cast<std::size_t>(k)], priors.beta_mean,
                                 priors.beta_sd);
  const double u = host::uniform_draw(0.0, 1.0);
  if (adapt) beta_scale.adapt(acceptance_probability(log_ratio));
  if (!(std::log(u) < log_ratio)) return false;
  theta.swap(theta_proposal);
  if (cache != nullptr) cache->accept_proposal();
  if (case_control != nullptr) case_control->accept_proposal();
  likelihood.set_coefficients(intercept_of(theta), slopes_of(theta));
  loglik = proposed;
  return true;
}

// Adds c to every effect of one kind and takes `uses` c (2 for a sociality effect,
// which enters every dyad twice) off the intercept, which leaves every predictor
// as it was: the direction in which the effects' mean and the intercept trade off.
// c is drawn from the normal the priors of the effects and the intercept give along
// that line, so the move is a Gibbs step on the line but for rounding, which the
// likelihood of the moved state corrects in an acceptance test. Per kind one normal,
// then one uniform; O(n^2 (d + p)).
void Chain::effect_shift_step() {
  const double uses = effects.kinds == 1 ? 2.0 : 1.0;
  const double tau2 = priors.beta_sd * priors.beta_sd;
  for (int kind = 0; kind < effects.kinds; ++kind) {
    double* a = effects.block(kind, n);
    const double v = effects.variances[static_cast<std::size_t>(kind)];
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum = sum + a[i];
    const double precision = n / v + (uses * uses) / tau2;
    const double linear = -sum / v + (uses * (theta[0] - priors.beta_mean)) / tau2;
    const double c = host::normal_draw(linear / precision, 1.0 / std::sqrt(precision));
    const double old_intercept = theta[0];
    const double new_intercept = old_intercept - uses * c;
    effects.saved.assign(a, a + n);
    for (int i = 0; i < n; ++i) a[i] = a[i] + c;
    const double proposed = cache != nullptr
                                ? cache->propose(Z.rows(), new_intercept, nullptr)
                                : likelihood.full_at_intercept(Z.rows(), new_intercept);
    const double u = host::uniform_draw(0.0, 1.0);
    if (!(std::log(u) < proposed - loglik)) {
      std::copy(effects.saved.begin(), effects.saved.end(), a);
      continue;
    }
    if (cache != nullptr) cache->accept_proposal();
    theta[0] = new_intercept;
    likelihood.set_coefficients(intercept_of(theta), slopes_of(theta));
    loglik = proposed;
  }
}

}  // namespace kv::engine
