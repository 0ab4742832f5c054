\name{lpcm_mcmc}
\alias{lpcm_mcmc}
\title{Posterior sampling for the latent position cluster model}
\description{
Runs a Markov chain Monte Carlo sampler for the latent position model in which the
positions follow a mixture of \code{groups} spherical normal components.

The default, \code{sampler = "nodewise"}, samples the standard latent position
cluster model: the log-odds of a tie between nodes i and j are
\eqn{\beta_0 + \sum_k \beta_k x_{k,ij} - |z_i - z_j|} (the distance coefficient is
fixed at 1 and sets the unit of the latent space), \eqn{z_i | K_i = g \sim
N(\mu_g, \sigma^2_g I)}, \eqn{P(K_i = g) = \lambda_g}. Each iteration is a sweep of
single-node random-walk proposals, each accepted on the change of the
log-likelihood over the node's own dyads and its component density, then one joint
proposal of the coefficients, then the memberships, weights, component means and
component variances by their conjugate Gibbs steps, and (with an intercept) a ridge
move along the trade-off between the spread of the positions and the intercept. An
iteration costs \eqn{O(n^2)}.

\code{sampler = "joint"} runs the library's joint chain instead: the distance has a
coefficient of its own (\eqn{\sum_k \beta_k x_{k,ij} - \beta_{dist} |z_i - z_j|}),
every single-node proposal is rescaled to a mean squared coordinate of 1 and aligned
onto \code{z_init} (so an iteration costs \eqn{O(n^3)}), and its position acceptance
counts iterations in which any node moved.
}
\usage{
lpcm_mcmc(network, groups = 2, n_nodes = NULL, dim = 2, covariates = list(),
          intercept = TRUE, directed = FALSE, iterations = NULL, burnin = NULL,
          thin = NULL, beta_prior_mean = 0, beta_prior_sd = 10, z_proposal_sd = NULL,
          beta_proposal_sd = NULL, var_prior_scale = NULL, var_prior_df = NULL,
          mu_prior_var = NULL, dirichlet_prior = NULL, z_init = NULL, beta_init = NULL,
          memberships_init = NULL, proportions_init = NULL, mu_init = NULL,
          sigma2_init = NULL, progress = FALSE, z_proposal_var = NULL,
          sampler = c("nodewise", "joint"), missing = NULL, threads = default_threads(),
          chains = getOption("korvane.chains", 4))
}
\arguments{
  \item{network}{The network, in any of the forms described in \code{\link{korvane}}: a
    two-column matrix or data frame of 1-based node numbers, one row per tie; a
    two-column character matrix or data frame (character or factor columns) of node
    names; a square adjacency matrix (non-zero marks a tie; dimnames name the nodes);
    or an igraph graph (an undirected graph with \code{directed = TRUE} has every tie
    in both directions). With the node-wise sampler, \code{NA} entries of an
    adjacency matrix mark unobserved dyads, which are left out of the likelihood.}
  \item{groups}{Number of mixture components G, from 1 to the number of nodes.}
  \item{n_nodes}{Number of nodes; defaults to the adjacency matrix's size or the
    largest id of the edge list.}
  \item{dim}{Dimension of the latent space.}
  \item{covariates}{A list of dyad covariates (or one): \code{n_nodes x n_nodes}
    numeric matrices and covariates of node attributes (\code{\link{dyad_same}} and
    the like), as in \code{\link{lpm_mcmc}}.}
  \item{intercept}{If \code{TRUE}, the model has an intercept (the joint chain: a
    covariate of ones comes first).}
  \item{directed}{Whether the network is directed.}
  \item{iterations, burnin, thin}{The schedule: \code{iterations - burnin} must be a
    positive multiple of \code{thin}. By default 22000, 2000 and 20 for the node-wise
    sampler, 10000, 1000 and 10 for the joint chain. The node-wise sampler adapts its
    proposals during burn-in and stores after iterations \code{burnin + thin},
    \code{burnin + 2 thin}, ..., \code{iterations}.}
  \item{beta_prior_mean, beta_prior_sd}{Normal prior of every coefficient (for the
    joint chain the distance coefficient included).}
  \item{z_proposal_sd}{Standard deviation of the position proposals: for the
    node-wise sampler the start of every node's adapted scale (by default 0.5), for
    the joint chain the fixed proposal (by default 0.1).}
  \item{z_proposal_var}{Deprecated: the variance of the position proposal, the square
    of \code{z_proposal_sd}. Still accepted, with a warning; it overrides
    \code{z_proposal_sd}.}
  \item{beta_proposal_sd}{Standard deviation of the coefficient proposal: the start
    of the adapted scale (node-wise) or the fixed one (joint); by default 0.1.}
  \item{var_prior_scale, var_prior_df}{Node-wise: scale \eqn{s^2} and degrees of
    freedom \eqn{\nu} of the scaled inverse chi-squared prior of every component
    variance (\eqn{\nu s^2 / \sigma^2_g \sim \chi^2_\nu}), by default 0.5 and 2, both
    positive. Joint: the terms of its variance update
    \eqn{\sigma^2_g = (SS_g/d + scale)/\chi^2_{n_g + df}}, by default 0.1 and 2.}
  \item{mu_prior_var}{Prior variance \eqn{\omega^2} of the component means,
    \eqn{\mu_g \sim N(0, \omega^2 I)}; by default 25 (node-wise) or 2 (joint).}
  \item{dirichlet_prior}{Concentration \eqn{\alpha} of the Dirichlet prior of the
    weights (the joint chain adds it to every component size); by default 1
    (node-wise) or 3 (joint).}
  \item{z_init}{Starting positions (\code{n_nodes x dim}); by default classical
    scaling of the hop distances (of all pairs up to 1000 nodes; beyond, of 100
    landmarks spread by farthest-point breadth-first search, with every node placed
    from its distances to them: time and memory linear in the network size; for the
    joint chain rescaled to a mean squared
    coordinate of 1, and its alignment reference).}
  \item{beta_init}{Starting coefficients: node-wise the intercept (when there is one)
    then the covariates', by default zeros; joint the covariates' then the distance
    coefficient, by default zeros and 1.}
  \item{memberships_init, proportions_init, mu_init, sigma2_init}{Starting mixture:
    memberships in 1..G, positive proportions and variances of length G, and a
    \code{G x dim} matrix of means. By default from k-means on \code{z_init}.}
  \item{progress}{\code{TRUE} shows a progress bar on the console for runs that last
    longer than \code{getOption("korvane.progress_delay", 1)} seconds. It changes
    no result and no random draw; with \code{FALSE} (the default) nothing is printed.}
  \item{threads}{Number of threads for the loops over pairs of nodes (a positive
    whole number; 1 runs everything on R's thread). By default
    \code{getOption("korvane.threads")}, else 2. Results are identical for every
    number of threads.}
  \item{sampler}{\code{"nodewise"} (the default) or \code{"joint"}.}
  \item{missing}{Node-wise sampler only: a two-column matrix of 1-based node ids, one
    row per unobserved dyad, left out of the likelihood (an unordered pair when
    undirected). It must not list a tie.}
  \item{chains}{Number of chains, by default \code{getOption("korvane.chains", 4)}.
    One chain returns the single fit described under Value. More run the same sampler
    once per chain, from dispersed starts and on independent random streams, and
    return their pooled fit with diagnostics over the chains; see
    \code{\link{korvane_multichain}}.}
}
\details{
Priors of the node-wise sampler, all fixed in advance and none read off the data.
Because the distance coefficient is 1, latent distances are measured in units of
log-odds, and the spread of a network's positions lies between a fraction of a unit
and about ten units whatever the network.
\itemize{
  \item Coefficients: \eqn{N(0, 10^2)} each, flat over any log-odds a network can
    produce.
  \item Weights: Dirichlet(1, ..., 1), uniform over the simplex.
  \item Component means: \eqn{N(0, 5^2 I)}, wide enough for means anywhere in such a
    configuration (the data of even a few members outweigh it), yet narrow enough
    that a component left empty draws its mean near the nodes and can be taken up
    again.
  \item Component variances: scaled inverse chi-squared with \eqn{\nu = 2},
    \eqn{s^2 = 0.5}: the weight of two coordinates (one node in the plane) at a
    within-component sd of about 0.7. The positions' spread within a component is
    only weakly fixed by the ties, so this level is the most sensitive: on the
    simulations of \code{validation/cluster_recovery.R} a heavier prior
    (\eqn{\nu = 3, s^2 = 1}) inflated the recovered spread and intercept by about
    10\%, and \eqn{s^2 = 0.1} shrank them by 20\%, while \eqn{\nu s^2 = 1} recovered
    both. It also keeps a component with one member from collapsing onto it.
}

The ridge move scales all positions and component means by \eqn{c = e^\epsilon},
the component variances by \eqn{c^2}, and shifts the intercept by
\eqn{(c - 1)} times a fixed multiple of the positions' root mean square distance
from their centroid (the multiple is learned in burn-in from the
\eqn{p(1 - p)}-weighted mean distance of the dyads, those near the tie threshold);
its acceptance ratio includes the Jacobian \eqn{c^{n d + G d + 2 G}}. It leaves
every membership and weight as it is and multiplies the intercept's effective
sample size severalfold.

Proposals of the node-wise sampler: each node's scale is tuned during burn-in toward
acceptance 0.44, the coefficient block toward 0.234 and the ridge move toward 0.44
by Robbins-Monro steps on the log scale; afterwards they stay fixed, so the kept
draws come from one Markov kernel. Stored positions are aligned by the library's Procrustes routine (that of
\code{procrustes_align()}) onto the state at the end of burn-in, and the stored
component means are moved by the same translation and rotation. Label switching is
left to \code{\link{relabel_draws}}.
}
\value{
Several chains (\code{chains} above 1) give an object of class
\code{korvane_multichain} that holds these fields with the draws of every chain pooled
(see \code{\link{korvane_multichain}}). One chain gives an object of class
\code{c("korvane_lpcm", "korvane_fit")}, a list with
\code{positions} (\code{n_nodes x dim x draws}, aligned onto \code{z_init}),
\code{coefficients} (\code{draws x} coefficients; the joint chain's distance coefficient last),
\code{memberships} (\code{draws x n_nodes}, columns named by node when the network
names its nodes), \code{means} (\code{draws x dim x groups}), \code{variances}
(\code{draws x groups}), \code{loglik} (the tie log-likelihood of each stored state,
computed from the stored positions and coefficients), \code{log_target} (joint chain: the chain's
position target as the sampler stored it: the tie log-likelihood plus the log-density
of every position under its component, with the memberships, means and variances of
the previous iteration), \code{accept_positions} (joint chain: per stored draw, the fraction of the
iterations since the previous draw whose sweep over the nodes moved at least one
position), \code{accept_coefficients} (the same fraction for the coefficient step;
both have the burn-in and the first kept iteration, \code{burnin + 1} iterations, as
the first draw's window), \code{last} (the chain's final coefficients, proportions,
means, variances and memberships), and \code{z_init}, \code{edges}, \code{n_nodes},
\code{node_names}, \code{groups}, \code{dim}, \code{directed}, \code{covariates},
\code{iterations}, \code{burnin}, \code{thin}, \code{sampler}, \code{call}; \code{covariates} holds the covariates as given (matrices and attribute covariates, see \code{\link{dyad_same}}), without the intercept, and \code{intercept} says whether the first coefficient is the intercept. The native entry point's checks and the array lengths its caller must get right are listed in \code{\link{lpm_mcmc}}. Its methods are those of
\code{\link{lpm_mcmc}}'s fits; \code{summary()} and \code{plot()} relabel the draws
with \code{\link{relabel_draws}} first.

For the node-wise sampler \code{loglik} is the tie log-likelihood of each draw and
\code{log_posterior} its log posterior density up to the normalising constant (the
tie log-likelihood plus the log densities of the positions, memberships, weights,
means, variances and coefficients under the model); \code{accept_positions} is the
fraction of the \code{n_nodes * thin} node proposals since the previous draw that
were accepted. It adds \code{acceptance} (overall fractions of the node,
coefficient and ridge proposals over the kept iterations), \code{node_acceptance}
(per node), \code{proposal_scales} (the frozen scales of the nodes, the coefficient
block and the ridge move, and the ridge shift factor), \code{last$positions},
\code{reference_positions} (the alignment target), \code{missing} (the dyads left
out), \code{priors} and \code{intercept}; \code{covariates} holds the user's
covariates only (matrices and attribute covariates).
}
\seealso{\code{\link{relabel_draws}}, \code{\link{lpm_mcmc}}}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 600, burnin = 200,
                 thin = 10)
dim(fit$means)
fit$acceptance
table(max.col(relabel_draws(fit)$membership_probabilities))
}
