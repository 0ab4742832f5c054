// The group proposals (reflection and jump) and their Metropolis-Hastings steps in the
// plain and the cluster chain.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/chain.h"
#include "engine/cluster_chain.h"
#include "engine/reflection.h"

namespace kv::engine {

int propose_group_reflection(const linalg::Matrix& Z, linalg::Matrix& out,
                             ReflectionScratch& scratch) {
  const int n = Z.nrow(), d = Z.ncol();
  double norm = 0.0;
  for (int m = 0; m < d; ++m) {
    const double v = host::normal_draw(0.0, 1.0);
    scratch.direction[static_cast<std::size_t>(m)] = v;
    norm = norm + v * v;
  }
  int a = static_cast<int>(host::uniform_draw(0.0, 1.0) * n);
  int b = static_cast<int>(host::uniform_draw(0.0, 1.0) * n);
  a = std::min(a, n - 1);
  b = std::min(b, n - 1);
  if (a > b) std::swap(a, b);
  if (b - a < 2 || !(norm > 0.0)) return 0;
  norm = std::sqrt(norm);
  for (int m = 0; m < d; ++m)
    scratch.direction[static_cast<std::size_t>(m)] =
        scratch.direction[static_cast<std::size_t>(m)] / norm;
  for (int i = 0; i < n; ++i) {
    double p = 0.0;
    for (int m = 0; m < d; ++m)
      p = p + Z[i][m] * scratch.direction[static_cast<std::size_t>(m)];
    scratch.projection[static_cast<std::size_t>(i)] = p;
    scratch.order[static_cast<std::size_t>(i)] = i;
  }
  // Ties broken by node id, so the ranks are a function of the state.
  const std::vector<double>& proj = scratch.projection;
  std::sort(scratch.order.begin(), scratch.order.end(), [&proj](int x, int y) {
    const double px = proj[static_cast<std::size_t>(x)],
                 py = proj[static_cast<std::size_t>(y)];
    return px < py || (px == py && x < y);
  });
  const double low =
      proj[static_cast<std::size_t>(scratch.order[static_cast<std::size_t>(a)])];
  const double high =
      proj[static_cast<std::size_t>(scratch.order[static_cast<std::size_t>(b)])];
  std::copy(Z.data(), Z.data() + static_cast<std::size_t>(n) * d, out.data());
  for (int r = a + 1; r < b; ++r) {
    const int i = scratch.order[static_cast<std::size_t>(r)];
    const double shift = (low + high) - 2.0 * proj[static_cast<std::size_t>(i)];
    for (int m = 0; m < d; ++m)
      out[i][m] = Z[i][m] + shift * scratch.direction[static_cast<std::size_t>(m)];
  }
  return b - a - 1;
}

namespace {

double squared_distance(const linalg::Matrix& Z, int i, int j) {
  double sum = 0.0;
  for (int m = 0; m < Z.ncol(); ++m) {
    const double diff = Z[i][m] - Z[j][m];
    sum = sum + diff * diff;
  }
  return sum;
}

// Node i and its k - 1 nearest nodes in Z, ties by node id, into `group`.
void nearest_group(const linalg::Matrix& Z, int i, int k, JumpScratch& s,
                   std::vector<int>& group) {
  const int n = Z.nrow();
  s.candidates.resize(static_cast<std::size_t>(n));
  s.distance.resize(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    s.candidates[static_cast<std::size_t>(j)] = j;
    s.distance[static_cast<std::size_t>(j)] = j == i ? -1.0 : squared_distance(Z, i, j);
  }
  const std::vector<double>& dist = s.distance;
  auto nearer = [&dist](int x, int y) {
    const double dx = dist[static_cast<std::size_t>(x)],
                 dy = dist[static_cast<std::size_t>(y)];
    return dx < dy || (dx == dy && x < y);
  };
  std::nth_element(s.candidates.begin(), s.candidates.begin() + (k - 1),
                   s.candidates.end(), nearer);
  group.assign(s.candidates.begin(), s.candidates.begin() + k);
}

// Members of the marked group (s.group, marked in s.in_group) whose own k nearest in Z
// are the group.
int choosers(const linalg::Matrix& Z, JumpScratch& s) {
  const int k = static_cast<int>(s.group.size());
  const std::vector<int> members = s.group;
  std::vector<int> nearest;
  int count = 0;
  for (int j : members) {
    nearest_group(Z, j, k, s, nearest);
    bool same = true;
    for (int x : nearest) same = same && s.in_group[static_cast<std::size_t>(x)] != 0;
    count += same ? 1 : 0;
  }
  return count;
}

}  // namespace

int propose_group_jump(const linalg::Matrix& Z, linalg::Matrix& out,
                       const NodewiseNetwork& network, JumpScratch& scratch,
                       double& log_ratio) {
  const int n = Z.nrow(), d = Z.ncol();
  const double ui = host::uniform_draw(0.0, 1.0);
  const double uk = host::uniform_draw(0.0, 1.0);
  const int largest = std::min(kMaxJumpGroup, n - 2);
  if (largest < 2) return 0;
  const int i = std::min(static_cast<int>(ui * n), n - 1);
  const int k = 2 + std::min(static_cast<int>(uk * (largest - 1)), largest - 2);
  nearest_group(Z, i, k, scratch, scratch.group);
  for (int j : scratch.group) scratch.in_group[static_cast<std::size_t>(j)] = 1;
  // c: the tied nodes outside the group, each once (marked 2 while counted).
  std::vector<double> centre(static_cast<std::size_t>(d), 0.0), mean(centre);
  int tied = 0;
  auto count_outside = [&](int x) {
    if (scratch.in_group[static_cast<std::size_t>(x)] != 0) return;
    scratch.in_group[static_cast<std::size_t>(x)] = 2;
    scratch.candidates.push_back(x);
    for (int m = 0; m < d; ++m) centre[static_cast<std::size_t>(m)] += Z[x][m];
    ++tied;
  };
  scratch.candidates.clear();
  for (int j : scratch.group) {
    for (int x : network.out(j)) count_outside(x);
    for (int x : network.in(j)) count_outside(x);
  }
  for (int x : scratch.candidates) scratch.in_group[static_cast<std::size_t>(x)] = 0;
  if (tied == 0) {
    for (int x = 0; x < n; ++x)
      if (scratch.in_group[static_cast<std::size_t>(x)] == 0) {
        for (int m = 0; m < d; ++m) centre[static_cast<std::size_t>(m)] += Z[x][m];
        ++tied;
      }
  }
  for (int m = 0; m < d; ++m) centre[static_cast<std::size_t>(m)] /= tied;
  for (int j : scratch.group)
    for (int m = 0; m < d; ++m) mean[static_cast<std::size_t>(m)] += Z[j][m];
  for (int m = 0; m < d; ++m) mean[static_cast<std::size_t>(m)] /= k;
  std::copy(Z.data(), Z.data() + static_cast<std::size_t>(n) * d, out.data());
  for (int j : scratch.group)
    for (int m = 0; m < d; ++m)
      out[j][m] = Z[j][m] + 2.0 * (centre[static_cast<std::size_t>(m)] -
                                   mean[static_cast<std::size_t>(m)]);
  const int before = choosers(Z, scratch);
  const int after = choosers(out, scratch);
  for (int j : scratch.group) scratch.in_group[static_cast<std::size_t>(j)] = 0;
  log_ratio = after == 0 ? -INFINITY : std::log(static_cast<double>(after) / before);
  return k;
}

// The proposal scored by the tie likelihood and the positions' normal prior; the
// node effects stay with their nodes. d normals, two uniforms, then one uniform.
// O(n^2 d).
bool Chain::reflection_step() {
  if (propose_group_reflection(Z, scaled, reflection) == 0) return false;
  return accept_group_move(0.0);
}

// Scores the group move in `scaled` (its proposal ratio given) by the tie likelihood
// and the positions' prior, then one uniform; on acceptance it becomes the state.
bool Chain::accept_group_move(double proposal_log_ratio) {
  const double a = intercept_of(theta);
  const double proposed = case_control != nullptr
                              ? case_control->propose(scaled.rows(), a)
                          : cache != nullptr ? cache->propose(scaled.rows(), a, nullptr)
                                             : likelihood.full(scaled.rows());
  const double log_ratio =
      proposal_log_ratio + (proposed - loglik) +
      (position_log_prior(scaled, variance) - position_log_prior(Z, variance));
  const double u = host::uniform_draw(0.0, 1.0);
  if (!(std::log(u) < log_ratio)) return false;
  std::swap(Z, scaled);
  if (cache != nullptr) cache->accept_proposal();
  if (case_control != nullptr) case_control->accept_proposal();
  loglik = proposed;
  return true;
}

// The same under the mixture: the moved nodes keep their memberships. d normals, two
// uniforms, then one uniform. O(n^2 d).
bool ClusterChain::reflection_step() {
  if (propose_group_reflection(Z_, scaled_, reflection_) == 0) return false;
  return accept_group_move(0.0);
}

// As Chain::accept_group_move, with the mixture prior of the positions.
bool ClusterChain::accept_group_move(double proposal_log_ratio) {
  const double proposed =
      cache_ ? cache_->propose(scaled_.rows(), intercept_of(theta_), nullptr)
             : likelihood_.full(scaled_.rows());
  const double log_ratio = proposal_log_ratio + (proposed - loglik_) +
                           (mixture_log_prior(scaled_.data(), mixture_, mixture_prior_) -
                            mixture_log_prior(Z_.data(), mixture_, mixture_prior_));
  const double u = host::uniform_draw(0.0, 1.0);
  if (!(std::log(u) < log_ratio)) return false;
  std::swap(Z_, scaled_);
  if (cache_) cache_->accept_proposal();
  loglik_ = proposed;
  return true;
}

}  // namespace kv::engine

namespace kv::engine {

// The group jump scored by the tie likelihood, the positions' prior and the ratio of
// its reverse and forward probabilities. Two uniforms, then (unless no member of the
// moved group would choose it) one uniform. O(n^2 d).
bool Chain::jump_step() {
  double log_ratio = 0.0;
  if (propose_group_jump(Z, scaled, likelihood.network(), jump, log_ratio) == 0 ||
      !(log_ratio > -INFINITY))
    return false;
  return accept_group_move(log_ratio);
}

// The same under the mixture, memberships kept. Two uniforms, then one uniform.
bool ClusterChain::jump_step() {
  double log_ratio = 0.0;
  if (propose_group_jump(Z_, scaled_, likelihood_.network(), jump_, log_ratio) == 0 ||
      !(log_ratio > -INFINITY))
    return false;
  return accept_group_move(log_ratio);
}

}  // namespace kv::engine
