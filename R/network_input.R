# Turning what an R user holds (an edge list, an adjacency matrix or an igraph graph)
# into the 1-based integer edge list, node count and node names the routines need.

as_edge_input <- function(network, n_nodes, directed, fn, arg = "network") {
  if (inherits(network, "igraph")) return(igraph_edge_input(network, n_nodes, directed, fn, arg))
  if (is.data.frame(network)) {
    network <- if (ncol(network) == 2L && !all(vapply(network, is.numeric, TRUE)))
      as.matrix(data.frame(lapply(network, as.character))) else as.matrix(network)
  }
  if (is.matrix(network) && is.character(network) && ncol(network) == 2L)
    return(named_edge_input(network, n_nodes, directed, fn, arg))
  if (!is.matrix(network) || !is.numeric(network) && !is.logical(network))
    fail(fn, arg, "must be a two-column edge list or a square adjacency matrix", network)
  node_names <- NULL
  # A 2 x 2 matrix is an edge list unless it holds a 0 (node ids start at 1).
  is_edge_list <- ncol(network) == 2L && (nrow(network) != 2L || all(network >= 1, na.rm = TRUE))
  if (is_edge_list) {
    edges <- unname(network)
    if (anyNA(edges) || any(!is.finite(edges)) || any(edges != round(edges)))
      fail(fn, arg, "must hold whole, finite node ids")
    if (is.null(n_nodes)) n_nodes <- if (length(edges)) max(edges) else 0L
    n_nodes <- check_whole(n_nodes, fn, "n_nodes", min = 1)
    if (length(edges) && (min(edges) < 1 || max(edges) > n_nodes))
      fail(fn, arg, sprintf("must hold node ids between 1 and %d", n_nodes))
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
    node_names <- rownames(network) %||% colnames(network)
    keep <- network != 0
    diag(keep) <- FALSE
    if (!directed) keep[upper.tri(keep)] <- FALSE
    edges <- which(unname(keep), arr.ind = TRUE)
    edges <- unname(if (directed) edges else edges[, c(2L, 1L), drop = FALSE])
    storage.mode(edges) <- "integer"
  } else {
    fail(fn, arg, "must be a two-column edge list or a square adjacency matrix")
  }
  finish_edge_input(edges, n_nodes, directed, node_names, fn, arg)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# Node names in an edge list: the nodes are the sorted distinct names, or the names
# given as n_nodes (a character vector) in that order.
named_edge_input <- function(network, n_nodes, directed, fn, arg) {
  if (anyNA(network)) fail(fn, arg, "must not contain NA node names")
  node_names <- if (is.character(n_nodes)) n_nodes else sort(unique(as.vector(network)))
  if (anyDuplicated(node_names)) fail(fn, "n_nodes", "must not repeat a node name")
  ids <- match(network, node_names)
  if (anyNA(ids)) fail(fn, arg, "names a node that is not in 'n_nodes'")
  edges <- matrix(as.integer(ids), ncol = 2L)
  finish_edge_input(edges, length(node_names), directed, node_names, fn, arg)
}

igraph_edge_input <- function(network, n_nodes, directed, fn, arg) {
  if (!requireNamespace("igraph", quietly = TRUE))
    fail(fn, arg, "is an igraph graph, but the igraph package is not installed")
  n <- igraph::vcount(network)
  if (!is.null(n_nodes) && !identical(as.integer(n_nodes), as.integer(n)))
    fail(fn, "n_nodes", sprintf("must equal the graph's %d vertices", n), n_nodes)
  if (igraph::is_directed(network) && !directed)
    fail(fn, "directed", "must be TRUE for a directed igraph graph", directed)
  edges <- igraph::as_edgelist(network, names = FALSE)
  storage.mode(edges) <- "integer"
  node_names <- igraph::vertex_attr(network, "name")
  finish_edge_input(edges, n, directed, node_names, fn, arg)
}

finish_edge_input <- function(edges, n_nodes, directed, node_names, fn, arg) {
  if (nrow(edges) && any(edges[, 1] == edges[, 2])) fail(fn, arg, "must not contain self-ties")
  if (!directed && nrow(edges)) {
    key <- paste(pmin(edges[, 1], edges[, 2]), pmax(edges[, 1], edges[, 2]))
    if (anyDuplicated(key)) fail(fn, arg, "lists an undirected tie twice")
  } else if (nrow(edges) && anyDuplicated(paste(edges[, 1], edges[, 2]))) {
    fail(fn, arg, "lists a tie twice")
  }
  if (!is.null(node_names)) node_names <- as.character(node_names)
  list(edges = edges, n_nodes = as.integer(n_nodes), names = node_names)
}

# For functions whose edge lists may repeat edges or hold self-ties: an adjacency
# matrix or igraph graph becomes an edge list (with the node count and names); an
# edge list is passed on unchanged with n_nodes defaulting to its largest id.
as_edge_matrix <- function(network, n_nodes, directed, fn, arg = "edges") {
  if (inherits(network, "igraph"))
    return(igraph_edge_input(network, n_nodes, directed, fn, arg))
  if (is.matrix(network) && nrow(network) == ncol(network) && ncol(network) != 2L &&
      (is.numeric(network) || is.logical(network)))
    return(as_edge_input(network, n_nodes, directed, fn, arg))
  if (is.null(n_nodes)) {
    ids <- suppressWarnings(as.numeric(unlist(network)))
    n_nodes <- if (length(ids) && !anyNA(ids)) max(ids) else 0
  }
  list(edges = network, n_nodes = n_nodes, names = NULL)
}
