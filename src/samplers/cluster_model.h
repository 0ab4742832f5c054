// Internal: the latent position cluster model's parameters, its log target with an
// optional table of pair predictors, the alignment working storage, and the two
// Metropolis steps the cluster sampler shares with its exported forms.
#ifndef KORVANE_SAMPLERS_CLUSTER_MODEL_H
#define KORVANE_SAMPLERS_CLUSTER_MODEL_H

#include <vector>

#include "linalg/linalg.h"
#include "samplers/latent_model.h"

namespace kv::samplers {

// Host arrays of the mixture: means group_count x dim column-major, variances and
// 1-based memberships.
struct ClusterParams {
  const double* mu;
  const double* sigma2;
  const int* memberships;
  int group_count;
};

// The pair predictors eta(i, j) (and eta(j, i) when directed) of one coefficient
// vector, in pair order, so repeated scorings with the same coefficients skip the
// covariate sums. Empty (and unused) without covariates or when the table would be
// too large; the evaluator then streams.
class PairPredictors {
 public:
  PairPredictors(const LatentData& data, const double* beta);
  void rebuild(const LatentData& data, const double* beta);
  bool available() const { return available_; }
  const double* lower() const { return lower_.data(); }
  const double* upper() const { return upper_.data(); }

 private:
  bool available_ = false;
  std::vector<double> lower_, upper_;
};

// A chunk of one scoring: edges, pair rows or nodes [begin, end).
struct ClusterPiece {
  enum Kind { kEdges, kRows, kNodes } kind;
  int begin, end;
};

// Working storage of the log target (distances, predictors and terms of a pass of
// pairs), kept by the chain so that its many scorings allocate nothing.
struct ClusterScratch {
  linalg::UnsetDoubles dist, lower, upper, terms;
  // The current scoring's chunks, in the order its sum takes them, and row bounds.
  std::vector<ClusterPiece> pieces;
  std::vector<int> bounds;
};

// loglike2_y's value: the edge and dyad sums with the distance scaled by
// beta[covariate_count], then the component density of every node. Cost
// O(n^2 (p + d)), O(n^2 d) with a predictor table; the dyad terms run on the worker
// pool. A null scratch allocates its own.
double cluster_loglik(const LatentData& data, double* const* Z, const double* beta,
                      const ClusterParams& cluster, const PairPredictors* predictors,
                      ClusterScratch* scratch);

// The same, with the lead on the calling thread while the workers form the terms.
double cluster_loglik(const LatentData& data, double* const* Z, const double* beta,
                      const ClusterParams& cluster, const PairPredictors* predictors,
                      ClusterScratch* scratch, const ScoringLead& lead);

// Arguments 6 to 22 of procr_transform2.
struct AlignmentStorage {
  double** cross;
  double** Zt;
  double** Z_ref_t;
  double** root;
  double** root_inverse;
  double** result_t;
  double** eigenvectors;
  double** root_values;
  double** eigenvectors_t;
  double* mean_Z;
  double* mean_ref;
  double* eigenvalues;
  double** product;
  double** unused_gg;
  double** unused_gd;
  double** A_Z_ref_t;
  double** At_J;
};

// Owns an AlignmentStorage for n nodes in d dimensions, zero-filled. The two slots
// procr_transform2 never touches get no storage.
class AlignmentWork {
 public:
  AlignmentWork(int node_count, int dim);
  const AlignmentStorage& storage() const { return storage_; }

 private:
  linalg::Matrix cross_, Zt_, Z_ref_t_, root_, root_inverse_, result_t_, eigenvectors_,
      root_values_, eigenvectors_t_, product_, unused_gg_, unused_gd_, A_Z_ref_t_, At_J_;
  std::vector<double> mean_Z_, mean_ref_, eigenvalues_;
  AlignmentStorage storage_;
};

// One Metropolis step on all covariate_count + 1 coefficients: that many normals,
// the proposal's log target, one uniform. `proposal` holds covariate_count + 1.
int cluster_coefficient_step(const LatentData& data, double* const* Z,
                             const ClusterParams& cluster, double prior_mean,
                             double prior_sd, double* loglik, double* beta,
                             double proposal_sd, double* proposal,
                             ClusterScratch* scratch);

// One sweep of single-node proposals (d normals, rescale, align onto Z_ref, score,
// one uniform per node). A is n x d scratch. Returns 1 if any node moved.
int cluster_position_sweep(const LatentData& data, double** Z, double proposal_var,
                           double** Z_new, const double* beta,
                           const ClusterParams& cluster, double* loglik, double** Z_ref,
                           const AlignmentStorage& work, double** A,
                           const PairPredictors* predictors, host::InterruptPoller* poll,
                           ClusterScratch* scratch);

// The same sweep, the same draws in the same order and the same bits, that forms the
// next node's proposal for both outcomes of the current one on the calling thread
// while the workers score the current one. Its alignment storage and A end in another
// state than the plain sweep's, so it serves the chain, whose scratch is its own.
int cluster_position_sweep_ahead(const LatentData& data, double** Z, double proposal_var,
                                 double** Z_new, const double* beta,
                                 const ClusterParams& cluster, double* loglik,
                                 double** Z_ref, const AlignmentStorage& work, double** A,
                                 const PairPredictors* predictors,
                                 host::InterruptPoller* poll, ClusterScratch* scratch);

}  // namespace kv::samplers

#endif
