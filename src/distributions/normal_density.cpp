// Spherical mixture-component and bivariate normal log densities.
#include <algorithm>
#include <limits>

#include "distributions/distributions.h"

namespace {

// The same density for a covariance whose determinant underflows or overflows
// (entries near 1e-160 or 1e160): with S = c S', det S = c^2 det S' and the quadratic
// form is Q' / c, for c the power of two nearest the largest entry, so S' is exact.
double rescaled_log_density(int count, const double* S, double d1, double d2) {
  const double largest = std::max({std::fabs(S[0]), std::fabs(S[1]), std::fabs(S[3])});
  if (!(largest > 0.0) || !std::isfinite(largest))
    return std::numeric_limits<double>::quiet_NaN();
  const int e = std::ilogb(largest);
  const double s0 = std::scalbn(S[0], -e), s1 = std::scalbn(S[1], -e),
               s3 = std::scalbn(S[3], -e);
  const double det = s0 * s3 - s1 * s1;
  const double Q = (d1 * (s3 * d1 - s1 * d2) / det + d2 * (s0 * d2 - s1 * d1) / det) /
                   std::scalbn(1.0, e);
  const double log_det = std::log(det) + 2.0 * e * std::log(2.0);
  const double N = count * std::log(kv::distributions::kTwoPi) + log_det;
  return -0.5 * (N + Q);
}

// log det enters with a plus sign: -0.5 (count log 2pi + log det + Q) is the true
// bivariate normal log density for count = 2.
double bivariate_log_density(int count, const double* a, const double* S,
                             const double* b) {
  const double det = S[0] * S[3] - S[1] * S[1];
  const double d1 = b[0] - a[0];
  const double d2 = b[1] - a[1];
  if (det == 0.0 || !std::isfinite(det)) return rescaled_log_density(count, S, d1, d2);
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
