test_that("log-likelihood matches the worked examples", {
  cases <- list(
    list(z = matrix(c(0, 1, 3)), heads = 1L, tails = 0L, beta = numeric(), x = list(),
         directed = 0L, value = -1.4887770501349376),
    list(z = matrix(c(0, 1)), heads = 1L, tails = 0L, beta = 0.5,
         x = list(matrix(1, 2, 2)), directed = 0L, value = -0.9740769841801067),
    list(z = matrix(c(0, 1)), heads = 0L, tails = 1L, beta = 0.5,
         x = list(matrix(1, 2, 2)), directed = 1L, value = -1.4481539683602134),
    list(z = matrix(0), heads = integer(), tails = integer(), beta = numeric(), x = list(),
         directed = 0L, value = 0))
  for (case in cases) {
    got <- native("kvt_loglike_y", case$heads, case$tails, case$z, case$beta,
                  case$directed, case$x)
    expect_equal(got, case$value, tolerance = 1e-12)
  }
})

test_that("log-likelihood follows the directed flag and the covariate orientation", {
  z <- matrix(c(0, 1, 3, 0.5, -1, 2), 3)
  x <- list(matrix(c(0, 1, 2, 3, 0, 4, 5, 6, 0), 3), matrix(0.5, 3, 3))
  beta <- c(0.7, -0.2)
  reference <- function(heads, tails, directed) {
    eta <- beta[1] * x[[1]] + beta[2] * x[[2]]
    dist <- as.matrix(stats::dist(z))
    edge <- sum(eta[cbind(heads + 1, tails + 1)] - dist[cbind(heads + 1, tails + 1)])
    lower <- lower.tri(dist)
    dyads <- sum(log1p(exp(eta[lower] - dist[lower])))
    if (directed) dyads <- dyads + sum(log1p(exp(t(eta)[lower] - dist[lower])))
    edge - dyads
  }
  heads <- c(0L, 2L); tails <- c(1L, 1L)
  for (flag in c(0L, 1L, 2L)) {
    expect_equal(native("kvt_loglike_y", heads, tails, z, beta, flag, x),
                 reference(heads, tails, flag == 1L), tolerance = 1e-12)
  }
  # With no edges only the dyad term remains, and equal positions give distance 0.
  same <- matrix(0, 3, 2)
  expect_equal(native("kvt_loglike_y", integer(), integer(), same, numeric(), 0L, list()),
               -3 * log(2), tolerance = 1e-12)
})

test_that("neg_dist_Z and neg_dist_Z2 write negated distances off the diagonal", {
  z <- matrix(c(0, 3, 0, 0, 0, 4), 3)
  expected <- -as.matrix(stats::dist(z))
  diag(expected) <- 7
  expect_equal(native("kvt_neg_dist_Z", z, 1L), unname(expected), tolerance = 1e-15)
  expect_equal(native("kvt_neg_dist_Z", z, 2L), unname(expected), tolerance = 1e-15)
})

test_that("the streamed and cached evaluations agree to the bit on larger networks", {
  set.seed(3)
  g <- 300  # several row blocks in the streamed evaluation
  z <- matrix(rnorm(2 * g), g)
  x <- list(matrix(rnorm(g * g), g), matrix(rnorm(g * g), g))
  heads <- sample(0:(g - 1), 80, TRUE)
  tails <- as.integer((heads + sample(1:(g - 1), 80, TRUE)) %% g)
  for (directed in 0:1) {
    run <- run_latent_wrapper(heads, tails, g, iterations = 3, burnin = 0, interval = 1,
                              Z_init = z, beta = c(0.3, -0.4), X = x, directed = directed)
    for (s in 1:3) {
      zs <- matrix(run$Z_samples[(s - 1) * 2 * g + seq_len(2 * g)], g)
      bs <- run$beta_samples[c(s, s + 3)]
      expect_identical(run$loglik_samples[s],
                       native("kvt_loglike_y", heads, tails, zs, bs, directed, x))
    }
  }
})
