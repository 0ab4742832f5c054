# Large networks, near-field likelihood: one iteration of the node-wise sampler (a
# sweep of node moves, the coefficient and the ridge move) at 100000 nodes and about
# 500000 ties (a simulated latent space network, mean degree about 10), on 1 and 4
# threads, at the default cutoff and a shorter one; and the peak memory of a whole
# fit (default start, means only) in a fresh R process.
# Targets: an iteration within 0.5 s on one thread, 0.15 s on 4 threads.
# Run: R_LIBS=.lib Rscript bench/large_near_field.R [threads, default "1,4"]
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)  # single chains, as the figures were taken
source("bench/native/latent_network.R")
source("bench/helpers/child_fit.R")

n <- 100000L
args <- commandArgs(trailingOnly = TRUE)
thread_counts <- if (length(args)) as.integer(strsplit(args[1], ",")[[1]]) else c(1L, 4L)
net <- simulate_latent_network(n, seed = 1)
default_cutoff <- 6 + log(n) / 2
cat(sprintf("n = %d, %d ties; default cutoff %.2f; load average %s\n", n, nrow(net$edges),
            default_cutoff,
            paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")))

# Seconds of a fit of `sweeps` iterations from the simulated state; the difference of
# two such fits is the cost of the extra iterations without the checks and the start.
fit_seconds <- function(sweeps, cutoff, threads) {
  set.seed(1)
  system.time(lpm_mcmc(net$edges, n_nodes = n, iterations = sweeps, burnin = 0, thin = 1,
                       likelihood = "near-field", near_cutoff = cutoff,
                       keep_positions = "mean", z_init = net$positions,
                       beta_init = net$intercept, threads = threads))[["elapsed"]]
}
for (cutoff in c(default_cutoff, 8))
  for (threads in thread_counts) {
    short <- fit_seconds(2L, cutoff, threads)
    iteration <- (fit_seconds(6L, cutoff, threads) - short) / 4
    cat(sprintf("cutoff %.2f, %d thread(s): one iteration %.3f s (target %.2f s)\n",
                cutoff, threads, iteration, if (threads == 1L) 0.5 else 0.15))
  }

v <- as.numeric(child_fit(net$edges, sprintf('
set.seed(1)
seconds <- system.time(fit <- lpm_mcmc(edges, n_nodes = %d, iterations = 4, burnin = 2,
  thin = 1, likelihood = "near-field", keep_positions = "mean", threads = 1))[["elapsed"]]
cat(sprintf("%%.0f %%.0f %%.1f\\n", before, peak(), seconds))
', n)))
cat(sprintf("whole fit (default start, 4 iterations, means only): peak %.0f MB (%.0f MB before the fit), %.1f s\n",
            v[2], v[1], v[3]))
