# The conjugate steps of the node-wise cluster model's mixture against their full
# conditionals, each computed here independently of the conjugate algebra (normalised
# densities, Dirichlet moments, posteriors integrated on a grid).

gibbs_fixture <- function() {
  z <- cbind(c(-2.1, -1.7, -2.4, 1.9, 2.3, 1.6, 0.2),
             c(0.4, -0.2, 0.1, 1.1, 0.7, 1.4, 3.0))
  list(z = z, memberships = c(1L, 1L, 1L, 2L, 2L, 2L, 1L),
       weights = c(0.5, 0.3, 0.2),
       means = rbind(c(-2, 0), c(2, 1), c(0, 2.5)),
       variances = c(0.3, 0.5, 1.2),
       # concentration, mean prior variance, variance prior df and scale
       prior = c(1.5, 4, 3, 0.8))
}

gibbs_draws <- function(step, f, reps = 20000L, seed = 1) {
  set.seed(seed)
  native("kvt_nodewise_gibbs", as.integer(step), f$z, as.integer(f$memberships), f$weights,
         as.double(f$means), f$variances, f$prior, as.integer(reps))
}

# |estimate - truth| within `k` standard errors.
expect_within_se <- function(estimate, truth, se, k = 4.5, label = "") {
  expect_true(all(abs(estimate - truth) <= k * se), label = label)
}

# Mean, sd and CDF of a density known up to a constant, on a fine grid.
grid_posterior <- function(log_density, from, to, points = 20001L) {
  x <- seq(from, to, length.out = points)
  lp <- vapply(x, log_density, 0)
  w <- exp(lp - max(lp))
  w <- w / sum(w)
  m <- sum(w * x)
  list(mean = m, sd = sqrt(sum(w * (x - m)^2)), cdf = stats::approxfun(x, cumsum(w), rule = 2))
}

test_that("memberships follow weight times component density, also far from every mean", {
  f <- gibbs_fixture()
  # Node 8 lies so far out that every weight underflows unless formed on the log scale.
  f$z <- rbind(f$z, c(400, 50))
  f$memberships <- c(f$memberships, 1L)
  out <- gibbs_draws(0, f)[[1]]
  reps <- nrow(out)
  logp <- sapply(1:3, function(g)
    log(f$weights[g]) + rowSums(dnorm(f$z, matrix(f$means[g, ], nrow(f$z), 2, byrow = TRUE),
                                      sqrt(f$variances[g]), log = TRUE)))
  p <- exp(logp - apply(logp, 1, max))
  p <- p / rowSums(p)
  for (g in 1:3) {
    freq <- colMeans(out == g)
    expect_within_se(freq, p[, g], sqrt(p[, g] * (1 - p[, g]) / reps) + 1e-12,
                     label = sprintf("component %d", g))
  }
  expect_true(all(out[, 8] == 3L))
})

test_that("weights are Dirichlet(sizes + concentration), an empty component included", {
  f <- gibbs_fixture()
  w <- gibbs_draws(1, f)[[2]]
  a <- tabulate(f$memberships, 3) + f$prior[1]
  A <- sum(a)
  expect_equal(rowSums(w), rep(1, nrow(w)), tolerance = 1e-12)
  v <- a * (A - a) / (A^2 * (A + 1))
  expect_within_se(colMeans(w), a / A, sqrt(v / nrow(w)))
  expect_equal(apply(w, 2, var), v, tolerance = 0.06)
})

test_that("means and variances match their posteriors integrated on a grid", {
  f <- gibbs_fixture()
  G <- 3L
  mu <- gibbs_draws(2, f)[[3]]
  var <- gibbs_draws(3, f)[[4]]
  for (g in seq_len(G)) {
    members <- f$z[f$memberships == g, , drop = FALSE]
    for (k in 1:2) {
      post <- grid_posterior(function(m) dnorm(m, 0, sqrt(f$prior[2]), log = TRUE) +
                               sum(dnorm(members[, k], m, sqrt(f$variances[g]), log = TRUE)),
                             -12, 12)
      draws <- mu[, g + (k - 1) * G]
      expect_within_se(mean(draws), post$mean, post$sd / sqrt(length(draws)),
                       label = sprintf("mean of component %d, coordinate %d", g, k))
      expect_equal(sd(draws), post$sd, tolerance = 0.03)
    }
    df <- f$prior[3]; s2 <- f$prior[4]
    centre <- members
    centre[] <- rep(f$means[g, ], each = nrow(members))
    # Scaled inverse chi-squared prior written through the chi-squared density of
    # df * s2 / v, with its Jacobian.
    log_post <- function(v) dchisq(df * s2 / v, df, log = TRUE) + log(df * s2 / v^2) +
      sum(dnorm(members, centre, sqrt(v), log = TRUE))
    post <- grid_posterior(log_post, 1e-3, 100, points = 50001L)
    ks <- suppressWarnings(stats::ks.test(var[, g], post$cdf))
    expect_gt(ks$p.value, 1e-3, label = sprintf("KS p-value of variance %d", g))
  }
})

test_that("the log prior sums the stated densities", {
  f <- gibbs_fixture()
  got <- native("kvt_nodewise_log_prior", f$z, f$memberships, f$weights, as.double(f$means),
                f$variances, f$prior)
  want <- mixture_log_prior_r(f$z, f$memberships, f$weights, f$means, f$variances, f$prior)
  expect_equal(got, want, tolerance = 1e-12)
})
