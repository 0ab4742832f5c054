\name{relabel_draws}
\alias{relabel_draws}
\title{Relabel the cluster sampler's draws}
\description{
Undoes label switching in the output of \code{\link{lpcm_mcmc}}: for every stored
draw it chooses, among candidate permutations of the component labels, the one whose
component densities at the node positions are closest to a target matrix of
membership probabilities, by the cost \eqn{\sum p \log(p/q)}, and renumbers that
draw's memberships, means and variances accordingly.
}
\usage{
relabel_draws(fit, target = NULL, perms = NULL)
}
\arguments{
  \item{fit}{The result of \code{lpcm_mcmc()}.}
  \item{target}{An \code{n_nodes x groups} matrix of positive membership
    probabilities. By default those implied by the components of the draw with the
    highest log target.}
  \item{perms}{Candidate permutations, one per row of a \code{P x groups} matrix:
    row j gives label l the component \code{perms[j, l]}. By default all
    \code{groups!} permutations (at most 8 groups).}
}
\value{
\code{fit} with \code{memberships}, \code{means} and \code{variances} relabelled,
plus \code{membership_probabilities} (\code{n_nodes x groups}, the share of draws
that put each node in each label), \code{permutation} (the chosen row of
\code{perms} per draw; \code{NA} where no permutation had a finite cost below
\eqn{10^7}, and that draw is left as it was), \code{perms} and \code{target}.
}
\examples{
net <- karate_network()
fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 300, burnin = 100,
                 thin = 10)
fit <- relabel_draws(fit)
table(apply(fit$membership_probabilities, 1, which.max), net$factions)
}
