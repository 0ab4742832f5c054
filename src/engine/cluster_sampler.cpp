// The node-wise sampler of the latent position cluster model: per iteration a sweep
// of single-node random-walk proposals under the mixture prior, a joint coefficient
// proposal, the mixture's Gibbs steps and a ridge move. Proposal scales adapt in
// burn-in only; stored positions and component means share one Procrustes map onto
// the state at the end of burn-in.
#include <algorithm>
#include <cmath>
#include <memory>

#include "linalg/linalg.h"
#include "samplers/cluster_model.h"
#include "engine/cluster.h"
#include "engine/model.h"
#include "engine/engine.h"
#include "samplers/samplers.h"

namespace kv::engine {

namespace {

// Root mean square distance of the positions from their centroid: translation
// invariant and homogeneous of degree 1, so a shift proportional to it keeps the
// ridge move reversible. O(n d).
double spread(const linalg::Matrix& Z) {
  const int n = Z.nrow(), d = Z.ncol();
  double squares = 0.0;
  for (int m = 0; m < d; ++m) {
    double centroid = 0.0;
    for (int i = 0; i < n; ++i) centroid = centroid + Z[i][m];
    centroid = centroid / n;
    for (int i = 0; i < n; ++i)
      squares = squares + (Z[i][m] - centroid) * (Z[i][m] - centroid);
  }
  return std::sqrt(squares / n);
}

struct CoefficientPrior {
  double mean;
  double sd;
};

// Positions, coefficients (the intercept first when there is one), the mixture, and
// the tie log-likelihood of the current state.
class ClusterChain {
 public:
  ClusterChain(NodewiseLikelihood& likelihood, int dim, bool has_intercept,
               const double* coefficients, int coefficient_count, Mixture mixture,
               MixturePrior mixture_prior, CoefficientPrior coefficient_prior,
               const double* z_scales, double coefficient_scale, double ridge_scale)
      : likelihood_(likelihood),
        n_(mixture.node_count),
        d_(dim),
        has_intercept_(has_intercept),
        Z_(n_, d_),
        scaled_(n_, d_),
        theta_(coefficients, coefficients + coefficient_count),
        theta_proposal_(theta_.size()),
        z_new_(linalg::dzeros(static_cast<std::size_t>(d_))),
        mixture_(mixture),
        mixture_prior_(mixture_prior),
        coefficient_prior_(coefficient_prior),
        gibbs_(d_, mixture.group_count),
        means_proposal_(static_cast<std::size_t>(mixture.group_count) * d_),
        variances_proposal_(static_cast<std::size_t>(mixture.group_count)),
        coefficient_scale_(coefficient_scale, kCoefficientTarget),
        ridge_scale_(ridge_scale, kRidgeTarget) {
    node_scales_.reserve(static_cast<std::size_t>(n_));
    for (int i = 0; i < n_; ++i) node_scales_.emplace_back(z_scales[i], kNodeTarget);
  }

  linalg::Matrix& positions() { return Z_; }
  const std::vector<double>& coefficients() const { return theta_; }
  const Mixture& mixture() const { return mixture_; }
  double loglik() const { return loglik_; }
  double node_scale(int i) const {
    return node_scales_[static_cast<std::size_t>(i)].scale();
  }
  double coefficient_scale() const { return coefficient_scale_.scale(); }
  double ridge_scale() const { return ridge_scale_.scale(); }
  double ridge_shift() const { return ridge_shift_.value(); }

  // Sets the likelihood to the current coefficients and evaluates it; builds the
  // dyad-term cache when it fits in memory.
  void start() {
    likelihood_.set_coefficients(intercept_of(theta_), slopes_of(theta_));
    loglik_ = likelihood_.full(Z_.rows());
    if (NodewiseTermCache::fits(n_))
      cache_ = std::make_unique<NodewiseTermCache>(likelihood_, Z_.rows());
  }

  // A random-walk proposal for node i under its component's density: d normals, then
  // one uniform. O(n d).
  bool node_step(int i, bool adapt) {
    AdaptiveScale& scale = node_scales_[static_cast<std::size_t>(i)];
    const double sd = scale.scale();
    for (int m = 0; m < d_; ++m)
      z_new_[static_cast<std::size_t>(m)] = Z_[i][m] + host::normal_draw(0.0, sd);
    const double delta = cache_ ? cache_->node_delta(Z_.rows(), i, z_new_.data())
                                : likelihood_.node_delta(Z_.rows(), i, z_new_.data());
    const int g = mixture_.memberships[i] - 1;
    const int G = mixture_.group_count;
    double old_ss = 0.0, new_ss = 0.0;
    for (int m = 0; m < d_; ++m) {
      const double centre = mixture_.means[g + m * G];
      const double a = Z_[i][m] - centre,
                   b = z_new_[static_cast<std::size_t>(m)] - centre;
      old_ss = old_ss + a * a;
      new_ss = new_ss + b * b;
    }
    const double log_ratio = delta - (new_ss - old_ss) / (2.0 * mixture_.variances[g]);
    const double u = host::uniform_draw(0.0, 1.0);
    if (adapt) scale.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    for (int m = 0; m < d_; ++m) Z_[i][m] = z_new_[static_cast<std::size_t>(m)];
    if (cache_) cache_->accept_node(i);
    loglik_ = loglik_ + delta;
    return true;
  }

  // All coefficients jointly: one normal each, then one uniform. O(n^2 (d + p)).
  bool coefficient_step(bool adapt) {
    const double sd = coefficient_scale_.scale();
    for (std::size_t k = 0; k < theta_.size(); ++k)
      theta_proposal_[k] = theta_[k] + host::normal_draw(0.0, sd);
    const double a = intercept_of(theta_proposal_);
    const double* b = slopes_of(theta_proposal_);
    const double proposed = cache_ ? cache_->propose(Z_.rows(), a, b)
                                   : likelihood_.full_with(Z_.rows(), a, b);
    const double log_ratio =
        (proposed - loglik_) +
        (coefficient_log_prior(theta_proposal_) - coefficient_log_prior(theta_));
    const double u = host::uniform_draw(0.0, 1.0);
    if (adapt) coefficient_scale_.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    theta_.swap(theta_proposal_);
    if (cache_) cache_->accept_proposal();
    likelihood_.set_coefficients(intercept_of(theta_), slopes_of(theta_));
    loglik_ = proposed;
    return true;
  }

  // Memberships, weights, means, variances, each from its full conditional.
  void mixture_steps() {
    const double* z = Z_.data();
    gibbs_.draw_memberships(z, mixture_);
    gibbs_.draw_weights(mixture_, mixture_prior_);
    gibbs_.draw_means(z, mixture_, mixture_prior_);
    gibbs_.draw_variances(z, mixture_, mixture_prior_);
  }

  // One measurement of the ridge move's shift factor: the p (1 - p)-weighted mean
  // distance of the dyads over the spread, so the shift follows the dyads near the
  // tie threshold. With `average`, the factor is the mean of the measurements so far.
  void measure_ridge_shift(bool average) {
    ridge_shift_.measure(likelihood_.weighted_mean_distance(Z_.rows()) / spread(Z_),
                         average);
  }

  // The ridge where wider positions and a larger intercept explain the ties alike:
  // positions and means scaled by c = exp(e), variances by c^2, the intercept shifted
  // by (c - 1) shift spread(Z); the Jacobian is c^(n d + G d + 2 G). One normal, then
  // one uniform. O(n^2 d).
  bool ridge_step(bool adapt) {
    const int G = mixture_.group_count;
    const double e = host::normal_draw(0.0, ridge_scale_.scale());
    const double c = std::exp(e);
    for (int i = 0; i < n_; ++i)
      for (int m = 0; m < d_; ++m) scaled_[i][m] = c * Z_[i][m];
    for (std::size_t j = 0; j < means_proposal_.size(); ++j)
      means_proposal_[j] = c * mixture_.means[j];
    for (int g = 0; g < G; ++g)
      variances_proposal_[static_cast<std::size_t>(g)] = (c * c) * mixture_.variances[g];
    Mixture proposal = mixture_;
    proposal.means = means_proposal_.data();
    proposal.variances = variances_proposal_.data();
    const double old_intercept = theta_[0];
    const double new_intercept =
        old_intercept + ((c - 1.0) * ridge_shift_.value()) * spread(Z_);
    const double proposed =
        cache_ ? cache_->propose(scaled_.rows(), new_intercept, nullptr)
               : likelihood_.full_at_intercept(scaled_.rows(), new_intercept);
    const double jacobian = (static_cast<double>(n_ + G) * d_ + 2.0 * G) * e;
    const double log_ratio =
        (proposed - loglik_) +
        (mixture_log_prior(scaled_.data(), proposal, mixture_prior_) -
         mixture_log_prior(Z_.data(), mixture_, mixture_prior_)) +
        (host::normal_log_density(new_intercept, coefficient_prior_.mean,
                                  coefficient_prior_.sd) -
         host::normal_log_density(old_intercept, coefficient_prior_.mean,
                                  coefficient_prior_.sd)) +
        jacobian;
    const double u = host::uniform_draw(0.0, 1.0);
    if (adapt) ridge_scale_.adapt(acceptance_probability(log_ratio));
    if (!(std::log(u) < log_ratio)) return false;
    std::swap(Z_, scaled_);
    std::copy(means_proposal_.begin(), means_proposal_.end(), mixture_.means);
    std::copy(variances_proposal_.begin(), variances_proposal_.end(), mixture_.variances);
    theta_[0] = new_intercept;
    if (cache_) cache_->accept_proposal();
    likelihood_.set_coefficients(intercept_of(theta_), slopes_of(theta_));
    loglik_ = proposed;
    return true;
  }

  // Tie log-likelihood plus the log priors of every parameter, constants included.
  double log_posterior() const {
    return (loglik_ + mixture_log_prior(Z_.data(), mixture_, mixture_prior_)) +
           coefficient_log_prior(theta_);
  }

 private:
  double intercept_of(const std::vector<double>& t) const {
    return has_intercept_ ? t[0] : 0.0;
  }
  const double* slopes_of(const std::vector<double>& t) const {
    return t.data() + (has_intercept_ ? 1 : 0);
  }
  double coefficient_log_prior(const std::vector<double>& t) const {
    double sum = 0.0;
    for (double value : t)
      sum = sum + host::normal_log_density(value, coefficient_prior_.mean,
                                           coefficient_prior_.sd);
    return sum;
  }

  NodewiseLikelihood& likelihood_;
  std::unique_ptr<NodewiseTermCache> cache_;
  int n_, d_;
  bool has_intercept_;
  linalg::Matrix Z_, scaled_;
  std::vector<double> theta_, theta_proposal_, z_new_;
  Mixture mixture_;
  MixturePrior mixture_prior_;
  CoefficientPrior coefficient_prior_;
  MixtureGibbs gibbs_;
  std::vector<double> means_proposal_, variances_proposal_;
  std::vector<AdaptiveScale> node_scales_;
  AdaptiveScale coefficient_scale_, ridge_scale_;
  double loglik_ = 0.0;
  RidgeShift ridge_shift_;
};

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

void NodewiseAcceptance::start_kept() {
  std::fill(per_node_.begin(), per_node_.end(), 0);
  nodes_since_store_ = coefficients_since_store_ = ridge_ = 0;
}

void NodewiseAcceptance::store(double* node_fraction, double* coefficient_fraction,
                               int iterations) {
  const double n = static_cast<double>(per_node_.size());
  *node_fraction = static_cast<double>(nodes_since_store_) / (n * iterations);
  *coefficient_fraction = static_cast<double>(coefficients_since_store_) / iterations;
  nodes_kept_ += nodes_since_store_;
  coefficients_kept_ += coefficients_since_store_;
  nodes_since_store_ = coefficients_since_store_ = 0;
}

void NodewiseAcceptance::finish(double* per_node, double* overall, long long kept) const {
  const double k = static_cast<double>(kept);
  for (std::size_t i = 0; i < per_node_.size(); ++i)
    per_node[i] = static_cast<double>(per_node_[i]) / k;
  overall[0] =
      static_cast<double>(nodes_kept_) / (k * static_cast<double>(per_node_.size()));
  overall[1] = static_cast<double>(coefficients_kept_) / k;
  overall[2] = static_cast<double>(ridge_) / k;
}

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
