\name{predict.korvane_fit}
\alias{predict.korvane_fit}
\title{Posterior predictions of dyads from a korvane fit}
\description{
Each stored draw's linear predictor, or the tie probability it gives, for the observed
dyads or any others, with the fit's covariate values or new ones; summarised over the
draws or returned draw by draw.
}
\usage{
\method{predict}{korvane_fit}(object, newdata = NULL, covariates = NULL,
        type = c("link", "response"), summary = TRUE, probs = c(0.025, 0.975),
        draws = NULL, ...)
}
\arguments{
  \item{object}{A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
    \code{\link{lpcm_mcmc}}, one chain or several, that kept its position draws.}
  \item{newdata}{The dyads: a two-column matrix (or data frame) of node ids
    \code{1..n_nodes}, or of node names when the network has them, each row a dyad
    (sender, receiver when directed). \code{NULL} (default): the observed dyads, in the
    order of the columns of \code{\link{pointwise_loglik}} (the unobserved dyads of
    \code{missing} left out).}
  \item{covariates}{New covariate values for those dyads, \code{NULL} (default) for the
    fit's. A list like the samplers' \code{covariates} whose entries are \code{n x n}
    matrices, dyad covariates (\code{\link{dyad_same}} and the like, e.g. built from a
    new node attribute) or numeric vectors holding one value per row of
    \code{newdata}; a data frame of such columns also works. Named entries are matched
    to the fit's covariate names and may give only some of them (the others keep the
    fit's values); unnamed ones must give all, in order.}
  \item{type}{\code{"link"} (default): the linear predictor, the log-odds of a tie;
    \code{"response"}: the tie probability.}
  \item{summary}{\code{TRUE} (default) for the posterior mean, standard deviation and
    quantiles of every dyad; \code{FALSE} for the draws x dyads matrix.}
  \item{probs}{Probabilities of the quantiles of the summary.}
  \item{draws}{Indices of the stored draws to use (default all; pooled chain after
    chain for several chains).}
  \item{...}{Unused.}
}
\details{
The linear predictor of dyad \eqn{(i, j)} in draw \eqn{s} is
\eqn{\beta_0 + \sum_k \beta_k x_k(i, j) + a_i + b_j - c\,|z_i - z_j|}: intercept,
covariates, node effects (a sociality effect enters as \eqn{a_i + a_j}), and the
distance between the positions, with \eqn{c = 1} except for the distance coefficient
of the joint cluster sampler. An undirected dyad reads its covariate values below the
diagonal (at \code{[max(i, j), min(i, j)]}), where the likelihood reads them, so
either order of its two nodes gives the same prediction.

On the observed dyads, \code{type = "response"} equals \code{\link[=fitted.korvane_fit]{fitted}()}
at those cells, and the per-draw links reproduce the stored tie log-likelihood of each
draw. Dyads held out of the fit through \code{missing} are predicted like any other
dyad. The work is \eqn{O(S D (p + d))} for \eqn{S} draws and \eqn{D} dyads; the
per-draw matrix holds \eqn{S D} numbers.
}
\value{
With \code{summary = TRUE}, a data frame with one row per dyad: \code{from},
\code{to} (node names when the network has them), \code{mean}, \code{sd} and one column
per quantile (\code{"2.5\%"}, \code{"97.5\%"}). With \code{summary = FALSE}, a
draws x dyads matrix whose attribute \code{"dyads"} holds the dyads' node ids.
}
\seealso{\code{\link[=simulate.korvane_fit]{simulate}}, \code{\link{ppc}},
  \code{\link[=fitted.korvane_fit]{fitted}}.}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, covariates = list(faction = dyad_same(net$factions)),
                iterations = 1100, burnin = 100, thin = 10, chains = 1)
# Two dyads, as observed and as if the two members were in one faction.
dyads <- rbind(c(1, 34), c(3, 33))
predict(fit, dyads, type = "response")
predict(fit, dyads, covariates = list(faction = c(1, 1)), type = "response")
}
