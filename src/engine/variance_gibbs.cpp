// The conjugate Gibbs steps of the latent position model chain's variances.
#include "engine/chain.h"

namespace kv::engine {

double squared_deviation(const linalg::Matrix& Z, double mean) {
  double sum = 0.0;
  for (int i = 0; i < Z.nrow(); ++i)
    for (int m = 0; m < Z.ncol(); ++m) {
      const double diff = Z[i][m] - mean;
      sum = sum + diff * diff;
    }
  return sum;
}

// The conjugate update of the position variance: one gamma draw.
void Chain::variance_step() {
  if (!priors.learn_variance) return;
  const double shape = priors.variance_shape + 0.5 * (static_cast<double>(n) * d);
  const double rate = priors.variance_rate + 0.5 * squared_deviation(Z, priors.z_mean);
  variance = 1.0 / host::gamma_draw(shape, 1.0 / rate);
}

// The conjugate update of each effect variance: one gamma draw per kind.
void Chain::effect_variance_step() {
  for (int kind = 0; kind < effects.kinds; ++kind) {
    const double* a = effects.block(kind, n);
    double ss = 0.0;
    for (int i = 0; i < n; ++i) ss = ss + a[i] * a[i];
    const double shape = effects.shape + 0.5 * n;
    const double rate = effects.rate + 0.5 * ss;
    effects.variances[static_cast<std::size_t>(kind)] =
        1.0 / host::gamma_draw(shape, 1.0 / rate);
  }
}

// The normal family's precision, then every term rescored at it (a pass over the
// dyads, as a coefficient proposal costs).
void Chain::residual_step() {
  if (residual == nullptr) return;
  draw_precision(*residual, residual_shape, residual_rate, loglik,
                 static_cast<double>(likelihood.network().observed_dyad_count()));
  if (cache != nullptr) {
    loglik = cache->propose(Z.rows(), likelihood.intercept(), nullptr);
    cache->accept_proposal();
  } else {
    loglik = likelihood.full(Z.rows());
  }
}

}  // namespace kv::engine
