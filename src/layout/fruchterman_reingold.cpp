// Fruchterman-Reingold force layout: all pairs repel, joined pairs attract, and every
// vertex moves by its net displacement capped at a falling temperature. Two entry
// points: an adjacency matrix (.C) and a network object (.Call); the edge-list one is in
// fruchterman_reingold_edges.cpp.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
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
  // Vertex a's first joined partner not yet passed in its row of tiles, one cursor for
  // the pairs added one at a time and one for the blocks of four formed ahead: the
  // tiles of a row go in column order, so each row's cursors only move forward.
  const int** cursor;
  const int** block_cursor;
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

// The first of a's partners from `next` on that is not below b.
const int* skip_below(const int* next, const int* end, int b) {
  while (next != end && *next < b) ++next;
  return next;
}

// The rows [a0, a1) against the columns [b0, b1) (b > a), one pair at a time.
void tile_pairs(const PassInput& in, int a0, int a1, int b0, int b1, double* ax,
                double* ay) {
  for (int a = a0; a < a1; ++a) {
    const int* end = partners_end(*in.joined, a);
    const int b_first = std::max(b0, a + 1);
    const int* next = skip_below(in.cursor[a], end, b_first);
    for (int b = b_first; b < b1; ++b) {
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
alignas(32) constexpr std::uint64_t kLaneMasks[16][4] = {{0, 0, 0, 0},
                                                         {~0ull, 0, 0, 0},
                                                         {0, ~0ull, 0, 0},
                                                         {~0ull, ~0ull, 0, 0},
                                                         {0, 0, ~0ull, 0},
                                                         {~0ull, 0, ~0ull, 0},
                                                         {0, ~0ull, ~0ull, 0},
                                                         {~0ull, ~0ull, ~0ull, 0},
                                                         {0, 0, 0, ~0ull},
                                                         {~0ull, 0, 0, ~0ull},
                                                         {0, ~0ull, 0, ~0ull},
                                                         {~0ull, ~0ull, 0, ~0ull},
                                                         {0, 0, ~0ull, ~0ull},
                                                         {~0ull, 0, ~0ull, ~0ull},
                                                         {0, ~0ull, ~0ull, ~0ull},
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

// The forces of a tile's blocks of 4 x 4 pairs, formed before they are added: block
// (r, c) holds rows a0 + 4 r .. and columns b0 + 4 c ..; a block with a joined or
// coincident pair (a rare one) also keeps its attraction terms.
struct alignas(32) BlockForces {
  double fx[4][4], fy[4][4];
};
struct alignas(32) BlockAttraction {
  double gx[4][4], gy[4][4], minus_gx[4][4], minus_gy[4][4];
};
constexpr int kBlocksPerSide = kTile / 4;
struct TileForces {
  BlockForces block[kBlocksPerSide * kBlocksPerSide];
  int attraction[kBlocksPerSide * kBlocksPerSide];  // index into pull, or -1
  BlockAttraction pull[kBlocksPerSide * kBlocksPerSide];
};

// The columns of row block a that go in blocks of four: [first, vector_end).
struct VectorColumns {
  int first, vector_end;
};
inline VectorColumns vector_columns(int a, int b0, int b1, bool diagonal) {
  const int first = diagonal ? a + 4 : b0;
  return {first, first + (b1 - first) / 4 * 4};
}

// Every block of four rows and four columns of a tile: forces, coincident pairs split,
// the attraction of joined pairs. A diagonal tile (a0 == b0) leaves each row block's
// own six pairs, and every tile its last columns and rows short of four, to
// tile_sums_avx, which adds them one at a time. (Without the unroll pragmas, GCC at -O2
// keeps the loops over the four lanes of this function and the next as loops, with
// their vectors on the stack: a third slower.)
__attribute__((target("avx,fma"))) void tile_forces_avx(const PassInput& in, int a0,
                                                        int a1, int b0, int b1,
                                                        TileForces& out) {
  const __m256d k2 = _mm256_set1_pd(in.k2), repulsion = _mm256_set1_pd(in.repulsion),
                zero = _mm256_setzero_pd(),
                repulsion_inverse = _mm256_set1_pd(1.0 / in.repulsion),
                k = _mm256_set1_pd(in.k), k_inverse = _mm256_set1_pd(1.0 / in.k),
                sign = _mm256_set1_pd(-0.0);
  const bool fused = in.fused_quotients;
  const bool diagonal = a0 == b0;
  int pulls = 0;
  for (int a = a0; a + 4 <= a1; a += 4) {
    const VectorColumns columns = vector_columns(a, b0, b1, diagonal);
    const int* next[4];
    const int* end[4];
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) {
      end[l] = partners_end(*in.joined, a + l);
      next[l] = skip_below(in.block_cursor[a + l], end[l], columns.first);
    }
    for (int b = columns.first; b < columns.vector_end; b += 4) {
      const int slot = (a - a0) / 4 * kBlocksPerSide + (b - b0) / 4;
      BlockForces& forces = out.block[slot];
      const __m256d bx = _mm256_loadu_pd(in.x + b), by = _mm256_loadu_pd(in.y + b);
      __m256d fx[4], fy[4];
      int coincident[4];
#pragma GCC unroll 4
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
#pragma GCC unroll 4
      for (int l = 0; l < 4; ++l) {
        _mm256_store_pd(forces.fx[l], fx[l]);
        _mm256_store_pd(forces.fy[l], fy[l]);
      }
      const bool split =
          (coincident[0] | coincident[1] | coincident[2] | coincident[3]) != 0;
      bool rare = split;
#pragma GCC unroll 4
      for (int l = 0; l < 4; ++l) rare = rare || (next[l] != end[l] && *next[l] < b + 4);
      out.attraction[slot] = -1;
      if (!rare) continue;
      if (split) split_coincident(in, a, b, coincident, forces.fx, forces.fy);
      // Joined pairs that do not coincide attract: g ux and g uy with g = d d / k, their
      // row formed again (the bits of the first time), +0.0 in the other lanes, whose
      // subtraction changes no sum. The columns subtract the negated terms, which adds
      // them.
      BlockAttraction& pull = out.pull[pulls];
      out.attraction[slot] = pulls++;
#pragma GCC unroll 4
      for (int l = 0; l < 4; ++l) {
        int joined = 0;
        for (; next[l] != end[l] && *next[l] < b + 4; ++next[l])
          joined |= 1 << (*next[l] - b);
        joined &= ~coincident[l];
        __m256d gx = zero, gy = zero, minus_gx = zero, minus_gy = zero;
        if (joined != 0) {
          __m256d d, ux, uy, inverse;
          pair_terms(in, a + l, bx, by, d, ux, uy, inverse);
          const __m256d dd = _mm256_mul_pd(d, d);
          const __m256d g = fused ? quotient(dd, k, k_inverse) : _mm256_div_pd(dd, k);
          const __m256d mask =
              _mm256_load_pd(reinterpret_cast<const double*>(kLaneMasks[joined]));
          const __m256d tx = _mm256_mul_pd(ux, g), ty = _mm256_mul_pd(uy, g);
          gx = _mm256_and_pd(tx, mask);
          gy = _mm256_and_pd(ty, mask);
          minus_gx = _mm256_and_pd(_mm256_xor_pd(tx, sign), mask);
          minus_gy = _mm256_and_pd(_mm256_xor_pd(ty, sign), mask);
        }
        _mm256_store_pd(pull.gx[l], gx);
        _mm256_store_pd(pull.gy[l], gy);
        _mm256_store_pd(pull.minus_gx[l], minus_gx);
        _mm256_store_pd(pull.minus_gy[l], minus_gy);
      }
    }
#pragma GCC unroll 4
    for (int l = 0; l < 4; ++l) in.block_cursor[a + l] = next[l];
  }
}

// Adds a tile whose blocks tile_forces_avx has formed, in the order of the pair loop:
// row block by row block, a diagonal tile's own six pairs of the row block first, then
// its blocks in column order (the columns' sums take the four row vectors in row
// order, the transposed block gives the rows' sums the four column vectors in column
// order), then its last columns one pair at a time.
__attribute__((target("avx"))) void tile_sums_avx(const PassInput& in, int a0, int a1,
                                                  int b0, int b1,
                                                  const TileForces& forces, double* ax,
                                                  double* ay) {
  const bool diagonal = a0 == b0;
  int a = a0;
  for (; a + 4 <= a1; a += 4) {
    if (diagonal) tile_pairs(in, a, a + 4, a, a + 4, ax, ay);
    const VectorColumns columns = vector_columns(a, b0, b1, diagonal);
    __m256d row_x = _mm256_loadu_pd(ax + a), row_y = _mm256_loadu_pd(ay + a);
    for (int b = columns.first; b < columns.vector_end; b += 4) {
      const int slot = (a - a0) / 4 * kBlocksPerSide + (b - b0) / 4;
      const BlockForces& block = forces.block[slot];
      __m256d fx[4], fy[4], cx[4], cy[4];
#pragma GCC unroll 4
      for (int l = 0; l < 4; ++l) {
        fx[l] = _mm256_load_pd(block.fx[l]);
        fy[l] = _mm256_load_pd(block.fy[l]);
      }
      __m256d col_x = _mm256_loadu_pd(ax + b), col_y = _mm256_loadu_pd(ay + b);
      transpose4(fx, cx);
      transpose4(fy, cy);
      const int pull_index = forces.attraction[slot];
      if (pull_index < 0) {
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
          col_x = _mm256_sub_pd(col_x, fx[l]);
          col_y = _mm256_sub_pd(col_y, fy[l]);
        }
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m) {
          row_x = _mm256_add_pd(row_x, cx[m]);
          row_y = _mm256_add_pd(row_y, cy[m]);
        }
      } else {
        const BlockAttraction& pull = forces.pull[pull_index];
        __m256d gx[4], gy[4], gcx[4], gcy[4];
#pragma GCC unroll 4
        for (int l = 0; l < 4; ++l) {
          col_x = _mm256_sub_pd(_mm256_sub_pd(col_x, fx[l]),
                                _mm256_load_pd(pull.minus_gx[l]));
          col_y = _mm256_sub_pd(_mm256_sub_pd(col_y, fy[l]),
                                _mm256_load_pd(pull.minus_gy[l]));
          gx[l] = _mm256_load_pd(pull.gx[l]);
          gy[l] = _mm256_load_pd(pull.gy[l]);
        }
        transpose4(gx, gcx);
        transpose4(gy, gcy);
#pragma GCC unroll 4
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
    // The last columns, fewer than four, one pair at a time after the blocks.
    if (columns.vector_end < b1) tile_pairs(in, a, a + 4, columns.vector_end, b1, ax, ay);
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

#if defined(__x86_64__)
bool use_avx() {
  static const bool avx = has_avx_and_fma();
  return avx;
}
#endif

// Tile (I, J) of the pass, the rows of block I against the columns of block J, in two
// steps: its forces, which need only the coordinates, then its additions, which must
// wait for the tile above. Without AVX the additions form the forces as they go.
struct TileBounds {
  int a0, a1, b0, b1;
};
TileBounds tile_bounds(const PassInput& in, int I, int J) {
  return {I * kTile, std::min(in.n, (I + 1) * kTile), J * kTile,
          std::min(in.n, (J + 1) * kTile)};
}

void tile_forces([[maybe_unused]] const PassInput& in, [[maybe_unused]] int I,
                 [[maybe_unused]] int J, [[maybe_unused]] TileForces& forces) {
#if defined(__x86_64__)
  const TileBounds t = tile_bounds(in, I, J);
  if (use_avx()) tile_forces_avx(in, t.a0, t.a1, t.b0, t.b1, forces);
#endif
}

void tile_sums(const PassInput& in, int I, int J,
               [[maybe_unused]] const TileForces& forces, double* ax, double* ay) {
  const TileBounds t = tile_bounds(in, I, J);
#if defined(__x86_64__)
  if (use_avx()) {
    tile_sums_avx(in, t.a0, t.a1, t.b0, t.b1, forces, ax, ay);
    return;
  }
#endif
  tile_pairs(in, t.a0, t.a1, t.b0, t.b1, ax, ay);
}

// A row of tiles' progress, over all passes: its threads poll each other's.
struct alignas(64) RowProgress {
  // Tiles of the row added so far, counting every pass: (q, J) is added once this
  // reaches q * (blocks - R) + J - R + 1.
  std::atomic<long long> added{0};
  // Passes whose row is complete and whose block has moved (and whose sums are zero
  // again for the next pass).
  std::atomic<long long> moved{0};
  // Whether the block's coordinates allow the fused quotients (quotient_range_ok).
  bool in_range = false;
};

// Passes of one pool job: every row of every pass is one chunk, and the pool keeps a
// flag per chunk.
constexpr long long kChunksPerJob = 4096;

// One tile's forces for every row in progress at a time, which is at most one per
// thread: a row claims a slot for its run and gives it back at the end. A slot's
// storage is allocated by the first row that claims it.
class ForceSlots {
 public:
  explicit ForceSlots(int count)
      : forces_(static_cast<std::size_t>(count)), taken_(new std::atomic<bool>[count]) {
    for (int i = 0; i < count; ++i) taken_[i].store(false, std::memory_order_relaxed);
  }
  // Throws std::bad_alloc if a new slot's storage cannot be had; the slot is then free.
  int claim() {
    for (;;)
      for (std::size_t i = 0; i < forces_.size(); ++i)
        if (!taken_[i].load(std::memory_order_relaxed) &&
            !taken_[i].exchange(true, std::memory_order_acquire)) {
          try {
            if (!forces_[i]) forces_[i].reset(new TileForces);
          } catch (...) {
            give_back(static_cast<int>(i));
            throw;
          }
          return static_cast<int>(i);
        }
  }
  void give_back(int slot) { taken_[slot].store(false, std::memory_order_release); }
  TileForces& operator[](int slot) { return *forces_[static_cast<std::size_t>(slot)]; }

 private:
  std::vector<std::unique_ptr<TileForces>> forces_;
  std::unique_ptr<std::atomic<bool>[]> taken_;
};

// Cost: (passes + 1) * n * (n - 1) / 2 pair evaluations. One pool job runs many passes,
// each a chunk per row of tiles, handed out in pass and row order. Row R of pass q
// forms the forces of its tile (R, J) once block J has moved in the pass before, and
// adds them once row R - 1 has added tile (R - 1, J) in this pass, the last one before
// it to touch block J; so every sum is taken in the serial order whatever the thread
// count, and only the cheap additions wait. A row's last tile completes its block's
// sums, so the row moves its own block at once: the next pass starts while the last
// rows of this one still run, and no thread waits for all the others between passes.
// A chunk waits only on chunks handed out before it, which run already, so no thread
// count can deadlock it.
void force_layout(const ForceParameters& p, double* x, double* y, double* dx, double* dy,
                  const Neighbours& joined) {
  const int n = p.n;
  const double k = std::sqrt(p.area / n);
  const double k2 = k * k;
  if (p.passes < 0) return;
  host::InterruptPoller poll;
  if (n <= 0) {
    // Passes over no vertices do no work; they still answer an interrupt.
    for (int i = p.passes; i >= 0; --i) poll.step(1.0);
    return;
  }
  std::vector<const int*> cursor(static_cast<std::size_t>(n)),
      block_cursor(static_cast<std::size_t>(n));
  const PassInput in{
      n, k, k2, p.repulsion, x, y, &joined, cursor.data(), block_cursor.data(), false};
  // The fused quotients also divide by the repulsion and by k. Whether they may serve
  // a tile depends only on the coordinates of its two blocks.
  const bool repulsion_ok =
      p.repulsion >= 0x1p-200 && p.repulsion <= 0x1p200 && k >= 0x1p-200 && k <= 0x1p200;
  const int blocks = (n + kTile - 1) / kTile;
  std::unique_ptr<RowProgress[]> rows(new RowProgress[blocks]);
  auto block_start = [](int B) { return B * kTile; };
  auto block_end = [n](int B) { return std::min(n, (B + 1) * kTile); };
  auto check_range = [&](int B) {
    const int a0 = block_start(B), size = block_end(B) - a0;
    rows[B].in_range = quotient_range_ok(x + a0, size) && quotient_range_ok(y + a0, size);
  };
  for (int B = 0; B < blocks; ++B) check_range(B);
  for (int v = 0; v < n; ++v) dx[v] = dy[v] = 0.0;

  // An interrupt seen between chunks stops the rows not yet done: a stopped row
  // reports its pass complete, so no thread waits on it.
  std::atomic<bool> stop{false};
  std::exception_ptr interrupted;
  auto wait_for = [](const auto& counter, long long needed) {
    int spins = 0;
    while (counter.load(std::memory_order_acquire) < needed) wait_a_little(spins);
  };
  auto row_of_tiles = [&](long long q, int R, TileForces* forces) {
    RowProgress& row = rows[R];
    const long long length = blocks - R;
    const long long before = q * length;
    for (int J = R; J < blocks; ++J) {
      wait_for(rows[J].moved, q);
      if (stop.load(std::memory_order_relaxed)) {
        row.added.store(before + length, std::memory_order_release);
        row.moved.store(q + 1, std::memory_order_release);
        return;
      }
      // The row's block is its own from its first tile on.
      if (J == R)
        for (int a = block_start(R); a < block_end(R); ++a) {
          const int* begin = joined.partner.data() + joined.start[a];
          cursor[a] = block_cursor[a] =
              std::upper_bound(begin, partners_end(joined, a), a);
        }
      PassInput tile_in = in;
      tile_in.fused_quotients = repulsion_ok && row.in_range && rows[J].in_range;
      tile_forces(tile_in, R, J, *forces);
      if (R > 0) wait_for(rows[R - 1].added, q * (length + 1) + J - R + 2);
      tile_sums(in, R, J, *forces, dx, dy);
      row.added.store(before + J - R + 1, std::memory_order_release);
    }
    // With no passes to count down, the single pass is the last one: quotient 0.
    const long long i = p.passes - q;
    const double ratio =
        p.passes == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(p.passes);
    const double t = p.max_step * std::pow(ratio, p.cooling);
    for (int v = block_start(R); v < block_end(R); ++v) {
      const double len = std::sqrt(dx[v] * dx[v] + dy[v] * dy[v]);
      if (len > t) {
        dx[v] = dx[v] * (t / len);
        dy[v] = dy[v] * (t / len);
      }
      x[v] = x[v] + dx[v];
      y[v] = y[v] + dy[v];
      if (i > 0) dx[v] = dy[v] = 0.0;
    }
    check_range(R);
    row.moved.store(q + 1, std::memory_order_release);
  };

  ForceSlots slots(static_cast<int>(std::max(
      1LL, std::min<long long>(host::thread_count(), blocks * (p.passes + 1LL)))));
  std::atomic<bool> failing{false};
  std::exception_ptr failure;
  const long long passes_per_job = std::max(1LL, kChunksPerJob / blocks);
  for (long long first = 0; first <= p.passes; first += passes_per_job) {
    const long long count = std::min(passes_per_job, p.passes + 1LL - first);
    host::parallel_chunks(
        static_cast<std::size_t>(count * blocks), 1,
        [&](std::size_t b, std::size_t e) {
          // Without scratch the chunk's rows stop at once, as after an interrupt.
          int slot = -1;
          try {
            slot = slots.claim();
          } catch (...) {
            if (!failing.exchange(true)) failure = std::current_exception();
            stop.store(true, std::memory_order_relaxed);
          }
          for (std::size_t c = b; c < e; ++c)
            row_of_tiles(first + static_cast<long long>(c) / blocks,
                         static_cast<int>(static_cast<long long>(c) % blocks),
                         slot >= 0 ? &slots[slot] : nullptr);
          if (slot >= 0) slots.give_back(slot);
        },
        [&](std::size_t b, std::size_t e) {
          if (stop.load(std::memory_order_relaxed)) return;
          try {
            for (std::size_t c = b; c < e; ++c) {
              const long long R = static_cast<long long>(c) % blocks;
              poll.step(1.0 +
                        static_cast<double>(kTile) * static_cast<double>(n - R * kTile));
            }
          } catch (...) {
            interrupted = std::current_exception();
            stop.store(true, std::memory_order_relaxed);
          }
        });
    if (failure) std::rethrow_exception(failure);
    if (interrupted) std::rethrow_exception(interrupted);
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
      for (std::size_t q = pairs.start[a]; q < pairs.start[a + 1]; ++q)
        add(pairs.partner[q]);
    });
    force_layout(p, call.x, call.y, call.dx, call.dy, joined);
  });
  kv::host::unprotect(1);
  return coord;
}
