# Large networks: one case-control sweep of the node-wise sampler (the moves of every
# node) at 100000 nodes and about 500000 ties (a simulated latent space network), a
# whole iteration (the sweep plus the coefficient and ridge moves), and the peak memory
# of a whole fit, start included, that keeps only the posterior mean of the positions.
# Targets: a sweep within 1 s on one thread, the fit within 2 GB.
# Run: R_LIBS=.lib Rscript bench/large.R [control sample size, default 50]
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)  # single chains, as the figures were taken
source("bench/native/latent_network.R")
source("bench/helpers/child_fit.R")

n <- 100000L
args <- commandArgs(trailingOnly = TRUE)
m <- if (length(args)) as.integer(args[1]) else 50L   # control sample size
net <- simulate_latent_network(n, seed = 1)
cat(sprintf("n = %d, %d ties, control sample size %d; load average %s\n", n,
            nrow(net$edges), m, paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3],
                                      collapse = " ")))

# Seconds of a fit of `sweeps` iterations from the simulated state on one thread; the
# difference of two such fits is the cost of the extra iterations, without input
# checks, the strata search and the first draw of the samples.
fit_seconds <- function(sweeps, renewal, intercept = TRUE) {
  set.seed(1)
  system.time(lpm_mcmc(net$edges, n_nodes = n, iterations = sweeps, burnin = 0, thin = 1,
                       intercept = intercept,
                       likelihood = "case-control", control_sample_size = m,
                       control_renewal = renewal, keep_positions = "mean",
                       z_init = net$positions,
                       beta_init = if (intercept) net$intercept else numeric(),
                       threads = 1))[["elapsed"]]
}
for (renewal in c(0L, 5L)) {
  short <- fit_seconds(2L, renewal)
  sweep <- (fit_seconds(12L, renewal) - short) / 10
  cat(sprintf(paste("one case-control iteration (sweep, coefficient and ridge move),",
                    "samples %s: %.3f s; a 2-iteration fit %.2f s\n"),
              if (renewal == 0L) "fixed" else sprintf("renewed every %d sweeps", renewal),
              sweep, short))
}

# The node moves alone: without an intercept there is no coefficient or ridge move.
short <- fit_seconds(2L, 0L, intercept = FALSE)
sweep <- (fit_seconds(12L, 0L, intercept = FALSE) - short) / 10
cat(sprintf("one case-control sweep (the node moves alone), samples fixed: %.3f s (target 1 s: %.2f of it)\n",
            sweep, sweep))

# A whole fit in a fresh R process: default start, 20 iterations, the means only.
v <- as.numeric(child_fit(net$edges, sprintf('
set.seed(1)
seconds <- system.time(fit <- lpm_mcmc(edges, n_nodes = %d, iterations = 20, burnin = 10,
  thin = 1, likelihood = "case-control", control_sample_size = %d,
  keep_positions = "mean"))[["elapsed"]]
cat(sprintf("%%.0f %%.0f %%.1f %%.0f\\n", before, peak(), seconds,
            as.numeric(object.size(fit)) / 2^20))
', n, m)))
cat(sprintf(paste("whole fit (default start, 20 iterations, means only): peak %.0f MB",
                  "(target 2048 MB: %.2f of it; %.0f MB before the fit), %.1f s,",
                  "result %.0f MB\n"), v[2], v[2] / 2048, v[1], v[3], v[4]))
