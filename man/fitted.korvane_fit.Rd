\name{fitted.korvane_fit}
\alias{fitted.korvane_fit}
\title{Posterior mean tie probabilities of a korvane fit}
\description{
The posterior mean, over the stored draws, of the probability of a tie in every dyad.
}
\usage{
\method{fitted}{korvane_fit}(object, ...)
}
\arguments{
  \item{object}{A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
    \code{\link{lpcm_mcmc}}.}
  \item{...}{Unused.}
}
\value{
An \code{n_nodes x n_nodes} matrix whose element \code{[i, j]} is the mean over the
draws of the logistic function of the dyad's log-odds (the tie from i to j; node
effects included when the fit has them), with
\code{NA} on the diagonal and dimnames naming the nodes (by number when the network
has no names). It needs \eqn{O(n^2)} memory and \eqn{O(S n^2)} time for \eqn{S}
draws.
}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10)
p <- fitted(fit)
p[1:3, 1:3]
}
