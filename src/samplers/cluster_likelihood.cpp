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
  // In slices of rows, polling between them: the table can take seconds to fill.
  host::InterruptPoller poll;
  for (int r0 = 1; r0 < n;) {
    int r1 = r0 + 1;
    while (r1 < n && pair_index(r1, 0) - pair_index(r0, 0) < kChunkPairs * 256) ++r1;
    const std::size_t offset = pair_index(r0, 0);
    fill_predictors(data, beta, r0, r1, lower_.data() + offset,
                    data.directed ? upper_.data() + offset : upper_.data());
    poll.step(static_cast<double>(pair_index(r1, 0) - offset) *
              (data.covariate_count + 1.0));
    r0 = r1;
  }
}

namespace {

// The log target's parts that every scoring shares.
struct ClusterTarget {
  const LatentData& data;
  double* const* Z;
  const double* beta;
  const ClusterParams& cluster;
  bool tabled;  // the predictors come from `predictors`
  const PairPredictors* predictors;
  ClusterScratch& s;

  double beta_dist() const { return beta[data.covariate_count]; }
  bool covariates() const { return data.covariate_count > 0; }
  int per_pair() const { return terms_per_pair(covariates(), data.directed); }
  bool twice() const { return !covariates() && data.directed; }

  double edge_value(int e) const {
    const int h = data.heads[e], t = data.tails[e];
    return predictor(data, beta, h, t) - beta_dist() * distance(Z, data.dim, h, t);
  }
  double density(int i) const {
    return distributions::spherical_log_density(data.dim, cluster.group_count,
                                                cluster.memberships[i] - 1, cluster.mu,
                                                cluster.sigma2, Z[i]);
  }

  // Working storage for `pairs` pairs of a pass.
  void reserve(std::size_t pairs) {
    s.dist.ensure(pairs);
    if (covariates() && !tabled) {
      s.lower.ensure(pairs);
      if (data.directed) s.upper.ensure(pairs);
    }
  }

  // The terms of the rows [r0, r1), whose first pair is `offset` pairs into the pass,
  // written to out as pair_terms orders them. Any thread.
  void pair_values(int r0, int r1, std::size_t offset, double* out) const {
    const std::size_t first = pair_index(r0, 0);
    const std::size_t count = pair_index(r1, 0) - first;
    double* dist = s.dist.data() + offset;
    fill_distances(Z, data.dim, r0, r1, dist);
    const double* lo = nullptr;
    const double* up = nullptr;
    if (tabled) {
      lo = predictors->lower() + first;
      up = data.directed ? predictors->upper() + first : nullptr;
    } else if (covariates()) {
      double* lower = s.lower.data() + offset;
      double* upper = data.directed ? s.upper.data() + offset : nullptr;
      fill_predictors(data, beta, r0, r1, lower, upper);
      lo = lower;
      up = upper;
    }
    // The dyad's log-odds are eta - beta_dist * delta.
    scaled_pair_terms(lo, up, beta_dist(), dist, count, data.directed, out);
  }
};

// Items per chunk of edge values or node densities.
constexpr int kChunkItems = 1024;

// The whole target in one job on the pool when its pairs fit one pass: workers form
// the edge values, the pair terms and the node densities; the calling thread adds
// them in the serial order, chunk by chunk, while later chunks are still computed.
double one_pass_loglik(ClusterTarget& target, std::vector<ClusterPiece>& pieces,
                       std::vector<int>& bounds, const ScoringLead& lead) {
  const LatentData& data = target.data;
  const int n = data.node_count, edges = data.edge_count;
  const std::size_t per = static_cast<std::size_t>(target.per_pair());
  const std::size_t pairs = n >= 2 ? pair_index(n, 0) : 0;
  target.reserve(pairs);
  const std::size_t pair_start = static_cast<std::size_t>(edges);
  const std::size_t node_start = pair_start + pairs * per;
  target.s.terms.ensure(node_start + static_cast<std::size_t>(n));
  double* values = target.s.terms.data();

  pieces.clear();
  for (int e = 0; e < edges; e += kChunkItems)
    pieces.push_back({ClusterPiece::kEdges, e, std::min(edges, e + kChunkItems)});
  if (n >= 2) {
    row_chunk_bounds(1, n, bounds);
    for (std::size_t c = 0; c + 1 < bounds.size(); ++c)
      pieces.push_back({ClusterPiece::kRows, bounds[c], bounds[c + 1]});
  }
  for (int i = 0; i < n; i += kChunkItems)
    pieces.push_back({ClusterPiece::kNodes, i, std::min(n, i + kChunkItems)});

  const bool twice = target.twice();
  double sum = 0.0;
  host::InterruptPoller poll;
  host::parallel_chunks(
      pieces.size(), 1,
      [&](std::size_t b, std::size_t e) {
        for (std::size_t c = b; c < e; ++c) {
          const ClusterPiece& piece = pieces[c];
          switch (piece.kind) {
            case ClusterPiece::kEdges:
              for (int k = piece.begin; k < piece.end; ++k)
                values[k] = target.edge_value(k);
              break;
            case ClusterPiece::kRows: {
              const std::size_t offset = pair_index(piece.begin, 0);
              target.pair_values(piece.begin, piece.end, offset,
                                 values + pair_start + offset * per);
              break;
            }
            case ClusterPiece::kNodes:
              for (int i = piece.begin; i < piece.end; ++i)
                values[node_start + i] = target.density(i);
              break;
          }
        }
      },
      [&](std::size_t b, std::size_t e) {
        for (std::size_t c = b; c < e; ++c) {
          const ClusterPiece& piece = pieces[c];
          switch (piece.kind) {
            case ClusterPiece::kEdges:
              for (int k = piece.begin; k < piece.end; ++k) sum = sum + values[k];
              break;
            case ClusterPiece::kRows: {
              const std::size_t first = pair_index(piece.begin, 0);
              sum = subtract_terms(sum, values + pair_start + first * per,
                                   (pair_index(piece.end, 0) - first) * per, twice);
              break;
            }
            case ClusterPiece::kNodes:
              for (int i = piece.begin; i < piece.end; ++i)
                sum = sum + values[node_start + i];
              break;
          }
        }
        poll.step(static_cast<double>(e - b) * kChunkPairs);
      },
      [&] { lead(); });
  return sum;
}

}  // namespace

double cluster_loglik(const LatentData& data, double* const* Z, const double* beta,
                      const ClusterParams& cluster, const PairPredictors* predictors,
                      ClusterScratch* scratch) {
  return cluster_loglik(data, Z, beta, cluster, predictors, scratch, {nullptr, nullptr});
}

double cluster_loglik(const LatentData& data, double* const* Z, const double* beta,
                      const ClusterParams& cluster, const PairPredictors* predictors,
                      ClusterScratch* scratch, const ScoringLead& lead) {
  ClusterScratch local;
  const bool tabled =
      data.covariate_count > 0 && predictors != nullptr && predictors->available();
  ClusterTarget target{
      data, Z, beta, cluster, tabled, predictors, scratch != nullptr ? *scratch : local};
  const int n = data.node_count;
  if (n < 2 || pair_index(n, 0) <= kPairsPerBlock)
    return one_pass_loglik(target, target.s.pieces, target.s.bounds, lead);

  // Larger networks stream their pairs in passes; the edge and node sums, O(n) against
  // the passes' O(n^2), stay on the calling thread, and so does the lead.
  lead();
  double sum = 0.0;
  for (int e = 0; e < data.edge_count; ++e) sum = sum + target.edge_value(e);
  target.reserve(kPairsPerBlock + static_cast<std::size_t>(n));
  sum = subtract_row_terms(sum, n, target.per_pair(), target.twice(), kPairsPerBlock,
                           target.s.terms,
                           [&](int r0, int r1, std::size_t offset, double* out) {
                             target.pair_values(r0, r1, offset, out);
                           });
  for (int i = 0; i < n; ++i) sum = sum + target.density(i);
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
