// Fruchterman-Reingold on an edge list: the joined pairs go straight from the edges
// into one bit per pair, so no n x n adjacency matrix is built in R or copied.
#include <algorithm>
#include <string>
#include <vector>

#include "layout/internal.h"
#include "layout/layout.h"

// Lays out a network from its edge list and returns a new matrix of coordinates, one row per node.
// The arguments are checked first, then each edge is range-checked and recorded in the bit set,
// and the passes then move a copy of the starting coordinates in place. R's own input vectors are
// only read.
SEXP network_layout_fr_edges_R(SEXP edges, SEXP passes, SEXP parameters, SEXP coords) {
  using kv::host::Error;
  SEXP result = nullptr;
  kv::host::guarded("network_layout_fr_edges_R", [&] {
    const kv::host::IntegerArgument ends = kv::host::integer_argument(edges, "edges");
    const kv::host::IntegerArgument pass_count =
        kv::host::integer_argument(passes, "passes");
    const kv::host::DoubleArgument values =
        kv::host::double_argument(parameters, "parameters");
    const kv::host::DoubleArgument start = kv::host::double_argument(coords, "coords");
    if (ends.length % 2 != 0)
      throw Error("'edges' must hold pairs of node numbers, not " +
                  std::to_string(ends.length) + " numbers");
    // A negative count (R's NA among them) leaves the coordinates as they are.
    if (pass_count.length != 1) throw Error("'passes' must be one whole number");
    if (values.length != 4)
      throw Error(
          "'parameters' must be (maximum displacement, area, cooling exponent, "
          "repulsion)");
    if (start.length % 2 != 0 || start.length / 2 > 2147483647u)
      throw Error("'coords' must hold an x and a y for every node");
    // Two numbers per node: 6 coordinates give n = 3, so valid node numbers are 0 to 2.
    const int n = static_cast<int>(start.length / 2);
    const int count = ends.length / 2;
    const int* from = ends.data;
    // The pairs are stored by column, not interleaved: 0, 1, 1, 2 gives count = 2 and the edges
    // 0-1 and 1-2.
    const int* to = ends.data + count;
    kv::layout::JoinedBits bits(n);
    for (int q = 0; q < count; ++q) {
      // join() indexes the bits unchecked, so a bad number must be stopped here. The message
      // counts edges from 1, though nodes count from 0.
      if (from[q] < 0 || from[q] >= n || to[q] < 0 || to[q] >= n)
        throw Error("edge " + std::to_string(q + 1) + " joins a node outside 0 to " +
                    std::to_string(n - 1));
      // A repeated or reversed edge sets the same bit again, so it adds no weight.
      bits.join(from[q], to[q]);
    }
    const kv::host::NumericMatrix out = kv::host::new_numeric_matrix(n, 2);
    result = out.object;
    std::copy(start.data, start.data + start.length, out.values);
    const std::size_t size = static_cast<std::size_t>(n);
    std::vector<double> dx(size), dy(size);
    const kv::layout::ForceParameters p{n,
                                        pass_count.data[0],
                                        values.data[0],
                                        values.data[1],
                                        values.data[2],
                                        values.data[3]};
    // The matrix is stored by column, so x fills the first n values and y starts at out.values +
    // n.
    kv::layout::force_layout_on_bits(p, bits, out.values, out.values + n, dx.data(),
                                     dy.data());
  });
  kv::host::unprotect(1);
  return result;
}
