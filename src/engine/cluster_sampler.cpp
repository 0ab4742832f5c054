// The node-wise sampler of the latent position cluster model: per iteration a sweep
// of single-node random-walk proposals under the mixture prior, a joint coefficient
// proposal, the mixture's Gibbs steps and a ridge move. Proposal scales adapt in
// burn-in only; stored positions and component means share one Procrustes map onto
// the state at the end of burn-in. The moves are in cluster_chain.h.
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/cluster.h"
#include "engine/cluster_chain.h"
#include "engine/engine.h"
#include "engine/model.h"
#include "engine/run.h"
#include "linalg/linalg.h"
#include "samplers/cluster_model.h"
#include "samplers/samplers.h"

namespace kv::engine {

namespace {

// Aligns each stored configuration onto one reference with procr_transform2 and maps
// the component means by the same translation and rotation, so positions and means
// stay comparable across draws. A configuration that cannot be rotated is translated
// only, its means with it.
class DrawAligner {
 public:
  DrawAligner(int node_count, int dim, int group_count)
      : n_(node_count),
        d_(dim),
        G_(group_count),
        reference_(node_count, dim),
        work_(node_count, dim),
        aligned_(node_count, dim),
        storage_(node_count, dim),
        centre_(linalg::dzeros(static_cast<std::size_t>(dim))) {}

  linalg::Matrix& reference() { return reference_; }

  // Z's aligned coordinates column-major into z_out (n x d) and the means' into
  // mu_out at mu_out[g * mu_group_stride + k * mu_dim_stride].
  void store(const linalg::Matrix& Z, const double* means, double* z_out, double* mu_out,
             std::size_t mu_dim_stride, std::size_t mu_group_stride) {
    std::copy(Z.data(), Z.data() + static_cast<std::size_t>(n_) * d_, work_.data());
    const samplers::AlignmentStorage& w = storage_.storage();
    const bool rotated =
        procr_transform2(work_.rows(), reference_.rows(), n_, d_, aligned_.rows(),
                         w.cross, w.Zt, w.Z_ref_t, w.root, w.root_inverse, w.result_t,
                         w.eigenvectors, w.root_values, w.eigenvectors_t, w.mean_Z,
                         w.mean_ref, w.eigenvalues, w.product, w.unused_gg, w.unused_gd,
                         w.A_Z_ref_t, w.At_J) == 0;
    linalg::copy_to_column_major(rotated ? aligned_ : work_, z_out);
    // procr_transform2 leaves the translation in mean_Z - mean_ref and the rotation
    // in At_J (aligned row = At_J times translated row).
    for (int g = 0; g < G_; ++g) {
      for (int m = 0; m < d_; ++m)
        centre_[static_cast<std::size_t>(m)] =
            means[g + m * G_] - (w.mean_Z[m] - w.mean_ref[m]);
      for (int k = 0; k < d_; ++k) {
        double value = centre_[static_cast<std::size_t>(k)];
        if (rotated) {
          value = 0.0;
          for (int m = 0; m < d_; ++m)
            value = value + w.At_J[k][m] * centre_[static_cast<std::size_t>(m)];
        }
        mu_out[static_cast<std::size_t>(g) * mu_group_stride + k * mu_dim_stride] = value;
      }
    }
  }

 private:
  int n_, d_, G_;
  linalg::Matrix reference_, work_, aligned_;
  samplers::AlignmentWork storage_;
  std::vector<double> centre_;
};

}  // namespace

}  // namespace kv::engine

KV_EXPORT void nodewise_lpcm_wrapper(
    int* heads, int* tails, int* edge_count, int* node_count, int* directed,
    int* masked_heads, int* masked_tails, int* masked_count, int* dim,
    int* covariate_count, double* X, int* intercept, int* group_count, int* iterations,
    int* burnin, int* interval, double* mixture_prior, double* beta_prior_mean,
    double* beta_prior_sd, double* Z, double* coefficients, int* memberships,
    double* weights, double* means, double* variances, double* z_scales, double* scales,
    int* ridge, double* Z_samples, double* beta_samples, int* membership_samples,
    double* mu_samples, double* var_samples, double* loglik_samples,
    double* logpost_samples, double* Z_accept, double* beta_accept, double* node_accept,
    double* acceptance, double* Z_reference) {
  kv::host::guarded("nodewise_lpcm_wrapper", [&] {
    using namespace kv::engine;
    const int n = *node_count, d = *dim, p = *covariate_count, G = *group_count;
    const bool has_intercept = *intercept != 0;
    const int q = p + (has_intercept ? 1 : 0);
    const int T = *iterations, B = *burnin, I = *interval;
    if (n < 1 || d < 1 || p < 0 || G < 1 || T < 1 || B < 0 || I < 1 || T <= B ||
        (T - B) % I != 0)
      throw kv::host::Error("invalid sizes or schedule");
    for (int i = 0; i < n; ++i)
      if (memberships[i] < 1 || memberships[i] > G)
        throw kv::host::Error("memberships must lie between 1 and group_count");
    const MixturePrior prior{mixture_prior[0], mixture_prior[1], mixture_prior[2],
                             mixture_prior[3]};
    if (!(prior.concentration > 0.0 && prior.mean_var > 0.0 && prior.var_df > 0.0 &&
          prior.var_scale > 0.0))
      throw kv::host::Error("every mixture hyperparameter must be positive");
    const std::size_t S = static_cast<std::size_t>((T - B) / I);
    const std::size_t block = static_cast<std::size_t>(n) * static_cast<std::size_t>(d);

    NodewiseNetwork network(n, *directed != 0, heads, tails, *edge_count, masked_heads,
                            masked_tails, *masked_count);
    NodewiseLikelihood likelihood(network, d, DyadCovariates{p, X});
    ClusterChain chain(likelihood, d, has_intercept, coefficients, q,
                       Mixture{n, d, G, memberships, weights, means, variances}, prior,
                       CoefficientPrior{*beta_prior_mean, *beta_prior_sd}, z_scales,
                       scales[0], scales[1]);
    kv::linalg::Matrix& positions = chain.positions();
    kv::linalg::fill_from_column_major(positions, Z);
    chain.start();
    const bool use_ridge = *ridge != 0 && has_intercept && n > 1;
    if (use_ridge) chain.measure_ridge_shift(false);
    DrawAligner aligner(n, d, G);
    if (B == 0)
      std::copy(positions.data(), positions.data() + block, aligner.reference().data());

    NodewiseAcceptance accepted(n);
    kv::host::RngScope rng;
    kv::host::InterruptPoller poller;
    kv::host::Progress progress(T);
    const double work_per_iteration = static_cast<double>(n) * n * (d + 2) +
                                      static_cast<double>(network.tie_count()) +
                                      static_cast<double>(n) * G * d;
    std::size_t s = 0;
    for (int t = 1; t <= T; ++t) {
      const bool adapt = t <= B;
      for (int i = 0; i < n; ++i) accepted.node(i, chain.node_step(i, adapt));
      if (q > 0) accepted.coefficients(chain.coefficient_step(adapt));
      chain.mixture_steps();
      if (use_ridge) {
        if (adapt && t % kShiftMeasureInterval == 0) chain.measure_ridge_shift(2 * t > B);
        accepted.ridge(chain.ridge_step(adapt));
      }
      if (t == B) {
        std::copy(positions.data(), positions.data() + block, aligner.reference().data());
        accepted.start_kept();
      }
      if (t > B && (t - B) % I == 0) {
        const Mixture& m = chain.mixture();
        // Stored means are draws x dimensions x components.
        aligner.store(positions, m.means, Z_samples + s * block, mu_samples + s, S,
                      S * d);
        for (int k = 0; k < q; ++k) beta_samples[k * S + s] = chain.coefficients()[k];
        for (int i = 0; i < n; ++i) membership_samples[i * S + s] = m.memberships[i];
        for (int g = 0; g < G; ++g) var_samples[g * S + s] = m.variances[g];
        loglik_samples[s] = chain.loglik();
        logpost_samples[s] = chain.log_posterior();
        accepted.store(Z_accept + s, beta_accept + s, I);
        ++s;
      }
      poller.step(work_per_iteration);
      progress.tick(t);
    }
    progress.finish();
    accepted.finish(node_accept, acceptance, T - B);
    kv::linalg::copy_to_column_major(positions, Z);
    std::copy(chain.coefficients().begin(), chain.coefficients().end(), coefficients);
    for (int i = 0; i < n; ++i) z_scales[i] = chain.node_scale(i);
    scales[0] = chain.coefficient_scale();
    scales[1] = chain.ridge_scale();
    scales[2] = chain.ridge_shift();
    kv::linalg::copy_to_column_major(aligner.reference(), Z_reference);
  });
}
