# Intercept effective samples per second: lpm_mcmc() at its defaults (node-wise
# engine) against the joint chain with a hand-tuned position proposal, on networks
# simulated with logit P(tie) = 1 - |z_i - z_j|, positions N(0, 9 (n / 100) I) so the
# mean degree stays near 8. Both start from the same classical-scaling positions.
# Run: R_LIBS=.lib Rscript bench/nodewise.R   (a few minutes)
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)  # figures of one chain

simulate_network <- function(n, seed) {
  set.seed(seed)
  z <- matrix(rnorm(n * 2, sd = 3 * sqrt(n / 100)), n, 2)
  y <- matrix(rbinom(n * n, 1, plogis(1 - as.matrix(dist(z)))), n, n)
  y[upper.tri(y, diag = TRUE)] <- 0
  which(y == 1, arr.ind = TRUE)
}

timed <- function(expr) {
  started <- proc.time()[["elapsed"]]
  value <- expr
  list(value = value, seconds = proc.time()[["elapsed"]] - started)
}

# The joint chain's position proposal sd: the grid value whose pilot acceptance
# (after its burn-in) is closest to 0.25.
tune_joint <- function(edges, n, pilot) {
  grid <- c(0.002, 0.005, 0.01, 0.02, 0.05)
  rates <- sapply(grid, function(sd) {
    set.seed(1)
    fit <- lpm_mcmc(edges, n_nodes = n, sampler = "joint", iterations = 2 * pilot,
                    burnin = pilot, thin = pilot / 10, z_proposal_sd = sd,
                    beta_proposal_sd = 0.05)
    mean(fit$accept_positions[-1])
  })
  grid[which.min(abs(rates - 0.25))]
}

# Run lengths per size: node-wise defaults at n = 200, a shorter schedule at n = 800
# (3000 iterations of burn-in, 3000 kept); the joint chain runs a comparable time.
plans <- list(
  list(n = 200, nodewise = list(), joint_iterations = 60000, pilot = 2000),
  list(n = 800, nodewise = list(iterations = 6000, burnin = 3000, thin = 3),
       joint_iterations = 6000, pilot = 300))
rows <- list()
for (plan in plans) {
  n <- plan$n
  edges <- simulate_network(n, seed = n)
  set.seed(2)
  nodewise <- timed(do.call(lpm_mcmc, c(list(edges, n_nodes = n), plan$nodewise)))
  sd <- tune_joint(edges, n, plan$pilot)
  set.seed(2)
  T <- plan$joint_iterations
  joint <- timed(lpm_mcmc(edges, n_nodes = n, sampler = "joint", iterations = T,
                          burnin = T / 5, thin = T / 1000, z_proposal_sd = sd,
                          beta_proposal_sd = 0.05))
  label <- if (length(plan$nodewise)) "node-wise" else "node-wise (defaults)"
  for (run in list(list(label, nodewise), list(sprintf("joint, sd %g", sd), joint))) {
    fit <- run[[2]]$value
    ess <- unname(coda::effectiveSize(fit$coefficients[, 1]))
    rows[[length(rows) + 1]] <- data.frame(
      n = n, ties = nrow(edges), sampler = run[[1]], iterations = fit$iterations,
      seconds = run[[2]]$seconds, intercept_mean = mean(fit$coefficients[, 1]),
      intercept_ess = ess, ess_per_second = ess / run[[2]]$seconds)
  }
}
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)
for (n in unique(table$n)) {
  r <- table[table$n == n, "ess_per_second"]
  cat(sprintf("n = %d: node-wise / joint intercept ESS per second = %.1f\n", n, r[1] / r[2]))
}
