// Metropolis updates of the cluster model: all coefficients jointly, and the sweep
// of single-node position proposals, each rescaled and aligned to a fixed reference.
#include <algorithm>
#include <cmath>

#include "samplers/cluster_model.h"
#include "samplers/samplers.h"

namespace kv::samplers {

// Runs the Metropolis updates that move the cluster model's coefficients and node positions, and
// allocates the buffers the alignment needs. Each update forms a proposal, scores the whole
// configuration with cluster_loglik, and compares the exponentiated log ratio with one uniform.
// The current state and *loglik travel together: on entry *loglik must be the log target of the
// state passed in, and both change on acceptance or neither does. The two sweeps share one
// proposal routine and differ in when the next proposal is formed. The storage struct holds raw
// pointers into the owning object's buffers, so it is usable only while that object lives.
AlignmentWork::AlignmentWork(int node_count, int dim)
    : cross_(dim, dim),
      Zt_(dim, node_count),
      Z_ref_t_(dim, node_count),
      root_(dim, dim),
      root_inverse_(dim, dim),
      result_t_(dim, node_count),
      eigenvectors_(dim, dim),
      root_values_(dim, dim),
      eigenvectors_t_(dim, dim),
      product_(dim, dim),
      unused_gg_(0, 0),
      unused_gd_(0, 0),
      A_Z_ref_t_(dim, node_count),
      At_J_(dim, dim),
      mean_Z_(linalg::dzeros(static_cast<std::size_t>(dim))),
      mean_ref_(linalg::dzeros(static_cast<std::size_t>(dim))),
      eigenvalues_(linalg::dzeros(static_cast<std::size_t>(dim))),
      storage_{cross_.rows(),        Zt_.rows(),           Z_ref_t_.rows(),
               root_.rows(),         root_inverse_.rows(), result_t_.rows(),
               eigenvectors_.rows(), root_values_.rows(),  eigenvectors_t_.rows(),
               mean_Z_.data(),       mean_ref_.data(),     eigenvalues_.data(),
               product_.rows(),      unused_gg_.rows(),    unused_gd_.rows(),
               A_Z_ref_t_.rows(),    At_J_.rows()} {}

// Returns 1 on acceptance, with beta and *loglik overwritten. A predictor table built from the old
// beta is then stale, so the caller has to rebuild it before scoring with it again.
int cluster_coefficient_step(const LatentData& data, double* const* Z,
                             const ClusterParams& cluster, double prior_mean,
                             double prior_sd, double* loglik, double* beta,
                             double proposal_sd, double* proposal,
                             ClusterScratch* scratch) {
  const int count = data.covariate_count + 1;
  for (int i = 0; i < count; ++i)
    proposal[i] = beta[i] + host::normal_draw(0.0, proposal_sd);
  // No predictor table is passed, because any existing one belongs to beta and not to the
  // proposal.
  const double proposed = cluster_loglik(data, Z, proposal, cluster, nullptr, scratch);
  const double old = *loglik;
  double r = proposed - old;
  // The coefficient prior is not part of *loglik, so its log ratio is added here, one coefficient
  // at a time. The normal steps are symmetric, so no proposal density enters.
  for (int i = 0; i < count; ++i)
    r = (r + host::normal_log_density(proposal[i], prior_mean, prior_sd)) -
        host::normal_log_density(beta[i], prior_mean, prior_sd);
  const double u = host::uniform_draw(0.0, 1.0);
  // With r = -0.5 the ratio is about 0.61, so u = 0.4 accepts and u = 0.7 rejects. A NaN ratio
  // compares false and is rejected.
  if (std::exp(r) > u) {
    std::copy(proposal, proposal + count, beta);
    *loglik = proposed;
    return 1;
  }
  *loglik = old;
  return 0;
}

namespace {

// Node i's proposal, formed in Z_new from the state it holds: the d steps added to
// node i, every coordinate divided by the root mean square, then aligned onto Z_ref
// (left translated only if the alignment fails). A is n x d scratch.
void form_proposal(double** Z_new, int n, int d, int i, const double* steps,
                   double** Z_ref, const AlignmentStorage& w, double** A) {
  for (int k = 0; k < d; ++k) Z_new[i][k] = Z_new[i][k] + steps[k];
  const double coordinates = static_cast<double>(n) * static_cast<double>(d);
  double squares = 0.0;
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < d; ++k) squares = squares + Z_new[j][k] * Z_new[j][k];
  // For n = 2, d = 1 and coordinates 3 and 4, the squares sum to 25 and the scale is sqrt(12.5),
  // about 3.54. The results, 0.85 and 1.13, have squares summing to 2, a mean of 1. Dividing by it
  // moves all nodes, not just node i, which is why the sweeps score and copy whole configurations.
  const double scale = std::sqrt(squares / coordinates);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < d; ++k) Z_new[j][k] = Z_new[j][k] / scale;

  // A is cleared for each proposal, so no values from the previous alignment remain in it.
  init_dmatrix(A, n, d, 0.0);
  // A return of 0 means the aligned positions are in A and replace Z_new; otherwise Z_new goes on
  // to be scored without them.
  if (procr_transform2(Z_new, Z_ref, n, d, A, w.cross, w.Zt, w.Z_ref_t, w.root,
                       w.root_inverse, w.result_t, w.eigenvectors, w.root_values,
                       w.eigenvectors_t, w.mean_Z, w.mean_ref, w.eigenvalues, w.product,
                       w.unused_gg, w.unused_gd, w.A_Z_ref_t, w.At_J) == 0)
    copy_dmatrix(A, Z_new, n, d);
}

void draw_steps(int d, double step_sd, double* steps) {
  for (int k = 0; k < d; ++k) steps[k] = host::normal_draw(0.0, step_sd);
}

}  // namespace

// Z_new equals Z at the top of each pass and again on return. The ratio has no separate position
// prior, since the component densities are already in the log target.
int cluster_position_sweep(const LatentData& data, double** Z, double proposal_var,
                           double** Z_new, const double* beta,
                           const ClusterParams& cluster, double* loglik, double** Z_ref,
                           const AlignmentStorage& w, double** A,
                           const PairPredictors* predictors, host::InterruptPoller* poll,
                           ClusterScratch* scratch) {
  ClusterScratch local;
  if (scratch == nullptr) scratch = &local;
  const int n = data.node_count, d = data.dim;
  copy_dmatrix(Z, Z_new, n, d);
  if (n <= 0) return 0;
  // The argument is a variance, while normal_draw takes a standard deviation.
  const double step_sd = std::sqrt(proposal_var);
  const double coordinates = static_cast<double>(n) * static_cast<double>(d);
  std::vector<double> steps = linalg::dzeros(static_cast<std::size_t>(d));
  int moved = 0;
  for (int i = 0; i < n; ++i) {
    if (poll != nullptr) poll->step(coordinates * (n + d) + 1.0);
    draw_steps(d, step_sd, steps.data());
    form_proposal(Z_new, n, d, i, steps.data(), Z_ref, w, A);

    const double proposed =
        cluster_loglik(data, Z_new, beta, cluster, predictors, scratch);
    const double old = *loglik;
    // Drawn whatever the score, so each node consumes exactly d normals and one uniform.
    const double u = host::uniform_draw(0.0, 1.0);
    if (std::exp(proposed - old) > u) {
      *loglik = proposed;
      copy_dmatrix(Z_new, Z, n, d);
      moved = 1;
    } else {
      // Undoes the rescaling and alignment of all nodes, so the next proposal starts from the kept
      // state.
      copy_dmatrix(Z, Z_new, n, d);
      *loglik = old;
    }
  }
  return moved;
}

// At the top of each pass Z_new already holds node i's proposal, while Z holds the kept state.
int cluster_position_sweep_ahead(const LatentData& data, double** Z, double proposal_var,
                                 double** Z_new, const double* beta,
                                 const ClusterParams& cluster, double* loglik,
                                 double** Z_ref, const AlignmentStorage& w, double** A,
                                 const PairPredictors* predictors,
                                 host::InterruptPoller* poll, ClusterScratch* scratch) {
  const int n = data.node_count, d = data.dim;
  copy_dmatrix(Z, Z_new, n, d);
  if (n <= 0) return 0;
  const double step_sd = std::sqrt(proposal_var);
  const double coordinates = static_cast<double>(n) * static_cast<double>(d);
  // The next node's proposal after either outcome of the current one.
  linalg::Matrix after_reject(n, d), after_accept(n, d);
  std::vector<double> steps = linalg::dzeros(static_cast<std::size_t>(d));
  draw_steps(d, step_sd, steps.data());
  form_proposal(Z_new, n, d, 0, steps.data(), Z_ref, w, A);
  int moved = 0;
  for (int i = 0; i < n; ++i) {
    if (poll != nullptr) poll->step(coordinates * (n + d) + 1.0);
    const bool next = i + 1 < n;
    // The draws keep their order: this node's uniform, then the next node's steps.
    double u = 0.0;
    // Runs during the scoring, which reads Z_new, so both candidates are built in their own
    // matrices and neither Z nor Z_new is written.
    auto look_ahead = [&] {
      u = host::uniform_draw(0.0, 1.0);
      // The last node has no successor; drawing steps for it would shift the random stream away
      // from the plain sweep's.
      if (!next) return;
      // The steps do not depend on the outcome, so one set of d normals serves both candidates.
      draw_steps(d, step_sd, steps.data());
      copy_dmatrix(Z, after_reject.rows(), n, d);
      form_proposal(after_reject.rows(), n, d, i + 1, steps.data(), Z_ref, w, A);
      copy_dmatrix(Z_new, after_accept.rows(), n, d);
      form_proposal(after_accept.rows(), n, d, i + 1, steps.data(), Z_ref, w, A);
    };
    const double proposed = cluster_loglik(data, Z_new, beta, cluster, predictors,
                                           scratch, lead_of(look_ahead));
    const double old = *loglik;
    if (std::exp(proposed - old) > u) {
      *loglik = proposed;
      copy_dmatrix(Z_new, Z, n, d);
      moved = 1;
      if (next) copy_dmatrix(after_accept.rows(), Z_new, n, d);
    } else {
      *loglik = old;
      if (next) copy_dmatrix(after_reject.rows(), Z_new, n, d);
    }
  }
  // After the last node Z_new still holds that node's proposal, even a rejected one; this leaves
  // it equal to Z, as the plain sweep does.
  copy_dmatrix(Z, Z_new, n, d);
  return moved;
}

}  // namespace kv::samplers

using kv::samplers::ClusterParams;
using kv::samplers::LatentData;

// Only directed == 1 selects the directed model. The caller supplies the current log target in
// *loglik.
KV_EXPORT int beta_up2(int* heads, int* tails, int edge_count, double** Z, int node_count,
                       int dim, double beta_prior_mean, double beta_prior_sd,
                       double* loglik, double* beta, int covariate_count, int directed,
                       double*** X, double beta_proposal_sd, double* mu, double* sigma2,
                       int* memberships, int group_count) {
  LatentData data{heads, tails,           edge_count,    node_count,
                  dim,   covariate_count, directed == 1, X};
  ClusterParams cluster{mu, sigma2, memberships, group_count};
  std::vector<double> proposal =
      kv::linalg::dzeros(static_cast<std::size_t>(covariate_count) + 1);
  return kv::samplers::cluster_coefficient_step(
      data, Z, cluster, beta_prior_mean, beta_prior_sd, loglik, beta, beta_proposal_sd,
      proposal.data(), nullptr);
}

KV_EXPORT int Z_up2(int* heads, int* tails, int edge_count, double** Z,
                    double Z_proposal_var, int node_count, int dim, double** Z_new,
                    double* beta, int covariate_count, int directed, double*** X,
                    double* mu, double* sigma2, int* memberships, int group_count,
                    double* loglik, double** Z_ref, double** cross, double** Zt,
                    double** Z_ref_t, double** root, double** root_inverse,
                    double** result_t, double** eigenvectors, double** root_values,
                    double** eigenvectors_t, double* mean_Z, double* mean_ref,
                    double* eigenvalues, double** product, double** unused_gg,
                    double** unused_gd, double** A_Z_ref_t, double** At_J) {
  LatentData data{heads, tails,           edge_count,    node_count,
                  dim,   covariate_count, directed == 1, X};
  ClusterParams cluster{mu, sigma2, memberships, group_count};
  // Positional initialisation: the order must match the fields of AlignmentStorage, as many
  // neighbours share a type and a swap would compile.
  kv::samplers::AlignmentStorage work{
      cross,        Zt,          Z_ref_t,        root,      root_inverse, result_t,
      eigenvectors, root_values, eigenvectors_t, mean_Z,    mean_ref,     eigenvalues,
      product,      unused_gg,   unused_gd,      A_Z_ref_t, At_J};
  // The sweep's coefficients are fixed, so one predictor table serves all n scorings.
  kv::samplers::PairPredictors predictors(data, beta);
  kv::linalg::Matrix A(node_count > 0 ? node_count : 0, dim);
  // Uses the plain sweep, since the caller's alignment arrays would end in a different state after
  // the look-ahead one.
  return kv::samplers::cluster_position_sweep(data, Z, Z_proposal_var, Z_new, beta,
                                              cluster, loglik, Z_ref, work, A.rows(),
                                              &predictors, nullptr, nullptr);
}
