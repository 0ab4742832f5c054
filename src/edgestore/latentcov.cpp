// The change statistic of the term latentcov: a dyadic covariate summed over mutual
// dyads, dyads holding only the downward edge, and dyads holding only the upward one.
#include <cmath>
#include <limits>

#include "edgestore/edgestore.h"
#include "model/model.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

namespace kv::edgestore {

std::size_t latentcov_dimension(const ModelOption& term) {
  if (term.input_data == nullptr || term.n_inputs < 1) return 0;
  const double n = std::trunc(term.input_data[0]);
  if (!(n >= 1.0) || n * n > static_cast<double>(term.n_inputs) - 1.0) return 0;
  return static_cast<std::size_t>(n);
}

}  // namespace kv::edgestore

void d_latentcov(int ntoggles, std::uint32_t* heads, std::uint32_t* tails,
                 ModelOption* term, GraphHandle handle) {
  double* s = term->stat_buf;
  // The term writes exactly three values; any other declaration is reported, not trusted.
  if (term->n_stats != 3) {
    for (int k = 0; k < term->n_stats; ++k) s[k] = kNaN;
    return;
  }
  s[0] = 0.0;
  s[1] = 0.0;
  s[2] = 0.0;
  if (ntoggles <= 0) return;
  const std::size_t n = kv::edgestore::latentcov_dimension(*term);
  for (int k = 0; k < ntoggles; ++k) {
    if (heads[k] < 1 || heads[k] > n || tails[k] < 1 || tails[k] > n) {
      s[0] = s[1] = s[2] = kNaN;
      return;
    }
  }
  const double* covariate = term->input_data + 1;
  int applied = 0;
  for (int k = 0; k < ntoggles; ++k) {
    const std::uint32_t h = heads[k], t = tails[k];
    const bool E = EdgetreeSearch(h, t, handle.outedges) != 0;
    const bool R = EdgetreeSearch(t, h, handle.outedges) != 0;
    const double x = covariate[(static_cast<std::size_t>(h) - 1) * n + (t - 1)];
    kv::edgestore::latentcov_add(E, R, t > h, x, s);
    if (k < ntoggles - 1) {
      // A toggle refused for want of a tree slot would leave the later pairs judged
      // against the wrong network: undo what was applied and report.
      if (ToggleEdge(h, t, handle) < 0) {
        s[0] = s[1] = s[2] = kNaN;
        break;
      }
      ++applied;
    }
  }
  for (int k = applied - 1; k >= 0; --k) ToggleEdge(heads[k], tails[k], handle);
}
