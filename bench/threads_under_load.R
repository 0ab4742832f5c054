# Threads on a quiet machine and on one with as many busy-loop processes as cores
# (started here, stopped at the end): time with threads = 4 over time with
# threads = 1 for the node-wise engine, the force layout and the joint cluster chain.
# The counts are interleaved, best of `reps` runs per cell; every run is checked
# identical to one thread. Target under load: at most 1.25.
# Run from the package root: R_LIBS=.lib Rscript bench/threads_under_load.R
# (LOAD_REPS sets the runs per cell, by default 5.)
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)

load_line <- function() paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
cores <- parallel::detectCores()
reps <- as.integer(Sys.getenv("LOAD_REPS", "5"))
cat(sprintf("cores: %d, load average at start: %s\n", cores, load_line()))

simulate_network <- function(n, seed) {
  set.seed(seed)
  z <- matrix(rnorm(n * 2, sd = 3 * sqrt(n / 100)), n, 2)
  y <- matrix(rbinom(n * n, 1, plogis(1 - as.matrix(dist(z)))), n, n)
  y[upper.tri(y, diag = TRUE)] <- 0
  list(edges = which(y == 1, arr.ind = TRUE), z = z)
}
net800 <- simulate_network(800, 800)
net2000 <- simulate_network(2000, 2000)
net150 <- simulate_network(150, 150)
set.seed(4)
fr_edges <- unique(t(apply(matrix(sample.int(1000, 2 * 5200, TRUE), ncol = 2), 1, sort)))
fr_edges <- fr_edges[fr_edges[, 1] != fr_edges[, 2], ][seq_len(5000), ]

tasks <- list(
  "engine n = 800 (20 it.)" = function(threads) {
    set.seed(2)
    lpm_mcmc(net800$edges, n_nodes = 800, z_init = net800$z, iterations = 20,
             burnin = 10, thin = 2, threads = threads)[c("positions", "loglik")]
  },
  "engine n = 2000 (4 it.)" = function(threads) {
    set.seed(2)
    lpm_mcmc(net2000$edges, n_nodes = 2000, z_init = net2000$z, iterations = 4,
             burnin = 2, thin = 2, threads = threads)[c("positions", "loglik")]
  },
  "force layout n = 1000" = function(threads)
    layout_fruchterman_reingold(fr_edges, 1000, passes = 100, threads = threads),
  "joint cluster n = 150" = function(threads) {
    set.seed(3)
    lpcm_mcmc(net150$edges, groups = 3, n_nodes = 150, sampler = "joint",
              iterations = 200, burnin = 100, thin = 10, threads = threads)$loglik
  })

measure <- function() {
  sapply(names(tasks), function(name) {
    reference <- tasks[[name]](1L)
    times <- matrix(NA_real_, reps, 2)
    same <- TRUE
    for (r in seq_len(reps)) for (k in 1:2) {
      threads <- c(1L, 4L)[k]
      times[r, k] <- system.time(out <- tasks[[name]](threads))[["elapsed"]]
      same <- same && identical(out, reference)
    }
    best <- apply(times, 2, min)
    c(one = best[1], four = best[2], ratio = best[2] / best[1], identical = same)
  })
}

report <- function(label, m) {
  cat(sprintf("\n%s (load average %s)\n", label, load_line()))
  cat(sprintf("  %-26s %9s %9s %12s %9s\n", "", "1 thread", "4 threads", "4 / 1", "identical"))
  for (name in colnames(m))
    cat(sprintf("  %-26s %8.3fs %8.3fs %12.2f %9s\n", name, m["one", name], m["four", name],
                m["ratio", name], as.logical(m["identical", name])))
}

report("quiet machine", measure())

# Busy loops, one per core, each a shell spinning; their ids are kept to stop exactly
# them.
pids <- vapply(seq_len(cores), function(k)
  as.integer(system("sh -c 'while :; do :; done' >/dev/null 2>&1 & echo $!", intern = TRUE)),
  0L)
stop_busy <- function() for (pid in pids) tools::pskill(pid)
loaded <- tryCatch({
  Sys.sleep(2)  # let the load average see them
  measure()
}, finally = stop_busy())
report(sprintf("%d busy loops", cores), loaded)
cat(sprintf("\ntarget under load: 4 / 1 <= 1.25; met for %d of %d\n",
            sum(loaded["ratio", ] <= 1.25), ncol(loaded)))
cat(sprintf("load average at end: %s\n", load_line()))
