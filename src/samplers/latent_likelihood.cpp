// Log-likelihood of the latent position model: the exported loglike_y, the negated
// distance matrices, and the streamed and cached evaluators the samplers use.
#include <algorithm>

#include "samplers/latent_model.h"
#include "samplers/samplers.h"

namespace kv::samplers {

namespace {

// Pairs per streamed block: large enough to amortise the block set-up, small
// enough that the block's tables stay in cache.
constexpr std::size_t kPairsPerBlock = 131072;

// Above this the chain streams instead of keeping whole pair tables.
constexpr std::size_t kMaxCacheBytes = std::size_t{512} << 20;

std::size_t pair_count(int node_count) {
  return node_count > 1 ? pair_index(node_count, 0) : 0;
}

}  // namespace

double edge_term(const LatentData& data, double* const* Z, const double* beta) {
  double sum = 0.0;
  for (int e = 0; e < data.edge_count; ++e) {
    int h = data.heads[e], t = data.tails[e];
    sum = sum + (predictor(data, beta, h, t) - distance(Z, data.dim, h, t));
  }
  return sum;
}

void fill_distances(double* const* Z, int dim, int row_begin, int row_end, double* out) {
  std::size_t q = 0;
  for (int i = row_begin; i < row_end; ++i)
    for (int j = 0; j < i; ++j) out[q++] = distance(Z, dim, i, j);
}

void fill_predictors(const LatentData& data, const double* beta, int row_begin,
                     int row_end, double* lower, double* upper) {
  const std::size_t first = pair_index(row_begin, 0);
  const int p = data.covariate_count;
  // Covariates innermost per row, so each row's slice of the table stays in cache
  // while every coefficient adds into it (k ascending for every element).
  for (int i = row_begin; i < row_end; ++i) {
    double* out = lower + (pair_index(i, 0) - first);
    std::fill(out, out + i, 0.0);
    for (int k = 0; k < p; ++k) {
      const double b = beta[k];
      const double* row = data.X[k][i];
      for (int j = 0; j < i; ++j) out[j] = out[j] + b * row[j];
    }
  }
  if (!data.directed) return;
  // eta(j, i) for j < i lives in row j of each covariate: read that row's slice
  // [row_begin, row_end) contiguously instead of walking a column.
  std::fill(upper, upper + (pair_index(row_end, 0) - first), 0.0);
  for (int j = 0; j + 1 < row_end; ++j) {
    const int from = std::max(row_begin, j + 1);
    for (int k = 0; k < p; ++k) {
      const double b = beta[k];
      const double* row = data.X[k][j];
      for (int i = from; i < row_end; ++i) {
        double& slot = upper[pair_index(i, j) - first];
        slot = slot + b * row[i];
      }
    }
  }
}

double subtract_dyad_terms(double sum, std::size_t count, const double* lower,
                           const double* upper, const double* dist, bool directed) {
  if (lower == nullptr) {
    if (directed) {
      for (std::size_t q = 0; q < count; ++q) {
        sum = sum - softplus(0.0 - dist[q]);
        sum = sum - softplus(0.0 - dist[q]);
      }
    } else {
      for (std::size_t q = 0; q < count; ++q) sum = sum - softplus(0.0 - dist[q]);
    }
    return sum;
  }
  if (directed) {
    for (std::size_t q = 0; q < count; ++q) {
      sum = sum - softplus(lower[q] - dist[q]);
      sum = sum - softplus(upper[q] - dist[q]);
    }
  } else {
    for (std::size_t q = 0; q < count; ++q) sum = sum - softplus(lower[q] - dist[q]);
  }
  return sum;
}

double latent_loglik(const LatentData& data, double* const* Z, const double* beta) {
  double sum = edge_term(data, Z, beta);
  const int g = data.node_count;
  if (g < 2) return sum;
  const int rows_per_block = static_cast<int>(std::clamp<std::size_t>(
      kPairsPerBlock / static_cast<std::size_t>(g), 1, static_cast<std::size_t>(g)));
  const std::size_t capacity = static_cast<std::size_t>(rows_per_block) * g;
  const bool covariates = data.covariate_count > 0;
  std::vector<double> dist = linalg::dzeros(capacity);
  std::vector<double> lower = linalg::dzeros(covariates ? capacity : 0);
  std::vector<double> upper = linalg::dzeros(covariates && data.directed ? capacity : 0);
  for (int begin = 1; begin < g; begin += rows_per_block) {
    int end = std::min(g, begin + rows_per_block);
    fill_distances(Z, data.dim, begin, end, dist.data());
    if (covariates) fill_predictors(data, beta, begin, end, lower.data(), upper.data());
    sum = subtract_dyad_terms(sum, pair_index(end, 0) - pair_index(begin, 0),
                              covariates ? lower.data() : nullptr, upper.data(),
                              dist.data(), data.directed);
  }
  return sum;
}

CachedLikelihood::CachedLikelihood(const LatentData& data, double* const* Z,
                                   const double* beta)
    : data_(data) {
  const std::size_t pairs = pair_count(data.node_count);
  const bool covariates = data.covariate_count > 0;
  const std::size_t tables = 2 + (covariates ? (data.directed ? 4 : 2) : 0);
  if (pairs == 0 || pairs > kMaxCacheBytes / (tables * sizeof(double))) return;
  cached_ = true;
  dist_ = linalg::dzeros(pairs);
  dist_proposal_ = linalg::dzeros(pairs);
  fill_distances(Z, data.dim, 1, data.node_count, dist_.data());
  if (!covariates) return;
  std::size_t upper_size = data.directed ? pairs : 0;
  lower_ = linalg::dzeros(pairs);
  lower_proposal_ = linalg::dzeros(pairs);
  upper_ = linalg::dzeros(upper_size);
  upper_proposal_ = linalg::dzeros(upper_size);
  fill_predictors(data, beta, 1, data.node_count, lower_.data(), upper_.data());
}

double CachedLikelihood::evaluate(double* const* Z, const double* beta,
                                  const std::vector<double>& dist,
                                  const std::vector<double>& lower,
                                  const std::vector<double>& upper) {
  double sum = edge_term(data_, Z, beta);
  return subtract_dyad_terms(sum, dist.size(),
                             data_.covariate_count > 0 ? lower.data() : nullptr,
                             upper.data(), dist.data(), data_.directed);
}

double CachedLikelihood::with_positions(double* const* Z_new, const double* beta) {
  if (!cached_) return latent_loglik(data_, Z_new, beta);
  fill_distances(Z_new, data_.dim, 1, data_.node_count, dist_proposal_.data());
  return evaluate(Z_new, beta, dist_proposal_, lower_, upper_);
}

double CachedLikelihood::with_coefficients(double* const* Z, const double* beta_new) {
  if (!cached_) return latent_loglik(data_, Z, beta_new);
  if (data_.covariate_count > 0)
    fill_predictors(data_, beta_new, 1, data_.node_count, lower_proposal_.data(),
                    upper_proposal_.data());
  return evaluate(Z, beta_new, dist_, lower_proposal_, upper_proposal_);
}

void CachedLikelihood::accept_positions() {
  if (cached_) dist_.swap(dist_proposal_);
}

void CachedLikelihood::accept_coefficients() {
  if (!cached_) return;
  lower_.swap(lower_proposal_);
  upper_.swap(upper_proposal_);
}

}  // namespace kv::samplers

using kv::samplers::LatentData;

KV_EXPORT double loglike_y(int* heads, int* tails, int edge_count, int node_count, double** Z,
                           int dim, double* beta, int covariate_count, int directed,
                           double*** X) {
  LatentData data{heads, tails, edge_count, node_count, dim, covariate_count, directed == 1, X};
  return kv::samplers::latent_loglik(data, Z, beta);
}

namespace {
void negated_distances(double** Z, int node_count, int dim, double** D) {
  for (int i = 0; i + 1 < node_count; ++i)
    for (int j = i + 1; j < node_count; ++j) {
      D[i][j] = -kv::samplers::distance(Z, dim, i, j);
      D[j][i] = D[i][j];
    }
}
}  // namespace

KV_EXPORT void neg_dist_Z(double** Z, int node_count, int dim, double** D) {
  negated_distances(Z, node_count, dim, D);
}

KV_EXPORT void neg_dist_Z2(double** Z, int node_count, int dim, double** D) {
  negated_distances(Z, node_count, dim, D);
}
