# Geodesic (shortest-path) distances of a network given as an edge list.

#' @title Geodesic distances between all nodes
#'
#' @description
#' Counts the edges on a shortest path between every pair of nodes of a network,
#' by breadth-first search from every node.
#'
#' @param edges A network in any of the forms of \code{\link{korvane}}: a two-column
#'   matrix (or data frame) of 1-based node numbers or of node names, one row per edge,
#'   running from the first column to the second; a square adjacency matrix (non-zero
#'   marks an edge; dimnames name the nodes); or an igraph graph. Repeated edges and
#'   self-ties are allowed and change nothing. May have zero rows.
#' @param n_nodes Number of nodes (at most 46340); by default the adjacency matrix's size
#'   or the largest id; ids must lie between 1 and
#'   \code{n_nodes}.
#' @param directed If \code{FALSE}, every edge is followed in both directions.
#' @param unreachable The distance given to a pair without a path:
#'   \code{"n_nodes"} (the number of nodes, which no path reaches) or
#'   \code{"Inf"}.
#' @param threads Number of threads for the loops over pairs of nodes (a positive
#'   whole number; 1 runs everything on R's thread). By default
#'   \code{getOption("korvane.threads")}, else 2. Results are identical for every
#'   number of threads.
#'
#' @return
#' An \code{n_nodes x n_nodes} matrix whose element \code{[i, j]} is the number of
#' edges on a shortest path from node i to node j (0 on the diagonal). It is an
#' integer matrix for \code{unreachable = "n_nodes"} and a double matrix for
#' \code{"Inf"}. Rows and columns are named by node when the network names its nodes.
#'
#' @examples
#' net <- karate_network()
#' d <- geodesic_distances(net$edges, net$n_nodes)
#' table(d[upper.tri(d)])
#' geodesic_distances(cbind(1, 2), 3, directed = TRUE, unreachable = "Inf")
#'
#' @export
geodesic_distances <- function(edges, n_nodes = NULL, directed = FALSE,
                               unreachable = c("n_nodes", "Inf"),
                               threads = default_threads()) {
  fn <- "geodesic_distances"
  use_threads(threads, fn)
  directed <- check_flag(directed, fn, "directed")
  input <- as_edge_matrix(edges, n_nodes, directed, fn)
  edges <- input$edges
  n_nodes <- input$n_nodes
  if (!is.character(unreachable) || anyNA(unreachable))
    fail(fn, "unreachable", "must be \"n_nodes\" or \"Inf\"", unreachable)
  unreachable <- if (identical(unreachable, c("n_nodes", "Inf"))) "n_nodes" else unreachable
  if (length(unreachable) != 1L || !unreachable %in% c("n_nodes", "Inf"))
    fail(fn, "unreachable", "must be \"n_nodes\" or \"Inf\"", unreachable)
  # n x n ints must fit one R vector that .C can pass.
  n <- check_whole(n_nodes, fn, "n_nodes", min = 0,
                   max = floor(sqrt(.Machine$integer.max)))
  # The native search fills column s with the distances from every node to s, so it
  # walks the reversed ties: rows are sources in the result, which is written once.
  pairs <- check_edge_list(edges, n, fn)
  if (directed) pairs <- pairs[, c(2L, 1L), drop = FALSE]
  search <- search_pairs(pairs, n, directed, fn)
  d <- .Call(C_geodesic_distances_R, search$edgelist, search$nodelist, unreachable == "Inf")
  if (!is.null(input$names)) dimnames(d) <- list(input$names, input$names)
  d
}

# The pair list the native breadth-first searches read: both orientations of every
# tie when undirected, sorted by first node, with the 0-based offset of each node's run.
search_pairs <- function(pairs, n, directed, fn) {
  if (!directed) pairs <- rbind(pairs, pairs[, c(2L, 1L), drop = FALSE])
  if (nrow(pairs) > .Machine$integer.max %/% 2L)
    fail(fn, "edges", "has too many rows")
  pairs <- pairs[order(pairs[, 1L], pairs[, 2L]), , drop = FALSE]
  # Node v's pairs start after those of every smaller node, also when v has none.
  first <- c(0L, cumsum(tabulate(pairs[, 1L], nbins = n)))[seq_len(n)]
  list(edgelist = as.integer(t(pairs)), nodelist = as.integer(first), pairs = nrow(pairs))
}

# A two-column matrix of whole node ids in 1..n_nodes, as integers.
check_edge_list <- function(edges, n_nodes, fn, arg = "edges") {
  if (is.data.frame(edges)) edges <- as.matrix(edges)
  if (!is.matrix(edges) || !(is.numeric(edges) || is.logical(edges) && !length(edges)) ||
      ncol(edges) != 2L)
    fail(fn, arg, "must be a two-column matrix of node ids", edges)
  edges <- check_whole_ids(edges, fn, arg)
  check_id_range(edges, n_nodes, fn, arg)
  edges
}
