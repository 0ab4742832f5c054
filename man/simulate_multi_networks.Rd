\name{simulate_multi_networks}
\alias{simulate_multi_networks}
\title{Example networks simulated from the model of several networks}
\description{
Simulates \code{K} undirected networks from the model \code{\link{lpm_multi}} fits:
positions \eqn{N(0, I)} in two dimensions, network intercepts
\eqn{N(\mu, \tau^2)}, and a node attribute \code{group} (\code{"a"} or \code{"b"},
equally likely) whose same-group dyads gain \code{coefficient} on the log-odds. The
draws come from R's generator seeded with \code{seed} (Mersenne-Twister, inversion,
rejection sampling), so the same call always gives the same networks; the caller's
random stream is left as it was. The networks are the package's own example data.
}
\usage{
simulate_multi_networks(K = 20, sizes = NULL, intercept_mean = 0, intercept_sd = 0.5,
                        coefficient = 0.5, seed = 1)
}
\arguments{
  \item{K}{Number of networks.}
  \item{sizes}{Node counts, one per network; by default drawn uniformly from 30 to 60.}
  \item{intercept_mean, intercept_sd}{Mean \eqn{\mu} and sd \eqn{\tau} of the
    network intercepts.}
  \item{coefficient}{The common coefficient of the same-group covariate.}
  \item{seed}{The seed.}
}
\value{A list with \code{networks} (per network \code{edges}, a two-column matrix of
  1-based node ids, \code{n_nodes}, \code{group} and the true \code{positions}),
  \code{intercepts} (the \code{K} drawn intercepts) and \code{coefficient}.}
\examples{
sim <- simulate_multi_networks(K = 3, seed = 2)
vapply(sim$networks, function(net) net$n_nodes, 0L)
sim$intercepts
}
