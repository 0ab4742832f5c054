# Recovery study of lpm_mcmc() at its defaults: 10 networks of 100 nodes, positions
# N(0, I) in 2 dimensions, log-odds of a tie 1 - |z_i - z_j|. Per fit: whether the
# 95% interval of the intercept covers 1, the posterior mean of the mean pair
# distance over the true one, and the intercept's effective sample size.
# Run by hand: Rscript validation/recovery.R (about 10 s per fit).
library(korvane)
options(korvane.chains = 1)  # a study of single chains

source("validation/simulate.R")

rows <- lapply(1:10, function(seed) {
  sim <- simulate_network(100, seed)
  set.seed(1000 + seed)
  started <- proc.time()[["elapsed"]]
  fit <- lpm_mcmc(sim$edges, n_nodes = 100)
  seconds <- proc.time()[["elapsed"]] - started
  b <- fit$coefficients[, "(Intercept)"]
  interval <- quantile(b, c(0.025, 0.975), names = FALSE)
  draw_distances <- apply(fit$positions, 3, function(z) as.vector(dist(z)))
  true_distances <- as.vector(dist(sim$z))
  data.frame(seed = seed, ties = nrow(sim$edges), intercept = mean(b),
             lower = interval[1], upper = interval[2],
             covers = interval[1] <= 1 && 1 <= interval[2],
             distance_ratio = mean(draw_distances) / mean(true_distances),
             pair_ratio = mean(rowMeans(draw_distances) / true_distances),
             median_pair_ratio = median(rowMeans(draw_distances) / true_distances),
             intercept_ess = unname(coda::effectiveSize(b)), seconds = seconds)
})
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)
cat(sprintf("\ncovered: %d of %d; mean distance ratio %.3f; lowest intercept ESS %.0f\n",
            sum(table$covers), nrow(table), mean(table$distance_ratio),
            min(table$intercept_ess)))
