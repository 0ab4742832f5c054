// Exported routines of the latent space samplers: log-likelihoods, update steps,
// chains and their entry points, Procrustes alignment and label switching.
#ifndef KORVANE_SAMPLERS_SAMPLERS_H
#define KORVANE_SAMPLERS_SAMPLERS_H

#include "host/host.h"

// Latent position model: log-likelihood and negated distance matrices.
KV_EXPORT double loglike_y(int* heads, int* tails, int edge_count, int node_count,
                           double** Z, int dim, double* beta, int covariate_count,
                           int directed, double*** X);
// Writes the negated Euclidean distance into both triangles of the node_count x node_count matrix
// D; the points (0, 0) and (3, 4) give -5. The diagonal is expected to keep whatever the caller
// put there, so set it beforehand if it will be read.
KV_EXPORT void neg_dist_Z(double** Z, int node_count, int dim, double** D);
// Held by the tests to the same result as neg_dist_Z, including the diagonal left alone.
KV_EXPORT void neg_dist_Z2(double** Z, int node_count, int dim, double** D);

// Latent position sampler.
KV_EXPORT void MCMC_latent_wrapper(
    int* heads, int* tails, int* edge_count, int* node_count, int* iterations,
    int* burnin, int* interval, int* dim, double* Z_prior_mean, double* Z_prior_sd,
    double* beta_prior_mean, double* beta_prior_sd, double* Z_init, double* Z_proposal_sd,
    double* Z_samples, double* Z_accept, double* beta, double* beta_proposal_sd,
    double* beta_samples, double* beta_accept, int* covariate_count, int* directed,
    double* X, double* loglik_samples);
// Takes positions and covariates as row pointers, with X[k][i][j] the value of covariate k for the
// dyad (i, j), and scalars by value. Calls made directly need R's generator state loaded before
// and stored after, as the test routine around it does.
KV_EXPORT void latent_chain(int* heads, int* tails, int edge_count, int node_count,
                            int iterations, int burnin, int interval, int dim,
                            double Z_prior_mean, double Z_prior_sd,
                            double beta_prior_mean, double beta_prior_sd, double** Z,
                            double Z_proposal_sd, double* Z_samples, double* Z_accept,
                            double* beta, double beta_proposal_sd, double* beta_samples,
                            double* beta_accept, int covariate_count, int directed,
                            double*** X, double* loglik_samples);
// Proposes a move of all nodes at once and returns 1 when it is accepted, 0 otherwise. On entry
// *loglik is taken as the value at Z, and it is replaced on acceptance. Z_new receives the
// proposal in both cases and Z is left alone, so the caller copies Z_new into Z after a 1.
KV_EXPORT int Z_up(int* heads, int* tails, int edge_count, double** Z,
                   double Z_proposal_sd, double Z_prior_mean, double Z_prior_sd,
                   int node_count, int dim, double** Z_new, double* beta,
                   int covariate_count, int directed, double* loglik, double*** X);
// Proposes all coefficients jointly. Unlike Z_up, which leaves the copying to its caller, an
// accepted proposal is written straight into beta and *loglik; the return value is 1 then and 0 on
// rejection.
KV_EXPORT int beta_up(int* heads, int* tails, int edge_count, double** Z, int node_count,
                      int dim, double beta_prior_mean, double beta_prior_sd,
                      double* loglik, double* beta, int covariate_count, int directed,
                      double*** X, double beta_proposal_sd);

// Aligned latent position sampler: intercept only, optional dyad subsampling, every
// stored configuration aligned onto Z_init.
KV_EXPORT double loglike_yplot(int* heads, int* tails, int edge_count, int node_count,
                               double** Z, int dim, double* beta, int directed,
                               int dyad_sample_size);
// Z_init is column-major, and each scalar arrives by pointer. A draw is stored at iteration k when
// k >= burnin and (k - burnin) is a multiple of interval: 10 iterations, burnin 4 and interval 2
// store k = 4, 6 and 8. The sample arrays must have room for that many draws, with node_count *
// dim doubles per draw in Z_samples.
KV_EXPORT void MCMC_latent_wrapperplot(
    int* heads, int* tails, int* edge_count, int* node_count, int* iterations,
    int* burnin, int* interval, int* dim, double* Z_prior_mean, double* Z_prior_sd,
    double* beta_prior_mean, double* beta_prior_sd, double* Z_init, double* Z_proposal_sd,
    double* Z_samples, double* Z_accept, double* beta, double* beta_proposal_sd,
    double* beta_samples, double* beta_accept, int* directed, double* loglik_samples,
    int* dyad_sample_size);
// Z is both the starting configuration and the reference that stored draws are aligned onto, given
// here as row pointers. The generator state must be loaded by the caller.
KV_EXPORT void latent_chainplot(int* heads, int* tails, int edge_count, int node_count,
                                int iterations, int burnin, int interval, int dim,
                                double Z_prior_mean, double Z_prior_sd,
                                double beta_prior_mean, double beta_prior_sd, double** Z,
                                double Z_proposal_sd, double* Z_samples, double* Z_accept,
                                double* beta, double beta_proposal_sd,
                                double* beta_samples, double* beta_accept, int directed,
                                double* loglik_samples, int dyad_sample_size);
// When node_count * (node_count - 1) / 2 exceeds dyad_sample_size, the current and proposed states
// are both scored on one fresh sample. *loglik is then overwritten even if the move is rejected,
// and its value on entry has no effect. Otherwise it must hold the full value at Z.
KV_EXPORT int Z_upplot(int* heads, int* tails, int edge_count, double** Z,
                       double Z_proposal_sd, double Z_prior_mean, double Z_prior_sd,
                       int node_count, int dim, double** Z_new, double* beta,
                       int directed, double* loglik, int dyad_sample_size);
// Works on the single intercept beta[0] and follows the same rule for *loglik as Z_upplot:
// rescored on a fresh sample when subsampling, read as given when not.
KV_EXPORT int beta_upplot(int* heads, int* tails, int edge_count, double** Z,
                          int node_count, int dim, double beta_prior_mean,
                          double beta_prior_sd, double* loglik, double* beta,
                          int directed, double beta_proposal_sd, int dyad_sample_size);

// Procrustes alignment of Z onto Z_ref (Z is translated in place). 0 = out written,
// 1 = the alignment could not be formed and out is untouched.
KV_EXPORT int procr_transform(double** Z, double** Z_ref, int node_count, int dim,
                              double** out);
// Host entry point: aligns the column-major n x d configuration Z onto Z_ref into
// out; status 1 (out untouched) when no alignment can be formed.
KV_EXPORT void procr_transform_wrapper(double* Z, double* Z_ref, int* node_count,
                                       int* dim, double* out, int* status);
// Works in storage supplied by the caller, so repeated alignments need no allocation for these
// matrices. Zt, Z_ref_t, result_t and A_Z_ref_t are dim x node_count, the three vectors hold dim
// values, and the other used work matrices are dim x dim. They may hold old values with one
// exception: root_values must be zero off its diagonal, because just the diagonal is written. The
// two unused arguments are not read. Z is translated even when 1 is returned.
KV_EXPORT int procr_transform2(double** Z, double** Z_ref, int node_count, int dim,
                               double** out, double** cross, double** Zt,
                               double** Z_ref_t, double** root, double** root_inverse,
                               double** result_t, double** eigenvectors,
                               double** root_values, double** eigenvectors_t,
                               double* mean_Z, double* mean_ref, double* eigenvalues,
                               double** product, double** unused_gg, double** unused_gd,
                               double** A_Z_ref_t, double** At_J);

// ---- Latent position cluster model and label switching ----

// Log target of the cluster model: network log-likelihood with the distance scaled
// by beta[covariate_count], plus each position's log density under its component.
KV_EXPORT double loglike2_y(int* heads, int* tails, int edge_count, int node_count,
                            double** Z, int dim, double* beta, int covariate_count,
                            int directed, double*** X, double* mu, double* sigma2,
                            int* memberships, int group_count);
// Takes everything loglike2_y takes, plus the prior and proposal scales. beta needs
// covariate_count + 1 entries, since the one after the covariate coefficients scales the distance.
KV_EXPORT int beta_up2(int* heads, int* tails, int edge_count, double** Z, int node_count,
                       int dim, double beta_prior_mean, double beta_prior_sd,
                       double* loglik, double* beta, int covariate_count, int directed,
                       double*** X, double beta_proposal_sd, double* mu, double* sigma2,
                       int* memberships, int group_count);
// One sweep of single-node proposals, each rescaled and aligned onto Z_ref; the last
// 17 arguments are procr_transform2's working storage.
KV_EXPORT int Z_up2(int* heads, int* tails, int edge_count, double** Z,
                    double Z_proposal_var, int node_count, int dim, double** Z_new,
                    double* beta, int covariate_count, int directed, double*** X,
                    double* mu, double* sigma2, int* memberships, int group_count,
                    double* loglik, double** Z_ref, double** cross, double** Zt,
                    double** Z_ref_t, double** root, double** root_inverse,
                    double** result_t, double** eigenvectors, double** root_values,
                    double** eigenvectors_t, double* mean_Z, double* mean_ref,
                    double* eigenvalues, double** product, double** unused_gg,
                    double** unused_gd, double** A_Z_ref_t, double** At_J);

// Latent position cluster sampler.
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
    double* var_prior_df, int* unused_int, double* unused_double);
// Mirrors the wrapper's argument order, with the scalar settings by value and Z_init and X as row
// pointers. proportions, mu, sigma2 and memberships stay pointers. The two unused arguments keep
// the lists aligned, so a change to one signature has to be made in the other.
KV_EXPORT void latent_chain2(
    int* heads, int* tails, int edge_count, int node_count, int iterations, int burnin,
    int interval, int dim, double Z_prior_mean, double Z_prior_sd, double beta_prior_mean,
    double beta_prior_sd, double** Z_init, double Z_proposal_var, double* Z_samples,
    double* Z_accept, double* beta, double beta_proposal_sd, double* beta_samples,
    double* beta_accept, int covariate_count, int directed, double*** X,
    double* loglik_samples, int group_count, double* proportions, double* mu,
    double* sigma2, int* memberships, int* membership_samples, double* mu_samples,
    double* var_samples, double var_prior_scale, double mu_prior_var,
    double dirichlet_prior, double var_prior_df, int unused_int, double unused_double);

// Label switching: per stored draw, the candidate permutation of least KL cost.
KV_EXPORT void call_klswitch(int* dim, int* node_count, int* draw_count, int* group_count,
                             int* perm_count, double* Z_samples, double* mu_samples,
                             double* var_samples, double* Q, int* perms, int* best_perm);
// Same order as call_klswitch, with the five sizes passed by value and the arrays handed over as
// the same flat pointers.
KV_EXPORT void klswitch(int dim, int node_count, int draw_count, int group_count,
                        int perm_count, double* Z_samples, double* mu_samples,
                        double* var_samples, double* Q, int* perms, int* best_perm);

#endif
