// Spherical mixture-component and bivariate normal log densities.
#include "distributions/distributions.h"

namespace {

// log det enters with a plus sign: -0.5 (count log 2pi + log det + Q) is the true
// bivariate normal log density for count = 2.
double bivariate_log_density(int count, const double* a, const double* S,
                             const double* b) {
  const double det = S[0] * S[3] - S[1] * S[1];
  const double d1 = b[0] - a[0];
  const double d2 = b[1] - a[1];
  const double Q =
      d1 * (S[3] * d1 - S[1] * d2) / det + d2 * (S[0] * d2 - S[1] * d1) / det;
  const double N = count * std::log(kv::distributions::kTwoPi) + std::log(det);
  return -0.5 * (N + Q);
}

}  // namespace

KV_EXPORT void sdlnorm(int* dim, int group_count, int group, double* means,
                       double* variances, double* x, double* out) {
  *out = kv::distributions::spherical_log_density(*dim, group_count, group, means,
                                                  variances, x);
}

KV_EXPORT void mvdlnorm2(int* count, double* a, double* S, double* b, double* out) {
  *out = bivariate_log_density(*count, a, S, b);
}

KV_EXPORT double call_mvdlnorm2(int count, double* a, double* S, double* b) {
  return bivariate_log_density(count, a, S, b);
}
