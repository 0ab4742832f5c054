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

# Three groups of `size` nodes in 2 dimensions: group means at the corners of a
# triangle with side `gap`, positions N(mean, sd^2 I) around them, log-odds of a tie
# 1 - |z_i - z_j|, undirected.
simulate_groups <- function(seed, size = 40, gap = 4, sd = 0.5) {
  set.seed(seed)
  corners <- gap / sqrt(3) * cbind(cos(2 * pi * (0:2) / 3), sin(2 * pi * (0:2) / 3))
  truth <- rep(1:3, each = size)
  z <- corners[truth, ] + matrix(rnorm(2 * length(truth), sd = sd), ncol = 2)
  y <- matrix(rbinom(length(truth)^2, 1, plogis(1 - as.matrix(dist(z)))), length(truth))
  y[upper.tri(y, diag = TRUE)] <- 0
  list(edges = which(y == 1, arr.ind = TRUE), truth = truth, n = length(truth))
}
