// Geodesic distances by breadth-first search over a pair list grouped by first node,
// from one source or from every node.
#include <limits>
#include <string>
#include <vector>

#include "edgestore/edgestore.h"

namespace {

using kv::host::Error;

// The search of one source; unreachable nodes keep the distance n. O(n + pairs).
void search_from(const int* edgelist, int n, const int* nodelist, int pairs, int* color,
                 int* dist, int* queue, int source) {
  for (int v = 0; v < n; ++v) {
    color[v] = 0;
    dist[v] = n;
  }
  color[source - 1] = 1;
  dist[source - 1] = 0;
  queue[0] = source;
  int queued = 1;
  for (int front = 0; front < queued; ++front) {
    const int v = queue[front];
    for (int k = nodelist[v - 1]; k < pairs && edgelist[2 * k] == v; ++k) {
      const int w = edgelist[2 * k + 1];
      if (color[w - 1] == 0) {
        color[w - 1] = 1;
        dist[w - 1] = dist[v - 1] + 1;
        queue[queued++] = w;
      }
    }
  }
}

// Node numbers come straight from R: one outside 1..n would index past the arrays.
void check_input(const int* edgelist, int n, const int* nodelist, int pairs) {
  if (pairs < 0)
    throw Error("the number of edges must not be negative, not " + std::to_string(pairs));
  for (long long k = 0; k < 2LL * pairs; ++k) {
    if (edgelist[k] < 1 || edgelist[k] > n)
      throw Error("edge list entry " + std::to_string(k + 1) + " is " +
                  std::to_string(edgelist[k]) + ", outside the nodes 1 to " +
                  std::to_string(n));
  }
  for (int v = 0; v < n; ++v) {
    if (nodelist[v] < 0)
      throw Error("node index entry " + std::to_string(v + 1) + " is negative (" +
                  std::to_string(nodelist[v]) + ")");
  }
}

}  // namespace

void node_geodesics(int* edgelist, int* n, int* nodelist, int* edges, int* nodecolor,
                    int* dist, int* queue, int* source) {
  kv::host::guarded("node_geodesics", [&] {
    check_input(edgelist, *n, nodelist, *edges);
    if (*source < 1 || *source > *n)
      throw Error("the source must be a node from 1 to " + std::to_string(*n) + ", not " +
                  std::to_string(*source));
    search_from(edgelist, *n, nodelist, *edges, nodecolor, dist, queue, *source);
  });
}

void geodesic_matrix(int* edgelist, int* n, int* nodelist, int* edges, int* nodecolor,
                     int* dist, int* queue) {
  kv::host::guarded("geodesic_matrix", [&] {
    const int nodes = *n;
    if (nodes <= 0) return;
    check_input(edgelist, nodes, nodelist, *edges);
    kv::host::InterruptPoller poll;
    for (int s = 1; s <= nodes; ++s) {
      int* block =
          dist + static_cast<std::size_t>(s - 1) * static_cast<std::size_t>(nodes);
      search_from(edgelist, nodes, nodelist, *edges, nodecolor, block, queue, s);
      poll.step(static_cast<double>(nodes) + 2.0 * *edges);
    }
  });
}

// Column s of the result holds the distances from every node to s: the search runs
// from s over the pairs as given, so R passes the reversed pairs of a directed
// network and each column is written in place, with no n x n copy.
SEXP geodesic_distances_R(SEXP edgelist, SEXP nodelist, SEXP unreachable_infinite) {
  SEXP result = nullptr;
  kv::host::guarded("geodesic_distances_R", [&] {
    const kv::host::IntegerArgument pairs =
        kv::host::integer_argument(edgelist, "edgelist");
    const kv::host::IntegerArgument first =
        kv::host::integer_argument(nodelist, "nodelist");
    const bool infinite =
        kv::host::flag_argument(unreachable_infinite, "unreachable_infinite");
    if (pairs.length % 2 != 0)
      throw Error("'edgelist' must hold pairs of node numbers, not " +
                  std::to_string(pairs.length) + " numbers");
    const int n = first.length, count = pairs.length / 2;
    if (static_cast<double>(n) * n > static_cast<double>(kv::host::kMaxMatrixCells))
      throw Error("an n x n result for " + std::to_string(n) +
                  " nodes exceeds R's vectors");
    check_input(pairs.data, n, first.data, count);
    const kv::host::SquareMatrix out = kv::host::new_square_matrix(n, infinite);
    result = out.object;
    std::vector<int> color(static_cast<std::size_t>(n)),
        queue(static_cast<std::size_t>(n));
    std::vector<int> scratch(infinite ? static_cast<std::size_t>(n) : 0);
    kv::host::InterruptPoller poll;
    for (int s = 1; s <= n; ++s) {
      const std::size_t column =
          static_cast<std::size_t>(s - 1) * static_cast<std::size_t>(n);
      int* dist = infinite ? scratch.data() : out.integers + column;
      search_from(pairs.data, n, first.data, count, color.data(), dist, queue.data(), s);
      if (infinite)
        for (int v = 0; v < n; ++v)
          out.doubles[column + v] =
              dist[v] == n ? std::numeric_limits<double>::infinity() : dist[v];
      poll.step(static_cast<double>(n) + 2.0 * count);
    }
  });
  kv::host::unprotect(1);
  return result;
}
