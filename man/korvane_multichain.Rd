\name{korvane_multichain}
\alias{korvane_multichain}
\alias{print.korvane_multichain}
\alias{summary.korvane_multichain}
\alias{print.summary.korvane_multichain}
\alias{plot.korvane_multichain}
\alias{as.mcmc.korvane_multichain}
\alias{as.mcmc.list.korvane_multichain}
\alias{as_draws.korvane_multichain}
\title{Several chains of a sampler and their convergence diagnostics}
\description{
\code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} and \code{\link{lpcm_mcmc}}
run \code{chains} chains (by default \code{getOption("korvane.chains", 4)}) and
return them pooled in one fit whose class is \code{"korvane_multichain"} followed by
the classes of a single fit. \code{summary()} reports
every parameter's posterior with the rank-normalised split R-hat and the bulk and
tail effective sample sizes over the chains (Vehtari et al. 2021), computed by the
posterior package's \code{rhat()}, \code{ess_bulk()} and \code{ess_tail()}, and warns
when an R-hat exceeds 1.01 or an effective sample size falls below 100.
}
\usage{
\method{print}{korvane_multichain}(x, ...)
\method{summary}{korvane_multichain}(object, ...)
\method{print}{summary.korvane_multichain}(x, digits = 4, ...)
\method{plot}{korvane_multichain}(x, which = c("positions", "trace"), ...)
\method{as.mcmc}{korvane_multichain}(x, ...)
\method{as.mcmc.list}{korvane_multichain}(x, ...)
\method{as_draws}{korvane_multichain}(x, positions = FALSE, ...)
}
\arguments{
  \item{x, object}{A fit with several chains, or its summary.}
  \item{digits}{Significant digits of the parameter table.}
  \item{which}{\code{"positions"} (the posterior mean of the pooled positions, as for
    one chain: see \code{\link{plot.korvane_fit}}) or \code{"trace"} (one panel per
    parameter, one colour per chain; \code{col} gives the chains' colours).}
  \item{positions}{If \code{TRUE}, the aligned positions join the draws as
    \code{z[node,dimension]}.}
  \item{...}{Passed on to the plot; unused otherwise.}
}
\details{
\emph{Random streams.} The sampler draws one integer from the caller's generator
(which advances by that draw) and seeds the L'Ecuyer-CMRG generator with it; chain
\eqn{k} runs on the \eqn{k}-th stream after it (\code{parallel::nextRNGStream()}),
with the caller's normal and sample kinds. The caller's generator kind and state are
restored afterwards. The chains are therefore the same for the same
\code{set.seed()} whether they run one after another or on other cores or machines.

\emph{Where the chains run.} When the future.apply package is installed the chains
run through \code{future.apply::future_lapply()} under the user's
\code{future::plan()}: one after another when no plan is set, on local cores with
\code{plan(multisession)}, on other machines with \code{plan(cluster, workers = ...)}
or through a scheduler back end. Without it they run one after another by
\code{lapply()}. A sampler with a \code{threads} argument left unset divides its
thread budget among the chains that run at once, so that the two never oversubscribe
the machine.

\emph{Starts.} Each chain starts from the default start (or \code{z_init}) with every
coordinate moved by a normal step whose standard deviation is half the start's
spread (the root mean square distance of the positions from their centroid), drawn
from the chain's own stream; the other starting values are the sampler's defaults
or those given.

\emph{Pooling.} Positions are identified only up to rotation, reflection and
translation. Before the chains are pooled, every draw of every chain is
Procrustes-aligned (\code{\link{procrustes_align}}) onto one reference, the first
chain's posterior mean positions centred on the origin; the cluster model's component
means follow the map of their draw. The fit holds the pooled draws in the single
fit's fields (chain after chain; the node effects' draw matrices too, which need no
alignment), with \code{chain} (the chain of every draw),
\code{chains} (per chain its start, its last state and its acceptance and proposal
scales) and \code{common_reference}. \code{fitted()}, \code{plot()},
\code{\link{relabel_draws}} and the membership probabilities of \code{summary()} read
the pooled draws.

\code{as.mcmc.list()} (registered when coda is loaded) gives one \code{mcmc} per
chain, and \code{as.mcmc()} the same list; \code{as_draws()} (registered when
posterior is loaded, so \code{posterior::as_draws_array()} and the bayesplot
functions take a fit directly) gives a \code{draws_array}. Their parameters are the
coefficients, the learned position variance (\code{position_variance}), the node
effect variances (\code{sociality_variance}, or \code{sender_variance} and
\code{receiver_variance}), the tie
log-likelihood (\code{loglik}) and the cluster model's log target or log posterior
(\code{log_target}, \code{log_posterior}), whichever the fit stores.
}
\value{
\code{summary()} returns an object of class \code{summary.korvane_multichain}, a list
with \code{kind}, \code{chains} and \code{draws} (per chain); \code{parameters}, per
parameter the pooled mean, standard deviation, 2.5\%, 50\% and 97.5\% quantiles,
\code{rhat}, \code{ess_bulk} and \code{ess_tail} (\code{NA} without the posterior
package); \code{coefficients}, its rows of the coefficients; \code{effect_variance},
its rows of the node effect variances (\code{NULL} without effects);
\code{acceptance}, per chain the acceptance rates over the kept iterations;
\code{covariates}, as for a single fit (\code{\link{summary.korvane_fit}}); and for the cluster model
\code{membership} and \code{component_sizes}. \code{plot(x, "trace")} returns the
draws (iterations x chains x parameters) invisibly.
}
\references{
Vehtari, A., Gelman, A., Simpson, D., Carpenter, B. and Buerkner, P.-C. (2021).
Rank-normalization, folding, and localization: an improved R-hat for assessing
convergence of MCMC. \emph{Bayesian Analysis} 16, 667--718.
}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10, chains = 2)
fit
if (requireNamespace("posterior", quietly = TRUE)) suppressWarnings(summary(fit))
\donttest{
if (requireNamespace("future.apply", quietly = TRUE)) {
  old <- future::plan(future::multisession, workers = 2)
  set.seed(1)
  same <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10, chains = 2)
  future::plan(old)
  identical(same$loglik, fit$loglik)
}
}
}
