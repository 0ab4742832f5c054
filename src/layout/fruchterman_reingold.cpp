// Fruchterman-Reingold force layout: all pairs repel, joined pairs attract, and every
// vertex moves by its net displacement capped at a falling temperature. Two entry
// points: an adjacency matrix (.C) and a network object (.Call).
#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "layout/internal.h"
#include "layout/layout.h"

namespace kv::layout {

namespace {

struct ForceParameters {
  int n;
  int passes;
  double max_step, area, cooling, repulsion;
};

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

// Repulsion of vertex v with the partners w in [w0, w1), all on one side of v, for
// the pair (a, b) = (min(v, w), max(v, w)) formed exactly as the pair loop forms it:
// its distance d, ux, uy and the repulsion components fx = ux * f, fy = uy * f.
constexpr int kForceBlock = 128;
struct BlockForces {
  double d[kForceBlock], ux[kForceBlock], uy[kForceBlock], fx[kForceBlock],
      fy[kForceBlock];
};

// One group of `lanes` pairs starting at w, for the vector forms below.
#define KV_FORCE_LANES(PD, LOAD, STORE, SET1, SUB, ADD, MUL, DIV, SQRT)              \
  {                                                                                  \
    const PD wx = LOAD(x + w), wy = LOAD(y + w);                                     \
    const PD vx = SET1(xv), vy = SET1(yv);                                           \
    const PD xd = v_first ? SUB(vx, wx) : SUB(wx, vx);                               \
    const PD yd = v_first ? SUB(vy, wy) : SUB(wy, vy);                               \
    const PD d = SQRT(ADD(MUL(xd, xd), MUL(yd, yd)));                                \
    const PD ux = DIV(xd, d), uy = DIV(yd, d);                                       \
    const PD f = MUL(SET1(k2), SUB(DIV(SET1(1.0), d), DIV(MUL(d, d), SET1(repulsion)))); \
    const int q = w - w0;                                                            \
    STORE(out.d + q, d);                                                             \
    STORE(out.ux + q, ux);                                                           \
    STORE(out.uy + q, uy);                                                           \
    STORE(out.fx + q, MUL(ux, f));                                                   \
    STORE(out.fy + q, MUL(uy, f));                                                   \
  }

// From w on, one pair at a time (and two at a time with SSE2, the x86-64 baseline).
// IEEE division and square root round alike in every lane of every width, so all
// forms give the bits of the scalar one.
void block_forces_from(const double* x, const double* y, int v, int w0, int w, int w1,
                       double k2, double repulsion, BlockForces& out) {
  const bool v_first = v < w0;
  const double xv = x[v], yv = y[v];
#if defined(__SSE2__)
  for (; w + 1 < w1; w += 2)
    KV_FORCE_LANES(__m128d, _mm_loadu_pd, _mm_storeu_pd, _mm_set1_pd, _mm_sub_pd,
                   _mm_add_pd, _mm_mul_pd, _mm_div_pd, _mm_sqrt_pd)
#endif
  for (; w < w1; ++w) {
    const double xd = v_first ? xv - x[w] : x[w] - xv;
    const double yd = v_first ? yv - y[w] : y[w] - yv;
    const double d = std::sqrt(xd * xd + yd * yd);
    const double ux = xd / d, uy = yd / d;
    const double f = k2 * (1.0 / d - (d * d) / repulsion);
    const int q = w - w0;
    out.d[q] = d;
    out.ux[q] = ux;
    out.uy[q] = uy;
    out.fx[q] = ux * f;
    out.fy[q] = uy * f;
  }
}

#if defined(__x86_64__)
// Four pairs at a time where the processor has AVX (checked once at run time): the
// division and square root units then do twice the work per instruction.
__attribute__((target("avx"))) void block_forces_avx(const double* x, const double* y,
                                                     int v, int w0, int w1, double k2,
                                                     double repulsion, BlockForces& out) {
  const bool v_first = v < w0;
  const double xv = x[v], yv = y[v];
  int w = w0;
  for (; w + 3 < w1; w += 4)
    KV_FORCE_LANES(__m256d, _mm256_loadu_pd, _mm256_storeu_pd, _mm256_set1_pd,
                   _mm256_sub_pd, _mm256_add_pd, _mm256_mul_pd, _mm256_div_pd,
                   _mm256_sqrt_pd)
  block_forces_from(x, y, v, w0, w, w1, k2, repulsion, out);
}

bool has_avx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}
#endif
#undef KV_FORCE_LANES

void block_forces(const double* x, const double* y, int v, int w0, int w1, double k2,
                  double repulsion, BlockForces& out) {
#if defined(__x86_64__)
  static const bool avx = has_avx();
  if (avx) {
    block_forces_avx(x, y, v, w0, w1, k2, repulsion, out);
    return;
  }
#endif
  block_forces_from(x, y, v, w0, w0, w1, k2, repulsion, out);
}

// What every pass reads.
struct PassInput {
  int n;
  double k, k2, repulsion;
  const double* x;
  const double* y;
  const Neighbours* joined;
};

// One pass in pair order: pair (a, b) adds its forces to a and subtracts them from b,
// repulsion first, then attraction if the pair is joined.
void pass_by_pairs(const PassInput& in, double* dx, double* dy,
                   host::InterruptPoller& poll) {
  const int n = in.n;
  for (int v = 0; v < n; ++v) dx[v] = dy[v] = 0.0;
  BlockForces forces;
  for (int a = 0; a < n - 1; ++a) {
    const int* next = in.joined->partner.data() + in.joined->start[a];
    const int* end = in.joined->partner.data() + in.joined->start[a + 1];
    while (next != end && *next <= a) ++next;
    // Vertex a's sums stay in registers through its row: b > a never aliases them.
    double dxa = dx[a], dya = dy[a];
    for (int w0 = a + 1; w0 < n; w0 += kForceBlock) {
      const int w1 = std::min(n, w0 + kForceBlock);
      block_forces(in.x, in.y, a, w0, w1, in.k2, in.repulsion, forces);
      for (int b = w0; b < w1; ++b) {
        const int q = b - w0;
        const bool attract = next != end && *next == b;
        if (attract) ++next;
        const double d = forces.d[q];
        if (d == 0.0) {
          const int split = (a + b) % 8;
          dxa = dxa + kSplitX[split] * in.k;
          dx[b] = dx[b] - kSplitX[split] * in.k;
          dya = dya + kSplitY[split] * in.k;
          dy[b] = dy[b] - kSplitY[split] * in.k;
          continue;
        }
        dxa = dxa + forces.fx[q];
        dx[b] = dx[b] - forces.fx[q];
        dya = dya + forces.fy[q];
        dy[b] = dy[b] - forces.fy[q];
        if (attract) {
          const double g = (d * d) / in.k;
          dxa = dxa - forces.ux[q] * g;
          dx[b] = dx[b] + forces.ux[q] * g;
          dya = dya - forces.uy[q] * g;
          dy[b] = dy[b] + forces.uy[q] * g;
        }
      }
    }
    dx[a] = dxa;
    dy[a] = dya;
    poll.step(n - a);
  }
}

// The displacement of vertex v alone: its pairs in the order the pair loop meets them
// (partners ascending), each formed as that loop forms it, so the sum has the same
// bits. Vertices are independent and can go to different threads; every pair is then
// evaluated twice, once for each of its vertices.
void displacement_of(const PassInput& in, int v, double* dx_v, double* dy_v) {
  double dxv = 0.0, dyv = 0.0;
  const int* next = in.joined->partner.data() + in.joined->start[v];
  const int* end = in.joined->partner.data() + in.joined->start[v + 1];
  BlockForces forces;
  // sign +1 where v is the pair's first vertex (the pair loop adds), -1 where second.
  auto side = [&](int from, int to, bool v_first) {
    for (int w0 = from; w0 < to; w0 += kForceBlock) {
      const int w1 = std::min(to, w0 + kForceBlock);
      block_forces(in.x, in.y, v, w0, w1, in.k2, in.repulsion, forces);
      for (int w = w0; w < w1; ++w) {
        const int q = w - w0;
        const bool attract = next != end && *next == w;
        if (attract) ++next;
        const double d = forces.d[q];
        if (d == 0.0) {
          const int split = (v + w) % 8;
          const double sx = kSplitX[split] * in.k, sy = kSplitY[split] * in.k;
          dxv = v_first ? dxv + sx : dxv - sx;
          dyv = v_first ? dyv + sy : dyv - sy;
          continue;
        }
        dxv = v_first ? dxv + forces.fx[q] : dxv - forces.fx[q];
        dyv = v_first ? dyv + forces.fy[q] : dyv - forces.fy[q];
        if (attract) {
          const double g = (d * d) / in.k;
          const double gx = forces.ux[q] * g, gy = forces.uy[q] * g;
          dxv = v_first ? dxv - gx : dxv + gx;
          dyv = v_first ? dyv - gy : dyv + gy;
        }
      }
    }
  };
  side(0, v, false);
  side(v + 1, in.n, true);
  *dx_v = dxv;
  *dy_v = dyv;
}

// Pair evaluations per chunk of a threaded pass.
constexpr std::size_t kPairsPerChunk = 32768;

// Cost: (passes + 1) * n * (n - 1) / 2 pair evaluations in pair order; from three
// threads on each vertex evaluates its own n - 1 pairs, twice the work spread over them.
void force_layout(const ForceParameters& p, double* x, double* y, double* dx, double* dy,
                  const Neighbours& joined) {
  const int n = p.n;
  const double k = std::sqrt(p.area / n);
  const double k2 = k * k;
  if (p.passes < 0) return;
  host::InterruptPoller poll;
  const PassInput in{n, k, k2, p.repulsion, x, y, &joined};
  // Vertex by vertex does each pair twice: it pays from three threads on.
  const bool by_vertex = host::thread_count() >= 3 && n > 1;
  const std::size_t vertices_per_chunk =
      std::max<std::size_t>(1, kPairsPerChunk / static_cast<std::size_t>(n > 0 ? n : 1));
  for (int i = p.passes; i >= 0; --i) {
    // With no passes to count down, the single pass is the last one: quotient 0.
    const double ratio =
        p.passes == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(p.passes);
    const double t = p.max_step * std::pow(ratio, p.cooling);
    // A pass over 0 or 1 vertices does no pair work; it still answers an interrupt.
    poll.step(1.0);
    if (n <= 0) continue;
    if (by_vertex) {
      host::parallel_chunks(
          static_cast<std::size_t>(n), vertices_per_chunk,
          [&](std::size_t b, std::size_t e) {
            for (std::size_t v = b; v < e; ++v)
              displacement_of(in, static_cast<int>(v), dx + v, dy + v);
          },
          [&](std::size_t b, std::size_t e) {
            poll.step(static_cast<double>(e - b) * n / 2.0);
          });
    } else {
      pass_by_pairs(in, dx, dy, poll);
    }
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
    // Either direction joins a pair: element (a, b) sits at a + b n.
    const Neighbours joined = neighbours_of(p.n, [&](int a, auto&& add) {
      const std::size_t au = static_cast<std::size_t>(a);
      for (std::size_t b = au + 1; b < n; ++b)
        if (adjacency[au + b * n] != 0 || adjacency[b + au * n] != 0)
          add(static_cast<int>(b));
    });
    force_layout(p, x, y, dx, dy, joined);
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
