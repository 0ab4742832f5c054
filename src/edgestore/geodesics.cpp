// Geodesic distances by breadth-first search over a pair list grouped by first node,
// from one source or from every node.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "edgestore/edgestore.h"

namespace kv::edgestore {

using kv::host::Error;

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

namespace {

// Work units of one search, for chunking and interrupt checks.
double search_work(int n, int pairs) { return static_cast<double>(n) + 2.0 * pairs; }

// Searches per chunk: some 2e5 units of work, so handing out a chunk costs little.
std::size_t sources_per_chunk(int n, int pairs) {
  return static_cast<std::size_t>(
      std::max(1.0, 2e5 / std::max(1.0, search_work(n, pairs))));
}

}  // namespace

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
    // One search per source, each writing only its own column; a chunk's searches
    // share their scratch, so the result does not depend on the thread count.
    const std::size_t count_nodes = static_cast<std::size_t>(n);
    kv::host::InterruptPoller poll;
    kv::host::parallel_chunks(
        count_nodes, sources_per_chunk(n, count),
        [&](std::size_t b, std::size_t e) {
          std::vector<int> color(count_nodes), queue(count_nodes);
          std::vector<int> scratch(infinite ? count_nodes : 0);
          for (std::size_t s = b; s < e; ++s) {
            const std::size_t column = s * count_nodes;
            int* dist = infinite ? scratch.data() : out.integers + column;
            search_from(pairs.data, n, first.data, count, color.data(), dist,
                        queue.data(), static_cast<int>(s) + 1);
            if (infinite)
              for (int v = 0; v < n; ++v)
                out.doubles[column + v] =
                    dist[v] == n ? std::numeric_limits<double>::infinity() : dist[v];
          }
        },
        [&](std::size_t b, std::size_t e) {
          poll.step(static_cast<double>(e - b) * search_work(n, count));
        });
  });
  kv::host::unprotect(1);
  return result;
}
