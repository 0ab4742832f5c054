# Seconds per iteration of lpcm_mcmc() at n = 500: the node-wise sampler (the
# default) against the joint cluster chain, on one network of five planted groups
# (log-odds of a tie 1 - |z_i - z_j|, mean degree about 16). The joint chain costs
# about 1.7 s per iteration here, so it is timed over a few iterations only.
# Run: R_LIBS=.lib Rscript bench/cluster_nodewise.R   (under a minute)
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)  # single chains, as the figures were taken

n <- 500
groups <- 5
set.seed(500)
corners <- 8 * cbind(cos(2 * pi * seq_len(groups) / groups), sin(2 * pi * seq_len(groups) / groups))
truth <- rep(seq_len(groups), length.out = n)
z <- corners[truth, ] + matrix(rnorm(2 * n, sd = 2), n)
y <- matrix(rbinom(n * n, 1, plogis(1 - as.matrix(dist(z)))), n)
y[upper.tri(y, diag = TRUE)] <- 0
edges <- which(y == 1, arr.ind = TRUE)

seconds_per_iteration <- function(iterations, ...) {
  set.seed(1)
  elapsed <- system.time(lpcm_mcmc(edges, groups = groups, n_nodes = n,
                                   iterations = iterations, burnin = 0, thin = 1, ...))
  elapsed[["elapsed"]] / iterations
}
nodewise <- seconds_per_iteration(400)
joint <- seconds_per_iteration(3, sampler = "joint")
cat(sprintf("n = %d, %d ties, G = %d\n", n, nrow(edges), groups))
cat(sprintf("node-wise: %.2f ms per iteration\n", 1000 * nodewise))
cat(sprintf("joint:     %.0f ms per iteration\n", 1000 * joint))
cat(sprintf("node-wise / joint time per iteration = 1/%.0f (target at most 1/20)\n",
            joint / nodewise))
