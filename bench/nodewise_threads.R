# The node-wise lpm_mcmc() per iteration with 1, 2 and 4 threads, on networks simulated
# as in bench/nodewise.R (logit P(tie) = 1 - |z_i - z_j|, positions N(0, 9 (n / 100) I)).
# Both sizes split the whole-state evaluations (coefficient block, ridge move) and each
# node's own dyads (two chunks at n = 800, four at n = 2000). Per-iteration time is the
# best of five runs over their iterations (the set-up, one O(n^2) pass, included);
# every run is checked identical to one thread.
# Run from the package root: R_LIBS=.lib Rscript bench/nodewise_threads.R
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)  # single chains, as the figures were taken

load_line <- function() paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
cat(sprintf("cores: %d, load average at start: %s\n", parallel::detectCores(), load_line()))

simulate_network <- function(n, seed) {
  set.seed(seed)
  z <- matrix(rnorm(n * 2, sd = 3 * sqrt(n / 100)), n, 2)
  y <- matrix(rbinom(n * n, 1, plogis(1 - as.matrix(dist(z)))), n, n)
  y[upper.tri(y, diag = TRUE)] <- 0
  list(edges = which(y == 1, arr.ind = TRUE), z = z)
}

# Best of `reps` elapsed times of a seeded fit of `iterations` iterations.
fit_time <- function(net, n, iterations, threads, reps) {
  fit <- NULL
  seconds <- min(vapply(seq_len(reps), function(r) {
    set.seed(2)
    system.time(fit <<- lpm_mcmc(net$edges, n_nodes = n, z_init = net$z,
                                 iterations = iterations, burnin = iterations / 2,
                                 thin = 2, threads = threads))[["elapsed"]]
  }, 0))
  list(seconds = seconds, fit = fit)
}

plans <- list(list(n = 800, iterations = 60), list(n = 2000, iterations = 12))
for (plan in plans) {
  net <- simulate_network(plan$n, seed = plan$n)
  cat(sprintf("\nn = %d, %d ties: seconds per iteration\n", plan$n, nrow(net$edges)))
  for (threads in c(1L, 2L, 4L)) {
    run <- fit_time(net, plan$n, plan$iterations, threads, reps = 5)
    per_iteration <- run$seconds / plan$iterations
    if (threads == 1L) {
      base <- per_iteration
      reference <- run$fit
    }
    same <- identical(run$fit[c("positions", "coefficients", "loglik")],
                      reference[c("positions", "coefficients", "loglik")])
    cat(sprintf("  %d thread%s  %8.4f s  %6.3f x one thread  identical: %s\n", threads,
                if (threads == 1L) " " else "s", per_iteration, per_iteration / base, same))
  }
}
cat(sprintf("\nload average at end: %s\n", load_line()))
