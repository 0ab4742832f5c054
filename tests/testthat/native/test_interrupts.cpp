// A foreign model term that is slow on purpose, so an interrupt test can stop the
// pseudo-likelihood walk in the middle without huge output arrays.
#include <cstdint>

#include "edgestore/edgestore.h"
#include "model/model.h"

extern "C" {

// About ten microseconds of arithmetic per dyad; writes 0.
__attribute__((visibility("default"))) void d_kvt_slow(int, std::uint32_t*,
                                                       std::uint32_t*, ModelOption* term,
                                                       GraphHandle) {
  volatile double sink = 0.0;
  for (int k = 0; k < 20000; ++k) sink = sink + 1.0;
  term->stat_buf[0] = 0.0 * sink;
}

}  // extern "C"
