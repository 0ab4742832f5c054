\name{simulate.korvane_fit}
\alias{simulate.korvane_fit}
\alias{print.korvane_simulations}
\title{Networks drawn from the posterior predictive distribution of a korvane fit}
\description{
Every simulated network takes one stored draw of the parameters and draws every dyad
of the network given it: a posterior predictive sample of whole networks, as edge
lists or igraph graphs.
}
\usage{
\method{simulate}{korvane_fit}(object, nsim = NULL, seed = NULL, draws = NULL,
         output = c("edges", "igraph"), ...)
\method{print}{korvane_simulations}(x, ...)
}
\arguments{
  \item{object}{A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
    \code{\link{lpcm_mcmc}}, one chain or several, that kept its position draws.}
  \item{nsim}{Number of networks. \code{NULL} (default): one per stored draw. Fewer
    than the draws: that many draws spread evenly over them (over every chain when
    pooled); more: the draws in turn, again and again.}
  \item{seed}{\code{NULL} or a number: as for \code{\link[stats]{simulate}}, a number
    sets \code{set.seed(seed)} for this call alone and the caller's random stream is
    restored afterwards; \code{NULL} draws from the caller's stream, which moves on.}
  \item{draws}{Indices of the stored draws to simulate from, one network each, instead
    of \code{nsim}.}
  \item{output}{\code{"edges"} (default): two-column integer matrices \code{from},
    \code{to} of node ids (an undirected tie once, from its smaller node);
    \code{"igraph"}: igraph graphs with the fit's node count and node names (needs the
    igraph package).}
  \item{x}{A \code{korvane_simulations} object.}
  \item{...}{Unused.}
}
\details{
Draw \eqn{s}'s tie probability of every dyad is the one
\code{\link[=predict.korvane_fit]{predict}(type = "response")} gives for that draw;
every dyad of the network (ordered when directed, unobserved dyads included) gets one
uniform draw from R's generator, in the order of the columns of
\code{\link{pointwise_loglik}}, and a tie when it falls below the probability. The
frequency of a tie over networks simulated from all draws equally often is therefore
\code{fitted()} in expectation. The work is \eqn{O(n^2 (p + d))} per network.
}
\value{
A list of class \code{korvane_simulations} of \code{nsim} networks, with attributes
\code{seed} (as \code{stats::simulate} records it: \code{.Random.seed} before the
draws, or the seed with the generator kinds), \code{draws} (the draw behind each
network), \code{n_nodes}, \code{directed} and \code{node_names}.
}
\seealso{\code{\link{ppc}} for checks built on these networks.}
\examples{
net <- karate_network()
set.seed(1)
fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10, chains = 1)
sims <- simulate(fit, nsim = 20, seed = 42)
sims
head(sims[[1]])
identical(unclass(sims), unclass(simulate(fit, nsim = 20, seed = 42)))
}
