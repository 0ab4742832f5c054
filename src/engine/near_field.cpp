// The near-field log-likelihood: the cell grid, a node's change from the pairs in
// the cells around it, and the whole sum by chunks of nodes on the worker pool.
#include "engine/near_field.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/host.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KV_NEAR_AVX_ROOTS 1
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv::engine {

namespace {

// softplus of eta[0 .. count) by the engine's kernel (the same bits on every one),
// added in order.
double softplus_sum(const std::vector<double>& eta, std::vector<double>& work) {
  work.resize(eta.size());
  host::softplus_values(host::current_kernel(), eta.data(), work.data(), eta.size());
  double sum = 0.0;
  for (double v : work) sum = sum + v;
  return sum;
}

// The correctly rounded square root (as std::sqrt) without its errno path, so the
// loops below keep their values in registers.
inline double root(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x)));
#else
  return std::sqrt(x);
#endif
}

// Squared distances of a search, appended a cell at a time through a raw pointer.
struct Squares {
  std::vector<double> values;
  std::size_t count = 0;
  double* room(std::size_t more) {
    if (count + more > values.size()) values.resize(2 * (count + more));
    return values.data() + count;
  }
};

// out[q] = intercept - sqrt(s[q]): four at a time on the vector kernels, the same
// bits (the square root is correctly rounded either way).
#if defined(KV_NEAR_AVX_ROOTS)
__attribute__((target("avx2"))) void intercept_minus_roots4(const double* s, double* out,
                                                            std::size_t count,
                                                            double intercept) {
  const __m256d b = _mm256_set1_pd(intercept);
  std::size_t q = 0;
  for (; q + 4 <= count; q += 4)
    _mm256_storeu_pd(out + q, _mm256_sub_pd(b, _mm256_sqrt_pd(_mm256_loadu_pd(s + q))));
  for (; q < count; ++q) out[q] = intercept - root(s[q]);
}
#endif

void intercept_minus_roots(const double* s, double* out, std::size_t count,
                           double intercept) {
#if defined(KV_NEAR_AVX_ROOTS)
  if (host::current_kernel() != host::Kernel::scalar)
    return intercept_minus_roots4(s, out, count, intercept);
#endif
  for (std::size_t q = 0; q < count; ++q) out[q] = intercept - root(s[q]);
}

// eta = intercept - sqrt(s) of the squares kept, those above -cutoff into eta in
// order, their softplus added in order.
double near_softplus_sum(const Squares& squares, double intercept, double cutoff,
                         std::vector<double>& eta, std::vector<double>& work) {
  eta.resize(squares.count);
  intercept_minus_roots(squares.values.data(), eta.data(), squares.count, intercept);
  std::size_t kept = 0;
  for (std::size_t q = 0; q < squares.count; ++q) {
    const double e = eta[q];
    eta[kept] = e;
    kept += e > -cutoff ? 1 : 0;
  }
  eta.resize(kept);
  return softplus_sum(eta, work);
}

double softplus(double x) {
  double y;
  host::softplus_values(host::current_kernel(), &x, &y, 1);
  return y;
}

double squared_distance(const double* a, const double* b, int dim) {
  double sum = 0.0;
  for (int m = 0; m < dim; ++m) {
    const double diff = a[m] - b[m];
    sum = sum + diff * diff;
  }
  return sum;
}

// The coordinates past the second of |a - z_j|^2, added to sum in order.
double further_squares(double sum, const double* a, const double* zj, int dim) {
  for (int m = 2; m < dim; ++m) {
    const double diff = a[m] - zj[m];
    sum = sum + diff * diff;
  }
  return sum;
}

// |a - z_j|^2 for the entry of node j, its first two coordinates from the entry
// (the same sum as squared_distance on its row).
inline double squared_distance(const double* a, const CellGrid::Entry& e, const double* z,
                               int dim) {
  const double dx = a[0] - e.x;
  double sum = 0.0 + dx * dx;
  if (dim < 2) return sum;
  const double dy = a[1] - e.y;
  sum = sum + dy * dy;
  if (dim == 2) return sum;
  return further_squares(sum, a, z + static_cast<std::ptrdiff_t>(e.node) * dim, dim);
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

// Cells per chunk of a whole-state pass: a chunk's sums are formed on one worker and
// added in order, so the result does not depend on the threads; the calling thread
// polls for an interrupt after each chunk.
constexpr std::size_t kPassChunk = 256;
// Cells per search radius along an axis: finer cells visit fewer far nodes, more
// empty cells.
constexpr double kCellsPerRadius = 4.0;

}  // namespace

int CellGrid::cell_on(int axis, double x) const {
  const double at = std::floor((x - origin_[axis]) / side_[axis]);
  if (!(at > 0.0)) return 0;  // NaN too
  return at < count_[axis] - 1 ? static_cast<int>(at) : count_[axis] - 1;
}

int CellGrid::cell_of(double x, double y) const {
  return axes_ == 1 ? cell_on(0, x) : cell_on(1, y) * count_[0] + cell_on(0, x);
}

void CellGrid::build(double* const* Z, int n, int dim, double radius) {
  axes_ = dim < 2 ? 1 : 2;
  count_[0] = count_[1] = 1;
  const double side = radius > 0.0 ? radius / kCellsPerRadius : 1.0;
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
  spare_.resize(static_cast<std::size_t>(n));
  rank_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    rank_[static_cast<std::size_t>(i)] = i;
    spare_[static_cast<std::size_t>(i)] =
        Entry{Z[i][0], axes_ == 2 ? Z[i][1] : 0.0, i, i};
  }
  lay_out(n);
}

void CellGrid::rank_by(const std::vector<int>& order) {
  for (std::size_t at = 0; at < order.size(); ++at)
    rank_[static_cast<std::size_t>(order[at])] = static_cast<int>(at);
  for (std::size_t c = 0; c < size_.size(); ++c)
    for (std::size_t slot = start_[c];
         slot < start_[c] + static_cast<std::size_t>(size_[c]); ++slot)
      entries_[slot].rank = rank_[static_cast<std::size_t>(entries_[slot].node)];
}

void CellGrid::order_by_cells(std::vector<int>& order) {
  order.clear();
  const std::size_t cells = size_.size();
  for (std::size_t c = 0; c < cells; ++c)
    for (std::size_t slot = start_[c];
         slot < start_[c] + static_cast<std::size_t>(size_[c]); ++slot) {
      Entry& e = entries_[slot];
      e.rank = static_cast<int>(order.size());
      rank_[static_cast<std::size_t>(e.node)] = e.rank;
      order.push_back(e.node);
    }
}

// From spare_, one entry per node in node order.
void CellGrid::lay_out(int n) {
  const std::size_t cells = static_cast<std::size_t>(count_[0]) * count_[1];
  size_.assign(cells, 0);
  cell_.resize(static_cast<std::size_t>(n));
  slot_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Entry& e = spare_[static_cast<std::size_t>(i)];
    const int c = cell_of(e.x, e.y);
    cell_[static_cast<std::size_t>(i)] = c;
    ++size_[static_cast<std::size_t>(c)];
  }
  start_.resize(cells);
  cap_.resize(cells);
  std::size_t at = 0;
  for (std::size_t c = 0; c < cells; ++c) {
    start_[c] = at;
    cap_[c] = size_[c] + size_[c] / 2 + 2;
    at += static_cast<std::size_t>(cap_[c]);
  }
  entries_.resize(at);
  laid_out_ = at;
  std::fill(size_.begin(), size_.end(), 0);
  for (int i = 0; i < n; ++i) {
    const std::size_t c = static_cast<std::size_t>(cell_[static_cast<std::size_t>(i)]);
    const std::size_t slot = start_[c] + static_cast<std::size_t>(size_[c]++);
    entries_[slot] = spare_[static_cast<std::size_t>(i)];
    slot_[static_cast<std::size_t>(i)] = static_cast<int>(slot);
  }
}

void CellGrid::move(int i, const double* z) {
  const Entry moved{z[0], axes_ == 2 ? z[1] : 0.0, i, rank_[static_cast<std::size_t>(i)]};
  const std::size_t to = static_cast<std::size_t>(cell_of(moved.x, moved.y));
  const std::size_t from = static_cast<std::size_t>(cell_[static_cast<std::size_t>(i)]);
  const std::size_t slot = static_cast<std::size_t>(slot_[static_cast<std::size_t>(i)]);
  if (to == from) {
    entries_[slot] = moved;
    return;
  }
  if (size_[to] == cap_[to]) {
    const std::size_t room = 2 * static_cast<std::size_t>(cap_[to]) + 2;
    const std::size_t end = entries_.size();
    if (end + room > 2 * laid_out_ + 64) {
      // Every entry laid out anew, node i's at z.
      const int n = static_cast<int>(cell_.size());
      for (int j = 0; j < n; ++j)
        spare_[static_cast<std::size_t>(j)] =
            entries_[static_cast<std::size_t>(slot_[static_cast<std::size_t>(j)])];
      spare_[static_cast<std::size_t>(i)] = moved;
      lay_out(n);
      return;
    }
    // The full cell moves to the end with twice the room.
    entries_.resize(end + room);
    for (int k = 0; k < size_[to]; ++k) {
      const Entry e = entries_[start_[to] + static_cast<std::size_t>(k)];
      entries_[end + static_cast<std::size_t>(k)] = e;
      slot_[static_cast<std::size_t>(e.node)] = static_cast<int>(end + k);
    }
    start_[to] = end;
    cap_[to] = static_cast<int>(room);
  }
  const std::size_t last = start_[from] + static_cast<std::size_t>(--size_[from]);
  entries_[slot] = entries_[last];
  slot_[static_cast<std::size_t>(entries_[slot].node)] = static_cast<int>(slot);
  const std::size_t into = start_[to] + static_cast<std::size_t>(size_[to]++);
  entries_[into] = moved;
  cell_[static_cast<std::size_t>(i)] = static_cast<int>(to);
  slot_[static_cast<std::size_t>(i)] = static_cast<int>(into);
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

void NearFieldLikelihood::ensure_grid(double* const* Z) {
  if (!stale_) return;
  grid_.build(Z, n_, dim_, radius(intercept_));
  grid_rows_ = Z[0];
  stale_ = false;
}

// The grid of the current positions when Z is them, else one built for Z.
const CellGrid& NearFieldLikelihood::current_grid(double* const* Z,
                                                  double intercept) const {
  if (!stale_ && Z[0] == grid_rows_) return grid_;
  scratch_.build(Z, n_, dim_, radius(intercept));
  scratch_rows_ = Z[0];
  return scratch_;
}

// Each near pair once: from the node in the lower cell, or in one cell from the lower
// node (a pair within the radius lies in each other's searched cells). A tie's term
// is eta - softplus(eta), the softplus of a near one in the near sum; a masked dyad's
// near softplus comes back out of it.
double NearFieldLikelihood::full(double* const* Z, double intercept) const {
  const double r = radius(intercept), r2 = squared_bound(r);
  const CellGrid& grid = current_grid(Z, intercept);
  const double* z = row_block(Z, n_, dim_);
  const bool directed = network_.directed();
  // Cell by cell, so the nodes searched one after the other search much the same
  // cells; each cell's sum over its nodes in their order.
  const std::size_t cells = grid.cell_count();
  std::vector<double> cell_sums(cells, 0.0);
  host::parallel_chunks(
      cells, kPassChunk,
      [&](std::size_t begin, std::size_t end) {
        thread_local Squares squares;
        thread_local std::vector<double> eta, work;
        for (std::size_t own = begin; own < end; ++own) {
          double cell_sum = 0.0;
          for (const CellGrid::Entry* node_entry = grid.cell_begin(own);
               node_entry != grid.cell_end(own); ++node_entry) {
            const int i = node_entry->node;
            const double* zi = Z[i];
            squares.count = 0;
            grid.for_cells(
                zi, zi, r,
                [&](int c, const CellGrid::Entry* first, const CellGrid::Entry* last) {
                  if (static_cast<std::size_t>(c) < own) return;
                  double* out = squares.room(static_cast<std::size_t>(last - first));
                  std::size_t k = 0;
                  for (const CellGrid::Entry* entry = first; entry != last; ++entry) {
                    if (static_cast<std::size_t>(c) == own && entry->node <= i) continue;
                    const double s = squared_distance(zi, *entry, z, dim_);
                    out[k] = s;
                    k += s <= r2 ? 1 : 0;
                  }
                  squares.count += k;
                });
            double node =
                -directions_ * near_softplus_sum(squares, intercept, cutoff_, eta, work);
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
            cell_sum = cell_sum + node;
          }
          cell_sums[own] = cell_sum;
        }
      },
      [](std::size_t, std::size_t) { host::poll_interrupt(); });
  // Cell by cell in order: the same bits however the cells were split.
  double total = 0.0;
  for (double v : cell_sums) total = total + v;
  return total;
}

double NearFieldLikelihood::outside_change(const CellGrid& grid, double* const* Z, int i,
                                           const double* z_old, const double* z_new,
                                           double intercept, int x0, int x1) const {
  const double r = radius(intercept), r2 = squared_bound(r);
  const double* z = row_block(Z, n_, dim_);
  thread_local Squares old_squares, new_squares;
  thread_local std::vector<double> eta, work;
  old_squares.count = new_squares.count = 0;
  grid.for_cells(z_old, z_new, r,
                 [&](int, const CellGrid::Entry* first, const CellGrid::Entry* last) {
                   const std::size_t most = static_cast<std::size_t>(last - first);
                   double* old_out = old_squares.room(most);
                   double* new_out = new_squares.room(most);
                   std::size_t k_old = 0, k_new = 0;
                   for (const CellGrid::Entry* entry = first; entry != last; ++entry) {
                     // Nodes ranked inside [x0, x1) may be moving: their coordinates are
                     // not read.
                     if (entry->node == i || (entry->rank >= x0 && entry->rank < x1))
                       continue;
                     const double s_old = squared_distance(z_old, *entry, z, dim_);
                     const double s_new = squared_distance(z_new, *entry, z, dim_);
                     old_out[k_old] = s_old;
                     k_old += s_old <= r2 ? 1 : 0;
                     new_out[k_new] = s_new;
                     k_new += s_new <= r2 ? 1 : 0;
                   }
                   old_squares.count += k_old;
                   new_squares.count += k_new;
                 });
  const double old_sum = near_softplus_sum(old_squares, intercept, cutoff_, eta, work);
  return directions_ *
         (old_sum - near_softplus_sum(new_squares, intercept, cutoff_, eta, work));
}

double NearFieldLikelihood::rest_change(double* const* Z, const int* order, int i,
                                        const double* z_new, double intercept, int x0,
                                        int x1, std::vector<double>& old_eta,
                                        std::vector<double>& new_eta) const {
  const double* z_old = Z[i];
  const double r2 = squared_bound(radius(intercept));
  old_eta.clear();
  new_eta.clear();
  for (int at = x0; at < x1; ++at) {
    const int j = order[at];
    if (j == i) continue;
    const double s_old = squared_distance(z_old, Z[j], dim_);
    const double s_new = squared_distance(z_new, Z[j], dim_);
    if (s_old <= r2) {
      const double e = intercept - std::sqrt(s_old);
      if (e > -cutoff_) old_eta.push_back(e);
    }
    if (s_new <= r2) {
      const double e = intercept - std::sqrt(s_new);
      if (e > -cutoff_) new_eta.push_back(e);
    }
  }
  double delta = 0.0;
  if (!old_eta.empty() || !new_eta.empty()) {
    thread_local std::vector<double> work;
    const double old_sum = softplus_sum(old_eta, work);
    delta = directions_ * (old_sum - softplus_sum(new_eta, work));
  }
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
  stale_ = true;
  ensure_grid(Z);
  pending_ = -1;
  return full(Z, intercept);
}

double NearFieldLikelihood::propose_node(double* const* Z, int i, const double* z_new) {
  ensure_grid(Z);
  pending_ = i;
  std::copy(z_new, z_new + dim_, pending_z_.begin());
  return outside_change(grid_, Z, i, Z[i], z_new, intercept_, 0, 0) +
         rest_change(Z, nullptr, i, z_new, intercept_, 0, 0, rest_old_, rest_new_);
}

void NearFieldLikelihood::accept_node(int i) {
  if (pending_ != i) KV_BUG("a near-field node move accepted without its proposal");
  grid_.move(i, pending_z_.data());
  pending_ = -1;
}

double NearFieldLikelihood::propose(double* const* Z, double intercept) {
  proposal_intercept_ = intercept;
  proposal_rows_ = Z[0];
  return full(Z, intercept);
}

// The grid stays when the positions did (a coefficient move); the proposal's own grid
// becomes current when they moved as a whole (it was built on them).
void NearFieldLikelihood::accept_proposal() {
  intercept_ = proposal_intercept_;
  pending_ = -1;
  if (!stale_ && proposal_rows_ == grid_rows_) return;
  if (proposal_rows_ != nullptr && proposal_rows_ == scratch_rows_) {
    std::swap(grid_, scratch_);
    grid_rows_ = proposal_rows_;
    scratch_rows_ = nullptr;
    stale_ = false;
    return;
  }
  stale_ = true;
}

double NearFieldLikelihood::node_delta(double* const* Z, int i, const double* z_new,
                                       double intercept) const {
  std::vector<double> old_eta, new_eta;
  scratch_.build(Z, n_, dim_, radius(intercept));
  scratch_rows_ = Z[0];
  return outside_change(scratch_, Z, i, Z[i], z_new, intercept, 0, 0) +
         rest_change(Z, nullptr, i, z_new, intercept, 0, 0, old_eta, new_eta);
}

void NearFieldLikelihood::sweep_order(double* const* Z, std::vector<int>& order,
                                      bool renew) {
  ensure_grid(Z);
  pending_ = -1;
  if (renew || order.size() != static_cast<std::size_t>(n_))
    grid_.order_by_cells(order);
  else
    grid_.rank_by(order);
}

void NearFieldLikelihood::score_block(double* const* Z, const int* order, int i0, int i1,
                                      const double* proposals, int x0, int x1,
                                      double* partial, host::LeadWork lead,
                                      void* lead_context) {
  if (x0 > i0 || x1 < i1) KV_BUG("a near-field block outside its excluded ranks");
  if (stale_) KV_BUG("a near-field block scored without its sweep's order");
  const double intercept = intercept_;
  // One node per chunk: a node's sum is formed on one thread whatever their number.
  host::parallel_chunks(
      static_cast<std::size_t>(i1 - i0), 1,
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
          const int i = order[static_cast<std::size_t>(i0) + k];
          partial[k] =
              outside_change(grid_, Z, i, Z[i], proposals + k * dim_, intercept, x0, x1);
        }
      },
      [](std::size_t, std::size_t) {},
      [&] {
        if (lead != nullptr) lead(lead_context);
      });
}

double NearFieldLikelihood::block_rest(double* const* Z, const int* order, int i,
                                       const double* z_new, int x0, int x1) {
  return rest_change(Z, order, i, z_new, intercept_, x0, x1, rest_old_, rest_new_);
}

void NearFieldLikelihood::moved(int i, const double* z) {
  if (!stale_) grid_.move(i, z);
}

double NearFieldLikelihood::weighted_mean_distance(double* const* Z,
                                                   double intercept) const {
  const double r = radius(intercept), r2 = squared_bound(r);
  const CellGrid& grid = current_grid(Z, intercept);
  const double* z = row_block(Z, n_, dim_);
  const std::size_t cells = grid.cell_count();
  std::vector<double> sums(2 * cells, 0.0);
  host::parallel_chunks(
      cells, kPassChunk,
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t own = begin; own < end; ++own) {
          double weighted = 0.0, weights = 0.0;
          for (const CellGrid::Entry* node_entry = grid.cell_begin(own);
               node_entry != grid.cell_end(own); ++node_entry) {
            const int i = node_entry->node;
            const double* zi = Z[i];
            grid.for_cells(
                zi, zi, r,
                [&](int c, const CellGrid::Entry* first, const CellGrid::Entry* last) {
                  if (static_cast<std::size_t>(c) < own) return;
                  for (const CellGrid::Entry* entry = first; entry != last; ++entry) {
                    if (static_cast<std::size_t>(c) == own && entry->node <= i) continue;
                    const double s = squared_distance(zi, *entry, z, dim_);
                    if (s > r2) continue;
                    const double dist = std::sqrt(s);
                    if (!(intercept - dist > -cutoff_)) continue;
                    const double p = 1.0 / (1.0 + std::exp(dist - intercept));
                    const double w = directions_ * (p * (1.0 - p));
                    weighted = weighted + w * dist;
                    weights = weights + w;
                  }
                });
          }
          sums[2 * own] = weighted;
          sums[2 * own + 1] = weights;
        }
      },
      [](std::size_t, std::size_t) { host::poll_interrupt(); });
  double weighted = 0.0, weights = 0.0;
  for (std::size_t c = 0; c < cells; ++c) {
    weighted = weighted + sums[2 * c];
    weights = weights + sums[2 * c + 1];
  }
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
