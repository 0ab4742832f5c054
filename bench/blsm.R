# Effective samples per second at n = 200 against BLSM (estimate_latent_positions, one
# chain), on the network of bench/nodewise.R: korvane's default lpm_mcmc() (one chain,
# one thread, its default start) for the intercept and the mean pairwise distance,
# BLSM for its alpha and the mean pairwise distance of its positions. Both times
# cover the whole call. Goal: the mean distance at least 10 times BLSM's.
# Run from the package root: R_LIBS=.lib:.vlib Rscript bench/blsm.R   (about 6 minutes;
# BLSM_SCANS sets BLSM's iterations, by default 40000, half of them burn-in)
suppressPackageStartupMessages({
  library(korvane)
  library(BLSM)
})
options(korvane.chains = 1)
load_line <- function() paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
cat(sprintf("cores: %d, load average at start: %s\n", parallel::detectCores(), load_line()))
n <- 200
set.seed(n)
z <- matrix(rnorm(n * 2, sd = 3 * sqrt(n / 100)), n, 2)
y <- matrix(rbinom(n * n, 1, plogis(0.9 - as.matrix(dist(z)))), n, n)
y[upper.tri(y, diag = TRUE)] <- 0
edges <- which(y == 1, arr.ind = TRUE)
ess <- function(x) unname(coda::effectiveSize(x))
mean_distances <- function(positions)
  vapply(seq_len(dim(positions)[3]), function(s) mean(dist(positions[, , s])), 0)

set.seed(2)
k_seconds <- system.time(fit <- lpm_mcmc(edges, n_nodes = n, iterations = 10000,
                                         burnin = 5000, thin = 5,
                                         threads = 1))[["elapsed"]]
k_md <- mean_distances(fit$positions)

scans <- as.numeric(Sys.getenv("BLSM_SCANS", "40000"))
set.seed(3)
b_seconds <- system.time(capture.output(b <- estimate_latent_positions(
  y + t(y), nscan = scans, burn_in = scans / 2, odens = scans / 4000)))[["elapsed"]]
b_md <- mean_distances(b$Iterations)

table <- data.frame(
  sampler = c("korvane", "BLSM"), seconds = c(k_seconds, b_seconds),
  draws = c(length(k_md), length(b_md)),
  intercept_ess = c(ess(fit$coefficients[, 1]), ess(b$Alpha)),
  distance_ess = c(ess(k_md), ess(b_md)))
table$intercept_per_s <- table$intercept_ess / table$seconds
table$distance_per_s <- table$distance_ess / table$seconds
print(format(table, digits = 3), row.names = FALSE)
cat(sprintf("korvane / BLSM, ESS per second: intercept %.1f, mean distance %.1f (goal >= 10)\n",
            table$intercept_per_s[1] / table$intercept_per_s[2],
            table$distance_per_s[1] / table$distance_per_s[2]))
cat(sprintf("load average at end: %s\n", load_line()))
