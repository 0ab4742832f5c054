// The case-control log-likelihood of the node-wise engine: per-node lists of the ties
// and samples a move touches with their current terms, the estimate, and a node's
// change from the kept terms.
#include "engine/casecontrol.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/walk.h"
#include "host/host.h"
#include "linalg/linalg.h"
#include "samplers/latent_model.h"

namespace kv::engine {

namespace {

// Entries ahead of the one in hand whose partner's row (or mirror) is fetched early:
// the partners are scattered over the positions, and without the hint each loads
// one at a time when the loop reaches it.
constexpr std::size_t kPrefetchAhead = 8;

inline void prefetch_row(const double* z, int dim, int partner) {
  __builtin_prefetch(z + static_cast<std::ptrdiff_t>(partner) * dim);
}

// A tie's term is eta - softplus(eta) (y eta + c(y) - g(eta) under a valued family,
// `tie` its first part), a sample's softplus(eta) (g(eta)), weighted by -w.
double term_of(double weight, double tie, double softplus) {
  return weight == 0.0 ? tie - softplus : softplus;
}
double add_term(double sum, double weight, double term) {
  return weight == 0.0 ? sum + term : sum - weight * term;
}

// |a - b| over dim coordinates, as distance() forms it.
double distance_between(const double* a, const double* b, int dim) {
  double sum = 0.0;
  for (int m = 0; m < dim; ++m) {
    const double diff = a[m] - b[m];
    sum = sum + diff * diff;
  }
  return std::sqrt(sum);
}

}  // namespace

// The positions as one row-major block: the sampler's matrices keep their rows
// contiguous, and reading a partner's row from the block skips a dependent load of
// its row pointer, which at 100000 nodes misses the cache as often as the row does.
const double* CaseControlLikelihood::block(double* const* Z) const {
  if (n_ > 1 && Z[n_ - 1] != Z[0] + static_cast<std::ptrdiff_t>(n_ - 1) * dim_)
    KV_BUG("case-control positions must be one row-major block");
  return Z[0];
}

CaseControlLikelihood::CaseControlLikelihood(const NodewiseNetwork& network, int dim,
                                             int sample_size)
    : network_(network),
      n_(network.node_count()),
      dim_(dim),
      draws_(network, sample_size) {
  resample();
}

void CaseControlLikelihood::resample() {
  const bool directed = network_.directed();
  // An undirected non-tie lies in the strata of both its nodes.
  const double share = directed ? 1.0 : 0.5;
  const std::size_t n = static_cast<std::size_t>(n_);
  const auto owns = [directed](int i, int j) { return directed || j < i; };
  kept_ = false;
  std::vector<std::size_t> own_start(n + 1, 0);
  std::vector<int> own_partner;
  std::vector<double> own_weight;
  own_partner.reserve(entries_.size() / 2);
  own_weight.reserve(entries_.size() / 2);
  host::InterruptPoller poller;
  for (int i = 0; i < n_; ++i) {
    draws_.draw(i, [&](int j, double weight) {
      own_partner.push_back(j);
      own_weight.push_back(share * weight);
    });
    own_start[i + 1] = own_partner.size();
    poller.step(static_cast<double>(own_start[i + 1] - own_start[i]) + 100.0);
  }
  // Entries per node: owned ties and draws first, then the other ends.
  owned_.assign(n, 0);
  std::vector<std::size_t> count(n + 1, 0);
  for (int i = 0; i < n_; ++i) {
    poller.step(static_cast<double>(network_.out(i).size()) + 10.0);
    for (int j : network_.out(i)) {
      if (owns(i, j))
        ++owned_[static_cast<std::size_t>(i)];
      else
        ++count[static_cast<std::size_t>(i) + 1];
    }
    if (directed) count[static_cast<std::size_t>(i) + 1] += network_.in(i).size();
    owned_[static_cast<std::size_t>(i)] +=
        static_cast<int>(own_start[i + 1] - own_start[i]);
  }
  for (int j : own_partner) ++count[static_cast<std::size_t>(j) + 1];
  start_.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i)
    start_[i + 1] = start_[i] + static_cast<std::size_t>(owned_[i]) + count[i + 1];
  if (start_[n] > std::numeric_limits<std::uint32_t>::max())
    throw host::Error(
        "the case-control likelihood lists at most 4294967295 tie and sample ends");
  entries_.assign(start_[n], Entry{0, 0, 0.0, 0.0});
  // Next free place in each node's other-ends part.
  std::vector<std::size_t> next(n);
  for (int i = 0; i < n_; ++i) next[static_cast<std::size_t>(i)] = owned_end(i);
  const auto link = [&](std::size_t at, int i, int j, double weight) {
    const std::size_t there = next[static_cast<std::size_t>(j)]++;
    entries_[at] = {j, static_cast<std::uint32_t>(there), weight, 0.0};
    entries_[there] = {i, static_cast<std::uint32_t>(at), weight, 0.0};
  };
  const bool valued = !network_.family().is_bernoulli();
  tie_values_.assign(valued ? entries_.size() : 0, 0.0);
  tie_fixed_.assign(valued ? entries_.size() : 0, 0.0);
  for (int i = 0; i < n_; ++i) {
    poller.step(static_cast<double>(owned_[static_cast<std::size_t>(i)]) + 10.0);
    std::size_t at = owned_begin(i);
    const NodeList ties = network_.out(i);
    for (std::size_t r = 0; r < ties.size(); ++r) {
      const int j = ties.begin()[r];
      if (!owns(i, j)) continue;
      if (valued) {
        const std::size_t there = next[static_cast<std::size_t>(j)];
        tie_values_[at] = tie_values_[there] = ties.values_ ? ties.values_[r] : 1.0;
        tie_fixed_[at] = tie_fixed_[there] = ties.fixed_ ? ties.fixed_[r] : 0.0;
      }
      link(at++, i, j, 0.0);
    }
    for (std::size_t r = own_start[static_cast<std::size_t>(i)];
         r < own_start[static_cast<std::size_t>(i) + 1]; ++r)
      link(at++, i, own_partner[r], own_weight[r]);
  }
}

// The estimate over the owned entries, each owned term into `terms` in owned order
// when given.
double CaseControlLikelihood::owned_sum(double* const* Z, double intercept,
                                        double* terms) const {
  const double* z = block(Z);
  double sum = 0.0;
  host::InterruptPoller poll;
  for (int i = 0; i < n_; ++i) {
    const std::size_t count = owned_end(i) - owned_begin(i);
    poll.step(static_cast<double>(count) * (dim_ + 5) + 10.0);
    sum = add_entries(sum, z + static_cast<std::ptrdiff_t>(i) * dim_, z,
                      entries_.data() + owned_begin(i), count, intercept, terms);
    if (terms) terms += count;
  }
  return sum;
}

// sum plus the terms of `count` entries for a node at zi, the partners' rows in z;
// each term into `terms` when given.
double CaseControlLikelihood::add_entries(double sum, const double* zi, const double* z,
                                          const Entry* entry, std::size_t count,
                                          double intercept, double* terms) const {
  eta_.resize(count);
  softplus_.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (k + kPrefetchAhead < count)
      prefetch_row(z, dim_, entry[k + kPrefetchAhead].partner);
    eta_[k] = intercept -
              distance_between(
                  zi, z + static_cast<std::ptrdiff_t>(entry[k].partner) * dim_, dim_);
  }
  const Family& family = network_.family();
  family.cumulant_values(host::current_kernel(), eta_.data(), softplus_.data(), count);
  const std::size_t first = static_cast<std::size_t>(entry - entries_.data());
  for (std::size_t k = 0; k < count; ++k) {
    // A valued tie's part y eta + c(y) takes eta's place.
    const double tie =
        tie_values_.empty()
            ? eta_[k]
            : family.tie_term(tie_values_[first + k], tie_fixed_[first + k], eta_[k]);
    const double term = term_of(entry[k].weight, tie, softplus_[k]);
    sum = add_term(sum, entry[k].weight, term);
    if (terms) terms[k] = term;
  }
  return sum;
}

// Makes the owned terms (in owned order) current at both ends of each dyad.
void CaseControlLikelihood::keep_owned(const double* terms) {
  host::InterruptPoller poll;
  for (int i = 0; i < n_; ++i) {
    poll.step(static_cast<double>(owned_end(i) - owned_begin(i)) + 10.0);
    for (std::size_t k = owned_begin(i); k < owned_end(i); ++k) {
      entries_[k].term = *terms;
      entries_[entries_[k].mirror].term = *terms++;
    }
  }
}

double CaseControlLikelihood::full(double* const* Z, double intercept) const {
  return owned_sum(Z, intercept, nullptr);
}

double CaseControlLikelihood::reset(double* const* Z, double intercept) {
  proposal_.resize(entries_.size() / 2);
  const double sum = propose(Z, intercept);
  accept_proposal();
  kept_ = true;
  return sum;
}

double CaseControlLikelihood::propose(double* const* Z, double intercept) {
  proposal_.resize(entries_.size() / 2);
  proposal_intercept_ = intercept;
  return owned_sum(Z, intercept, proposal_.data());
}

void CaseControlLikelihood::accept_proposal() {
  keep_owned(proposal_.data());
  intercept_ = proposal_intercept_;
}

// Node i's sum with z_i at zi over all its entries, each term into `terms` when given.
double CaseControlLikelihood::node_sum(const double* zi, double* const* Z, int i,
                                       double intercept, double* terms) const {
  const std::size_t begin = start_[static_cast<std::size_t>(i)];
  return add_entries(0.0, zi, block(Z), entries_.data() + begin,
                     start_[static_cast<std::size_t>(i) + 1] - begin, intercept, terms);
}

double CaseControlLikelihood::propose_node(double* const* Z, int i, const double* z_new) {
  if (!kept_) KV_BUG("a node move proposed before the terms were kept");
  const std::size_t begin = start_[static_cast<std::size_t>(i)];
  const std::size_t count = start_[static_cast<std::size_t>(i) + 1] - begin;
  node_terms_.resize(count);
  const double proposed = node_sum(z_new, Z, i, intercept_, node_terms_.data());
  double current = 0.0;
  for (const Entry* entry = entries_.data() + begin;
       entry != entries_.data() + begin + count; ++entry)
    current = add_term(current, entry->weight, entry->term);
  return proposed - current;
}

void CaseControlLikelihood::accept_node(int i) {
  const std::size_t begin = start_[static_cast<std::size_t>(i)];
  const std::size_t count = node_terms_.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (k + kPrefetchAhead < count)
      __builtin_prefetch(&entries_[entries_[begin + k + kPrefetchAhead].mirror], 1);
    Entry& entry = entries_[begin + k];
    entry.term = node_terms_[k];
    entries_[entry.mirror].term = node_terms_[k];
  }
}

double CaseControlLikelihood::node_delta(double* const* Z, int i, const double* z_new,
                                         double intercept) const {
  return node_sum(z_new, Z, i, intercept, nullptr) -
         node_sum(Z[i], Z, i, intercept, nullptr);
}

double CaseControlLikelihood::node_term(double* const* Z, int i, double intercept) const {
  return node_sum(Z[i], Z, i, intercept, nullptr);
}

double CaseControlLikelihood::weighted_mean_distance(double* const* Z,
                                                     double intercept) const {
  double weighted = 0.0, weights = 0.0;
  host::InterruptPoller poll;
  for (int i = 0; i < n_; ++i) {
    poll.step(static_cast<double>(owned_end(i) - owned_begin(i)) * (dim_ + 20) + 10.0);
    for (std::size_t k = owned_begin(i); k < owned_end(i); ++k) {
      const Entry& entry = entries_[k];
      const double dist = samplers::distance(Z, dim_, i, entry.partner);
      const double w = (entry.weight == 0.0 ? 1.0 : entry.weight) *
                       network_.family().curvature(intercept - dist);
      weighted = weighted + w * dist;
      weights = weights + w;
    }
  }
  return weights > 0.0 ? weighted / weights : 0.0;
}

}  // namespace kv::engine

KV_EXPORT void nodewise_casecontrol_terms(int* heads, int* tails, int* edge_count,
                                          int* node_count, int* directed,
                                          int* masked_heads, int* masked_tails,
                                          int* masked_count, int* dim, double* intercept,
                                          double* Z, int* sample_size, int* node,
                                          double* z_new, double* values) {
  kv::host::guarded("nodewise_casecontrol_terms", [&] {
    kv::host::select_kernel();
    using namespace kv::engine;
    const int n = *node_count, d = *dim, i = *node;
    if (n < 1 || d < 1 || i < 0 || i >= n) throw kv::host::Error("invalid sizes or node");
    if (*sample_size < 1)
      throw kv::host::Error("'sample_size' must be at least 1, not " +
                            std::to_string(*sample_size));
    NodewiseNetwork network(n, *directed != 0, heads, tails, *edge_count, masked_heads,
                            masked_tails, *masked_count);
    std::optional<CaseControlLikelihood> likelihood;
    {
      kv::host::RngScope rng;
      likelihood.emplace(network, d, *sample_size);
      likelihood->resample();  // a renewed sample, as the chain draws every few sweeps
    }
    kv::linalg::Matrix positions(n, d);
    kv::linalg::fill_from_column_major(positions, Z);
    const double b = *intercept;
    const int k = (i + 1) % n;  // a second node, moved after i's move is accepted
    std::vector<double> z_k(positions[i], positions[i] + d);
    values[0] = likelihood->full(positions.rows(), b);
    values[1] = likelihood->node_term(positions.rows(), i, b);
    values[2] = likelihood->node_delta(positions.rows(), i, z_new, b);
    likelihood->reset(positions.rows(), b);
    values[5] = likelihood->propose_node(positions.rows(), i, z_new);
    likelihood->accept_node(i);
    for (int m = 0; m < d; ++m) positions[i][m] = z_new[m];
    values[3] = likelihood->full(positions.rows(), b);
    values[4] = likelihood->node_term(positions.rows(), i, b);
    values[6] = likelihood->propose_node(positions.rows(), k, z_k.data());
    values[7] = likelihood->node_delta(positions.rows(), k, z_k.data(), b);
  });
}
