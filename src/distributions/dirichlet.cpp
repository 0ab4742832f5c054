// Dirichlet draws by normalised gamma variates, and their host entry point.
#include <algorithm>
#include <cmath>
#include <limits>

#include "distributions/distributions.h"
#include "linalg/linalg.h"

namespace {

// log of a Gamma(a, 1) draw that stays finite where the draw itself underflows:
// G(a) = G(a + 1) U^(1/a). One gamma and one uniform.
double log_gamma_draw(double a) {
  const double g = kv::host::gamma_draw(a + 1.0, 1.0);
  const double u = kv::host::unif_rand();
  return std::log(g) + std::log(u) / a;
}

// Redraws the whole vector on the log scale and normalises it there; for the draw
// whose every gamma variate underflowed to 0 (tiny alpha), where y / sum is 0 / 0.
void log_scale_draw(int n, double* alpha, std::vector<double>& y) {
  double top = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) {
    y[i] = log_gamma_draw(alpha[i]);
    top = std::max(top, y[i]);
  }
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum = sum + std::exp(y[i] - top);
  const double log_sum = std::log(sum);
  for (int i = 0; i < n; ++i) alpha[i] = std::exp(y[i] - top - log_sum);
}

}  // namespace

KV_EXPORT void rdirich(int n, double* alpha) {
  if (n <= 0) return;
  std::vector<double> y = kv::linalg::dzeros(static_cast<std::size_t>(n));
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    y[i] = kv::host::gamma_draw(alpha[i], 1.0);
    sum = sum + y[i];
  }
  if (sum == 0.0) {
    log_scale_draw(n, alpha, y);
    return;
  }
  for (int i = 0; i < n; ++i) alpha[i] = y[i] / sum;
}

KV_EXPORT void dirichlet_wrapper(int* n, double* alpha) {
  kv::host::guarded("dirichlet_wrapper", [&] {
    kv::host::RngScope rng;
    rdirich(*n, alpha);
  });
}
