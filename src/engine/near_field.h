// Internal: the near-field log-likelihood of the node-wise engine for large networks.
// A non-tie's term is softplus(b - |z_i - z_j|) < exp(b - |z_i - z_j|), so the pairs
// far apart in the latent space add almost nothing; the near-field sum keeps every
// tie and every non-tie with log-odds above -cutoff, found through a grid of cells over
// the positions, and drops the rest.
#ifndef KORVANE_ENGINE_NEAR_FIELD_H
#define KORVANE_ENGINE_NEAR_FIELD_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/large_likelihood.h"
#include "engine/model.h"

namespace kv::engine {

// Cells of side about radius / 4 over the first one or two coordinates of the
// positions (a pair's distance is at least its distance in those), the cells at the
// edge of the positions' box reaching out to infinity, so a point that leaves the box
// stays findable. The cells' entries (a node and its first two coordinates) lie in
// one array, cell after cell, each cell with room to spare, so a search reads them
// nearly in order; a node moves in O(1), a full cell it moves into moving to the
// array's end with twice the room (and the array laid out anew once that has doubled
// it). Any search radius works on any grid; the one it was built
// for sets the cells' size.
class CellGrid {
 public:
  struct Entry {
    double x, y;  // the node's first two coordinates (y 0 in one dimension)
    int node;
    int rank;  // the node's place in the sweep's order (see order_by_cells)
  };
  // The nodes at Z (n rows of dim) in cells for searches of about `radius`; at most
  // about 2 n cells.
  void build(double* const* Z, int n, int dim, double radius);
  bool empty() const { return start_.empty(); }
  // Moves node i to z (its cell and coordinates).
  void move(int i, const double* z);
  int cell_of_node(int i) const { return cell_[static_cast<std::size_t>(i)]; }
  std::size_t cell_count() const { return size_.size(); }
  const Entry* cell_begin(std::size_t c) const { return entries_.data() + start_[c]; }
  const Entry* cell_end(std::size_t c) const { return cell_begin(c) + size_[c]; }
  // The nodes cell after cell (each cell's in its order), into `order`; each node's
  // rank becomes its place there.
  void order_by_cells(std::vector<int>& order);
  // Each node's rank becomes its place in `order` (a permutation of the nodes).
  void rank_by(const std::vector<int>& order);
  // visit(c, first, last) for every cell c that holds a point within `radius` of the
  // box spanned by a and b (both may be the same point), each once, in the cells'
  // order, with its entries [first, last).
  template <class Visit>
  void for_cells(const double* a, const double* b, double radius, Visit&& visit) const;

 private:
  int cell_on(int axis, double x) const;
  int cell_of(double x, double y) const;
  // Places entries_ of every node anew, each cell with room for half as many more.
  void lay_out(int n);
  int axes_ = 0;
  double origin_[2] = {0.0, 0.0}, side_[2] = {1.0, 1.0};
  int count_[2] = {1, 1};
  std::vector<Entry> entries_, spare_;
  std::vector<std::size_t> start_;  // cell c's room: cap_[c] entries from start_[c]
  std::vector<int> size_, cap_;     // entries in each cell, and its room
  std::size_t laid_out_ = 0;        // entries_'s length at the last lay_out
  std::vector<int> cell_, slot_;    // each node's cell and its index in entries_
  std::vector<int> rank_;           // each node's rank
};

// The log-likelihood, intercept b and positions Z (no dyad covariates or effects),
//   sum over ties of (eta - softplus(eta)) - sum over non-ties with eta > -cutoff of
//   softplus(eta),   eta = b - |z_i - z_j|,
// a deterministic function of (b, Z), so the chain's stationary distribution is the
// posterior under it. Each dropped term is below exp(-cutoff); over a node's dropped
// non-ties at density rho (nodes per unit area of the plane) they sum to about
// 2 pi rho (b + cutoff + 1) exp(-cutoff). A node's move costs O((nodes within
// b + cutoff) d); a whole state O(n times that). Memory O(n + E).
class NearFieldLikelihood {
 public:
  // The network must outlive this object.
  NearFieldLikelihood(const NodewiseNetwork& network, int dim, double cutoff);

  void resample() {}
  double full(double* const* Z, double intercept) const;
  double reset(double* const* Z, double intercept);
  // full(Z with row i at z_new) - full(Z) at the current intercept; accept_node(i),
  // after the chain has written the row, makes it current.
  double propose_node(double* const* Z, int i, const double* z_new);
  void accept_node(int i);
  double propose(double* const* Z, double intercept);
  void accept_proposal();
  double node_delta(double* const* Z, int i, const double* z_new, double intercept) const;
  // Over the near pairs, weighted by p (1 - p) and their observed directions.
  double weighted_mean_distance(double* const* Z, double intercept) const;

  // Moves in blocks (see LargeLikelihood), the sweep's order cell after cell, so a
  // block's nodes search much the same cells: the near pairs of each node of the
  // block with the nodes outside ranks [x0, x1), at its row and at its proposal.
  bool block_moves() const { return true; }
  void sweep_order(double* const* Z, std::vector<int>& order, bool renew);
  void score_block(double* const* Z, const int* order, int i0, int i1,
                   const double* proposals, int x0, int x1, double* partial,
                   host::LeadWork lead, void* lead_context);
  double block_rest(double* const* Z, const int* order, int i, const double* z_new,
                    int x0, int x1);
  void moved(int i, const double* z);

 private:
  const CellGrid& current_grid(double* const* Z, double intercept) const;
  // The near pairs' softplus at z_old minus that at z_new, over the nodes j != i
  // ranked outside [x0, x1), times the observed directions; on the calling thread.
  double outside_change(const CellGrid& grid, double* const* Z, int i,
                        const double* z_old, const double* z_new, double intercept,
                        int x0, int x1) const;
  // The rest of node i's change: its near pairs with order[x0, x1) and its ties and
  // masked dyads, at the rows of Z as they are.
  double rest_change(double* const* Z, const int* order, int i, const double* z_new,
                     double intercept, int x0, int x1, std::vector<double>& old_eta,
                     std::vector<double>& new_eta) const;
  double radius(double intercept) const { return intercept + cutoff_; }
  void ensure_grid(double* const* Z);

  const NodewiseNetwork& network_;
  int n_, dim_;
  double cutoff_;
  double directions_;  // observed directions of a pair: 2 directed, 1 undirected
  double intercept_ = 0.0, proposal_intercept_ = 0.0;
  const double* proposal_rows_ = nullptr;  // the positions of the last propose()
  CellGrid grid_;  // of the current positions (those at grid_rows_) unless stale_
  const double* grid_rows_ = nullptr;
  bool stale_ = true;
  int pending_ = -1;
  std::vector<double> pending_z_;
  mutable CellGrid scratch_;
  mutable const double* scratch_rows_ = nullptr;  // the positions scratch_ was built on
  std::vector<double> rest_old_, rest_new_;
};

template <class Visit>
void CellGrid::for_cells(const double* a, const double* b, double radius,
                         Visit&& visit) const {
  if (start_.empty() || !(radius > 0.0)) return;
  const Entry* entries = entries_.data();
  const auto cell = [&](std::size_t c) {
    visit(static_cast<int>(c), entries + start_[c], entries + start_[c] + size_[c]);
  };
  // A margin far above rounding: a cell at distance radius is still visited.
  const double r = radius * (1.0 + 1e-9);
  const double x0 = a[0] < b[0] ? a[0] : b[0], x1 = a[0] < b[0] ? b[0] : a[0];
  if (axes_ == 1) {
    const int hi = cell_on(0, x1 + r);
    for (int x = cell_on(0, x0 - r); x <= hi; ++x) cell(static_cast<std::size_t>(x));
    return;
  }
  const double y0 = a[1] < b[1] ? a[1] : b[1], y1 = a[1] < b[1] ? b[1] : a[1];
  const int top = cell_on(1, y1 + r);
  for (int y = cell_on(1, y0 - r); y <= top; ++y) {
    // The row's span of the second coordinate, unbounded at the edges; its gap to
    // [y0, y1] narrows the columns to those within r.
    const double lo = y == 0 ? -HUGE_VAL : origin_[1] + y * side_[1];
    const double hi = y == count_[1] - 1 ? HUGE_VAL : origin_[1] + (y + 1) * side_[1];
    const double gap = lo > y1 ? lo - y1 : y0 > hi ? y0 - hi : 0.0;
    if (gap > r) continue;
    const double w = std::sqrt(r * r - gap * gap);
    const int right = cell_on(0, x1 + w);
    const std::size_t row = static_cast<std::size_t>(y) * count_[0];
    for (int x = cell_on(0, x0 - w); x <= right; ++x) cell(row + x);
  }
}

}  // namespace kv::engine

#endif
