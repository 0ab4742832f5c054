# A sparse network spread over many tie lengths, by hand (not in CI):
#   Rscript validation/sparse_spread.R [workers]
# 400 nodes, positions N(0, 6^2 I) in two dimensions, log-odds 1 - |z_i - z_j|
# (about 2000 ties, a few isolates). Classical scaling of its hop distances folds the
# long paths; the mode search from that start alone stops at a folded mode, and
# chains started there put the intercept near 0.57. Prints the log posterior of the
# mode found from the classical start alone, from the stress start, and from the true
# positions, then the default fit (four chains): intercept mean and 95% interval,
# R-hat and bulk ESS.
args <- commandArgs(trailingOnly = TRUE)
workers <- if (length(args) >= 1L) as.integer(args[1L]) else 3L
library(korvane)
if (requireNamespace("future", quietly = TRUE) && workers > 1L)
  future::plan(future::multisession, workers = workers)

set.seed(11)
n <- 400
z <- matrix(rnorm(n * 2, sd = 6), n, 2)
y <- matrix(rbinom(n * n, 1, plogis(1 - as.matrix(dist(z)))), n, n)
y[upper.tri(y, diag = TRUE)] <- 0
edges <- which(y == 1, arr.ind = TRUE)
cat(sprintf("%d ties, %d isolates\n", nrow(edges), n - length(unique(c(edges)))))

net <- list(edges = edges, n_nodes = n, missing = NULL)
tuning <- c(korvane:::check_latent_tuning("sparse_spread", 0, 10, 0, 10, 1, 1),
            list(variance_prior = korvane:::nodewise_defaults$variance_prior))
pr <- korvane:::mode_problem(net, 2, list(), TRUE, FALSE, tuning, TRUE)
classical <- korvane:::default_positions(edges, n, 2)
modes <- list(classical = korvane:::find_mode(pr, classical, starts = 1),
              stress = korvane:::find_mode(pr, korvane:::stress_positions(edges, n, classical),
                                           starts = 1),
              truth = korvane:::find_mode(pr, z, starts = 1))
for (k in names(modes))
  cat(sprintf("mode from the %-9s start: log posterior %9.1f, intercept %.3f\n", k,
              modes[[k]]$log_posterior, modes[[k]]$parts$coefficients[1L]))

set.seed(1)
started <- proc.time()[["elapsed"]]
fit <- suppressWarnings(lpm_mcmc(edges, n_nodes = n, threads = 1))
seconds <- proc.time()[["elapsed"]] - started
b <- fit$coefficients[, "(Intercept)"]
table <- korvane:::convergence_table(korvane:::chain_array(fit))
core <- c("(Intercept)", "position_variance", "loglik")
cat(sprintf(paste("default fit: intercept %.3f (95%% %.3f to %.3f), chains' means %s;",
                  "worst R-hat %.4f, smallest bulk ESS %.0f, %.0f s\n"),
            mean(b), quantile(b, 0.025), quantile(b, 0.975),
            paste(sprintf("%.3f", tapply(b, fit$chain, mean)), collapse = " "),
            max(table[core, "rhat"]), min(table[core, "ess_bulk"]), seconds))
