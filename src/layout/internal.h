// Internal interface of the layout subsystem: the one-pass reading of a network
// object for the object-style layout, and small helpers shared by the layouts.
#ifndef KORVANE_LAYOUT_INTERNAL_H
#define KORVANE_LAYOUT_INTERNAL_H

#include <cstddef>

#include "layout/layout.h"

namespace kv::layout {

// The joined pairs (a, b) with a < b as sorted partner lists: the partners of vertex a
// are partner[start[a]] < ... < partner[start[a + 1] - 1], each greater than a.
struct JoinedPairs {
  const std::size_t* start;
  const int* partner;
};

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
