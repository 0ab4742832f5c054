\name{ppc}
\alias{ppc}
\alias{ppc.korvane_fit}
\alias{ppc.default}
\alias{print.korvane_ppc}
\alias{plot.korvane_ppc}
\alias{as.data.frame.korvane_ppc}
\title{Posterior predictive checks of a korvane fit}
\description{
Statistics of the observed network (degree distribution, geodesic distances, shared
partners, triad census and others, or a function of your own) against their
distribution over networks simulated from the fit's posterior predictive, with
predictive intervals, p-values and one picture panel per statistic.
}
\usage{
ppc(fit, ...)
\method{ppc}{korvane_fit}(fit, stats = c("degree", "geodesic", "shared_partners", "triads"),
    nsim = 100, seed = NULL, draws = NULL, ...)
\method{print}{korvane_ppc}(x, digits = 3, level = 0.95,
      band = c("pointwise", "simultaneous"), ...)
\method{plot}{korvane_ppc}(x, stats = names(x$statistics), style = c("boxplot", "ribbon"),
     level = 0.95, band = c("pointwise", "simultaneous"), main = NULL, ...)
\method{as.data.frame}{korvane_ppc}(x, row.names = NULL, optional = FALSE, level = 0.95,
              band = c("pointwise", "simultaneous"), ...)
}
\arguments{
  \item{fit}{A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
    \code{\link{lpcm_mcmc}}, one chain or several, that kept its position draws.}
  \item{stats}{The statistics: a character vector of the names below, or a list that
    mixes names and functions (list names name the functions' results). A function is
    called as \code{f(edges, n_nodes, directed)} (or with the first one or two of those
    when it takes fewer arguments), with \code{edges} a two-column matrix of node ids (an undirected tie
    once), and returns a numeric vector of the same length for every network.
    \describe{
      \item{\code{"degree"}}{nodes of each degree \eqn{0, 1, \ldots} (in plus out
        when directed);}
      \item{\code{"indegree"}, \code{"outdegree"}}{the same by direction (directed
        networks);}
      \item{\code{"geodesic"}}{pairs (ordered when directed) at each geodesic distance
        \eqn{1, \ldots, n - 1}, and the unreachable pairs as \code{"Inf"}, by
        \code{\link{geodesic_distances}};}
      \item{\code{"shared_partners"}}{ties whose two nodes share \eqn{0, 1, \ldots}
        partners (edgewise shared partners);}
      \item{\code{"dyad_shared_partners"}}{the same over every pair (dyadwise);}
      \item{\code{"triads"}}{triples of nodes holding 0, 1, 2 and 3 ties;}
      \item{\code{"transitivity"}}{three times the triangles over the two-paths;}
      \item{\code{"edges"}}{the number of ties.}
    }
    Shared partners, triads and transitivity ignore the direction of ties.}
  \item{nsim}{Networks to simulate (see \code{\link[=simulate.korvane_fit]{simulate}}:
    draws spread evenly over the stored ones).}
  \item{seed}{\code{NULL} or a seed for this call alone, as for \code{simulate()}.}
  \item{draws}{Indices of stored draws, one network each, instead of \code{nsim}.}
  \item{x}{A \code{korvane_ppc} object.}
  \item{digits}{Significant digits printed.}
  \item{level}{Coverage of the predictive band printed and drawn.}
  \item{band}{\code{"pointwise"} (default): each value's central interval of coverage
    \code{level}; \code{"simultaneous"}: the pointwise band of the widest tails that
    still holds a share \code{level} of the simulated networks' whole curves (tails
    searched in 100 steps down to the simulated range), so a network from the model
    falls entirely inside it about that often, while a pointwise band leaves about one
    value in twenty outside at \code{level = 0.95}.}
  \item{style}{\code{"boxplot"}: a box of the simulated values at each value of a
    distribution; \code{"ribbon"}: the median and a band of the predictive interval.
    Both draw the band's ends dotted and the observed values as a red line.}
  \item{main}{A title for every panel instead of the statistic's label and p-value.}
  \item{row.names, optional}{As for \code{as.data.frame}.}
  \item{...}{Unused by \code{ppc()}; passed to the panel's plotting function by
    \code{plot()}.}
}
\details{
The observed network is the one the fit was given. Unobserved dyads (\code{missing})
are non-ties there, so the simulated networks lose their ties on those dyads too and
both sides count the same dyads.

For each value \eqn{k} of a statistic the p-value is
\eqn{2 \min(P(T_k^{rep} \ge T_k), P(T_k^{rep} \le T_k))} (at most 1; \code{p_upper}
keeps \eqn{P(T_k^{rep} \ge T_k)}), over the simulated networks. A statistic of several
values also gets one p-value, \code{p_overall}: the share of simulated networks at
least as far from the simulated mean as the observed one, the distance being
\eqn{\sum_k (T_k - m_k)^2 / (v_k + 1)} with \eqn{m_k, v_k} the simulated mean and
variance (the 1 keeps values that never vary from dominating). Small p-values point at
features the model does not reproduce; they are not calibrated tests.

Shared partners and triads are counted from the two-paths through every node, in
\eqn{O(\sum_i k_i^2)} for degrees \eqn{k_i}, without an \eqn{n \times n} matrix;
geodesics take \eqn{O(n (n + E))} per network.
}
\value{
\code{ppc()}: a \code{korvane_ppc} list with \code{statistics} (per statistic:
\code{observed}, the \code{nsim} x values matrix \code{simulated}, \code{p_value},
\code{p_upper}, \code{p_overall}, \code{label}), \code{nsim}, \code{draws} and
\code{seed}. \code{print()} shows a table per statistic (values from the first to the
last that the observed or the simulated networks reach: observed, simulated mean,
\code{lower} and \code{upper} end of the band, p-value); \code{as.data.frame()} gives
those tables stacked; \code{plot()} returns \code{x} invisibly.
}
\seealso{\code{\link[=simulate.korvane_fit]{simulate}}, and the vignette
  \code{vignette("model-checking", package = "korvane")}.}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10, chains = 1)
check <- ppc(fit, stats = list("degree", "triads",
                               hub = function(edges, n_nodes, directed)
                                 max(tabulate(edges, n_nodes))),
             nsim = 50, seed = 1)
check
plot(check, style = "ribbon")
}
