// The node-wise sampler of the latent position model: per iteration a sweep of
// single-node random-walk proposals (positions, then the node's effects), a joint
// coefficient proposal, the Gibbs steps of the position and effect variances, a move
// along the intercept-scale ridge and a shift of the effects against the intercept.
// Proposal scales adapt during burn-in only; stored positions are aligned to the end
// of burn-in. The moves are in chain.h; this file reads the arguments, builds the
// state, orders the moves and stores the draws.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/casecontrol.h"
#include "engine/chain.h"
#include "engine/engine.h"
#include "engine/model.h"
#include "engine/near_field.h"
#include "engine/run.h"
#include "linalg/linalg.h"
#include "samplers/samplers.h"

namespace kv::engine {

void store_aligned(const linalg::Matrix& Z, linalg::Matrix& reference,
                   linalg::Matrix& work, linalg::Matrix& aligned, double* out) {
  std::copy(Z.data(), Z.data() + static_cast<std::size_t>(Z.nrow()) * Z.ncol(),
            work.data());
  const bool rotated = procr_transform(work.rows(), reference.rows(), Z.nrow(), Z.ncol(),
                                       aligned.rows()) == 0;
  linalg::copy_to_column_major(rotated ? aligned : work, out);
}

namespace {

// Nodes per block of node moves: a pool job of that many rows of terms (about a
// hundred microseconds at n = 800) costs little to hand out, and the calling thread's
// recomputation of the dyads within the block stays small beside a row.
constexpr int kNodeBlock = 32;

// The node effects' start: `kinds` blocks of n values, one variance and one
// proposal scale per kind and node.
NodeEffects read_effects(int kinds, bool directed, int n, const double* prior,
                         const double* values, const double* variances,
                         const double* scales) {
  NodeEffects effects;
  effects.kinds = kinds;
  if (effects.kinds < 0 || effects.kinds > 2 || (effects.kinds == 2 && !directed))
    throw host::Error("invalid node effects");
  const std::size_t count = static_cast<std::size_t>(effects.kinds) * n;
  if (effects.kinds > 0) {
    effects.shape = prior[0];
    effects.rate = prior[1];
    effects.values.assign(values, values + count);
    effects.variances.assign(variances, variances + effects.kinds);
    for (std::size_t k = 0; k < count; ++k)
      effects.scales.emplace_back(scales[k], kNodeTarget);
  }
  return effects;
}

// The chain at its start: positions Z (column-major n x d), coefficients, variance
// and proposal scales (per node; coefficients, ridge) from the caller.
Chain make_chain(NodewiseLikelihood& likelihood, const Priors& priors,
                 NodeEffects& effects, const Schedule& s, const double* Z,
                 const double* coefficients, const double* variance,
                 const double* z_scales, const double* scales) {
  Chain chain{likelihood,
              nullptr,
              priors,
              effects,
              s.n,
              s.d,
              s.q,
              s.has_intercept,
              linalg::Matrix(s.n, s.d),
              linalg::Matrix(s.n, s.d),
              std::vector<double>(coefficients, coefficients + s.q),
              std::vector<double>(static_cast<std::size_t>(s.q)),
              std::vector<double>(static_cast<std::size_t>(s.d)),
              {},
              AdaptiveScale(scales[0], kCoefficientTarget),
              AdaptiveScale(scales[1], kRidgeTarget),
              priors.learn_variance ? *variance : priors.z_sd * priors.z_sd};
  linalg::fill_from_column_major(chain.Z, Z);
  chain.node_scales.reserve(static_cast<std::size_t>(s.n));
  for (int i = 0; i < s.n; ++i) chain.node_scales.emplace_back(z_scales[i], kNodeTarget);
  return chain;
}

// The case-control estimate with m control samples per node, drawn once here,
// before the chain, so the current and the proposed state are always scored on the
// same dyads; or, with a positive cutoff, the near-field sum. Nothing when m is 0 and
// the cutoff is not positive.
std::unique_ptr<LargeLikelihood> attach_large_likelihood(
    const NodewiseNetwork& network, int m, double cutoff, const Schedule& s,
    const NodeEffects& effects, NodewiseLikelihood& likelihood, Chain& chain) {
  if (m <= 0 && !(cutoff > 0.0)) return nullptr;
  if (s.p > 0) throw host::Error("the large-network likelihoods take no dyad covariates");
  if (effects.kinds > 0)
    throw host::Error("the large-network likelihoods take no node effects");
  std::unique_ptr<LargeLikelihood> large;
  if (m > 0)
    large = std::make_unique<LargeLikelihoodOf<CaseControlLikelihood>>(network, s.d, m);
  else
    large =
        std::make_unique<LargeLikelihoodOf<NearFieldLikelihood>>(network, s.d, cutoff);
  likelihood.use_case_control(large.get());
  chain.case_control = large.get();
  return large;
}

// Sets the likelihood to the start and scores it; builds the term cache, which
// holds exact terms of all n^2 dyads, when it fits and the likelihood is exact.
std::unique_ptr<NodewiseTermCache> start_likelihood(Chain& chain, NodeEffects& effects,
                                                    LargeLikelihood* case_control) {
  NodewiseLikelihood& likelihood = chain.likelihood;
  if (effects.kinds > 0)
    likelihood.use_node_effects(effects.values.data(), effects.receiver(chain.n));
  likelihood.set_coefficients(chain.intercept_of(chain.theta),
                              chain.slopes_of(chain.theta));
  chain.loglik = case_control != nullptr
                     ? case_control->reset(chain.Z.rows(), likelihood.intercept())
                     : likelihood.full(chain.Z.rows());
  std::unique_ptr<NodewiseTermCache> cache;
  if (case_control == nullptr && NodewiseTermCache::fits(chain.n)) {
    cache = std::make_unique<NodewiseTermCache>(likelihood, chain.Z.rows());
    chain.cache = cache.get();
  }
  return cache;
}

// The caller's arrays for the kept draws, each S per value (S x n x d positions, or
// their n x d mean).
struct DrawArrays {
  double *Z, *beta, *variance, *loglik, *Z_accept, *beta_accept;
  double *effects, *effect_variances;
  double* residual_sd = nullptr;  // the normal family's s per draw
};

// Writes each kept draw into the caller's arrays, positions aligned onto the state at
// the end of burn-in; with keep_means only the running sum of the aligned positions,
// O(n d) however many draws, divided by S at the end.
class DrawStore {
 public:
  // kept: the nodes whose aligned draws a means-only store keeps too, after the mean
  // in out.Z (k x d x S).
  DrawStore(const Schedule& s, bool keep_means, DrawArrays out,
            std::vector<int> kept = {})
      : s_(s),
        keep_means_(keep_means),
        out_(out),
        kept_(std::move(kept)),
        reference_(s.n, s.d),
        work_(s.n, s.d),
        aligned_(s.n, s.d),
        draw_(keep_means ? static_cast<std::size_t>(s.n) * s.d : 0) {
    if (keep_means_) std::fill(out_.Z, out_.Z + draw_.size(), 0.0);
  }

  linalg::Matrix& reference() { return reference_; }

  // The state as the reference the stored positions are aligned onto.
  void set_reference(const linalg::Matrix& Z) {
    std::copy(Z.data(), Z.data() + s_.n * s_.d, reference_.data());
  }

  // Draw number `at` of the chain's state, and the acceptance rates since the
  // previous one.
  void store(Chain& chain, NodeEffects& effects, NodewiseAcceptance& accepted, int at) {
    const int n = s_.n, S = s_.draws;
    store_positions(chain.Z, at);
    for (int k = 0; k < s_.q; ++k)
      out_.beta[static_cast<std::size_t>(k) * S + at] =
          chain.theta[static_cast<std::size_t>(k)];
    out_.variance[at] = chain.variance;
    for (int kind = 0; kind < effects.kinds; ++kind) {
      const double* a = effects.block(kind, n);
      for (int i = 0; i < n; ++i)
        out_.effects[(static_cast<std::size_t>(kind) * n + i) * S + at] = a[i];
      out_.effect_variances[static_cast<std::size_t>(kind) * S + at] =
          effects.variances[static_cast<std::size_t>(kind)];
    }
    out_.loglik[at] = chain.loglik;
    if (chain.residual != nullptr)
      out_.residual_sd[at] = 1.0 / std::sqrt(chain.residual->precision);
    accepted.store(out_.Z_accept + at, out_.beta_accept + at, s_.interval);
  }

  void finish() {
    if (keep_means_)
      for (std::size_t k = 0; k < draw_.size(); ++k) out_.Z[k] = out_.Z[k] / s_.draws;
  }

 private:
  void store_positions(const linalg::Matrix& Z, int at) {
    if (keep_means_) {
      store_aligned(Z, reference_, work_, aligned_, draw_.data());
      for (std::size_t k = 0; k < draw_.size(); ++k) out_.Z[k] = out_.Z[k] + draw_[k];
      const std::size_t count = kept_.size(), n = static_cast<std::size_t>(s_.n);
      double* kept_out =
          out_.Z + draw_.size() +
          static_cast<std::size_t>(at) * count * static_cast<std::size_t>(s_.d);
      for (int m = 0; m < s_.d; ++m)
        for (std::size_t r = 0; r < count; ++r)
          kept_out[static_cast<std::size_t>(m) * count + r] =
              draw_[static_cast<std::size_t>(m) * n + static_cast<std::size_t>(kept_[r])];
    } else {
      store_aligned(Z, reference_, work_, aligned_,
                    out_.Z + static_cast<std::size_t>(at) * s_.n * s_.d);
    }
  }

  const Schedule& s_;
  bool keep_means_;
  DrawArrays out_;
  std::vector<int> kept_;
  linalg::Matrix reference_, work_, aligned_;
  std::vector<double> draw_;
};

// control[2] nodes (0-based, from control[3]) whose draws a means-only store keeps.
std::vector<int> read_kept_nodes(const int* control, int n, bool keep_means) {
  const int count = control[2];
  if (count < 0 || count > n || (count > 0 && !keep_means))
    throw host::Error("the kept nodes need keep_means and at most n of them");
  std::vector<int> kept(control + 3, control + 3 + count);
  for (int i : kept)
    if (i < 0 || i >= n) throw host::Error("a kept node is not a node of the network");
  return kept;
}

// The order of the moves in an iteration, the adaptation of burn-in and the kept
// draws. renewal: iterations between fresh control samples (0 for never).
struct Run {
  const Schedule& s;
  Chain& chain;
  NodeEffects& effects;
  LargeLikelihood* case_control;
  int renewal;
  bool use_ridge, use_reflection, use_jump;
  NodewiseAcceptance& accepted;
  DrawStore& draws;
  std::vector<char> block_accepted = {};

  // Fresh control samples every `renewal` iterations, the state rescored on them.
  void renew_controls(int t) {
    if (case_control == nullptr || renewal <= 0 || t <= 1 || (t - 1) % renewal != 0)
      return;
    case_control->resample();
    chain.loglik = case_control->reset(chain.Z.rows(), chain.likelihood.intercept());
  }

  // Each node in turn: its position, then each of its effects; in blocks of nodes
  // where the chain allows (the same draws and results). A node's moves cost O(n);
  // the sweep polls between nodes (or blocks of nodes), so a sweep of a large
  // network (seconds) stops within a fraction of a second.
  void sweep(bool adapt) {
    host::InterruptPoller poll;
    const double node_work = static_cast<double>(s.n) * (s.d + 2) * (1 + effects.kinds);
    if (case_control != nullptr && case_control->block_moves() && effects.kinds == 0) {
      chain.large_sweep(adapt, block_accepted, poll, node_work);
      for (int i = 0; i < s.n; ++i)
        accepted.node(i, block_accepted[static_cast<std::size_t>(i)] != 0);
      return;
    }
    if (chain.block_moves_apply()) {
      // The next block's draws come before this block's decisions, which draw
      // nothing; its terms are formed on the workers while the calling thread decides.
      NodewiseTermCache& cache = *chain.cache;
      const int first_end = std::min(s.n, kNodeBlock);
      chain.draw_block(0, first_end, chain.block_proposals, chain.block_uniforms);
      cache.propose_block(chain.Z.rows(), 0, first_end, chain.block_proposals.data());
      for (int b0 = 0; b0 < s.n; b0 += kNodeBlock) {
        const int b1 = std::min(s.n, b0 + kNodeBlock),
                  b2 = std::min(s.n, b1 + kNodeBlock);
        poll.step(node_work * (b1 - b0));
        auto decide = [&] {
          chain.decide_block(b0, b1, adapt, chain.block_proposals.data(),
                             chain.block_uniforms.data(), block_accepted);
        };
        if (b1 < s.n) {
          chain.draw_block(b1, b2, chain.next_proposals, chain.next_uniforms);
          cache.propose_next_block(chain.Z.rows(), b1, b2, chain.next_proposals.data(),
                                   decide);
        } else {
          decide();
        }
        cache.finish_block(chain.Z.rows());
        chain.block_proposals.swap(chain.next_proposals);
        chain.block_uniforms.swap(chain.next_uniforms);
        for (int i = b0; i < b1; ++i)
          accepted.node(i, block_accepted[static_cast<std::size_t>(i - b0)] != 0);
      }
      return;
    }
    for (int i = 0; i < s.n; ++i) {
      poll.step(node_work);
      accepted.node(i, chain.node_step(i, adapt));
      for (int kind = 0; kind < effects.kinds; ++kind)
        if (chain.effect_step(kind, i, adapt) && !adapt) ++effects.accepted;
    }
  }

  // The ridge move, its shift factor measured every kShiftMeasureInterval
  // iterations of burn-in (averaged over the second half).
  void ridge(int t, bool adapt) {
    if (!use_ridge) return;
    if (adapt && t % kShiftMeasureInterval == 0)
      chain.measure_ridge_shift(2 * t > s.burnin);
    accepted.ridge(chain.ridge_step(adapt));
  }

  // Iteration t (from 1) of the chain, its draw stored when t is kept.
  void iterate(int t, int& stored) {
    const bool adapt = t <= s.burnin;
    renew_controls(t);
    sweep(adapt);
    if (s.q > 0) accepted.coefficients(chain.coefficient_step(adapt));
    chain.variance_step();
    chain.effect_variance_step();
    chain.residual_step();
    ridge(t, adapt);
    if (use_reflection) accepted.reflection(chain.reflection_step());
    if (use_jump) accepted.jump(chain.jump_step());
    if (s.has_intercept) chain.effect_shift_step();
    if (t == s.burnin) {
      draws.set_reference(chain.Z);
      accepted.start_kept();
    }
    if (t > s.burnin && (t - s.burnin) % s.interval == 0) {
      draws.store(chain, effects, accepted, stored);
      ++stored;
    }
  }

  // Every iteration, each kept one's draw stored in turn.
  void run(double work_per_iteration) {
    int stored = 0;
    run_iterations(s.iterations, work_per_iteration, [&](int t) { iterate(t, stored); });
  }
};

// The final state and proposal scales into the caller's start arrays, the node
// effects' too.
void write_state(const Chain& chain, const NodeEffects& effects, double* Z,
                 double* coefficients, double* variance, double* z_scales, double* scales,
                 double* node_effects, double* effect_variances, double* effect_scales) {
  if (effects.kinds > 0) {
    std::copy(effects.values.begin(), effects.values.end(), node_effects);
    std::copy(effects.variances.begin(), effects.variances.end(), effect_variances);
    for (std::size_t k = 0; k < effects.scales.size(); ++k)
      effect_scales[k] = effects.scales[k].scale();
  }
  scales[2] = chain.shift_per_rms.value();
  linalg::copy_to_column_major(chain.Z, Z);
  std::copy(chain.theta.begin(), chain.theta.end(), coefficients);
  *variance = chain.variance;
  for (int i = 0; i < chain.n; ++i)
    z_scales[i] = chain.node_scales[static_cast<std::size_t>(i)].scale();
  scales[0] = chain.beta_scale.scale();
  scales[1] = chain.ridge_scale.scale();
}

}  // namespace

}  // namespace kv::engine

KV_EXPORT void nodewise_lpm_wrapper(
    int* heads, int* tails, int* edge_count, int* node_count, int* directed,
    int* masked_heads, int* masked_tails, int* masked_count, int* dim,
    int* covariate_count, double* X, int* intercept, int* iterations, int* burnin,
    int* interval, double* z_prior_mean, double* z_prior_sd, int* learn_variance,
    double* variance_prior, double* beta_prior_mean, double* beta_prior_sd, double* Z,
    double* coefficients, double* variance, double* z_scales, double* scales, int* ridge,
    double* Z_samples, double* beta_samples, double* variance_samples,
    double* loglik_samples, double* Z_accept, double* beta_accept, double* node_accept,
    double* acceptance, double* Z_reference, int* control, int* keep_means,
    int* effect_kinds, double* effect_prior, double* node_effects,
    double* effect_variances, double* effect_scales, double* effect_samples,
    double* effect_variance_samples, double* near_cutoff, double* family_spec,
    double* tie_values, double* residual_samples) {
  kv::host::guarded("nodewise_lpm_wrapper", [&] {
    kv::host::select_kernel();
    using namespace kv::engine;
    const Schedule s = read_schedule(*node_count, *dim, *covariate_count, *intercept != 0,
                                     *iterations, *burnin, *interval);
    NodeEffects effects = read_effects(*effect_kinds, *directed != 0, s.n, effect_prior,
                                       node_effects, effect_variances, effect_scales);
    Family family = Family::of(family_spec[0], family_spec[1], family_spec[2]);
    NodewiseNetwork network(s.n, *directed != 0, heads, tails, *edge_count, masked_heads,
                            masked_tails, *masked_count,
                            family.is_bernoulli() ? nullptr : tie_values, &family);
    NodewiseLikelihood likelihood(
        network, s.d, DyadCovariates{s.p, X, offset_block(family_spec, X, s)});
    const Priors priors{*z_prior_mean,     *z_prior_sd,       *learn_variance != 0,
                        variance_prior[0], variance_prior[1], *beta_prior_mean,
                        *beta_prior_sd};
    Chain chain = make_chain(likelihood, priors, effects, s, Z, coefficients, variance,
                             z_scales, scales);
    if (family.kind == FamilyKind::normal) {
      chain.residual = &family;
      chain.residual_shape = family_spec[3];
      chain.residual_rate = family_spec[4];
    }
    if ((!family.is_bernoulli() && *near_cutoff > 0.0 && control[0] <= 0) ||
        (family.kind == FamilyKind::normal && control[0] > 0))
      throw kv::host::Error(
          "the near-field likelihood takes binary ties, the case-control one binary "
          "ties and counts");
    kv::host::RngScope rng;
    const std::unique_ptr<LargeLikelihood> large = attach_large_likelihood(
        network, control[0], *near_cutoff, s, effects, likelihood, chain);
    LargeLikelihood* estimate = large.get();
    const std::unique_ptr<NodewiseTermCache> cache =
        start_likelihood(chain, effects, estimate);
    // Bit 1 of `ridge` the ridge move, bit 2 the group reflection, bit 3 the group jump.
    const bool use_ridge = (*ridge & 1) != 0 && s.has_intercept && s.n > 1;
    const bool use_reflection = (*ridge & 2) != 0 && s.n > 2;
    const bool use_jump = (*ridge & 4) != 0 && s.n > 3;
    if (use_ridge) chain.measure_ridge_shift(false);

    DrawStore draws(s, *keep_means != 0,
                    DrawArrays{Z_samples, beta_samples, variance_samples, loglik_samples,
                               Z_accept, beta_accept, effect_samples,
                               effect_variance_samples, residual_samples},
                    read_kept_nodes(control, s.n, *keep_means != 0));
    NodewiseAcceptance accepted(s.n);
    if (s.burnin == 0) draws.set_reference(chain.Z);
    Run run{s,         chain,          effects,  estimate, control[1],
            use_ridge, use_reflection, use_jump, accepted, draws};
    run.run(static_cast<double>(s.n) * s.n * (s.d + 2) +
            static_cast<double>(network.tie_count()));
    draws.finish();

    accepted.finish(node_accept, acceptance, s.iterations - s.burnin);
    acceptance[4] = accepted.reflection_fraction(s.iterations - s.burnin);
    acceptance[5] = accepted.jump_fraction(s.iterations - s.burnin);
    if (effects.kinds > 0)
      acceptance[3] =
          static_cast<double>(effects.accepted) /
          (static_cast<double>(s.iterations - s.burnin) * effects.values.size());
    write_state(chain, effects, Z, coefficients, variance, z_scales, scales, node_effects,
                effect_variances, effect_scales);
    kv::linalg::copy_to_column_major(draws.reference(), Z_reference);
  });
}
