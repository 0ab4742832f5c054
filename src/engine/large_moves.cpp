// The sweep of node moves under a large-network likelihood that scores blocks: the
// likelihood orders the nodes, and each block of consecutive ones in that order is
// scored on the worker pool while the block before it is decided on the calling
// thread.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/chain.h"

namespace kv::engine {

namespace {

// Nodes per block: enough work per block for the pool, few enough that a node's pairs
// inside its two blocks cost little on the calling thread.
constexpr int kLargeBlock = 64;

// Places [b0, b1) of the sweep's order, and the places [x0, x1) left to block_rest.
struct LargeBlock {
  int b0 = 0, b1 = 0, x0 = 0, x1 = 0;
  std::vector<double> proposals, uniforms, partial;
  std::vector<int> moved;
};

struct Decision {
  Chain* chain;
  const std::vector<int>* order;
  LargeBlock* block;
  std::vector<char>* accepted;
  bool adapt;
};

}  // namespace

// The block's nodes in order, each as node_step decides it: its change is the
// block's score plus the rest from the nodes order[x0, x1) as they stand, which are
// the block before (decided) and this one (decided up to the node).
void Chain::decide_large_block(void* context) {
  Decision& c = *static_cast<Decision*>(context);
  Chain& chain = *c.chain;
  LargeBlock& block = *c.block;
  const int* order = c.order->data();
  block.moved.clear();
  for (int at = block.b0; at < block.b1; ++at) {
    const int i = order[at];
    const std::size_t k = static_cast<std::size_t>(at - block.b0);
    const double* proposal =
        block.proposals.data() + k * static_cast<std::size_t>(chain.d);
    const double delta =
        block.partial[k] + chain.case_control->block_rest(chain.Z.rows(), order, i,
                                                          proposal, block.x0, block.x1);
    double old_ss = 0.0, new_ss = 0.0;
    for (int m = 0; m < chain.d; ++m) {
      const double a = chain.Z[i][m] - chain.priors.z_mean,
                   b = proposal[m] - chain.priors.z_mean;
      old_ss = old_ss + a * a;
      new_ss = new_ss + b * b;
    }
    const double log_ratio = delta - (new_ss - old_ss) / (2.0 * chain.variance);
    if (c.adapt)
      chain.node_scales[static_cast<std::size_t>(i)].adapt(
          acceptance_probability(log_ratio));
    if (!(std::log(block.uniforms[k]) < log_ratio)) continue;
    for (int m = 0; m < chain.d; ++m) chain.Z[i][m] = proposal[m];
    chain.loglik = chain.loglik + delta;
    (*c.accepted)[static_cast<std::size_t>(i)] = 1;
    block.moved.push_back(i);
  }
}

void Chain::large_sweep(bool adapt, std::vector<char>& accepted,
                        host::InterruptPoller& poll, double node_work) {
  accepted.assign(static_cast<std::size_t>(n), 0);
  // The order follows the positions during burn-in (adapt) only: a scan order that
  // depended on the state would not leave the posterior invariant.
  case_control->sweep_order(Z.rows(), sweep_order, adapt);
  const int* order = sweep_order.data();
  LargeBlock current, previous;
  const auto draw = [&](LargeBlock& block) {
    const std::size_t count = static_cast<std::size_t>(block.b1 - block.b0);
    block.proposals.resize(count * static_cast<std::size_t>(d));
    block.uniforms.resize(count);
    block.partial.resize(count);
    // d normals, then one uniform, node by node in the sweep's order.
    for (int at = block.b0; at < block.b1; ++at) {
      const int i = order[at];
      const std::size_t k = static_cast<std::size_t>(at - block.b0);
      const double sd = node_scales[static_cast<std::size_t>(i)].scale();
      for (int m = 0; m < d; ++m)
        block.proposals[k * static_cast<std::size_t>(d) + static_cast<std::size_t>(m)] =
            Z[i][m] + host::normal_draw(0.0, sd);
      block.uniforms[k] = host::uniform_draw(0.0, 1.0);
    }
  };
  const auto apply_moves = [&](const LargeBlock& block) {
    for (int i : block.moved) case_control->moved(i, Z[i]);
  };
  bool pending = false;
  for (int b0 = 0; b0 < n; b0 += kLargeBlock) {
    poll.step(node_work * kLargeBlock);
    current.b0 = b0;
    current.b1 = std::min(n, b0 + kLargeBlock);
    current.x0 = pending ? previous.b0 : b0;
    current.x1 = current.b1;
    draw(current);
    Decision decision{this, &sweep_order, &previous, &accepted, adapt};
    case_control->score_block(Z.rows(), order, current.b0, current.b1,
                              current.proposals.data(), current.x0, current.x1,
                              current.partial.data(),
                              pending ? &Chain::decide_large_block : nullptr, &decision);
    if (pending) apply_moves(previous);
    std::swap(previous, current);
    pending = true;
  }
  if (!pending) return;
  Decision decision{this, &sweep_order, &previous, &accepted, adapt};
  decide_large_block(&decision);
  apply_moves(previous);
}

}  // namespace kv::engine
