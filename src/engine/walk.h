// Internal: the pieces both node-wise walks share (the likelihood's and the term
// cache's), so their terms are formed by the same operations and agree to the bit.
#ifndef KORVANE_ENGINE_WALK_H
#define KORVANE_ENGINE_WALK_H

#include <algorithm>
#include <cstddef>

#include "engine/model.h"
#include "samplers/dyad_terms.h"
#include "samplers/latent_model.h"

namespace kv::engine {

// Walks one sorted node list alongside an ascending j: has(j) tells whether j is in
// the list, consuming the entries below it.
class DyadCursor {
 public:
  explicit DyadCursor(NodeList list) : list_(list), at_(list.begin()), end_(list.end()) {}
  // Starts at the first entry not below `from`, for a walk of j from `from` on.
  DyadCursor(NodeList list, int from)
      : list_(list),
        at_(std::lower_bound(list.begin(), list.end(), from)),
        end_(list.end()) {}
  bool has(int j) {
    while (at_ != end_ && *at_ < j) ++at_;
    return at_ != end_ && *at_ == j;
  }
  // After has(j) was true: the entry's value and fixed constant (1 and 0 unvalued).
  double value() const {
    return list_.values_ ? list_.values_[at_ - list_.begin()] : 1.0;
  }
  double fixed() const { return list_.fixed_ ? list_.fixed_[at_ - list_.begin()] : 0.0; }
  // The family's tie part w y eta + c(y) of the entry just found.
  double tie_term(const Family& family, double eta) const {
    return family.tie_term(value(), fixed(), eta);
  }

 private:
  NodeList list_;
  const int* at_;
  const int* end_;
};

// Pairs per pass of a whole-state evaluation: the pass's values (two per pair when
// directed) stay within a few megabytes.
constexpr std::size_t kPassPairs = 131072;

// A node's dyads per chunk when its move is scored on the pool, so only networks of
// more than 512 nodes split a node's dyads. Measured on a sweep with 4 threads: 512
// gave 0.80 of the one-thread time at n = 800 and 0.55 at n = 2000; 256 lost more
// to handing out chunks, 1024 and 2048 split too little.
constexpr std::size_t kNodeChunkDyads = 512;

// delta plus the values of node i's dyads j = 0 .. n - 1, per_pair to a dyad, which
// fill(j_begin, j_end, out) writes at out on any thread; the calling thread adds
// them in j order, so the sum has the serial loop's bits for any thread count.
template <class Fill>
double add_node_values(double delta, int n, int per_pair, std::vector<double>& values,
                       Fill&& fill) {
  const std::size_t per = static_cast<std::size_t>(per_pair);
  if (values.size() < static_cast<std::size_t>(n) * per)
    values.assign(static_cast<std::size_t>(n) * per, 0.0);
  host::parallel_chunks(
      static_cast<std::size_t>(n), kNodeChunkDyads,
      [&](std::size_t b, std::size_t e) {
        fill(static_cast<int>(b), static_cast<int>(e), values.data() + b * per);
      },
      [&](std::size_t b, std::size_t e) {
        for (std::size_t q = b * per; q < e * per; ++q) delta = delta + values[q];
      });
  return delta;
}

// Node i's dyad terms for j in [j_begin, j_end): out[(j - j_begin) stride] for i -> j
// and, when `in` is not null (directed), in[(j - j_begin) stride] for j -> i, each
// (tie ? w y eta + c(y) : 0) - g(eta) of the network's family (family.h) with
// eta = (intercept + covariate(from, to)) - |from - Z[j]| (from: node i's position or
// its proposal) and the engine's kernels (the same bits on every kernel); 0 for a
// masked dyad and for j == i. Safe on any thread. O((j_end - j_begin) (d + p)).
template <class Covariate>
void node_dyad_terms(const NodewiseNetwork& network, int i, int j_begin, int j_end,
                     double intercept, Covariate&& covariate, const double* from,
                     double* const* Z, int dim, double* out, double* in,
                     std::size_t stride) {
  DyadCursor ties_out(network.out(i), j_begin),
      masked_out(network.masked_out(i), j_begin);
  DyadCursor ties_in(network.in(i), j_begin), masked_in(network.masked_in(i), j_begin);
  const host::Kernel kernel = host::current_kernel();
  const Family& family = network.family();
  double eta_out[samplers::kSoftplusBlock], eta_in[samplers::kSoftplusBlock];
  double soft_out[samplers::kSoftplusBlock], soft_in[samplers::kSoftplusBlock];
  double dist[samplers::kSoftplusBlock];
  for (int b = j_begin; b < j_end; b += static_cast<int>(samplers::kSoftplusBlock)) {
    const int e = std::min(j_end, b + static_cast<int>(samplers::kSoftplusBlock));
    const std::size_t count = static_cast<std::size_t>(e - b);
    host::pair_distances(from, Z, dim, b, e, dist);
    if (i >= b && i < e) dist[i - b] = 0.0;
    for (int j = b; j < e; ++j) {
      const std::size_t q = static_cast<std::size_t>(j - b);
      const double d = dist[q];
      eta_out[q] = (intercept + covariate(i, j)) - d;
      if (in != nullptr) eta_in[q] = (intercept + covariate(j, i)) - d;
    }
    family.cumulant_values(kernel, eta_out, soft_out, count);
    if (in != nullptr) family.cumulant_values(kernel, eta_in, soft_in, count);
    for (int j = b; j < e; ++j) {
      const std::size_t q = static_cast<std::size_t>(j - b);
      const std::size_t at = static_cast<std::size_t>(j - j_begin) * stride;
      const bool skip = j == i;
      out[at] = skip || masked_out.has(j)
                    ? 0.0
                    : (ties_out.has(j) ? ties_out.tie_term(family, eta_out[q]) : 0.0) -
                          soft_out[q];
      if (in == nullptr) continue;
      in[at] =
          skip || masked_in.has(j)
              ? 0.0
              : (ties_in.has(j) ? ties_in.tie_term(family, eta_in[q]) : 0.0) - soft_in[q];
    }
  }
}

// The log-likelihood at Z: the terms of every pair (i > j, pair order; i -> j then
// j -> i when directed) formed in ordered chunks on the pool and added on the calling
// thread. A masked dyad's term is +0.0, which leaves the sum (never -0.0) as it is.
// After row i's terms are written, on_row(i, row) runs on the same thread (any).
// O(n^2 (d + p)) with p the covariate's cost.
template <class Covariate, class OnRow>
double sum_pair_terms(const NodewiseNetwork& network, double* const* Z, int dim,
                      double intercept, Covariate&& covariate,
                      std::vector<double>& storage, OnRow&& on_row) {
  const bool directed = network.directed();
  const int per_pair = directed ? 2 : 1;
  double sum = 0.0;
  samplers::ordered_row_pass(
      network.node_count(), per_pair, kPassPairs, storage,
      [&](int r0, int r1, std::size_t, double* out) {
        for (int i = r0; i < r1; ++i) {
          double* row =
              out + (samplers::pair_index(i, 0) - samplers::pair_index(r0, 0)) * per_pair;
          node_dyad_terms(network, i, 0, i, intercept, covariate, Z[i], Z, dim, row,
                          directed ? row + 1 : nullptr,
                          static_cast<std::size_t>(per_pair));
          on_row(i, static_cast<const double*>(row));
        }
      },
      [&](const double* t, std::size_t count) {
        for (std::size_t q = 0; q < count; ++q) sum = sum + t[q];
      });
  return sum;
}

}  // namespace kv::engine

#endif
