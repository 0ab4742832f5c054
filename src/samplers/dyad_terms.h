// Internal: the dyad sums of the latent space likelihoods, blocked and spread over
// the worker pool. Workers compute the softplus terms of whole rows of pairs; the
// calling thread subtracts them in pair order, so every sum has the bits of the
// plain loop whatever the number of threads.
#ifndef KORVANE_SAMPLERS_DYAD_TERMS_H
#define KORVANE_SAMPLERS_DYAD_TERMS_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "host/host.h"
#include "samplers/latent_model.h"

namespace kv::samplers {

// log(exp(x) + 1.0) of `count` values, all exp calls of the block before its log
// calls: the calls are independent, so they overlap instead of forming one
// exp-then-log chain per value. Where exp overflows the term is x itself.
inline void softplus_block(const double* x, double* out, std::size_t count) {
  for (std::size_t q = 0; q < count; ++q) out[q] = std::exp(x[q]);
  for (std::size_t q = 0; q < count; ++q)
    out[q] = out[q] == HUGE_VAL ? x[q] : std::log(out[q] + 1.0);
}

// Values per softplus block: small enough for the block's arguments and terms to
// stay in the first-level cache.
constexpr std::size_t kSoftplusBlock = 256;

// The softplus terms of `count` consecutive pairs with log-odds lower - dist (and
// upper - dist when directed), written in the order the sum takes them: one per pair,
// or lower's then upper's per pair when directed. A null `lower` means no covariates:
// then a pair's two directions share one term, written once.
void pair_terms(const double* lower, const double* upper, const double* dist,
                std::size_t count, bool directed, double* out);

// Terms per pair that pair_terms writes, and whether the sum subtracts each twice.
inline int terms_per_pair(bool covariates, bool directed) {
  return covariates && directed ? 2 : 1;
}

// Pairs per chunk of work: tens of microseconds of exp and log, against which handing
// out a chunk costs little, and small enough that rows of unequal length (row i has i
// pairs) still spread evenly over the threads.
constexpr std::size_t kChunkPairs = 4096;

// The rows 1 .. n - 1 of the pairs (i > j, pair order) in ordered chunks on the pool.
// fill(r0, r1, offset, out) writes per_pair values to a pair for the rows [r0, r1) at
// out, on any thread; offset is the rows' first pair counted from the start of the
// pass. consume(values, count) takes every chunk's values on the calling thread, in
// pair order. The rows go in passes of at most max_pairs pairs (at least one row),
// whose values `storage` holds. Cost O(n^2) values plus the fill's.
template <class Fill, class Consume>
void ordered_row_pass(int n, int per_pair, std::size_t max_pairs,
                      std::vector<double>& storage, Fill&& fill, Consume&& consume) {
  if (n < 2) return;
  const std::size_t rows_per_chunk =
      std::max<std::size_t>(1, kChunkPairs / static_cast<std::size_t>(n));
  const std::size_t per = static_cast<std::size_t>(per_pair);
  int begin = 1;
  while (begin < n) {
    // At least one row per pass, however long.
    int end = begin + 1;
    while (end < n && pair_index(end + 1, 0) - pair_index(begin, 0) <= max_pairs) ++end;
    const std::size_t base = pair_index(begin, 0);
    const std::size_t needed = (pair_index(end, 0) - base) * per;
    if (storage.size() < needed) storage.assign(needed, 0.0);
    double* values = storage.data();
    host::parallel_chunks(
        static_cast<std::size_t>(end - begin), rows_per_chunk,
        [&](std::size_t b, std::size_t e) {
          const int r0 = begin + static_cast<int>(b), r1 = begin + static_cast<int>(e);
          const std::size_t offset = pair_index(r0, 0) - base;
          fill(r0, r1, offset, values + offset * per);
        },
        [&](std::size_t b, std::size_t e) {
          const int r0 = begin + static_cast<int>(b), r1 = begin + static_cast<int>(e);
          consume(static_cast<const double*>(values + (pair_index(r0, 0) - base) * per),
                  (pair_index(r1, 0) - pair_index(r0, 0)) * per);
        });
    begin = end;
  }
}

// sum minus the terms of the pairs of rows 1 .. n - 1, which fill writes as for
// ordered_row_pass; the calling thread subtracts them in order (each twice when
// `twice`).
template <class Fill>
double subtract_row_terms(double sum, int n, int per_pair, bool twice,
                          std::size_t max_pairs, std::vector<double>& storage,
                          Fill&& fill) {
  ordered_row_pass(n, per_pair, max_pairs, storage, fill,
                   [&](const double* t, std::size_t count) {
                     if (twice) {
                       for (std::size_t q = 0; q < count; ++q) {
                         sum = sum - t[q];
                         sum = sum - t[q];
                       }
                     } else {
                       for (std::size_t q = 0; q < count; ++q) sum = sum - t[q];
                     }
                   });
  return sum;
}

}  // namespace kv::samplers

#endif
