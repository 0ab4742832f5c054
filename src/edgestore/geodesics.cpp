// Geodesic distances by breadth-first search over a pair list grouped by first node,
// from one source or from every node.
#include <algorithm>
#include <string>
#include <vector>

#include "edgestore/edgestore.h"

namespace {

using kv::host::Error;

// The search of one source; unreachable nodes keep the distance n. Returns the number
// of nodes queued. O(n + pairs).
int search_from(const int* edgelist, int n, const int* nodelist, int pairs, int* color,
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
  return queued;
}

// Work units of one search, for chunking and interrupt checks.
double search_work(int n, int pairs) { return static_cast<double>(n) + 2.0 * pairs; }

// Searches per chunk: some 2e5 units of work, so handing out a chunk costs little.
std::size_t sources_per_chunk(int n, int pairs) {
  return static_cast<std::size_t>(std::max(1.0, 2e5 / search_work(n, pairs)));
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
    const int nodes = *n, pairs = *edges;
    if (nodes <= 0) return;
    check_input(edgelist, nodes, nodelist, pairs);
    const std::size_t count = static_cast<std::size_t>(nodes);
    auto block_of = [&](std::size_t s) { return dist + s * count; };
    // One search per source, each into its own block; a chunk's searches share their
    // colour and queue scratch. reached[s] is how many nodes source s + 1 queued.
    std::vector<int> reached(count, 0);
    kv::host::InterruptPoller poll;
    kv::host::parallel_chunks(
        count, sources_per_chunk(nodes, pairs),
        [&](std::size_t b, std::size_t e) {
          std::vector<int> color(count), order(count);
          for (std::size_t s = b; s < e; ++s)
            reached[s] = search_from(edgelist, nodes, nodelist, pairs, color.data(),
                                     block_of(s), order.data(), static_cast<int>(s) + 1);
        },
        [&](std::size_t b, std::size_t e) {
          poll.step(static_cast<double>(e - b) * search_work(nodes, pairs));
        });
    // The caller's colour and queue end as the searches one after the other leave
    // them: the colour of the last source, and at queue position k the entry of the
    // last source that queued more than k nodes. Rerun exactly those sources, in order.
    std::vector<std::size_t> last_writers;
    int covered = 0;
    for (std::size_t s = count; s-- > 0;)
      if (reached[s] > covered || s + 1 == count) {
        last_writers.push_back(s);
        covered = std::max(covered, reached[s]);
      }
    for (std::size_t k = last_writers.size(); k-- > 0;) {
      const std::size_t s = last_writers[k];
      search_from(edgelist, nodes, nodelist, pairs, nodecolor, block_of(s), queue,
                  static_cast<int>(s) + 1);
    }
  });
}
