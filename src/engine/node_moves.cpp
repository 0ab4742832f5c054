// The sweep's single-node moves of the latent position model's chain: a node's
// position and each of its effects, scored on the node's dyads only.
#include <cmath>

#include "engine/chain.h"

namespace kv::engine {

// One random-walk proposal for node i: d normals, then one uniform.
bool Chain::node_step(int i, bool adapt) {
  // The scale is read before adapt() below changes it, so a node's proposal depends only on its
  // earlier steps.
  const double sd = node_scales[static_cast<std::size_t>(i)].scale();
  for (int m = 0; m < d; ++m)
    z_new[static_cast<std::size_t>(m)] = Z[i][m] + host::normal_draw(0.0, sd);
  // Z still holds the old row here, so delta is the log-likelihood at z_new minus that at the
  // current position. case_control takes precedence over the cache when both are set.
  const double delta =
      case_control != nullptr ? case_control->propose_node(Z.rows(), i, z_new.data())
      : cache != nullptr      ? cache->node_delta(Z.rows(), i, z_new.data())
                              : likelihood.node_delta(Z.rows(), i, z_new.data());
  double old_ss = 0.0, new_ss = 0.0;
  for (int m = 0; m < d; ++m) {
    const double a = Z[i][m] - priors.z_mean,
                 b = z_new[static_cast<std::size_t>(m)] - priors.z_mean;
    old_ss = old_ss + a * a;
    new_ss = new_ss + b * b;
  }
  // The normal prior's constants cancel since both positions share one variance. With old_ss 1,
  // new_ss 3, variance 2 and delta 0.8, the ratio is 0.8 - 2 / 4 = 0.3.
  const double log_ratio = delta - (new_ss - old_ss) / (2.0 * variance);
  // Drawn even when acceptance is certain, so each step uses the same number of draws, which
  // draw_block relies on to match this order.
  const double u = host::uniform_draw(0.0, 1.0);
  if (adapt)
    node_scales[static_cast<std::size_t>(i)].adapt(acceptance_probability(log_ratio));
  // Written as a negation so that a NaN ratio rejects the move.
  if (!(std::log(u) < log_ratio)) return false;
  // The row is written before accept_node(), which expects the chain's positions to be current.
  for (int m = 0; m < d; ++m) Z[i][m] = z_new[static_cast<std::size_t>(m)];
  if (cache != nullptr) cache->accept_node(i);
  if (case_control != nullptr) case_control->accept_node(i);
  loglik = loglik + delta;
  return true;
}

// decide_block uses the cache without a null check and involves neither case_control nor effects,
// so these conditions must hold before it runs.
bool Chain::block_moves_apply() const {
  return cache != nullptr && case_control == nullptr && effects.kinds == 0 &&
         host::thread_count() > 1;
}

// Fills slot k = i - b0 for each node and leaves Z alone. With b0 = 10 and d = 2, node 12 gets
// proposals[4], proposals[5] and uniforms[2].
void Chain::draw_block(int b0, int b1, std::vector<double>& proposals,
                       std::vector<double>& uniforms) {
  const std::size_t count = static_cast<std::size_t>(b1 - b0);
  const std::size_t dim = static_cast<std::size_t>(d);
  // Each node's draws as node_step makes them: its proposal does not depend on the
  // nodes before it, nor does a uniform on anything.
  proposals.resize(count * dim);
  uniforms.resize(count);
  for (int i = b0; i < b1; ++i) {
    const std::size_t k = static_cast<std::size_t>(i - b0);
    const double sd = node_scales[static_cast<std::size_t>(i)].scale();
    for (int m = 0; m < d; ++m)
      proposals[k * dim + static_cast<std::size_t>(m)] =
          Z[i][m] + host::normal_draw(0.0, sd);
    uniforms[k] = host::uniform_draw(0.0, 1.0);
  }
}

// Takes the nodes strictly in order, because an accepted row changes Z for the deltas of those
// after it. Needs draw_block's output for the same b0 and b1.
void Chain::decide_block(int b0, int b1, bool adapt, const double* proposals,
                         const double* uniforms, std::vector<char>& accepted) {
  const std::size_t dim = static_cast<std::size_t>(d);
  accepted.assign(static_cast<std::size_t>(b1 - b0), 0);
  for (int i = b0; i < b1; ++i) {
    const std::size_t k = static_cast<std::size_t>(i - b0);
    const double* proposal = proposals + k * dim;
    const double delta = cache->block_delta(Z.rows(), i);
    double old_ss = 0.0, new_ss = 0.0;
    for (int m = 0; m < d; ++m) {
      const double a = Z[i][m] - priors.z_mean, b = proposal[m] - priors.z_mean;
      old_ss = old_ss + a * a;
      new_ss = new_ss + b * b;
    }
    const double log_ratio = delta - (new_ss - old_ss) / (2.0 * variance);
    if (adapt)
      node_scales[static_cast<std::size_t>(i)].adapt(acceptance_probability(log_ratio));
    // A rejected node has already adapted its scale; its row, loglik and zero flag stay as they
    // were.
    if (!(std::log(uniforms[k]) < log_ratio)) continue;
    for (int m = 0; m < d; ++m) Z[i][m] = proposal[m];
    cache->accept_block_node(i);
    loglik = loglik + delta;
    accepted[k] = 1;
  }
}

// One random-walk proposal for the effect of `kind` of node i, scored on the node's
// dyads: one normal, then one uniform.
bool Chain::effect_step(int kind, int i, bool adapt) {
  // A reference into the effects themselves: writing it changes what the likelihood reads, so a
  // rejection has to put the old value back.
  double& value = effects.block(kind, n)[i];
  AdaptiveScale& scale =
      effects.scales[static_cast<std::size_t>(kind) * n + static_cast<std::size_t>(i)];
  const double old = value;
  const double proposal = old + host::normal_draw(0.0, scale.scale());
  double delta;
  if (cache != nullptr) {
    value = proposal;
    delta = cache->node_delta(Z.rows(), i, Z[i]);
  } else {
    // The sum at the old effect must be taken before value is overwritten, or delta would be zero.
    const double before = likelihood.node_sum(Z.rows(), i);
    value = proposal;
    delta = likelihood.node_sum(Z.rows(), i) - before;
  }
  const double v = effects.variances[static_cast<std::size_t>(kind)];
  // The effect's prior is centred on zero: going from 1 to 2 with v = 0.5 subtracts (4 - 1) / 1 =
  // 3.
  const double log_ratio = delta - (proposal * proposal - old * old) / (2.0 * v);
  const double u = host::uniform_draw(0.0, 1.0);
  if (adapt) scale.adapt(acceptance_probability(log_ratio));
  if (!(std::log(u) < log_ratio)) {
    value = old;
    return false;
  }
  if (cache != nullptr) cache->accept_node(i);
  loglik = loglik + delta;
  return true;
}

}  // namespace kv::engine
