// Kamada-Kawai spring layout by simulated annealing: every vertex in turn proposes a
// normal move, kept by the Metropolis rule; the temperature falls geometrically.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "layout/internal.h"
#include "layout/layout.h"

namespace kv::layout {

namespace {

// The energy change of the pair (i, j) when vertex i moves from (xi, yi) to (cx, cy),
// against row i of the targets. The vector kernels do these operations lane by lane in
// the same order (no contraction), so every kernel gives the same bits.
template <class Target>
inline double pair_term(const Target* target_row, const double* x, const double* y,
                        double xi, double yi, double cx, double cy, double spring,
                        std::size_t j) {
  const double target = static_cast<double>(target_row[j]);
  const double ox = xi - x[j];
  const double oy = yi - y[j];
  const double d_old = std::sqrt(ox * ox + oy * oy);
  const double nx = cx - x[j];
  const double ny = cy - y[j];
  const double d_new = std::sqrt(nx * nx + ny * ny);
  const double old_gap = d_old - target;
  const double new_gap = d_new - target;
  return spring * (old_gap * old_gap - new_gap * new_gap) / (target * target);
}

// A move's terms as the kernels take it.
template <class Target>
struct Move {
  const Target* target_row;
  const double* x;
  const double* y;
  double xi, yi, cx, cy, spring;
};

// terms[j - b] for j in [b, e).
template <class Target>
void pair_terms(const Move<Target>& m, std::size_t b, std::size_t e, double* terms) {
  for (std::size_t j = b; j < e; ++j)
    terms[j - b] = pair_term(m.target_row, m.x, m.y, m.xi, m.yi, m.cx, m.cy, m.spring, j);
}

// delta plus the terms j in [b, e), added in vertex order.
template <class Target>
double sum_terms_scalar(const Move<Target>& m, std::size_t b, std::size_t e,
                        double delta) {
  for (std::size_t j = b; j < e; ++j)
    delta =
        delta + pair_term(m.target_row, m.x, m.y, m.xi, m.yi, m.cx, m.cy, m.spring, j);
  return delta;
}

// Terms formed per group before they are added: a group is formed while the previous
// one's additions, a chain each waiting on the last, are still running.
constexpr std::size_t kGroup = 32;

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx"))) inline __m256d load_targets(const double* row) {
  return _mm256_loadu_pd(row);
}
__attribute__((target("avx"))) inline __m256d load_targets(const float* row) {
  return _mm256_cvtps_pd(_mm_loadu_ps(row));
}

template <class Target>
__attribute__((target("avx"))) inline __m256d terms4(const Move<Target>& m,
                                                     std::size_t j) {
  const __m256d vxi = _mm256_set1_pd(m.xi), vyi = _mm256_set1_pd(m.yi);
  const __m256d vcx = _mm256_set1_pd(m.cx), vcy = _mm256_set1_pd(m.cy);
  const __m256d target = load_targets(m.target_row + j);
  const __m256d xj = _mm256_loadu_pd(m.x + j), yj = _mm256_loadu_pd(m.y + j);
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
  return _mm256_div_pd(_mm256_mul_pd(_mm256_set1_pd(m.spring), change),
                       _mm256_mul_pd(target, target));
}

template <class Target>
__attribute__((target("avx"))) void pair_terms_avx(const Move<Target>& m, std::size_t b,
                                                   std::size_t e, double* terms) {
  std::size_t j = b;
  for (; j + 4 <= e; j += 4) _mm256_storeu_pd(terms + (j - b), terms4(m, j));
  pair_terms(m, j, e, terms + (j - b));
}

template <class Target>
__attribute__((target("avx"))) double sum_terms_avx(const Move<Target>& m, std::size_t b,
                                                    std::size_t e, double delta) {
  alignas(32) double group[kGroup];
  std::size_t j = b;
  for (; j + kGroup <= e; j += kGroup) {
    for (std::size_t q = 0; q < kGroup; q += 4)
      _mm256_store_pd(group + q, terms4(m, j + q));
    for (std::size_t q = 0; q < kGroup; ++q) delta = delta + group[q];
  }
  pair_terms_avx(m, j, e, group);
  for (std::size_t q = 0; q < e - j; ++q) delta = delta + group[q];
  return delta;
}

__attribute__((target("avx512f"))) inline __m512d load_targets8(const double* row) {
  return _mm512_loadu_pd(row);
}
__attribute__((target("avx512f"))) inline __m512d load_targets8(const float* row) {
  return _mm512_cvtps_pd(_mm256_loadu_ps(row));
}

// Eight pairs a step where the processor has 512-bit vectors.
template <class Target>
__attribute__((target("avx512f"))) inline __m512d terms8(const Move<Target>& m,
                                                         std::size_t j) {
  const __m512d vxi = _mm512_set1_pd(m.xi), vyi = _mm512_set1_pd(m.yi);
  const __m512d vcx = _mm512_set1_pd(m.cx), vcy = _mm512_set1_pd(m.cy);
  const __m512d target = load_targets8(m.target_row + j);
  const __m512d xj = _mm512_loadu_pd(m.x + j), yj = _mm512_loadu_pd(m.y + j);
  const __m512d ox = _mm512_sub_pd(vxi, xj), oy = _mm512_sub_pd(vyi, yj);
  const __m512d d_old =
      _mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(ox, ox), _mm512_mul_pd(oy, oy)));
  const __m512d nx = _mm512_sub_pd(vcx, xj), ny = _mm512_sub_pd(vcy, yj);
  const __m512d d_new =
      _mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(nx, nx), _mm512_mul_pd(ny, ny)));
  const __m512d old_gap = _mm512_sub_pd(d_old, target);
  const __m512d new_gap = _mm512_sub_pd(d_new, target);
  const __m512d change =
      _mm512_sub_pd(_mm512_mul_pd(old_gap, old_gap), _mm512_mul_pd(new_gap, new_gap));
  return _mm512_div_pd(_mm512_mul_pd(_mm512_set1_pd(m.spring), change),
                       _mm512_mul_pd(target, target));
}

template <class Target>
__attribute__((target("avx512f"))) void pair_terms_avx512(const Move<Target>& m,
                                                          std::size_t b, std::size_t e,
                                                          double* terms) {
  std::size_t j = b;
  for (; j + 8 <= e; j += 8) _mm512_storeu_pd(terms + (j - b), terms8(m, j));
  pair_terms_avx(m, j, e, terms + (j - b));
}

template <class Target>
__attribute__((target("avx512f"))) double sum_terms_avx512(const Move<Target>& m,
                                                           std::size_t b, std::size_t e,
                                                           double delta) {
  alignas(64) double group[kGroup];
  std::size_t j = b;
  for (; j + kGroup <= e; j += kGroup) {
    for (std::size_t q = 0; q < kGroup; q += 8)
      _mm512_store_pd(group + q, terms8(m, j + q));
    for (std::size_t q = 0; q < kGroup; ++q) delta = delta + group[q];
  }
  pair_terms_avx512(m, j, e, group);
  for (std::size_t q = 0; q < e - j; ++q) delta = delta + group[q];
  return delta;
}

enum class Width { scalar, avx, avx512 };

// The widest vectors the processor has.
Width widest() {
  static const Width width = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") != 0) return Width::avx512;
    return __builtin_cpu_supports("avx") != 0 ? Width::avx : Width::scalar;
  }();
  return width;
}

// The width of the current layout: set on entry (before any worker reads it), scalar
// under KORVANE_KERNEL=scalar, at most four lanes under KORVANE_KERNEL=avx2.
Width width_setting = Width::scalar;

void select_width() {
  const char* kernel = std::getenv("KORVANE_KERNEL");
  auto is = [kernel](const char* name) {
    return kernel != nullptr && std::strcmp(kernel, name) == 0;
  };
  width_setting = is("scalar")                              ? Width::scalar
                  : is("avx2") && widest() != Width::scalar ? Width::avx
                                                            : widest();
}
#else
void select_width() {}
#endif

// terms[j - b], j in [b, e), as pair_term gives them.
template <class Target>
void form_terms(const Move<Target>& m, std::size_t b, std::size_t e, double* terms) {
#if defined(__x86_64__) && defined(__GNUC__)
  switch (width_setting) {
    case Width::avx512:
      return pair_terms_avx512(m, b, e, terms);
    case Width::avx:
      return pair_terms_avx(m, b, e, terms);
    case Width::scalar:
      break;
  }
#endif
  pair_terms(m, b, e, terms);
}

// delta plus the terms j in [b, e) in vertex order.
template <class Target>
double sum_terms(const Move<Target>& m, std::size_t b, std::size_t e, double delta) {
#if defined(__x86_64__) && defined(__GNUC__)
  switch (width_setting) {
    case Width::avx512:
      return sum_terms_avx512(m, b, e, delta);
    case Width::avx:
      return sum_terms_avx(m, b, e, delta);
    case Width::scalar:
      break;
  }
#endif
  return sum_terms_scalar(m, b, e, delta);
}

// delta plus the terms j in [b, e), j == skip left out, in vertex order.
template <class Target>
double add_terms(const Move<Target>& m, std::size_t b, std::size_t e, std::size_t skip,
                 double delta) {
  if (skip < b || skip >= e) return sum_terms(m, b, e, delta);
  return sum_terms(m, skip + 1, e, sum_terms(m, b, skip, delta));
}

// Vertices per block of proposals, and per chunk of a block's work on the pool.
constexpr int kBlock = 64;
constexpr std::size_t kChunkVertices = 4;

// A vertex's proposal in a block: where to, its uniform, and the sum of its terms
// below the block before its own.
struct Proposal {
  double cx, cy, u, prefix;
};

// proposals[k].prefix for k in [k0, k1) (vertex first + k): the sum from 0.0 of its
// terms j < end in vertex order.
template <class Target>
void prefix_sums(const Target* rows, std::size_t stride, const double* x, const double* y,
                 double spring, int first, Proposal* proposals, std::size_t k0,
                 std::size_t k1, std::size_t end) {
  for (std::size_t k = k0; k < k1; ++k) {
    const int i = first + static_cast<int>(k);
    const Proposal& p = proposals[k];
    const Move<Target> m{rows + static_cast<std::size_t>(i) * stride,
                         x,
                         y,
                         x[i],
                         y[i],
                         p.cx,
                         p.cy,
                         spring};
    proposals[k].prefix = sum_terms(m, 0, end, 0.0);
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
  const int workers = std::max(0, host::thread_count() - 1);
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
  // past its own block and the one before, whose vertices may still move, and so
  // that the calling thread (forming and adding from `from` to the split, adding the
  // rest) takes about as long per vertex as each worker (the next block's sums below
  // b0, then forming ahead from the split). Costs per term in relative units: formed
  // and added (the additions, a chain, overlap the forming of the next group), added
  // alone, formed to memory.
  constexpr double form_add = 0.61, add = 0.45, form_ahead = 0.7;
  auto split_of = [&](int b0) {
    const std::size_t from = static_cast<std::size_t>(b0 >= kBlock ? b0 - kBlock : 0);
    const std::size_t own_end = std::min(stride, static_cast<std::size_t>(b0 + kBlock));
    if (workers == 0) return stride;
    const double w = workers, nd = static_cast<double>(stride);
    const double split =
        ((form_add * b0 + form_ahead * nd) / w - add * nd + form_add * from) /
        (form_add - add + form_ahead / w);
    if (!(split > static_cast<double>(own_end))) return own_end;
    return split >= nd ? stride : static_cast<std::size_t>(split);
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
            // not already, and its terms from next_split on, whose vertices have not.
            prefix_sums(rows.data(), stride, x, y, spring, b1, next.data(), b, e,
                        static_cast<std::size_t>(b0));
            for (std::size_t k = b; k < e; ++k) {
              const int i = b1 + static_cast<int>(k);
              const Proposal& p = next[k];
              const Move<Target> m{rows.data() + static_cast<std::size_t>(i) * stride,
                                   x,
                                   y,
                                   x[i],
                                   y[i],
                                   p.cx,
                                   p.cy,
                                   spring};
              form_terms(m, next_split, stride,
                         ahead_next.data() + k * stride + next_split);
            }
          },
          [](std::size_t, std::size_t) {},
          [&] {
            for (int i = b0; i < b1; ++i) {
              const std::size_t k = static_cast<std::size_t>(i - b0);
              const Proposal& p = current[k];
              const std::size_t row = static_cast<std::size_t>(i);
              const Move<Target> m{
                  rows.data() + row * stride, x, y, x[i], y[i], p.cx, p.cy, spring};
              double delta = add_terms(m, from, split, row, p.prefix);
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
    kv::layout::select_width();
    const std::size_t count = static_cast<std::size_t>(n > 0 ? n : 0);
    if (kv::layout::targets_fit_float(targets, count * count))
      kv::layout::anneal<float>(n, sweep_count, targets, T0, cool, K, sigma, x, y);
    else
      kv::layout::anneal<double>(n, sweep_count, targets, T0, cool, K, sigma, x, y);
  });
}
