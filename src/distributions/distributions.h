// Exported names of the distributions subsystem: normal log-densities, Dirichlet,
// Wishart and inverse-Wishart draws.
#ifndef KORVANE_DISTRIBUTIONS_DISTRIBUTIONS_H
#define KORVANE_DISTRIBUTIONS_DISTRIBUTIONS_H

#include <cmath>

#include "host/host.h"

// Log density of x under component `group` of a spherical normal mixture whose
// means are a group_count x dim column-major block. Allocates nothing.
KV_EXPORT void sdlnorm(int* dim, int group_count, int group, double* means,
                       double* variances, double* x, double* out);
// Bivariate normal log density; S is a column-major 2 x 2 covariance whose entry [2]
// is never read.
KV_EXPORT void mvdlnorm2(int* count, double* a, double* S, double* b, double* out);
KV_EXPORT double call_mvdlnorm2(int count, double* a, double* S, double* b);

// One Dirichlet(alpha) draw written over alpha; inside the caller's RNG scope.
KV_EXPORT void rdirich(int n, double* alpha);
KV_EXPORT void dirichlet_wrapper(int* n, double* alpha);

// One Wishart(df, U^T U) draw into the packed upper triangle W; `work` holds p*p
// doubles. Inside the caller's RNG scope.
KV_EXPORT void WishartRandom(int df, int p, double* U, double* W, double* work);
KV_EXPORT void rwish_wrapper(int* df, int* p, double* U, double* W);
// Inverse-Wishart draws for native callers; they print the draw and its inverse.
KV_EXPORT void riwish_wrapper(int* df, int* p, double* U, double* W, double** Wm,
                              double** Winv, double* work);
KV_EXPORT void call_riwish(int df, int p, double* U, double** A, double** Wm,
                           double** Winv, double* flat, double* work);

namespace kv::distributions {

inline constexpr double kTwoPi = 6.283185307179586;

// The arithmetic of sdlnorm, inlined for the samplers' inner loops.
inline double spherical_log_density(int dim, int group_count, int group,
                                    const double* means, const double* variances,
                                    const double* x) {
  const double v = variances[group];
  double ss = 0.0;
  for (int k = 0; k < dim; ++k) {
    double diff = x[k] - means[group + k * group_count];
    ss = ss + diff * diff;
  }
  return std::log(v * kTwoPi) * (dim * (-0.5)) + ss / (v * (-2.0));
}

}  // namespace kv::distributions

#endif
