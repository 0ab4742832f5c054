// Internal: what the aligned sampler's chain needs to know about its likelihood.
#ifndef KORVANE_SAMPLERS_ALIGNED_MODEL_H
#define KORVANE_SAMPLERS_ALIGNED_MODEL_H

#include <cstdint>

namespace kv::samplers {

// g (g - 1) / 2, in 64 bits so large networks cannot overflow it. The likelihood
// subsamples exactly when this exceeds the dyad sample size; otherwise it is exact
// and draws nothing.
std::int64_t unordered_dyad_count(int node_count);

// The sampled sum of loglike_yplot: m dyads drawn in order (one uniform each), their
// terms (twice each when directed) subtracted from 0.0 in that order.
double sampled_sum(int node_count, double* const* Z, int dim, double b, int directed,
                   int dyad_sample_size);

// Two states of the chain scored on one random sample of m dyads: the m uniforms of
// the sample are drawn once, and each state's value is formed as loglike_yplot forms
// it (its exact edge term plus D / m times its own sampled sum, in sample order), so
// the difference of the two carries no sampling noise of its own. Only for m < D.
struct SampledPair {
  double current;
  double proposed;
};
// Positions Z and Z_new, one intercept b.
SampledPair score_positions_on_sample(const int* heads, const int* tails, int edge_count,
                                      int node_count, double* const* Z,
                                      double* const* Z_new, int dim, double b,
                                      int directed, int dyad_sample_size);
// Intercepts b and b_new, one configuration Z.
SampledPair score_intercepts_on_sample(const int* heads, const int* tails, int edge_count,
                                       int node_count, double* const* Z, int dim,
                                       double b, double b_new, int directed,
                                       int dyad_sample_size);

}  // namespace kv::samplers

#endif
