# The simulated networks of the validation scripts: n nodes with positions N(0, I) in
# 2 dimensions and log-odds of a tie 1 - |z_i - z_j|, undirected.
simulate_network <- function(n, seed) {
  set.seed(seed)
  z <- matrix(rnorm(n * 2), n, 2)
  eta <- 1 - as.matrix(dist(z))
  y <- matrix(rbinom(n * n, 1, plogis(eta)), n, n)
  y[upper.tri(y, diag = TRUE)] <- 0
  list(edges = which(y == 1, arr.ind = TRUE), z = z)
}
