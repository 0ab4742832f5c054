// The node-wise network: sorted per-node lists of ties and masked dyads, built once
// from edge lists, and the Robbins-Monro scale adaptation of the node-wise engine.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>

#include "engine/model.h"
#include "host/host.h"

namespace kv::engine {

namespace {

using Dyads = std::vector<std::pair<int, int>>;

// Dyads in (from, to) order, as std::sort orders the pairs: a counting sort by `to`,
// then a stable one by `from`; O(n + dyads), where a comparison sort of millions of
// ties takes a second.
void sort_dyads(Dyads& dyads, int node_count) {
  Dyads sorted(dyads.size());
  std::vector<std::size_t> next(static_cast<std::size_t>(node_count) + 1);
  for (const bool by_from : {false, true}) {
    std::fill(next.begin(), next.end(), 0);
    for (const auto& [from, to] : dyads)
      ++next[static_cast<std::size_t>(by_from ? from : to) + 1];
    for (std::size_t i = 1; i < next.size(); ++i) next[i] += next[i - 1];
    for (const auto& dyad : dyads)
      sorted[next[static_cast<std::size_t>(by_from ? dyad.first : dyad.second)]++] = dyad;
    dyads.swap(sorted);
  }
}

// Ordered dyads (from, to) with both ends checked, duplicates removed; an undirected
// pair is listed in both orders.
Dyads collect_dyads(int node_count, bool directed, const int* heads, const int* tails,
                    int count, const char* what) {
  Dyads dyads;
  dyads.reserve(static_cast<std::size_t>(count) * (directed ? 1 : 2));
  for (int e = 0; e < count; ++e) {
    const int h = heads[e], t = tails[e];
    if (h < 0 || h >= node_count || t < 0 || t >= node_count)
      throw host::Error(std::string(what) + " names a node outside 1.." +
                        std::to_string(node_count));
    if (h == t) throw host::Error(std::string(what) + " pairs a node with itself");
    dyads.emplace_back(h, t);
    if (!directed) dyads.emplace_back(t, h);
  }
  sort_dyads(dyads, node_count);
  dyads.erase(std::unique(dyads.begin(), dyads.end()), dyads.end());
  return dyads;
}

// The values of the distinct ties, in the order of collect_dyads(): the first value
// listed for a tie (an undirected pair's for both its orders). Each must be a value the
// family can take.
std::vector<double> collect_values(int node_count, bool directed, const int* heads,
                                   const int* tails, int count, const double* values,
                                   const Family& family, bool by_head,
                                   const Dyads& ties) {
  struct Entry {
    int row, col, index;
  };
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count) * (directed ? 1 : 2));
  for (int e = 0; e < count; ++e) {
    const double y = values[e];
    const bool whole = y == std::floor(y);
    if (!std::isfinite(y) || (family.kind != FamilyKind::normal && (y < 0.0 || !whole)) ||
        (family.kind == FamilyKind::binomial && y > family.trials) ||
        (family.kind == FamilyKind::bernoulli && y != 1.0))
      throw host::Error("the tie (" + std::to_string(heads[e] + 1) + ", " +
                        std::to_string(tails[e] + 1) +
                        ") has a value its family cannot take");
    entries.push_back({heads[e], tails[e], e});
    if (!directed) entries.push_back({tails[e], heads[e], e});
  }
  (void)node_count;
  std::sort(entries.begin(), entries.end(), [by_head](const Entry& a, const Entry& b) {
    const int ar = by_head ? a.row : a.col, br = by_head ? b.row : b.col;
    const int ac = by_head ? a.col : a.row, bc = by_head ? b.col : b.row;
    if (ar != br) return ar < br;
    if (ac != bc) return ac < bc;
    return a.index < b.index;
  });
  std::vector<double> out;
  out.reserve(ties.size());
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (k == 0 || entries[k].row != entries[k - 1].row ||
        entries[k].col != entries[k - 1].col)
      out.push_back(values[entries[k].index]);
  return out;
}

// Compressed rows of the sorted dyads: the list of node i is nodes[start[i], start[i+1]).
// With `by_head` false the rows are the second element (the in-lists).
void compress(const Dyads& dyads, int node_count, bool by_head, std::vector<int>& start,
              std::vector<int>& nodes) {
  start.assign(static_cast<std::size_t>(node_count) + 1, 0);
  for (const auto& [h, t] : dyads) ++start[static_cast<std::size_t>(by_head ? h : t) + 1];
  for (int i = 0; i < node_count; ++i)
    start[static_cast<std::size_t>(i) + 1] += start[static_cast<std::size_t>(i)];
  nodes.assign(dyads.size(), 0);
  std::vector<int> next(start.begin(), start.end() - 1);
  // Dyads are sorted by (head, tail): the out-lists fill in ascending order directly;
  // the in-lists of node t receive heads in ascending order as well.
  for (const auto& [h, t] : dyads) {
    const int row = by_head ? h : t;
    nodes[static_cast<std::size_t>(next[static_cast<std::size_t>(row)]++)] =
        by_head ? t : h;
  }
}

}  // namespace

NodewiseNetwork::NodewiseNetwork(int node_count, bool directed, const int* heads,
                                 const int* tails, int edge_count,
                                 const int* masked_heads, const int* masked_tails,
                                 int masked_count, const double* values,
                                 const Family* family)
    : node_count_(node_count), directed_(directed) {
  family_ = family;
  if (node_count < 0) throw host::Error("the node count must not be negative");
  // Raw .C callers pass these counts unchecked; a negative one would size the lists.
  for (const auto& [name, count] : {std::pair<const char*, int>{"edge_count", edge_count},
                                    {"masked_count", masked_count}})
    if (count < 0)
      throw host::Error("'" + std::string(name) + "' must be at least 0, not " +
                        std::to_string(count));
  const Dyads ties =
      collect_dyads(node_count, directed, heads, tails, edge_count, "a tie");
  const Dyads masked = collect_dyads(node_count, directed, masked_heads, masked_tails,
                                     masked_count, "a missing dyad");
  Dyads both;
  std::set_intersection(ties.begin(), ties.end(), masked.begin(), masked.end(),
                        std::back_inserter(both));
  if (!both.empty())
    throw host::Error("the dyad (" + std::to_string(both.front().first + 1) + ", " +
                      std::to_string(both.front().second + 1) +
                      ") is both a tie and missing");
  tie_count_ = static_cast<long long>(directed ? ties.size() : ties.size() / 2);
  masked_count_ = static_cast<long long>(directed ? masked.size() : masked.size() / 2);
  compress(ties, node_count, true, out_start_, out_nodes_);
  compress(masked, node_count, true, masked_out_start_, masked_out_nodes_);
  if (directed) {
    compress(ties, node_count, false, in_start_, in_nodes_);
    compress(masked, node_count, false, masked_in_start_, masked_in_nodes_);
  }
  if (values == nullptr) return;
  // The lists hold the ties in (row, column) order, the order of the sorted entries.
  const Family& f = this->family();
  auto fill = [&](bool by_head, std::vector<double>& to, std::vector<double>& fixed) {
    to = collect_values(node_count, directed, heads, tails, edge_count, values, f,
                        by_head, ties);
    fixed.resize(to.size());
    for (std::size_t k = 0; k < to.size(); ++k) fixed[k] = f.fixed_constant(to[k]);
  };
  fill(true, out_values_, out_fixed_);
  if (directed) fill(false, in_values_, in_fixed_);
}

long long NodewiseNetwork::observed_dyad_count() const {
  const long long n = node_count_;
  const long long dyads = directed_ ? n * (n - 1) : n * (n - 1) / 2;
  return dyads - masked_count_;
}

void AdaptiveScale::adapt(double acceptance_probability) {
  const double gain = std::pow(static_cast<double>(updates_) + 1.0, -0.6);
  log_scale_ = log_scale_ + gain * (acceptance_probability - target_);
  ++updates_;
}

}  // namespace kv::engine
