\name{logLik.korvane_fit}
\alias{logLik.korvane_fit}
\alias{nobs.korvane_fit}
\alias{coef.korvane_fit}
\alias{vcov.korvane_fit}
\alias{as.data.frame.korvane_fit}
\alias{as_draws.korvane_fit}
\alias{as_draws_array.korvane_fit}
\alias{as_draws_df.korvane_fit}
\alias{as_draws_matrix.korvane_fit}
\alias{as_draws_list.korvane_fit}
\alias{as_draws_rvars.korvane_fit}
\alias{as.mcmc.list.korvane_fit}
\alias{loo.korvane_fit}
\title{Model generics, posterior draws and PSIS-LOO of a korvane fit}
\description{
The methods a fitted model answers: the log-likelihood, the number of observed dyads,
the coefficients and their covariance, the draws as a data frame, as any
\pkg{posterior} draws format or as a \pkg{coda} list of chains, and PSIS leave-one-out
cross-validation by the \pkg{loo} package. Each works on one chain and on several
(\code{korvane_multichain}) alike.
}
\usage{
\method{logLik}{korvane_fit}(object, ...)
\method{nobs}{korvane_fit}(object, ...)
\method{coef}{korvane_fit}(object, ...)
\method{vcov}{korvane_fit}(object, ...)
\method{as.data.frame}{korvane_fit}(x, row.names = NULL, optional = FALSE,
              positions = FALSE, ...)
\method{as_draws}{korvane_fit}(x, positions = FALSE, ...)
\method{as_draws_array}{korvane_fit}(x, positions = FALSE, ...)
\method{as_draws_df}{korvane_fit}(x, positions = FALSE, ...)
\method{as_draws_matrix}{korvane_fit}(x, positions = FALSE, ...)
\method{as_draws_list}{korvane_fit}(x, positions = FALSE, ...)
\method{as_draws_rvars}{korvane_fit}(x, positions = FALSE, ...)
\method{as.mcmc.list}{korvane_fit}(x, ...)
\method{loo}{korvane_fit}(x, ..., r_eff = NULL, cores = getOption("mc.cores", 1),
    threads = default_threads())
}
\arguments{
  \item{object, x}{A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
    \code{\link{lpcm_mcmc}}, one chain or several.}
  \item{positions}{\code{TRUE} to add the position draws as variables
    \code{z[node,dimension]} (aligned onto one frame for several chains).}
  \item{row.names, optional}{As for \code{as.data.frame}.}
  \item{r_eff}{Relative efficiencies of the dyads' likelihood draws for the PSIS
    estimates: \code{NULL} (default) estimates them over the chains with
    \code{loo::relative_eff()}; or one number or one per dyad.}
  \item{cores}{Cores the loo package may use.}
  \item{threads}{Worker threads of \code{\link{pointwise_loglik}}.}
  \item{...}{Passed to \code{loo::loo()} by \code{loo()}; unused otherwise.}
}
\details{
\code{logLik()} gives the largest tie log-likelihood among the stored draws, a
stand-in for the maximised likelihood, with attributes \code{nobs} (the observed
dyads: every pair, ordered when directed, less the unobserved ones) and \code{df}: the
coefficients, the \eqn{n d} coordinates of the positions less the \eqn{d (d + 1) / 2}
directions of the rotations and translations that leave every distance unchanged, and
\eqn{n} per kind of node effect. The df ignore how much the priors shrink the
positions and effects, so \code{AIC()} and \code{BIC()} on it are rough; the
predictive criteria \code{\link{waic}} and \code{loo()} suit the posterior better. The
attribute \code{draws} holds every draw's log-likelihood. Fits whose likelihood scored a
sample of the dyads (case-control, or a subsampled \code{lpm_mcmc_aligned()}) have
only estimates of it and are refused.

\code{coef()} gives the posterior means of the coefficients, \code{vcov()} their
posterior covariance.

\code{as.data.frame()} and the \code{as_draws} family hold the scalar parameters: the
coefficients, \code{position_variance} (node-wise samplers), the effect variances, the
tie log-likelihood \code{loglik} and, for the cluster model, \code{log_target} or
\code{log_posterior}: the same variables for one chain and for several, chain after
chain. The data frame adds each draw's \code{chain} and the sampler \code{iteration}
it was kept after. \code{as.mcmc.list()} of one chain is a list of its one
\code{\link[=as.mcmc.korvane_fit]{as.mcmc}()}. These methods are registered when the
posterior and coda packages are loaded.

\code{loo()} (registered when the loo package is loaded) runs \code{loo::loo()} on the
draws x observed dyads matrix of \code{\link{pointwise_loglik}}, the units of
\code{waic()}, and returns its \code{psis_loo} object with the Pareto \eqn{k}
diagnostic of every dyad (\code{loo::pareto_k_table()}); \code{loo::loo_compare()}
compares fits of one network. It needs the exact likelihood and the position draws, as
\code{pointwise_loglik()} does. \code{waic()}'s estimates equal \code{loo::waic()} on
the same matrix.
}
\value{
\code{logLik()}: a \code{logLik} object. \code{nobs()}: a number. \code{coef()}: a
named vector. \code{vcov()}: a matrix. \code{as.data.frame()}: one row per draw.
\code{as_draws*()}: the \pkg{posterior} format asked for. \code{as.mcmc.list()}: an
\code{mcmc.list}. \code{loo()}: a \code{psis_loo} object.
}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10, chains = 1)
logLik(fit)
coef(fit)
head(as.data.frame(fit))
if (requireNamespace("posterior", quietly = TRUE))
  posterior::summarise_draws(posterior::as_draws_df(fit))
if (requireNamespace("loo", quietly = TRUE))
  print(suppressWarnings(loo::loo(fit)))
}
