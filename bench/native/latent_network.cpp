// Simulates a latent space network fast enough for 100000 nodes: positions are
// bucketed in square cells one cutoff wide, so only pairs in neighbouring cells are
// visited, and each such pair closer than the cutoff is a tie with probability
// plogis(intercept - distance). Pairs farther apart are left without a tie: at the
// cutoff of 12 and intercept 1 their probability is below 2e-5 and their expected
// count per node below 0.01.
#include <R.h>
#include <Rinternals.h>
#include <Rmath.h>

#include <algorithm>
#include <cmath>
#include <vector>

extern "C" SEXP kvb_latent_network(SEXP z, SEXP intercept, SEXP cutoff) {
  const int n = Rf_nrows(z);
  const double* x = REAL(z);
  const double* y = REAL(z) + n;
  const double b = Rf_asReal(intercept), r = Rf_asReal(cutoff);
  const double x0 = *std::min_element(x, x + n), y0 = *std::min_element(y, y + n);
  const double x1 = *std::max_element(x, x + n), y1 = *std::max_element(y, y + n);
  const int cols = static_cast<int>((x1 - x0) / r) + 1, rows = static_cast<int>((y1 - y0) / r) + 1;
  auto cell_of = [&](int i) {
    return static_cast<int>((y[i] - y0) / r) * cols + static_cast<int>((x[i] - x0) / r);
  };
  std::vector<int> start(static_cast<size_t>(cols) * rows + 1, 0), members(n);
  for (int i = 0; i < n; ++i) ++start[cell_of(i) + 1];
  for (size_t c = 0; c + 1 < start.size(); ++c) start[c + 1] += start[c];
  std::vector<int> fill(start.begin(), start.end() - 1);
  for (int i = 0; i < n; ++i) members[fill[cell_of(i)]++] = i;
  std::vector<int> heads, tails;
  auto consider = [&](int i, int j) {
    const double dx = x[i] - x[j], dy = y[i] - y[j];
    const double dist = std::sqrt(dx * dx + dy * dy);
    if (dist >= r) return;
    if (unif_rand() < 1.0 / (1.0 + std::exp(dist - b))) {
      heads.push_back(std::min(i, j) + 1);
      tails.push_back(std::max(i, j) + 1);
    }
  };
  const int offsets[4][2] = {{1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  GetRNGstate();
  for (int cy = 0; cy < rows; ++cy)
    for (int cx = 0; cx < cols; ++cx) {
      const int c = cy * cols + cx;
      for (int a = start[c]; a < start[c + 1]; ++a)
        for (int e = a + 1; e < start[c + 1]; ++e) consider(members[a], members[e]);
      for (const auto& o : offsets) {
        const int nx = cx + o[0], ny = cy + o[1];
        if (nx < 0 || nx >= cols || ny >= rows) continue;
        const int c2 = ny * cols + nx;
        for (int a = start[c]; a < start[c + 1]; ++a)
          for (int e = start[c2]; e < start[c2 + 1]; ++e) consider(members[a], members[e]);
      }
    }
  PutRNGstate();
  const int m = static_cast<int>(heads.size());
  SEXP out = PROTECT(Rf_allocMatrix(INTSXP, m, 2));
  std::copy(heads.begin(), heads.end(), INTEGER(out));
  std::copy(tails.begin(), tails.end(), INTEGER(out) + m);
  UNPROTECT(1);
  return out;
}
