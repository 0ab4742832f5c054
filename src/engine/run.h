// Internal: the bookkeeping of a node-wise chain's run, shared by the plain and the
// cluster model: the validated sizes and schedule, the loop over the iterations and
// the acceptance counts.
#ifndef KORVANE_ENGINE_RUN_H
#define KORVANE_ENGINE_RUN_H

#include <cstddef>
#include <vector>

#include "host/host.h"

namespace kv::engine {

// n nodes in d dimensions, p covariates and q = p (+ 1 with an intercept)
// coefficients; `iterations` of which the first `burnin` adapt, then a draw kept
// every `interval`, `draws` in all.
struct Schedule {
  int n, d, p, q;
  bool has_intercept;
  int iterations, burnin, interval, draws;
};

// Throws unless the sizes are positive (p not negative) and the kept iterations
// divide into draws.
Schedule read_schedule(int n, int d, int p, bool has_intercept, int iterations,
                       int burnin, int interval);

// The offset block that follows the covariates in X when family_spec[5] is set (see
// nodewise_lpm_wrapper), else null.
inline const double* offset_block(const double* family_spec, const double* X,
                                  const Schedule& s) {
  if (family_spec[5] == 0.0) return nullptr;
  const std::size_t n = static_cast<std::size_t>(s.n);
  return X + static_cast<std::size_t>(s.p) * n * n;
}

// iterate(t) for t = 1, ..., iterations, with the interrupt check (work_per_iteration
// the cost of one) and the progress bar.
template <class Iterate>
void run_iterations(int iterations, double work_per_iteration, Iterate&& iterate) {
  host::InterruptPoller poller;
  host::Progress progress(iterations);
  for (int t = 1; t <= iterations; ++t) {
    iterate(t);
    poller.step(work_per_iteration);
    progress.tick(t);
  }
  progress.finish();
}

// Acceptances of a node-wise chain's single-node and coefficient proposals: per draw
// (since the previous store, as fractions of the proposals made) and over all kept
// iterations (per node and overall). Burn-in proposals count toward nothing.
class NodewiseAcceptance {
 public:
  explicit NodewiseAcceptance(int node_count)
      : per_node_(static_cast<std::size_t>(node_count)) {}
  void node(int i, bool accepted) {
    if (!accepted) return;
    ++nodes_since_store_;
    ++per_node_[static_cast<std::size_t>(i)];
  }
  void coefficients(bool accepted) { coefficients_since_store_ += accepted ? 1 : 0; }
  void ridge(bool accepted) { ridge_ += accepted ? 1 : 0; }
  void reflection(bool accepted) { reflections_ += accepted ? 1 : 0; }
  void jump(bool accepted) { jumps_ += accepted ? 1 : 0; }
  // Accepted group reflections and group jumps per kept iteration.
  double reflection_fraction(long long kept) const {
    return static_cast<double>(reflections_) / static_cast<double>(kept);
  }
  double jump_fraction(long long kept) const {
    return static_cast<double>(jumps_) / static_cast<double>(kept);
  }
  // Forgets the burn-in's counts.
  void start_kept();
  // Writes the fractions of the `iterations` since the previous store, then resets.
  void store(double* node_fraction, double* coefficient_fraction, int iterations);
  // Per-node and overall fractions over `kept` iterations; overall holds the node,
  // coefficient and ridge fractions.
  void finish(double* per_node, double* overall, long long kept) const;

 private:
  std::vector<long long> per_node_;
  long long nodes_since_store_ = 0, coefficients_since_store_ = 0;
  long long nodes_kept_ = 0, coefficients_kept_ = 0, ridge_ = 0, reflections_ = 0,
            jumps_ = 0;
};

}  // namespace kv::engine

#endif
