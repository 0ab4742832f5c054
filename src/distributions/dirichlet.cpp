// Dirichlet draws by normalised gamma variates, and their host entry point.
#include "distributions/distributions.h"
#include "linalg/linalg.h"

KV_EXPORT void rdirich(int n, double* alpha) {
  if (n <= 0) return;
  std::vector<double> y = kv::linalg::dzeros(static_cast<std::size_t>(n));
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    y[i] = kv::host::gamma_draw(alpha[i], 1.0);
    sum = sum + y[i];
  }
  for (int i = 0; i < n; ++i) alpha[i] = y[i] / sum;
}

KV_EXPORT void dirichlet_wrapper(int* n, double* alpha) {
  kv::host::guarded("dirichlet_wrapper", [&] {
    kv::host::RngScope rng;
    rdirich(*n, alpha);
  });
}
