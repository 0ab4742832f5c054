// The per-dyad term cache of the node-wise sampler: the same walks as the
// likelihood's, storing each dyad's term so a node move recomputes only its own.
// Terms are formed in chunks on the worker pool and added in the serial order.
#include <algorithm>

#include "engine/model.h"
#include "engine/walk.h"
#include "samplers/latent_model.h"

namespace kv::engine {

namespace {

// Rows per chunk of the column writes that end a block of node moves.
constexpr std::size_t kFinishRows = 512;

// Rows and columns per tile of the mirror of an accepted undirected proposal.
constexpr std::size_t kMirrorTile = 32;

// Above this the sampler runs on the plain likelihood instead.
constexpr std::size_t kMaxCacheBytes = std::size_t{512} << 20;

}  // namespace

bool NodewiseTermCache::fits(int node_count) {
  const std::size_t n = static_cast<std::size_t>(node_count);
  return n * n <= kMaxCacheBytes / (2 * sizeof(double));
}

NodewiseTermCache::NodewiseTermCache(const NodewiseLikelihood& likelihood,
                                     double* const* Z)
    : likelihood_(likelihood),
      n_(likelihood.n_),
      terms_(static_cast<std::size_t>(n_) * n_, 0.0),
      proposal_(static_cast<std::size_t>(n_) * n_, 0.0),
      new_out_(static_cast<std::size_t>(n_), 0.0),
      new_in_(static_cast<std::size_t>(n_), 0.0) {
  // Directed, the terms j -> i of a proposal's row i go to a third table when it fits,
  // so the pass writes rows only and an accepted proposal transposes them in tiles.
  const std::size_t n = static_cast<std::size_t>(n_);
  if (likelihood.network_.directed() && n * n <= kMaxCacheBytes / (3 * sizeof(double)))
    proposal_in_.assign(n * n, 0.0);
  propose(Z, likelihood.intercept(), nullptr);
  accept_proposal();
}

double NodewiseTermCache::propose(double* const* Z, double intercept,
                                  const double* beta) {
  const NodewiseLikelihood& L = likelihood_;
  const NodewiseNetwork& network = L.network_;
  const int per_pair = network.directed() ? 2 : 1;
  auto covariate = [&](int i, int j) {
    return L.offset(
        beta == nullptr ? L.covariate_term(i, j) : L.covariate_term_of(beta, i, j), i, j);
  };
  // Row i alone writes the entries (i, j), j < i, and when directed (j, i) too (to
  // row i of the third table where there is one); accept_proposal() fills the upper
  // triangle from the lower one (undirected) or from the third table.
  const bool directed = network.directed();
  const bool in_rows = !proposal_in_.empty();
  return sum_pair_terms(network, Z, L.dim_, intercept, covariate, pass_,
                        [&](int i, const double* row) {
                          double* lower = &term(proposal_, i, 0);
                          if (!directed) {
                            std::copy(row, row + i, lower);
                            return;
                          }
                          double* in = in_rows ? &term(proposal_in_, i, 0) : nullptr;
                          for (int j = 0; j < i; ++j) {
                            const double* t = row + static_cast<std::size_t>(j) * 2;
                            lower[j] = t[0];
                            if (in_rows)
                              in[j] = t[1];
                            else
                              term(proposal_, j, i) = t[1];
                          }
                        });
}

void NodewiseTermCache::accept_proposal() {
  terms_.swap(proposal_);
  const bool directed = likelihood_.network_.directed();
  if (directed && proposal_in_.empty()) return;
  // Tile (I, J), I > J, of the lower triangle (or of the third table) to tile (J, I):
  // tiles that fit the first-level cache, so the strided side reads and writes whole
  // lines. Each tile column J of the upper triangle is one chunk's alone.
  const std::size_t n = static_cast<std::size_t>(n_);
  const std::size_t tiles = (n + kMirrorTile - 1) / kMirrorTile;
  double* t = terms_.data();
  const double* source = directed ? proposal_in_.data() : t;
  host::parallel_chunks(tiles, 1, [&](std::size_t b, std::size_t e) {
    for (std::size_t J = b; J < e; ++J) {
      const std::size_t j0 = J * kMirrorTile, j1 = std::min(n, j0 + kMirrorTile);
      for (std::size_t i0 = j0; i0 < n; i0 += kMirrorTile) {
        const std::size_t i1 = std::min(n, i0 + kMirrorTile);
        for (std::size_t j = j0; j < j1; ++j)
          for (std::size_t i = std::max(i0, j + 1); i < i1; ++i)
            t[j * n + i] = source[i * n + j];
      }
    }
  });
}

double NodewiseTermCache::node_delta(double* const* Z, int i, const double* z_new) {
  const NodewiseLikelihood& L = likelihood_;
  const bool directed = L.network_.directed();
  const int per_pair = directed ? 2 : 1;
  auto current = [&L](int a, int b) { return L.offset(L.covariate_term(a, b), a, b); };
  // Per dyad the new term less the cached one (both 0 where the dyad is masked or
  // j == i).
  return add_node_values(0.0, n_, per_pair, node_values_, [&](int b, int e, double* out) {
    node_dyad_terms(L.network_, i, b, e, L.intercept_, current, z_new, Z, L.dim_,
                    new_out_.data() + b, directed ? new_in_.data() + b : nullptr, 1);
    for (int j = b; j < e; ++j, out += per_pair) {
      out[0] = new_out_[static_cast<std::size_t>(j)] - term(terms_, i, j);
      if (directed) out[1] = new_in_[static_cast<std::size_t>(j)] - term(terms_, j, i);
    }
  });
}

void NodewiseTermCache::accept_node(int i) {
  const std::vector<double>& in = likelihood_.network_.directed() ? new_in_ : new_out_;
  for (int j = 0; j < n_; ++j) {
    term(terms_, i, j) = new_out_[static_cast<std::size_t>(j)];
    term(terms_, j, i) = in[static_cast<std::size_t>(j)];
  }
}

void NodewiseTermCache::Block::start(int b0, int b1, int sum_end, const double* z,
                                     std::size_t n, std::size_t d, bool directed) {
  const std::size_t count = static_cast<std::size_t>(b1 - b0);
  begin = b0;
  size = b1 - b0;
  prefix_end = sum_end;
  proposals.assign(z, z + count * d);
  if (rows.size() < count * n) rows.resize(count * n);
  if (directed && rows_in.size() < count * n) rows_in.resize(count * n);
  if (directed && old_in.size() < count * n) old_in.resize(count * n);
  prefix.assign(count, 0.0);
  moved.assign(count, 0);
}

void NodewiseTermCache::form_block_terms(double* const* Z, Block& block, std::size_t k,
                                         int j0, int j1) {
  const NodewiseLikelihood& L = likelihood_;
  const std::size_t n = static_cast<std::size_t>(n_),
                    d = static_cast<std::size_t>(L.dim_);
  const int i = block.begin + static_cast<int>(k);
  auto current = [&L](int a, int b) { return L.offset(L.covariate_term(a, b), a, b); };
  const bool directed = L.network_.directed();
  node_dyad_terms(L.network_, i, j0, j1, L.intercept_, current,
                  block.proposals.data() + k * d, Z, L.dim_,
                  block.rows.data() + k * n + j0,
                  directed ? block.rows_in.data() + k * n + j0 : nullptr, 1);
  if (!directed) return;
  // The cached terms j -> i, a column of the table, side by side for the sums.
  double* old_in = block.old_in.data() + k * n;
  for (int j = j0; j < j1; ++j) old_in[j] = term(terms_, j, i);
}

double NodewiseTermCache::block_sum(const Block& block, std::size_t k, int j0, int j1,
                                    double sum) const {
  const std::size_t n = static_cast<std::size_t>(n_);
  const int i = block.begin + static_cast<int>(k);
  const double* row = block.rows.data() + k * n;
  const double* old = terms_.data() + static_cast<std::size_t>(i) * n;
  if (!likelihood_.network_.directed()) {
    for (int j = j0; j < j1; ++j) sum = sum + (row[j] - old[j]);
    return sum;
  }
  // Per partner i -> j, then j -> i, as node_delta adds them.
  const double* in = block.rows_in.data() + k * n;
  const double* old_in = block.old_in.data() + k * n;
  for (int j = j0; j < j1; ++j) {
    sum = sum + (row[j] - old[j]);
    sum = sum + (in[j] - old_in[j]);
  }
  return sum;
}

void NodewiseTermCache::propose_block(double* const* Z, int b0, int b1,
                                      const double* proposals) {
  const NodewiseLikelihood& L = likelihood_;
  block_.start(b0, b1, b0, proposals, static_cast<std::size_t>(n_),
               static_cast<std::size_t>(L.dim_), L.network_.directed());
  has_next_ = false;
  host::parallel_chunks(static_cast<std::size_t>(block_.size), 1,
                        [&](std::size_t k0, std::size_t k1) {
                          for (std::size_t k = k0; k < k1; ++k) {
                            form_block_terms(Z, block_, k, 0, n_);
                            // The sum runs in j order from 0.0, as node_delta's.
                            block_.prefix[k] = block_sum(block_, k, 0, b0, 0.0);
                          }
                        });
}

void NodewiseTermCache::propose_next_block(double* const* Z, int b1, int b2,
                                           const double* proposals,
                                           const std::function<void()>& lead) {
  const NodewiseLikelihood& L = likelihood_;
  // The block in hand: its nodes move meanwhile, so its columns wait for
  // finish_block(); the rest of Z and of the next block's rows stay as they are.
  const int h0 = block_.begin, h1 = block_.begin + block_.size;
  next_.start(b1, b2, h0, proposals, static_cast<std::size_t>(n_),
              static_cast<std::size_t>(L.dim_), L.network_.directed());
  has_next_ = true;
  host::parallel_chunks(
      static_cast<std::size_t>(next_.size), 1,
      [&](std::size_t k0, std::size_t k1) {
        for (std::size_t k = k0; k < k1; ++k) {
          form_block_terms(Z, next_, k, 0, h0);
          form_block_terms(Z, next_, k, h1, n_);
          next_.prefix[k] = block_sum(next_, k, 0, h0, 0.0);
        }
      },
      [](std::size_t, std::size_t) {}, [&] { lead(); });
}

double NodewiseTermCache::block_delta(double* const* Z, int i) {
  const std::size_t k = static_cast<std::size_t>(i - block_.begin);
  // The partners that moved since the block's terms were formed.
  for (int j = block_.begin; j < i; ++j)
    if (block_.moved[static_cast<std::size_t>(j - block_.begin)]) {
      const NodewiseLikelihood& L = likelihood_;
      const std::size_t n = static_cast<std::size_t>(n_),
                        d = static_cast<std::size_t>(L.dim_);
      auto current = [&L](int a, int b) {
        return L.offset(L.covariate_term(a, b), a, b);
      };
      const bool directed = L.network_.directed();
      node_dyad_terms(L.network_, i, j, j + 1, L.intercept_, current,
                      block_.proposals.data() + k * d, Z, L.dim_,
                      block_.rows.data() + k * n + j,
                      directed ? block_.rows_in.data() + k * n + j : nullptr, 1);
    }
  return block_sum(block_, k, block_.prefix_end, n_, block_.prefix[k]);
}

void NodewiseTermCache::accept_block_node(int i) {
  const std::size_t n = static_cast<std::size_t>(n_);
  const std::size_t k = static_cast<std::size_t>(i - block_.begin);
  const double* row = block_.rows.data() + k * n;
  const bool directed = likelihood_.network_.directed();
  const double* in = directed ? block_.rows_in.data() + k * n : row;
  block_.moved[k] = 1;
  // Row i now; of column i only the block's rows, which the block's later nodes read.
  // finish_block() writes the rest of the column, for all the moved nodes at once.
  std::copy(row, row + n_, &term(terms_, i, 0));
  for (int r = block_.begin; r < block_.begin + block_.size; ++r) {
    term(terms_, r, i) = in[r];
    // The block's copies of the column i -> r.
    if (directed)
      block_.old_in[static_cast<std::size_t>(r - block_.begin) * n +
                    static_cast<std::size_t>(i)] = row[r];
  }
}

void NodewiseTermCache::finish_block(double* const* Z) {
  const std::size_t n = static_cast<std::size_t>(n_);
  const int b0 = block_.begin, b1 = block_.begin + block_.size;
  const bool directed = likelihood_.network_.directed();
  const std::vector<double>& in = directed ? block_.rows_in : block_.rows;
  bool any = false;
  for (int k = 0; k < block_.size; ++k)
    any = any || block_.moved[static_cast<std::size_t>(k)];
  // Chunks of rows for the columns of the moved nodes, then one chunk per node of the
  // next block for its terms against this block.
  const std::size_t row_chunks = any ? (n + kFinishRows - 1) / kFinishRows : 0;
  const std::size_t next_count = has_next_ ? static_cast<std::size_t>(next_.size) : 0;
  host::parallel_chunks(row_chunks + next_count, 1, [&](std::size_t c0, std::size_t c1) {
    for (std::size_t c = c0; c < c1; ++c) {
      if (c >= row_chunks) {
        form_block_terms(Z, next_, c - row_chunks, b0, b1);
        continue;
      }
      // Row by row, the moved nodes' entries lie side by side: a few cache lines per
      // row instead of one per row and moved node.
      const std::size_t r0 = c * kFinishRows, r1 = std::min(n, r0 + kFinishRows);
      for (std::size_t r = r0; r < r1; ++r) {
        if (static_cast<int>(r) >= b0 && static_cast<int>(r) < b1) continue;
        double* row = &term(terms_, static_cast<int>(r), 0);
        for (int k = 0; k < block_.size; ++k)
          if (block_.moved[static_cast<std::size_t>(k)])
            row[b0 + k] = in[static_cast<std::size_t>(k) * n + r];
      }
    }
  });
  if (has_next_) std::swap(block_, next_);
  has_next_ = false;
}

}  // namespace kv::engine
