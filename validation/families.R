# Recovery study of the families of lpm_mcmc() at its defaults, by hand (not in CI):
#   R_LIBS=.lib Rscript validation/families.R [cores] [part]
# part "recovery" (default "all"): per family 10 undirected networks of 100 nodes,
# positions N(0, I) in 2 dimensions, predictor b0 + b1 x_ij - |z_i - z_j| with a dyad
# covariate x_ij ~ N(0, 1); one chain at the default schedule from the default start.
# Per fit: whether the 95% intervals of b0, b1 (and the normal family's residual sd)
# cover the truth, and the posterior mean of the mean pair distance over the true one.
# part "sbc": rank uniformity of the Poisson family under the package's own prior
# (intercept N(0, 1) as the fit is told, position variance inverse gamma(1, 1),
# positions N(0, v I)) on 200 networks of 30 nodes, as validation/sbc.R does for
# binary ties.
args <- commandArgs(trailingOnly = TRUE)
cores <- if (length(args) >= 1L) as.integer(args[1L]) else 3L
part <- if (length(args) >= 2L) args[2L] else "all"
library(korvane)
options(korvane.chains = 1)

designs <- list(
  bernoulli = list(b = c(1, 0.5)),
  binomial = list(b = c(0, 0.5), trials = 5),
  poisson = list(b = c(0.5, 0.5)),
  normal = list(b = c(1, 0.5), sd = 1))

simulate_valued <- function(family, design, n, seed) {
  set.seed(seed)
  z <- matrix(rnorm(2 * n), n)
  x <- matrix(rnorm(n * n), n)
  x[upper.tri(x)] <- t(x)[upper.tri(x)]
  diag(x) <- 0
  eta <- design$b[1] + design$b[2] * x - as.matrix(dist(z))
  lower <- lower.tri(eta)
  m <- sum(lower)
  v <- switch(family,
              bernoulli = rbinom(m, 1, plogis(eta[lower])),
              binomial = rbinom(m, design$trials, plogis(eta[lower])),
              poisson = rpois(m, exp(eta[lower])),
              normal = rnorm(m, eta[lower], design$sd))
  y <- matrix(0, n, n)
  y[lower] <- v
  y <- y + t(y)
  list(y = y, x = x, z = z)
}

covers <- function(draws, truth) {
  q <- quantile(draws, c(0.025, 0.975), names = FALSE)
  q[1] <= truth && truth <= q[2]
}

recovery_row <- function(job) {
  family <- job$family
  design <- designs[[family]]
  sim <- simulate_valued(family, design, 100, job$seed)
  set.seed(2000 + job$seed)
  started <- proc.time()[["elapsed"]]
  fit <- lpm_mcmc(sim$y, family = family, trials = design$trials,
                  covariates = list(x = sim$x), threads = 1)
  seconds <- proc.time()[["elapsed"]] - started
  b <- fit$coefficients
  distances <- apply(fit$positions, 3, function(z) mean(dist(z)))
  data.frame(family = family, seed = job$seed, intercept = mean(b[, 1]),
             covers_intercept = covers(b[, 1], design$b[1]), slope = mean(b[, 2]),
             covers_slope = covers(b[, 2], design$b[2]),
             residual_sd = if (family == "normal") mean(fit$residual_sd) else NA,
             covers_sd = if (family == "normal") covers(fit$residual_sd, design$sd) else NA,
             distance_ratio = mean(distances) / mean(dist(sim$z)),
             intercept_ess = unname(coda::effectiveSize(b[, 1])), seconds = seconds)
}

if (part %in% c("all", "recovery")) {
  jobs <- unlist(lapply(names(designs), function(f)
    lapply(1:10, function(s) list(family = f, seed = s))), recursive = FALSE)
  rows <- parallel::mclapply(jobs, recovery_row, mc.cores = cores)
  table <- do.call(rbind, rows)
  print(format(table, digits = 3), row.names = FALSE)
  cat("\nPer family: intervals covering the truth (of 10), mean distance ratio\n")
  summary_table <- do.call(rbind, lapply(split(table, table$family), function(t)
    data.frame(family = t$family[1], intercept = sum(t$covers_intercept),
               slope = sum(t$covers_slope),
               residual_sd = if (t$family[1] == "normal") sum(t$covers_sd) else NA,
               distance_ratio = round(mean(t$distance_ratio), 3),
               min_intercept_ess = round(min(t$intercept_ess)),
               seconds_per_fit = round(mean(t$seconds), 1))))
  print(summary_table[names(designs), ], row.names = FALSE)
}

if (part %in% c("all", "sbc")) {
  n <- 30L
  draws_kept <- 99L
  poisson_loglik <- function(y, b, z) {
    eta <- b - as.matrix(dist(z))
    lower <- lower.tri(y)
    sum(dpois(y[lower], exp(eta[lower]), log = TRUE))
  }
  sbc_rank <- function(r) {
    set.seed(30000 + r)
    b <- rnorm(1L, 0, 1)
    v <- 1 / rgamma(1L, shape = 1, rate = 1)
    z <- matrix(rnorm(2L * n, sd = sqrt(v)), n)
    eta <- b - as.matrix(dist(z))
    y <- matrix(0, n, n)
    y[lower.tri(y)] <- rpois(n * (n - 1) / 2, exp(eta[lower.tri(eta)]))
    y <- y + t(y)
    fit <- lpm_mcmc(y, family = "poisson", beta_prior_sd = 1, threads = 1)
    keep <- round(seq(1, length(fit$loglik), length.out = draws_kept))
    positions <- fit$positions[, , keep, drop = FALSE]
    draws <- cbind(intercept = fit$coefficients[keep, 1L],
                   variance = fit$position_variance[keep],
                   mean_distance = apply(positions, 3L, function(x) mean(dist(x))),
                   loglik = fit$loglik[keep])
    truth <- c(intercept = b, variance = v, mean_distance = mean(dist(z)),
               loglik = poisson_loglik(y, b, z))
    c(colSums(sweep(draws, 2L, truth, `<`)), total = sum(y) / 2)
  }
  replicates <- 200L
  started <- proc.time()[["elapsed"]]
  ranks <- do.call(rbind, parallel::mclapply(seq_len(replicates), sbc_rank,
                                             mc.cores = cores))
  seconds <- proc.time()[["elapsed"]] - started
  bins <- 10L
  checks <- t(vapply(c("intercept", "variance", "mean_distance", "loglik"), function(v) {
    counts <- tabulate(ranks[, v] %/% ((draws_kept + 1L) / bins) + 1L, bins)
    test <- suppressWarnings(chisq.test(counts))
    c(p_value = test$p.value, min_bin = min(counts), max_bin = max(counts))
  }, numeric(3)))
  cat(sprintf(paste("\nPoisson rank uniformity: %d replicates of %d nodes, %.0f s; total",
                    "count per network: median %.0f (range %.0f-%.0f)\n"), replicates, n,
              seconds, median(ranks[, "total"]), min(ranks[, "total"]),
              max(ranks[, "total"])))
  print(round(checks, 3))
}
