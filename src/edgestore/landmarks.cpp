// Landmark hop distances for starting positions that scale: k breadth-first searches
// from landmarks spread by farthest-point selection.
#include <numeric>
#include <string>
#include <vector>

#include "edgestore/edgestore.h"

namespace {

using kv::host::Error;

// Component sizes by union-find over the pairs, indexed by node (0-based).
// O(pairs log n).
std::vector<int> component_sizes(const int* edgelist, int nodes, int pairs) {
  std::vector<int> parent(nodes);
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&parent](int v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (int k = 0; k < pairs; ++k) {
    const int a = root(edgelist[2 * k] - 1), b = root(edgelist[2 * k + 1] - 1);
    if (a != b) parent[a < b ? b : a] = a < b ? a : b;
  }
  std::vector<int> size(nodes, 0), of_node(nodes);
  for (int v = 0; v < nodes; ++v) ++size[root(v)];
  for (int v = 0; v < nodes; ++v) of_node[v] = size[root(v)];
  return of_node;
}

// The lowest-numbered unchosen node of largest score (1-based).
int best_unchosen(const std::vector<long long>& score, const std::vector<char>& chosen) {
  int best = -1;
  for (int v = 0; v < static_cast<int>(score.size()); ++v)
    if (!chosen[v] && (best < 0 || score[v] > score[best])) best = v;
  return best + 1;
}

}  // namespace

void landmark_geodesics(int* edgelist, int* n, int* nodelist, int* edges,
                        int* landmark_count, int* landmarks, int* dist) {
  kv::host::guarded("landmark_geodesics", [&] {
    const int nodes = *n, pairs = *edges, k = *landmark_count;
    if (nodes <= 0) return;
    kv::edgestore::check_input(edgelist, nodes, nodelist, pairs);
    if (k < 1 || k > nodes)
      throw Error("the landmark count must be from 1 to " + std::to_string(nodes) +
                  ", not " + std::to_string(k));
    // The first landmark is the node with most pairs; each next one the node farthest
    // from all chosen so far. A node no landmark reaches ranks above every reached one
    // only if its component holds at least n / k nodes, its share of the landmarks:
    // isolated nodes and small fragments would otherwise take every landmark.
    const std::vector<int> size = component_sizes(edgelist, nodes, pairs);
    std::vector<long long> score(nodes, 0);
    for (int k_pair = 0; k_pair < pairs; ++k_pair) ++score[edgelist[2 * k_pair] - 1];
    std::vector<char> chosen(nodes, 0);
    std::vector<int> color(nodes), queue(nodes), nearest(nodes, nodes);
    kv::host::InterruptPoller poll;
    int next = best_unchosen(score, chosen);
    for (int l = 0; l < k; ++l) {
      landmarks[l] = next;
      chosen[next - 1] = 1;
      int* block = dist + static_cast<std::size_t>(l) * static_cast<std::size_t>(nodes);
      kv::edgestore::search_from(edgelist, nodes, nodelist, pairs, color.data(), block,
                                 queue.data(), next);
      for (int v = 0; v < nodes; ++v) {
        if (block[v] < nearest[v]) nearest[v] = block[v];
        const bool share = static_cast<long long>(size[v]) * k >= nodes;
        score[v] = nearest[v] < nodes || share ? nearest[v] : -1;
      }
      poll.step(static_cast<double>(nodes) + 2.0 * pairs);
      if (l + 1 < k) next = best_unchosen(score, chosen);
    }
  });
}
