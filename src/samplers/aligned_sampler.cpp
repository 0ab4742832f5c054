// The aligned latent position sampler: intercept-only Metropolis updates over an
// exact or subsampled likelihood, Procrustes alignment of every stored configuration
// onto the starting one, and the host entry point.
#include <cstdint>
#include <string>

#include "samplers/aligned_model.h"
#include "samplers/latent_model.h"
#include "samplers/samplers.h"

namespace {

// Whether the likelihood subsamples: m below the number of unordered dyads.
bool subsampled(int node_count, int dyad_sample_size) {
  return kv::samplers::unordered_dyad_count(node_count) > dyad_sample_size;
}

}  // namespace

// Subsampled (m < D), both states are scored on the one sample drawn after the
// proposal, so *loglik is not read; on return it holds the kept state's value on that
// sample. Exact, the proposal is compared with *loglik, which it replaces on acceptance.
KV_EXPORT int Z_upplot(int* heads, int* tails, int edge_count, double** Z,
                       double Z_proposal_sd, double Z_prior_mean, double Z_prior_sd,
                       int node_count, int dim, double** Z_new, double* beta,
                       int directed, double* loglik, int dyad_sample_size) {
  if (subsampled(node_count, dyad_sample_size)) {
    // position_step's draws and arithmetic, with the current state's value taken
    // from the proposal's sample instead of *loglik.
    double current = 0.0;
    const int accepted = kv::samplers::position_step(
        Z, Z_new, node_count, dim, Z_proposal_sd, Z_prior_mean, Z_prior_sd, &current,
        [&](double* const* proposal) {
          const kv::samplers::SampledPair pair = kv::samplers::score_positions_on_sample(
              heads, tails, edge_count, node_count, Z, proposal, dim, beta[0], directed,
              dyad_sample_size);
          current = pair.current;
          return pair.proposed;
        });
    *loglik = current;
    return accepted;
  }
  return kv::samplers::position_step(
      Z, Z_new, node_count, dim, Z_proposal_sd, Z_prior_mean, Z_prior_sd, loglik,
      [&](double* const* proposal) {
        return loglike_yplot(heads, tails, edge_count, node_count,
                             const_cast<double**>(proposal), dim, beta, directed,
                             dyad_sample_size);
      });
}

// As Z_upplot: subsampled, b and b' are scored on the sample drawn after b', *loglik
// is not read and on return holds the kept intercept's value on that sample.
KV_EXPORT int beta_upplot(int* heads, int* tails, int edge_count, double** Z,
                          int node_count, int dim, double beta_prior_mean,
                          double beta_prior_sd, double* loglik, double* beta,
                          int directed, double beta_proposal_sd, int dyad_sample_size) {
  using kv::host::normal_log_density;
  const double b = beta[0];
  double proposal = b + kv::host::normal_draw(0.0, beta_proposal_sd);
  double proposed;
  if (subsampled(node_count, dyad_sample_size)) {
    const kv::samplers::SampledPair pair = kv::samplers::score_intercepts_on_sample(
        heads, tails, edge_count, node_count, Z, dim, b, proposal, directed,
        dyad_sample_size);
    *loglik = pair.current;
    proposed = pair.proposed;
  } else {
    proposed = loglike_yplot(heads, tails, edge_count, node_count, Z, dim, &proposal,
                             directed, dyad_sample_size);
  }
  const double r = (normal_log_density(proposal, beta_prior_mean, beta_prior_sd) +
                    (proposed - *loglik)) -
                   normal_log_density(b, beta_prior_mean, beta_prior_sd);
  const double u = kv::host::uniform_draw(0.0, 1.0);
  if (std::exp(r) > u) {
    beta[0] = proposal;
    *loglik = proposed;
    return 1;
  }
  return 0;
}

KV_EXPORT void latent_chainplot(int* heads, int* tails, int edge_count, int node_count,
                                int iterations, int burnin, int interval, int dim,
                                double Z_prior_mean, double Z_prior_sd,
                                double beta_prior_mean, double beta_prior_sd, double** Z,
                                double Z_proposal_sd, double* Z_samples, double* Z_accept,
                                double* beta, double beta_proposal_sd,
                                double* beta_samples, double* beta_accept, int directed,
                                double* loglik_samples, int dyad_sample_size) {
  // Draw s is stored after iteration B + s I, so the outputs hold ceil((T - B) / I)
  // draws; no stride depends on that count.
  using kv::linalg::Matrix;
  const int g = node_count, d = dim, m = dyad_sample_size;
  Matrix current(g, d), proposal(g, d), aligned(g, d);
  copy_dmatrix(Z, current.rows(), g, d);
  auto loglik_of_current = [&] {
    return loglike_yplot(heads, tails, edge_count, g, current.rows(), d, beta, directed,
                         m);
  };

  // An exact evaluation draws nothing and depends only on (positions, intercept), so
  // once the value of the current state is known it stands in for the fresh
  // evaluation, bit for bit. Alignment moves the positions and forgets it.
  // Subsampled, each step scores both of its states on its own sample, so no value is
  // carried into a step and neither the initial nor the fresh evaluation is made.
  const std::int64_t dyads = kv::samplers::unordered_dyad_count(g);
  const bool exact = dyads <= m;
  double loglik_Z = exact ? loglik_of_current() : 0.0;
  bool current_known = exact;
  double current_loglik = loglik_Z;
  double loglik_beta = 0.0;

  kv::samplers::AcceptanceCounters accepted;
  const std::size_t block = static_cast<std::size_t>(g) * static_cast<std::size_t>(d);
  // Subsampled, a step scores two states on its m dyads.
  const double dyad_work = exact ? static_cast<double>(dyads) : 2.0 * m;
  const double evaluation_work = (static_cast<double>(edge_count) + dyad_work) * (d + 1);
  kv::host::InterruptPoller poll;
  kv::host::Progress progress(iterations);
  for (int k = 0; k < iterations; ++k) {
    poll.step(3.0 * evaluation_work + static_cast<double>(block) + 1.0);
    progress.tick(k);
    if (Z_upplot(heads, tails, edge_count, current.rows(), Z_proposal_sd, Z_prior_mean,
                 Z_prior_sd, g, d, proposal.rows(), beta, directed, &loglik_Z, m) == 1) {
      ++accepted.positions;
      copy_dmatrix(proposal.rows(), current.rows(), g, d);
      current_loglik = loglik_Z;
    }
    proposal.fill(0.0);

    if (exact) loglik_beta = current_known ? current_loglik : loglik_of_current();
    if (beta_upplot(heads, tails, edge_count, current.rows(), g, d, beta_prior_mean,
                    beta_prior_sd, &loglik_beta, beta, directed, beta_proposal_sd,
                    m) == 1)
      ++accepted.coefficients;
    current_known = exact;
    current_loglik = loglik_beta;

    if (k < burnin || (k - burnin) % interval != 0) continue;
    const int s = (k - burnin) / interval;
    beta_samples[s] = beta[0];
    if (procr_transform(current.rows(), Z, g, d, aligned.rows()) == 0) {
      current.fill(0.0);
      copy_dmatrix(aligned.rows(), current.rows(), g, d);
      aligned.fill(0.0);
    }
    current_known = false;
    loglik_samples[s] = loglik_beta;
    kv::linalg::copy_to_column_major(current,
                                     Z_samples + static_cast<std::size_t>(s) * block);
    accepted.store(Z_accept, beta_accept, s, interval);
  }
  progress.finish();
}

KV_EXPORT void MCMC_latent_wrapperplot(
    int* heads, int* tails, int* edge_count, int* node_count, int* iterations,
    int* burnin, int* interval, int* dim, double* Z_prior_mean, double* Z_prior_sd,
    double* beta_prior_mean, double* beta_prior_sd, double* Z_init, double* Z_proposal_sd,
    double* Z_samples, double* Z_accept, double* beta, double* beta_proposal_sd,
    double* beta_samples, double* beta_accept, int* directed, double* loglik_samples,
    int* dyad_sample_size) {
  kv::host::guarded("MCMC_latent_wrapperplot", [&] {
    if (*interval < 1) throw kv::host::Error("'interval' must be at least 1");
    kv::samplers::check_sampler_input(heads, tails, *edge_count, *node_count, *dim, 0);
    if (*dyad_sample_size < 1)
      throw kv::host::Error("'dyad_sample_size' must be at least 1, not " +
                            std::to_string(*dyad_sample_size));
    kv::host::RngScope rng;
    kv::linalg::Matrix Z(*node_count, *dim);
    kv::linalg::fill_from_column_major(Z, Z_init);
    latent_chainplot(heads, tails, *edge_count, *node_count, *iterations, *burnin,
                     *interval, *dim, *Z_prior_mean, *Z_prior_sd, *beta_prior_mean,
                     *beta_prior_sd, Z.rows(), *Z_proposal_sd, Z_samples, Z_accept, beta,
                     *beta_proposal_sd, beta_samples, beta_accept, *directed,
                     loglik_samples, *dyad_sample_size);
  });
}
