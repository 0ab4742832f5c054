# Geodesic (shortest-path) distances of a network given as an edge list.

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
