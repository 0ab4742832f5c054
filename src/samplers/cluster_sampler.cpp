// The latent position cluster sampler: Metropolis steps for positions and
// coefficients, Gibbs steps for memberships, proportions, variances and means,
// the thinned storage, and its host entry point.
#include <algorithm>
#include <cmath>

#include "distributions/distributions.h"
#include "samplers/cluster_model.h"
#include "samplers/samplers.h"

namespace kv::samplers {

namespace {

struct GibbsScratch {
  std::vector<int> sizes;
  std::vector<double> cumulative;
  linalg::Matrix centres;
  GibbsScratch(int groups, int dim)
      : sizes(linalg::izeros(static_cast<std::size_t>(groups))),
        cumulative(linalg::dzeros(static_cast<std::size_t>(groups))),
        centres(groups, dim) {}
};

// Memberships from the weights proportion_g * density_g, formed directly (not on a
// log scale); one uniform per node, in node order.
void draw_memberships(double* const* Z, int n, int d, int G, const double* proportions,
                      const double* mu, const double* sigma2, int* memberships,
                      std::vector<double>& cumulative) {
  for (int i = 0; i < n; ++i) {
    double c = 0.0;
    for (int g = 0; g < G; ++g) {
      const double w = proportions[g] * std::exp(distributions::spherical_log_density(
                                            d, G, g, mu, sigma2, Z[i]));
      c = c + w;
      cumulative[static_cast<std::size_t>(g)] = c;
    }
    const double u = host::uniform_draw(0.0, 1.0);
    const double total = cumulative[static_cast<std::size_t>(G - 1)];
    int chosen = G;
    for (int g = 0; g < G; ++g)
      if (!(u > cumulative[static_cast<std::size_t>(g)] / total)) {
        chosen = g + 1;
        break;
      }
    memberships[i] = chosen;
  }
}

// Variances from the members' squared deviations about the current means; a
// component of at most two members shares the new variances' sum over G - 1. With
// a single component, or when no component drew a new variance, that share is
// undefined (it would be 0 and the next log target NaN), so every component keeps
// its variance.
void draw_variances(double* const* Z, int n, int d, int G, const int* memberships,
                    const std::vector<int>& sizes, const double* mu, double* sigma2,
                    double prior_scale, double prior_df) {
  double total = 0.0;
  bool drawn = false;
  for (int g = 0; g < G; ++g) {
    const int size = sizes[static_cast<std::size_t>(g)];
    if (size <= 2) continue;
    double ss = 0.0;
    for (int j = 0; j < n; ++j) {
      if (memberships[j] != g + 1) continue;
      for (int k = 0; k < d; ++k) {
        const double diff = Z[j][k] - mu[g + k * G];
        ss = ss + diff * diff;
      }
    }
    sigma2[g] = (ss / d + prior_scale) / host::chisq_draw(size + prior_df);
    total = total + sigma2[g];
    drawn = true;
  }
  if (G < 2 || !drawn) return;
  for (int g = 0; g < G; ++g)
    if (sizes[static_cast<std::size_t>(g)] <= 2) sigma2[g] = total / (G - 1);
}

void draw_means(int d, int G, const std::vector<int>& sizes,
                const linalg::Matrix& centres, const double* sigma2, double prior_var,
                double* mu) {
  for (int g = 0; g < G; ++g) {
    const int size = sizes[static_cast<std::size_t>(g)];
    const double s2 = sigma2[g];
    const double v = s2 / (size + s2 / prior_var);
    for (int k = 0; k < d; ++k)
      mu[g + k * G] =
          host::normal_draw(size * centres[g][k] / (size + 1 / prior_var), std::sqrt(v));
  }
}

}  // namespace

}  // namespace kv::samplers

KV_EXPORT void latent_chain2(
    int* heads, int* tails, int edge_count, int node_count, int iterations, int burnin,
    int interval, int dim, double Z_prior_mean, double Z_prior_sd, double beta_prior_mean,
    double beta_prior_sd, double** Z_init, double Z_proposal_var, double* Z_samples,
    double* Z_accept, double* beta, double beta_proposal_sd, double* beta_samples,
    double* beta_accept, int covariate_count, int directed, double*** X,
    double* loglik_samples, int group_count, double* proportions, double* mu,
    double* sigma2, int* memberships, int* membership_samples, double* mu_samples,
    double* var_samples, double var_prior_scale, double mu_prior_var,
    double dirichlet_prior, double var_prior_df, int unused_int, double unused_double) {
  // The position prior is the mixture; the plain sampler's prior arguments and the
  // two trailing ones keep their slots only.
  (void)Z_prior_mean;
  (void)Z_prior_sd;
  (void)unused_int;
  (void)unused_double;
  namespace ks = kv::samplers;
  using kv::linalg::Matrix;
  const int n = node_count, d = dim, p = covariate_count, G = group_count;
  const int S = ks::stored_draw_count(iterations, burnin, interval);
  ks::LatentData data{heads, tails, edge_count, n, d, p, directed == 1, X};
  const std::vector<const double*> constant = ks::constant_covariates(data);
  data.constant = constant.data();
  ks::ClusterParams cluster{mu, sigma2, memberships, G};

  Matrix current(n, d), Z_new(n, d), aligned(n, d);
  copy_dmatrix(Z_init, current.rows(), n, d);
  std::vector<double> beta_proposal = kv::linalg::dzeros(static_cast<std::size_t>(p) + 1);
  ks::GibbsScratch scratch(G, d);
  ks::AlignmentWork alignment(n, d);
  ks::PairPredictors predictors(data, beta);
  ks::ClusterScratch likelihood_scratch;

  double loglik = 0.0;
  kv::samplers::AcceptanceCounters accepted;
  const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(d);
  kv::host::InterruptPoller poll;
  kv::host::Progress progress(iterations);
  for (int k = 0; k < iterations; ++k) {
    const int t = k - burnin;
    poll.step(3.0 * n * n * (d + 1) + static_cast<double>(n) * G * d + 1.0);
    progress.tick(k);

    loglik = ks::cluster_loglik(data, current.rows(), beta, cluster, &predictors,
                                &likelihood_scratch);
    // Forming the next proposal ahead doubles the proposals' serial work, which pays
    // only while workers score the current one.
    const auto sweep = kv::host::thread_count() > 1 ? ks::cluster_position_sweep_ahead
                                                    : ks::cluster_position_sweep;
    if (sweep(data, current.rows(), Z_proposal_var, Z_new.rows(), beta, cluster, &loglik,
              Z_init, alignment.storage(), aligned.rows(), &predictors, &poll,
              &likelihood_scratch) == 1)
      ++accepted.positions;
    // The sweep leaves loglik at the value of the positions it kept (the start's value
    // if it kept none), and nothing else has moved: scoring them again would give
    // the same bits.
    if (ks::cluster_coefficient_step(data, current.rows(), cluster, beta_prior_mean,
                                     beta_prior_sd, &loglik, beta, beta_proposal_sd,
                                     beta_proposal.data(), &likelihood_scratch) == 1) {
      ++accepted.coefficients;
      predictors.rebuild(data, beta);
    }

    ks::draw_memberships(current.rows(), n, d, G, proportions, mu, sigma2, memberships,
                         scratch.cumulative);
    std::fill(scratch.sizes.begin(), scratch.sizes.end(), 0);
    for (int j = 0; j < n; ++j)
      ++scratch.sizes[static_cast<std::size_t>(memberships[j] - 1)];
    for (int g = 0; g < G; ++g)
      proportions[g] = scratch.sizes[static_cast<std::size_t>(g)] + dirichlet_prior;
    rdirich(G, proportions);
    scratch.centres.fill(0.0);
    for (int j = 0; j < n; ++j) {
      const int g = memberships[j] - 1;
      const int size = scratch.sizes[static_cast<std::size_t>(g)];
      for (int m = 0; m < d; ++m)
        scratch.centres[g][m] = scratch.centres[g][m] + current[j][m] / size;
    }
    ks::draw_variances(current.rows(), n, d, G, memberships, scratch.sizes, mu, sigma2,
                       var_prior_scale, var_prior_df);
    ks::draw_means(d, G, scratch.sizes, scratch.centres, sigma2, mu_prior_var, mu);

    if (t < 0 || t % interval != 0) continue;
    const int s = t / interval;
    // A schedule whose T - B is not a multiple of I would store one draw more than
    // the outputs hold; that draw is dropped.
    if (s >= S) continue;
    const std::size_t su = static_cast<std::size_t>(s), Su = static_cast<std::size_t>(S);
    for (int j = 0; j <= p; ++j) beta_samples[su + j * Su] = beta[j];
    loglik_samples[s] = loglik;
    kv::linalg::copy_to_column_major(current, Z_samples + su * block);
    accepted.store(Z_accept, beta_accept, s, interval);
    for (int i = 0; i < n; ++i) membership_samples[su + i * Su] = memberships[i];
    for (int g = 0; g < G; ++g) {
      for (int m = 0; m < d; ++m)
        mu_samples[su + m * Su + static_cast<std::size_t>(g) * Su * d] = mu[g + m * G];
      var_samples[su + g * Su] = sigma2[g];
    }
  }
  progress.finish();
}

KV_EXPORT void MCMC_latent2_wrapper(
    int* heads, int* tails, int* edge_count, int* node_count, int* iterations,
    int* burnin, int* interval, int* dim, double* Z_prior_mean, double* Z_prior_sd,
    double* beta_prior_mean, double* beta_prior_sd, double* Z_init,
    double* Z_proposal_var, double* Z_samples, double* Z_accept, double* beta,
    double* beta_proposal_sd, double* beta_samples, double* beta_accept,
    int* covariate_count, int* directed, double* X, double* loglik_samples,
    int* group_count, double* proportions, double* mu, double* sigma2, int* memberships,
    int* membership_samples, double* mu_samples, double* var_samples,
    double* var_prior_scale, double* mu_prior_var, double* dirichlet_prior,
    double* var_prior_df, int* unused_int, double* unused_double) {
  kv::host::guarded("MCMC_latent2_wrapper", [&] {
    using kv::linalg::Matrix;
    const int n = *node_count, d = *dim, p = *covariate_count;
    if (*interval < 1) throw kv::host::Error("'interval' must be at least 1");
    if (*group_count < 1) throw kv::host::Error("'group_count' must be at least 1");
    kv::samplers::check_sampler_input(heads, tails, *edge_count, n, d, p);
    kv::samplers::check_memberships(memberships, n, *group_count);
    kv::host::RngScope rng;
    Matrix Z(n, d);
    kv::linalg::fill_from_column_major(Z, Z_init);
    kv::samplers::CovariateRows covariates(X, p, n);
    latent_chain2(heads, tails, *edge_count, n, *iterations, *burnin, *interval, d,
                  *Z_prior_mean, *Z_prior_sd, *beta_prior_mean, *beta_prior_sd, Z.rows(),
                  *Z_proposal_var, Z_samples, Z_accept, beta, *beta_proposal_sd,
                  beta_samples, beta_accept, p, *directed, covariates.tables(),
                  loglik_samples, *group_count, proportions, mu, sigma2, memberships,
                  membership_samples, mu_samples, var_samples, *var_prior_scale,
                  *mu_prior_var, *dirichlet_prior, *var_prior_df, *unused_int,
                  *unused_double);
  });
}
