// Kamada-Kawai spring layout by simulated annealing: every vertex in turn proposes a
// normal move, kept by the Metropolis rule; the temperature falls geometrically.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "layout/internal.h"
#include "layout/layout.h"

namespace kv::layout {

namespace {

// Pairs per block of terms: their values stay in the first-level cache between being
// formed (vectorised) and being added in vertex order.
constexpr std::size_t kTermBlock = 512;

// terms[j - b] for j in [b, e): the energy change of the pair (i, j) when vertex i moves
// from (xi, yi) to (cx, cy), against row i of the targets. Every lane does the serial
// loop's operations in its order (no contraction), so the values have its bits.
template <class Target>
void pair_terms(const Target* target_row, const double* x, const double* y, double xi,
                double yi, double cx, double cy, double spring, std::size_t b,
                std::size_t e, double* terms) {
  for (std::size_t j = b; j < e; ++j) {
    const double target = static_cast<double>(target_row[j]);
    const double ox = xi - x[j];
    const double oy = yi - y[j];
    const double d_old = std::sqrt(ox * ox + oy * oy);
    const double nx = cx - x[j];
    const double ny = cy - y[j];
    const double d_new = std::sqrt(nx * nx + ny * ny);
    const double old_gap = d_old - target;
    const double new_gap = d_new - target;
    terms[j - b] = spring * (old_gap * old_gap - new_gap * new_gap) / (target * target);
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx"))) inline __m256d load_targets(const double* row) {
  return _mm256_loadu_pd(row);
}
__attribute__((target("avx"))) inline __m256d load_targets(const float* row) {
  return _mm256_cvtps_pd(_mm_loadu_ps(row));
}

template <class Target>
__attribute__((target("avx"))) void pair_terms_avx(
    const Target* target_row, const double* x, const double* y, double xi, double yi,
    double cx, double cy, double spring, std::size_t b, std::size_t e, double* terms) {
  const __m256d vxi = _mm256_set1_pd(xi), vyi = _mm256_set1_pd(yi);
  const __m256d vcx = _mm256_set1_pd(cx), vcy = _mm256_set1_pd(cy);
  const __m256d vk = _mm256_set1_pd(spring);
  std::size_t j = b;
  for (; j + 4 <= e; j += 4) {
    const __m256d target = load_targets(target_row + j);
    const __m256d xj = _mm256_loadu_pd(x + j), yj = _mm256_loadu_pd(y + j);
    const __m256d ox = _mm256_sub_pd(vxi, xj), oy = _mm256_sub_pd(vyi, yj);
    const __m256d d_old =
        _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ox, ox), _mm256_mul_pd(oy, oy)));
    const __m256d nx = _mm256_sub_pd(vcx, xj), ny = _mm256_sub_pd(vcy, yj);
    const __m256d d_new =
        _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(nx, nx), _mm256_mul_pd(ny, ny)));
    const __m256d old_gap = _mm256_sub_pd(d_old, target);
    const __m256d new_gap = _mm256_sub_pd(d_new, target);
    const __m256d change =
        _mm256_sub_pd(_mm256_mul_pd(old_gap, old_gap), _mm256_mul_pd(new_gap, new_gap));
    _mm256_storeu_pd(terms + (j - b), _mm256_div_pd(_mm256_mul_pd(vk, change),
                                                    _mm256_mul_pd(target, target)));
  }
  pair_terms(target_row, x, y, xi, yi, cx, cy, spring, j, e, terms + (j - b));
}

bool use_avx() {
  static const bool avx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return avx;
}
#endif

// Terms of vertex i's move to (cx, cy) for j in [b, e), added to delta in vertex
// order, j == skip left out.
template <class Target>
double add_terms(const Target* target_row, const double* x, const double* y, int i,
                 double cx, double cy, double spring, std::size_t b, std::size_t e,
                 std::size_t skip, double delta) {
  double terms[kTermBlock];
  for (; b < e; b += kTermBlock) {
    const std::size_t end = std::min(e, b + kTermBlock);
#if defined(__x86_64__) && defined(__GNUC__)
    if (use_avx())
      pair_terms_avx(target_row, x, y, x[i], y[i], cx, cy, spring, b, end, terms);
    else
#endif
      pair_terms(target_row, x, y, x[i], y[i], cx, cy, spring, b, end, terms);
    for (std::size_t j = b; j < end; ++j)
      if (j != skip) delta = delta + terms[j - b];
  }
  return delta;
}

// Vertices per block of proposals, and per chunk of a block's work on the pool.
constexpr int kBlock = 64;
constexpr std::size_t kChunkVertices = 4;

// A vertex's proposal in a block: where to, its uniform, and the sum of its terms
// below the block before its own.
struct Proposal {
  double cx, cy, u, prefix;
};

// terms[j - b], j in [b, e), as pair_terms gives them.
template <class Target>
void form_terms(const Target* target_row, const double* x, const double* y, double xi,
                double yi, double cx, double cy, double spring, std::size_t b,
                std::size_t e, double* terms) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (use_avx())
    return pair_terms_avx(target_row, x, y, xi, yi, cx, cy, spring, b, e, terms);
#endif
  pair_terms(target_row, x, y, xi, yi, cx, cy, spring, b, e, terms);
}

// proposals[k].prefix for k in [k0, k1) (vertex first + k): the sum from 0.0 of its
// terms j < end in vertex order. Four vertices go side by side, their chains of
// additions independent, since one chain alone waits on every addition.
template <class Target>
void prefix_sums(const Target* rows, std::size_t stride, const double* x, const double* y,
                 double spring, int first, Proposal* proposals, std::size_t k0,
                 std::size_t k1, std::size_t end) {
  double terms[kChunkVertices][kTermBlock];
  for (std::size_t k = k0; k < k1; k += kChunkVertices) {
    const std::size_t count = std::min(kChunkVertices, k1 - k);
    double sum[kChunkVertices] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t b = 0; b < end; b += kTermBlock) {
      const std::size_t e = std::min(end, b + kTermBlock);
      for (std::size_t c = 0; c < count; ++c) {
        const int i = first + static_cast<int>(k + c);
        const Proposal& p = proposals[k + c];
        form_terms(rows + static_cast<std::size_t>(i) * stride, x, y, x[i], y[i], p.cx,
                   p.cy, spring, b, e, terms[c]);
      }
      const std::size_t m = e - b;
      if (count == kChunkVertices) {
        double s0 = sum[0], s1 = sum[1], s2 = sum[2], s3 = sum[3];
        for (std::size_t j = 0; j < m; ++j) {
          s0 = s0 + terms[0][j];
          s1 = s1 + terms[1][j];
          s2 = s2 + terms[2][j];
          s3 = s3 + terms[3][j];
        }
        sum[0] = s0;
        sum[1] = s1;
        sum[2] = s2;
        sum[3] = s3;
      } else {
        for (std::size_t c = 0; c < count; ++c) {
          double s = sum[c];
          for (std::size_t j = 0; j < m; ++j) s = s + terms[c][j];
          sum[c] = s;
        }
      }
    }
    for (std::size_t c = 0; c < count; ++c) proposals[k + c].prefix = sum[c];
  }
}

// Cost: sweeps * n * (n - 1) distance pairs; three draws per vertex and sweep
// (normal x, normal y, uniform), accepted or not. The targets are read by rows (one
// transposed copy, n^2 doubles). Each proposal's sum runs in vertex order, and its
// terms with j below the previous block do not depend on the moves still to come in
// the sweep, nor do those past its own block: while the calling thread decides a
// block, the workers sum the first part for the next block and form (some of) the
// terms of the last (the next block's draws, which depend on nothing the block
// changes, come first in the same order); the calling thread forms the rest and adds
// everything in order.
template <class Target>
void anneal(int n, int sweeps, const double* targets, double initial_temperature,
            double cooling, double spring, double step_sd, double* x, double* y) {
  double T = initial_temperature;
  const std::size_t stride = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::vector<Target> rows(stride * stride);
  // Row i holds the targets of i's pairs, column i of the host's matrix.
  host::parallel_chunks(stride, std::max<std::size_t>(1, 65536 / (stride + 1)),
                        [&](std::size_t b, std::size_t e) {
                          for (std::size_t i = b; i < e; ++i)
                            for (std::size_t j = 0; j < stride; ++j)
                              rows[i * stride + j] =
                                  static_cast<Target>(targets[i + j * stride]);
                        });
  // Per vertex of the current and the next block: proposal, uniform, the sum of its
  // terms below the block before its own, and from `split` on its terms formed ahead.
  std::vector<Proposal> current(kBlock), next(kBlock);
  std::vector<double> ahead(static_cast<std::size_t>(kBlock) * stride),
      ahead_next(static_cast<std::size_t>(kBlock) * stride);
  // The share of a proposal's remaining terms the calling thread forms itself: all
  // of them alone; beside workers none, the workers forming them ahead (with the
  // prefix sums side by side, one worker keeps up with the calling thread's sums).
  const int workers = std::max(0, host::thread_count() - 1);
  const double own_share = workers == 0 ? 1.0 : 0.0;
  host::InterruptPoller poll;
  auto draw_block = [&](int b0, std::vector<Proposal>& out) {
    const double sd = step_sd * T / initial_temperature;
    for (int i = b0; i < std::min(n, b0 + kBlock); ++i) {
      Proposal& p = out[static_cast<std::size_t>(i - b0)];
      p.cx = host::normal_draw(x[i], sd);
      p.cy = host::normal_draw(y[i], sd);
      p.u = host::uniform_draw(0.0, 1.0);
      p.prefix = 0.0;
    }
  };
  // Where the block at b0 switches from forming terms to adding those formed ahead:
  // past its own block and the one before, whose vertices may still move.
  auto split_of = [&](int b0) {
    const std::size_t from = static_cast<std::size_t>(b0 >= kBlock ? b0 - kBlock : 0);
    const std::size_t own_end = std::min(stride, static_cast<std::size_t>(b0 + kBlock));
    const std::size_t share =
        from + static_cast<std::size_t>(own_share * (stride - from));
    return std::max(own_end, share);
  };
  for (int s = 0; s < sweeps; ++s) {
    if (n > 0) draw_block(0, current);
    std::size_t split = stride;  // the first block forms all its terms
    for (int b0 = 0; b0 < n; b0 += kBlock) {
      const int b1 = std::min(n, b0 + kBlock);
      // Block b0 starts its sums at `from`: below it, its prefixes are done.
      const std::size_t from = static_cast<std::size_t>(b0 >= kBlock ? b0 - kBlock : 0);
      const bool more = b1 < n;
      if (more) draw_block(b1, next);
      const int next_count = more ? std::min(n, b1 + kBlock) - b1 : 0;
      const std::size_t next_split = more ? split_of(b1) : stride;
      host::parallel_chunks(
          static_cast<std::size_t>(next_count), kChunkVertices,
          [&](std::size_t b, std::size_t e) {
            // The next block's sums below this block, whose vertices have moved or
            // not already (the chunk's vertices side by side: each sum in vertex
            // order, the chains independent), and its terms from next_split on,
            // whose vertices have not.
            prefix_sums(rows.data(), stride, x, y, spring, b1, next.data(), b, e,
                        static_cast<std::size_t>(b0));
            for (std::size_t k = b; k < e; ++k) {
              const int i = b1 + static_cast<int>(k);
              const Proposal& p = next[k];
              const Target* row = rows.data() + static_cast<std::size_t>(i) * stride;
              double* out = ahead_next.data() + k * stride;
              form_terms(row, x, y, x[i], y[i], p.cx, p.cy, spring, next_split, stride,
                         out + next_split);
            }
          },
          [](std::size_t, std::size_t) {},
          [&] {
            for (int i = b0; i < b1; ++i) {
              const std::size_t k = static_cast<std::size_t>(i - b0);
              const Proposal& p = current[k];
              const std::size_t row = static_cast<std::size_t>(i);
              double delta = add_terms(rows.data() + row * stride, x, y, i, p.cx, p.cy,
                                       spring, from, split, row, p.prefix);
              const double* formed = ahead.data() + k * stride;
              for (std::size_t j = split; j < stride; ++j) delta = delta + formed[j];
              if (std::log(p.u) < delta / T) {
                x[i] = p.cx;
                y[i] = p.cy;
              }
              poll.step(n);
            }
          });
      current.swap(next);
      ahead.swap(ahead_next);
      split = next_split;
    }
    // Also a sweep over no vertices answers an interrupt.
    poll.step(1.0);
    if (s != sweeps - 1) T = T * cooling;
  }
}

// Whether every target is a float exactly (hop counts are): then the rows take half
// the memory, which the proposals read at its bandwidth, and give the same values.
bool targets_fit_float(const double* targets, std::size_t count) {
  for (std::size_t q = 0; q < count; ++q) {
    const double t = targets[q];
    if (!(std::fabs(t) <= 0x1p100) || static_cast<double>(static_cast<float>(t)) != t)
      return false;
  }
  return true;
}

}  // namespace

}  // namespace kv::layout

KV_EXPORT void network_layout_kamadakawai_R(void*, double* node_count, int* sweeps,
                                            double* targets, double* initial_temperature,
                                            double* cooling, double* spring,
                                            double* step_sd, double* x, double* y) {
  const int n = kv::layout::truncate_count(*node_count);
  const int sweep_count = *sweeps;
  const double T0 = *initial_temperature, cool = *cooling, K = *spring, sigma = *step_sd;
  kv::host::guarded("network_layout_kamadakawai_R", [&] {
    kv::host::RngScope rng;
    const std::size_t count = static_cast<std::size_t>(n > 0 ? n : 0);
    if (kv::layout::targets_fit_float(targets, count * count))
      kv::layout::anneal<float>(n, sweep_count, targets, T0, cool, K, sigma, x, y);
    else
      kv::layout::anneal<double>(n, sweep_count, targets, T0, cool, K, sigma, x, y);
  });
}
