// Internal interface of the layout subsystem: the one-pass reading of a network
// object for the object-style layout, and small helpers shared by the layouts.
#ifndef KORVANE_LAYOUT_INTERNAL_H
#define KORVANE_LAYOUT_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layout/layout.h"

namespace kv::layout {

// The joined pairs (a, b) with a < b as sorted partner lists: the partners of vertex a
// are partner[start[a]] < ... < partner[start[a + 1] - 1], each greater than a.
struct JoinedPairs {
  const std::size_t* start;
  const int* partner;
};

// The parameters of a Fruchterman-Reingold call.
struct ForceParameters {
  int n;
  int passes;
  double max_step, area, cooling, repulsion;
};

// One bit per pair (a, b), a < b, joined in either direction; row a's bits in
// words_per_row() words, bit b % 64 of word b / 64. A pair of one vertex joins nothing.
class JoinedBits {
 public:
  explicit JoinedBits(int n)
      : words_per_row_((static_cast<std::size_t>(n > 0 ? n : 0) + 63) / 64),
        bits_(static_cast<std::size_t>(n > 0 ? n : 0) * words_per_row_, 0) {}
  void join(int u, int v) {
    if (u == v) return;
    const std::size_t a = static_cast<std::size_t>(u < v ? u : v);
    const std::size_t b = static_cast<std::size_t>(u < v ? v : u);
    bits_[a * words_per_row_ + b / 64] |= std::uint64_t{1} << (b % 64);
  }
  const std::uint64_t* row(int a) const {
    return bits_.data() + static_cast<std::size_t>(a) * words_per_row_;
  }
  std::size_t words_per_row() const { return words_per_row_; }

 private:
  std::size_t words_per_row_;
  std::vector<std::uint64_t> bits_;
};

// The tiled Fruchterman-Reingold passes over the joined pairs of `bits`; x and y updated
// in place, dx and dy n values of scratch. Runs on the package's worker threads with
// the same bits for every thread count; throws on an interrupt.
void force_layout_on_bits(const ForceParameters& p, const JoinedBits& bits, double* x,
                          double* y, double* dx, double* dy);

// Everything the object-style layout reads, taken from its four R arguments.
struct FgCall {
  int n;
  int passes;
  double max_step, area, cooling, repulsion;
  double* x;   // first column of the coordinate matrix
  double* y;   // second column
  double* dx;  // displacements, n each, from R_alloc
  double* dy;
  JoinedPairs joined;
};

// Checks the arguments of network_layout_fg_R and reads them, building the joined
// pairs with one walk over the vertices' edge lists: O(n + edges + pairs log pairs).
// Raises an R error (longjmp) on a malformed argument: call it before any C++ object
// with a destructor exists.
FgCall read_fg_call(SEXP network, SEXP passes, SEXP parameters, SEXP coord);

// n doubles of R_alloc storage (reclaimed by R when the entry point returns); may
// longjmp like read_fg_call.
double* scratch_doubles(int n);

// A vertex count passed as a double, truncated toward zero; a value that no int can
// hold (NaN included) counts as no vertices instead of undefined behaviour.
inline int truncate_count(double value) {
  return value > -2147483649.0 && value < 2147483648.0 ? static_cast<int>(value) : 0;
}

}  // namespace kv::layout

#endif
