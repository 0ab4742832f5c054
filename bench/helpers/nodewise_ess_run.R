# One node-wise fit for bench/nodewise.R, in its own R process so that each build
# runs from its own library: Rscript nodewise_ess_run.R n iterations burnin thin out.rds
# Simulates the network of bench/nodewise.R, fits one chain on one thread with the
# default sampler and saves the seconds and the intercept and mean pairwise distance
# series.
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)
args <- as.numeric(commandArgs(TRUE)[1:4])
out <- commandArgs(TRUE)[5]
n <- args[1]
set.seed(n)
z <- matrix(rnorm(n * 2, sd = 3 * sqrt(n / 100)), n, 2)
y <- matrix(rbinom(n * n, 1, plogis(0.9 - as.matrix(dist(z)))), n, n)
y[upper.tri(y, diag = TRUE)] <- 0
edges <- which(y == 1, arr.ind = TRUE)
set.seed(2)
seconds <- system.time(fit <- lpm_mcmc(edges, n_nodes = n, iterations = args[2],
                                       burnin = args[3], thin = args[4],
                                       threads = 1))[["elapsed"]]
S <- dim(fit$positions)[3]
mean_distance <- vapply(seq_len(S), function(s) mean(dist(fit$positions[, , s])), 0)
saveRDS(list(seconds = seconds, ties = nrow(edges), intercept = fit$coefficients[, 1],
             mean_distance = mean_distance, version = as.character(packageVersion("korvane")),
             path = find.package("korvane")), out)
