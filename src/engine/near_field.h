// Internal: the near-field log-likelihood of the node-wise engine for large networks.
// A non-tie's term is softplus(b - |z_i - z_j|) < exp(b - |z_i - z_j|), so the pairs
// far apart in the latent space add almost nothing; the near-field sum keeps every
// tie and every non-tie with log-odds above -cutoff, found through a grid of cells over
// the positions, and drops the rest.
#ifndef KORVANE_ENGINE_NEAR_FIELD_H
#define KORVANE_ENGINE_NEAR_FIELD_H

#include <cstddef>
#include <vector>

#include "engine/model.h"

namespace kv::engine {

// Cells of side about radius / 2 over the first one or two coordinates of the
// positions (a pair's distance is at least its distance in those), the cells at the
// edge of the positions' box reaching out to infinity, so a point that leaves the box
// stays findable. Each cell lists its nodes; a node moves between cells in O(1).
class CellGrid {
 public:
  // The nodes at Z (n rows of dim) in cells for searches of about `radius`; at most
  // about 2 n cells.
  void build(double* const* Z, int n, int dim, double radius);
  bool empty() const { return cells_.empty(); }
  // Moves node i to the cell of z.
  void move(int i, const double* z);
  // visit(j) for every node j in the cells that hold the points within `radius` of
  // a or of b (both may be the same point), each once; some lie farther away.
  template <class Visit>
  void for_near(const double* a, const double* b, double radius, Visit&& visit) const;

 private:
  int cell_on(int axis, double x) const;
  int cell_of(const double* z) const;
  int axes_ = 0;
  double origin_[2] = {0.0, 0.0}, side_[2] = {1.0, 1.0};
  int count_[2] = {1, 1};
  std::vector<std::vector<int>> cells_;
  std::vector<int> cell_, slot_;
};

// The log-likelihood, intercept b and positions Z (no dyad covariates or effects),
//   sum over ties of (eta - softplus(eta)) - sum over non-ties with eta > -cutoff of
//   softplus(eta),   eta = b - |z_i - z_j|,
// a deterministic function of (b, Z), so the chain's stationary distribution is the
// posterior under it. Each dropped term is below exp(-cutoff); over a node's dropped
// non-ties at density rho (nodes per unit area of the plane) they sum to about
// 2 pi rho (b + cutoff + 1) exp(-cutoff). A node's move costs O((nodes within
// b + cutoff + the cell side) d); a whole state O(n times that). Memory O(n + E).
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

 private:
  double node_change(const CellGrid& grid, double* const* Z, int i, const double* z_new,
                     double intercept) const;
  double radius(double intercept) const { return intercept + cutoff_; }

  const NodewiseNetwork& network_;
  int n_, dim_;
  double cutoff_;
  double directions_;  // observed directions of a pair: 2 directed, 1 undirected
  double intercept_ = 0.0, proposal_intercept_ = 0.0;
  CellGrid grid_;  // of the current positions unless stale_
  bool stale_ = true;
  int pending_ = -1;
  std::vector<double> pending_z_;
  mutable CellGrid scratch_;
  mutable std::vector<int> candidates_;
  mutable std::vector<double> chunk_sums_, old_eta_, new_eta_;
};

template <class Visit>
void CellGrid::for_near(const double* a, const double* b, double radius,
                        Visit&& visit) const {
  if (cells_.empty() || !(radius > 0.0)) return;
  int lo[2] = {0, 0}, hi[2] = {0, 0};
  for (int k = 0; k < axes_; ++k) {
    const double reach = radius / side_[k];
    const int span = reach < count_[k] ? static_cast<int>(reach) + 1 : count_[k];
    const int ca = cell_on(k, a[k]), cb = cell_on(k, b[k]);
    lo[k] = (ca < cb ? ca : cb) - span;
    hi[k] = (ca < cb ? cb : ca) + span;
    if (lo[k] < 0) lo[k] = 0;
    if (hi[k] > count_[k] - 1) hi[k] = count_[k] - 1;
  }
  for (int y = lo[1]; y <= hi[1]; ++y)
    for (int x = lo[0]; x <= hi[0]; ++x)
      for (int j : cells_[static_cast<std::size_t>(y) * count_[0] + x]) visit(j);
}

}  // namespace kv::engine

#endif
