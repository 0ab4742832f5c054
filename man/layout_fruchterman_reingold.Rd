\name{layout_fruchterman_reingold}
\alias{layout_fruchterman_reingold}
\title{Fruchterman-Reingold force layout}
\description{
Lays out a network in the plane by a deterministic force method: all pairs of
vertices repel, joined pairs attract, and every vertex moves by its net displacement,
capped at a temperature that falls from \code{max_step} to 0 over
\code{passes + 1} passes as \code{max_step * (i / passes)^cooling}. With ideal
distance \eqn{k = \sqrt{area / n}}, a pair at distance \eqn{d} repels with
\eqn{k^2 (1/d - d^2/repulsion)} and, if joined, attracts with \eqn{d^2 / k}.
}
\usage{
layout_fruchterman_reingold(network, n_nodes = NULL, coords = NULL, passes = 500,
                            max_step = NULL, area = NULL, cooling = 3,
                            repulsion = NULL, threads = default_threads())
}
\arguments{
  \item{network}{A network in any of the forms of \code{\link{korvane}} (edge list of
    node numbers or names, adjacency matrix, igraph graph), or a network object (a list with the graph attributes
    \code{gal}, the edge records \code{mel} and the per-vertex edge lists \code{oel}
    and \code{iel}). A pair is joined by a tie in either direction; in a network
    object a missing (unobserved) edge joins too.}
  \item{n_nodes}{Number of vertices; defaults to the adjacency matrix's size, the
    largest id of the edge list, or the network object's \code{gal$n}.}
  \item{coords}{Starting coordinates, an \code{n_nodes x 2} numeric matrix; by
    default the vertices on a circle of radius \code{sqrt(area / pi) / 2}.}
  \item{passes}{Number of passes after the first (0 returns the start for a
    positive \code{cooling}).}
  \item{max_step}{Largest move of a vertex in the first pass; by default
    \code{n_nodes}.}
  \item{area}{Area of the layout, positive; by default \code{n_nodes^2}.}
  \item{cooling}{Exponent of the temperature's fall, non-negative.}
  \item{repulsion}{Repulsion constant, positive: the repulsion between two vertices
    vanishes at distance \code{repulsion^(1/3)}; by default \code{area * n_nodes}.}
  \item{threads}{Number of threads for the loops over pairs of nodes (a positive
    whole number; 1 runs everything on R's thread). By default
    \code{getOption("korvane.threads")}, else 2. Results are identical for every
    number of threads.}
}
\value{An \code{n_nodes x 2} matrix of coordinates with columns \code{x} and
  \code{y}, its rows named by node when the network names its nodes.}
\details{No random numbers are drawn. Two vertices on the same point are pushed apart
  along a fixed direction chosen by the pair.}
\examples{
net <- karate_network()
xy <- layout_fruchterman_reingold(net$edges)
plot(xy, asp = 1)
}
