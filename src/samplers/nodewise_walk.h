// Internal: the pieces both node-wise walks share (the likelihood's and the term
// cache's), so their terms are formed by the same operations and agree to the bit.
#ifndef KORVANE_SAMPLERS_NODEWISE_WALK_H
#define KORVANE_SAMPLERS_NODEWISE_WALK_H

#include "samplers/latent_model.h"
#include "samplers/nodewise_model.h"

namespace kv::samplers {

// Walks one sorted node list alongside an ascending j: has(j) tells whether j is in
// the list, consuming the entries below it.
class DyadCursor {
 public:
  explicit DyadCursor(NodeList list) : at_(list.begin()), end_(list.end()) {}
  bool has(int j) {
    while (at_ != end_ && *at_ < j) ++at_;
    return at_ != end_ && *at_ == j;
  }

 private:
  const int* at_;
  const int* end_;
};

// |z_new - Z[j]| with the shared pair kernel.
inline double distance_to(const double* z_new, double* const* Z, int dim, int j) {
  double* pair[2] = {const_cast<double*>(z_new), Z[j]};
  return distance(pair, dim, 0, 1);
}

// One dyad's log-likelihood term for log-odds eta.
inline double dyad_term(bool tie, double eta) {
  return (tie ? eta : 0.0) - softplus(eta);
}

}  // namespace kv::samplers

#endif
