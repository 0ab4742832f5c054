\name{lpm_multi}
\alias{lpm_multi}
\alias{print.korvane_multi}
\alias{summary.korvane_multi}
\alias{print.summary.korvane_multi}
\alias{plot.korvane_multi}
\alias{fitted.korvane_multi}
\alias{as_draws.korvane_multi}
\alias{as_draws_array.korvane_multi}
\alias{as_draws_df.korvane_multi}
\title{One latent position model for several networks}
\description{
Fits \eqn{K} networks of the same kind (classrooms, villages, teams) in one
hierarchical latent position model. Network \eqn{k} has its own nodes and positions
\eqn{z^k_i \sim N(0, \sigma^2_k I)}, and the log-odds of a tie between its nodes
\eqn{i} and \eqn{j} are
\deqn{\alpha_k + \sum_c \beta_{ck} x^k_{c,ij} + a^k_i + a^k_j - |z^k_i - z^k_j|,}{
alpha_k + sum_c beta_ck x^k_c,ij + a^k_i + a^k_j - |z^k_i - z^k_j|,}
with sociality effects \eqn{a^k} when \code{effects = "sociality"}. The position
variances share one prior, \eqn{\sigma^2_k \sim} inverse gamma\eqn{(s, r)}, whose
shape \eqn{s} and rate \eqn{r} are learned from all networks. Each coefficient (the
intercept among them) is either common, one value for every network, or random:
\eqn{\beta_{ck} \sim N(\mu_c, \tau^2_c)} with \eqn{\mu_c} and \eqn{\tau_c} learned.
No node is assumed to appear in more than one network.

Each iteration runs, network after network, the node-wise engine's sweep of
single-node moves (and effect moves) and a joint move of the network's own random
coefficients; then a joint move of the common coefficients on the likelihood of all
networks; Gibbs draws of every position variance, of the rate \eqn{r}, of each
random coefficient's \eqn{\mu_c} and \eqn{\tau^2_c}, and of the effect variances;
a random-walk move of the shape \eqn{s}; and per network a move along the ridge
between its intercept and the scale of its positions. Proposal scales adapt during
burn-in only. Every random draw is made on the calling thread in this fixed order and
the pair sums run on the engine's worker threads, so results are the same for every
thread count. Runs are reproducible from \code{set.seed()}.
}
\usage{
lpm_multi(networks, dim = 2, covariates = list(),
          intercept = c("random", "common", "none"), random = character(),
          directed = FALSE, effects = c("none", "sociality"),
          position_variance = c("random", "common"), missing = NULL,
          iterations = NULL, burnin = NULL, thin = NULL,
          beta_prior_mean = 0, beta_prior_sd = 10,
          spread_prior = c(shape = 1, rate = 0.1),
          variance_prior = c(shape = 1, rate = 1),
          variance_rate_prior = c(shape = 1, rate = 1),
          variance_shape_prior = c(shape = 1, rate = 0.1), z_init = NULL,
          chains = getOption("korvane.chains", 4), threads = default_threads(),
          progress = FALSE)

\method{print}{korvane_multi}(x, ...)
\method{summary}{korvane_multi}(object, ...)
\method{print}{summary.korvane_multi}(x, digits = 4, ...)
\method{plot}{korvane_multi}(x, network = 1, which = c("positions", "trace"), ...)
\method{fitted}{korvane_multi}(object, network = NULL, ...)
\method{as_draws}{korvane_multi}(x, ...)
\method{as_draws_array}{korvane_multi}(x, ...)
\method{as_draws_df}{korvane_multi}(x, ...)
}
\arguments{
  \item{networks}{A list of \eqn{K} networks, each in any form \code{\link{lpm_mcmc}}
    takes (edge list, adjacency matrix, igraph graph) or a list with \code{edges} and
    \code{n_nodes} (as \code{\link{simulate_multi_networks}} gives them). Networks
    may differ in size; each needs at least two nodes. \code{NA} entries of an
    adjacency matrix mark unobserved dyads.}
  \item{dim}{Dimension of the latent spaces.}
  \item{covariates}{A list with one entry per network, each a list of that network's
    dyad covariates as \code{\link{lpm_mcmc}} takes them (matrices or
    \code{\link{dyad_same}} and the like), under the same names in every network.}
  \item{intercept}{\code{"random"}: network intercepts \eqn{\alpha_k \sim N(\mu,
    \tau^2)}; \code{"common"}: one intercept for all networks; \code{"none"}.}
  \item{random}{Names of the covariates whose coefficients vary across the networks;
    the others are common.}
  \item{directed}{Whether the networks are directed.}
  \item{effects}{\code{"sociality"} adds a node effect \eqn{a^k_i \sim N(0, v_k)},
    \eqn{v_k \sim} inverse gamma(1, 0.1), to both sides of every dyad of the node.}
  \item{position_variance}{\code{"random"}: a variance per network from the shared
    prior above; \code{"common"}: one variance \eqn{\sigma^2} for all networks, with
    the fixed prior inverse gamma(\code{variance_prior}) (the hyperpriors are then
    not used). A common variance ties the networks' scales together, which
    determines their intercepts better when the networks are alike.}
  \item{missing}{\code{NULL} or a list with one entry per network: \code{NULL} or a
    two-column matrix of the network's unobserved dyads, left out of the likelihood.}
  \item{iterations, burnin, thin}{The schedule, as for \code{\link{lpm_mcmc}}; by
    default 15000, 5000 and 10.}
  \item{beta_prior_mean, beta_prior_sd}{Normal prior of the common coefficients and of
    the means \eqn{\mu_c} of the random ones; by default \eqn{N(0, 10^2)}.}
  \item{spread_prior}{Shape and rate of the inverse gamma prior of every random
    coefficient's variance \eqn{\tau^2_c}; by default (1, 0.1).}
  \item{variance_prior}{The shape and rate of the position variances' prior: their
    values when \code{variance_shape_prior} or \code{variance_rate_prior} is
    \code{NULL}, else the starting values.}
  \item{variance_rate_prior}{Shape and rate of the gamma prior of the rate \eqn{r};
    by default (1, 1). \code{NULL} fixes \eqn{r} at \code{variance_prior[2]}.}
  \item{variance_shape_prior}{Shape and rate of the gamma prior of the shape
    \eqn{s}; by default (1, 0.1), mean 10. \code{NULL} fixes \eqn{s} at
    \code{variance_prior[1]}. With one network and both fixed, the model is
    \code{\link{lpm_mcmc}}'s with \code{variance_prior}.}
  \item{z_init}{\code{NULL} or a list with one \code{n_k x dim} matrix (or
    \code{NULL}) per network: the starting positions; by default classical scaling
    of hop distances.}
  \item{chains}{Number of chains, run as for \code{\link{lpm_mcmc}} (through the
    future framework when it is installed, starts dispersed about the default).}
  \item{threads}{Threads of the pair sums (see \code{\link{lpm_mcmc}}).}
  \item{progress}{Whether to show a progress bar (one chain only).}
  \item{object, x}{A fit of \code{lpm_multi()}, or its summary.}
  \item{digits}{Significant digits of the tables.}
  \item{network}{Index of a network.}
  \item{which}{\code{"positions"}: the network's posterior mean positions with its
    ties; \code{"trace"}: trace plots of the shared parameters and the network's
    own, one colour per chain.}
  \item{...}{Passed to the plot.}
}
\details{
The priors are weak and fixed in advance: common coefficients and the means of
random ones \eqn{N(0, 10^2)}; random coefficients' variances inverse gamma(1, 0.1);
the position variances' rate gamma(1, 1) and shape gamma(1, 0.1); sociality
variances inverse gamma(1, 0.1). The shape prior lets the data decide how alike the
networks' position scales are; this matters, since a network's intercept trades off
against its scale.

The common coefficients' moves score all networks, \eqn{O(\sum_k n_k^2 (d + p))}
each, like one sweep; every network keeps its term table (\eqn{2 n_k^2} doubles).
}
\value{An object of class \code{"korvane_multi"}: \code{networks} (per network
  \code{edges}, \code{n_nodes}, \code{node_names}, \code{missing},
  \code{covariates}); \code{positions}, a list of \code{n_k x dim x S} arrays of
  draws, aligned onto the end of burn-in (several chains: onto the first chain's
  centred mean); \code{network_coefficients}, an \code{S x K x q} array of every
  network's coefficients (a common one has the same value in every network);
  \code{shared}, an \code{S}-row matrix of the shared parameters (common
  coefficients, \code{"name mean"} and \code{"name sd"} of random ones,
  \code{"variance rate"}, \code{"variance shape"}, or \code{"position variance"}
  when it is common); \code{position_variance} and
  \code{loglik} (each network's tie log-likelihood), \code{S x K};
  \code{node_effects} and \code{effect_variance} with effects; \code{chain}, the
  chain of every draw; \code{acceptance}, one row per chain; and the settings.

  \code{summary()} gives the shared parameters with R-hat and bulk and tail effective
  sample sizes (the \pkg{posterior} package), and a table per network (nodes, ties,
  own coefficients with 95\% intervals, position variance, log-likelihood), warning
  of R-hat above 1.01 or effective sizes below 100 for any scalar parameter.
  \code{fitted()} gives the posterior mean tie probabilities, a list of matrices
  (or network \code{network}'s matrix). \code{\link{waic}} works over the dyads of
  all networks. \code{posterior::as_draws()}, \code{as_draws_array()} and
  \code{as_draws_df()} give the scalar draws, per-network ones named
  \code{"(Intercept)[k]"}, \code{"position_variance[k]"}, \code{"loglik[k]"}.
}
\seealso{\code{\link{lpm_mcmc}} for one network, \code{\link{simulate_multi_networks}}.}
\examples{
sim <- simulate_multi_networks(K = 4, seed = 1)
networks <- lapply(sim$networks, `[`, c("edges", "n_nodes"))
covariates <- lapply(sim$networks, function(net) list(same = dyad_same(net$group)))
set.seed(1)
fit <- lpm_multi(networks, covariates = covariates, iterations = 1500, burnin = 500,
                 chains = 2, threads = 1)
summary(fit)
plot(fit, network = 2)
}
