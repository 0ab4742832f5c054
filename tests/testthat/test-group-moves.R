# The group reflection and the group jump leave the posterior invariant: on tiny
# networks where they are accepted often, the chain's averages of statistics that
# these moves change at once (which node lies between which) match the posterior
# integrated on a grid.

# Posterior expectations of the two fixtures by the midpoint rule on grids of step
# 0.1 and 0.07 over the positions (each coordinate's grid offset by a fraction of the
# step, so no two nodes share a value) and 0.05 over the intercept; the values at
# 0.07, which differ from those at 0.1 by at most 0.0002.
three_exact <- c(intercept = 1.32497, d13 = 1.27161, mid = 0.49417)
four_exact <- c(d14 = 1.14579, in_order = 0.19979, mid = 0.46015)

# Runs `code` with only the named group moves in the plain model's moves.
with_group_moves <- function(moves, code) {
  ns <- asNamespace("korvane")
  saved <- get("nodewise_defaults", ns)
  changed <- saved
  changed$reflection <- "reflection" %in% moves
  changed$jump <- "jump" %in% moves
  unlockBinding("nodewise_defaults", ns)
  on.exit({
    assign("nodewise_defaults", saved, ns)
    lockBinding("nodewise_defaults", ns)
  })
  assign("nodewise_defaults", changed, ns)
  force(code)
}

test_that("each group move keeps the posterior of a tiny network", {
  between <- function(z, i, j, k) (z[, j] - z[, i]) * (z[, k] - z[, j]) > 0
  three <- list(n = 3, ties = rbind(c(1, 2), c(2, 3)), intercept = TRUE,
                statistics = function(z) cbind(d13 = abs(z[, 1] - z[, 3]),
                                               mid = between(z, 1, 2, 3)))
  four <- list(n = 4, ties = rbind(c(1, 2), c(2, 3), c(3, 4)), intercept = FALSE,
               statistics = function(z) cbind(d14 = abs(z[, 1] - z[, 4]),
                                              in_order = between(z, 1, 2, 3) &
                                                between(z, 2, 3, 4),
                                              mid = between(z, 1, 2, 3)))
  # Three nodes with an intercept (the ridge move too): the reflection puts the middle
  # node on the other side of the midpoint of the outer two. Four nodes on a path, no
  # intercept: each move alone. With the jump's reverse probability left out, the
  # four-node averages are 3 to 5 standard errors off (9 in longer runs).
  cases <- list(c(three, list(moves = "reflection", exact = list(three_exact))),
                c(four, list(moves = "reflection", exact = list(four_exact))),
                c(four, list(moves = "jump", exact = list(four_exact))))
  for (case in cases) {
    set.seed(2)
    fit <- with_group_moves(case$moves, lpm_mcmc(
      case$ties, n_nodes = case$n, dim = 1, intercept = case$intercept, z_prior_sd = 1,
      beta_prior_sd = 2, iterations = 1002000, burnin = 2000, thin = 5, chains = 1,
      start = "classical", threads = 1))
    draws <- cbind(if (case$intercept) fit$coefficients[, 1],
                   case$statistics(t(fit$positions[, 1, ])))
    se <- apply(draws, 2, sd) / sqrt(apply(draws, 2, posterior::ess_bulk))
    info <- sprintf("%d nodes, %s", case$n, case$moves)
    expect_gt(fit$acceptance[[case$moves]], 0.1, label = info)
    expect_identical(fit$acceptance[[setdiff(c("reflection", "jump"), case$moves)]], 0,
                     label = info)
    # 3.5 standard errors, plus the grid's own error (below 0.0006 by extrapolation).
    expect_true(all(abs(colMeans(draws) - case$exact[[1]]) < 3.5 * se + 0.0006), info = info)
  }
})
