# Object-style Fruchterman-Reingold layout: the joined pairs read once per call
# against the reference that asks isAdjacent for every pair in every pass. Both give
# the same coordinates bit for bit; prints their times and the ratio.
# Run from the package root: R_LIBS=.lib Rscript bench/layouts.R
suppressPackageStartupMessages({
  library(korvane)
  library(testthat)
})
source("tests/testthat/helper-native.R")
source("tests/testthat/helper-network-object.R")

set.seed(7)
n <- 300
m <- 1000
pairs <- unique(t(apply(matrix(sample.int(n, 4 * m, replace = TRUE), ncol = 2), 1, sort)))
pairs <- pairs[pairs[, 1] != pairs[, 2], ][seq_len(m), ]
net <- network_object(n, pairs, directed = FALSE, missing = runif(m) < 0.1)
passes <- 500
params <- c(n, n^2, 3, n^3)
start <- matrix(rnorm(2 * n, sd = n / 4), n)

native_tests()
fast_time <- system.time(fast <- .Call(korvane:::C_network_layout_fg_R, net, passes, params,
                                       start + 0))[["elapsed"]]
ref_time <- system.time(ref <- native("kvt_fg_ask_every_pair", net, passes, params,
                                      start))[["elapsed"]]
cat(sprintf("n = %d, %d edges, %d passes\n", n, m, passes))
cat(sprintf("  cached joined pairs: %8.3f s\n", fast_time))
cat(sprintf("  ask every pair:      %8.3f s\n", ref_time))
cat(sprintf("  speed-up: %.0fx (target: at least 50x); identical coordinates: %s\n",
            ref_time / fast_time, identical(fast, ref)))

karate <- karate_network()
kk_time <- system.time(layout_kamada_kawai(karate$edges))[["elapsed"]]
fr_time <- system.time(layout_fruchterman_reingold(karate$edges))[["elapsed"]]
cat(sprintf("karate club with defaults: Kamada-Kawai %.3f s, Fruchterman-Reingold %.3f s\n",
            kk_time, fr_time))
