\name{lpcm_mcmc}
\alias{lpcm_mcmc}
\title{Posterior sampling for the latent position cluster model}
\description{
Runs a Markov chain Monte Carlo sampler for the latent position model in which the
positions follow a mixture of \code{groups} spherical normal components. The
log-odds of a tie between nodes i and j are
\eqn{\sum_k \beta_k x_{k,ij} - \beta_{dist} |z_i - z_j|}. Positions move node by node
(each proposal rescaled to a mean squared coordinate of 1 and aligned onto
\code{z_init}), the coefficients jointly, both by Metropolis steps; memberships,
mixing proportions, component variances and means are drawn by Gibbs steps.
}
\usage{
lpcm_mcmc(network, groups = 2, n_nodes = NULL, dim = 2, covariates = list(),
          intercept = TRUE, directed = FALSE, iterations = 10000, burnin = 1000,
          thin = 10, beta_prior_mean = 0, beta_prior_sd = 10, z_proposal_var = 0.01,
          beta_proposal_sd = 0.1, var_prior_scale = 0.1, var_prior_df = 2,
          mu_prior_var = 2, dirichlet_prior = 3, z_init = NULL, beta_init = NULL,
          memberships_init = NULL, proportions_init = NULL, mu_init = NULL,
          sigma2_init = NULL, progress = FALSE)
}
\arguments{
  \item{network}{A two-column matrix of 1-based node ids (one row per tie) or a square
    adjacency matrix.}
  \item{groups}{Number of mixture components G, at least 1.}
  \item{n_nodes}{Number of nodes; defaults to the adjacency matrix's size or the
    largest id of the edge list.}
  \item{dim}{Dimension of the latent space.}
  \item{covariates}{A list of \code{n_nodes x n_nodes} numeric matrices.}
  \item{intercept}{If \code{TRUE}, a covariate of ones comes first.}
  \item{directed}{Whether the network is directed.}
  \item{iterations, burnin, thin}{The schedule: \code{iterations - burnin} must be a
    positive multiple of \code{thin}.}
  \item{beta_prior_mean, beta_prior_sd}{Normal prior of every coefficient, the distance
    coefficient included.}
  \item{z_proposal_var}{Variance (not standard deviation) of each position proposal.}
  \item{beta_proposal_sd}{Standard deviation of the coefficient proposal.}
  \item{var_prior_scale, var_prior_df}{Scale and degrees of freedom of the component
    variance update: \eqn{\sigma^2_g = (SS_g/d + scale)/\chi^2_{n_g + df}}.}
  \item{mu_prior_var}{Prior variance of the component means.}
  \item{dirichlet_prior}{Concentration added to every component size in the
    proportion update.}
  \item{z_init}{Starting positions and alignment reference (\code{n_nodes x dim}); by
    default classical scaling of the hop distances (of all pairs up to 1000 nodes; beyond, of
    100 landmarks spread by farthest-point breadth-first search, with every node
    placed from its distances to them: time and memory linear in the network size), rescaled to a mean squared
    coordinate of 1.}
  \item{beta_init}{Starting coefficients, the distance coefficient last; by default
    zeros and 1.}
  \item{memberships_init, proportions_init, mu_init, sigma2_init}{Starting mixture:
    memberships in 1..G, positive proportions and variances of length G, and a
    \code{G x dim} matrix of means. By default from k-means on \code{z_init}.}
  \item{progress}{\code{TRUE} shows a progress bar on the console for runs that last
    longer than \code{getOption("korvane.progress_delay", 1)} seconds. It changes
    no result and no random draw; with \code{FALSE} (the default) nothing is printed.}
}
\value{
A list with \code{positions} (\code{n_nodes x dim x draws}), \code{coefficients}
(\code{draws x (p + 1)}), \code{memberships} (\code{draws x n_nodes}), \code{means}
(\code{draws x dim x groups}), \code{variances} (\code{draws x groups}),
\code{loglik}, \code{accept_positions}, \code{accept_coefficients} (per stored draw),
\code{last} (the chain's final coefficients, proportions, means, variances and
memberships), and \code{z_init}, \code{edges}, \code{n_nodes}, \code{groups},
\code{dim}, \code{directed}, \code{call}.
}
\seealso{\code{\link{relabel_draws}}}
\examples{
net <- karate_network()
fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 300, burnin = 100,
                 thin = 10)
dim(fit$means)
}
