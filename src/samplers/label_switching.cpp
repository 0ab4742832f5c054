// Relabelling of stored mixture draws: per draw, the candidate label permutation
// whose component densities are closest, in Kullback-Leibler cost, to a target.
#include <cmath>

#include "distributions/distributions.h"
#include "linalg/linalg.h"
#include "samplers/samplers.h"

// Cost O(S n G (d + P)): a node's density under a component does not depend on the
// permutation, so each draw evaluates the n G densities once and every permutation
// only re-pairs them with the target.
KV_EXPORT void klswitch(int dim, int node_count, int draw_count, int group_count,
                        int perm_count, double* Z_samples, double* mu_samples,
                        double* var_samples, double* Q, int* perms, int* best_perm) {
  const int d = dim, n = node_count, S = draw_count, G = group_count, P = perm_count;
  if (S <= 0 || P <= 0) return;
  const std::size_t Su = static_cast<std::size_t>(S), Pu = static_cast<std::size_t>(P);
  // A negative node or group count sums no terms, like a zero one: every cost is 0.0
  // and the first permutation wins.
  const std::size_t nu = n > 0 ? static_cast<std::size_t>(n) : 0;
  const std::size_t Gu = G > 0 ? static_cast<std::size_t>(G) : 0;
  const std::size_t du = d > 0 ? static_cast<std::size_t>(d) : 0;
  std::vector<double> density = kv::linalg::dzeros(nu * Gu);
  std::vector<double> log_density = kv::linalg::dzeros(nu * Gu);
  kv::host::InterruptPoller poll;
  for (std::size_t s = 0; s < Su; ++s) {
    poll.step(static_cast<double>(nu * Gu) * (du + 1) + 1.0);
    const double* z = Z_samples + s * nu * du;
    const double* means = mu_samples + s * Gu * du;
    for (std::size_t k = 0; k < nu; ++k)
      for (std::size_t r = 0; r < Gu; ++r) {
        const double v = var_samples[s + r * Su];
        double q2 = 0.0;
        for (std::size_t m = 0; m < du; ++m) {
          const double diff = z[k + m * nu] - means[r + m * Gu];
          q2 = q2 + diff * diff;
        }
        log_density[k * Gu + r] =
            -0.5 * d * std::log(kv::distributions::kTwoPi * v) + q2 / (-2.0 * v);
        density[k * Gu + r] = std::exp(log_density[k * Gu + r]);
      }
    double best = 10000000.0;
    for (std::size_t j = 0; j < Pu; ++j) {
      poll.step(static_cast<double>(nu * Gu));
      double cost = 0.0;
      for (std::size_t k = 0; k < nu; ++k)
        for (std::size_t l = 0; l < Gu; ++l) {
          const std::size_t r = static_cast<std::size_t>(perms[j + l * Pu] - 1);
          const double p = density[k * Gu + r];
          // A density that underflows to 0 would make 0 * log(0) NaN; on the log
          // scale its term is 0 * (log p - log Q), the limit 0 where both are finite.
          const double term =
              p != 0.0 ? p * std::log(p / Q[k + l * nu])
                       : p * (log_density[k * Gu + r] - std::log(Q[k + l * nu]));
          cost = cost + term;
        }
      if (best > cost) {
        best = cost;
        best_perm[s] = static_cast<int>(j);
      }
    }
  }
}

KV_EXPORT void call_klswitch(int* dim, int* node_count, int* draw_count, int* group_count,
                             int* perm_count, double* Z_samples, double* mu_samples,
                             double* var_samples, double* Q, int* perms, int* best_perm) {
  kv::host::guarded("call_klswitch", [&] {
    // Permutation entries index the components; one outside 1..G would read past them.
    const long entries = static_cast<long>(*perm_count) * *group_count;
    for (long e = 0; e < entries; ++e)
      if (perms[e] < 1 || perms[e] > *group_count)
        throw kv::host::Error(
            "every entry of 'perms' must lie between 1 and the group count");
    klswitch(*dim, *node_count, *draw_count, *group_count, *perm_count, Z_samples,
             mu_samples, var_samples, Q, perms, best_perm);
  });
}
