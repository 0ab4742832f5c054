# The node-wise engine per dyad evaluation (an iteration makes 2 n (n - 1): the node
# moves, then the coefficient and ridge passes) at n = 800, 2000 and 5000 against a
# stand-alone scalar loop built here with the exact layer's exp and log (target: at
# most 0.6 times it on one thread), and 4 threads against 1 on this machine as it is
# (target: at least 3 times faster at n = 2000 and 5000). Iteration times are the
# difference of two seeded fits of different lengths (set-up excluded), best of
# `reps`; every threaded fit is checked identical to one thread. The kernel
# (KORVANE_KERNEL) is printed.
# Run from the package root: R_LIBS=.lib Rscript bench/engine_speed.R
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)
source("bench/native/build.R")
build_native("bench/native/reference_loop.cpp", "korvane_reference_loop")

load_line <- function() paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
cat(sprintf("cores: %d, load average at start: %s; kernel: %s\n", parallel::detectCores(),
            load_line(), Sys.getenv("KORVANE_KERNEL", "default (vector where available)")))

# Ties i ~ j with logit P = 1.2 - |z_i - z_j|, drawn per pair without an n x n matrix
# of probabilities.
simulate <- function(n, seed) {
  set.seed(seed)
  z <- matrix(rnorm(n * 2, sd = 3 * sqrt(n / 100)), n, 2)
  rows <- lapply(2:n, function(i) {
    d <- sqrt((z[i, 1] - z[seq_len(i - 1), 1])^2 + (z[i, 2] - z[seq_len(i - 1), 2])^2)
    j <- which(runif(i - 1) < plogis(1.2 - d))
    if (length(j)) cbind(i, j)
  })
  list(z = z, edges = do.call(rbind, rows))
}

fit <- function(net, n, iterations, threads) {
  set.seed(2)
  lpm_mcmc(net$edges, n_nodes = n, z_init = net$z, iterations = iterations,
           burnin = iterations / 2, thin = 1, threads = threads)
}
seconds_per_iteration <- function(net, n, short, long, threads, reps) {
  best <- function(it) min(vapply(seq_len(reps), function(r)
    system.time(fit(net, n, it, threads))[["elapsed"]], 0))
  (best(long) - best(short)) / (long - short)
}

plans <- list(list(n = 800, short = 4, long = 24, reps = 3),
              list(n = 2000, short = 2, long = 8, reps = 2),
              list(n = 5000, short = 2, long = 4, reps = 1))
rows <- list()
for (plan in plans) {
  n <- plan$n
  net <- simulate(n, n)
  adjacency <- matrix(0L, n, n)
  adjacency[net$edges] <- 1L
  reference <- .Call("kvb_reference_loop", net$z, adjacency, 1.2,
                     if (n <= 2000) 5L else 1L)[2]
  rm(adjacency)
  dyads <- 2 * n * (n - 1)
  one <- seconds_per_iteration(net, n, plan$short, plan$long, 1L, plan$reps)
  four <- seconds_per_iteration(net, n, plan$short, plan$long, 4L, plan$reps)
  same <- identical(fit(net, n, plan$short, 1L)[c("positions", "loglik")],
                    fit(net, n, plan$short, 4L)[c("positions", "loglik")])
  rows[[length(rows) + 1]] <- data.frame(
    n = n, ties = nrow(net$edges), reference_ns = 1e9 * reference,
    one_thread_ns = 1e9 * one / dyads, ratio_to_reference = one / dyads / reference,
    four_threads_ns = 1e9 * four / dyads, speedup_4 = one / four, identical = same)
}
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)
cat("targets: ratio_to_reference <= 0.6; speedup_4 >= 3 at n = 2000 and 5000\n")
cat(sprintf("load average at end: %s\n", load_line()))
