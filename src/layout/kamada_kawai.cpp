// Kamada-Kawai spring layout by simulated annealing: every vertex in turn proposes a
// normal move, kept by the Metropolis rule; the temperature falls geometrically.
#include <cmath>
#include <cstddef>
#include <vector>

#include "layout/internal.h"
#include "layout/layout.h"

namespace kv::layout {

namespace {

// Vertex pairs per chunk of one proposal's energy change.
constexpr std::size_t kPairsPerChunk = 4096;

// Cost: sweeps * n * (n - 1) distance pairs; three draws per vertex and sweep
// (normal x, normal y, uniform), accepted or not. A proposal's n - 1 energy terms
// run on the worker pool and are added in vertex order on the calling thread.
void anneal(int n, int sweeps, const double* targets, double initial_temperature,
            double cooling, double spring, double step_sd, double* x, double* y) {
  double T = initial_temperature;
  const std::size_t stride = n > 0 ? static_cast<std::size_t>(n) : 0;
  std::vector<double> terms(stride);
  host::InterruptPoller poll;
  for (int s = 0; s < sweeps; ++s) {
    for (int i = 0; i < n; ++i) {
      const double sd = step_sd * T / initial_temperature;
      const double cx = host::normal_draw(x[i], sd);
      const double cy = host::normal_draw(y[i], sd);
      const std::size_t row = static_cast<std::size_t>(i);
      double delta = 0.0;
      host::parallel_chunks(
          stride, kPairsPerChunk,
          [&](std::size_t b, std::size_t e) {
            for (std::size_t j = b; j < e; ++j) {
              if (j == row) continue;
              const double target = targets[row + j * stride];
              const double ox = x[i] - x[j];
              const double oy = y[i] - y[j];
              const double d_old = std::sqrt(ox * ox + oy * oy);
              const double nx = cx - x[j];
              const double ny = cy - y[j];
              const double d_new = std::sqrt(nx * nx + ny * ny);
              const double old_gap = d_old - target;
              const double new_gap = d_new - target;
              terms[j] = spring * (old_gap * old_gap - new_gap * new_gap) / (target * target);
            }
          },
          [&](std::size_t b, std::size_t e) {
            for (std::size_t j = b; j < e; ++j)
              if (j != row) delta = delta + terms[j];
          });
      const double u = host::uniform_draw(0.0, 1.0);
      if (std::log(u) < delta / T) {
        x[i] = cx;
        y[i] = cy;
      }
      poll.step(n);
    }
    // Also a sweep over no vertices answers an interrupt.
    poll.step(1.0);
    if (s != sweeps - 1) T = T * cooling;
  }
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
    kv::layout::anneal(n, sweep_count, targets, T0, cool, K, sigma, x, y);
  });
}
