// The near-field log-likelihood: the cell grid, a node's change from the pairs in
// the cells around it, and the whole sum by chunks of nodes on the worker pool.
#include "engine/near_field.h"

#include <algorithm>
#include <cmath>

#include "host/host.h"

namespace kv::engine {

namespace {

// Below this exp(x) + 1.0 rounds to 1.0: softplus is +0.0 without exp or log.
constexpr double kZeroSoftplusBelow = -37.0;

// log(1 + u) for u >= 0.
inline double log1p_of(double u) { return host::loop_log(u + 1.0); }

// softplus(x), +0.0 below kZeroSoftplusBelow (-inf too).
double softplus(double x) {
  if (x < kZeroSoftplusBelow) return 0.0;
  const double e = host::loop_exp(x);
  return e == HUGE_VAL ? x : log1p_of(e);
}

// softplus of v[0 .. count) in place, as softplus() gives it: all exp calls, then
// the logarithms, so the independent calls overlap.
void softplus_in_place(double* v, std::size_t count) {
  for (std::size_t q = 0; q < count; ++q) {
    const double e = v[q] < kZeroSoftplusBelow ? 0.0 : host::loop_exp(v[q]);
    v[q] = e == HUGE_VAL ? -v[q] : e;  // an overflow keeps -x, which is the value
  }
  for (std::size_t q = 0; q < count; ++q) v[q] = v[q] < 0.0 ? -v[q] : log1p_of(v[q]);
}

double softplus_sum(std::vector<double>& x) {
  softplus_in_place(x.data(), x.size());
  double sum = 0.0;
  for (double v : x) sum = sum + v;
  return sum;
}

double squared_distance(const double* a, const double* b, int dim) {
  double sum = 0.0;
  for (int m = 0; m < dim; ++m) {
    const double diff = a[m] - b[m];
    sum = sum + diff * diff;
  }
  return sum;
}

double distance_between(const double* a, const double* b, int dim) {
  return std::sqrt(squared_distance(a, b, dim));
}

// A squared distance above this bound for radius r puts the pair's log-odds below
// -cutoff by far more than rounding, so the pair is left out without its square root;
// the test that decides is eta > -cutoff on the distance itself.
double squared_bound(double r) { return r > 0.0 ? (r * r) * (1.0 + 1e-9) : 0.0; }

// The positions as one row-major block (the sampler's matrices keep their rows so):
// a partner's row is read without a dependent load of its row pointer.
const double* row_block(double* const* Z, int n, int dim) {
  if (n > 1 && Z[n - 1] != Z[0] + static_cast<std::ptrdiff_t>(n - 1) * dim)
    KV_BUG("near-field positions must be one row-major block");
  return Z[0];
}

// Nodes per chunk of a whole-state pass: a chunk's sum is formed on one worker and
// the chunks' sums are added in order, so the result does not depend on the threads.
constexpr std::size_t kPassChunk = 256;
// Candidates per chunk of a node's move: a chunk is a few microseconds of work, about
// what handing it to a worker costs.
constexpr std::size_t kNodeChunk = 128;

}  // namespace

int CellGrid::cell_on(int axis, double x) const {
  const double at = std::floor((x - origin_[axis]) / side_[axis]);
  if (!(at > 0.0)) return 0;  // NaN too
  return at < count_[axis] - 1 ? static_cast<int>(at) : count_[axis] - 1;
}

int CellGrid::cell_of(const double* z) const {
  return axes_ == 1 ? cell_on(0, z[0]) : cell_on(1, z[1]) * count_[0] + cell_on(0, z[0]);
}

void CellGrid::build(double* const* Z, int n, int dim, double radius) {
  axes_ = dim < 2 ? 1 : 2;
  count_[0] = count_[1] = 1;
  const double side = radius > 0.0 ? radius / 2.0 : 1.0;
  // Cells per axis up to sqrt(2 n) each (2 n along the only axis).
  const double most = axes_ == 1 ? 2.0 * n + 1.0 : std::ceil(std::sqrt(2.0 * n + 1.0));
  for (int k = 0; k < axes_; ++k) {
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (int i = 0; i < n; ++i) {
      lo = std::min(lo, Z[i][k]);
      hi = std::max(hi, Z[i][k]);
    }
    if (!(hi >= lo) || !std::isfinite(hi - lo)) lo = hi = 0.0;
    const double cells = std::min(most, std::floor((hi - lo) / side) + 1.0);
    count_[k] = static_cast<int>(cells);
    origin_[k] = lo;
    side_[k] = std::max(side, (hi - lo) / cells);
  }
  cells_.assign(static_cast<std::size_t>(count_[0]) * count_[1], {});
  cell_.resize(static_cast<std::size_t>(n));
  slot_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int c = cell_of(Z[i]);
    std::vector<int>& members = cells_[static_cast<std::size_t>(c)];
    cell_[static_cast<std::size_t>(i)] = c;
    slot_[static_cast<std::size_t>(i)] = static_cast<int>(members.size());
    members.push_back(i);
  }
}

void CellGrid::move(int i, const double* z) {
  const int to = cell_of(z), from = cell_[static_cast<std::size_t>(i)];
  if (to == from) return;
  std::vector<int>& old_cell = cells_[static_cast<std::size_t>(from)];
  const int slot = slot_[static_cast<std::size_t>(i)];
  const int last = old_cell.back();
  old_cell[static_cast<std::size_t>(slot)] = last;
  slot_[static_cast<std::size_t>(last)] = slot;
  old_cell.pop_back();
  std::vector<int>& new_cell = cells_[static_cast<std::size_t>(to)];
  cell_[static_cast<std::size_t>(i)] = to;
  slot_[static_cast<std::size_t>(i)] = static_cast<int>(new_cell.size());
  new_cell.push_back(i);
}

NearFieldLikelihood::NearFieldLikelihood(const NodewiseNetwork& network, int dim,
                                         double cutoff)
    : network_(network),
      n_(network.node_count()),
      dim_(dim),
      cutoff_(cutoff),
      directions_(network.directed() ? 2.0 : 1.0),
      pending_z_(static_cast<std::size_t>(dim)) {
  if (!(cutoff > 0.0) || !std::isfinite(cutoff))
    throw host::Error("the near-field cutoff must be a positive number");
}

// A tie's term eta - softplus(eta); the softplus of a near one is in the near sum.
// A masked dyad's near softplus comes back out of the near sum.
double NearFieldLikelihood::full(double* const* Z, double intercept) const {
  const double r = radius(intercept), r2 = squared_bound(r);
  scratch_.build(Z, n_, dim_, r);
  const double* z = row_block(Z, n_, dim_);
  const bool directed = network_.directed();
  const std::size_t n = static_cast<std::size_t>(n_);
  std::vector<double> node_sums(n, 0.0);
  host::parallel_chunks(n, kPassChunk, [&](std::size_t begin, std::size_t end) {
    std::vector<double> eta;
    for (std::size_t at = begin; at < end; ++at) {
      const int i = static_cast<int>(at);
      const double* zi = Z[i];
      eta.clear();
      scratch_.for_near(zi, zi, r, [&](int j) {
        if (j <= i) return;
        const double s =
            squared_distance(zi, z + static_cast<std::ptrdiff_t>(j) * dim_, dim_);
        if (s > r2) return;
        const double e = intercept - std::sqrt(s);
        if (e > -cutoff_) eta.push_back(e);
      });
      double node = -directions_ * softplus_sum(eta);
      for (int j : network_.out(i)) {
        if (!directed && j > i) continue;
        const double e = intercept - distance_between(zi, Z[j], dim_);
        node = node + (e > -cutoff_ ? e : e - softplus(e));
      }
      for (int j : network_.masked_out(i)) {
        if (!directed && j > i) continue;
        const double e = intercept - distance_between(zi, Z[j], dim_);
        if (e > -cutoff_) node = node + softplus(e);
      }
      node_sums[at] = node;
    }
  });
  // Node by node in order: the same bits however the nodes were split.
  double total = 0.0;
  for (double s : node_sums) total = total + s;
  return total;
}

double NearFieldLikelihood::node_change(const CellGrid& grid, double* const* Z, int i,
                                        const double* z_new, double intercept) const {
  const double* z_old = Z[i];
  const double r = radius(intercept), r2 = squared_bound(r);
  const double* z = row_block(Z, n_, dim_);
  // The candidates in chunks of a fixed size in grid order, each chunk's old and new
  // sums added in chunk order: the same bits on any number of threads. On one thread
  // the chunks are summed as the grid is walked; on more the candidates are listed
  // and the chunks formed on the workers.
  const std::size_t grain = host::forced_chunk() > 0 ? host::forced_chunk() : kNodeChunk;
  const auto add_pair = [&](int j, std::vector<double>& old_eta,
                            std::vector<double>& new_eta) {
    const double* zj = z + static_cast<std::ptrdiff_t>(j) * dim_;
    const double s_old = squared_distance(z_old, zj, dim_);
    const double s_new = squared_distance(z_new, zj, dim_);
    if (s_old <= r2) {
      const double e = intercept - std::sqrt(s_old);
      if (e > -cutoff_) old_eta.push_back(e);
    }
    if (s_new <= r2) {
      const double e = intercept - std::sqrt(s_new);
      if (e > -cutoff_) new_eta.push_back(e);
    }
  };
  double old_sum = 0.0, new_sum = 0.0;
  if (host::thread_count() == 1) {
    std::size_t k = 0;
    const auto flush = [&] {
      old_sum = old_sum + softplus_sum(old_eta_);
      new_sum = new_sum + softplus_sum(new_eta_);
      old_eta_.clear();
      new_eta_.clear();
    };
    old_eta_.clear();
    new_eta_.clear();
    grid.for_near(z_old, z_new, r, [&](int j) {
      if (j == i) return;
      if (k > 0 && k % grain == 0) flush();
      ++k;
      add_pair(j, old_eta_, new_eta_);
    });
    if (k > 0) flush();
  } else {
    candidates_.clear();
    grid.for_near(z_old, z_new, r, [&](int j) {
      if (j != i) candidates_.push_back(j);
    });
    const std::size_t count = candidates_.size();
    const std::size_t chunks = (count + grain - 1) / grain;
    chunk_sums_.assign(2 * chunks, 0.0);
    host::parallel_chunks(count, grain, [&](std::size_t begin, std::size_t end) {
      thread_local std::vector<double> old_eta, new_eta;
      old_eta.clear();
      new_eta.clear();
      for (std::size_t k = begin; k < end; ++k)
        add_pair(candidates_[k], old_eta, new_eta);
      chunk_sums_[2 * (begin / grain)] = softplus_sum(old_eta);
      chunk_sums_[2 * (begin / grain) + 1] = softplus_sum(new_eta);
    });
    for (std::size_t c = 0; c < chunks; ++c) {
      old_sum = old_sum + chunk_sums_[2 * c];
      new_sum = new_sum + chunk_sums_[2 * c + 1];
    }
  }
  double delta = directions_ * (old_sum - new_sum);
  const auto tie_term = [this](double e) { return e > -cutoff_ ? e : e - softplus(e); };
  const auto masked_term = [this](double e) { return e > -cutoff_ ? softplus(e) : 0.0; };
  const auto add = [&](NodeList list, auto term) {
    for (int j : list) {
      const double e_old = intercept - distance_between(z_old, Z[j], dim_);
      const double e_new = intercept - distance_between(z_new, Z[j], dim_);
      delta = delta + (term(e_new) - term(e_old));
    }
  };
  add(network_.out(i), tie_term);
  add(network_.masked_out(i), masked_term);
  if (network_.directed()) {
    add(network_.in(i), tie_term);
    add(network_.masked_in(i), masked_term);
  }
  return delta;
}

double NearFieldLikelihood::reset(double* const* Z, double intercept) {
  intercept_ = intercept;
  grid_.build(Z, n_, dim_, radius(intercept));
  stale_ = false;
  pending_ = -1;
  return full(Z, intercept);
}

double NearFieldLikelihood::propose_node(double* const* Z, int i, const double* z_new) {
  if (stale_) {
    grid_.build(Z, n_, dim_, radius(intercept_));
    stale_ = false;
  }
  pending_ = i;
  std::copy(z_new, z_new + dim_, pending_z_.begin());
  return node_change(grid_, Z, i, z_new, intercept_);
}

void NearFieldLikelihood::accept_node(int i) {
  if (pending_ != i) KV_BUG("a near-field node move accepted without its proposal");
  grid_.move(i, pending_z_.data());
  pending_ = -1;
}

double NearFieldLikelihood::propose(double* const* Z, double intercept) {
  proposal_intercept_ = intercept;
  return full(Z, intercept);
}

void NearFieldLikelihood::accept_proposal() {
  intercept_ = proposal_intercept_;
  stale_ = true;  // the positions may have moved as a whole
  pending_ = -1;
}

double NearFieldLikelihood::node_delta(double* const* Z, int i, const double* z_new,
                                       double intercept) const {
  scratch_.build(Z, n_, dim_, radius(intercept));
  return node_change(scratch_, Z, i, z_new, intercept);
}

double NearFieldLikelihood::weighted_mean_distance(double* const* Z,
                                                   double intercept) const {
  const double r = radius(intercept);
  scratch_.build(Z, n_, dim_, r);
  double weighted = 0.0, weights = 0.0;
  for (int i = 0; i < n_; ++i)
    scratch_.for_near(Z[i], Z[i], r, [&](int j) {
      if (j <= i) return;
      const double dist = distance_between(Z[i], Z[j], dim_);
      if (!(intercept - dist > -cutoff_)) return;
      const double p = 1.0 / (1.0 + std::exp(dist - intercept));
      const double w = directions_ * (p * (1.0 - p));
      weighted = weighted + w * dist;
      weights = weights + w;
    });
  // Masked dyads are not observed: each near one's weight comes back out.
  const bool directed = network_.directed();
  for (int i = 0; i < n_; ++i)
    for (int j : network_.masked_out(i)) {
      if (!directed && j > i) continue;
      const double dist = distance_between(Z[i], Z[j], dim_);
      if (!(intercept - dist > -cutoff_)) continue;
      const double p = 1.0 / (1.0 + std::exp(dist - intercept));
      const double w = p * (1.0 - p);
      weighted = weighted - w * dist;
      weights = weights - w;
    }
  return weights > 0.0 ? weighted / weights : 0.0;
}

}  // namespace kv::engine
