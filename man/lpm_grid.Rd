\name{lpm_grid}
\alias{lpm_grid}
\alias{print.korvane_grid}
\title{Choose the latent dimension and the number of groups by WAIC}
\description{
Fits the latent position model (one group) or the latent position cluster model
(several) for every latent dimension and group count of a grid, each through several
chains, and ranks the fits by \code{\link{waic}}, marking the one the data choose.
}
\usage{
lpm_grid(network, dims = 1:3, groups = 1, chains = getOption("korvane.chains", 4),
         ..., keep_fits = FALSE)
\method{print}{korvane_grid}(x, digits = 1, ...)
}
\arguments{
  \item{network}{The network, in any form \code{\link{lpm_mcmc}} takes.}
  \item{dims}{Distinct latent dimensions.}
  \item{groups}{Distinct group counts; 1 is the plain model of \code{\link{lpm_mcmc}},
    more are \code{\link{lpcm_mcmc}} with that many groups.}
  \item{chains}{Chains per cell (see \code{\link{korvane_multichain}}).}
  \item{...}{Passed on to every fit (\code{n_nodes}, \code{directed},
    \code{covariates}, \code{iterations}, \code{threads}, ...); the fits must keep the
    exact likelihood and the position draws.}
  \item{keep_fits}{\code{TRUE} to keep every fit, in the table's order, as the
    attribute \code{"fits"}.}
  \item{x}{A \code{korvane_grid} table.}
  \item{digits}{Decimals printed.}
}
\details{
\strong{Dimensions} are compared by WAIC over the observed dyads: every cell predicts
the same ties, so the criterion is comparable across the whole grid.

\strong{Group counts} are compared, within the chosen dimension, by WAIC over the
dyads plus one unit per node, its position's log density under the fitted mixture
(\code{waic(fit, positions = TRUE)}): \eqn{\log \sum_g w_g N(z_i; \mu_g, \sigma^2_g
I)} for the cluster model and \eqn{\log N(z_i; \bar z, \sigma^2 I)} for the plain
one. The reason: given the positions, the tie likelihood does not depend on the
number of groups, so the dyads alone see the groups only through how much the
mixture prior shrinks the positions. On two networks of the three groups of
\code{validation/cluster_recovery.R} the dyads put 3 groups clearly ahead of 1 and 2
(elpd differences 43.6 and 27.3, standard errors 8.6 and 7.6, on the first network)
but could not tell 3 from 4 groups (4 ahead by 0.6 and 1.0, standard errors 0.6):
an extra component takes a few nodes and changes no tie probability. The mixture
is a model of the positions, so the position terms are where a redundant component
shows: with them, 3 groups were ahead by 2.8 (se 1.0) on the first network and tied
within 0.2 (se 0.9) on the second. On ten networks of that design (\code{validation/model_choice.R}, table in the
README), the dyads alone would have chosen 4 groups once (4 ahead by 1.6, se 1.3),
while with the positions 3 groups led 4 by 2.2 to 12.2 (se 1.5 to 2.7) every time,
and the grid chose 3 in all ten. A position density in \eqn{d} dimensions is not
comparable with one in another, so these units never compare dimensions.

\strong{The choice} is, first, the fewest dimensions whose dyad WAIC lies within one
standard error of the difference from the lowest (\code{waic_diff <= se_diff}), and
then, in that dimension, the fewest groups within one standard error of the lowest
WAIC over dyads and positions (\code{nodes_diff <= nodes_se_diff}). Models closer
than one standard error of their difference cannot be told apart by the data, and
the smaller one predicts as well, so it is preferred. Standard errors of
differences come from the per-unit values of the two fits (\eqn{2 \sqrt{N
\mathrm{var}(e_k - e_{best})}} over the \eqn{N} units), which are paired because all
fits score the same dyads and nodes.

The cells are fitted one after another, each with the samplers' defaults unless
\code{...} says otherwise; \code{set.seed()} before the call makes the grid
reproducible. Cost: the sum of the fits, plus \eqn{O(S D)} per fit for its WAIC.
}
\value{
A data frame of class \code{korvane_grid}, one row per cell ranked by \code{waic}:
\item{dim, groups}{The cell.}
\item{waic, se}{WAIC over the dyads and its standard error.}
\item{waic_diff, se_diff}{The difference from the lowest WAIC and its standard error.}
\item{waic_nodes, nodes_diff, nodes_se_diff}{WAIC over dyads and positions, its
  difference from the lowest in the chosen dimension and that difference's standard
  error; \code{NA} outside the chosen dimension (and for samplers without position
  terms, when the dyads decide the groups too).}
\item{p_waic}{The effective number of parameters over the dyads.}
\item{rhat, ess}{The largest R-hat and smallest bulk effective sample size over the
  scalar parameters (several chains and the posterior package), or for one chain the
  smallest effective sample size of the coefficients and the log-likelihood (coda).}
\item{seconds}{Time of the cell's fit.}
\item{chosen}{\code{TRUE} for the choice.}
Attributes: \code{dyads}, \code{chains} and, with \code{keep_fits}, \code{fits}.
}
\seealso{\code{\link{waic}}, \code{\link{lpm_mcmc}}, \code{\link{lpcm_mcmc}}.}
\examples{
net <- karate_network()
set.seed(1)
grid <- lpm_grid(net$edges, dims = 1:2, groups = 1:2, chains = 1,
                 iterations = 3000, burnin = 1000, thin = 4)
grid
}
