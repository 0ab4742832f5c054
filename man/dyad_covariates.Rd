\name{dyad_covariates}
\alias{dyad_covariates}
\alias{dyad_same}
\alias{dyad_gap}
\alias{dyad_sender}
\alias{dyad_receiver}
\alias{as.matrix.korvane_dyad_covariate}
\alias{print.korvane_dyad_covariate}
\title{Dyad covariates from node attributes}
\description{
Builds a dyad covariate of the samplers from one attribute per node, without an
\code{n x n} matrix: \code{dyad_same()} is 1 where the two nodes share a category and
0 otherwise, \code{dyad_gap()} the absolute difference \eqn{|x_i - x_j|} of their
values, \code{dyad_sender()} the value \eqn{x_i} of the sender of the tie
\eqn{i \to j} and \code{dyad_receiver()} the value \eqn{x_j} of its receiver. The
objects go into the \code{covariates} argument of \code{\link{lpm_mcmc}} and
\code{\link{lpcm_mcmc}} (both samplers), alone or in a list with matrices.
}
\usage{
dyad_same(x)
dyad_gap(x)
dyad_sender(x)
dyad_receiver(x)
\method{as.matrix}{korvane_dyad_covariate}(x, ...)
\method{print}{korvane_dyad_covariate}(x, ...)
}
\arguments{
  \item{x}{The attribute, one value per node and without \code{NA}: a vector in node
    order, or a named vector whose names are the network's node names (in any order;
    for a network without names, the node numbers \code{"1"}, \code{"2"}, ...).
    \code{dyad_same()} takes categories (numeric, character, factor or logical; equal
    values are one category); the others take finite numbers. For
    \code{as.matrix()} and \code{print()}, a dyad covariate.}
  \item{...}{Ignored.}
}
\details{
An object keeps the \eqn{n} values and its kind, so it costs \eqn{O(n)} memory
however large the network; a fit stores it as given in \code{fit$covariates} (its
values put in node order). The \code{n x n} block the sampler reads is filled in
native code once per fit, straight from the values (on the worker threads), and R
holds no other \code{n x n} array for it. \code{as.matrix()} gives that block as an
\code{n x n} matrix, element \code{[i, j]} the covariate of the dyad \eqn{i \to j}
and the diagonal 0 (no dyad pairs a node with itself, and the samplers never read
the diagonal); its dimnames are the node names when the values are named. Every
method of a fit (\code{fitted()}, summaries) reads the values of
\code{fit$covariates} through \code{as.matrix()}, which is the identity for a matrix.

A fit with a dyad covariate draws exactly what it draws with the matrix that
\code{as.matrix()} gives (or any matrix equal to it off the diagonal), bit for bit.

An undirected dyad reads one triangle of a covariate, so it has no sender or
receiver: \code{dyad_sender()} and \code{dyad_receiver()} need \code{directed = TRUE}
and are refused otherwise.

The coefficient of a dyad covariate is named by its name in the \code{covariates}
list, else by the constructor and its argument as written (\code{"same(group)"} for
\code{dyad_same(group)}); \code{summary()} of the fit lists every covariate with
what it holds.

The object is a list of class \code{"korvane_dyad_covariate"} with fields
\code{kind} (\code{"same"}, \code{"gap"}, \code{"sender"} or \code{"receiver"}),
\code{code} (the kind as the integer 1, 2, 3 or 4), \code{values} (the \eqn{n}
attribute values as doubles; for \code{dyad_same()} the category codes 1, 2, ... in
the order of \code{levels}), \code{levels} (the categories of \code{dyad_same()}, as
character: a factor's levels, otherwise the sorted distinct values) and
\code{label}. The covariate of the dyad \eqn{i \to j} is
\code{values[i] == values[j]}, \code{abs(values[i] - values[j])}, \code{values[i]}
and \code{values[j]} for the four kinds.
}
\value{
The constructors return an object of class \code{"korvane_dyad_covariate"};
\code{as.matrix()} an \code{n x n} double matrix; \code{print()} its argument,
invisibly.
}
\seealso{\code{\link{lpm_mcmc}}, \code{\link{lpcm_mcmc}}}
\examples{
net <- karate_network()
same <- dyad_same(net$factions)
same
as.matrix(same)[1:4, 1:4]
set.seed(1)
fit <- lpm_mcmc(net$edges, n_nodes = net$n_nodes, covariates = same,
                iterations = 1500, burnin = 500, thin = 10, chains = 1)
colnames(fit$coefficients)

# Directed ties: the sender's and the receiver's value of a node attribute.
size <- c(a = 3, b = 1, c = 2)
dyad_sender(size)
as.matrix(dyad_receiver(size))
}
