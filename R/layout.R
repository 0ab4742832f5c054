# Network layouts in the plane: Kamada-Kawai annealing against target distances and
# the Fruchterman-Reingold force method, on every network form of the shared reader
# or (for Fruchterman-Reingold) a network object.

# A network object is a named list with the graph attributes "gal" and the edge
# lists "mel", "oel" and "iel".
is_network_object <- function(x) {
  is.list(x) && !is.data.frame(x) && all(c("gal", "mel", "oel", "iel") %in% names(x))
}

# Coordinates as an n x 2 matrix with columns x and y, rows named by node when the
# network names its nodes.
layout_matrix <- function(x, y = NULL, node_names = NULL) {
  xy <- if (is.null(y)) x else cbind(x, y)
  dimnames(xy) <- list(node_names, c("x", "y"))
  xy
}

# Vertex names of a network object: its vertex attribute "vertex.names", when every
# vertex has one.
object_vertex_names <- function(network, n) {
  val <- network$val
  if (!is.list(val) || length(val) != n) return(NULL)
  names <- lapply(val, function(v) if (is.list(v)) v$vertex.names)
  if (!all(lengths(names) == 1L)) return(NULL)
  as.character(unlist(names))
}

# Starting coordinates: the vertices evenly spaced on a circle, in index order.
circle_layout <- function(n, radius) {
  angle <- 2 * pi * (seq_len(n) - 1) / n
  cbind(x = radius * cos(angle), y = radius * sin(angle))
}

check_coords <- function(coords, n, fn) {
  if (!is.matrix(coords) || !is.numeric(coords) || nrow(coords) != n ||
      ncol(coords) != 2L)
    fail(fn, "coords", sprintf("must be a %d x 2 numeric matrix", n), coords)
  coords <- check_finite_numeric(coords, fn, "coords")
  cbind(x = as.double(coords[, 1]), y = as.double(coords[, 2]))
}

check_nonnegative <- function(value, fn, arg) {
  value <- check_number(value, fn, arg)
  if (value < 0) fail(fn, arg, "must be non-negative", value)
  value
}

check_distances <- function(distances, n, fn) {
  if (!is.matrix(distances) || !is.numeric(distances) || nrow(distances) != n ||
      ncol(distances) != n)
    fail(fn, "distances", sprintf("must be a %d x %d numeric matrix", n, n), distances)
  distances <- check_finite_numeric(distances, fn, "distances")
  off <- distances[row(distances) != col(distances)]
  if (any(off <= 0))
    fail(fn, "distances", "must be positive off the diagonal", off[off <= 0][1L])
  distances
}

#' @title Kamada-Kawai layout by simulated annealing
#'
#' @description
#' Places the vertices of a network in the plane so that the distance between every
#' pair comes close to a target distance. The spring energy
#' \eqn{K \sum_j (d_{ij} - e_{ij})^2 / e_{ij}^2} is lowered by simulated annealing: in
#' every sweep each vertex in turn proposes a normal move, kept by the Metropolis rule
#' at the current temperature, and the temperature is multiplied by \code{cooling}
#' after every sweep but the last. The proposal standard deviation falls in
#' proportion to the temperature.
#'
#' @param network A network in any of the forms of \code{\link{korvane}}: an edge list
#'   of node numbers or names, an adjacency matrix or an igraph graph. Directions are
#'   ignored.
#' @param n_nodes Number of vertices; defaults to the adjacency matrix's size or the
#'   largest id of the edge list.
#' @param coords Starting coordinates, an \code{n_nodes x 2} numeric matrix; by
#'   default the vertices on a circle whose diameter is the largest target distance.
#' @param distances Target distances, an \code{n_nodes x n_nodes} numeric matrix whose
#'   off-diagonal elements are positive; element \code{[i, j]} is the target of
#'   vertex \code{i} towards \code{j}. By default the geodesic distances of the network
#'   (\code{geodesic_distances()}), with
#'   pairs in different components one hop beyond the longest finite count.
#' @param sweeps Number of sweeps over all vertices (0 returns the start).
#' @param temperature Initial temperature, positive.
#' @param cooling Factor applied to the temperature after each sweep, positive.
#' @param spring Energy constant \eqn{K}; by default \code{n_nodes^2}.
#' @param step_sd Standard deviation of a proposed move at the initial temperature;
#'   by default \code{n_nodes / 4}.
#' @param threads Number of threads for the loops over pairs of nodes (a positive
#'   whole number; 1 runs everything on R's thread). By default
#'   \code{getOption("korvane.threads")}, else 2. Results are identical for every
#'   number of threads.
#'
#' @return
#' An \code{n_nodes x 2} matrix of coordinates with columns \code{x} and
#' \code{y}, its rows named by node when the network names its nodes.
#'
#' @details
#' Every vertex makes two normal draws and one uniform draw per sweep, so a
#' layout is reproducible from R's random seed.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' xy <- layout_kamada_kawai(net$edges, sweeps = 300)
#' plot(xy, asp = 1)
#'
#' @export
layout_kamada_kawai <- function(network, n_nodes = NULL, coords = NULL, distances = NULL,
                                sweeps = 1000, temperature = 10, cooling = 0.99,
                                spring = NULL, step_sd = NULL, threads = default_threads()) {
  fn <- "layout_kamada_kawai"
  use_threads(threads, fn)
  net <- as_edge_input(network, n_nodes, directed = TRUE, fn)
  n <- net$n_nodes
  check_square_size(n, fn, "the layout's n x n target distances must fit one R vector")
  distances <- if (is.null(distances)) connected_hop_distances(net$edges, n) else
    check_distances(distances, n, fn)
  sweeps <- check_whole(sweeps, fn, "sweeps", min = 0)
  temperature <- check_number(temperature, fn, "temperature", positive = TRUE)
  cooling <- check_number(cooling, fn, "cooling", positive = TRUE)
  spring <- check_number(if (is.null(spring)) n^2 else spring, fn, "spring",
                         positive = TRUE)
  step_sd <- check_number(if (is.null(step_sd)) n / 4 else step_sd, fn, "step_sd",
                          positive = TRUE)
  coords <- if (is.null(coords)) circle_layout(n, max(distances) / 2) else
    check_coords(coords, n, fn)
  out <- .C(C_network_layout_kamadakawai_R, 0, as.double(n), sweeps, as.double(distances),
            temperature, cooling, spring, step_sd, x = coords[, 1], y = coords[, 2])
  layout_matrix(out$x, out$y, net$names)
}

#' @title Fruchterman-Reingold force layout
#'
#' @description
#' Lays out a network in the plane by a deterministic force method: all pairs of
#' vertices repel, joined pairs attract, and every vertex moves by its net displacement,
#' capped at a temperature that falls from \code{max_step} to 0 over
#' \code{passes + 1} passes as \code{max_step * (i / passes)^cooling}. With ideal
#' distance \eqn{k = \sqrt{area / n}}, a pair at distance \eqn{d} repels with
#' \eqn{k^2 (1/d - d^2/repulsion)} and, if joined, attracts with \eqn{d^2 / k}.
#'
#' @param network A network in any of the forms of \code{\link{korvane}} (edge list of
#'   node numbers or names, adjacency matrix, igraph graph), or a network object (a list
#'   with the graph attributes
#'   \code{gal}, the edge records \code{mel} and the per-vertex edge lists \code{oel}
#'   and \code{iel}). A pair is joined by a tie in either direction; in a network
#'   object a missing (unobserved) edge joins too.
#' @param n_nodes Number of vertices; defaults to the adjacency matrix's size, the
#'   largest id of the edge list, or the network object's \code{gal$n}.
#' @param coords Starting coordinates, an \code{n_nodes x 2} numeric matrix; by
#'   default the vertices on a circle of radius \code{sqrt(area / pi) / 2}.
#' @param passes Number of passes after the first (0 returns the start for a
#'   positive \code{cooling}).
#' @param max_step Largest move of a vertex in the first pass; by default
#'   \code{n_nodes}.
#' @param area Area of the layout, positive; by default \code{n_nodes^2}.
#' @param cooling Exponent of the temperature's fall, non-negative.
#' @param repulsion Repulsion constant, positive: the repulsion between two vertices
#'   vanishes at distance \code{repulsion^(1/3)}; by default \code{area * n_nodes}.
#' @param threads Number of threads for the loops over pairs of nodes (a positive
#'   whole number; 1 runs everything on R's thread). By default
#'   \code{getOption("korvane.threads")}, else 2. Results are identical for every
#'   number of threads.
#'
#' @return
#' An \code{n_nodes x 2} matrix of coordinates with columns \code{x} and
#' \code{y}, its rows named by node when the network names its nodes.
#'
#' @details
#' No random numbers are drawn. Two vertices on the same point are pushed apart
#' along a fixed direction chosen by the pair.
#'
#' @examples
#' net <- karate_network()
#' xy <- layout_fruchterman_reingold(net$edges)
#' plot(xy, asp = 1)
#'
#' @export
layout_fruchterman_reingold <- function(network, n_nodes = NULL, coords = NULL,
                                        passes = 500, max_step = NULL, area = NULL,
                                        cooling = 3, repulsion = NULL,
                                        threads = default_threads()) {
  fn <- "layout_fruchterman_reingold"
  use_threads(threads, fn)
  object <- is_network_object(network)
  if (object) {
    n <- check_whole(network$gal$n, fn, "network$gal$n", min = 1)
    if (!is.null(n_nodes) && check_whole(n_nodes, fn, "n_nodes", min = 1) != n)
      fail(fn, "n_nodes", sprintf("must equal the network object's size %d", n), n_nodes)
  } else {
    if (is.list(network) && !is.data.frame(network) && !inherits(network, "igraph"))
      fail(fn, "network", paste("must be an edge list, an adjacency matrix, an igraph graph",
                                "or a network object"), network)
    net <- as_edge_input(network, n_nodes, directed = TRUE, fn)
    n <- net$n_nodes
    check_square_size(n, fn, paste("the layout's n x n adjacency matrix must fit one R",
                                   "vector (a network object has no such limit)"))
  }
  passes <- check_whole(passes, fn, "passes", min = 0)
  max_step <- check_nonnegative(if (is.null(max_step)) n else max_step, fn, "max_step")
  area <- check_number(if (is.null(area)) n^2 else area, fn, "area", positive = TRUE)
  cooling <- check_nonnegative(cooling, fn, "cooling")
  repulsion <- check_number(if (is.null(repulsion)) area * n else repulsion, fn,
                            "repulsion", positive = TRUE)
  # A fresh matrix: the object-style routine writes into it in place.
  coords <- if (is.null(coords)) circle_layout(n, sqrt(area / pi) / 2) else
    check_coords(coords, n, fn)

  if (object) {
    return(tryCatch(
      layout_matrix(.Call(C_network_layout_fg_R, network, passes,
                          c(max_step, area, cooling, repulsion), coords), NULL,
                    object_vertex_names(network, n)),
      error = function(e) {
        why <- sub("^[A-Za-z_]+\\(\\): ", "", conditionMessage(e))
        fail(fn, "network", sprintf("is not a valid network object (%s)", why))
      }))
  }
  xy <- .Call(C_network_layout_fr_edges_R, as.integer(net$edges) - 1L, as.integer(passes),
              c(max_step, area, cooling, repulsion), coords)
  layout_matrix(xy, NULL, net$names)
}
