// Internal: the state of the node-wise chain of the latent position model and its
// moves, one per function. Each move draws from R's RNG in the order its comment
// gives; the caller (sampler.cpp) fixes the order of the moves.
#ifndef KORVANE_ENGINE_CHAIN_H
#define KORVANE_ENGINE_CHAIN_H

#include <cstddef>
#include <vector>

#include "engine/large_likelihood.h"
#include "engine/model.h"
#include "engine/reflection.h"
#include "host/host.h"
#include "linalg/linalg.h"

namespace kv::engine {

struct Priors {
  double z_mean;
  double z_sd;          // the fixed prior's sd, when the variance is not learned
  bool learn_variance;  // variance ~ inverse gamma(shape, rate), drawn by Gibbs
  double variance_shape;
  double variance_rate;
  double beta_mean;
  double beta_sd;
};

// Normal node effects with their variances, each variance ~ inverse gamma(shape, rate)
// drawn by its Gibbs step. `values` holds one block of n per kind: the sociality
// effect (sender and receiver alike), or the sender block then the receiver block.
struct NodeEffects {
  int kinds = 0;  // 0 none, 1 sociality, 2 sender and receiver
  double shape = 1.0, rate = 1.0;
  std::vector<double> values, variances, saved;
  std::vector<AdaptiveScale> scales;  // per kind and node, like `values`
  long long accepted = 0;             // effect proposals accepted in kept iterations

  double* block(int kind, int n) {
    return values.data() + static_cast<std::size_t>(kind) * n;
  }
  const double* block(int kind, int n) const {
    return values.data() + static_cast<std::size_t>(kind) * n;
  }
  // The predictor gains sender + receiver: a sociality effect enters twice.
  const double* receiver(int n) const {
    return values.data() + (kinds == 2 ? static_cast<std::size_t>(n) : 0);
  }
};

// Sum over the positions of |z_i - mean|^2, coordinate by coordinate.
double squared_deviation(const linalg::Matrix& Z, double mean);

// Root mean square of the pair distances, sqrt(2 n / (n - 1) * mean |z_i - centroid|^2):
// homogeneous of degree 1 in the positions, the unit of a ridge move's intercept
// shift. O(n d).
double rms_pair_distance(const linalg::Matrix& Z);
// Z aligned onto the reference by the library's Procrustes routine, column-major into
// out; a configuration that cannot be rotated is stored translated only. Z is
// copied into work first; aligned receives the rotation.
void store_aligned(const linalg::Matrix& Z, linalg::Matrix& reference,
                   linalg::Matrix& work, linalg::Matrix& aligned, double* out);

// The chain's state and its moves. theta holds the coefficients, the intercept
// first when the model has one.
struct Chain {
  NodewiseLikelihood& likelihood;
  NodewiseTermCache* cache;  // null when the tables would not fit
  const Priors& priors;
  NodeEffects& effects;
  int n, d, q;
  bool has_intercept;
  linalg::Matrix Z, scaled;
  std::vector<double> theta, theta_proposal, z_new;
  std::vector<AdaptiveScale> node_scales;
  AdaptiveScale beta_scale, ridge_scale;
  double variance;
  double loglik = 0.0;
  // The ridge move shifts the intercept by (c - 1) shift_per_rms rms(Z); the factor
  // is learned in burn-in as the p (1 - p)-weighted mean distance over rms(Z), so
  // the shift follows the pairs near the tie threshold, then frozen.
  RidgeShift shift_per_rms;
  // The likelihood for large networks (case-control or near-field), which keeps its
  // own state (null for the exact one).
  LargeLikelihood* case_control = nullptr;
  // Scratch of the block moves: the proposals and uniforms of the block in hand and
  // of the next one.
  std::vector<double> block_proposals, block_uniforms, next_proposals, next_uniforms;
  std::vector<int> sweep_order;  // of large_sweep
  ReflectionScratch reflection{n, d};
  JumpScratch jump{n};
  // The normal family, whose precision (1 / s^2) is drawn by its Gibbs step from a
  // gamma(shape, rate) prior; null for the other families.
  Family* residual = nullptr;
  double residual_shape = 1.0, residual_rate = 1.0;

  double intercept_of(const std::vector<double>& t) const {
    return has_intercept ? t[0] : 0.0;
  }
  const double* slopes_of(const std::vector<double>& t) const {
    return t.data() + (has_intercept ? 1 : 0);
  }

  // node_moves.cpp: one random-walk proposal for node i (d normals, then one
  // uniform) and for the effect of `kind` of node i (one normal, then one uniform).
  bool node_step(int i, bool adapt);
  bool effect_step(int kind, int i, bool adapt);
  // The moves of nodes [b0, b1) in two parts, with the same draws, in the same order,
  // and the same results as node_step(i) for each in turn: every node's draws (which
  // depend on no other node's move), and later, once the cache holds the block's
  // terms, the decisions in node order; accepted[i - b0] tells which moved. Only for
  // block_moves_apply().
  void draw_block(int b0, int b1, std::vector<double>& proposals,
                  std::vector<double>& uniforms);
  void decide_block(int b0, int b1, bool adapt, const double* proposals,
                    const double* uniforms, std::vector<char>& accepted);
  // Whether the sweep may go in blocks: a network on the term cache, without node
  // effects or the case-control estimate, and more than one thread.
  bool block_moves_apply() const;
  // large_moves.cpp: the sweep's node moves under a large-network likelihood with
  // block moves (no node effects), in the likelihood's order of the nodes (renewed in
  // burn-in, then kept), each with node_step's draws; each block is scored on the
  // pool while the one before it is decided; accepted[i] tells whether node i moved.
  void large_sweep(bool adapt, std::vector<char>& accepted, host::InterruptPoller& poll,
                   double node_work);
  static void decide_large_block(void* context);

  // coefficient_moves.cpp: all coefficients jointly (q normals, then one uniform),
  // and the shift of each kind of effect against the intercept (per kind one
  // normal, then one uniform).
  bool coefficient_step(bool adapt);
  void effect_shift_step();

  // variance_gibbs.cpp: the conjugate updates of the position variance (one gamma
  // draw, when it is learned) and of each effect variance (one gamma draw per kind).
  void variance_step();
  void effect_variance_step();
  // The normal family's precision (one gamma draw), then the state rescored.
  void residual_step();

  // ridge_move.cpp: the joint rescaling of positions, variance and intercept (one
  // normal, then one uniform) and the measurement of its shift factor (no draws).
  void measure_ridge_shift(bool average);
  bool ridge_step(bool adapt);
  double position_log_prior(const linalg::Matrix& positions, double v) const;

  // reflection_move.cpp: a group of nodes mirrored in place (see reflection.h): d
  // normals, two uniforms, then one uniform.
  bool reflection_step();
  // A tight group moved past the nodes it is tied to (see reflection.h): two
  // uniforms, then one uniform.
  bool jump_step();
  bool accept_group_move(double proposal_log_ratio);
  double variance_log_prior(double v) const;
};

}  // namespace kv::engine

#endif
