// A change-statistic term of another library for the benchmarks: the edge count, one
// search per call, as such a term is usually written.
#include <cstdint>

#include "model/model.h"

extern "C" __attribute__((visibility("default"))) void d_kvb_edges(int m,
                                                                   std::uint32_t* heads,
                                                                   std::uint32_t* tails,
                                                                   ModelOption* term,
                                                                   GraphHandle handle) {
  double change = 0.0;
  for (int k = 0; k < m; ++k)
    change += EdgetreeSearch(heads[k], tails[k], handle.outedges) != 0 ? -1.0 : 1.0;
  term->stat_buf[0] = change;
}
