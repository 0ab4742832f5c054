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
          thin = 10, beta_prior_mean = 0, beta_prior_sd = 10, z_proposal_sd = 0.1,
          beta_proposal_sd = 0.1, var_prior_scale = 0.1, var_prior_df = 2,
          mu_prior_var = 2, dirichlet_prior = 3, z_init = NULL, beta_init = NULL,
          memberships_init = NULL, proportions_init = NULL, mu_init = NULL,
          sigma2_init = NULL, progress = FALSE, z_proposal_var = NULL,
          chains = getOption("korvane.chains", 4))
}
\arguments{
  \item{network}{The network, in any of the forms described in \code{\link{korvane}}: a
    two-column matrix or data frame of 1-based node numbers, one row per tie; a
    two-column character matrix or data frame (character or factor columns) of node
    names; a square adjacency matrix (non-zero marks a tie; dimnames name the nodes);
    or an igraph graph (an undirected graph with \code{directed = TRUE} has every tie
    in both directions).}
  \item{groups}{Number of mixture components G, from 1 to the number of nodes.}
  \item{n_nodes}{Number of nodes; defaults to the adjacency matrix's size or the
    largest id of the edge list.}
  \item{dim}{Dimension of the latent space.}
  \item{covariates}{A list of \code{n_nodes x n_nodes} numeric matrices.}
  \item{intercept}{If \code{TRUE}, a covariate of ones comes first.}
  \item{directed}{Whether the network is directed.}
  \item{iterations, burnin, thin}{The schedule: draws are stored after iterations
    \code{burnin + thin}, \code{burnin + 2 thin}, ..., \code{iterations} (counting
    from 1), so \code{iterations - burnin} must be a positive multiple of \code{thin}
    and there are \code{(iterations - burnin) / thin} draws.}
  \item{beta_prior_mean, beta_prior_sd}{Normal prior of every coefficient, the distance
    coefficient included.}
  \item{z_proposal_sd}{Standard deviation of each node's position proposal.}
  \item{z_proposal_var}{Deprecated: the variance of the position proposal, the square
    of \code{z_proposal_sd}. Still accepted, with a warning; it overrides
    \code{z_proposal_sd}.}
  \item{beta_proposal_sd}{Standard deviation of the coefficient proposal.}
  \item{var_prior_scale, var_prior_df}{Scale and degrees of freedom of the component
    variance update: \eqn{\sigma^2_g = (SS_g/d + scale)/\chi^2_{n_g + df}}.}
  \item{mu_prior_var}{Prior variance of the component means.}
  \item{dirichlet_prior}{Concentration added to every component size in the
    proportion update.}
  \item{z_init}{Starting positions and alignment reference (\code{n_nodes x dim}); by
    default classical scaling of the hop distances, rescaled to a mean squared
    coordinate of 1.}
  \item{beta_init}{Starting coefficients, the distance coefficient last; by default
    zeros and 1.}
  \item{memberships_init, proportions_init, mu_init, sigma2_init}{Starting mixture:
    memberships in 1..G, positive proportions and variances of length G, and a
    \code{G x dim} matrix of means. By default from k-means on \code{z_init}.}
  \item{progress}{\code{TRUE} shows a progress bar on the console for runs that last
    longer than \code{getOption("korvane.progress_delay", 1)} seconds. It changes
    no result and no random draw; with \code{FALSE} (the default) nothing is printed.}
  \item{chains}{Number of chains, by default \code{getOption("korvane.chains", 4)}.
    One chain returns the single fit described under Value. More run the same sampler
    once per chain, from dispersed starts and on independent random streams, and
    return their pooled fit with diagnostics over the chains; see
    \code{\link{korvane_multichain}}.}
}
\value{
Several chains (\code{chains} above 1) give an object of class
\code{korvane_multichain} that holds these fields with the draws of every chain pooled
(see \code{\link{korvane_multichain}}). One chain gives an object of class
\code{c("korvane_lpcm", "korvane_fit")}, a list with
\code{positions} (\code{n_nodes x dim x draws}, aligned onto \code{z_init}),
\code{coefficients} (\code{draws x (p + 1)}, the distance coefficient last),
\code{memberships} (\code{draws x n_nodes}, columns named by node when the network
names its nodes), \code{means} (\code{draws x dim x groups}), \code{variances}
(\code{draws x groups}), \code{loglik} (the tie log-likelihood of each stored state,
computed from the stored positions and coefficients), \code{log_target} (the chain's
position target as the sampler stored it: the tie log-likelihood plus the log-density
of every position under its component, with the memberships, means and variances of
the previous iteration), \code{accept_positions} (per stored draw, the fraction of the
iterations since the previous draw whose sweep over the nodes moved at least one
position), \code{accept_coefficients} (the same fraction for the coefficient step;
both have the burn-in and the first kept iteration, \code{burnin + 1} iterations, as
the first draw's window), \code{last} (the chain's final coefficients, proportions,
means, variances and memberships), and \code{z_init}, \code{edges}, \code{n_nodes},
\code{node_names}, \code{groups}, \code{dim}, \code{directed}, \code{covariates},
\code{iterations}, \code{burnin}, \code{thin}, \code{call}; \code{covariates} holds the covariate matrices as given, without the intercept, and \code{intercept} says whether the first coefficient is the intercept. The native entry point's checks and the array lengths its caller must get right are listed in \code{\link{lpm_mcmc}}. Its methods are those of
\code{\link{lpm_mcmc}}'s fits; \code{summary()} and \code{plot()} relabel the draws
with \code{\link{relabel_draws}} first.
}
\seealso{\code{\link{relabel_draws}}}
\examples{
net <- karate_network()
fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 300, burnin = 100,
                 thin = 10)
dim(fit$means)
}
