\name{as.mcmc.korvane_fit}
\alias{as.mcmc.korvane_fit}
\title{A korvane fit's draws for coda}
\description{
The coefficient draws, the node effect variances (\code{sociality_variance}, or
\code{sender_variance} and \code{receiver_variance}, when the fit has node effects)
and the tie log-likelihood (and, for the cluster model, the
stored log target) as a \code{coda} \code{mcmc} object with the fit's iterations
and thinning, for coda's diagnostics. The method is registered when the coda package
is loaded.
}
\usage{
\method{as.mcmc}{korvane_fit}(x, ...)
}
\arguments{
  \item{x}{A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
    \code{\link{lpcm_mcmc}}.}
  \item{...}{Unused.}
}
\value{An \code{mcmc} object whose first iteration is \code{burnin + 1}.}
\examples{
if (requireNamespace("coda", quietly = TRUE)) {
  net <- karate_network()
  set.seed(1)
  fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10)
  coda::effectiveSize(coda::as.mcmc(fit))
}
}
