// The node-wise sampler of the latent position model: per iteration a sweep of
// single-node random-walk proposals (positions, then the node's effects), a joint
// coefficient proposal, the Gibbs steps of the position and effect variances, a move
// along the intercept-scale ridge and a shift of the effects against the intercept.
// Proposal scales adapt during burn-in only; stored positions are aligned to the end
// of burn-in.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "linalg/linalg.h"
#include "engine/casecontrol.h"
#include "engine/model.h"
#include "engine/engine.h"
#include "samplers/samplers.h"

namespace kv::engine {

namespace {

struct Priors {
  double z_mean;
  double z_sd;          // the fixed prior's sd, when the variance is not learned
  bool learn_variance;  // variance ~ inverse gamma(shape, rate), drawn by Gibbs
  double variance_shape;
  double variance_rate;
  double beta_mean;
  double beta_sd;
};

// Sum over the positions of |z_i - mean|^2, coordinate by coordinate.
double squared_deviation(const linalg::Matrix& Z, double mean) {
  double sum = 0.0;
  for (int i = 0; i < Z.nrow(); ++i)
    for (int m = 0; m < Z.ncol(); ++m) {
      const double diff = Z[i][m] - mean;
      sum = sum + diff * diff;
    }
  return sum;
}

// Root mean square of the pair distances, sqrt(2 n / (n - 1) * mean |z_i - centroid|^2):
// homogeneous of degree 1 in the positions, so the ridge move can use it as the
// unit of its intercept shift and stay reversible. O(n d).
double rms_pair_distance(const linalg::Matrix& Z) {
  const int n = Z.nrow(), d = Z.ncol();
  if (n < 2) return 0.0;
  double total = 0.0;
  for (int m = 0; m < d; ++m) {
    double centre = 0.0;
    for (int i = 0; i < n; ++i) centre = centre + Z[i][m];
    centre = centre / n;
    for (int i = 0; i < n; ++i) {
      const double diff = Z[i][m] - centre;
      total = total + diff * diff;
    }
  }
  return std::sqrt((2.0 * total) / (n - 1));
}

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
  // The predictor gains sender + receiver: a sociality effect enters twice.
  const double* receiver(int n) const {
    return values.data() + (kinds == 2 ? static_cast<std::size_t>(n) : 0);
  }
};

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
  // The case-control estimate, which keeps its own terms (null for the exact one).
  CaseControlLikelihood* case_control = nullptr;

  double intercept_of(const std::vector<double>& t) const {
    return has_intercept ? t[0] : 0.0;
  }
  const double* slopes_of(const std::vector<double>& t) const {
    return t.data() + (has_intercept ? 1 : 0);
  }

  // One random-walk proposal for node i: d normals, then one uniform.
  bool node_step(int i, bool adapt) {
    const double sd = node_scales[static_cast<std::size_t>(i)].scale();
    for (int m = 0; m < d; ++m)
      z_new[static_cast<std::size_t>(m)] = Z[i][m] + host::normal_draw(0.0, sd);
    const double delta = case_control != nullptr
                             ? case_control->propose_node(Z.rows(), i, z_new.data())
                         : cache != nullptr
                             ? cache->node_delta(Z.rows(), i, z_new.data())
                             : likelihood.node_delta(Z.rows(), i, z_new.data());
    double old_ss = 0.0, new_ss = 0.0;
    for (int m = 0; m < d; ++m) {
      const double a = Z[i][m] - priors.z_mean,
                   b = z_new[static_cast<std::size_t>(m)] - priors.z_mean;
      old_ss = old_ss + a * a;
      new_ss = new_ss + b * b;
    }
    const double log_ratio = delta - (new_ss - old_ss) / (2.0 * variance);
    const double u = host::uniform_draw(0.0, 1.0);
    if (adapt)
      node_scales[static_cast<std::size_t>(i)].adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    for (int m = 0; m < d; ++m) Z[i][m] = z_new[static_cast<std::size_t>(m)];
    if (cache != nullptr) cache->accept_node(i);
    if (case_control != nullptr) case_control->accept_node(i);
    loglik = loglik + delta;
    return true;
  }

  // One random-walk proposal for the effect of `kind` of node i, scored on the node's
  // dyads: one normal, then one uniform.
  bool effect_step(int kind, int i, bool adapt) {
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
      const double before = likelihood.node_sum(Z.rows(), i);
      value = proposal;
      delta = likelihood.node_sum(Z.rows(), i) - before;
    }
    const double v = effects.variances[static_cast<std::size_t>(kind)];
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

  // The conjugate update of each effect variance: one gamma draw per kind.
  void effect_variance_step() {
    for (int kind = 0; kind < effects.kinds; ++kind) {
      const double* a = effects.block(kind, n);
      double ss = 0.0;
      for (int i = 0; i < n; ++i) ss = ss + a[i] * a[i];
      const double shape = effects.shape + 0.5 * n;
      const double rate = effects.rate + 0.5 * ss;
      effects.variances[static_cast<std::size_t>(kind)] =
          1.0 / host::gamma_draw(shape, 1.0 / rate);
    }
  }

  // Adds c to every effect of one kind and takes `uses` c (2 for a sociality effect,
  // which enters every dyad twice) off the intercept, which leaves every predictor
  // as it was: the direction in which the effects' mean and the intercept trade off.
  // c is drawn from the normal the priors of the effects and the intercept give along
  // that line, so the move is a Gibbs step on the line but for rounding, which the
  // likelihood of the moved state corrects in an acceptance test. Per kind one normal,
  // then one uniform; O(n^2 (d + p)).
  void effect_shift_step() {
    const double uses = effects.kinds == 1 ? 2.0 : 1.0;
    const double tau2 = priors.beta_sd * priors.beta_sd;
    for (int kind = 0; kind < effects.kinds; ++kind) {
      double* a = effects.block(kind, n);
      const double v = effects.variances[static_cast<std::size_t>(kind)];
      double sum = 0.0;
      for (int i = 0; i < n; ++i) sum = sum + a[i];
      const double precision = n / v + (uses * uses) / tau2;
      const double linear = -sum / v + (uses * (theta[0] - priors.beta_mean)) / tau2;
      const double c = host::normal_draw(linear / precision, 1.0 / std::sqrt(precision));
      const double old_intercept = theta[0];
      const double new_intercept = old_intercept - uses * c;
      effects.saved.assign(a, a + n);
      for (int i = 0; i < n; ++i) a[i] = a[i] + c;
      const double proposed =
          cache != nullptr ? cache->propose(Z.rows(), new_intercept, nullptr)
                           : likelihood.full_at_intercept(Z.rows(), new_intercept);
      const double u = host::uniform_draw(0.0, 1.0);
      if (!(std::log(u) < proposed - loglik)) {
        std::copy(effects.saved.begin(), effects.saved.end(), a);
        continue;
      }
      if (cache != nullptr) cache->accept_proposal();
      theta[0] = new_intercept;
      likelihood.set_coefficients(intercept_of(theta), slopes_of(theta));
      loglik = proposed;
    }
  }

  // All coefficients jointly: q normals, then one uniform.
  bool coefficient_step(bool adapt) {
    const double sd = beta_scale.scale();
    for (int k = 0; k < q; ++k)
      theta_proposal[static_cast<std::size_t>(k)] =
          theta[static_cast<std::size_t>(k)] + host::normal_draw(0.0, sd);
    const double a = intercept_of(theta_proposal);
    const double* b = slopes_of(theta_proposal);
    const double proposed = case_control != nullptr ? case_control->propose(Z.rows(), a)
                            : cache != nullptr      ? cache->propose(Z.rows(), a, b)
                                                    : likelihood.full_with(Z.rows(), a, b);
    double log_ratio = proposed - loglik;
    for (int k = 0; k < q; ++k)
      log_ratio = (log_ratio +
                   host::normal_log_density(theta_proposal[static_cast<std::size_t>(k)],
                                            priors.beta_mean, priors.beta_sd)) -
                  host::normal_log_density(theta[static_cast<std::size_t>(k)],
                                           priors.beta_mean, priors.beta_sd);
    const double u = host::uniform_draw(0.0, 1.0);
    if (adapt) beta_scale.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    theta.swap(theta_proposal);
    if (cache != nullptr) cache->accept_proposal();
    if (case_control != nullptr) case_control->accept_proposal();
    likelihood.set_coefficients(intercept_of(theta), slopes_of(theta));
    loglik = proposed;
    return true;
  }

  // The conjugate update of the position variance: one gamma draw.
  void variance_step() {
    if (!priors.learn_variance) return;
    const double shape = priors.variance_shape + 0.5 * (static_cast<double>(n) * d);
    const double rate = priors.variance_rate + 0.5 * squared_deviation(Z, priors.z_mean);
    variance = 1.0 / host::gamma_draw(shape, 1.0 / rate);
  }

  // log prior of the positions (up to a constant) at variance v.
  double position_log_prior(const linalg::Matrix& positions, double v) const {
    return -0.5 * (static_cast<double>(n) * d) * std::log(v) -
           squared_deviation(positions, priors.z_mean) / (2.0 * v);
  }
  double variance_log_prior(double v) const {
    return -(priors.variance_shape + 1.0) * std::log(v) - priors.variance_rate / v;
  }

  // One measurement of the ridge shift factor; the factor is the mean of those made
  // so far in the second half of burn-in (the latest one before that).
  void measure_ridge_shift(bool average) {
    const double rms = rms_pair_distance(Z);
    if (!(rms > 0.0)) return;
    shift_per_rms.measure(likelihood.weighted_mean_distance(Z.rows()) / rms, average);
  }

  // Scales every position by c = exp(e) about the origin, the variance by c^2 when it
  // is learned, and shifts the intercept by (c - 1) times the pairs' rms distance,
  // so the log-odds of typical pairs stay put. One normal, then one uniform.
  bool ridge_step(bool adapt) {
    const double e = host::normal_draw(0.0, ridge_scale.scale());
    const double c = std::exp(e);
    for (int i = 0; i < n; ++i)
      for (int m = 0; m < d; ++m) scaled[i][m] = c * Z[i][m];
    const double old_intercept = theta[0];
    const double new_intercept =
        old_intercept + ((c - 1.0) * shift_per_rms.value()) * rms_pair_distance(Z);
    const double new_variance = priors.learn_variance ? (c * c) * variance : variance;
    const double proposed =
        case_control != nullptr ? case_control->propose(scaled.rows(), new_intercept)
        : cache != nullptr      ? cache->propose(scaled.rows(), new_intercept, nullptr)
                                : likelihood.full_at_intercept(scaled.rows(), new_intercept);
    double log_ratio = proposed - loglik;
    log_ratio = log_ratio + (position_log_prior(scaled, new_variance) -
                             position_log_prior(Z, variance));
    log_ratio =
        log_ratio +
        (host::normal_log_density(new_intercept, priors.beta_mean, priors.beta_sd) -
         host::normal_log_density(old_intercept, priors.beta_mean, priors.beta_sd));
    // Jacobian: c per coordinate, c^2 for the variance.
    double log_jacobian = (static_cast<double>(n) * d) * e;
    if (priors.learn_variance) {
      log_ratio =
          log_ratio + (variance_log_prior(new_variance) - variance_log_prior(variance));
      log_jacobian = log_jacobian + 2.0 * e;
    }
    log_ratio = log_ratio + log_jacobian;
    const double u = host::uniform_draw(0.0, 1.0);
    if (adapt) ridge_scale.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    std::swap(Z, scaled);
    if (cache != nullptr) cache->accept_proposal();
    if (case_control != nullptr) case_control->accept_proposal();
    theta[0] = new_intercept;
    likelihood.set_coefficients(intercept_of(theta), slopes_of(theta));
    variance = new_variance;
    loglik = proposed;
    return true;
  }
};

// Z aligned onto the reference by the library's Procrustes routine, column-major
// into out; a configuration that cannot be rotated is stored translated only.
void store_aligned(const linalg::Matrix& Z, linalg::Matrix& reference,
                   linalg::Matrix& work, linalg::Matrix& aligned, double* out) {
  std::copy(Z.data(), Z.data() + static_cast<std::size_t>(Z.nrow()) * Z.ncol(),
            work.data());
  const bool rotated = procr_transform(work.rows(), reference.rows(), Z.nrow(), Z.ncol(),
                                       aligned.rows()) == 0;
  linalg::copy_to_column_major(rotated ? aligned : work, out);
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
    double* effect_variance_samples) {
  kv::host::guarded("nodewise_lpm_wrapper", [&] {
    using namespace kv::engine;
    using kv::linalg::Matrix;
    const int n = *node_count, d = *dim, p = *covariate_count;
    const bool has_intercept = *intercept != 0;
    const int q = p + (has_intercept ? 1 : 0);
    const int T = *iterations, B = *burnin, I = *interval;
    if (n < 1 || d < 1 || p < 0 || T < 1 || B < 0 || I < 1 || T <= B || (T - B) % I != 0)
      throw kv::host::Error("invalid sizes or schedule");
    const int S = (T - B) / I;
    NodeEffects effects;
    effects.kinds = *effect_kinds;
    if (effects.kinds < 0 || effects.kinds > 2 || (effects.kinds == 2 && *directed == 0))
      throw kv::host::Error("invalid node effects");
    const std::size_t effect_count = static_cast<std::size_t>(effects.kinds) * n;
    if (effects.kinds > 0) {
      effects.shape = effect_prior[0];
      effects.rate = effect_prior[1];
      effects.values.assign(node_effects, node_effects + effect_count);
      effects.variances.assign(effect_variances, effect_variances + effects.kinds);
      for (std::size_t k = 0; k < effect_count; ++k)
        effects.scales.emplace_back(effect_scales[k], kNodeTarget);
    }
    NodewiseNetwork network(n, *directed != 0, heads, tails, *edge_count, masked_heads,
                            masked_tails, *masked_count);
    NodewiseLikelihood likelihood(network, d, DyadCovariates{p, X});
    Priors priors{*z_prior_mean,     *z_prior_sd,       *learn_variance != 0,
                  variance_prior[0], variance_prior[1], *beta_prior_mean,
                  *beta_prior_sd};
    Chain chain{likelihood,
                nullptr,
                priors,
                effects,
                n,
                d,
                q,
                has_intercept,
                Matrix(n, d),
                Matrix(n, d),
                std::vector<double>(coefficients, coefficients + q),
                std::vector<double>(static_cast<std::size_t>(q)),
                std::vector<double>(static_cast<std::size_t>(d)),
                {},
                AdaptiveScale(scales[0], kCoefficientTarget),
                AdaptiveScale(scales[1], kRidgeTarget),
                priors.learn_variance ? *variance : priors.z_sd * priors.z_sd};
    kv::linalg::fill_from_column_major(chain.Z, Z);
    chain.node_scales.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) chain.node_scales.emplace_back(z_scales[i], kNodeTarget);
    kv::host::RngScope rng;
    // The control samples are drawn once, before the chain, so the current and the
    // proposed state are always scored on the same dyads.
    std::optional<CaseControlLikelihood> case_control;
    if (control[0] > 0) {
      if (p > 0)
        throw kv::host::Error("the case-control likelihood takes no dyad covariates");
      if (effects.kinds > 0)
        throw kv::host::Error("the case-control likelihood takes no node effects");
      case_control.emplace(network, d, control[0]);
      likelihood.use_case_control(&*case_control);
      chain.case_control = &*case_control;
    }
    if (effects.kinds > 0)
      likelihood.use_node_effects(effects.values.data(), effects.receiver(n));
    likelihood.set_coefficients(chain.intercept_of(chain.theta),
                                chain.slopes_of(chain.theta));
    chain.loglik = case_control ? case_control->reset(chain.Z.rows(), likelihood.intercept())
                                : likelihood.full(chain.Z.rows());
    std::unique_ptr<NodewiseTermCache> cache;
    // The cache holds exact terms of all n^2 dyads: not for the case-control estimate.
    if (!case_control && NodewiseTermCache::fits(n)) {
      cache = std::make_unique<NodewiseTermCache>(likelihood, chain.Z.rows());
      chain.cache = cache.get();
    }
    const bool use_ridge = *ridge != 0 && has_intercept && n > 1;
    if (use_ridge) chain.measure_ridge_shift(false);

    Matrix reference(n, d), work(n, d), aligned(n, d);
    std::vector<double> draw(*keep_means != 0 ? static_cast<std::size_t>(n) * d : 0);
    if (*keep_means != 0) std::fill(Z_samples, Z_samples + draw.size(), 0.0);
    std::vector<long long> node_accepted(static_cast<std::size_t>(n), 0);
    long long nodes_in_draw = 0, coefficients_in_draw = 0;
    long long coefficients_kept = 0, ridge_kept = 0, nodes_kept = 0;
    if (B == 0) std::copy(chain.Z.data(), chain.Z.data() + n * d, reference.data());

    kv::host::InterruptPoller poller;
    kv::host::Progress progress(T);
    const double work_per_iteration =
        static_cast<double>(n) * n * (d + 2) + static_cast<double>(network.tie_count());
    int s = 0;
    for (int t = 1; t <= T; ++t) {
      const bool adapt = t <= B;
      if (case_control && control[1] > 0 && t > 1 && (t - 1) % control[1] == 0) {
        case_control->resample();
        chain.loglik = case_control->reset(chain.Z.rows(), likelihood.intercept());
      }
      for (int i = 0; i < n; ++i) {
        if (chain.node_step(i, adapt)) {
          ++nodes_in_draw;
          if (!adapt) ++node_accepted[static_cast<std::size_t>(i)];
        }
        for (int kind = 0; kind < effects.kinds; ++kind)
          if (chain.effect_step(kind, i, adapt) && !adapt) ++effects.accepted;
      }
      if (q > 0 && chain.coefficient_step(adapt)) {
        ++coefficients_in_draw;
        if (!adapt) ++coefficients_kept;
      }
      chain.variance_step();
      chain.effect_variance_step();
      if (use_ridge && adapt && t % kShiftMeasureInterval == 0)
        chain.measure_ridge_shift(2 * t > B);
      if (use_ridge && chain.ridge_step(adapt) && !adapt) ++ridge_kept;
      if (has_intercept) chain.effect_shift_step();
      if (t == B) {
        std::copy(chain.Z.data(), chain.Z.data() + n * d, reference.data());
        nodes_in_draw = coefficients_in_draw = 0;
      }
      if (t > B && (t - B) % I == 0) {
        if (*keep_means != 0) {
          // Only the running sum of the aligned draws: O(n d) however many draws.
          store_aligned(chain.Z, reference, work, aligned, draw.data());
          for (std::size_t k = 0; k < draw.size(); ++k)
            Z_samples[k] = Z_samples[k] + draw[k];
        } else {
          store_aligned(chain.Z, reference, work, aligned,
                        Z_samples + static_cast<std::size_t>(s) * n * d);
        }
        for (int k = 0; k < q; ++k)
          beta_samples[static_cast<std::size_t>(k) * S + s] =
              chain.theta[static_cast<std::size_t>(k)];
        variance_samples[s] = chain.variance;
        for (int kind = 0; kind < effects.kinds; ++kind) {
          const double* a = effects.block(kind, n);
          for (int i = 0; i < n; ++i)
            effect_samples[(static_cast<std::size_t>(kind) * n + i) * S + s] = a[i];
          effect_variance_samples[static_cast<std::size_t>(kind) * S + s] =
              effects.variances[static_cast<std::size_t>(kind)];
        }
        loglik_samples[s] = chain.loglik;
        Z_accept[s] = static_cast<double>(nodes_in_draw) / (static_cast<double>(n) * I);
        beta_accept[s] = static_cast<double>(coefficients_in_draw) / I;
        nodes_kept += nodes_in_draw;
        nodes_in_draw = coefficients_in_draw = 0;
        ++s;
      }
      poller.step(work_per_iteration);
      progress.tick(t);
    }
    progress.finish();
    if (*keep_means != 0)
      for (std::size_t k = 0; k < draw.size(); ++k) Z_samples[k] = Z_samples[k] / S;

    const double kept = static_cast<double>(T - B);
    for (int i = 0; i < n; ++i)
      node_accept[i] = node_accepted[static_cast<std::size_t>(i)] / kept;
    acceptance[0] = static_cast<double>(nodes_kept) / (kept * n);
    acceptance[1] = static_cast<double>(coefficients_kept) / kept;
    acceptance[2] = static_cast<double>(ridge_kept) / kept;
    if (effects.kinds > 0) {
      acceptance[3] = static_cast<double>(effects.accepted) / (kept * effect_count);
      std::copy(effects.values.begin(), effects.values.end(), node_effects);
      std::copy(effects.variances.begin(), effects.variances.end(), effect_variances);
      for (std::size_t k = 0; k < effect_count; ++k)
        effect_scales[k] = effects.scales[k].scale();
    }
    scales[2] = chain.shift_per_rms.value();
    kv::linalg::copy_to_column_major(chain.Z, Z);
    std::copy(chain.theta.begin(), chain.theta.end(), coefficients);
    *variance = chain.variance;
    for (int i = 0; i < n; ++i)
      z_scales[i] = chain.node_scales[static_cast<std::size_t>(i)].scale();
    scales[0] = chain.beta_scale.scale();
    scales[1] = chain.ridge_scale.scale();
    kv::linalg::copy_to_column_major(reference, Z_reference);
  });
}
