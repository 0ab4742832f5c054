// Per-node degree bounds, copied from caller tables or fixed at the graph's current
// degrees. Nothing in the library reads them; they are kept for native consumers.
#include <cstdlib>
#include <cstring>

#include "model/model.h"

extern "C" {
__attribute__((visibility("default"))) int g_fBoundDegByAttr = 0;
__attribute__((visibility("default"))) int g_attrcount = 0;
__attribute__((visibility("default"))) int* g_attribs = nullptr;
__attribute__((visibility("default"))) int* g_maxout = nullptr;
__attribute__((visibility("default"))) int* g_maxin = nullptr;
__attribute__((visibility("default"))) int* g_minout = nullptr;
__attribute__((visibility("default"))) int* g_minin = nullptr;
}

namespace {

// The arrays as this file allocated them, so a replacement releases exactly those.
int* owned[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
int** const globals[5] = {&g_attribs, &g_maxout, &g_maxin, &g_minout, &g_minin};

void release_bounds() {
  for (int k = 0; k < 5; ++k) {
    std::free(owned[k]);
    owned[k] = nullptr;
    *globals[k] = nullptr;
  }
}

}  // namespace

void DegreeBoundInitialize(int* attribs, int* maxout, int* maxin, int* minout, int* minin,
                           int condAllDegExact, int attriblength) {
  release_bounds();
  g_fBoundDegByAttr = 0;
  g_attrcount = 0;
  const std::size_t length =
      attriblength > 0 ? static_cast<std::size_t>(attriblength) : 0;
  for (int k = 0; k < 5; ++k) {
    owned[k] = static_cast<int*>(std::calloc(length > 0 ? length : 1, sizeof(int)));
    if (owned[k] == nullptr) {
      kv::host::print("Error in DegreeBoundInitialize: Could not allocate %d bytes.\n",
                      static_cast<int>(length * sizeof(int)));
      release_bounds();
      return;
    }
    *globals[k] = owned[k];
  }
  const std::size_t n = n_nodes;
  if (condAllDegExact != 0) {
    // Fixing bounds needs the built graph and room for every node.
    if (outdegree == nullptr || indegree == nullptr || length < n) {
      kv::host::print(
          "Error in DegreeBoundInitialize: exact bounds need the graph built and %d "
          "entries per table.\n",
          static_cast<int>(n));
      return;
    }
    g_attrcount = 1;
    g_fBoundDegByAttr = 1;
    for (std::size_t v = 1; v <= n; ++v) {
      g_minout[v - 1] = outdegree[v];
      g_maxout[v - 1] = outdegree[v];
    }
    for (std::size_t v = 1; v <= n; ++v) {
      g_minin[v - 1] = indegree[v];
      g_maxin[v - 1] = indegree[v];
    }
    return;
  }
  // Without nodes there are no classes (and nothing to divide by).
  const unsigned classes = n == 0 ? 0u : static_cast<unsigned>(length / n);
  g_attrcount = static_cast<int>(classes);
  if (classes == 0) return;
  g_fBoundDegByAttr = 1;
  const std::size_t count = static_cast<std::size_t>(classes) * n;
  int* const sources[5] = {attribs, maxout, maxin, minout, minin};
  for (int k = 0; k < 5; ++k) std::memcpy(owned[k], sources[k], count * sizeof(int));
}
