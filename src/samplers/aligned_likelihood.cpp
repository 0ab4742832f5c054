// Log-likelihood of the intercept-only latent position model, exact or over a
// random sample of dyads drawn with replacement.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "samplers/aligned_model.h"
#include "samplers/dyad_terms.h"
#include "samplers/latent_model.h"
#include "samplers/samplers.h"

namespace kv::samplers {

std::int64_t unordered_dyad_count(int node_count) {
  const std::int64_t g = node_count;
  return g * (g - 1) / 2;
}

namespace {

// Pairs per pass of the exact sum: bounds its term storage at 1 MB.
constexpr std::size_t kPassPairs = 131072;

// One uniform: an ordered pair of distinct nodes, uniform over the g(g - 1) pairs.
void draw_dyad(int node_count, int* i, int* j) {
  const int g = node_count;
  const double u = host::uniform_draw(0.0, 1.0);
  const double x = u * static_cast<double>(static_cast<std::int64_t>(g) * (g - 1));
  int row = static_cast<int>(std::floor(x / (g - 1)));
  int col = static_cast<int>(
      std::floor(x - static_cast<double>(static_cast<std::int64_t>(g - 1) * row)));
  // x just below a multiple of g - 1 can make the quotient round up to that
  // multiple; the pair then belongs to the previous row, at its last column.
  if (col < 0) {
    row = row - 1;
    col = static_cast<int>(
        std::floor(x - static_cast<double>(static_cast<std::int64_t>(g - 1) * row)));
  }
  *i = row;
  *j = col >= row ? col + 1 : col;
}

// Sum over the edge list of b - delta(h, t), in list order, from 0.0.
double edge_sum(const int* heads, const int* tails, int edge_count, double* const* Z,
                int d, double b) {
  double sum = 0.0;
  for (int e = 0; e < edge_count; ++e)
    sum = sum + (b - distance(Z, d, heads[e], tails[e]));
  return sum;
}

// One sampled dyad's term added to a sampled sum, as loglike_yplot adds it.
inline double add_sampled(double sampled, double term, bool directed) {
  return directed ? sampled + -2.0 * term : sampled - term;
}

// The m dyads of one sample in blocks of at most kSoftplusBlock, each block's
// uniforms drawn in order before visit(rows, columns, count) forms its terms; the
// stream is that of one dyad after the other, since nothing else draws in between.
template <class Visit>
void visit_sample(int node_count, int m, Visit&& visit) {
  host::InterruptPoller poll;
  int rows[kSoftplusBlock], cols[kSoftplusBlock];
  for (int s0 = 0; s0 < m; s0 += static_cast<int>(kSoftplusBlock)) {
    const int count = std::min(static_cast<int>(kSoftplusBlock), m - s0);
    for (int q = 0; q < count; ++q) draw_dyad(node_count, &rows[q], &cols[q]);
    visit(rows, cols, count);
    poll.step(20.0 * count);
  }
}

// Adds the terms of a block to its sampled sum, in sample order.
double add_block(double sampled, const double* terms, int count, bool twice) {
  for (int q = 0; q < count; ++q) sampled = add_sampled(sampled, terms[q], twice);
  return sampled;
}

}  // namespace

double sampled_sum(int node_count, double* const* Z, int dim, double b, int directed,
                   int dyad_sample_size) {
  const bool twice = directed == 1;
  double sampled = 0.0;
  double x[kSoftplusBlock], t[kSoftplusBlock];
  visit_sample(node_count, dyad_sample_size, [&](const int* i, const int* j, int count) {
    for (int q = 0; q < count; ++q) x[q] = b - distance(Z, dim, i[q], j[q]);
    softplus_block(x, t, static_cast<std::size_t>(count));
    sampled = add_block(sampled, t, count, twice);
  });
  return sampled;
}

SampledPair score_positions_on_sample(const int* heads, const int* tails, int edge_count,
                                      int node_count, double* const* Z,
                                      double* const* Z_new, int dim, double b,
                                      int directed, int dyad_sample_size) {
  const int d = dim;
  const bool twice = directed == 1;
  double sampled = 0.0, sampled_new = 0.0;
  double x[kSoftplusBlock], t[kSoftplusBlock];
  visit_sample(node_count, dyad_sample_size, [&](const int* i, const int* j, int count) {
    const std::size_t c = static_cast<std::size_t>(count);
    for (int q = 0; q < count; ++q) x[q] = b - distance(Z, d, i[q], j[q]);
    softplus_block(x, t, c);
    sampled = add_block(sampled, t, count, twice);
    for (int q = 0; q < count; ++q) x[q] = b - distance(Z_new, d, i[q], j[q]);
    softplus_block(x, t, c);
    sampled_new = add_block(sampled_new, t, count, twice);
  });
  const double f = static_cast<double>(unordered_dyad_count(node_count)) /
                   static_cast<double>(dyad_sample_size);
  return {edge_sum(heads, tails, edge_count, Z, d, b) + f * sampled,
          edge_sum(heads, tails, edge_count, Z_new, d, b) + f * sampled_new};
}

SampledPair score_intercepts_on_sample(const int* heads, const int* tails, int edge_count,
                                       int node_count, double* const* Z, int dim,
                                       double b, double b_new, int directed,
                                       int dyad_sample_size) {
  const int d = dim;
  const bool twice = directed == 1;
  double sampled = 0.0, sampled_new = 0.0;
  double delta[kSoftplusBlock], x[kSoftplusBlock], t[kSoftplusBlock];
  visit_sample(node_count, dyad_sample_size, [&](const int* i, const int* j, int count) {
    const std::size_t c = static_cast<std::size_t>(count);
    for (int q = 0; q < count; ++q) delta[q] = distance(Z, d, i[q], j[q]);
    for (int q = 0; q < count; ++q) x[q] = b - delta[q];
    softplus_block(x, t, c);
    sampled = add_block(sampled, t, count, twice);
    for (int q = 0; q < count; ++q) x[q] = b_new - delta[q];
    softplus_block(x, t, c);
    sampled_new = add_block(sampled_new, t, count, twice);
  });
  const double f = static_cast<double>(unordered_dyad_count(node_count)) /
                   static_cast<double>(dyad_sample_size);
  return {edge_sum(heads, tails, edge_count, Z, d, b) + f * sampled,
          edge_sum(heads, tails, edge_count, Z, d, b_new) + f * sampled_new};
}

}  // namespace kv::samplers

// Cost O(E d + m d) when subsampling, O(E d + g^2 d / 2) when exact.
KV_EXPORT double loglike_yplot(int* heads, int* tails, int edge_count, int node_count,
                               double** Z, int dim, double* beta, int directed,
                               int dyad_sample_size) {
  using kv::samplers::distance;
  using kv::samplers::softplus;
  const int g = node_count, d = dim, m = dyad_sample_size;
  const double b = beta[0];
  double sum = 0.0;
  for (int e = 0; e < edge_count; ++e)
    sum = sum + (b - distance(Z, d, heads[e], tails[e]));

  const std::int64_t D = kv::samplers::unordered_dyad_count(g);
  const double f = static_cast<double>(D) / static_cast<double>(m);
  if (D > m) {
    // The sampled terms are summed apart and scaled by D / m, so the value is an
    // unbiased estimate of the full log-likelihood.
    sum = sum + f * kv::samplers::sampled_sum(g, Z, d, b, directed, m);
    return sum;
  }
  // Exact: every pair once. Adding -2 times a term is subtracting twice the term, to
  // the bit, so both flags share the subtracting sum.
  const bool twice_the_term = directed == 1;
  kv::linalg::UnsetDoubles terms;
  return kv::samplers::subtract_row_terms(
      sum, g, 1, false, kv::samplers::kPassPairs, terms,
      [&](int r0, int r1, std::size_t, double* out) {
        double x[kv::samplers::kSoftplusBlock];
        std::size_t q = 0, filled = 0;
        auto flush = [&] {
          kv::samplers::softplus_block(x, out + q, filled);
          if (twice_the_term)
            for (std::size_t k = 0; k < filled; ++k) out[q + k] = 2.0 * out[q + k];
          q += filled;
          filled = 0;
        };
        for (int i = r0; i < r1; ++i)
          for (int j = 0; j < i; ++j) {
            x[filled++] = b - distance(Z, d, i, j);
            if (filled == kv::samplers::kSoftplusBlock) flush();
          }
        flush();
      });
}
