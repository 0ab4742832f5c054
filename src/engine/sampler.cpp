// The node-wise sampler of the latent position model: per iteration a sweep of
// single-node random-walk proposals (positions, then the node's effects), a joint
// coefficient proposal, the Gibbs steps of the position and effect variances, a move
// along the intercept-scale ridge and a shift of the effects against the intercept.
// Proposal scales adapt during burn-in only; stored positions are aligned to the end
// of burn-in. The moves are in chain.h.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "engine/casecontrol.h"
#include "engine/chain.h"
#include "engine/engine.h"
#include "engine/model.h"
#include "linalg/linalg.h"
#include "samplers/samplers.h"

namespace kv::engine {

namespace {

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
    chain.loglik = case_control
                       ? case_control->reset(chain.Z.rows(), likelihood.intercept())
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
