# Default starting positions: classical scaling of hop distances, over all pairs on
# small networks and from a set of landmarks on large ones.

# Up to this many nodes the start scales all pairwise hop distances: an n x n matrix
# and a full eigendecomposition, under a second at 1000 nodes but cubic in n. Larger
# networks use landmark scaling, linear in n and in the number of ties.
exact_start_max_nodes <- 1000L
# Landmarks of the large-network start. Its cost is this many breadth-first searches
# and an n x landmarks distance matrix. On connected simulated latent space networks of
# 190 to 900 nodes, a hundred give a two-dimensional start whose stress against the
# hop distances is within 4% of the all-pairs start's.
start_landmarks <- 100L

default_positions <- function(edges, n_nodes, dim, fn = "default_positions") {
  if (n_nodes <= dim + 1L) return(matrix(stats::rnorm(n_nodes * dim, sd = 0.5), n_nodes, dim))
  if (n_nodes > exact_start_max_nodes)
    return(landmark_positions(edges, n_nodes, dim, min(n_nodes, start_landmarks), fn))
  fit <- stats::cmdscale(connected_hop_distances(edges, n_nodes), k = dim)
  z <- matrix(0, n_nodes, dim)
  z[, seq_len(ncol(fit))] <- fit
  z
}

# Classical scaling of the landmarks' hop distances among themselves, then every node
# placed from its distances to the landmarks (the scaling's own formula applied to a
# new point), and the whole centred. Pairs in different components are one hop beyond
# the longest distance seen, as in the all-pairs start. Draws no random numbers.
# O(k (n + E) + k^2 n) time, O(k n) memory for k landmarks.
landmark_positions <- function(edges, n_nodes, dim, landmarks, fn = "default_positions") {
  search <- search_pairs(edges, n_nodes, FALSE, fn)
  out <- .C(C_landmark_geodesics, search$edgelist, as.integer(n_nodes), search$nodelist,
            search$pairs,
            as.integer(landmarks), landmarks = integer(landmarks),
            dist = integer(as.double(landmarks) * n_nodes), NAOK = FALSE)
  hops <- matrix(as.double(out$dist), n_nodes, landmarks)   # column l: from landmark l
  reached <- hops < n_nodes
  hops[!reached] <- if (any(reached & hops > 0)) max(hops[reached]) + 1 else 1
  squared <- hops * hops
  own <- squared[out$landmarks, , drop = FALSE]
  centred <- -0.5 * (own - rowMeans(own) - rep(colMeans(own), each = landmarks) +
                       mean(own))
  eig <- eigen(centred, symmetric = TRUE)
  axes <- seq_len(min(dim, landmarks))
  axes <- axes[eig$values[axes] > 0]
  z <- matrix(0, n_nodes, dim)
  if (length(axes)) {
    inverse <- eig$vectors[, axes, drop = FALSE] / rep(sqrt(eig$values[axes]), each = landmarks)
    z[, axes] <- -0.5 * ((squared - rep(colMeans(own), each = n_nodes)) %*% inverse)
  }
  z - rep(colMeans(z), each = n_nodes)
}
