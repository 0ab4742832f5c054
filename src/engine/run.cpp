// The bookkeeping of a node-wise run: its schedule and acceptance counts.
#include "engine/run.h"

#include <algorithm>

namespace kv::engine {

Schedule read_schedule(int n, int d, int p, bool has_intercept, int iterations,
                       int burnin, int interval) {
  const int T = iterations, B = burnin, I = interval;
  // The test I < 1 comes before the remainder, so a zero interval throws instead of dividing by
  // zero. T = 1000, B = 200, I = 10 gives 80 draws; I = 30 throws, as 800 leaves 20.
  if (n < 1 || d < 1 || p < 0 || T < 1 || B < 0 || I < 1 || T <= B || (T - B) % I != 0)
    throw host::Error("invalid sizes or schedule");
  return {n, d, p, p + (has_intercept ? 1 : 0), has_intercept, T, B, I, (T - B) / I};
}

// Leaves nodes_kept_ and coefficients_kept_ alone: only store() adds to them, so a store() before
// this call would carry burn-in counts into finish().
void NodewiseAcceptance::start_kept() {
  std::fill(per_node_.begin(), per_node_.end(), 0);
  nodes_since_store_ = coefficients_since_store_ = ridge_ = reflections_ = jumps_ = 0;
}

void NodewiseAcceptance::store(double* node_fraction, double* coefficient_fraction,
                               int iterations) {
  const double n = static_cast<double>(per_node_.size());
  *node_fraction = static_cast<double>(nodes_since_store_) / (n * iterations);
  *coefficient_fraction = static_cast<double>(coefficients_since_store_) / iterations;
  // Banked before the reset, because finish() reads these totals and not the running counts.
  nodes_kept_ += nodes_since_store_;
  coefficients_kept_ += coefficients_since_store_;
  nodes_since_store_ = coefficients_since_store_ = 0;
}

void NodewiseAcceptance::finish(double* per_node, double* overall, long long kept) const {
  const double k = static_cast<double>(kept);
  for (std::size_t i = 0; i < per_node_.size(); ++i)
    per_node[i] = static_cast<double>(per_node_[i]) / k;
  // Acceptances after the last store() are missing here, though per_node_ already includes them.
  overall[0] =
      static_cast<double>(nodes_kept_) / (k * static_cast<double>(per_node_.size()));
  overall[1] = static_cast<double>(coefficients_kept_) / k;
  overall[2] = static_cast<double>(ridge_) / k;
}

}  // namespace kv::engine
