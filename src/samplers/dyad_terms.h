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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/host.h"
#include "samplers/latent_model.h"

namespace kv::samplers {

// log(exp(x) + 1.0) of `count` values, all exp calls of the block before its log
// calls: the calls are independent, so they overlap instead of forming one
// exp-then-log chain per value. Where exp overflows the term is x itself.
inline void softplus_block(const double* x, double* out, std::size_t count) {
  double (*const exp)(double) = host::loop_exp;
  double (*const log)(double) = host::loop_log;
  for (std::size_t q = 0; q < count; ++q) out[q] = exp(x[q]);
  for (std::size_t q = 0; q < count; ++q)
    out[q] = out[q] == HUGE_VAL ? x[q] : log(out[q] + 1.0);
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

// The same with the log-odds lower - scale * dist (and upper - scale * dist).
void scaled_pair_terms(const double* lower, const double* upper, double scale,
                       const double* dist, std::size_t count, bool directed, double* out);

// Terms per pair that pair_terms writes, and whether the sum subtracts each twice.
inline int terms_per_pair(bool covariates, bool directed) {
  return covariates && directed ? 2 : 1;
}

// distance(Z, dim, i, j) for j in [j_begin, j_end), written to out[j - j_begin]. In
// two dimensions two pairs go at a time in SSE2 lanes: the same subtractions, squares,
// sum from 0.0 and square root as the scalar loop, each rounded alike in every lane.
inline void row_distances(double* const* Z, int dim, int i, int j_begin, int j_end,
                          double* out) {
  int j = j_begin;
#if defined(__SSE2__)
  if (dim == 2) {
    const __m128d zi = _mm_loadu_pd(Z[i]);
    const __m128d zero = _mm_setzero_pd();
    for (; j + 1 < j_end; j += 2) {
      __m128d a = _mm_sub_pd(zi, _mm_loadu_pd(Z[j]));
      __m128d b = _mm_sub_pd(zi, _mm_loadu_pd(Z[j + 1]));
      a = _mm_mul_pd(a, a);
      b = _mm_mul_pd(b, b);
      const __m128d first = _mm_unpacklo_pd(a, b), second = _mm_unpackhi_pd(a, b);
      _mm_storeu_pd(out + (j - j_begin),
                    _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(zero, first), second)));
    }
  }
#endif
  for (; j < j_end; ++j) out[j - j_begin] = distance(Z, dim, i, j);
}

// Pairs per chunk of work: about ten microseconds of exp and log, against which
// handing out a chunk costs little, and fine enough that the calling thread's
// in-order sum keeps up with the workers and the last chunks end close together.
constexpr std::size_t kChunkPairs = 1024;

// Row boundaries that cut the rows [begin, end) (row i has i pairs) into chunks of
// about kChunkPairs pairs each: bounds[c] .. bounds[c + 1] is chunk c. A forced chunk
// size (the tests' setting) counts rows instead, so one row per entry here and the
// pool groups that many.
inline void row_chunk_bounds(int begin, int end, std::vector<int>& bounds) {
  bounds.clear();
  bounds.push_back(begin);
  const bool by_rows = host::forced_chunk() > 0;
  std::size_t pairs = 0;
  for (int r = begin; r < end; ++r) {
    pairs += static_cast<std::size_t>(r);
    if (by_rows || pairs >= kChunkPairs || r + 1 == end) {
      bounds.push_back(r + 1);
      pairs = 0;
    }
  }
}

// Pass storage of at least n values: unset, or zero-filled when it grows.
inline double* pass_storage(linalg::UnsetDoubles& storage, std::size_t n) {
  storage.ensure(n);
  return storage.data();
}
inline double* pass_storage(std::vector<double>& storage, std::size_t n) {
  if (storage.size() < n) storage.assign(n, 0.0);
  return storage.data();
}

// The rows 1 .. n - 1 of the pairs (i > j, pair order) in ordered chunks on the pool.
// fill(r0, r1, offset, out) writes per_pair values to a pair for the rows [r0, r1) at
// out, on any thread; offset is the rows' first pair counted from the start of the
// pass. consume(values, count) takes every chunk's values on the calling thread, in
// pair order, while the workers go on with later chunks. The rows go in passes of at
// most max_pairs pairs (at least one row), whose values `storage` holds. Cost O(n^2)
// values plus the fill's. lead() runs once on the calling thread, before the first
// consume, while the workers start on the first pass. Between chunks the calling
// thread polls for an interrupt, so one pass over many pairs stays interruptible.
template <class Storage, class Fill, class Consume, class Lead>
void ordered_row_pass(int n, int per_pair, std::size_t max_pairs, Storage& storage,
                      Fill&& fill, Consume&& consume, Lead&& lead) {
  if (n < 2) {
    lead();
    return;
  }
  bool led = false;
  const std::size_t per = static_cast<std::size_t>(per_pair);
  std::vector<int> bounds;
  host::InterruptPoller poll;
  int begin = 1;
  while (begin < n) {
    // At least one row per pass, however long.
    int end = begin + 1;
    while (end < n && pair_index(end + 1, 0) - pair_index(begin, 0) <= max_pairs) ++end;
    const std::size_t base = pair_index(begin, 0);
    const std::size_t needed = (pair_index(end, 0) - base) * per;
    double* values = pass_storage(storage, needed);
    row_chunk_bounds(begin, end, bounds);
    host::parallel_chunks(
        bounds.size() - 1, 1,
        [&](std::size_t b, std::size_t e) {
          const int r0 = bounds[b], r1 = bounds[e];
          const std::size_t offset = pair_index(r0, 0) - base;
          fill(r0, r1, offset, values + offset * per);
        },
        [&](std::size_t b, std::size_t e) {
          const int r0 = bounds[b], r1 = bounds[e];
          const std::size_t count = (pair_index(r1, 0) - pair_index(r0, 0)) * per;
          consume(static_cast<const double*>(values + (pair_index(r0, 0) - base) * per),
                  count);
          poll.step(static_cast<double>(count));
        },
        [&] {
          if (led) return;
          led = true;
          lead();
        });
    begin = end;
  }
}

template <class Storage, class Fill, class Consume>
void ordered_row_pass(int n, int per_pair, std::size_t max_pairs, Storage& storage,
                      Fill&& fill, Consume&& consume) {
  ordered_row_pass(n, per_pair, max_pairs, storage, fill, consume, [] {});
}

// Subtracts count terms from sum in order (each twice when `twice`).
inline double subtract_terms(double sum, const double* t, std::size_t count, bool twice) {
  if (twice) {
    for (std::size_t q = 0; q < count; ++q) {
      sum = sum - t[q];
      sum = sum - t[q];
    }
  } else {
    for (std::size_t q = 0; q < count; ++q) sum = sum - t[q];
  }
  return sum;
}

// sum minus the terms of the pairs of rows 1 .. n - 1, which fill writes as for
// ordered_row_pass; the calling thread subtracts them in order (each twice when
// `twice`).
template <class Storage, class Fill>
double subtract_row_terms(double sum, int n, int per_pair, bool twice,
                          std::size_t max_pairs, Storage& storage, Fill&& fill) {
  ordered_row_pass(n, per_pair, max_pairs, storage, fill,
                   [&](const double* t, std::size_t count) {
                     sum = subtract_terms(sum, t, count, twice);
                   });
  return sum;
}

}  // namespace kv::samplers

#endif
