// Internal: what the aligned sampler's chain needs to know about its likelihood.
#ifndef KORVANE_SAMPLERS_ALIGNED_MODEL_H
#define KORVANE_SAMPLERS_ALIGNED_MODEL_H

#include <cstdint>

namespace kv::samplers {

// g (g - 1) / 2, in 64 bits so large networks cannot overflow it. The likelihood
// subsamples exactly when this exceeds the dyad sample size; otherwise it is exact
// and draws nothing.
std::int64_t unordered_dyad_count(int node_count);

}  // namespace kv::samplers

#endif
