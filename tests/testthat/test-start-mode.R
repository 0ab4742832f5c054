# The posterior mode the node-wise chains start from, and the starts around it.

mode_fixture <- function(directed) {
  set.seed(21)
  n <- 14
  z <- matrix(rnorm(2 * n, sd = 1.2), n)
  p <- plogis(1 - as.matrix(dist(z)))
  y <- matrix(rbinom(n * n, 1, p), n)
  diag(y) <- 0
  if (!directed) y[upper.tri(y)] <- t(y)[upper.tri(y)]
  edges <- which(y == 1, arr.ind = TRUE)
  if (!directed) edges <- edges[edges[, 1] < edges[, 2], , drop = FALSE]
  x <- matrix(rnorm(n * n), n)
  x <- x + t(x)
  list(n = n, edges = unname(edges), x = x, missing = rbind(c(3L, 1L), c(7L, 2L)))
}

# Central differences of the mode's log posterior.
central_gradient <- function(theta, pr, h = 1e-5) {
  f <- function(th) korvane:::mode_log_posterior(th, pr)$value
  vapply(seq_along(theta), function(k) {
    e <- replace(numeric(length(theta)), k, h)
    (f(theta + e) - f(theta - e)) / (2 * h)
  }, 0)
}

test_that("the mode has a vanishing gradient and beats the classical start", {
  cases <- list(list(directed = FALSE, effects = "none"),
                list(directed = TRUE, effects = "sender-receiver"),
                list(directed = FALSE, effects = "sociality"))
  for (case in cases) {
    d <- mode_fixture(case$directed)
    net <- list(n_nodes = d$n, edges = d$edges, missing = d$missing, names = NULL)
    tuning <- list(z_prior_mean = 0, z_prior_sd = 10, beta_prior_mean = 0, beta_prior_sd = 10,
                   variance_prior = c(1, 1))
    pr <- korvane:::mode_problem(net, 2, list(x1 = d$x), TRUE, case$directed, tuning, TRUE,
                                 case$effects)
    set.seed(3)
    found <- korvane:::find_mode(pr, korvane:::default_positions(d$edges, d$n, 2))
    info <- paste(case$directed, case$effects)
    expect_lt(sqrt(sum(found$gradient^2)), 1e-2 * sqrt(length(found$gradient)))
    expect_gte(found$log_posterior, found$start_log_posterior)
    expect_gte(found$log_posterior, max(found$tried) - 1e-8)
    # The analytic gradient agrees with central differences of the log posterior.
    theta <- korvane:::mode_vector(found$parts, pr) + rnorm(length(found$gradient), sd = 0.3)
    expect_equal(korvane:::mode_log_posterior(theta, pr, TRUE)$gradient,
                 central_gradient(theta, pr), tolerance = 1e-5, info = info)
  }
})

test_that("the mode's native log-likelihood and gradient match R's densities in each family", {
  d <- mode_fixture(TRUE)
  tuning <- list(z_prior_mean = 0, z_prior_sd = 10, beta_prior_mean = 0, beta_prior_sd = 10,
                 variance_prior = c(1, 1))
  set.seed(8)
  offset <- matrix(rnorm(d$n^2, sd = 0.2), d$n)
  cases <- list(list(family = "bernoulli", values = NULL, effects = "sender-receiver"),
                list(family = "binomial", trials = 4, values = 1 + rbinom(nrow(d$edges), 3, 0.4),
                     effects = "none"),
                list(family = "poisson", values = 1 + rpois(nrow(d$edges), 2),
                     effects = "sociality"),
                list(family = "normal", values = rnorm(nrow(d$edges), 2), effects = "none"))
  for (case in cases) {
    family <- korvane:::check_family(case$family, case$trials, "test")
    net <- list(n_nodes = d$n, edges = d$edges, missing = d$missing, values = case$values,
                family = family, offset = offset)
    pr <- korvane:::mode_problem(net, 2, list(x1 = d$x), TRUE, TRUE, tuning, TRUE, case$effects)
    theta <- rnorm(d$n * 2 + 2 + d$n * pr$k + 1 + pr$k, sd = 0.5)
    parts <- korvane:::mode_parts(theta, pr)
    eta <- -as.matrix(dist(parts$z)) + parts$coefficients[1] + parts$coefficients[2] * d$x +
      offset
    if (pr$k == 1L) eta <- eta + outer(parts$effects[, 1], parts$effects[, 1], `+`)
    if (pr$k == 2L) eta <- eta + outer(parts$effects[, 1], parts$effects[, 2], `+`)
    sd <- if (case$family == "normal")
      sqrt(sum(pr$observed * (pr$y - eta)^2) / sum(pr$observed)) else 1
    reference <- sum(pr$observed * korvane:::family_loglik(family, pr$y, eta, sd))
    expect_equal(korvane:::mode_log_posterior(theta, pr)$loglik, reference, tolerance = 1e-12,
                 info = case$family)
    expect_equal(korvane:::mode_log_posterior(theta, pr, TRUE)$gradient,
                 central_gradient(theta, pr), tolerance = 1e-5, info = case$family)
  }
})

test_that("fits return the mode, and start chooses what the chains start from", {
  d <- mode_fixture(TRUE)
  run <- function(...) {
    set.seed(5)
    lpm_mcmc(d$edges, n_nodes = d$n, directed = TRUE, iterations = 40, burnin = 20,
             thin = 10, threads = 1, ...)
  }
  fit <- run(chains = 2, effects = "sociality")
  expect_identical(dim(fit$mode$positions), c(14L, 2L))
  expect_named(fit$mode$node_effects, "sociality")
  expect_true(fit$mode$position_variance > 0)
  # Each chain starts at its own draw around the mode.
  starts <- lapply(fit$chains, `[[`, "z_init")
  expect_false(isTRUE(all.equal(starts[[1]], starts[[2]])))
  expect_lt(max(abs(starts[[1]] - fit$mode$positions)), 10 * max(fit$mode$sd$z))
  expect_null(run(chains = 1, start = "classical")$mode)
  given <- matrix(seq_len(28) / 10, 14)
  expect_identical(run(chains = 1, start = given)$z_init, given)
  # A fit's mode is a start of its own, used as it is by one chain.
  again <- run(chains = 1, start = fit$mode, effects = "sociality")
  expect_identical(unname(again$z_init), unname(fit$mode$positions))
  cluster <- lpcm_mcmc(d$edges, groups = 2, n_nodes = d$n, directed = TRUE, iterations = 40,
                       burnin = 20, thin = 10, threads = 1, chains = 2)
  expect_identical(dim(cluster$mode$positions), c(14L, 2L))
  expect_true(all(c("size[1]", "size[2]") %in%
                    dimnames(korvane:::chain_array(cluster))[[3]]))
  for (case in list(list(quote(run(start = "centre")), "'start' must be \"mode\""),
                    list(quote(run(start = "mode", sampler = "joint")),
                         "\"mode\" is available only with sampler = \"nodewise\""),
                    list(quote(run(start = list(positions = matrix(0, 3, 2)))),
                         "'start' must hold a 14 x 2 matrix")))
    expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("stress majorisation unfolds the classical start of a sparse spread network", {
  # 60 nodes spread over several tie lengths (positions sd 3): classical scaling of the
  # hop distances bends long paths, the stress start lays them out.
  set.seed(2)
  n <- 60
  z <- matrix(rnorm(2 * n, sd = 3), n)
  y <- matrix(rbinom(n * n, 1, plogis(1 - as.matrix(dist(z)))), n)
  y[upper.tri(y, diag = TRUE)] <- 0
  edges <- which(y == 1, arr.ind = TRUE)
  classical <- korvane:::default_positions(edges, n, 2)
  stressed <- korvane:::stress_positions(edges, n, classical)
  hops <- korvane:::connected_hop_distances(edges, n)
  stress <- function(x) sum(((hops - as.matrix(dist(x)))^2 / hops^2)[upper.tri(hops)])
  expect_lt(stress(stressed), 0.5 * stress(classical))
  # The mode search keeps the better of the two starts' optima.
  net <- list(n_nodes = n, edges = edges, missing = NULL, names = NULL)
  tuning <- list(z_prior_mean = 0, z_prior_sd = 10, beta_prior_mean = 0, beta_prior_sd = 10,
                 variance_prior = c(1, 1))
  pr <- korvane:::mode_problem(net, 2, list(), TRUE, FALSE, tuning, TRUE)
  both <- korvane:::find_mode(pr, list(classical, stressed), starts = 1)
  expect_equal(both$log_posterior, max(both$tried))
  expect_gte(both$log_posterior,
             korvane:::find_mode(pr, classical, starts = 1)$log_posterior - 1e-6)
})

test_that("a mode search that runs off along separable ties falls back to its start", {
  k <- karate_network()
  net <- list(n_nodes = k$n_nodes, edges = k$edges, missing = NULL, names = NULL)
  tuning <- list(z_prior_mean = 0, z_prior_sd = 10, beta_prior_mean = 0, beta_prior_sd = 10,
                 variance_prior = c(1, 1))
  pr <- korvane:::mode_problem(net, 2, list(), TRUE, FALSE, tuning, TRUE, "sociality")
  set.seed(14)
  found <- korvane:::find_mode(pr, korvane:::default_positions(k$edges, k$n_nodes, 2),
                               starts = 1)
  # Unchecked, this search ends at a position variance near 80000 (posterior mean 16).
  expect_true(found$runaway)
  expect_lt(exp(found$parts$log_variance), 100)
  expect_lt(max(abs(found$parts$effects)), 10)
})
