# Cost of the cluster sampler per iteration and of one relabelling pass.
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)  # figures of one chain
net <- karate_network()
time_it <- function(expr) system.time(expr)[["elapsed"]]
set.seed(1)
iters <- 2000
t_k <- time_it(fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = iters,
                                burnin = 0, thin = 10))
cat(sprintf("karate (n = 34, G = 2): %.3f ms per iteration\n", 1000 * t_k / iters))
t_r <- time_it(relabel_draws(fit))
cat(sprintf("relabel_draws, %d draws, 2 permutations: %.3f s\n", length(fit$loglik), t_r))
n <- 150
set.seed(2)
block <- rep(1:3, length.out = n)
p <- ifelse(outer(block, block, "=="), 0.2, 0.02)
adj <- matrix(stats::rbinom(n * n, 1, p), n)
adj[upper.tri(adj)] <- t(adj)[upper.tri(adj)]
diag(adj) <- 0
iters <- 100
t_b <- time_it(lpcm_mcmc(adj, groups = 3, iterations = iters, burnin = 0, thin = 10))
cat(sprintf("random 3-block network (n = %d, G = 3): %.1f ms per iteration\n", n,
            1000 * t_b / iters))
