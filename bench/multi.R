# lpm_multi() on the 20 networks of the recovery study (validation/multi.R, first
# replication: 936 nodes in networks of 30 to 60) with 1, 2 and 4 threads: one chain at
# the defaults (15000 iterations, 5000 burn-in, thinning 10), its elapsed time, and the
# effective samples per second of the common coefficient (posterior's bulk ESS over
# the chain's draws). Every run is checked identical to one thread.
# Run from the package root: R_LIBS=.lib Rscript bench/multi.R
suppressPackageStartupMessages(library(korvane))

load_line <- function() paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
cat(sprintf("cores: %d, load average at start: %s\n", parallel::detectCores(), load_line()))

sim <- simulate_multi_networks(K = 20, seed = 101)
networks <- lapply(sim$networks, `[`, c("edges", "n_nodes"))
covariates <- lapply(sim$networks, function(net) list(same = dyad_same(net$group)))

first <- NULL
rows <- lapply(c(1L, 2L, 4L), function(threads) {
  set.seed(7)
  seconds <- system.time(fit <- lpm_multi(networks, covariates = covariates, chains = 1,
                                          threads = threads))[["elapsed"]]
  if (is.null(first)) first <<- fit
  stopifnot(identical(fit$positions, first$positions), identical(fit$shared, first$shared))
  ess <- posterior::ess_bulk(fit$shared[, "same"])
  data.frame(threads = threads, seconds = seconds, ms_per_iteration = 1000 * seconds / 15000,
             ess_same = ess, ess_per_second = ess / seconds)
})
print(format(do.call(rbind, rows), digits = 3), row.names = FALSE)
cat(sprintf("load average at end: %s\n", load_line()))
