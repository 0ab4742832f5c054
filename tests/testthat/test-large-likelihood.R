# Likelihood estimates for large networks: the subsampled aligned log-likelihood and
# the case-control node terms are unbiased for their exact values.

test_that("the subsampled log-likelihood averages to the exact one", {
  set.seed(21)
  g <- 40
  z <- matrix(rnorm(2 * g, sd = 1.5), g)
  pairs <- which(lower.tri(diag(g)), arr.ind = TRUE)
  near <- pairs[sqrt(rowSums((z[pairs[, 1], ] - z[pairs[, 2], ])^2)) < 1.2, ]
  heads <- as.integer(near[, 1] - 1)
  tails <- as.integer(near[, 2] - 1)
  for (case in list(list(directed = 0L, m = 30L), list(directed = 1L, m = 7L))) {
    exact <- native("kvt_loglike_yplot", heads, tails, z, 0.8, case$directed, 10000L)
    values <- replicate(3000, native("kvt_loglike_yplot", heads, tails, z, 0.8,
                                     case$directed, case$m))
    se <- sd(values) / sqrt(length(values))
    expect_lt(abs(mean(values) - exact), 3 * se, label = toString(case))
    expect_true(all(values < 0), label = toString(case))
  }
})
