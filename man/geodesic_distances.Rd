\name{geodesic_distances}
\alias{geodesic_distances}
\title{Geodesic distances between all nodes}
\description{
Counts the edges on a shortest path between every pair of nodes of a network,
by breadth-first search from every node.
}
\usage{
geodesic_distances(edges, n_nodes = NULL, directed = FALSE,
                   unreachable = c("n_nodes", "Inf"),
                   threads = default_threads())
}
\arguments{
  \item{edges}{A network in any of the forms of \code{\link{korvane}}: a two-column
    matrix (or data frame) of 1-based node numbers or of node names, one row per edge,
    running from the first column to the second; a square adjacency matrix (non-zero
    marks an edge; dimnames name the nodes); or an igraph graph. Repeated edges and
    self-ties are allowed and change nothing. May have zero rows.}
  \item{n_nodes}{Number of nodes (at most 46340); by default the adjacency matrix's size or the largest id; ids must lie between 1 and
    \code{n_nodes}.}
  \item{directed}{If \code{FALSE}, every edge is followed in both directions.}
  \item{unreachable}{The distance given to a pair without a path:
    \code{"n_nodes"} (the number of nodes, which no path reaches) or
    \code{"Inf"}.}
  \item{threads}{Number of threads for the loops over pairs of nodes (a positive
    whole number; 1 runs everything on R's thread). By default
    \code{getOption("korvane.threads")}, else 2. Results are identical for every
    number of threads.}
}
\value{
An \code{n_nodes x n_nodes} matrix whose element \code{[i, j]} is the number of
edges on a shortest path from node i to node j (0 on the diagonal). It is an
integer matrix for \code{unreachable = "n_nodes"} and a double matrix for
\code{"Inf"}. Rows and columns are named by node when the network names its nodes.
}
\examples{
net <- karate_network()
d <- geodesic_distances(net$edges, net$n_nodes)
table(d[upper.tri(d)])
geodesic_distances(cbind(1, 2), 3, directed = TRUE, unreachable = "Inf")
}
