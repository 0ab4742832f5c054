# Timings of the edge store's R entry points: geodesic distances and
# pseudo-likelihood data on random networks. Prints one line per case.
suppressPackageStartupMessages(library(korvane))
set.seed(1)
timed <- function(label, expr) {
  t <- system.time(expr)[["elapsed"]]
  cat(sprintf("%-52s %8.3f s\n", label, t))
}
random_edges <- function(n, m) {
  e <- matrix(sample.int(n, 2 * m, replace = TRUE), ncol = 2)
  e <- e[e[, 1] != e[, 2], , drop = FALSE]
  unique(cbind(pmin(e[, 1], e[, 2]), pmax(e[, 1], e[, 2])))
}
for (n in c(500, 2000)) {
  e <- random_edges(n, 4 * n)
  timed(sprintf("geodesic_distances, n = %d, %d edges", n, nrow(e)),
        geodesic_distances(e, n))
}
for (n in c(200, 1000)) {
  e <- random_edges(n, 5 * n)
  term <- latentcov_term(matrix(runif(n * n), n))
  timed(sprintf("pseudolikelihood_data latentcov, n = %d (%d dyads)", n, n * (n - 1) / 2),
        pseudolikelihood_data(e, n, term))
  timed(sprintf("  same, directed (%d rows)", n * (n - 1)),
        pseudolikelihood_data(e, n, term, directed = TRUE))
}
e <- random_edges(3000, 90000)
timed(sprintf("pseudolikelihood_data, n = 3000, %d edges, block of 1000", nrow(e)),
      pseudolikelihood_data(e, 3000, list(), start = 1, end = 1000))
