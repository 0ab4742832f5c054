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

// The mixture's hyperparameters, each positive.
MixturePrior read_mixture_prior(const double* values) {
  const MixturePrior prior{values[0], values[1], values[2], values[3]};
  if (!(prior.concentration > 0.0 && prior.mean_var > 0.0 && prior.var_df > 0.0 &&
        prior.var_scale > 0.0))
    throw host::Error("every mixture hyperparameter must be positive");
  return prior;
}

// Throws unless every membership lies in 1, ..., G.
void check_memberships(const int* memberships, int n, int G) {
  for (int i = 0; i < n; ++i)
    if (memberships[i] < 1 || memberships[i] > G)
      throw host::Error("memberships must lie between 1 and group_count");
}

// The caller's arrays for the kept draws, S per value: positions S x n x d, means
// S x d x G, memberships S x n, variances S x G.
struct ClusterDraws {
  double *Z, *beta;
  int* memberships;
  double *mu, *variances, *loglik, *logpost, *Z_accept, *beta_accept;
  double* residual_sd = nullptr;  // the normal family's s per draw
};

// The order of the moves in an iteration, the adaptation of burn-in and the kept
// draws.
struct ClusterRun {
  const Schedule& s;
  int G;
  ClusterChain& chain;
  bool use_ridge, use_reflection, use_jump, use_components;
  NodewiseAcceptance& accepted;
  DrawAligner& aligner;
  ClusterDraws out;
  // The normal family and its precision's gamma prior (null for the other families).
  Family* residual = nullptr;
  double residual_shape = 1.0, residual_rate = 1.0;
  // Accepted component moves over the kept iterations.
  long long components_accepted = 0;

  // The ridge move, its shift factor measured every kShiftMeasureInterval
  // iterations of burn-in (averaged over the second half).
  void ridge(int t, bool adapt) {
    if (!use_ridge) return;
    if (adapt && t % kShiftMeasureInterval == 0)
      chain.measure_ridge_shift(2 * t > s.burnin);
    accepted.ridge(chain.ridge_step(adapt));
  }

  // The state as the reference the stored positions and means are aligned onto.
  void set_reference() {
    const linalg::Matrix& Z = chain.positions();
    std::copy(Z.data(), Z.data() + static_cast<std::size_t>(s.n) * s.d,
              aligner.reference().data());
  }

  // Draw number `at` of the chain's state, and the acceptance rates since the
  // previous one.
  void store(std::size_t at) {
    const std::size_t S = static_cast<std::size_t>(s.draws);
    const std::size_t block =
        static_cast<std::size_t>(s.n) * static_cast<std::size_t>(s.d);
    const Mixture& m = chain.mixture();
    // Stored means are draws x dimensions x components.
    aligner.store(chain.positions(), m.means, out.Z + at * block, out.mu + at, S,
                  S * s.d);
    for (int k = 0; k < s.q; ++k) out.beta[k * S + at] = chain.coefficients()[k];
    for (int i = 0; i < s.n; ++i) out.memberships[i * S + at] = m.memberships[i];
    for (int g = 0; g < G; ++g) out.variances[g * S + at] = m.variances[g];
    out.loglik[at] = chain.loglik();
    if (residual != nullptr) out.residual_sd[at] = 1.0 / std::sqrt(residual->precision);
    out.logpost[at] = chain.log_posterior();
    accepted.store(out.Z_accept + at, out.beta_accept + at, s.interval);
  }

  // Iteration t (from 1) of the chain, its draw stored when t is kept.
  void iterate(int t, std::size_t& stored) {
    const bool adapt = t <= s.burnin;
    // A node's move costs O(n); the sweep polls between nodes.
    host::InterruptPoller poll;
    for (int i = 0; i < s.n; ++i) {
      poll.step(static_cast<double>(s.n) * (s.d + 2));
      accepted.node(i, chain.node_step(i, adapt));
    }
    if (s.q > 0) accepted.coefficients(chain.coefficient_step(adapt));
    chain.mixture_steps();
    if (residual != nullptr)
      chain.residual_step(*residual, residual_shape, residual_rate);
    ridge(t, adapt);
    if (use_components)
      for (int g = 0; g < G; ++g) {
        const int moved = (chain.component_shift_step(g, adapt) ? 1 : 0) +
                          (chain.component_spread_step(g, adapt) ? 1 : 0);
        if (!adapt) components_accepted += moved;
      }
    if (use_reflection) accepted.reflection(chain.reflection_step());
    if (use_jump) accepted.jump(chain.jump_step());
    if (t == s.burnin) {
      set_reference();
      accepted.start_kept();
    }
    if (t > s.burnin && (t - s.burnin) % s.interval == 0) store(stored++);
  }
};

// The final state and proposal scales into the caller's start arrays, and the
// reference of the alignment.
void write_state(ClusterChain& chain, DrawAligner& aligner, int n, double* Z,
                 double* coefficients, double* z_scales, double* scales,
                 double* Z_reference) {
  linalg::copy_to_column_major(chain.positions(), Z);
  std::copy(chain.coefficients().begin(), chain.coefficients().end(), coefficients);
  for (int i = 0; i < n; ++i) z_scales[i] = chain.node_scale(i);
  scales[0] = chain.coefficient_scale();
  scales[1] = chain.ridge_scale();
  scales[2] = chain.ridge_shift();
  linalg::copy_to_column_major(aligner.reference(), Z_reference);
}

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
    double* acceptance, double* Z_reference, double* family_spec, double* tie_values,
    double* residual_samples) {
  kv::host::guarded("nodewise_lpcm_wrapper", [&] {
    kv::host::select_kernel();
    using namespace kv::engine;
    const int G = *group_count;
    if (G < 1) throw kv::host::Error("invalid sizes or schedule");
    const Schedule s = read_schedule(*node_count, *dim, *covariate_count, *intercept != 0,
                                     *iterations, *burnin, *interval);
    check_memberships(memberships, s.n, G);
    const MixturePrior prior = read_mixture_prior(mixture_prior);

    Family family = Family::of(family_spec[0], family_spec[1], family_spec[2]);
    NodewiseNetwork network(s.n, *directed != 0, heads, tails, *edge_count, masked_heads,
                            masked_tails, *masked_count,
                            family.is_bernoulli() ? nullptr : tie_values, &family);
    NodewiseLikelihood likelihood(
        network, s.d, DyadCovariates{s.p, X, offset_block(family_spec, X, s)});
    ClusterChain chain(likelihood, s.d, s.has_intercept, coefficients, s.q,
                       Mixture{s.n, s.d, G, memberships, weights, means, variances},
                       prior, CoefficientPrior{*beta_prior_mean, *beta_prior_sd},
                       z_scales, scales[0], scales[1]);
    kv::linalg::fill_from_column_major(chain.positions(), Z);
    chain.start();
    // Bit 1 of `ridge` the ridge move, bit 2 the group reflection, bit 3 the group
    // jump, bit 4 the component moves.
    const bool use_ridge = (*ridge & 1) != 0 && s.has_intercept && s.n > 1;
    const bool use_reflection = (*ridge & 2) != 0 && s.n > 2;
    const bool use_jump = (*ridge & 4) != 0 && s.n > 3;
    const bool use_components = (*ridge & 8) != 0;
    if (use_ridge) chain.measure_ridge_shift(false);
    DrawAligner aligner(s.n, s.d, G);
    NodewiseAcceptance accepted(s.n);
    ClusterRun run{
        s,
        G,
        chain,
        use_ridge,
        use_reflection,
        use_jump,
        use_components,
        accepted,
        aligner,
        ClusterDraws{Z_samples, beta_samples, membership_samples, mu_samples, var_samples,
                     loglik_samples, logpost_samples, Z_accept, beta_accept}};
    if (family.kind == FamilyKind::normal) {
      run.residual = &family;
      run.out.residual_sd = residual_samples;
      run.residual_shape = family_spec[3];
      run.residual_rate = family_spec[4];
    }
    if (s.burnin == 0) run.set_reference();

    kv::host::RngScope rng;
    const double work_per_iteration = static_cast<double>(s.n) * s.n * (s.d + 2) +
                                      static_cast<double>(network.tie_count()) +
                                      static_cast<double>(s.n) * G * s.d;
    std::size_t stored = 0;
    run_iterations(s.iterations, work_per_iteration,
                   [&](int t) { run.iterate(t, stored); });
    accepted.finish(node_accept, acceptance, s.iterations - s.burnin);
    acceptance[3] = accepted.reflection_fraction(s.iterations - s.burnin);
    acceptance[4] = accepted.jump_fraction(s.iterations - s.burnin);
    acceptance[5] = static_cast<double>(run.components_accepted) /
                    (2.0 * G * static_cast<double>(s.iterations - s.burnin));
    write_state(chain, aligner, s.n, Z, coefficients, z_scales, scales, Z_reference);
  });
}
