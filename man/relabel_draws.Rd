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
relabel_draws(fit, target = NULL, perms = NULL,
              method = c("auto", "permutations", "assignment"))
}
\arguments{
  \item{fit}{The result of \code{lpcm_mcmc()}.}
  \item{target}{An \code{n_nodes x groups} matrix of membership probabilities, none
    negative; zeros (as in a hard assignment or a previous
    \code{membership_probabilities}) are replaced by \eqn{10^{-10}} (or the smallest
    positive entry, if smaller), since the cost divides by the target. By default the
    probabilities implied by the components of the draw with the highest log target.}
  \item{perms}{Candidate permutations, one per row of a \code{P x groups} matrix:
    row j gives label l the component \code{perms[j, l]}. By default all
    \code{groups!} permutations (for the \code{"permutations"} method).}
  \item{method}{\code{"permutations"} scores every candidate permutation in the
    library's label-switching pass; \code{"assignment"} finds each draw's best
    permutation without listing them, by solving the assignment problem the same cost
    decomposes into (\eqn{O(G^3)} per draw), so it scales to many groups.
    \code{"auto"}, the default, takes \code{"permutations"} when \code{perms} is given
    or there are at most 8 groups, else \code{"assignment"}. Both choose the same
    permutation up to ties of the cost.}
}
\value{
\code{fit} with \code{memberships}, \code{means} and \code{variances} relabelled,
plus \code{membership_probabilities} (\code{n_nodes x groups}, the share of draws
that put each node in each label), \code{permutation} (the chosen row of
\code{perms} per draw; \code{NA} where no permutation had a finite cost below
\eqn{10^7}, and that draw is left as it was), \code{perms} (for the assignment
method, the distinct permutations chosen) and \code{target}.
}
\examples{
net <- karate_network()
fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 300, burnin = 100,
                 thin = 10)
fit <- relabel_draws(fit)
table(apply(fit$membership_probabilities, 1, which.max), net$factions)
}
