\name{pseudolikelihood_data}
\alias{pseudolikelihood_data}
\title{Pseudo-likelihood data of a network model}
\description{
For every dyad of a block, returns whether the edge is present and, for each
statistic of the model's terms, the change of that statistic when the edge is
added with every other dyad as observed. Terms are native change-statistic
routines found by name (\code{d_<name>}) in a loaded package.
}
\usage{
pseudolikelihood_data(edges, n_nodes = NULL, terms, directed = FALSE,
                      start = 1, end = NULL)
}
\arguments{
  \item{edges}{A square adjacency matrix, an igraph graph, or a two-column matrix of 1-based node ids, one row per edge, from
    the first column to the second. Repeated edges are stored once; self-ties
    are not allowed.}
  \item{n_nodes}{Number of nodes, at most 99999; by default the adjacency matrix's size or the largest id.}
  \item{terms}{A list of term descriptions (or a single one). Each is a list with
    \code{name}, \code{package} (default \code{"korvane"}), \code{n_stats},
    \code{inputs} (numeric, default none), \code{offset} (default 0) and
    optional \code{labels}; see \code{\link{latentcov_term}}.}
  \item{directed}{Whether the network is directed.}
  \item{start, end}{First and last dyad of the block, by running index of the
    dyads (1, 2), (1, 3), \dots, (1, n), (2, 3), \dots, (n - 1, n);
    \code{end} defaults to the last dyad.}
}
\details{
The edges are inserted into the native edge store in an order drawn with R's
random number generator (one uniform draw per edge), so the function advances
\code{.Random.seed} and is reproducible from the seed. Each direction of the
store holds at most 99999 half-edges, one per node beyond which every further
edge takes a pool slot; a larger network is refused.
}
\value{
A list with \code{dyads} (a two-column integer matrix: the dyads of the block in
order and, for a directed network, then the same dyads reversed),
\code{response} (1 where the edge is present, else 0) and \code{statistics}
(one row per dyad, one column per statistic).
}
\examples{
net <- karate_network()
same <- outer(net$factions, net$factions, "==") + 0
d <- pseudolikelihood_data(net$edges, net$n_nodes, list(latentcov_term(same)))
head(cbind(d$dyads, d$response, d$statistics))
}
