\name{layout_kamada_kawai}
\alias{layout_kamada_kawai}
\title{Kamada-Kawai layout by simulated annealing}
\description{
Places the vertices of a network in the plane so that the distance between every
pair comes close to a target distance. The spring energy
\eqn{K \sum_j (d_{ij} - e_{ij})^2 / e_{ij}^2} is lowered by simulated annealing: in
every sweep each vertex in turn proposes a normal move, kept by the Metropolis rule
at the current temperature, and the temperature is multiplied by \code{cooling}
after every sweep but the last. The proposal standard deviation falls in
proportion to the temperature.
}
\usage{
layout_kamada_kawai(network, n_nodes = NULL, coords = NULL, distances = NULL,
                    sweeps = 1000, temperature = 10, cooling = 0.99,
                    spring = NULL, step_sd = NULL,
                    threads = default_threads())
}
\arguments{
  \item{network}{A network in any of the forms of \code{\link{korvane}}: an edge list
    of node numbers or names, an adjacency matrix or an igraph graph. Directions are
    ignored.}
  \item{n_nodes}{Number of vertices; defaults to the adjacency matrix's size or the
    largest id of the edge list.}
  \item{coords}{Starting coordinates, an \code{n_nodes x 2} numeric matrix; by
    default the vertices on a circle whose diameter is the largest target distance.}
  \item{distances}{Target distances, an \code{n_nodes x n_nodes} numeric matrix whose
    off-diagonal elements are positive; element \code{[i, j]} is the target of
    vertex \code{i} towards \code{j}. By default the geodesic distances of the network (\code{geodesic_distances()}), with
    pairs in different components one hop beyond the longest finite count.}
  \item{sweeps}{Number of sweeps over all vertices (0 returns the start).}
  \item{temperature}{Initial temperature, positive.}
  \item{cooling}{Factor applied to the temperature after each sweep, positive.}
  \item{spring}{Energy constant \eqn{K}; by default \code{n_nodes^2}.}
  \item{step_sd}{Standard deviation of a proposed move at the initial temperature;
    by default \code{n_nodes / 4}.}
  \item{threads}{Number of threads for the loops over pairs of nodes (a positive
    whole number; 1 runs everything on R's thread). By default
    \code{getOption("korvane.threads")}, else 2. Results are identical for every
    number of threads.}
}
\value{An \code{n_nodes x 2} matrix of coordinates with columns \code{x} and
  \code{y}, its rows named by node when the network names its nodes.}
\details{Every vertex makes two normal draws and one uniform draw per sweep, so a
  layout is reproducible from R's random seed.}
\examples{
net <- karate_network()
set.seed(1)
xy <- layout_kamada_kawai(net$edges, sweeps = 300)
plot(xy, asp = 1)
}
