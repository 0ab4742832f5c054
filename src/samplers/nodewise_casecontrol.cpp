// The case-control log-likelihood of the node-wise engine: drawing each node's samples
// of non-ties by hop distance, and the estimate and a node's change over them.
#include "samplers/nodewise_casecontrol.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "host/host.h"
#include "linalg/linalg.h"
#include "samplers/latent_model.h"
#include "samplers/nodewise_walk.h"
#include "samplers/samplers.h"

namespace kv::samplers {

namespace {

bool contains(NodeList list, int j) {
  return std::binary_search(list.begin(), list.end(), j);
}

double tie_term(double eta) { return dyad_term(true, eta); }

// Non-ties within this many hops of a node (ignoring directions) are sampled by hop
// distance, 2 and 3 apart from each other and from the rest: in latent space networks
// these close pairs carry most of the non-ties' likelihood, and a simple random sample
// of all non-ties would catch few of them with a large weight each.
constexpr int kNearHops = 3;

// One uniform: an index in 0 .. count - 1.
int uniform_index(int count) {
  const int k = static_cast<int>(std::floor(host::uniform_draw(0.0, 1.0) * count));
  return k < count ? k : count - 1;  // u rounded up to 1
}

}  // namespace

CaseControlLikelihood::CaseControlLikelihood(const NodewiseNetwork& network, int dim,
                                             int sample_size)
    : network_(network), n_(network.node_count()), dim_(dim), sample_size_(sample_size) {
  if (sample_size < 1) throw host::Error("the control sample size must be at least 1");
  resample();
}

void CaseControlLikelihood::resample() {
  const NodewiseNetwork& network = network_;
  const int sample_size = sample_size_;
  const bool directed = network.directed();
  first_.clear();
  second_.clear();
  weight_.clear();
  // An undirected non-tie lies in the strata of both its nodes.
  const double share = directed ? 1.0 : 0.5;
  const auto keep = [&](int i, int j, double weight) {
    first_.push_back(i);
    second_.push_back(j);
    weight_.push_back(share * weight);
  };
  // Stamps by node i: j lies within kNearHops of i, or was already drawn for i.
  std::vector<int> seen_by(static_cast<std::size_t>(n_), -1);
  std::vector<int> drawn_by(static_cast<std::size_t>(n_), -1);
  std::vector<int> ball;
  std::vector<std::vector<int>> near(kNearHops);
  // min(m, N) of a stratum's N non-ties, without replacement, weight N / min(m, N).
  const auto sample_list = [&](int i, const std::vector<int>& stratum) {
    const int count = static_cast<int>(stratum.size());
    if (count <= sample_size) {
      for (int j : stratum) keep(i, j, 1.0);
      return;
    }
    const double weight = static_cast<double>(count) / sample_size;
    for (int drawn = 0; drawn < sample_size;) {
      const int j = stratum[static_cast<std::size_t>(uniform_index(count))];
      if (drawn_by[static_cast<std::size_t>(j)] == i) continue;
      drawn_by[static_cast<std::size_t>(j)] = i;
      keep(i, j, weight);
      ++drawn;
    }
  };
  for (int i = 0; i < n_; ++i) {
    const NodeList ties = network.out(i), masked = network.masked_out(i);
    const auto observed_non_tie = [&](int j) {
      return j != i && !contains(ties, j) && !contains(masked, j);
    };
    // Breadth-first search from i, ignoring directions, kNearHops deep; the non-ties
    // met at hop h (h = 1 only for directed in-neighbours) join near[max(h, 2) - 2].
    ball.assign(1, i);
    seen_by[static_cast<std::size_t>(i)] = i;
    for (auto& stratum : near) stratum.clear();
    std::size_t level_begin = 0;
    for (int hop = 1; hop <= kNearHops; ++hop) {
      const std::size_t level_end = ball.size();
      for (std::size_t at = level_begin; at < level_end; ++at) {
        const int v = ball[at];
        for (NodeList next : {network.out(v), network.in(v)}) {
          for (int w : next) {
            if (seen_by[static_cast<std::size_t>(w)] == i) continue;
            seen_by[static_cast<std::size_t>(w)] = i;
            ball.push_back(w);
            if (observed_non_tie(w))
              near[static_cast<std::size_t>(hop < 2 ? 0 : hop - 2)].push_back(w);
          }
          if (!directed) break;  // in(v) is out(v)
        }
      }
      level_begin = level_end;
    }
    long long far = static_cast<long long>(n_ - 1) - static_cast<long long>(ties.size()) -
                    static_cast<long long>(masked.size());
    for (const auto& stratum : near) {
      far -= static_cast<long long>(stratum.size());
      sample_list(i, stratum);
    }

    const auto far_non_tie = [&](int j) {
      return seen_by[static_cast<std::size_t>(j)] != i && observed_non_tie(j);
    };
    if (far <= 0) continue;
    if (far <= sample_size) {
      for (int j = 0; j < n_; ++j)
        if (far_non_tie(j)) keep(i, j, 1.0);
      continue;
    }
    const double weight = static_cast<double>(far) / sample_size;
    for (int drawn = 0; drawn < sample_size;) {
      // Uniform over the n - 1 other nodes; ties, masked, near and repeated draws are
      // redrawn.
      int j = uniform_index(n_ - 1);
      if (j >= i) ++j;
      if (drawn_by[static_cast<std::size_t>(j)] == i || !far_non_tie(j)) continue;
      drawn_by[static_cast<std::size_t>(j)] = i;
      keep(i, j, weight);
      ++drawn;
    }
  }
  // Both ends of every sampled dyad list it, grouped by node.
  std::vector<std::size_t> count(static_cast<std::size_t>(n_) + 1, 0);
  for (std::size_t r = 0; r < first_.size(); ++r) {
    ++count[static_cast<std::size_t>(first_[r]) + 1];
    ++count[static_cast<std::size_t>(second_[r]) + 1];
  }
  for (int i = 0; i < n_; ++i) count[i + 1] += count[i];
  start_ = count;
  partner_.resize(2 * first_.size());
  partner_weight_.resize(2 * first_.size());
  for (std::size_t r = 0; r < first_.size(); ++r) {
    const std::size_t a = count[static_cast<std::size_t>(first_[r])]++;
    partner_[a] = second_[r];
    partner_weight_[a] = weight_[r];
    const std::size_t b = count[static_cast<std::size_t>(second_[r])]++;
    partner_[b] = first_[r];
    partner_weight_[b] = weight_[r];
  }
}

double CaseControlLikelihood::full(double* const* Z, double intercept) const {
  const bool directed = network_.directed();
  double sum = 0.0;
  for (int i = 0; i < n_; ++i)
    for (int j : network_.out(i))
      if (directed || j < i) sum = sum + tie_term(intercept - distance(Z, dim_, i, j));
  for (std::size_t r = 0; r < first_.size(); ++r)
    sum =
        sum - weight_[r] * softplus(intercept - distance(Z, dim_, first_[r], second_[r]));
  return sum;
}

double CaseControlLikelihood::weighted_mean_distance(double* const* Z,
                                                     double intercept) const {
  const bool directed = network_.directed();
  double weighted = 0.0, weights = 0.0;
  const auto add = [&](double weight, double dist) {
    const double p = 1.0 / (1.0 + std::exp(-(intercept - dist)));
    const double w = weight * (p * (1.0 - p));
    weighted = weighted + w * dist;
    weights = weights + w;
  };
  for (int i = 0; i < n_; ++i)
    for (int j : network_.out(i))
      if (directed || j < i) add(1.0, distance(Z, dim_, i, j));
  for (std::size_t r = 0; r < first_.size(); ++r)
    add(weight_[r], distance(Z, dim_, first_[r], second_[r]));
  return weights > 0.0 ? weighted / weights : 0.0;
}

double CaseControlLikelihood::node_term(double* const* Z, int i, double intercept) const {
  double sum = 0.0;
  for (int j : network_.out(i)) sum = sum + tie_term(intercept - distance(Z, dim_, i, j));
  if (network_.directed())
    for (int j : network_.in(i))
      sum = sum + tie_term(intercept - distance(Z, dim_, i, j));
  for (std::size_t k = start_[i]; k < start_[i + 1]; ++k)
    sum = sum -
          partner_weight_[k] * softplus(intercept - distance(Z, dim_, i, partner_[k]));
  return sum;
}

double CaseControlLikelihood::node_delta(double* const* Z, int i, const double* z_new,
                                         double intercept) const {
  double delta = 0.0;
  const auto tie_change = [&](NodeList partners) {
    for (int j : partners)
      delta = delta + (tie_term(intercept - distance_to(z_new, Z, dim_, j)) -
                       tie_term(intercept - distance(Z, dim_, i, j)));
  };
  tie_change(network_.out(i));
  if (network_.directed()) tie_change(network_.in(i));
  for (std::size_t k = start_[i]; k < start_[i + 1]; ++k) {
    const int j = partner_[k];
    delta = delta +
            partner_weight_[k] * (softplus(intercept - distance(Z, dim_, i, j)) -
                                  softplus(intercept - distance_to(z_new, Z, dim_, j)));
  }
  return delta;
}

}  // namespace kv::samplers

KV_EXPORT void nodewise_casecontrol_terms(int* heads, int* tails, int* edge_count,
                                          int* node_count, int* directed,
                                          int* masked_heads, int* masked_tails,
                                          int* masked_count, int* dim, double* intercept,
                                          double* Z, int* sample_size, int* node,
                                          double* z_new, double* values) {
  kv::host::guarded("nodewise_casecontrol_terms", [&] {
    using namespace kv::samplers;
    const int n = *node_count, d = *dim, i = *node;
    if (n < 1 || d < 1 || i < 0 || i >= n) throw kv::host::Error("invalid sizes or node");
    NodewiseNetwork network(n, *directed != 0, heads, tails, *edge_count, masked_heads,
                            masked_tails, *masked_count);
    std::optional<CaseControlLikelihood> likelihood;
    {
      kv::host::RngScope rng;
      likelihood.emplace(network, d, *sample_size);
    }
    kv::linalg::Matrix positions(n, d);
    kv::linalg::fill_from_column_major(positions, Z);
    const double b = *intercept;
    values[0] = likelihood->full(positions.rows(), b);
    values[1] = likelihood->node_term(positions.rows(), i, b);
    values[2] = likelihood->node_delta(positions.rows(), i, z_new, b);
    for (int m = 0; m < d; ++m) positions[i][m] = z_new[m];
    values[3] = likelihood->full(positions.rows(), b);
    values[4] = likelihood->node_term(positions.rows(), i, b);
  });
}
