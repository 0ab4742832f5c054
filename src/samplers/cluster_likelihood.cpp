// Log target of the latent position cluster model: the logistic latent distance
// likelihood with a distance coefficient, plus the mixture component densities.
#include <algorithm>

#include "distributions/distributions.h"
#include "samplers/cluster_model.h"
#include "samplers/dyad_terms.h"
#include "samplers/samplers.h"

namespace kv::samplers {

namespace {

// Pairs per streamed block, as in the plain model's evaluator.
constexpr std::size_t kPairsPerBlock = 131072;

// Largest predictor table kept; beyond it every scoring streams its predictors.
constexpr std::size_t kMaxTableBytes = std::size_t{256} << 20;

void grow(std::vector<double>& v, std::size_t size) {
  if (v.size() < size) v.assign(size, 0.0);
}

}  // namespace

PairPredictors::PairPredictors(const LatentData& data, const double* beta) {
  rebuild(data, beta);
}

void PairPredictors::rebuild(const LatentData& data, const double* beta) {
  const int n = data.node_count;
  if (data.covariate_count <= 0 || n < 2) return;
  const std::size_t pairs = pair_index(n, 0);
  const std::size_t tables = data.directed ? 2 : 1;
  if (pairs > kMaxTableBytes / (tables * sizeof(double))) return;
  if (!available_) {
    lower_ = linalg::dzeros(pairs);
    upper_ = linalg::dzeros(data.directed ? pairs : 0);
    available_ = true;
  }
  fill_predictors(data, beta, 1, n, lower_.data(), upper_.data());
}

double cluster_loglik(const LatentData& data, double* const* Z, const double* beta,
                      const ClusterParams& cluster, const PairPredictors* predictors,
                      ClusterScratch* scratch) {
  const int n = data.node_count, d = data.dim, p = data.covariate_count;
  const double beta_dist = beta[p];
  double sum = 0.0;
  for (int e = 0; e < data.edge_count; ++e) {
    int h = data.heads[e], t = data.tails[e];
    sum = sum + (predictor(data, beta, h, t) - beta_dist * distance(Z, d, h, t));
  }
  if (n >= 2) {
    ClusterScratch local;
    ClusterScratch& s = scratch != nullptr ? *scratch : local;
    const bool covariates = p > 0;
    const bool tabled = covariates && predictors != nullptr && predictors->available();
    const bool directed = data.directed;
    const std::size_t capacity =
        std::min(pair_index(n, 0), std::max(kPairsPerBlock, static_cast<std::size_t>(n)));
    grow(s.dist, capacity);
    if (covariates && !tabled) {
      grow(s.lower, capacity);
      if (directed) grow(s.upper, capacity);
    }
    sum = subtract_row_terms(
        sum, n, terms_per_pair(covariates, directed), !covariates && directed,
        kPairsPerBlock, s.terms, [&](int r0, int r1, std::size_t offset, double* out) {
          const std::size_t first = pair_index(r0, 0);
          const std::size_t count = pair_index(r1, 0) - first;
          double* dist = s.dist.data() + offset;
          fill_distances(Z, d, r0, r1, dist);
          // The dyad's log-odds are eta - beta_dist * delta; scaling the distances
          // here lets the plain model's dyad terms form exactly that difference.
          for (std::size_t q = 0; q < count; ++q) dist[q] = beta_dist * dist[q];
          const double* lo = nullptr;
          const double* up = nullptr;
          if (tabled) {
            lo = predictors->lower() + first;
            up = directed ? predictors->upper() + first : nullptr;
          } else if (covariates) {
            double* lower = s.lower.data() + offset;
            double* upper = directed ? s.upper.data() + offset : nullptr;
            fill_predictors(data, beta, r0, r1, lower, upper);
            lo = lower;
            up = upper;
          }
          pair_terms(lo, up, dist, count, directed, out);
        });
  }
  for (int i = 0; i < n; ++i)
    sum = sum + distributions::spherical_log_density(d, cluster.group_count,
                                                     cluster.memberships[i] - 1,
                                                     cluster.mu, cluster.sigma2, Z[i]);
  return sum;
}

}  // namespace kv::samplers

KV_EXPORT double loglike2_y(int* heads, int* tails, int edge_count, int node_count,
                            double** Z, int dim, double* beta, int covariate_count,
                            int directed, double*** X, double* mu, double* sigma2,
                            int* memberships, int group_count) {
  kv::samplers::LatentData data{heads, tails,           edge_count,    node_count,
                                dim,   covariate_count, directed == 1, X};
  kv::samplers::ClusterParams cluster{mu, sigma2, memberships, group_count};
  return kv::samplers::cluster_loglik(data, Z, beta, cluster, nullptr, nullptr);
}
