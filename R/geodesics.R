# Geodesic (shortest-path) distances of a network given as an edge list.

#' Geodesic distances between all nodes
#'
#' Counts the edges on a shortest path between every pair of nodes by
#' breadth-first search.
#'
#' @param edges A two-column matrix (or data frame) of 1-based node ids, one row
#'   per edge, from the first column to the second. Repeated edges and self-ties
#'   are allowed and change nothing. May have zero rows.
#' @param n_nodes Number of nodes; ids must lie between 1 and \code{n_nodes}.
#' @param directed If \code{FALSE}, every edge is followed in both directions.
#' @param unreachable What a pair without a path gets: \code{"n_nodes"} (the
#'   number of nodes, an integer no path can reach) or \code{"Inf"}.
#' @return An \code{n_nodes x n_nodes} matrix whose element \code{[i, j]} is the
#'   distance from node i to node j: integer for \code{unreachable = "n_nodes"},
#'   double for \code{"Inf"}.
#' @examples
#' net <- karate_network()
#' d <- geodesic_distances(net$edges, net$n_nodes)
#' max(d)
#' geodesic_distances(cbind(1, 2), 3, directed = TRUE, unreachable = "Inf")
#' @export
geodesic_distances <- function(edges, n_nodes = NULL, directed = FALSE,
                               unreachable = c("n_nodes", "Inf")) {
  fn <- "geodesic_distances"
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
  pairs <- check_edge_list(edges, n, fn)
  if (!directed) pairs <- rbind(pairs, pairs[, c(2L, 1L), drop = FALSE])
  if (nrow(pairs) > .Machine$integer.max %/% 2L)
    fail(fn, "edges", "has too many rows")
  pairs <- pairs[order(pairs[, 1L], pairs[, 2L]), , drop = FALSE]
  # Node v's pairs start after those of every smaller node (0-based), also when v has none.
  first <- c(0L, cumsum(tabulate(pairs[, 1L], nbins = n)))[seq_len(n)]
  out <- .C(C_geodesic_matrix,
            edgelist = as.integer(t(pairs)), n = n, nodelist = as.integer(first),
            edges = nrow(pairs), nodecolor = integer(n), dist = integer(n * n),
            queue = integer(n), NAOK = FALSE)
  # Column s holds the distances from source s; rows are sources in the result.
  d <- t(matrix(out$dist, n, n))
  if (!is.null(input$names)) dimnames(d) <- list(input$names, input$names)
  if (unreachable == "Inf") {
    storage.mode(d) <- "double"
    d[d == n] <- Inf
  }
  d
}

# A two-column matrix of whole node ids in 1..n_nodes, as integers.
check_edge_list <- function(edges, n_nodes, fn, arg = "edges") {
  if (is.data.frame(edges)) edges <- as.matrix(edges)
  if (!is.matrix(edges) || !(is.numeric(edges) || is.logical(edges) && !length(edges)) ||
      ncol(edges) != 2L)
    fail(fn, arg, "must be a two-column matrix of node ids", edges)
  if (anyNA(edges) || any(!is.finite(edges)) || any(edges != round(edges)))
    fail(fn, arg, "must hold whole, finite node ids")
  if (length(edges) && (min(edges) < 1 || max(edges) > n_nodes))
    fail(fn, arg, sprintf("must hold node ids between 1 and %d", n_nodes))
  storage.mode(edges) <- "integer"
  unname(edges)
}
