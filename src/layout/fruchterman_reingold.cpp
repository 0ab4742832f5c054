// Fruchterman-Reingold force layout: all pairs repel, joined pairs attract, and every
// vertex moves by its net displacement capped at a falling temperature. Two entry
// points: an adjacency matrix (.C) and a network object (.Call).
#include <cmath>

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

// row_of(a) gives a callable joined(b), asked for b = a + 1, ..., n - 1 in order.
// Cost: (passes + 1) * n * (n - 1) / 2 pair updates.
template <class RowOf>
void force_layout(const ForceParameters& p, double* x, double* y, double* dx, double* dy,
                  RowOf&& row_of) {
  const int n = p.n;
  const double k = std::sqrt(p.area / n);
  const double k2 = k * k;
  if (p.passes < 0) return;
  host::InterruptPoller poll;
  for (int i = p.passes; i >= 0; --i) {
    // With no passes to count down, the single pass is the last one: quotient 0.
    const double ratio =
        p.passes == 0 ? 0.0 : static_cast<double>(i) / static_cast<double>(p.passes);
    const double t = p.max_step * std::pow(ratio, p.cooling);
    // A pass over 0 or 1 vertices does no pair work; it still answers an interrupt.
    poll.step(1.0);
    if (n <= 0) continue;
    for (int v = 0; v < n; ++v) dx[v] = dy[v] = 0.0;
    for (int a = 0; a < n - 1; ++a) {
      auto joined = row_of(a);
      for (int b = a + 1; b < n; ++b) {
        const bool attract = joined(b);
        const double xd = x[a] - x[b];
        const double yd = y[a] - y[b];
        const double d = std::sqrt(xd * xd + yd * yd);
        if (d == 0.0) {
          const int split = (a + b) % 8;
          dx[a] = dx[a] + kSplitX[split] * k;
          dx[b] = dx[b] - kSplitX[split] * k;
          dy[a] = dy[a] + kSplitY[split] * k;
          dy[b] = dy[b] - kSplitY[split] * k;
          continue;
        }
        const double ux = xd / d;
        const double uy = yd / d;
        const double f = k2 * (1.0 / d - (d * d) / p.repulsion);
        dx[a] = dx[a] + ux * f;
        dx[b] = dx[b] - ux * f;
        dy[a] = dy[a] + uy * f;
        dy[b] = dy[b] - uy * f;
        if (attract) {
          const double g = (d * d) / k;
          dx[a] = dx[a] - ux * g;
          dx[b] = dx[b] + ux * g;
          dy[a] = dy[a] - uy * g;
          dy[b] = dy[b] + uy * g;
        }
      }
      poll.step(n - a);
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

// Joined pairs of a column-major adjacency matrix: either direction counts.
struct MatrixRow {
  const int* adjacency;
  std::size_t n;
  std::size_t a;
  bool operator()(int b) const {
    const std::size_t c = static_cast<std::size_t>(b);
    return adjacency[a + c * n] != 0 || adjacency[c + a * n] != 0;
  }
};

// Joined pairs from the sorted partner list of vertex a, walked once per row.
struct PartnerRow {
  const int* next;
  const int* end;
  bool operator()(int b) {
    if (next == end || *next != b) return false;
    ++next;
    return true;
  }
};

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
    const std::size_t n = p.n > 0 ? static_cast<std::size_t>(p.n) : 0;
    force_layout(p, x, y, dx, dy, [&](int a) {
      return MatrixRow{adjacency, n, static_cast<std::size_t>(a)};
    });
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
    const JoinedPairs& joined = call.joined;
    force_layout(p, call.x, call.y, call.dx, call.dy, [&](int a) {
      return PartnerRow{joined.partner + joined.start[a],
                        joined.partner + joined.start[a + 1]};
    });
  });
  kv::host::unprotect(1);
  return coord;
}
