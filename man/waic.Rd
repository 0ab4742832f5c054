\name{waic}
\alias{waic}
\alias{pointwise_loglik}
\alias{print.korvane_waic}
\title{Pointwise dyad log-likelihoods and WAIC of a korvane fit}
\description{
\code{pointwise_loglik()} gives every stored draw's log-likelihood term of every
observed dyad; \code{waic()} turns those terms into the widely applicable information
criterion, with its standard error, without holding the draws x dyads matrix.
}
\usage{
pointwise_loglik(fit, threads = default_threads())
waic(fit, positions = FALSE, threads = default_threads())
\method{print}{korvane_waic}(x, digits = 1, ...)
}
\arguments{
  \item{fit}{A fit of \code{\link{lpm_mcmc}} (node-wise or joint sampler),
    \code{\link{lpm_mcmc_aligned}} (exact likelihood) or \code{\link{lpcm_mcmc}} (both
    samplers), or a fit of several chains of any of them (\code{korvane_multichain}),
    whose pooled draws are used.}
  \item{positions}{\code{TRUE} to add one unit per node: its position's log density
    under the model's position prior in each draw (see Details). Only for fits of the
    node-wise samplers.}
  \item{threads}{Worker threads of the native loop (by default
    \code{getOption("korvane.threads")}, else 2); the results are identical for every
    count.}
  \item{x}{A \code{korvane_waic} object.}
  \item{digits}{Decimals printed.}
  \item{...}{Unused.}
}
\details{
The term of dyad \eqn{(i, j)} in draw \eqn{s} is
\eqn{y_{ij} \eta_{ij} - \log(1 + e^{\eta_{ij}})} with
\eqn{\eta_{ij} = \beta_0 + \sum_k \beta_k x_k(i, j) + a_i + b_j - c |z_i - z_j|}:
the draw's intercept, covariate coefficients (covariates read through
\code{as.matrix()}, so matrices and covariate constructors both work; an undirected
dyad reads the element below the diagonal, as the samplers do), node effects (a
sociality effect enters as \eqn{a_i + a_j}; none when the fit has no
\code{node_effects}) and positions, with \eqn{c = 1} except for the joint cluster
sampler's distance coefficient. An undirected pair counts once, a directed one per
ordered pair, and dyads left out of the fit (\code{NA} or \code{missing}) are not
among them, exactly as in the stored \code{fit$loglik}: each row of
\code{pointwise_loglik()} sums to that draw's \code{loglik} up to the order of the
sum. The terms are computed natively, in chunks of dyads on the worker pool; each
dyad's value depends on nothing else, so the bits do not depend on the thread count.
Cost \eqn{O(S D (d + p))} for \eqn{S} draws and \eqn{D} dyads.

\code{waic()} streams over the dyads: for each dyad, the log of the mean over the
draws of \eqn{e^{\ell_s}} (\eqn{\mathrm{lppd}}, with a running maximum so nothing
overflows or vanishes) and the variance of \eqn{\ell_s} over the draws (\eqn{p},
denominator \eqn{S - 1}). Then \eqn{\mathrm{elpd}_{waic} = \sum (\mathrm{lppd} - p)},
\eqn{p_{waic} = \sum p}, \eqn{\mathrm{waic} = -2\,\mathrm{elpd}_{waic}}, and the
standard errors are \eqn{\sqrt{D\,\mathrm{var}}} of the per-unit values over the
units (twice that of elpd for waic). Lower WAIC predicts the observed dyads better.
\code{print()} also counts the units whose \eqn{p} exceeds 0.4, where the estimate
becomes unreliable.

With \code{positions = TRUE} each node adds a unit whose draw-\eqn{s} value is the log
density of its position under the model's position prior at that draw's parameters.
The cluster model: \eqn{\log \sum_g w_g N(z_i; \mu_g, \sigma^2_g I)}; the fits do not
store the mixture weights, so each \eqn{w_g} is their posterior mean given the other
nodes' memberships in that draw, \eqn{(n_g^{(-i)} + \alpha) / (n - 1 + G \alpha)}
(\eqn{\alpha} the Dirichlet prior), which integrates the weights out of the node's
term. The plain model: \eqn{N(z_i; \bar z, \sigma^2 I)} with the draw's position
variance, about the draw's centroid \eqn{\bar z}, because the stored draws are moved
onto a common frame and the prior's centre moved with them. Positions of the
node-wise samplers are in the units of the tie model (distance coefficient 1), so
these terms compare models of one dimension; densities in different dimensions are
not comparable. \code{\link{lpm_grid}} uses them to compare group counts.

Fits that kept only the posterior mean of the positions
(\code{keep_positions = "mean"}), used the case-control likelihood, or scored a random
sample of dyads (\code{lpm_mcmc_aligned()} with \code{dyad_sample_size} below the
number of dyads) do not determine the exact terms and are refused.
}
\value{
\code{pointwise_loglik()}: an \eqn{S \times D} matrix, one row per stored draw (chain
after chain for several chains) and one column per observed dyad. Its attribute
\code{"dyads"} is the \eqn{D \times 2} matrix of node ids (\code{from}, \code{to}) of
the columns: undirected pairs \eqn{i < j} ordered by \eqn{i}, then \eqn{j}; directed
pairs \eqn{i \to j} ordered by the receiver \eqn{j}, then the sender \eqn{i} (the
column-major order of the adjacency matrix, whose rows send). Refused when
\eqn{S D} exceeds what one R matrix holds; \code{waic()} needs no such matrix.

\code{waic()}: an object of class \code{korvane_waic}, a list with
\item{estimates}{A matrix with rows \code{elpd_waic}, \code{p_waic}, \code{waic} and
  columns \code{estimate}, \code{se}.}
\item{pointwise}{A matrix with columns \code{elpd_waic} and \code{p_waic}, one row per
  unit: the dyads in the order above, then the nodes when \code{positions = TRUE}.}
\item{draws, units, dyads}{The number of draws, of units and of dyad units.}
}
\seealso{\code{\link{lpm_grid}} to compare dimensions and group counts.}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, iterations = 3000, burnin = 1000, thin = 4, chains = 1)
ll <- pointwise_loglik(fit)
dim(ll)
all.equal(rowSums(ll), fit$loglik)
waic(fit)
}
