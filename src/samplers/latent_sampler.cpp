// The latent position sampler: Metropolis updates of all positions and all
// coefficients, the thinned chain, and its host entry point.
#include <algorithm>
#include <cstring>

#include "samplers/latent_model.h"
#include "samplers/samplers.h"

namespace kv::samplers {

namespace {

// One Metropolis step for all coefficients jointly; p normals, one uniform.
template <class Evaluate>
int coefficient_step(double* beta, double* proposal, int count, double proposal_sd,
                     double prior_mean, double prior_sd, double* loglik,
                     Evaluate&& loglik_of) {
  // All proposals are drawn before the evaluation. The normal proposal is symmetric, so its
  // density cancels and r below needs only the likelihood and prior differences.
  for (int j = 0; j < count; ++j)
    proposal[j] = beta[j] + host::normal_draw(0.0, proposal_sd);
  double proposed = loglik_of(static_cast<const double*>(proposal));
  double r = proposed - *loglik;
  for (int j = 0; j < count; ++j)
    r = (r + host::normal_log_density(proposal[j], prior_mean, prior_sd)) -
        host::normal_log_density(beta[j], prior_mean, prior_sd);
  // The uniform is drawn even when r is positive and acceptance is certain, so a step uses the
  // same number of draws whatever its outcome. With r = -0.5, exp(r) is about 0.607 and the
  // proposal is taken when u falls below that; a NaN r compares false and is rejected.
  double u = host::uniform_draw(0.0, 1.0);
  if (std::exp(r) > u) {
    // State and log-likelihood change together and only here; a rejected step leaves both as they
    // were, so *loglik stays the value at beta.
    std::copy(proposal, proposal + count, beta);
    *loglik = proposed;
    return 1;
  }
  return 0;
}

// A proposal that equals the current state bit for bit (no coefficients at all, or a
// zero step) has the log-likelihood the chain already holds: evaluating it again
// would give the same bits.
bool same_bits(const double* a, const double* b, std::size_t count) {
  // The empty case returns first, which keeps a null pointer from an empty vector out of memcmp.
  // Comparing bits makes 0.0 and -0.0 differ, which costs only an evaluation.
  return count == 0 || std::memcmp(a, b, count * sizeof(double)) == 0;
}

bool same_positions(double* const* a, double* const* b, int rows, int dim) {
  for (int i = 0; i < rows; ++i)
    if (!same_bits(a[i], b[i], static_cast<std::size_t>(dim))) return false;
  return true;
}

// position_step's draws, ratio and bits for the chain. The prior log-densities of
// the proposal are formed on the calling thread while the workers form its dyad terms
// (the lead of the scoring), and those of the current positions are kept from the
// step that made them current: each is normal_log_density of the same coordinate.
class PositionPrior {
 public:
  PositionPrior(double* const* Z, int rows, int dim, double mean, double sd)
      : rows_(rows),
        dim_(dim),
        mean_(mean),
        sd_(sd),
        current_(linalg::dzeros(static_cast<std::size_t>(rows) * dim)),
        proposal_(linalg::dzeros(static_cast<std::size_t>(rows) * dim)) {
    // After this, Z's densities are not computed again, so whoever calls step() must copy each
    // accepted Z_new into Z and change Z in no other way, or current_ stops matching it.
    densities(Z, current_);
  }

  // Returns 1 on acceptance and 0 otherwise. It updates *loglik and the kept densities but does
  // not write Z; copying Z_new over is left to the caller.
  template <class Evaluate>
  int step(double* const* Z, double* const* Z_new, double proposal_sd, double* loglik,
           Evaluate&& loglik_of) {
    host::InterruptPoller poll;
    for (int i = 0; i < rows_; ++i) {
      poll.step(10.0 * dim_);
      for (int m = 0; m < dim_; ++m)
        Z_new[i][m] = Z[i][m] + host::normal_draw(0.0, proposal_sd);
    }
    // loglik_of must have run this lead by the time it returns, even when it skips scoring,
    // because the ratio below reads proposal_ and would otherwise use densities of an earlier
    // proposal.
    auto lead = [&] { densities(Z_new, proposal_); };
    const double proposed = loglik_of(Z_new, lead_of(lead));
    double r = proposed - *loglik;
    for (std::size_t k = 0; k < current_.size(); ++k)
      r = (r + proposal_[k]) - current_[k];
    const double u = host::uniform_draw(0.0, 1.0);
    if (std::exp(r) > u) {
      *loglik = proposed;
      // Swapping makes the accepted densities current without copying. The old ones left in
      // proposal_ are overwritten by the next step's lead.
      current_.swap(proposal_);
      return 1;
    }
    return 0;
  }

 private:
  // Writes nothing but out, which is flat and row by row: with dim_ = 2, coordinate 1 of row 3
  // lands at 3 * 2 + 1 = 7.
  void densities(double* const* Z, std::vector<double>& out) const {
    host::InterruptPoller poll;
    for (int i = 0; i < rows_; ++i) {
      poll.step(10.0 * dim_);
      for (int m = 0; m < dim_; ++m)
        out[static_cast<std::size_t>(i) * dim_ + m] =
            host::normal_log_density(Z[i][m], mean_, sd_);
    }
  }

  int rows_, dim_;
  double mean_, sd_;
  std::vector<double> current_, proposal_;
};

}  // namespace

// Draws stored for a run: the outputs are laid out for exactly this many, and a
// schedule whose T - B is not a multiple of I never writes past them.
int stored_draw_count(int iterations, int burnin, int interval) {
  // With 1000 iterations, burnin 100 and interval 7 this is 900 / 7 = 128. The interval must not
  // be zero once iterations exceed burnin.
  return iterations > burnin ? (iterations - burnin) / interval : 0;
}

}  // namespace kv::samplers

using kv::samplers::LatentData;

// One position update with beta held fixed, scoring the proposal by a full latent_loglik call.
// Z_new is the caller's workspace for the proposal, and only directed == 1 selects the directed
// model.
KV_EXPORT int Z_up(int* heads, int* tails, int edge_count, double** Z,
                   double Z_proposal_sd, double Z_prior_mean, double Z_prior_sd,
                   int node_count, int dim, double** Z_new, double* beta,
                   int covariate_count, int directed, double* loglik, double*** X) {
  LatentData data{heads, tails,           edge_count,    node_count,
                  dim,   covariate_count, directed == 1, X};
  return kv::samplers::position_step(
      Z, Z_new, node_count, dim, Z_proposal_sd, Z_prior_mean, Z_prior_sd, loglik,
      [&](double* const* proposal) {
        return kv::samplers::latent_loglik(data, proposal, beta);
      });
}

// One coefficient update with Z held fixed, returning 1 if beta was replaced. On entry *loglik
// must be the log-likelihood at this Z and beta, since the ratio is taken against it.
KV_EXPORT int beta_up(int* heads, int* tails, int edge_count, double** Z, int node_count,
                      int dim, double beta_prior_mean, double beta_prior_sd,
                      double* loglik, double* beta, int covariate_count, int directed,
                      double*** X, double beta_proposal_sd) {
  LatentData data{heads, tails,           edge_count,    node_count,
                  dim,   covariate_count, directed == 1, X};
  std::vector<double> proposal =
      kv::linalg::dzeros(static_cast<std::size_t>(covariate_count));
  return kv::samplers::coefficient_step(
      beta, proposal.data(), covariate_count, beta_proposal_sd, beta_prior_mean,
      beta_prior_sd, loglik,
      [&](const double* b) { return kv::samplers::latent_loglik(data, Z, b); });
}

// Each iteration updates the positions, then the coefficients given the new positions, then
// perhaps stores a draw. The chain works on its own copy of Z but updates beta in place, so the
// caller's beta ends at the last state. interval must be at least 1.
KV_EXPORT void latent_chain(int* heads, int* tails, int edge_count, int node_count,
                            int iterations, int burnin, int interval, int dim,
                            double Z_prior_mean, double Z_prior_sd,
                            double beta_prior_mean, double beta_prior_sd, double** Z,
                            double Z_proposal_sd, double* Z_samples, double* Z_accept,
                            double* beta, double beta_proposal_sd, double* beta_samples,
                            double* beta_accept, int covariate_count, int directed,
                            double*** X, double* loglik_samples) {
  using kv::linalg::Matrix;
  const int g = node_count, d = dim, p = covariate_count;
  const int S = kv::samplers::stored_draw_count(iterations, burnin, interval);
  LatentData data{heads, tails, edge_count, g, d, p, directed == 1, X};
  // data.constant is a raw pointer into this vector, so the vector has to live as long as data is
  // used, and the pointer is set before the likelihood is built from data.
  const std::vector<const double*> constant = kv::samplers::constant_covariates(data);
  data.constant = constant.data();

  Matrix current(g, d), proposal(g, d);
  copy_dmatrix(Z, current.rows(), g, d);
  std::vector<double> beta_proposal = kv::linalg::dzeros(static_cast<std::size_t>(p));
  kv::samplers::CachedLikelihood likelihood(data);
  double loglik = likelihood.start(current.rows(), beta);

  kv::samplers::AcceptanceCounters accepted;
  const std::size_t block = static_cast<std::size_t>(g) * static_cast<std::size_t>(d);
  kv::samplers::PositionPrior prior(current.rows(), g, d, Z_prior_mean, Z_prior_sd);
  kv::host::InterruptPoller poll;
  kv::host::Progress progress(iterations);
  for (int k = 0; k < iterations; ++k) {
    poll.step(2.0 * g * g + 1.0);
    progress.tick(k);
    // Records whether the likelihood scored this proposal. An unchanged proposal can be accepted
    // without scoring, and then there is no new evaluation for accept_positions() to adopt.
    bool evaluated = false;
    if (prior.step(current.rows(), proposal.rows(), Z_proposal_sd, &loglik,
                   [&](double* const* z, const kv::samplers::ScoringLead& lead) {
                     // Happens with a zero proposal sd. The lead still has to run for the prior
                     // ratio; r then comes to 0 for finite values, and exp(0) = 1 beats any u
                     // below 1.
                     if (kv::samplers::same_positions(z, current.rows(), g, d)) {
                       lead();
                       return loglik;
                     }
                     evaluated = true;
                     return likelihood.with_positions(z, beta, lead);
                   }) == 1) {
      ++accepted.positions;
      // The prior has already swapped its densities, so the cached likelihood and current must
      // follow to the same accepted positions before the next update reads them.
      if (evaluated) likelihood.accept_positions();
      copy_dmatrix(proposal.rows(), current.rows(), g, d);
    }
    proposal.fill(0.0);

    evaluated = false;
    // With p = 0 nothing is scored, yet the uniform is still drawn and an accepted step still
    // counts in the acceptance total.
    if (kv::samplers::coefficient_step(
            beta, beta_proposal.data(), p, beta_proposal_sd, beta_prior_mean,
            beta_prior_sd, &loglik, [&](const double* b) {
              if (kv::samplers::same_bits(b, beta, static_cast<std::size_t>(p)))
                return loglik;
              evaluated = true;
              return likelihood.with_coefficients(current.rows(), b, {nullptr, nullptr});
            }) == 1) {
      ++accepted.coefficients;
      if (evaluated) likelihood.accept_coefficients();
    }

    // With burnin 100 and interval 10, iterations 100, 110, 120 are stored as s = 0, 1, 2, each
    // after its updates.
    if (k < burnin || (k - burnin) % interval != 0) continue;
    const int s = (k - burnin) / interval;
    // Drops the hit past the laid-out draws: with 1000 iterations, burnin 100 and interval 7, k =
    // 996 gives s = 128, but S is 128 and the last slot is 127.
    if (s >= S) continue;
    // Coefficients are stored as an S by p column-major table, so with S = 50, draw 3 of
    // coefficient 2 sits at 3 + 2 * 50 = 103. Positions instead take one block of g * d values per
    // draw.
    for (int j = 0; j < p; ++j)
      beta_samples[s + static_cast<std::size_t>(j) * S] = beta[j];
    loglik_samples[s] = loglik;
    kv::linalg::copy_to_column_major(current,
                                     Z_samples + static_cast<std::size_t>(s) * block);
    accepted.store(Z_accept, beta_accept, s, interval);
  }
  progress.finish();
}

KV_EXPORT void MCMC_latent_wrapper(
    int* heads, int* tails, int* edge_count, int* node_count, int* iterations,
    int* burnin, int* interval, int* dim, double* Z_prior_mean, double* Z_prior_sd,
    double* beta_prior_mean, double* beta_prior_sd, double* Z_init, double* Z_proposal_sd,
    double* Z_samples, double* Z_accept, double* beta, double* beta_proposal_sd,
    double* beta_samples, double* beta_accept, int* covariate_count, int* directed,
    double* X, double* loglik_samples) {
  kv::host::guarded("MCMC_latent_wrapper", [&] {
    using kv::linalg::Matrix;
    const int g = *node_count, d = *dim, p = *covariate_count;
    // Checked before the chain starts because the draw count and the thinning test both divide by
    // the interval.
    if (*interval < 1) throw kv::host::Error("'interval' must be at least 1");
    kv::samplers::check_sampler_input(heads, tails, *edge_count, g, d, p);
    // Declared ahead of the chain so that it stays in scope for every random draw made there.
    kv::host::RngScope rng;
    Matrix Z(g, d);
    kv::linalg::fill_from_column_major(Z, Z_init);
    kv::samplers::CovariateRows covariates(X, p, g);
    latent_chain(heads, tails, *edge_count, g, *iterations, *burnin, *interval, d,
                 *Z_prior_mean, *Z_prior_sd, *beta_prior_mean, *beta_prior_sd, Z.rows(),
                 *Z_proposal_sd, Z_samples, Z_accept, beta, *beta_proposal_sd,
                 beta_samples, beta_accept, p, *directed, covariates.tables(),
                 loglik_samples);
  });
}
