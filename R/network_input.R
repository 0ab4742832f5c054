# Turning what an R user holds (an edge list or an adjacency matrix) into the
# 1-based edge list and node count the samplers need.

as_edge_input <- function(network, n_nodes, directed, fn, arg = "network") {
  if (is.data.frame(network)) network <- as.matrix(network)
  if (!is.matrix(network) || !is.numeric(network) && !is.logical(network))
    fail(fn, arg, "must be a two-column edge list or a square adjacency matrix", network)
  # A 2 x 2 matrix is an edge list unless it holds a 0 (node ids start at 1).
  is_edge_list <- ncol(network) == 2L && (nrow(network) != 2L || all(network >= 1, na.rm = TRUE))
  if (is_edge_list) {
    edges <- network
    if (anyNA(edges) || any(!is.finite(edges)) || any(edges != round(edges)))
      fail(fn, arg, "must hold whole, finite node ids")
    if (is.null(n_nodes)) n_nodes <- if (length(edges)) max(edges) else 0L
    n_nodes <- check_whole(n_nodes, fn, "n_nodes", min = 1)
    if (length(edges) && (min(edges) < 1 || max(edges) > n_nodes))
      fail(fn, arg, sprintf("must hold node ids between 1 and %d", n_nodes))
    if (any(edges[, 1] == edges[, 2])) fail(fn, arg, "must not contain self-ties")
    storage.mode(edges) <- "integer"
  } else if (nrow(network) == ncol(network)) {
    if (anyNA(network) || any(!is.finite(network)))
      fail(fn, arg, "must not contain NA or infinite values")
    if (!is.null(n_nodes) && check_whole(n_nodes, fn, "n_nodes", min = 1) != nrow(network))
      fail(fn, "n_nodes", sprintf("must equal the adjacency matrix's size %d", nrow(network)),
           n_nodes)
    n_nodes <- nrow(network)
    if (n_nodes < 1L) fail(fn, arg, "must have at least one node")
    if (!directed && !isSymmetric(unname(network + 0)))
      fail(fn, arg, "must be symmetric for an undirected network (or set directed = TRUE)")
    keep <- network != 0
    diag(keep) <- FALSE
    if (!directed) keep[upper.tri(keep)] <- FALSE
    edges <- which(keep, arr.ind = TRUE)
    edges <- unname(if (directed) edges else edges[, c(2L, 1L), drop = FALSE])
    storage.mode(edges) <- "integer"
  } else {
    fail(fn, arg, "must be a two-column edge list or a square adjacency matrix")
  }
  if (!directed && nrow(edges)) {
    key <- paste(pmin(edges[, 1], edges[, 2]), pmax(edges[, 1], edges[, 2]))
    if (anyDuplicated(key)) fail(fn, arg, "lists an undirected tie twice")
  } else if (nrow(edges) && anyDuplicated(paste(edges[, 1], edges[, 2]))) {
    fail(fn, arg, "lists a tie twice")
  }
  list(edges = edges, n_nodes = as.integer(n_nodes))
}
