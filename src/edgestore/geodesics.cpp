// Geodesic distances by breadth-first search over a pair list grouped by first node,
// from one source or from every node.
#include <string>

#include "edgestore/edgestore.h"

namespace kv::edgestore {

using kv::host::Error;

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

}  // namespace kv::edgestore

using kv::edgestore::check_input;
using kv::edgestore::search_from;
using kv::host::Error;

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
