// Log-likelihood of the latent position model: the exported loglike_y, the negated
// distance matrices, and the streamed and cached evaluators the samplers use.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "samplers/dyad_terms.h"
#include "samplers/latent_model.h"
#include "samplers/samplers.h"

namespace kv::samplers {

namespace {

// Pairs per streamed block: large enough to amortise the block set-up, small
// enough that the block's tables stay in cache.
constexpr std::size_t kPairsPerBlock = 131072;

// Above this the chain streams instead of keeping whole pair tables.
constexpr std::size_t kMaxCacheBytes = std::size_t{512} << 20;

// The rows before row node_count hold all the pairs, so that row's first index is their number: 4
// nodes give 4 * 3 / 2 = 6. The guard keeps a negative count from being converted to a huge
// unsigned value.
std::size_t pair_count(int node_count) {
  return node_count > 1 ? pair_index(node_count, 0) : 0;
}

}  // namespace

double edge_term(const LatentData& data, double* const* Z, const double* beta) {
  double sum = 0.0;
  for (int e = 0; e < data.edge_count; ++e) {
    int h = data.heads[e], t = data.tails[e];
    // The difference is rounded before it joins the sum. CachedLikelihood::evaluate groups its
    // edge sum the same way, which keeps the cached and streamed results bit-identical. The order
    // h, t matters for the predictor, while the distance is symmetric.
    sum = sum + (predictor(data, beta, h, t) - distance(Z, data.dim, h, t));
  }
  return sum;
}

void fill_distances(double* const* Z, int dim, int row_begin, int row_end, double* out) {
  for (int i = row_begin; i < row_end; ++i) {
    row_distances(Z, dim, i, 0, i, out);
    // Row i holds the i pairs with j < i, so the next row starts i values further on. Hence out
    // must point at the slot of pair (row_begin, 0).
    out += i;
  }
}

// Covariates up to which a predictor is summed in a register.
constexpr int kRegisterCovariates = 4;

void fill_predictors(const LatentData& data, const double* beta, int row_begin,
                     int row_end, double* lower, double* upper) {
  // Both outputs are relative to the first pair of row_begin. With row_begin = 3, first is 3, so
  // pair (4, 1), at index 6 + 1 = 7, goes to slot 4. The upper pointer is used only for directed
  // data and may be null otherwise.
  const std::size_t first = pair_index(row_begin, 0);
  const int p = data.covariate_count;
  auto constant = [&](int k) {
    return data.constant != nullptr ? data.constant[k] : nullptr;
  };
  // A few covariates: each element summed in a register over k ascending, one store.
  if (p <= kRegisterCovariates) {
    const double* rows[kRegisterCovariates];
    double products[kRegisterCovariates];
    for (int i = row_begin; i < row_end; ++i) {
      for (int k = 0; k < p; ++k) {
        const double* c = constant(k);
        // A null row pointer marks a constant covariate, whose product is then taken from
        // products[k] instead of being read per pair.
        rows[k] = c != nullptr ? nullptr : data.X[k][i];
        products[k] = c != nullptr ? beta[k] * *c : 0.0;
      }
      double* out = lower + (pair_index(i, 0) - first);
      for (int j = 0; j < i; ++j) {
        // Starting at 0.0 and adding in k order repeats the roundings of predictor(), which the
        // edge terms use.
        double value = 0.0;
        for (int k = 0; k < p; ++k)
          value = value + (rows[k] != nullptr ? beta[k] * rows[k][j] : products[k]);
        out[j] = value;
      }
    }
  }
  // More: covariates innermost per row, so each row's slice of the table stays in
  // cache while every coefficient adds into it (k ascending for every element).
  for (int i = row_begin; i < row_end && p > kRegisterCovariates; ++i) {
    double* out = lower + (pair_index(i, 0) - first);
    // The table may be unset or hold an earlier proposal, so the row is cleared before the
    // coefficients add into it.
    std::fill(out, out + i, 0.0);
    for (int k = 0; k < p; ++k) {
      const double b = beta[k];
      if (const double* c = constant(k)) {
        const double term = b * *c;
        for (int j = 0; j < i; ++j) out[j] = out[j] + term;
        continue;
      }
      const double* row = data.X[k][i];
      for (int j = 0; j < i; ++j) out[j] = out[j] + b * row[j];
    }
  }
  if (!data.directed) return;
  // eta(j, i) for j < i lives in row j of each covariate: read that row's slice
  // [row_begin, row_end) contiguously instead of walking a column.
  std::fill(upper, upper + (pair_index(row_end, 0) - first), 0.0);
  // Row j serves the pairs (i, j) with i > j, and i ends at row_end - 1, so j stops at row_end -
  // 2. For rows [3, 5), j runs from 0 to 3: j = 0 fills i = 3 and 4, while j = 3 fills only i = 4.
  for (int j = 0; j + 1 < row_end; ++j) {
    const int from = std::max(row_begin, j + 1);
    for (int k = 0; k < p; ++k) {
      const double b = beta[k];
      if (const double* c = constant(k)) {
        const double term = b * *c;
        for (int i = from; i < row_end; ++i) {
          // The writes stride through the pair order, since consecutive i lie in different rows.
          // They still stay within this call's slice, so chunks running on other threads do not
          // overlap it.
          double& slot = upper[pair_index(i, j) - first];
          slot = slot + term;
        }
        continue;
      }
      const double* row = data.X[k][j];
      for (int i = from; i < row_end; ++i) {
        double& slot = upper[pair_index(i, j) - first];
        slot = slot + b * row[i];
      }
    }
  }
}

std::vector<const double*> constant_covariates(const LatentData& data) {
  const int n = data.node_count, p = data.covariate_count;
  std::vector<const double*> constant(static_cast<std::size_t>(std::max(p, 0)), nullptr);
  // With fewer than two nodes there is no entry (1, 0) to compare against, so nothing is marked
  // constant.
  if (n < 2) return constant;
  // Comparing bits rather than values keeps 0.0 and -0.0 apart and lets NaNs with equal bits
  // match, so replacing an entry by the first one cannot change a result.
  auto bits = [](const double& x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  for (int k = 0; k < p; ++k) {
    const double* first = &data.X[k][1][0];
    const std::uint64_t want = bits(*first);
    // Every pair in either direction (the edge list may name a pair either way), and
    // the diagonal entries of self-loop edges.
    bool all_same = true;
    host::InterruptPoller poll;
    for (int i = 0; i < n && all_same; ++i) {
      poll.step(n);
      const double* row = data.X[k][i];
      bool row_same = true;
      // The diagonal is passed over because no pair reads it; self-loop edges are checked
      // separately below. The row is scanned without an early exit, and a mismatch stops the
      // search at the next row.
      for (int j = 0; j < n; ++j) row_same &= j == i || bits(row[j]) == want;
      all_same = row_same;
    }
    for (int e = 0; e < data.edge_count && all_same; ++e) {
      const int h = data.heads[e];
      all_same = h != data.tails[e] || bits(data.X[k][h][h]) == want;
    }
    // The pointer refers into the caller's matrix, so that matrix must outlive the returned vector
    // and stay unchanged while it is in use.
    if (all_same) constant[static_cast<std::size_t>(k)] = first;
  }
  return constant;
}

namespace {

// pair_terms with the distance of pair q given by dist_of(q).
template <class Distance>
void pair_terms_of(const double* lower, const double* upper, Distance&& dist_of,
                   std::size_t count, bool directed, double* out) {
  double x[kSoftplusBlock];
  const bool both = lower != nullptr && directed;
  // Two values per pair halve the pairs that fit in x. For 300 directed pairs with covariates, the
  // blocks hold 128, 128 and 44 pairs, giving 256, 256 and 88 values.
  const std::size_t step = both ? kSoftplusBlock / 2 : kSoftplusBlock;
  for (std::size_t q0 = 0; q0 < count; q0 += step) {
    const std::size_t m = std::min(step, count - q0);
    if (lower == nullptr) {
      for (std::size_t q = 0; q < m; ++q) x[q] = 0.0 - dist_of(q0 + q);
    } else if (both) {
      for (std::size_t q = 0; q < m; ++q) {
        const double dist = dist_of(q0 + q);
        // Lower's value goes before upper's for each pair, because the sum is order-sensitive and
        // the consumer subtracts the values just as they lie.
        x[2 * q] = lower[q0 + q] - dist;
        x[2 * q + 1] = upper[q0 + q] - dist;
      }
    } else {
      for (std::size_t q = 0; q < m; ++q) x[q] = lower[q0 + q] - dist_of(q0 + q);
    }
    const std::size_t values = both ? 2 * m : m;
    softplus_block(x, out + (both ? 2 * q0 : q0), values);
  }
}

}  // namespace

void pair_terms(const double* lower, const double* upper, const double* dist,
                std::size_t count, bool directed, double* out) {
  pair_terms_of(
      lower, upper, [dist](std::size_t q) { return dist[q]; }, count, directed, out);
}

void scaled_pair_terms(const double* lower, const double* upper, double scale,
                       const double* dist, std::size_t count, bool directed,
                       double* out) {
  pair_terms_of(
      lower, upper, [scale, dist](std::size_t q) { return scale * dist[q]; }, count,
      directed, out);
}

double latent_loglik(const LatentData& data, double* const* Z, const double* beta) {
  double sum = edge_term(data, Z, beta);
  const int g = data.node_count;
  if (g < 2) return sum;
  const bool covariates = data.covariate_count > 0;
  // Pass-sized scratch: each row's distances and predictors live only while its
  // terms are formed.
  const std::size_t capacity =
      std::max(kPairsPerBlock, static_cast<std::size_t>(g)) + static_cast<std::size_t>(g);
  // A pass holds at most kPairsPerBlock pairs, or a single longer row of at most g - 1, so this
  // capacity covers either case.
  std::vector<double> dist = linalg::dzeros(capacity);
  std::vector<double> lower = linalg::dzeros(covariates ? capacity : 0);
  std::vector<double> upper = linalg::dzeros(covariates && data.directed ? capacity : 0);
  linalg::UnsetDoubles terms;
  const int per_pair = terms_per_pair(covariates, data.directed);
  const bool twice = !covariates && data.directed;
  return subtract_row_terms(
      sum, g, per_pair, twice, kPairsPerBlock, terms,
      [&](int r0, int r1, std::size_t offset, double* out) {
        // The offset counts pairs from the start of the pass, so concurrent chunks write disjoint
        // slices of the shared scratch and need no lock.
        double* d = dist.data() + offset;
        fill_distances(Z, data.dim, r0, r1, d);
        const std::size_t count = pair_index(r1, 0) - pair_index(r0, 0);
        if (!covariates) {
          pair_terms(nullptr, nullptr, d, count, data.directed, out);
          return;
        }
        double* lo = lower.data() + offset;
        double* up = data.directed ? upper.data() + offset : nullptr;
        fill_predictors(data, beta, r0, r1, lo, up);
        pair_terms(lo, up, d, count, data.directed, out);
      });
}

// The copy of data holds pointers only, so the edge lists and covariates must outlive this object.
CachedLikelihood::CachedLikelihood(const LatentData& data) : data_(data) {
  const std::size_t pairs = pair_count(data.node_count);
  const bool covariates = data.covariate_count > 0;
  const std::size_t tables = 2 + (covariates ? (data.directed ? 4 : 2) : 0);
  // Dividing the limit avoids overflow in the product. With six tables it allows 536870912 / 48 =
  // 11184810 pairs, which is 4730 nodes. Only the pair tables are counted, not the edge tables or
  // terms_. With no pairs, cached_ also stays false and the streaming path handles the call.
  if (pairs == 0 || pairs > kMaxCacheBytes / (tables * sizeof(double))) return;
  cached_ = true;
  pairs_ = pairs;
  const std::size_t edges = static_cast<std::size_t>(data.edge_count);
  edge_dist_ = linalg::dzeros(edges);
  edge_dist_proposal_ = linalg::dzeros(edges);
  edge_eta_ = linalg::dzeros(edges);
  edge_eta_proposal_ = linalg::dzeros(edges);
  dist_.ensure(pairs);
  dist_proposal_.ensure(pairs);
  if (!covariates) return;
  lower_.ensure(pairs);
  lower_proposal_.ensure(pairs);
  if (!data.directed) return;
  upper_.ensure(pairs);
  upper_proposal_.ensure(pairs);
}

double CachedLikelihood::start(double* const* Z, const double* beta) {
  if (!cached_) return latent_loglik(data_, Z, beta);
  return evaluate(Z, beta, Fill::kBoth, {nullptr, nullptr});
}

// Each table pointer selects the proposal copy for the part being changed and the current copy for
// the part kept. When only positions change, beta is not read: the predictors come from the
// current tables, which must therefore belong to that beta. The same holds for Z when only
// coefficients change.
double CachedLikelihood::evaluate(double* const* Z, const double* beta, Fill fill,
                                  const ScoringLead& lead) {
  // edge_term's sum, from the edge tables, on the calling thread with the lead while
  // the workers start on the pairs: the pairs' terms are subtracted after it.
  double* edge_dist =
      (fill == Fill::kPositions ? edge_dist_proposal_ : edge_dist_).data();
  double* edge_eta =
      (fill == Fill::kCoefficients ? edge_eta_proposal_ : edge_eta_).data();
  double sum = 0.0;
  // This runs once, before any pair term is subtracted, so sum holds the full edge sum by then.
  // Both this and the consumer run on the calling thread, so sum needs no synchronisation.
  auto edges_and_lead = [&] {
    lead();
    for (int e = 0; e < data_.edge_count; ++e) {
      const int h = data_.heads[e], t = data_.tails[e];
      if (fill != Fill::kCoefficients) edge_dist[e] = distance(Z, data_.dim, h, t);
      if (fill != Fill::kPositions) edge_eta[e] = predictor(data_, beta, h, t);
      sum = sum + (edge_eta[e] - edge_dist[e]);
    }
  };
  const bool covariates = data_.covariate_count > 0;
  const bool directed = data_.directed;
  const bool twice = !covariates && directed;
  double* dist = (fill == Fill::kPositions ? dist_proposal_ : dist_).data();
  double* lower = (fill == Fill::kCoefficients ? lower_proposal_ : lower_).data();
  double* upper = (fill == Fill::kCoefficients ? upper_proposal_ : upper_).data();
  // Passing pairs_ as the limit puts all rows in one pass, so terms_ grows to hold every pair's
  // terms and is reused by later evaluations.
  ordered_row_pass(
      data_.node_count, terms_per_pair(covariates, directed), pairs_, terms_,
      [&](int r0, int r1, std::size_t, double* out) {
        // The tables span all pairs and are indexed by absolute position, so the pass offset is
        // not needed.
        const std::size_t first = pair_index(r0, 0);
        const std::size_t count = pair_index(r1, 0) - first;
        if (fill != Fill::kCoefficients)
          fill_distances(Z, data_.dim, r0, r1, dist + first);
        if (fill != Fill::kPositions && covariates)
          fill_predictors(data_, beta, r0, r1, lower + first,
                          directed ? upper + first : nullptr);
        pair_terms(covariates ? lower + first : nullptr,
                   directed ? upper + first : nullptr, dist + first, count, directed,
                   out);
      },
      [&](const double* t, std::size_t count) {
        sum = subtract_terms(sum, t, count, twice);
      },
      edges_and_lead);
  return sum;
}

double CachedLikelihood::with_positions(double* const* Z_new, const double* beta,
                                        const ScoringLead& lead) {
  if (cached_) return evaluate(Z_new, beta, Fill::kPositions, lead);
  // The streamed evaluation takes no lead, so the lead runs first, which also keeps its random
  // draws ahead of those the caller makes after the evaluation.
  lead();
  return latent_loglik(data_, Z_new, beta);
}

double CachedLikelihood::with_coefficients(double* const* Z, const double* beta_new,
                                           const ScoringLead& lead) {
  if (cached_) return evaluate(Z, beta_new, Fill::kCoefficients, lead);
  lead();
  return latent_loglik(data_, Z, beta_new);
}

// Call this after with_positions and before another position proposal overwrites the tables. The
// swap makes the proposal current and leaves the old tables as scratch. A rejection needs no call,
// since the current tables were not touched.
void CachedLikelihood::accept_positions() {
  if (!cached_) return;
  std::swap(dist_, dist_proposal_);
  edge_dist_.swap(edge_dist_proposal_);
}

// Predictors have their own proposal tables, so accepting coefficients leaves the distances alone.
// For undirected data the upper tables are unallocated and their swap has no effect.
void CachedLikelihood::accept_coefficients() {
  if (!cached_) return;
  std::swap(lower_, lower_proposal_);
  std::swap(upper_, upper_proposal_);
  edge_eta_.swap(edge_eta_proposal_);
}

}  // namespace kv::samplers

using kv::samplers::LatentData;

KV_EXPORT double loglike_y(int* heads, int* tails, int edge_count, int node_count,
                           double** Z, int dim, double* beta, int covariate_count,
                           int directed, double*** X) {
  // A flag other than 1 selects the undirected sum. The constant member stays null, so every
  // covariate is read from X.
  LatentData data{heads, tails,           edge_count,    node_count,
                  dim,   covariate_count, directed == 1, X};
  return kv::samplers::latent_loglik(data, Z, beta);
}

namespace {
void negated_distances(double** Z, int node_count, int dim, double** D) {
  for (int i = 0; i + 1 < node_count; ++i)
    for (int j = i + 1; j < node_count; ++j) {
      D[i][j] = -kv::samplers::distance(Z, dim, i, j);
      // The distance is symmetric, so one evaluation fills both entries. The diagonal of D is not
      // written and keeps the caller's values.
      D[j][i] = D[i][j];
    }
}
}  // namespace

KV_EXPORT void neg_dist_Z(double** Z, int node_count, int dim, double** D) {
  negated_distances(Z, node_count, dim, D);
}

// This gives the same result as neg_dist_Z; both exported names share one implementation, so a
// change there affects both.
KV_EXPORT void neg_dist_Z2(double** Z, int node_count, int dim, double** D) {
  negated_distances(Z, node_count, dim, D);
}
