# Recovery study of lpcm_mcmc() at its defaults: networks of three groups of 40 nodes
# in 2 dimensions, group means at the corners of a triangle with side 4, positions
# N(mean, 0.5^2 I) around them, log-odds of a tie 1 - |z_i - z_j|. Per network: the
# adjusted Rand index of the most probable (relabelled) memberships against the
# planted groups, the nodes whose ties do not single out their own group (as many ties
# to another group as to their own: no sampler can be sure of them), the recovered
# distances between the component means and the within-component sd, the intercept
# with its effective sample size, and the acceptance rates.
# Run by hand: R_LIBS=.lib Rscript validation/cluster_recovery.R (about 10 s per fit).
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)  # single chains, as the figures were taken
source("validation/simulate.R")

# Adjusted Rand index of two labellings (Hubert and Arabie's correction for chance).
adjusted_rand <- function(a, b) {
  pairs <- function(k) k * (k - 1) / 2
  table_ab <- table(a, b)
  index <- sum(pairs(table_ab))
  rows <- sum(pairs(rowSums(table_ab)))
  cols <- sum(pairs(colSums(table_ab)))
  expected <- rows * cols / pairs(length(a))
  (index - expected) / ((rows + cols) / 2 - expected)
}

rows <- lapply(1:10, function(seed) {
  sim <- simulate_groups(seed)
  set.seed(1000 + seed)
  started <- proc.time()[["elapsed"]]
  fit <- relabel_draws(lpcm_mcmc(sim$edges, groups = 3, n_nodes = sim$n))
  seconds <- proc.time()[["elapsed"]] - started
  found <- max.col(fit$membership_probabilities, ties.method = "first")
  centres <- t(apply(fit$means, c(2, 3), mean))
  b <- fit$coefficients[, "(Intercept)"]
  ends <- rbind(sim$edges, sim$edges[, 2:1])
  per_group <- table(factor(ends[, 1], seq_len(sim$n)), sim$truth[ends[, 2]])
  own <- per_group[cbind(seq_len(sim$n), sim$truth)]
  per_group[cbind(seq_len(sim$n), sim$truth)] <- -1
  data.frame(seed = seed, ties = nrow(sim$edges), ari = adjusted_rand(found, sim$truth),
             ambiguous = sum(apply(per_group, 1, max) >= own),
             min_probability = min(fit$membership_probabilities[cbind(seq_len(sim$n), found)]),
             mean_gap = mean(dist(centres)), within_sd = mean(sqrt(colMeans(fit$variances))),
             intercept = mean(b),
             intercept_ess = unname(coda::effectiveSize(b)),
             accept_nodes = fit$acceptance[["positions"]],
             accept_coefficients = fit$acceptance[["coefficients"]], seconds = seconds)
})
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)
cat(sprintf("adjusted Rand index 1 in %d of %d networks\n", sum(table$ari == 1), nrow(table)))
