\name{lpm_mcmc_aligned}
\alias{lpm_mcmc_aligned}
\title{Aligned posterior sampling for the intercept-only latent position model}
\description{
Runs a random-walk Metropolis chain over the latent positions and the intercept of
the latent position model without covariates, in which the log-odds of a tie between
nodes i and j are \eqn{\beta - |z_i - z_j|}. The log-likelihood can be evaluated on
a random sample of dyads instead of all of them, and every stored configuration is
rotated (Procrustes) onto the starting configuration, which the chain then continues
from, so the stored positions are directly comparable and can be averaged.
}
\usage{
lpm_mcmc_aligned(network, n_nodes = NULL, dim = 2, directed = FALSE,
                 iterations = 10000, burnin = 1000, thin = 10,
                 dyad_sample_size = NULL, z_prior_mean = 0, z_prior_sd = 10,
                 beta_prior_mean = 0, beta_prior_sd = 10, z_proposal_sd = 0.1,
                 beta_proposal_sd = 0.1, z_init = NULL, beta_init = 0,
                 progress = FALSE, threads = default_threads(),
                 chains = getOption("korvane.chains", 4))
}
\arguments{
\item{network}{The network, in any of the forms described in \code{\link{korvane}}: a
    two-column matrix or data frame of 1-based node numbers, one row per tie; a
    two-column character matrix or data frame (character or factor columns) of node
    names; a square adjacency matrix (non-zero marks a tie; dimnames name the nodes);
    or an igraph graph (an undirected graph with \code{directed = TRUE} has every tie
    in both directions).}
\item{n_nodes}{Number of nodes; defaults to the adjacency matrix's size or the largest
  id of the edge list.}
\item{dim}{Dimension of the latent space.}
\item{directed}{Whether the network is directed.}
\item{iterations, burnin, thin}{The schedule: draws are stored after iterations
    \code{burnin + thin}, \code{burnin + 2 thin}, ..., \code{iterations} (counting
    from 1), so \code{iterations - burnin} must be a positive multiple of \code{thin}
    and there are \code{(iterations - burnin) / thin} draws.}
\item{dyad_sample_size}{Number of dyads drawn (with replacement, ties included) per
  likelihood evaluation. When it is at least \code{n_nodes * (n_nodes - 1) / 2}, the
  default, the likelihood is exact and draws no random numbers. Otherwise the sum over
  the sampled dyads is scaled by the ratio of the number of dyads to the sample size,
  which makes the value an unbiased estimate of the log-likelihood; each evaluation
  draws a fresh sample.}
\item{z_prior_mean, z_prior_sd}{Normal prior of every position coordinate.}
\item{beta_prior_mean, beta_prior_sd}{Normal prior of the intercept.}
\item{z_proposal_sd, beta_proposal_sd}{Standard deviations of the random-walk
  proposals.}
\item{z_init}{Starting positions (\code{n_nodes x dim}), also the reference of every
  alignment; by default classical scaling of the hop distances (of all pairs up to 1000 nodes; beyond, of
  100 landmarks spread by farthest-point breadth-first search, with every node
  placed from its distances to them: time and memory linear in the network size). When it is centred at
  the origin every stored configuration is centred too.}
\item{beta_init}{Starting intercept.}
\item{progress}{\code{TRUE} shows a progress bar on the console for runs that last
  longer than \code{getOption("korvane.progress_delay", 1)} seconds. It changes
  no result and no random draw; with \code{FALSE} (the default) nothing is printed.}
  \item{threads}{Number of threads for the loops over pairs of nodes (a positive
    whole number; 1 runs everything on R's thread). By default
    \code{getOption("korvane.threads")}, else 2. Results are identical for every
    number of threads.}
  \item{chains}{Number of chains, by default \code{getOption("korvane.chains", 4)}.
    One chain returns the single fit described under Value. More run the same sampler
    once per chain, from dispersed starts and on independent random streams, and
    return their pooled fit with diagnostics over the chains; see
    \code{\link{korvane_multichain}}.}
}
\details{
Each iteration proposes all positions at once and then the intercept, each accepted
by the Metropolis rule. The position step compares its proposal with the
log-likelihood left by the previous position step; the intercept step evaluates the
current state afresh (with a new dyad sample when subsampling). A configuration whose
cross-product with the reference is singular (for instance a reference on a line) is
only translated onto the reference's centroid. Results are reproducible from R's
random seed.
}
\value{
Several chains (\code{chains} above 1) give an object of class
\code{korvane_multichain} that holds these fields with the draws of every chain pooled
(see \code{\link{korvane_multichain}}). One chain gives an object of class
\code{c("korvane_lpm_aligned", "korvane_fit")}, a list with
\code{positions} (\code{n_nodes x dim x draws}, aligned),
\code{coefficients} (a \code{draws x 1} matrix of the intercept), \code{loglik} (the
log-likelihood of each stored state, as the intercept step evaluated it),
\code{accept_positions} and \code{accept_coefficients} (per stored draw, the fraction
of the iterations since the previous draw in which the proposal was accepted; the
first draw's window is the burn-in and the first kept iteration, \code{burnin + 1}
iterations), \code{last_coefficients}, \code{z_init}, \code{edges}, \code{n_nodes},
\code{node_names}, \code{directed}, \code{dyad_sample_size}, \code{exact},
\code{covariates} (an empty list) with \code{intercept = TRUE}, and \code{call}. The native entry point's checks and the array lengths its caller must get right are listed in \code{\link{lpm_mcmc}}. Its methods are those of \code{\link{lpm_mcmc}}'s fits
(\code{\link{plot.korvane_fit}} and the others).
}
\seealso{\code{\link{procrustes_align}}}
\examples{
net <- karate_network()
fit <- lpm_mcmc_aligned(net$edges, n_nodes = 34, iterations = 2000, burnin = 500,
                        thin = 10, z_proposal_sd = 0.3, beta_proposal_sd = 0.3)
centre <- apply(fit$positions, c(1, 2), mean)
plot(centre, col = net$factions, pch = 19)
}
