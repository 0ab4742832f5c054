# The cluster model's component moves (a component translated with its members, or
# spread about its mean with its variance) keep the posterior: under the prior alone,
# and on a tiny network against the chain without them.

test_that("component moves keep the prior when no dyad is observed", {
  fit <- prior_only_cluster_fit(3, chains = 1, component_moves = TRUE, threads = 1)
  expect_gt(fit$acceptance[["components"]], 0.2)
  # The spread move scales a variance: its Jacobian shows in the variance's prior.
  expect_prior_draws(fit)
})

test_that("component moves and the chain without them agree on a tiny network", {
  # Two pairs of tied nodes and a fifth tied to one of them, in one dimension.
  ties <- rbind(c(1, 2), c(3, 4), c(2, 5))
  run <- function(moves, seed) {
    set.seed(seed)
    fit <- lpcm_mcmc(ties, groups = 2, n_nodes = 5, dim = 1, iterations = 202000,
                     burnin = 2000, thin = 10, chains = 1, start = "classical",
                     component_moves = moves, threads = 1)
    cbind(intercept = fit$coefficients[, 1],
          d14 = abs(fit$positions[1, 1, ] - fit$positions[4, 1, ]),
          together = fit$memberships[, 1] == fit$memberships[, 2],
          spread = apply(fit$variances, 1, max))
  }
  with_moves <- run(TRUE, 1)
  without <- run(FALSE, 2)
  se <- function(x) apply(x, 2, sd) / sqrt(apply(x, 2, posterior::ess_bulk))
  z <- (colMeans(with_moves) - colMeans(without)) / sqrt(se(with_moves)^2 + se(without)^2)
  expect_true(all(abs(z) < 4), info = paste(names(z), round(z, 2), collapse = " "))
})
