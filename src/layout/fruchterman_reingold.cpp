// Fruchterman-Reingold force layout: all pairs repel, joined pairs attract, and every
// vertex moves by its net displacement capped at a falling temperature. Two entry
// points: an adjacency matrix (.C) and a network object (.Call); the edge-list one is in
// fruchterman_reingold_edges.cpp.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "layout/internal.h"
#include "layout/layout.h"

namespace kv::layout {

namespace {

// Two vertices on the same point have no direction between them (the forces divide
// by their distance). They are pushed apart along one of eight fixed directions,
// chosen by the pair so that a cluster of coincident vertices spreads in the plane,
// with the ideal distance k as the force; the temperature caps the move as usual.
constexpr double kDiagonal = 0.70710678118654752440;
constexpr double kSplitX[8] = {1.0,  kDiagonal,  0.0, -kDiagonal,
                               -1.0, -kDiagonal, 0.0, kDiagonal};
constexpr double kSplitY[8] = {0.0, kDiagonal,  1.0,  kDiagonal,
                               0.0, -kDiagonal, -1.0, -kDiagonal};

// Every vertex's joined partners on both sides, ascending: those of v are
// partner[start[v]] < ... < partner[start[v + 1] - 1]. Built once per call, so no
// pass reads the adjacency matrix (a stride-n read for every pair).
struct Neighbours {
  std::vector<std::size_t> start;
  std::vector<int> partner;
};

// row(a, add) calls add(b) for the joined pairs (a, b), b > a, in ascending b.
template <class Row>
Neighbours neighbours_of(int n, Row&& row) {
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::vector<std::size_t> degree(count + 1, 0);
  std::vector<int> low, high;
  for (int a = 0; a + 1 < n; ++a)
    row(a, [&](int b) {
      low.push_back(a);
      high.push_back(b);
      ++degree[static_cast<std::size_t>(a)];
      ++degree[static_cast<std::size_t>(b)];
    });
  Neighbours out;
  out.start.assign(count + 1, 0);
  for (std::size_t v = 0; v < count; ++v) out.start[v + 1] = out.start[v] + degree[v];
  out.partner.assign(out.start[count], 0);
  std::vector<std::size_t> fill(out.start.begin(), out.start.end() - (count > 0 ? 1 : 0));
  // The pairs come in row order, so a vertex's smaller partners come in ascending
  // order, and so do its larger ones: smaller ones first keeps every list sorted.
  for (std::size_t q = 0; q < low.size(); ++q) {
    out.partner[fill[static_cast<std::size_t>(high[q])]++] = low[q];
  }
  for (std::size_t q = 0; q < low.size(); ++q) {
    out.partner[fill[static_cast<std::size_t>(low[q])]++] = high[q];
  }
  return out;
}

// The spin of a thread whose next tile waits on the row above; it yields its core
// after a while, for a machine busier than its threads.
void wait_a_little(int& spins) {
  if (++spins < 2048) {
#if defined(__x86_64__)
    _mm_pause();
#endif
  } else {
    spins = 0;
    std::this_thread::yield();
  }
}

// What every pass reads.
struct PassInput {
  int n;
  double k, k2, repulsion;
  const double* x;
  const double* y;
  const Neighbours* joined;
  // Vertex a's first joined partner not yet passed in its row of tiles: the tiles of a
  // row go in column order, so each row's cursors only move forward.
  const int** cursor;
  bool fused_quotients;  // see quotient_range_ok
};

// A pass adds up every vertex's terms in the order of the pair loop: pair (a, b),
// a < b, in row-major order, adds its repulsion to a and subtracts it from b, then, if
// joined, subtracts its attraction from a and adds it to b. Vertex v's sum thus runs
// over its partners in ascending order. The pairs go in square tiles of kTile x kTile
// vertices, tile (I, J) for I <= J in row-major order; every vertex still meets its
// partners in ascending order, since the tiles touching block B come as (0, B), ...,
// (B - 1, B), (B, B), (B, B + 1), ... Each pair is formed once, as the pair loop forms
// it: the force on b is the exact negation of the force on a, so a - f and b + f are
// the serial loop's additions.
constexpr int kTile = 64;
static_assert(kTile % 4 == 0, "tiles hold whole blocks of four vertices");

const int* partners_end(const Neighbours& joined, int a) {
  return joined.partner.data() + joined.start[a + 1];
}

// Pair (a, b), a < b, added into the sums ax, ay as the pair loop adds it.
inline void add_pair(const PassInput& in, int a, int b, bool attract, double* ax,
                     double* ay) {
  const double xd = in.x[a] - in.x[b];
  const double yd = in.y[a] - in.y[b];
  const double d = std::sqrt(xd * xd + yd * yd);
  if (d == 0.0) {
    const int split = (a + b) % 8;
    ax[a] = ax[a] + kSplitX[split] * in.k;
    ax[b] = ax[b] - kSplitX[split] * in.k;
    ay[a] = ay[a] + kSplitY[split] * in.k;
    ay[b] = ay[b] - kSplitY[split] * in.k;
    return;
  }
  const double ux = xd / d, uy = yd / d;
  const double f = in.k2 * (1.0 / d - (d * d) / in.repulsion);
  ax[a] = ax[a] + ux * f;
  ax[b] = ax[b] - ux * f;
  ay[a] = ay[a] + uy * f;
  ay[b] = ay[b] - uy * f;
  if (attract) {
    const double g = (d * d) / in.k;
    ax[a] = ax[a] - ux * g;
    ax[b] = ax[b] + ux * g;
    ay[a] = ay[a] - uy * g;
    ay[b] = ay[b] + uy * g;
  }
}

// The rows [a0, a1) against the columns [b0, b1) (b > a), one pair at a time.
void tile_pairs(const PassInput& in, int a0, int a1, int b0, int b1, double* ax,
                double* ay) {
  for (int a = a0; a < a1; ++a) {
    const int* next = in.cursor[a];
    const int* end = partners_end(*in.joined, a);
    for (int b = std::max(b0, a + 1); b < b1; ++b) {
      const bool attract = next != end && *next == b;
      if (attract) ++next;
      add_pair(in, a, b, attract, ax, ay);
    }
    in.cursor[a] = next;
  }
}

#if defined(__x86_64__)
// Tiles in blocks of 4 x 4 pairs with AVX and FMA (checked once at run time). Row a's
// four forces come as one vector over the columns; the columns' sums take the four
// row vectors in row order, and the transposed block gives the rows' sums the four
// column vectors in column order. IEEE division and square root round alike in every
// lane, and so do the fused quotients below, so each force has the bits of add_pair's.

// a / b, rounded as IEEE division rounds it, from y = 1 / b (itself a division) and
// fused multiply-adds: q1 = q0 + (a - b q0) y is a faithful quotient (error below
// 2^-104 relative before its rounding), and from a faithful quotient and y within half
// an ulp of 1 / b, q1 + (a - b q1) y rounds to the nearest quotient (Markstein's
// theorem; a - b q1 is then exact). That needs normal numbers throughout: see
// quotient_range_ok.
__attribute__((target("avx,fma"))) inline __m256d quotient(__m256d a, __m256d b,
                                                            __m256d y) {
  const __m256d q0 = _mm256_mul_pd(a, y);
  const __m256d q1 = _mm256_fmadd_pd(_mm256_fnmadd_pd(q0, b, a), y, q0);
  return _mm256_fmadd_pd(_mm256_fnmadd_pd(q1, b, a), y, q1);
}

__attribute__((target("avx"))) inline void transpose4(const __m256d r[4], __m256d c[4]) {
  const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
  const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
  c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The split push in place of the repulsion of the coincident pairs of a block (bit m
// of coincident[l] for the pair (a + l, b + m)).
__attribute__((noinline)) void split_coincident(const PassInput& in, int a, int b,
                                                const int coincident[4], double fx[4][4],
                                                double fy[4][4]) {
  for (int l = 0; l < 4; ++l)
    for (int m = 0; m < 4; ++m)
      if ((coincident[l] >> m) & 1) {
        const int split = (a + l + b + m) % 8;
        fx[l][m] = kSplitX[split] * in.k;
        fy[l][m] = kSplitY[split] * in.k;
      }
}

// Lane masks: all bits set in lane m where bit m of the index is.
alignas(32) constexpr std::uint64_t kLaneMasks[16][4] = {
    {0, 0, 0, 0},       {~0ull, 0, 0, 0},       {0, ~0ull, 0, 0},       {~0ull, ~0ull, 0, 0},
    {0, 0, ~0ull, 0},   {~0ull, 0, ~0ull, 0},   {0, ~0ull, ~0ull, 0},   {~0ull, ~0ull, ~0ull, 0},
    {0, 0, 0, ~0ull},   {~0ull, 0, 0, ~0ull},   {0, ~0ull, 0, ~0ull},   {~0ull, ~0ull, 0, ~0ull},
    {0, 0, ~0ull, ~0ull}, {~0ull, 0, ~0ull, ~0ull}, {0, ~0ull, ~0ull, ~0ull},
    {~0ull, ~0ull, ~0ull, ~0ull}};

// The distance d of row vertex a to the four columns at (bx, by), 1 / d and the pair's
// direction (ux, uy), each as add_pair forms it.
__attribute__((target("avx,fma"), always_inline)) inline void pair_terms(
    const PassInput& in, int a, __m256d bx, __m256d by, __m256d& d, __m256d& ux,
    __m256d& uy, __m256d& inverse) {
  const __m256d xd = _mm256_sub_pd(_mm256_set1_pd(in.x[a]), bx);
  const __m256d yd = _mm256_sub_pd(_mm256_set1_pd(in.y[a]), by);
  d = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(xd, xd), _mm256_mul_pd(yd, yd)));
  inverse = _mm256_div_pd(_mm256_set1_pd(1.0), d);
  ux = in.fused_quotients ? quotient(xd, d, inverse) : _mm256_div_pd(xd, d);
  uy = in.fused_quotients ? quotient(yd, d, inverse) : _mm256_div_pd(yd, d);
}

// A diagonal tile (a0 == b0) takes each row block's own six pairs one at a time before
// its row meets the later columns.
__attribute__((target("avx,fma"))) void tile_avx(const PassInput& in, int a0, int a1,
                                                 int b0, int b1, double* ax, double* ay) {
  const __m256d k2 = _mm256_set1_pd(in.k2), repulsion = _mm256_set1_pd(in.repulsion),
                zero = _mm256_setzero_pd(),
                repulsion_inverse = _mm256_set1_pd(1.0 / in.repulsion),
                k = _mm256_set1_pd(in.k), k_inverse = _mm256_set1_pd(1.0 / in.k),
                sign = _mm256_set1_pd(-0.0);
  const bool fused = in.fused_quotients;
  const bool diagonal = a0 == b0;
  int a = a0;
  for (; a + 4 <= a1; a += 4) {
    if (diagonal) tile_pairs(in, a, a + 4, a, a + 4, ax, ay);
    const int b_first = diagonal ? a + 4 : b0;
    const int b_vector_end = b_first + (b1 - b_first) / 4 * 4;
    const int* next[4];
    const int* end[4];
    for (int l = 0; l < 4; ++l) {
      next[l] = in.cursor[a + l];
      end[l] = partners_end(*in.joined, a + l);
    }
    __m256d row_x = _mm256_loadu_pd(ax + a), row_y = _mm256_loadu_pd(ay + a);
    for (int b = b_first; b < b_vector_end; b += 4) {
      const __m256d bx = _mm256_loadu_pd(in.x + b), by = _mm256_loadu_pd(in.y + b);
      __m256d fx[4], fy[4];
      int coincident[4];
      for (int l = 0; l < 4; ++l) {
        __m256d d, ux, uy, inverse;
        pair_terms(in, a + l, bx, by, d, ux, uy, inverse);
        const __m256d dd = _mm256_mul_pd(d, d);
        const __m256d f = _mm256_mul_pd(
            k2, _mm256_sub_pd(inverse, fused ? quotient(dd, repulsion, repulsion_inverse)
                                             : _mm256_div_pd(dd, repulsion)));
        fx[l] = _mm256_mul_pd(ux, f);
        fy[l] = _mm256_mul_pd(uy, f);
        coincident[l] = _mm256_movemask_pd(_mm256_cmp_pd(d, zero, _CMP_EQ_OQ));
      }
      const bool split = (coincident[0] | coincident[1] | coincident[2] | coincident[3]) != 0;
      bool rare = split;
      for (int l = 0; l < 4; ++l) rare = rare || (next[l] != end[l] && *next[l] < b + 4);
      __m256d col_x = _mm256_loadu_pd(ax + b), col_y = _mm256_loadu_pd(ay + b);
      __m256d cx[4], cy[4];
      if (!rare) {
        for (int l = 0; l < 4; ++l) {
          col_x = _mm256_sub_pd(col_x, fx[l]);
          col_y = _mm256_sub_pd(col_y, fy[l]);
        }
        transpose4(fx, cx);
        transpose4(fy, cy);
        for (int m = 0; m < 4; ++m) {
          row_x = _mm256_add_pd(row_x, cx[m]);
          row_y = _mm256_add_pd(row_y, cy[m]);
        }
      } else {
        if (split) {
          alignas(32) double sx[4][4], sy[4][4];
          for (int l = 0; l < 4; ++l) {
            _mm256_store_pd(sx[l], fx[l]);
            _mm256_store_pd(sy[l], fy[l]);
          }
          split_coincident(in, a, b, coincident, sx, sy);
          for (int l = 0; l < 4; ++l) {
            fx[l] = _mm256_load_pd(sx[l]);
            fy[l] = _mm256_load_pd(sy[l]);
          }
        }
        // Joined pairs that do not coincide attract: g ux and g uy with g = d d / k,
        // their row formed again (the bits of the first time), +0.0 in the other lanes,
        // whose subtraction changes no sum. The columns subtract the negated terms,
        // which adds them.
        __m256d gx[4], gy[4], minus_gx[4], minus_gy[4];
        for (int l = 0; l < 4; ++l) {
          int joined = 0;
          for (; next[l] != end[l] && *next[l] < b + 4; ++next[l]) joined |= 1 << (*next[l] - b);
          joined &= ~coincident[l];
          gx[l] = gy[l] = minus_gx[l] = minus_gy[l] = zero;
          if (joined == 0) continue;
          __m256d d, ux, uy, inverse;
          pair_terms(in, a + l, bx, by, d, ux, uy, inverse);
          const __m256d dd = _mm256_mul_pd(d, d);
          const __m256d g = fused ? quotient(dd, k, k_inverse) : _mm256_div_pd(dd, k);
          const __m256d mask =
              _mm256_load_pd(reinterpret_cast<const double*>(kLaneMasks[joined]));
          const __m256d tx = _mm256_mul_pd(ux, g), ty = _mm256_mul_pd(uy, g);
          gx[l] = _mm256_and_pd(tx, mask);
          gy[l] = _mm256_and_pd(ty, mask);
          minus_gx[l] = _mm256_and_pd(_mm256_xor_pd(tx, sign), mask);
          minus_gy[l] = _mm256_and_pd(_mm256_xor_pd(ty, sign), mask);
        }
        for (int l = 0; l < 4; ++l) {
          col_x = _mm256_sub_pd(_mm256_sub_pd(col_x, fx[l]), minus_gx[l]);
          col_y = _mm256_sub_pd(_mm256_sub_pd(col_y, fy[l]), minus_gy[l]);
        }
        __m256d gcx[4], gcy[4];
        transpose4(fx, cx);
        transpose4(fy, cy);
        transpose4(gx, gcx);
        transpose4(gy, gcy);
        for (int m = 0; m < 4; ++m) {
          row_x = _mm256_sub_pd(_mm256_add_pd(row_x, cx[m]), gcx[m]);
          row_y = _mm256_sub_pd(_mm256_add_pd(row_y, cy[m]), gcy[m]);
        }
      }
      _mm256_storeu_pd(ax + b, col_x);
      _mm256_storeu_pd(ay + b, col_y);
    }
    _mm256_storeu_pd(ax + a, row_x);
    _mm256_storeu_pd(ay + a, row_y);
    for (int l = 0; l < 4; ++l) in.cursor[a + l] = next[l];
    // The last columns, fewer than four, one pair at a time after the blocks.
    if (b_vector_end < b1) tile_pairs(in, a, a + 4, b_vector_end, b1, ax, ay);
  }
  // The last vertices of a short last block, among themselves.
  if (a < a1) tile_pairs(in, a, a1, a, a1, ax, ay);
}

bool has_avx_and_fma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
}
#endif

// Whether the fused quotients of tile_avx round as division does for this pass. With
// every coordinate +0 or of magnitude 2^-200 to 2^200 (and none -0, whose differences
// could be -0), a nonzero difference is a multiple of 2^-252 and at most 2^201, so every
// quotient, reciprocal, product and remainder the fused steps form is a normal number;
// so is everything formed with a repulsion and a k of 2^-200 to 2^200 (checked by the
// caller). Otherwise the pass divides.
bool quotient_range_ok(const double* v, int n) {
  constexpr double lowest = 0x1p-200, highest = 0x1p200;
  for (int i = 0; i < n; ++i) {
    const double a = std::fabs(v[i]);
    if (std::signbit(v[i]) ? a == 0.0 || !(a >= lowest && a <= highest)
                           : a != 0.0 && !(a >= lowest && a <= highest))
      return false;
  }
  return true;
}

// Tile (I, J) of the pass: the rows of block I against the columns of block J.
void tile(const PassInput& in, int I, int J, double* ax, double* ay) {
  const int a0 = I * kTile, a1 = std::min(in.n, a0 + kTile);
  const int b0 = J * kTile, b1 = std::min(in.n, b0 + kTile);
#if defined(__x86_64__)
  static const bool avx = has_avx_and_fma();
  if (avx) {
    tile_avx(in, a0, a1, b0, b1, ax, ay);
    return;
  }
#endif
  tile_pairs(in, a0, a1, b0, b1, ax, ay);
}

// One cache line per row of tiles' progress: the rows' threads poll their neighbours'.
struct alignas(64) RowProgress {
  std::atomic<int> done{0};  // tiles (R, R) .. (R, R + done - 1) are added
};

// Cost: (passes + 1) * n * (n - 1) / 2 pair evaluations. Rows of tiles go to the
// threads in order; row R adds tile (R, J) once row R - 1 has added tile (R - 1, J),
// the last one before it to touch block J, so every sum is taken in the serial order
// whatever the thread count.
void force_layout(const ForceParameters& p, double* x, double* y, double* dx, double* dy,
                  const Neighbours& joined) {
  const int n = p.n;
  const double k = std::sqrt(p.area / n);
  const double k2 = k * k;
  if (p.passes < 0) return;
  host::InterruptPoller poll;
  std::vector<const int*> cursor(static_cast<std::size_t>(n > 0 ? n : 0));
  PassInput in{n, k, k2, p.repulsion, x, y, &joined, cursor.data(), false};
  // The fused quotients also divide by the repulsion and by k.
  const bool repulsion_ok = p.repulsion >= 0x1p-200 && p.repulsion <= 0x1p200 &&
                            k >= 0x1p-200 && k <= 0x1p200;
  const int blocks = n > 0 ? (n + kTile - 1) / kTile : 0;
  std::unique_ptr<RowProgress[]> progress(new RowProgress[blocks > 0 ? blocks : 1]);
  // An interrupt seen between rows stops the rows not yet started: a stopped row
  // reports all its tiles added, so no thread waits on it.
  std::atomic<bool> stop{false};
  std::exception_ptr interrupted;
  auto row_of_tiles = [&](int R) {
    RowProgress* above = R > 0 ? &progress[R - 1] : nullptr;
    for (int a = R * kTile; a < std::min(n, (R + 1) * kTile); ++a) {
      const int* begin = joined.partner.data() + joined.start[a];
      cursor[a] = std::upper_bound(begin, partners_end(joined, a), a);
    }
    for (int J = R; J < blocks; ++J) {
      if (above != nullptr) {
        const int needed = J - (R - 1) + 1;
        int spins = 0;
        while (above->done.load(std::memory_order_acquire) < needed) wait_a_little(spins);
      }
      if (stop.load(std::memory_order_relaxed)) {
        progress[R].done.store(blocks, std::memory_order_release);
        return;
      }
      tile(in, R, J, dx, dy);
      progress[R].done.store(J - R + 1, std::memory_order_release);
    }
  };
  for (int i = p.passes; i >= 0; --i) {
    // With no passes to count down, the single pass is the last one: quotient 0.
    const double ratio =
        p.passes == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(p.passes);
    const double t = p.max_step * std::pow(ratio, p.cooling);
    // A pass over 0 or 1 vertices does no pair work; it still answers an interrupt.
    poll.step(1.0);
    if (n <= 0) continue;
    for (int v = 0; v < n; ++v) dx[v] = dy[v] = 0.0;
    in.fused_quotients = repulsion_ok && quotient_range_ok(x, n) && quotient_range_ok(y, n);
    for (int R = 0; R < blocks; ++R) progress[R].done.store(0, std::memory_order_relaxed);
    host::parallel_chunks(
        static_cast<std::size_t>(blocks), 1,
        [&](std::size_t b, std::size_t e) {
          for (std::size_t R = b; R < e; ++R) row_of_tiles(static_cast<int>(R));
        },
        [&](std::size_t b, std::size_t e) {
          if (stop.load(std::memory_order_relaxed)) return;
          try {
            for (std::size_t R = b; R < e; ++R)
              poll.step(static_cast<double>(kTile) * (n - static_cast<double>(R) * kTile));
          } catch (...) {
            interrupted = std::current_exception();
            stop.store(true, std::memory_order_relaxed);
          }
        });
    if (interrupted) std::rethrow_exception(interrupted);
    for (int v = 0; v < n; ++v) {
      const double len = std::sqrt(dx[v] * dx[v] + dy[v] * dy[v]);
      if (len > t) {
        dx[v] = dx[v] * (t / len);
        dy[v] = dy[v] * (t / len);
      }
      x[v] = x[v] + dx[v];
      y[v] = y[v] + dy[v];
    }
  }
}

}  // namespace

void force_layout_on_bits(const ForceParameters& p, const JoinedBits& bits, double* x,
                          double* y, double* dx, double* dy) {
  const Neighbours joined = neighbours_of(p.n, [&](int a, auto&& add) {
    const std::uint64_t* row = bits.row(a);
    for (std::size_t w = 0; w < bits.words_per_row(); ++w)
      for (std::uint64_t word = row[w]; word != 0; word &= word - 1)
        add(static_cast<int>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word))));
  });
  force_layout(p, x, y, dx, dy, joined);
}

}  // namespace kv::layout

KV_EXPORT void network_layout_fruchtermanreingold_R(int* adjacency, double* node_count,
                                                    int* passes, double* max_step,
                                                    double* area, double* cooling,
                                                    double* repulsion, double* x,
                                                    double* y) {
  using namespace kv::layout;
  const ForceParameters p{
      truncate_count(*node_count), *passes, *max_step, *area, *cooling, *repulsion};
  double* dx = scratch_doubles(p.n);
  double* dy = scratch_doubles(p.n);
  kv::host::guarded("network_layout_fruchtermanreingold_R", [&] {
    if (p.passes < 0) return;
    const std::size_t n = p.n > 0 ? static_cast<std::size_t>(p.n) : 0;
    // Either direction joins a pair: element (a, b) sits at a + b n. The matrix is read
    // once, column by column, into one bit per joined pair.
    JoinedBits bits(p.n);
    for (std::size_t c = 0; c < n; ++c) {
      const int* column = adjacency + c * n;
      for (std::size_t r = 0; r < n; ++r)
        if (column[r] != 0) bits.join(static_cast<int>(r), static_cast<int>(c));
    }
    force_layout_on_bits(p, bits, x, y, dx, dy);
  });
}

KV_EXPORT SEXP network_layout_fg_R(SEXP network, SEXP passes, SEXP parameters,
                                   SEXP coord) {
  using namespace kv::layout;
  // The layout is written into coord in place only when no other variable shares it.
  coord = kv::host::writable(coord);
  const FgCall call = read_fg_call(network, passes, parameters, coord);
  kv::host::guarded("network_layout_fg_R", [&] {
    const ForceParameters p{call.n,    call.passes,  call.max_step,
                            call.area, call.cooling, call.repulsion};
    const JoinedPairs& pairs = call.joined;
    const Neighbours joined = neighbours_of(p.n, [&](int a, auto&& add) {
      for (std::size_t q = pairs.start[a]; q < pairs.start[a + 1]; ++q) add(pairs.partner[q]);
    });
    force_layout(p, call.x, call.y, call.dx, call.dy, joined);
  });
  kv::host::unprotect(1);
  return coord;
}
