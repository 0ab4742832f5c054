\name{summary.korvane_fit}
\alias{summary.korvane_fit}
\alias{print.summary.korvane_fit}
\alias{print.korvane_fit}
\title{Print and summarise a korvane fit}
\description{
\code{print()} shows the model, the network, the schedule and the posterior mean
coefficients of a fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
\code{\link{lpcm_mcmc}}. \code{summary()} adds the posterior of every coefficient,
the node effect variances of a fit with node effects, the acceptance rates and the
tie log-likelihood, and for the cluster model the posterior membership probabilities.
}
\usage{
\method{print}{korvane_fit}(x, ...)
\method{summary}{korvane_fit}(object, ...)
\method{print}{summary.korvane_fit}(x, digits = 4, ...)
}
\arguments{
  \item{x}{A fit, or its summary.}
  \item{object}{A fit.}
  \item{digits}{Significant digits of the coefficient table.}
  \item{...}{Unused.}
}
\value{
\code{print()} returns its argument invisibly. \code{summary()} returns an object of
class \code{summary.korvane_fit}, a list with
  \item{kind, draws}{the model and the number of draws;}
  \item{coefficients}{per coefficient the posterior mean, standard deviation, 2.5\%,
    50\% and 97.5\% quantiles and, when the coda package is installed, the effective
    sample size (\code{NA} with fewer than two draws);}
  \item{effect_variance}{for a fit with node effects, the same table for each effect
    variance (rows \code{sociality}, or \code{sender} and \code{receiver});
    \code{NULL} otherwise;}
  \item{acceptance}{the acceptance rates of the position and coefficient proposals over
    the kept iterations: the mean of the stored fractions after the first draw, whose
    window is the burn-in (the first alone when there is one draw);}
  \item{loglik, loglik_ess}{the range of the tie log-likelihood and its effective
    sample size;}
  \item{covariates}{for a fit with dyad covariates, one line per covariate, named as
    its coefficient: what it holds (an \code{n x n} matrix, or the kind of a
    \code{\link{dyad_same}}-like covariate of a node attribute);}
  \item{log_target}{for the cluster model, the range of the chain's stored position
    target (ties and mixture density);}
  \item{membership, component_sizes}{for the cluster model, the posterior membership
    probabilities after \code{\link{relabel_draws}} (by every permutation up to 8
    groups, by assignment beyond) and the number of nodes whose most probable group
    each is.}
}
\seealso{\code{\link{plot.korvane_fit}}, \code{\link{fitted.korvane_fit}}}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, iterations = 2100, burnin = 100, thin = 10,
                z_proposal_sd = 0.3, beta_proposal_sd = 0.3)
fit
summary(fit)
}
