# The one reader of networks: an edge list of node numbers, an edge list of node
# names (character or factor), an adjacency matrix (dimnames are node names) or an
# igraph graph becomes the 1-based integer edge list, node count and node names the
# routines need.
#
# Node ids of an edge list:
# - numbers are 1-based node numbers; nodes 1..n_nodes, n_nodes defaulting to the
#   largest id;
# - character ids that are all positive whole numbers written plainly ("1", "27",
#   not "01" or "2.0") are read as those numbers, exactly as a numeric edge list;
# - other character ids are names, numbered in order of first appearance reading
#   the list row by row (or in the order of a character `n_nodes`);
# - factor ids are numbered in the order of their levels (unused levels are
#   isolated nodes), unless those levels are plain whole numbers as above.

# A network for functions that need a simple graph: no self-ties, no repeated tie.
as_edge_input <- function(network, n_nodes, directed, fn, arg = "network") {
  net <- read_network(network, n_nodes, directed, fn, arg)
  if (is.null(net$checked)) {
    net$edges <- check_whole_ids(net$edges, fn, arg)
    if (is.null(net$n_nodes)) {
      net$n_nodes <- check_whole(if (length(net$edges)) max(net$edges) else 0L, fn,
                                 "n_nodes", min = 1)
    }
    check_id_range(net$edges, net$n_nodes, fn, arg)
  }
  finish_edge_input(net$edges, net$n_nodes, directed, net$names, fn, arg)
}

# For functions whose edge lists may repeat ties or hold self-ties: the edge list
# (numeric ids unchecked, for the caller to check against its own node bound), the
# node count (the largest id when not given) and the node names.
as_edge_matrix <- function(network, n_nodes, directed, fn, arg = "edges") {
  net <- read_network(network, n_nodes, directed, fn, arg, loose = TRUE)
  if (is.null(net$n_nodes)) {
    ids <- suppressWarnings(as.numeric(unlist(net$edges)))
    net$n_nodes <- if (length(ids) && !anyNA(ids)) max(ids) else 0
  }
  net
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# Recognises the form and returns list(edges, n_nodes (NULL: not yet known), names).
read_network <- function(network, n_nodes, directed, fn, arg, loose = FALSE) {
  if (inherits(network, "igraph")) return(igraph_edges(network, n_nodes, directed, fn, arg))
  network <- from_matrix_package(network)
  if (inherits(network, "korvane_sparse_adjacency"))
    return(sparse_adjacency_edges(network, n_nodes, directed, fn, arg))
  if (is.data.frame(network)) network <- edge_frame_matrix(network)
  if (is.matrix(network) && ncol(network) == 2L && (is.character(network) || is.factor(network)))
    return(named_edges(network, n_nodes, fn, arg))
  if (is.matrix(network) && (is.numeric(network) || is.logical(network)) &&
      is_adjacency(network))
    return(adjacency_edges(network, n_nodes, directed, fn, arg))
  if (loose) return(list(edges = network, n_nodes = n_nodes, names = NULL))
  if (!is.matrix(network) || !is.numeric(network) && !is.logical(network))
    fail(fn, arg, paste("must be a two-column edge list, a square adjacency matrix or",
                        "an igraph graph"), network)
  if (ncol(network) != 2L)
    fail(fn, arg, "must be a two-column edge list or a square adjacency matrix")
  if (!is.null(n_nodes)) n_nodes <- check_whole(n_nodes, fn, "n_nodes", min = 1)
  list(edges = network, n_nodes = n_nodes, names = NULL)
}

# A matrix of the Matrix package (igraph returns its adjacency matrices as sparse
# ones). A square one without NA entries becomes its nonzero entries (row, column,
# value), so an n x n matrix is never formed; anything else becomes the base matrix,
# read as such (NA entries of an adjacency matrix are unobserved dyads). The package
# is loaded whenever such an object exists.
from_matrix_package <- function(network) {
  if (!inherits(network, "Matrix")) return(network)
  shape <- dim(network)
  entries <- if (shape[1L] == shape[2L]) tryCatch(
    methods::as(methods::as(network, "generalMatrix"), "TsparseMatrix"),
    error = function(e) NULL)
  if (is.null(entries) || methods::.hasSlot(entries, "x") && anyNA(entries@x))
    return(as.matrix(network))
  x <- if (methods::.hasSlot(entries, "x")) as.double(entries@x) else rep(1, length(entries@i))
  structure(list(i = entries@i + 1L, j = entries@j + 1L, x = x, n = shape[1L],
                 names = dimnames(network)[[1L]] %||% dimnames(network)[[2L]]),
            class = "korvane_sparse_adjacency")
}

# The nonzero entries of a sparse adjacency matrix read as adjacency_edges() reads the
# dense one: the same checks, and the ties in the same order.
sparse_adjacency_edges <- function(network, n_nodes, directed, fn, arg) {
  if (any(!is.finite(network$x))) fail(fn, arg, "must not contain NA or infinite values")
  if (!is.null(n_nodes) && check_whole(n_nodes, fn, "n_nodes", min = 1) != network$n)
    fail(fn, "n_nodes", sprintf("must equal the adjacency matrix's size %d", network$n),
         n_nodes)
  if (network$n < 1L) fail(fn, arg, "must have at least one node")
  on <- network$x != 0 & network$i != network$j
  i <- network$i[on]
  j <- network$j[on]
  if (!directed) {
    mirror <- match(tie_key(j, i), tie_key(i, j))
    if (anyNA(mirror) || any(network$x[on][mirror] != network$x[on]))
      fail(fn, arg, "must be symmetric for an undirected network (or set directed = TRUE)")
    lower <- i > j
    i <- i[lower]
    j <- j[lower]
  }
  # Column by column, rows in order: the order of which() on the dense matrix.
  keep <- order(j, i)
  edges <- if (directed) cbind(i[keep], j[keep]) else cbind(j[keep], i[keep])
  edges <- unname(edges)
  storage.mode(edges) <- "integer"
  list(edges = edges, n_nodes = network$n, names = network$names, checked = TRUE)
}

# A square matrix is an adjacency matrix, except a 2 x 2 one that holds no 0: that
# is an edge list of two ties (node ids start at 1).
is_adjacency <- function(network) {
  nrow(network) == ncol(network) &&
    (ncol(network) != 2L || any(network == 0, na.rm = TRUE))
}

# Two columns of ids keep their type (factors stay factors); anything else becomes
# a matrix as it is.
edge_frame_matrix <- function(frame) {
  if (ncol(frame) != 2L || all(vapply(frame, is.numeric, TRUE))) return(as.matrix(frame))
  from <- frame[[1]]
  to <- frame[[2]]
  if (is.factor(from) || is.factor(to)) {
    levels <- unique(c(levels(as.factor(from)), levels(as.factor(to))))
    ids <- factor(c(as.character(from), as.character(to)), levels = levels)
    return(structure(ids, dim = c(nrow(frame), 2L)))
  }
  cbind(as.character(from), as.character(to))
}

plain_whole_numbers <- function(ids) all(grepl("^[1-9][0-9]{0,9}$", ids))

named_edges <- function(network, n_nodes, fn, arg) {
  levels <- if (is.factor(network)) levels(network) else NULL
  ids <- if (is.factor(network)) as.character(network) else network
  if (anyNA(ids)) fail(fn, arg, "must not contain NA node ids")
  ids <- matrix(ids, ncol = 2L)
  candidates <- if (is.null(levels)) ids else levels
  if (!is.character(n_nodes) && plain_whole_numbers(candidates)) {
    edges <- matrix(as.numeric(ids), ncol = 2L)
    if (!is.null(n_nodes)) n_nodes <- check_whole(n_nodes, fn, "n_nodes", min = 1)
    if (!is.null(levels) && is.null(n_nodes)) n_nodes <- max(as.numeric(levels))
    return(list(edges = edges, n_nodes = n_nodes, names = NULL))
  }
  node_names <- if (is.character(n_nodes)) n_nodes else
    levels %||% unique(as.vector(t(ids)))
  if (anyNA(node_names) || anyDuplicated(node_names))
    fail(fn, "n_nodes", "must not repeat a node name or hold NA")
  if (!is.null(n_nodes) && !is.character(n_nodes) &&
      check_whole(n_nodes, fn, "n_nodes", min = 1) != length(node_names))
    fail(fn, "n_nodes", sprintf(paste("must equal the %d node names of the edge list",
                                      "(or list every node's name)"), length(node_names)),
         n_nodes)
  edges <- match(ids, node_names)
  if (anyNA(edges)) fail(fn, arg, "names a node that is not in 'n_nodes'")
  list(edges = matrix(as.integer(edges), ncol = 2L), n_nodes = length(node_names),
       names = node_names, checked = TRUE)
}

adjacency_edges <- function(network, n_nodes, directed, fn, arg) {
  if (anyNA(network) || any(!is.finite(network)))
    fail(fn, arg, "must not contain NA or infinite values")
  if (!is.null(n_nodes) && check_whole(n_nodes, fn, "n_nodes", min = 1) != nrow(network))
    fail(fn, "n_nodes", sprintf("must equal the adjacency matrix's size %d", nrow(network)),
         n_nodes)
  if (nrow(network) < 1L) fail(fn, arg, "must have at least one node")
  if (!directed && !isSymmetric(unname(network + 0)))
    fail(fn, arg, "must be symmetric for an undirected network (or set directed = TRUE)")
  keep <- network != 0
  diag(keep) <- FALSE
  if (!directed) keep[upper.tri(keep)] <- FALSE
  edges <- which(unname(keep), arr.ind = TRUE)
  edges <- unname(if (directed) edges else edges[, c(2L, 1L), drop = FALSE])
  storage.mode(edges) <- "integer"
  list(edges = edges, n_nodes = nrow(network),
       names = rownames(network) %||% colnames(network), checked = TRUE)
}

# An undirected graph read as directed has every tie in both directions; a directed
# graph cannot be read as undirected.
igraph_edges <- function(network, n_nodes, directed, fn, arg) {
  if (!requireNamespace("igraph", quietly = TRUE))
    fail(fn, arg, "is an igraph graph, but the igraph package is not installed")
  n <- igraph::vcount(network)
  if (!is.null(n_nodes) && !identical(as.integer(n_nodes), as.integer(n)))
    fail(fn, "n_nodes", sprintf("must equal the graph's %d vertices", n), n_nodes)
  if (igraph::is_directed(network) && !directed)
    fail(fn, "directed", "must be TRUE for a directed igraph graph", directed)
  edges <- igraph::as_edgelist(network, names = FALSE)
  storage.mode(edges) <- "integer"
  if (directed && !igraph::is_directed(network))
    edges <- rbind(edges, edges[, c(2L, 1L), drop = FALSE])
  names <- igraph::vertex_attr(network, "name")
  list(edges = edges, n_nodes = n, names = if (!is.null(names)) as.character(names),
       checked = TRUE)
}

# One value per tie (from, to) of whole ids: a number while every key stays exact in a
# double (ids 1 to 2^26), else text; numbers are several times faster to compare.
tie_key <- function(from, to) {
  top <- max(from, to)
  if (min(from, to) >= 1 && top <= 67108864) (from - 1) * top + to else paste(from, to)
}

finish_edge_input <- function(edges, n_nodes, directed, node_names, fn, arg) {
  if (nrow(edges) && any(edges[, 1] == edges[, 2])) fail(fn, arg, "must not contain self-ties")
  if (!directed && nrow(edges)) {
    key <- tie_key(pmin(edges[, 1], edges[, 2]), pmax(edges[, 1], edges[, 2]))
    if (anyDuplicated(key)) {
      reversed <- !anyDuplicated(tie_key(edges[, 1], edges[, 2]))
      fail(fn, arg, paste0("lists an undirected tie twice", if (reversed)
        paste0(" (as i -> j and j -> i: if the edge list is of a directed network,",
               " set directed = TRUE)")))
    }
  } else if (nrow(edges) && anyDuplicated(tie_key(edges[, 1], edges[, 2]))) {
    fail(fn, arg, "lists a tie twice")
  }
  if (!is.null(node_names)) node_names <- as.character(node_names)
  list(edges = edges, n_nodes = as.integer(n_nodes), names = node_names)
}
