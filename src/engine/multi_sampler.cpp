// The node-wise sampler of several networks in one hierarchical latent position model.
// Network k has its own positions z^k with variance sigma2_k ~ inverse gamma(a, b)
// (a and b shared, each gamma distributed or fixed; or one variance for all), and
// log-odds
//   alpha_k + sum_c beta_ck x^k_c(i, j) + a^k_i + a^k_j - |z^k_i - z^k_j|.
// Each coefficient (the intercept among them) is either common to all networks or
// random: normal across the networks with a mean and a variance drawn by Gibbs.
// Per iteration: each network's sweep of single-node moves (and node effects) and
// the block of its own random coefficients; the common block on the pooled
// likelihood; the Gibbs steps of the variances and hyperparameters and a joint move
// of the variances' prior shape and rate; each network's move along its
// intercept-scale ridge. R's generator is used on the calling thread alone, in that
// fixed order: per-network work takes numbers drawn for it beforehand, so it can run
// on the pool's threads, one network per chunk, with the same results for any thread
// count. The moves of one network are the node-wise engine's (chain.h), reading
// their numbers from the network's drawn list.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/chain.h"
#include "engine/engine.h"
#include "engine/model.h"
#include "engine/run.h"
#include "engine/walk.h"
#include "linalg/linalg.h"
#include "samplers/samplers.h"

namespace kv::engine {

namespace {

// log N(x; mean, sd^2), computed here so the networks' moves call no R on the pool's
// threads.
double normal_log(double x, double mean, double sd) {
  constexpr double kHalfLogTwoPi = 0.918938533204672741780329736406;
  const double z = (x - mean) / sd;
  return -(kHalfLogTwoPi + std::log(sd)) - 0.5 * (z * z);
}

struct MultiPriors {
  double z_mean;
  double variance_shape;         // sigma2_k ~ inverse gamma(shape, rate): the start
  double rate_shape, rate_rate;  // rate ~ gamma(shape, rate) when learned
  bool learn_rate;
  double shape_shape, shape_rate;  // shape ~ gamma(shape, rate) when learned
  bool learn_shape;
  double beta_mean, beta_sd;         // common coefficients and the random ones' means
  double spread_shape, spread_rate;  // variances of random coefficients
  double effect_shape, effect_rate;  // per network and kind effect variance
  // One position variance for all networks, ~ inverse gamma(variance_shape, rate) with
  // both fixed, instead of one per network.
  bool common_variance;
};

// One network: its data, likelihood, term cache and state. Not movable (the
// likelihood refers to the network, the cache to the likelihood).
struct Member {
  Member(int n_, bool directed, const int* heads, const int* tails, int edges,
         const int* masked_heads, const int* masked_tails, int masked, int d_, int p,
         const double* X)
      : n(n_),
        d(d_),
        network(n_, directed, heads, tails, edges, masked_heads, masked_tails, masked),
        likelihood(network, d_, DyadCovariates{p, X}),
        Z(n_, d_),
        scaled(n_, d_),
        z_new(static_cast<std::size_t>(d_)) {}
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;

  int n, d;
  NodewiseNetwork network;
  NodewiseLikelihood likelihood;
  std::unique_ptr<NodewiseTermCache> cache;
  linalg::Matrix Z, scaled;
  std::vector<double> z_new;
  std::vector<double> theta, proposal;  // intercept first (when any), then slopes
  std::vector<AdaptiveScale> node_scales;
  // Node effects, one block of n per kind: the sociality effect, or the sender then
  // the receiver block; empty without. Scales and variances alike per kind.
  std::vector<double> effects;
  std::vector<AdaptiveScale> effect_scales;
  std::vector<double> effect_variances, saved;
  double variance = 1.0;
  double loglik = 0.0;
  RidgeShift shift_per_rms;
  // The numbers of one sweep and block (standard normals and uniforms in the order
  // the moves take them), drawn on the calling thread before the sweep.
  std::vector<double> draws;
  std::size_t next = 0;
  long long nodes_kept = 0, effects_kept = 0, blocks_kept = 0, ridge_kept = 0;
  double take() { return draws[next++]; }

  // Log-likelihood at (positions, intercept a, slopes b), remembered by the cache for
  // accept_whole(). O(n^2 (d + p)).
  double propose_whole(double* const* positions, double a, const double* b) {
    return cache ? cache->propose(positions, a, b)
                 : likelihood.full_with(positions, a, b);
  }
  void accept_whole(bool has_intercept) {
    if (cache) cache->accept_proposal();
    likelihood.set_coefficients(has_intercept ? theta[0] : 0.0,
                                theta.data() + (has_intercept ? 1 : 0));
  }
  double node_delta(int i, const double* z) {
    return cache ? cache->node_delta(Z.rows(), i, z)
                 : likelihood.node_delta(Z.rows(), i, z);
  }
};

struct MultiChain {
  const MultiPriors& priors;
  std::vector<std::unique_ptr<Member>>& members;
  int K, d, q;
  bool has_intercept;
  std::vector<int> random{};  // per entry of theta: 1 random across networks, 0 common
  std::vector<double> hyper_mean{}, hyper_var{};  // per entry of theta (random ones used)
  std::vector<AdaptiveScale> block_scales{}, ridge_scales{};
  AdaptiveScale common_scale{0.1, kCoefficientTarget};
  AdaptiveScale shape_scale{0.5, kNodeTarget};
  AdaptiveScale joint_ridge_scale{0.02, kRidgeTarget};
  bool any_random = false, any_common = false;
  std::vector<double> common_proposal{}, pooled{};
  // With random intercepts, the common move shifts network k's intercept by
  // -sum_j shears[k q + j] delta_j for the steps delta_j of the common slopes:
  // shears are the slopes' covariates' means over the network's observed dyads, so
  // the move keeps each network's mean log-odds, along which the intercepts and the
  // common slopes are correlated. Empty without the shift.
  std::vector<double> shears{}, common_step_sizes{};
  double rate = 1.0, shape = 1.0;  // of the position variances' prior

  // Log prior density of entry j of theta at value x (up to a constant).
  double entry_log_prior(int j, double x) const {
    const std::size_t u = static_cast<std::size_t>(j);
    return random[u] ? normal_log(x, hyper_mean[u], std::sqrt(hyper_var[u]))
                     : normal_log(x, priors.beta_mean, priors.beta_sd);
  }

  int random_count = 0;  // random entries of theta
  // Whether per-network work runs on the pool, one network per chunk.
  bool side_by_side = false;

  // work(k) for every network: on the pool's threads when side_by_side, else in
  // order on this one. work must call no R.
  template <class Work>
  void for_networks(Work&& work) {
    if (!side_by_side) {
      for (int k = 0; k < K; ++k) work(k);
      return;
    }
    host::parallel_chunks(static_cast<std::size_t>(K), 1,
                          [&](std::size_t b, std::size_t e) {
                            for (std::size_t k = b; k < e; ++k) work(static_cast<int>(k));
                          });
  }

  // The numbers network m's sweep and block take, in their order: per node d normals
  // and a uniform (and a normal and a uniform per kind of effect), then a normal per
  // random coefficient and a uniform. On the calling thread.
  void draw_sweep(Member& m, int kinds) const {
    m.draws.clear();
    m.next = 0;
    for (int i = 0; i < m.n; ++i) {
      for (int c = 0; c < d; ++c) m.draws.push_back(host::normal_draw(0.0, 1.0));
      m.draws.push_back(host::uniform_draw(0.0, 1.0));
      for (int kind = 0; kind < kinds; ++kind) {
        m.draws.push_back(host::normal_draw(0.0, 1.0));
        m.draws.push_back(host::uniform_draw(0.0, 1.0));
      }
    }
    if (!any_random) return;
    for (int j = 0; j < random_count; ++j) m.draws.push_back(host::normal_draw(0.0, 1.0));
    m.draws.push_back(host::uniform_draw(0.0, 1.0));
  }

  // Network k's sweep of node (and effect) moves and its block, from its drawn
  // numbers; calls no R, so it may run on any thread. On R's thread it polls between
  // nodes (a no-op on the pool's workers).
  void sweep(int k, bool adapt, int kinds) {
    Member& m = *members[static_cast<std::size_t>(k)];
    host::InterruptPoller poll;
    for (int i = 0; i < m.n; ++i) {
      poll.step(static_cast<double>(m.n) * (d + 2) * (1 + kinds));
      if (node_step(m, i, adapt) && !adapt) ++m.nodes_kept;
      for (int kind = 0; kind < kinds; ++kind)
        if (effect_step(m, kind, i, adapt) && !adapt) ++m.effects_kept;
    }
    if (any_random && network_block_step(k, adapt) && !adapt) ++m.blocks_kept;
  }

  // Random-walk move of node i of network m: d normals, then one uniform (drawn).
  bool node_step(Member& m, int i, bool adapt) {
    const double sd = m.node_scales[static_cast<std::size_t>(i)].scale();
    for (int c = 0; c < d; ++c)
      m.z_new[static_cast<std::size_t>(c)] = m.Z[i][c] + sd * m.take();
    const double delta = m.node_delta(i, m.z_new.data());
    double old_ss = 0.0, new_ss = 0.0;
    for (int c = 0; c < d; ++c) {
      const double a = m.Z[i][c] - priors.z_mean,
                   b = m.z_new[static_cast<std::size_t>(c)] - priors.z_mean;
      old_ss = old_ss + a * a;
      new_ss = new_ss + b * b;
    }
    const double log_ratio = delta - (new_ss - old_ss) / (2.0 * m.variance);
    const double u = m.take();
    if (adapt)
      m.node_scales[static_cast<std::size_t>(i)].adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    for (int c = 0; c < d; ++c) m.Z[i][c] = m.z_new[static_cast<std::size_t>(c)];
    if (m.cache) m.cache->accept_node(i);
    m.loglik = m.loglik + delta;
    return true;
  }

  // Random-walk move of node i's effect of `kind`: one normal, then one uniform
  // (drawn).
  bool effect_step(Member& m, int kind, int i, bool adapt) {
    const std::size_t at =
        static_cast<std::size_t>(kind) * m.n + static_cast<std::size_t>(i);
    double& value = m.effects[at];
    AdaptiveScale& scale = m.effect_scales[at];
    const double old = value;
    const double proposal = old + scale.scale() * m.take();
    double delta;
    if (m.cache) {
      value = proposal;
      delta = m.cache->node_delta(m.Z.rows(), i, m.Z[i]);
    } else {
      const double before = m.likelihood.node_sum(m.Z.rows(), i);
      value = proposal;
      delta = m.likelihood.node_sum(m.Z.rows(), i) - before;
    }
    const double log_ratio =
        delta - (proposal * proposal - old * old) /
                    (2.0 * m.effect_variances[static_cast<std::size_t>(kind)]);
    const double u = m.take();
    if (adapt) scale.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) {
      value = old;
      return false;
    }
    if (m.cache) m.cache->accept_node(i);
    m.loglik = m.loglik + delta;
    return true;
  }

  // The network's own (random) coefficients jointly: one normal per random entry, then
  // one uniform.
  bool network_block_step(int k, bool adapt) {
    Member& m = *members[static_cast<std::size_t>(k)];
    AdaptiveScale& scale = block_scales[static_cast<std::size_t>(k)];
    m.proposal = m.theta;
    for (int j = 0; j < q; ++j)
      if (random[static_cast<std::size_t>(j)])
        m.proposal[static_cast<std::size_t>(j)] =
            m.theta[static_cast<std::size_t>(j)] + scale.scale() * m.take();
    const double proposed =
        m.propose_whole(m.Z.rows(), has_intercept ? m.proposal[0] : 0.0,
                        m.proposal.data() + (has_intercept ? 1 : 0));
    double log_ratio = proposed - m.loglik;
    for (int j = 0; j < q; ++j)
      if (random[static_cast<std::size_t>(j)])
        log_ratio =
            (log_ratio + entry_log_prior(j, m.proposal[static_cast<std::size_t>(j)])) -
            entry_log_prior(j, m.theta[static_cast<std::size_t>(j)]);
    const double u = m.take();
    if (adapt) scale.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    m.theta.swap(m.proposal);
    m.accept_whole(has_intercept);
    m.loglik = proposed;
    return true;
  }

  // The common coefficients jointly on the pooled likelihood: one normal per common
  // entry, then one uniform. O(sum n_k^2 (d + p)).
  bool common_step(bool adapt) {
    const std::vector<double>& current = members[0]->theta;
    common_proposal = current;
    for (int j = 0; j < q; ++j)
      if (!random[static_cast<std::size_t>(j)])
        common_proposal[static_cast<std::size_t>(j)] =
            current[static_cast<std::size_t>(j)] +
            host::normal_draw(0.0, common_scale.scale());
    const double u = host::uniform_draw(0.0, 1.0);
    const bool shear = !shears.empty();
    if (shear)
      for (int j = 0; j < q; ++j)
        common_step_sizes[static_cast<std::size_t>(j)] =
            common_proposal[static_cast<std::size_t>(j)] -
            current[static_cast<std::size_t>(j)];
    for_networks([&](int k) {
      Member& m = *members[static_cast<std::size_t>(k)];
      m.proposal = m.theta;
      double shift = 0.0;
      for (int j = 0; j < q; ++j) {
        const std::size_t at = static_cast<std::size_t>(j);
        if (random[at]) continue;
        m.proposal[at] = common_proposal[at];
        if (shear)
          shift = shift +
                  shears[static_cast<std::size_t>(k) * q + at] * common_step_sizes[at];
      }
      if (shear) m.proposal[0] = m.theta[0] - shift;
      pooled[static_cast<std::size_t>(k)] =
          m.propose_whole(m.Z.rows(), has_intercept ? m.proposal[0] : 0.0,
                          m.proposal.data() + (has_intercept ? 1 : 0));
    });
    // Added in network order whichever thread scored them.
    double log_ratio = 0.0;
    for (int k = 0; k < K; ++k)
      log_ratio = log_ratio + (pooled[static_cast<std::size_t>(k)] -
                               members[static_cast<std::size_t>(k)]->loglik);
    for (int j = 0; j < q; ++j)
      if (!random[static_cast<std::size_t>(j)])
        log_ratio = (log_ratio +
                     entry_log_prior(j, common_proposal[static_cast<std::size_t>(j)])) -
                    entry_log_prior(j, current[static_cast<std::size_t>(j)]);
    for (int k = 0; k < K && shear; ++k) {
      const Member& m = *members[static_cast<std::size_t>(k)];
      log_ratio = (log_ratio + entry_log_prior(0, m.proposal[0])) -
                  entry_log_prior(0, m.theta[0]);
    }
    if (adapt) common_scale.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    for_networks([&](int k) {
      Member& m = *members[static_cast<std::size_t>(k)];
      m.theta.swap(m.proposal);
      m.accept_whole(has_intercept);
      m.loglik = pooled[static_cast<std::size_t>(k)];
    });
    return true;
  }

  // The numbers of network m's ridge move and effect shifts (one per kind, when they
  // run): a normal and a uniform each. On the calling thread.
  void draw_ridge(Member& m, int shifts) const {
    m.draws.clear();
    m.next = 0;
    for (int move = 0; move < 1 + shifts; ++move) {
      m.draws.push_back(host::normal_draw(0.0, 1.0));
      m.draws.push_back(host::uniform_draw(0.0, 1.0));
    }
  }

  // Conjugate steps: each network's position variance, the shared rate of their
  // prior, the means and variances of the random coefficients, the effect variances.
  void gibbs_steps() {
    double precision_sum = 0.0;
    if (priors.common_variance) {
      double coordinates = 0.0, ss = 0.0;
      for (const auto& m : members) {
        coordinates = coordinates + static_cast<double>(m->n) * d;
        ss = ss + squared_deviation(m->Z, priors.z_mean);
      }
      const double v =
          1.0 / host::gamma_draw(shape + 0.5 * coordinates, 1.0 / (rate + 0.5 * ss));
      for (auto& m : members) m->variance = v;
    }
    for (int k = 0; k < K && !priors.common_variance; ++k) {
      Member& m = *members[static_cast<std::size_t>(k)];
      const double posterior_shape = shape + 0.5 * (static_cast<double>(m.n) * d);
      const double scale_rate = rate + 0.5 * squared_deviation(m.Z, priors.z_mean);
      m.variance = 1.0 / host::gamma_draw(posterior_shape, 1.0 / scale_rate);
      precision_sum = precision_sum + 1.0 / m.variance;
    }
    if (priors.learn_rate)
      rate = host::gamma_draw(priors.rate_shape + K * shape,
                              1.0 / (priors.rate_rate + precision_sum));
    const double tau2 = priors.beta_sd * priors.beta_sd;
    for (int j = 0; j < q; ++j) {
      const std::size_t u = static_cast<std::size_t>(j);
      if (!random[u]) continue;
      double sum = 0.0;
      for (int k = 0; k < K; ++k)
        sum = sum + members[static_cast<std::size_t>(k)]->theta[u];
      const double precision = K / hyper_var[u] + 1.0 / tau2;
      const double centre = (sum / hyper_var[u] + priors.beta_mean / tau2) / precision;
      hyper_mean[u] = host::normal_draw(centre, 1.0 / std::sqrt(precision));
      double ss = 0.0;
      for (int k = 0; k < K; ++k) {
        const double diff =
            members[static_cast<std::size_t>(k)]->theta[u] - hyper_mean[u];
        ss = ss + diff * diff;
      }
      hyper_var[u] = 1.0 / host::gamma_draw(priors.spread_shape + 0.5 * K,
                                            1.0 / (priors.spread_rate + 0.5 * ss));
    }
    for (int k = 0; k < K; ++k) {
      Member& m = *members[static_cast<std::size_t>(k)];
      for (std::size_t kind = 0; kind < m.effect_variances.size(); ++kind) {
        double ss = 0.0;
        for (int i = 0; i < m.n; ++i) {
          const double a = m.effects[kind * m.n + static_cast<std::size_t>(i)];
          ss = ss + a * a;
        }
        m.effect_variances[kind] =
            1.0 / host::gamma_draw(priors.effect_shape + 0.5 * m.n,
                                   1.0 / (priors.effect_rate + 0.5 * ss));
      }
    }
  }

  double position_log_prior(const Member& m, const linalg::Matrix& positions,
                            double v) const {
    return -0.5 * (static_cast<double>(m.n) * d) * std::log(v) -
           squared_deviation(positions, priors.z_mean) / (2.0 * v);
  }
  double variance_log_prior(double v) const {
    return -(shape + 1.0) * std::log(v) - rate / v;
  }

  // Log density of the shape a and the rate r of the position variances' prior given
  // the variances, with their gamma priors (the rate's only when it is learned), up to
  // a constant.
  double hyperprior_log_density(double a, double r) const {
    double log_variances = 0.0, precisions = 0.0;
    for (const auto& m : members) {
      log_variances = log_variances + std::log(m->variance);
      precisions = precisions + 1.0 / m->variance;
    }
    double value = (K * a) * std::log(r) - K * std::lgamma(a) - a * log_variances -
                   r * precisions +
                   ((priors.shape_shape - 1.0) * std::log(a) - priors.shape_rate * a);
    if (priors.learn_rate)
      value = value + ((priors.rate_shape - 1.0) * std::log(r) - priors.rate_rate * r);
    return value;
  }

  // The shape times exp(e), and the rate with it when it is learned: the variances'
  // prior keeps its centre b / a while its spread changes, the direction in which the
  // two are least determined (no conjugate step exists for the shape). One normal,
  // then one uniform.
  bool shape_step(bool adapt) {
    const double e = host::normal_draw(0.0, shape_scale.scale());
    const double c = std::exp(e);
    const double new_shape = shape * c, new_rate = priors.learn_rate ? rate * c : rate;
    // The Jacobian of the log scale: c per parameter moved.
    const double log_ratio = (hyperprior_log_density(new_shape, new_rate) -
                              hyperprior_log_density(shape, rate)) +
                             (priors.learn_rate ? 2.0 * e : e);
    const double u = host::uniform_draw(0.0, 1.0);
    if (adapt) shape_scale.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    shape = new_shape;
    rate = new_rate;
    return true;
  }

  void measure_ridge_shift(Member& m, bool average) {
    const double rms = rms_pair_distance(m.Z);
    if (!(rms > 0.0)) return;
    m.shift_per_rms.measure(m.likelihood.weighted_mean_distance(m.Z.rows()) / rms,
                            average);
  }

  // Scales network k's positions by c = exp(e), its variance by c^2 and, when its
  // intercept is its own, shifts that by (c - 1) times the learned factor and the rms
  // pair distance, so typical pairs keep their log-odds. One normal, then one uniform.
  bool ridge_step(int k, bool adapt) {
    Member& m = *members[static_cast<std::size_t>(k)];
    AdaptiveScale& scale = ridge_scales[static_cast<std::size_t>(k)];
    const bool shift = has_intercept && random[0];
    const double e = scale.scale() * m.take();
    const double c = std::exp(e);
    for (int i = 0; i < m.n; ++i)
      for (int a = 0; a < d; ++a) m.scaled[i][a] = c * m.Z[i][a];
    const double old_intercept = has_intercept ? m.theta[0] : 0.0;
    const double new_intercept =
        shift ? old_intercept +
                    ((c - 1.0) * m.shift_per_rms.value()) * rms_pair_distance(m.Z)
              : old_intercept;
    // A common variance stays: the move rescales this network alone.
    const bool own_variance = !priors.common_variance;
    const double new_variance = own_variance ? (c * c) * m.variance : m.variance;
    const double proposed = m.propose_whole(m.scaled.rows(), new_intercept, nullptr);
    double log_ratio = proposed - m.loglik;
    log_ratio = log_ratio + (position_log_prior(m, m.scaled, new_variance) -
                             position_log_prior(m, m.Z, m.variance));
    if (shift)
      log_ratio = log_ratio +
                  (entry_log_prior(0, new_intercept) - entry_log_prior(0, old_intercept));
    if (own_variance)
      log_ratio =
          log_ratio + (variance_log_prior(new_variance) - variance_log_prior(m.variance));
    log_ratio =
        log_ratio + ((static_cast<double>(m.n) * d) * e + (own_variance ? 2.0 * e : 0.0));
    const double u = m.take();
    if (adapt) scale.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    std::swap(m.Z, m.scaled);
    if (has_intercept) m.theta[0] = new_intercept;
    m.accept_whole(has_intercept);
    m.variance = new_variance;
    m.loglik = proposed;
    return true;
  }

  // With one variance for all networks: scales every network's positions by
  // c = exp(e) and the variance by c^2, shifting each network's own intercept as
  // ridge_step() does, scored on the pooled likelihood. The networks' own ridge moves
  // keep the variance, so without this move the scale of all networks together
  // changes only through the variance's Gibbs draw, which the positions hold tight.
  // One normal, then one uniform; the networks' proposals are scored side by side.
  bool joint_ridge_step(bool adapt) {
    const bool shift = has_intercept && random[0];
    const double e = host::normal_draw(0.0, joint_ridge_scale.scale());
    const double u = host::uniform_draw(0.0, 1.0);
    const double c = std::exp(e);
    for_networks([&](int k) {
      Member& m = *members[static_cast<std::size_t>(k)];
      for (int i = 0; i < m.n; ++i)
        for (int a = 0; a < d; ++a) m.scaled[i][a] = c * m.Z[i][a];
      m.proposal = m.theta;
      if (shift)
        m.proposal[0] =
            m.theta[0] + ((c - 1.0) * m.shift_per_rms.value()) * rms_pair_distance(m.Z);
      pooled[static_cast<std::size_t>(k)] =
          m.propose_whole(m.scaled.rows(), has_intercept ? m.proposal[0] : 0.0, nullptr);
    });
    const double v = members[0]->variance, new_v = (c * c) * v;
    double log_ratio = 0.0, coordinates = 0.0;
    for (int k = 0; k < K; ++k) {
      const Member& m = *members[static_cast<std::size_t>(k)];
      log_ratio = log_ratio + (pooled[static_cast<std::size_t>(k)] - m.loglik);
      log_ratio = log_ratio + (position_log_prior(m, m.scaled, new_v) -
                               position_log_prior(m, m.Z, v));
      if (shift)
        log_ratio = (log_ratio + entry_log_prior(0, m.proposal[0])) -
                    entry_log_prior(0, m.theta[0]);
      coordinates = coordinates + static_cast<double>(m.n) * d;
    }
    log_ratio = log_ratio + (variance_log_prior(new_v) - variance_log_prior(v));
    log_ratio = log_ratio + (coordinates * e + 2.0 * e);
    if (adapt) joint_ridge_scale.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    for_networks([&](int k) {
      Member& m = *members[static_cast<std::size_t>(k)];
      std::swap(m.Z, m.scaled);
      if (shift) m.theta[0] = m.proposal[0];
      m.accept_whole(has_intercept);
      m.variance = new_v;
      m.loglik = pooled[static_cast<std::size_t>(k)];
    });
    return true;
  }

  // Adds c to every effect of `kind` of network k and takes c off its own intercept
  // for each time the effect enters a dyad (twice for sociality), which leaves every
  // predictor as it was; c is drawn from the normal the two priors give along that
  // line, the moved state's likelihood correcting rounding in an acceptance test.
  // One normal, then one uniform.
  void effect_shift_step(int k, int kind, int kinds) {
    Member& m = *members[static_cast<std::size_t>(k)];
    const double uses = kinds == 1 ? 2.0 : 1.0;
    const double v = m.effect_variances[static_cast<std::size_t>(kind)],
                 t2 = hyper_var[0];
    double* a = m.effects.data() + static_cast<std::size_t>(kind) * m.n;
    double sum = 0.0;
    for (int i = 0; i < m.n; ++i) sum = sum + a[i];
    const double precision = m.n / v + (uses * uses) / t2;
    const double linear = -sum / v + (uses * (m.theta[0] - hyper_mean[0])) / t2;
    const double c = linear / precision + (1.0 / std::sqrt(precision)) * m.take();
    const double new_intercept = m.theta[0] - uses * c;
    // Restored from a copy when refused: (a + c) - c need not give a back.
    m.saved.assign(a, a + m.n);
    for (int i = 0; i < m.n; ++i) a[i] = a[i] + c;
    const double proposed = m.propose_whole(m.Z.rows(), new_intercept, nullptr);
    const double u = m.take();
    if (!(std::log(u) < proposed - m.loglik)) {
      std::copy(m.saved.begin(), m.saved.end(), a);
      return;
    }
    m.theta[0] = new_intercept;
    m.accept_whole(has_intercept);
    m.loglik = proposed;
  }
};

}  // namespace

}  // namespace kv::engine

KV_EXPORT void multi_lpm_wrapper(
    int* sizes, int* node_counts, int* edge_offsets, int* heads, int* tails,
    int* mask_offsets, int* masked_heads, int* masked_tails, double* X, int* random,
    double* prior_values, double* Z, double* theta, double* hyper, double* variances,
    double* rate, double* z_scales, double* scales, double* node_effects,
    double* effect_variances, double* effect_scales, double* Z_samples,
    double* theta_samples, double* hyper_samples, double* variance_samples,
    double* rate_samples, double* loglik_samples, double* effect_samples,
    double* effect_variance_samples, double* acceptance, double* Z_reference) {
  kv::host::guarded("multi_lpm_wrapper", [&] {
    using namespace kv::engine;
    using kv::linalg::Matrix;
    const int K = sizes[0], d = sizes[1], p = sizes[2];
    const bool directed = sizes[3] != 0;
    const bool has_intercept = sizes[7] != 0;
    // Kinds of node effect: 0 none, 1 sociality, 2 sender and receiver.
    const int kinds = sizes[8];
    if (kinds < 0 || kinds > 2 || (kinds == 2 && !directed))
      throw kv::host::Error("sender and receiver effects need directed networks");
    const bool with_effects = kinds > 0;
    // The networks stand where one chain's nodes would in the check of the sizes.
    const Schedule schedule =
        read_schedule(K, d, p, has_intercept, sizes[4], sizes[5], sizes[6]);
    const int T = schedule.iterations, B = schedule.burnin, I = schedule.interval,
              S = schedule.draws, q = schedule.q;
    MultiPriors priors{prior_values[0],  prior_values[1], prior_values[2],
                       prior_values[3],  sizes[9] != 0,   prior_values[10],
                       prior_values[11], sizes[10] != 0,  prior_values[4],
                       prior_values[5],  prior_values[6], prior_values[7],
                       prior_values[8],  prior_values[9], sizes[11] != 0};
    if (priors.common_variance && (priors.learn_rate || priors.learn_shape))
      throw kv::host::Error("a common position variance takes a fixed prior");

    std::vector<std::unique_ptr<Member>> members;
    std::vector<std::size_t> node_offset(static_cast<std::size_t>(K) + 1, 0);
    std::size_t x_offset = 0;
    for (int k = 0; k < K; ++k) {
      const int n = node_counts[k];
      if (n < 1) throw kv::host::Error("every network needs a node");
      node_offset[static_cast<std::size_t>(k) + 1] =
          node_offset[static_cast<std::size_t>(k)] + n;
      const int e0 = edge_offsets[k], m0 = mask_offsets[k];
      members.push_back(std::make_unique<Member>(
          n, directed, heads + e0, tails + e0, edge_offsets[k + 1] - e0,
          masked_heads + m0, masked_tails + m0, mask_offsets[k + 1] - m0, d, p,
          X + x_offset));
      x_offset += static_cast<std::size_t>(p) * n * n;
    }
    const std::size_t total_nodes = node_offset[static_cast<std::size_t>(K)];

    MultiChain chain{priors, members, K, d, q, has_intercept};
    chain.random.assign(random, random + q);
    chain.hyper_mean.assign(hyper, hyper + q);
    chain.hyper_var.assign(hyper + q, hyper + 2 * q);
    for (int j = 0; j < q; ++j) {
      if (chain.random[static_cast<std::size_t>(j)]) {
        chain.any_random = true;
        ++chain.random_count;
      } else {
        chain.any_common = true;
      }
    }
    chain.rate = rate[0];
    chain.shape = priors.variance_shape;
    chain.shape_scale = AdaptiveScale(scales[2 * K + 1], kNodeTarget);
    chain.pooled.assign(static_cast<std::size_t>(K), 0.0);
    // The shears follow the other prior values, K x q by network (read only when
    // the intercepts are random and some slope is common).
    if (sizes[12] != 0 && has_intercept && chain.random[0] && chain.any_common) {
      chain.shears.assign(prior_values + 12,
                          prior_values + 12 + static_cast<std::size_t>(K) * q);
      chain.common_step_sizes.assign(static_cast<std::size_t>(q), 0.0);
    }
    // One common entry moves as a node does: its random walk's best acceptance is
    // the one-dimensional one.
    chain.common_scale = AdaptiveScale(
        scales[2 * K], q - chain.random_count == 1 ? kNodeTarget : kCoefficientTarget);
    const int common_moves = std::max(1, sizes[13]);
    for (int k = 0; k < K; ++k) {
      chain.block_scales.emplace_back(scales[k], kCoefficientTarget);
      chain.ridge_scales.emplace_back(scales[K + k], kRidgeTarget);
    }
    // Without the term cache a proposal is scored but not remembered, so the pooled
    // move could not keep its networks' terms; the networks are small enough for the
    // cache whenever the R side allows them.
    for (int k = 0; k < K; ++k) {
      Member& m = *members[static_cast<std::size_t>(k)];
      const std::size_t at = node_offset[static_cast<std::size_t>(k)];
      if (!NodewiseTermCache::fits(m.n))
        throw kv::host::Error("a network is too large for the term tables");
      for (int c = 0; c < d; ++c)
        for (int i = 0; i < m.n; ++i)
          m.Z[i][c] = Z[at * d + static_cast<std::size_t>(c) * m.n + i];
      m.theta.assign(theta + static_cast<std::size_t>(k) * q,
                     theta + static_cast<std::size_t>(k + 1) * q);
      m.proposal = m.theta;
      m.variance = variances[k];
      for (int i = 0; i < m.n; ++i)
        m.node_scales.emplace_back(z_scales[at + i], kNodeTarget);
      if (with_effects) {
        const std::size_t from = at * kinds,
                          count = static_cast<std::size_t>(kinds) * m.n;
        m.effects.assign(node_effects + from, node_effects + from + count);
        for (std::size_t i = 0; i < count; ++i)
          m.effect_scales.emplace_back(effect_scales[from + i], kNodeTarget);
        m.effect_variances.assign(
            effect_variances + static_cast<std::size_t>(k) * kinds,
            effect_variances + static_cast<std::size_t>(k + 1) * kinds);
        m.likelihood.use_node_effects(m.effects.data(),
                                      m.effects.data() + (kinds == 2 ? m.n : 0));
      }
      m.likelihood.set_coefficients(has_intercept ? m.theta[0] : 0.0,
                                    m.theta.data() + (has_intercept ? 1 : 0));
      m.loglik = m.likelihood.full(m.Z.rows());
      m.cache = std::make_unique<NodewiseTermCache>(m.likelihood, m.Z.rows());
    }
    kv::host::RngScope rng;
    const bool shift_intercepts = has_intercept && chain.random[0];
    for (auto& m : members)
      if (shift_intercepts && m->n > 1) chain.measure_ridge_shift(*m, false);

    std::vector<Matrix> reference, work, aligned;
    for (auto& m : members) {
      reference.emplace_back(m->n, d);
      work.emplace_back(m->n, d);
      aligned.emplace_back(m->n, d);
      if (B == 0) std::copy(m->Z.data(), m->Z.data() + m->n * d, reference.back().data());
    }
    long long common_kept = 0, shape_kept = 0, joint_kept = 0;
    const bool joint_ridge = priors.common_variance && K > 1 && sizes[14] != 0;
    // The networks' sweeps run side by side on the pool when there are several and
    // each is small enough that its own loops would not split (the results are the
    // same either way).
    int largest = 0;
    for (auto& m : members) largest = std::max(largest, m->n);
    chain.side_by_side = K > 1 && kv::host::thread_count() > 1 &&
                         largest <= static_cast<int>(kNodeChunkDyads);
    double work_per_iteration = 0.0;
    for (auto& m : members)
      work_per_iteration += static_cast<double>(m->n) * m->n * (d + 2 + p);
    int s = 0;
    run_iterations(T, work_per_iteration, [&](int t) {
      const bool adapt = t <= B;
      for (auto& m : members) chain.draw_sweep(*m, kinds);
      chain.for_networks([&](int k) { chain.sweep(k, adapt, kinds); });
      for (int move = 0; move < common_moves && chain.any_common; ++move)
        if (chain.common_step(adapt) && !adapt) ++common_kept;
      chain.gibbs_steps();
      if (priors.learn_shape && chain.shape_step(adapt) && !adapt) ++shape_kept;
      const int shifts = shift_intercepts ? kinds : 0;
      for (auto& m : members) chain.draw_ridge(*m, shifts);
      chain.for_networks([&](int k) {
        Member& m = *members[static_cast<std::size_t>(k)];
        if (shift_intercepts && adapt && t % kShiftMeasureInterval == 0)
          chain.measure_ridge_shift(m, 2 * t > B);
        if (chain.ridge_step(k, adapt) && !adapt) ++m.ridge_kept;
        for (int kind = 0; kind < shifts; ++kind) chain.effect_shift_step(k, kind, kinds);
      });
      if (joint_ridge && chain.joint_ridge_step(adapt) && !adapt) ++joint_kept;
      if (t == B)
        for (int k = 0; k < K; ++k) {
          const Member& m = *members[static_cast<std::size_t>(k)];
          std::copy(m.Z.data(), m.Z.data() + m.n * d,
                    reference[static_cast<std::size_t>(k)].data());
        }
      if (t > B && (t - B) % I == 0) {
        for (int k = 0; k < K; ++k) {
          const std::size_t uk = static_cast<std::size_t>(k);
          const Member& m = *members[uk];
          store_aligned(m.Z, reference[uk], work[uk], aligned[uk],
                        Z_samples + node_offset[uk] * d * S +
                            static_cast<std::size_t>(s) * m.n * d);
          for (int j = 0; j < q; ++j)
            theta_samples[(static_cast<std::size_t>(j) * K + uk) * S + s] =
                m.theta[static_cast<std::size_t>(j)];
          variance_samples[uk * S + s] = m.variance;
          loglik_samples[uk * S + s] = m.loglik;
          for (std::size_t i = 0; i < m.effects.size(); ++i)
            effect_samples[(node_offset[uk] * kinds + i) * S + s] = m.effects[i];
          for (int kind = 0; kind < kinds; ++kind)
            effect_variance_samples[(uk * kinds + kind) * S + s] =
                m.effect_variances[static_cast<std::size_t>(kind)];
        }
        for (int j = 0; j < q; ++j) {
          hyper_samples[static_cast<std::size_t>(j) * S + s] =
              chain.hyper_mean[static_cast<std::size_t>(j)];
          hyper_samples[static_cast<std::size_t>(q + j) * S + s] =
              chain.hyper_var[static_cast<std::size_t>(j)];
        }
        rate_samples[s] = chain.rate;
        rate_samples[S + s] = chain.shape;
        ++s;
      }
    });

    const double kept = static_cast<double>(T - B);
    long long nodes_kept = 0, effects_kept = 0, blocks_kept = 0, ridge_kept = 0;
    for (auto& m : members) {
      ridge_kept += m->ridge_kept;
      nodes_kept += m->nodes_kept;
      effects_kept += m->effects_kept;
      blocks_kept += m->blocks_kept;
    }
    acceptance[0] = static_cast<double>(nodes_kept) / (kept * total_nodes);
    acceptance[1] = static_cast<double>(blocks_kept) / (kept * K);
    acceptance[2] = static_cast<double>(common_kept) / (kept * common_moves);
    acceptance[3] = static_cast<double>(ridge_kept) / (kept * K);
    acceptance[4] = with_effects
                        ? static_cast<double>(effects_kept) / (kept * total_nodes * kinds)
                        : 0.0;
    acceptance[5] = static_cast<double>(shape_kept) / kept;
    acceptance[6] = static_cast<double>(joint_kept) / kept;
    for (int k = 0; k < K; ++k) {
      const std::size_t uk = static_cast<std::size_t>(k);
      const Member& m = *members[uk];
      const std::size_t at = node_offset[uk];
      for (int c = 0; c < d; ++c)
        for (int i = 0; i < m.n; ++i) {
          Z[at * d + static_cast<std::size_t>(c) * m.n + i] = m.Z[i][c];
          Z_reference[at * d + static_cast<std::size_t>(c) * m.n + i] =
              reference[uk][i][c];
        }
      std::copy(m.theta.begin(), m.theta.end(), theta + uk * q);
      variances[k] = m.variance;
      for (int i = 0; i < m.n; ++i)
        z_scales[at + i] = m.node_scales[static_cast<std::size_t>(i)].scale();
      std::copy(m.effects.begin(), m.effects.end(), node_effects + at * kinds);
      for (std::size_t i = 0; i < m.effect_scales.size(); ++i)
        effect_scales[at * kinds + i] = m.effect_scales[i].scale();
      std::copy(m.effect_variances.begin(), m.effect_variances.end(),
                effect_variances + uk * kinds);
      scales[k] = chain.block_scales[uk].scale();
      scales[K + k] = chain.ridge_scales[uk].scale();
      scales[2 * K + 2 + k] = m.shift_per_rms.value();
    }
    scales[2 * K] = chain.common_scale.scale();
    scales[2 * K + 1] = chain.shape_scale.scale();
    std::copy(chain.hyper_mean.begin(), chain.hyper_mean.end(), hyper);
    std::copy(chain.hyper_var.begin(), chain.hyper_var.end(), hyper + q);
    rate[0] = chain.rate;
    rate[1] = chain.shape;
  });
}
