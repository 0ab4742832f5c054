// The per-dyad term cache of the node-wise sampler: the same walks as the
// likelihood's, storing each dyad's term so a node move recomputes only its own.
#include <algorithm>

#include "samplers/latent_model.h"
#include "samplers/nodewise_model.h"
#include "samplers/nodewise_walk.h"

namespace kv::samplers {

namespace {

// Above this the sampler runs on the plain likelihood instead.
constexpr std::size_t kMaxCacheBytes = std::size_t{512} << 20;

}  // namespace

// The bound counts two n x n tables of doubles, terms_ and proposal_, and leaves out the two
// length-n buffers. With a limit of 2^29 bytes it becomes n * n <= 2^25 = 33554432, so 5792 nodes
// fit and 5793 do not. The limit is divided instead of the table size multiplied, and n is widened
// first so the square is not formed in int.
bool NodewiseTermCache::fits(int node_count) {
  const std::size_t n = static_cast<std::size_t>(node_count);
  return n * n <= kMaxCacheBytes / (2 * sizeof(double));
}

// The vector sizes read n_, so n_ has to be declared ahead of the vectors in the class, because
// members initialise in declaration order.
NodewiseTermCache::NodewiseTermCache(const NodewiseLikelihood& likelihood,
                                     double* const* Z)
    : likelihood_(likelihood),
      n_(likelihood.n_),
      terms_(static_cast<std::size_t>(n_) * n_, 0.0),
      proposal_(static_cast<std::size_t>(n_) * n_, 0.0),
      new_out_(static_cast<std::size_t>(n_), 0.0),
      new_in_(static_cast<std::size_t>(n_), 0.0) {
  // A null beta makes propose use the likelihood's own covariate terms, so the first table
  // describes its current state.
  propose(Z, likelihood.intercept(), nullptr);
  accept_proposal();
}

// Scores the whole network into proposal_ and returns the total; terms_ stays as it was. Each
// unordered pair is visited once with j < i.
double NodewiseTermCache::propose(double* const* Z, double intercept,
                                  const double* beta) {
  const NodewiseLikelihood& L = likelihood_;
  const NodewiseNetwork& network = L.network_;
  const bool directed = network.directed();
  auto covariate = [&](int i, int j) {
    return beta == nullptr ? L.covariate_term(i, j) : L.covariate_term_of(beta, i, j);
  };
  double sum = 0.0;
  for (int i = 1; i < n_; ++i) {
    // The cursors only move forward, so each row needs new ones and j must ascend.
    DyadCursor ties_out(network.out(i)), masked_out(network.masked_out(i));
    DyadCursor ties_in(network.in(i)), masked_in(network.masked_in(i));
    for (int j = 0; j < i; ++j) {
      const double dist = distance(Z, L.dim_, i, j);
      double out = 0.0, in = 0.0;
      if (!masked_out.has(j)) {
        // The grouping (intercept + covariate) - dist is part of the result: another order could
        // round differently.
        out = dyad_term(ties_out.has(j), (intercept + covariate(i, j)) - dist);
        sum = sum + out;
      }
      if (directed) {
        if (!masked_in.has(j)) {
          in = dyad_term(ties_in.has(j), (intercept + covariate(j, i)) - dist);
          sum = sum + in;
        }
      } else {
        in = out;
      }
      // A masked direction stores 0. An undirected pair stores one value in both cells but enters
      // the sum once.
      term(proposal_, i, j) = out;
      term(proposal_, j, i) = in;
    }
  }
  return sum;
}

// Returns the log-likelihood change if node i moved to z_new, without touching terms_. Z[i] is not
// read, so it may hold either position.
double NodewiseTermCache::node_delta(double* const* Z, int i, const double* z_new) {
  const NodewiseLikelihood& L = likelihood_;
  const NodewiseNetwork& network = L.network_;
  const bool directed = network.directed();
  DyadCursor ties_out(network.out(i)), masked_out(network.masked_out(i));
  DyadCursor ties_in(network.in(i)), masked_in(network.masked_in(i));
  const double intercept = L.intercept_;
  double delta = 0.0;
  for (int j = 0; j < n_; ++j) {
    // The buffers are reused between calls, so a masked dyad or the node itself must be reset or
    // it would keep an earlier node's value.
    new_out_[static_cast<std::size_t>(j)] = 0.0;
    new_in_[static_cast<std::size_t>(j)] = 0.0;
    if (j == i) continue;
    const double new_dist = distance_to(z_new, Z, L.dim_, j);
    if (!masked_out.has(j)) {
      const double value =
          dyad_term(ties_out.has(j), (intercept + L.covariate_term(i, j)) - new_dist);
      new_out_[static_cast<std::size_t>(j)] = value;
      delta = delta + (value - term(terms_, i, j));
    }
    if (directed && !masked_in.has(j)) {
      const double value =
          dyad_term(ties_in.has(j), (intercept + L.covariate_term(j, i)) - new_dist);
      new_in_[static_cast<std::size_t>(j)] = value;
      delta = delta + (value - term(terms_, j, i));
    }
  }
  return delta;
}

// Needs node_delta to have run last for this same i, since the buffers hold just one node's terms.
// Undirected networks leave new_in_ at 0, hence new_out_ serves both the row and the column.
void NodewiseTermCache::accept_node(int i) {
  const std::vector<double>& in = likelihood_.network_.directed() ? new_in_ : new_out_;
  for (int j = 0; j < n_; ++j) {
    term(terms_, i, j) = new_out_[static_cast<std::size_t>(j)];
    term(terms_, j, i) = in[static_cast<std::size_t>(j)];
  }
}

}  // namespace kv::samplers
