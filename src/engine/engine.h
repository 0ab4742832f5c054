// Exported routines of korvane's own inference engine: the node-wise samplers of the
// plain and cluster models, their likelihoods, the case-control estimate and the
// pointwise log-likelihoods of stored draws.
#ifndef KORVANE_ENGINE_ENGINE_H
#define KORVANE_ENGINE_ENGINE_H

#include "host/host.h"

// ---- Node-wise engine of the latent position model ----

// Log-likelihood of the node-wise kernel at (intercept, beta, Z) with the masked
// dyads left out, and its change when node `node` (0-based; -1 for none) moves to
// z_new, from the likelihood and from the term cache. Z is column-major n x d, X holds
// the covariates as column-major n x n blocks; family_spec = (code, trials,
// precision, whether X ends with an offset block), tie_values the ties' values.
KV_EXPORT void nodewise_loglik_wrapper(int* heads, int* tails, int* edge_count,
                                       int* node_count, int* directed, int* masked_heads,
                                       int* masked_tails, int* masked_count, int* dim,
                                       int* covariate_count, double* X, double* intercept,
                                       double* beta, double* Z, int* node, double* z_new,
                                       double* loglik, double* delta,
                                       double* cached_delta, double* family_spec,
                                       double* tie_values);

// The node-wise sampler (see R/nodewise.R for the arguments): `iterations` sweeps of
// single-node proposals, a coefficient block, the position variance by Gibbs (when
// learn_variance) and the intercept-scale ridge move (when ridge and an intercept).
// Z, coefficients, variance, z_scales and scales[0..1] (coefficient, ridge) carry the
// start in and the final state out; scales[2] receives the ridge move's frozen shift
// factor. Cost O(n^2 (d + p)) per iteration; with control = (m, K, k, nodes), m > 0, the
// case-control estimate replaces the exact likelihood, O(n (mean degree + m) d) per
// iteration, its samples drawn anew every K iterations (never when K is 0). With m = 0
// and *near_cutoff > 0 the near-field sum (every tie and every non-tie with log-odds
// above -near_cutoff) replaces it, O(n (nodes within intercept + cutoff) d) per
// iteration. keep_means != 0 stores in Z_samples only the posterior mean of the aligned
// positions (n x d), followed by the aligned draws of the k nodes (0-based) listed in
// control after k (k x d x S; k may be 0). effect_kinds 1 adds a sociality effect per
// node, 2 (directed only) a sender and a receiver effect, each kind N(0, v) with v ~
// inverse gamma(effect_prior[0], effect_prior[1]); node_effects (n per kind),
// effect_variances (one per kind) and effect_scales carry the start in and the final
// state out, the draws go to effect_samples (S x n per kind) and effect_variance_samples
// (S per kind), and acceptance[3] receives the effects' acceptance rate. family_spec =
// (family code of family.h, trials, start precision, gamma shape and rate of the
// normal family's precision, whether X ends with an offset block); tie_values[e] the
// value of tie e (unread for bernoulli); the normal family's residual sd per draw goes
// to residual_samples (S).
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
    double* effect_variance_samples, double* near_cutoff, double* family_spec,
    double* tie_values, double* residual_samples);

// The case-control estimate of the node-wise log-likelihood on one fresh sample of m
// non-ties per node (no covariates; Z column-major n x d): values = the estimate, node
// `node`'s term (0-based), its change when it moves to z_new, and the estimate and the
// node's term after that move, all on the same sample.
KV_EXPORT void nodewise_casecontrol_terms(int* heads, int* tails, int* edge_count,
                                          int* node_count, int* directed,
                                          int* masked_heads, int* masked_tails,
                                          int* masked_count, int* dim, double* intercept,
                                          double* Z, int* sample_size, int* node,
                                          double* z_new, double* values);

// ---- Node-wise latent position cluster model ----

// One conjugate Gibbs step of the mixture given the positions z (node-major n x d):
// step 0 memberships (1-based), 1 weights, 2 means (G x d column-major), 3 variances;
// any other step draws nothing. Inside the caller's RNG scope.
KV_EXPORT void nodewise_cluster_gibbs(int step, int node_count, int dim, int group_count,
                                      const double* z, int* memberships, double* weights,
                                      double* means, double* variances,
                                      double concentration, double mean_var,
                                      double var_df, double var_scale);
// Log prior density of the mixture state and the positions given it, constants included.
KV_EXPORT double nodewise_cluster_log_prior(int node_count, int dim, int group_count,
                                            const double* z, int* memberships,
                                            double* weights, double* means,
                                            double* variances, double concentration,
                                            double mean_var, double var_df,
                                            double var_scale);

// The node-wise sampler of the cluster model (see R/lpcm_nodewise.R for the
// arguments): `iterations` sweeps of single-node proposals under the mixture prior,
// a coefficient block, the Gibbs steps of memberships, weights, means and variances,
// then (when ridge and an intercept) a joint rescaling of the positions, mixture and
// intercept. Z, coefficients, the mixture state and the proposal scales (per node;
// coefficients, ridge) carry the start in and the final state out; scales[2] returns
// the ridge shift factor. family_spec, tie_values and residual_samples as for
// nodewise_lpm_wrapper. Cost O(n^2 (d + p) + n G d) per iteration.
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
    double* residual_samples);

// ---- Node-wise sampler of several networks ----

// The hierarchical model of K networks (see R/lpm_multi.R for the arguments): per
// iteration each network's node sweep (with sociality effects when sizes[8]) and the
// block of its random coefficients, the common coefficients on the pooled likelihood,
// the Gibbs steps of the position variances, their shared rate (when sizes[9]) and the
// random coefficients' means and variances, a move of their shape (when sizes[10]), and
// each network's ridge move. sizes = K, d, p, directed, iterations, burn-in, interval,
// intercept, effects, learn rate, learn shape, one common variance; rate holds the
// rate and the shape. The
// networks' nodes, ties (0-based within each network) and covariate blocks follow one
// another; the state arrays carry the start in and the final state out. Cost
// O(sum_k n_k^2 (d + p)) per iteration.
KV_EXPORT void multi_lpm_wrapper(
    int* sizes, int* node_counts, int* edge_offsets, int* heads, int* tails,
    int* mask_offsets, int* masked_heads, int* masked_tails, double* X, int* random,
    double* prior_values, double* Z, double* theta, double* hyper, double* variances,
    double* rate, double* z_scales, double* scales, double* node_effects,
    double* effect_variances, double* effect_scales, double* Z_samples,
    double* theta_samples, double* hyper_samples, double* variance_samples,
    double* rate_samples, double* loglik_samples, double* effect_samples,
    double* effect_variance_samples, double* acceptance, double* Z_reference);

// ---- The posterior-mode search ----

// Log-likelihood of the node-wise model on dense inputs and, when `gradient`, its
// gradient pieces, for R/mode.R. positions n x d; ties the n x n values; observed the
// n x n mask of the dyads that count (the lower triangle when undirected); offset
// n x n or empty; covariates a list of n x n matrices; coefficients the intercept then
// one slope per covariate; sender and receiver n effects each or both empty; family
// (code of family.h, trials). Returns loglik, residual sd (the normal family's
// profile maximum, else 1), the score's sum, its sums against each covariate, over
// each row and each column, and the positions' gradient (n x d). O(n^2 (d + p)).
KV_EXPORT SEXP mode_objective_R(SEXP positions, SEXP ties, SEXP observed, SEXP offset,
                                SEXP covariates, SEXP coefficients, SEXP sender,
                                SEXP receiver, SEXP family, SEXP gradient);

// ---- Pointwise log-likelihoods of stored draws ----

// Every observed dyad's log-likelihood term in every draw, for model choice. ties and
// masked: 0-based heads then tails; sizes: n, dim, draws S, covariates p, directed.
// Per draw: positions (n x d x S), intercepts (S), coefficients (S x p), distance
// scales (S) and sender and receiver effects (S x n); an empty intercept or effect is
// 0, an empty scale 1. covariates: p column-major n x n blocks. Returns the S x D
// matrix (summarise FALSE) or the D x 2 matrix of log mean exp and variance over the
// draws (TRUE), dyads in the order of R/model_choice.R. family = (code, trials, whether
// an offset block follows the covariates) of family.h, tie_values the ties' values
// (empty: all 1), residual_sd the normal family's per draw. O(S D (d + p)).
KV_EXPORT SEXP pointwise_loglik_R(SEXP ties, SEXP masked, SEXP sizes, SEXP covariates,
                                  SEXP positions, SEXP intercepts, SEXP coefficients,
                                  SEXP scales, SEXP senders, SEXP receivers,
                                  SEXP summarise, SEXP family, SEXP tie_values,
                                  SEXP residual_sd);

#endif
