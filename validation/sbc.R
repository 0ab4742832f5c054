# Simulation-based calibration of lpm_mcmc() at its defaults on small networks, by
# hand (not in CI): Rscript validation/sbc.R [replicates] [cores]
# Each replicate draws the parameters from the sampler's own prior (intercept
# N(0, 10^2), position variance inverse gamma(1, 1), positions N(0, variance I) in
# two dimensions), a 30-node undirected network from them, and fits one chain from
# the default start. If the sampler is right, the rank of each true value among the
# 99 thinned draws of its posterior is uniform on 0..99. Checked for the intercept,
# the position variance, the mean pair distance and the tie log-likelihood of the
# true state, each by a chi-squared test on 10 bins of the ranks.
args <- commandArgs(trailingOnly = TRUE)
replicates <- if (length(args) >= 1L) as.integer(args[1L]) else 200L
cores <- if (length(args) >= 2L) as.integer(args[2L]) else 4L

library(korvane)
options(korvane.chains = 1)
n <- 30L
draws_kept <- 99L

tie_loglik <- function(y, b, z) {
  eta <- b - as.matrix(stats::dist(z))
  lower <- lower.tri(y)
  sum(y[lower] * eta[lower] - log1p(exp(eta[lower])))
}

replicate_rank <- function(r) {
  set.seed(10000 + r)
  b <- stats::rnorm(1L, 0, 10)
  v <- 1 / stats::rgamma(1L, shape = 1, rate = 1)
  z <- matrix(stats::rnorm(2L * n, sd = sqrt(v)), n)
  p <- stats::plogis(b - as.matrix(stats::dist(z)))
  y <- matrix(0, n, n)
  y[lower.tri(y)] <- stats::rbinom(n * (n - 1) / 2, 1, p[lower.tri(p)])
  y <- y + t(y)
  edges <- which(y == 1 & lower.tri(y), arr.ind = TRUE)[, 2:1, drop = FALSE]
  fit <- lpm_mcmc(edges, n_nodes = n, threads = 1)
  S <- length(fit$loglik)
  keep <- round(seq(1, S, length.out = draws_kept))
  positions <- fit$positions[, , keep, drop = FALSE]
  draws <- cbind(intercept = fit$coefficients[keep, 1L],
                 variance = fit$position_variance[keep],
                 mean_distance = apply(positions, 3L, function(x) mean(stats::dist(x))),
                 loglik = fit$loglik[keep])
  truth <- c(intercept = b, variance = v, mean_distance = mean(stats::dist(z)),
             loglik = tie_loglik(y, b, z))
  c(colSums(sweep(draws, 2L, truth, `<`)), ties = nrow(edges))
}

started <- proc.time()[["elapsed"]]
ranks <- do.call(rbind, parallel::mclapply(seq_len(replicates), replicate_rank,
                                           mc.cores = cores))
seconds <- proc.time()[["elapsed"]] - started
bins <- 10L
checks <- t(vapply(c("intercept", "variance", "mean_distance", "loglik"), function(v) {
  counts <- tabulate(ranks[, v] %/% ((draws_kept + 1L) / bins) + 1L, bins)
  test <- suppressWarnings(stats::chisq.test(counts))
  c(p_value = test$p.value, min_bin = min(counts), max_bin = max(counts))
}, numeric(3)))
cat(sprintf("%d replicates of %d nodes, %.0f s; ties per network: median %.0f (range %d-%d)\n",
            replicates, n, seconds, stats::median(ranks[, "ties"]), min(ranks[, "ties"]),
            max(ranks[, "ties"])))
cat(sprintf("Rank uniformity, %d bins of %d ranks (expected %.0f per bin):\n", bins,
            (draws_kept + 1L) / bins, replicates / bins))
print(round(checks, 3))
