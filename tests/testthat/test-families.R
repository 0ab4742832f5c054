# Families of tie values: the engine's node-wise terms against plain R densities, the
# pointwise log-likelihood against the chain's, the checks of valued input, and the
# independence of the results from the thread count and the kernel.

family_codes <- c(bernoulli = 0, binomial = 1, poisson = 2, normal = 3)

# A valued network of n nodes: the value matrix y (rows send; symmetric unless
# directed) drawn from the family at a latent predictor.
family_network <- function(family, n, directed, trials = 4, sd = 0.7) {
  z <- matrix(rnorm(2 * n), n)
  eta <- 0.5 - as.matrix(dist(z))
  y <- switch(family,
              bernoulli = 1 * (runif(n * n) < plogis(eta)),
              binomial = rbinom(n * n, trials, plogis(eta)),
              poisson = rpois(n * n, exp(eta + 0.5)),
              normal = rnorm(n * n, eta, sd))
  y <- matrix(y, n)
  if (!directed) y[upper.tri(y)] <- t(y)[upper.tri(y)]
  diag(y) <- 0
  y
}

# The engine's full log-likelihood and a node's change (plain and cached) on the
# ties of y with their values.
engine_loglik <- function(y, family, directed, z, intercept, beta, x, masked, node, z_new,
                          trials = 4, sd = 0.7, offset = NULL) {
  keep <- y != 0
  diag(keep) <- FALSE
  if (!directed) keep[upper.tri(keep)] <- FALSE
  edges <- which(keep, arr.ind = TRUE)
  .C("nodewise_loglik_wrapper", as.integer(edges[, 1] - 1L), as.integer(edges[, 2] - 1L),
     nrow(edges), nrow(y), as.integer(directed), as.integer(masked[, 1] - 1L),
     as.integer(masked[, 2] - 1L), nrow(masked), ncol(z), 1L, c(as.double(x), offset),
     as.double(intercept), as.double(beta), as.double(z), as.integer(node - 1L),
     as.double(z_new), loglik = 0, delta = 0, cached_delta = 0,
     c(family_codes[[family]], trials, 1 / sd^2, !is.null(offset)), as.double(y[edges]),
     PACKAGE = "korvane")[c("loglik", "delta", "cached_delta")]
}

# The same sum from R's densities over the observed dyads.
r_loglik <- function(y, family, directed, z, intercept, beta, x, masked, trials = 4,
                     sd = 0.7) {
  eta <- intercept + beta * x - as.matrix(dist(z))
  keep <- if (directed) row(y) != col(y) else row(y) > col(y)
  keep[masked] <- FALSE
  if (!directed) keep[masked[, 2:1, drop = FALSE]] <- FALSE
  terms <- switch(family,
                  bernoulli = dbinom(y, 1, plogis(eta), log = TRUE),
                  binomial = dbinom(y, trials, plogis(eta), log = TRUE),
                  poisson = dpois(y, exp(eta), log = TRUE),
                  normal = dnorm(y, eta, sd, log = TRUE))
  sum(terms[keep])
}

test_that("each family's node change equals the difference of two full evaluations", {
  set.seed(31)
  n <- 25
  x <- matrix(rnorm(n * n), n)
  x <- (x + t(x)) / 2
  masked <- rbind(c(3, 1), c(7, 2), c(20, 11))
  for (family in names(family_codes)) for (directed in c(FALSE, TRUE)) {
    y <- family_network(family, n, directed)
    y[masked] <- 0
    if (!directed) y[masked[, 2:1]] <- 0
    z <- matrix(rnorm(2 * n), n)
    z_new <- z[9, ] + c(0.4, -0.3)
    moved <- z
    moved[9, ] <- z_new
    label <- sprintf("%s, %s", family, if (directed) "directed" else "undirected")
    at <- engine_loglik(y, family, directed, z, 0.3, 0.6, x, masked, 9L, z_new)
    after <- engine_loglik(y, family, directed, moved, 0.3, 0.6, x, masked, 0L, z_new)
    expect_equal(at$loglik, r_loglik(y, family, directed, z, 0.3, 0.6, x, masked),
                 tolerance = 1e-10, info = label)
    expect_equal(at$delta, after$loglik - at$loglik, tolerance = 1e-9, info = label)
    expect_identical(at$cached_delta, at$delta, info = label)
    # An offset of 0.2 everywhere is an intercept 0.2 higher.
    shifted <- engine_loglik(y, family, directed, z, 0.3, 0.6, x, masked, 9L, z_new,
                             offset = matrix(0.2, n, n))
    higher <- engine_loglik(y, family, directed, z, 0.5, 0.6, x, masked, 9L, z_new)
    expect_equal(unlist(shifted), unlist(higher), tolerance = 1e-10, info = label)
  }
})

test_that("the pointwise log-likelihood of each family sums to the chain's", {
  set.seed(32)
  n <- 18
  for (family in c("binomial", "poisson", "normal")) for (directed in c(FALSE, TRUE)) {
    y <- family_network(family, n, directed)
    y[2, 5] <- NA
    if (!directed) y[5, 2] <- NA
    exposure <- if (family == "poisson") {
      e <- matrix(runif(n * n, -0.5, 0.5), n)
      if (directed) e else (e + t(e)) / 2
    }
    fit <- lpm_mcmc(y, directed = directed, family = family,
                    trials = if (family == "binomial") 4, effects = "sociality",
                    iterations = 40, burnin = 20, thin = 5, offset = exposure)
    label <- sprintf("%s, %s", family, if (directed) "directed" else "undirected")
    pointwise <- pointwise_loglik(fit)
    expect_equal(ncol(pointwise), if (directed) n * (n - 1) - 1 else n * (n - 1) / 2 - 1,
                 info = label)
    expect_equal(rowSums(pointwise), fit$loglik, tolerance = 1e-9, info = label)
    expect_identical(fit$family, family)
    if (family == "poisson") {
      expected <- fitted(fit)
      keep <- if (directed) row(expected) != col(expected) else lower.tri(expected)
      keep[2, 5] <- FALSE
      if (!directed) keep[5, 2] <- FALSE
      expect_equal(predict(fit, type = "response")$mean, expected[keep], info = label)
    }
    expect_length(fit$residual_sd, if (family == "normal") 4L else 0L)
  }
})

test_that("the case-control likelihood of counts is exact when it samples every zero", {
  set.seed(35)
  n <- 24
  for (family in c("poisson", "binomial")) for (directed in c(FALSE, TRUE)) {
    y <- family_network(family, n, directed)
    fit <- lpm_mcmc(y, directed = directed, family = family,
                    trials = if (family == "binomial") 4, likelihood = "case-control",
                    control_sample_size = n, iterations = 30, burnin = 10, thin = 5)
    keep <- if (directed) row(y) != col(y) else lower.tri(y)
    exact <- vapply(seq_along(fit$loglik), function(s) {
      eta <- fit$coefficients[s, 1] - as.matrix(dist(fit$positions[, , s]))
      sum(if (family == "poisson") dpois(y[keep], exp(eta[keep]), log = TRUE) else
        dbinom(y[keep], 4, plogis(eta[keep]), log = TRUE))
    }, 0)
    expect_equal(fit$loglik, exact, tolerance = 1e-9,
                 info = sprintf("%s, %s", family, if (directed) "directed" else "undirected"))
  }
})

test_that("fitted() and predict() give the family's mean and simulate() its values", {
  set.seed(33)
  y <- family_network("poisson", 20, FALSE)
  fit <- lpm_mcmc(y, family = "poisson", iterations = 60, burnin = 20, thin = 10)
  eta <- predict(fit, summary = FALSE)
  response <- predict(fit, type = "response", summary = FALSE)
  expect_equal(response, exp(eta), ignore_attr = TRUE)
  expected <- fitted(fit)
  expect_equal(predict(fit, type = "response")$mean, expected[lower.tri(expected)])
  sims <- simulate(fit, nsim = 3, seed = 1)
  counts <- unlist(lapply(sims, function(g) g[, "weight"]))
  expect_true(all(counts >= 1 & counts == round(counts)))
  normal <- lpm_mcmc(family_network("normal", 15, FALSE), family = "normal",
                     iterations = 40, burnin = 20, thin = 10)
  expect_output(print(normal), "Family: normal.*Residual sd")
  expect_output(print(suppressWarnings(summary(normal))), "Residual standard deviation")
  pooled <- lpm_mcmc(family_network("normal", 15, FALSE), family = "normal", chains = 2,
                     iterations = 80, burnin = 20, thin = 5)
  expect_output(print(pooled), "latent position model: 15 nodes.*Family: normal")
  expect_output(print(suppressWarnings(summary(pooled))), "Family: normal.*residual_sd")
})

test_that("valued input is checked against the family", {
  y <- matrix(c(0, 2, 0, 2, 0, 1, 0, 1, 0), 3)
  cases <- list(
    list(list(y), "lpm_mcmc(): 'family' must name the family of a weighted or count"),
    list(list(cbind(1:2, 2:3, c(3, 1))), "lpm_mcmc(): 'network' must be a two-column"),
    list(list(y - 3 * (y == 1), family = "poisson"),
         "lpm_mcmc(): 'network' must hold counts (whole numbers at least 0)"),
    list(list(y / 4, family = "binomial", trials = 2),
         "lpm_mcmc(): 'network' must hold counts (whole numbers at least 0)"),
    list(list(y, family = "binomial", trials = 1),
         "lpm_mcmc(): 'network' must hold counts of at most trials = 1"),
    list(list(y, family = "binomial"), "lpm_mcmc(): 'trials' must be given"),
    list(list(y, family = "poisson", trials = 3), "lpm_mcmc(): 'trials' is used only"),
    list(list(y, family = "binomial", trials = 2.5), "lpm_mcmc(): 'trials' must be"),
    list(list(y, family = "gamma"), "lpm_mcmc(): 'family' must be one of"),
    list(list(y, family = "poisson", sampler = "joint"),
         "lpm_mcmc(): 'family' \"poisson\" is available only with sampler = \"nodewise\""),
    list(list(y, family = "poisson", likelihood = "near-field"),
         "lpm_mcmc(): 'likelihood' \"near-field\" takes only binary ties"))
  for (case in cases)
    expect_error(do.call(lpm_mcmc, c(case[[1]], iterations = 4, burnin = 2, thin = 1)),
                 case[[2]], fixed = TRUE, info = case[[2]])
  expect_error(lpcm_mcmc(y, iterations = 4, burnin = 2, thin = 1),
               "lpcm_mcmc(): 'family' must name", fixed = TRUE)
  # An edge list with a third column of values is the same network as its matrix.
  set.seed(3)
  a <- lpm_mcmc(y, family = "poisson", iterations = 6, burnin = 2, thin = 2)
  set.seed(3)
  b <- lpm_mcmc(data.frame(from = c(2, 3), to = c(1, 2), count = c(2, 1)), n_nodes = 3,
                family = "poisson", iterations = 6, burnin = 2, thin = 2)
  expect_identical(a$coefficients, b$coefficients)
  # So is a weighted igraph graph and a sparse matrix of the Matrix package.
  skip_if_not_installed("igraph")
  skip_if_not_installed("Matrix")
  set.seed(3)
  g <- lpm_mcmc(igraph::graph_from_adjacency_matrix(y, mode = "undirected", weighted = TRUE),
                family = "poisson", iterations = 6, burnin = 2, thin = 2)
  set.seed(3)
  m <- lpm_mcmc(Matrix::Matrix(y, sparse = TRUE), family = "poisson", iterations = 6,
                burnin = 2, thin = 2)
  expect_identical(g$coefficients, a$coefficients)
  expect_identical(m$coefficients, a$coefficients)
  expect_message(lpm_mcmc(igraph::graph_from_adjacency_matrix(y, mode = "undirected",
                                                              weighted = TRUE),
                          iterations = 6, burnin = 2, thin = 2),
                 "'weight' edge attribute is ignored with family = \"bernoulli\"",
                 fixed = TRUE)
  expect_error(lpm_mcmc(igraph::make_ring(4), family = "poisson"),
               "lpm_mcmc(): 'network' is an igraph graph without a 'weight' edge attribute",
               fixed = TRUE)
})

test_that("valued fits are identical for every thread count and kernel", {
  set.seed(34)
  n <- 50
  y <- family_network("poisson", n, FALSE)
  yn <- family_network("normal", n, TRUE)
  x <- matrix(rnorm(n * n), n)
  fits <- list(
    poisson = function(threads) lpm_mcmc(y, family = "poisson", covariates = list(x + t(x)),
                                         iterations = 16, burnin = 6, thin = 2,
                                         start = "classical", threads = threads),
    normal = function(threads) lpm_mcmc(yn, directed = TRUE, family = "normal",
                                        effects = "sender-receiver", iterations = 12,
                                        burnin = 4, thin = 2, start = "classical",
                                        threads = threads),
    cluster = function(threads) lpcm_mcmc(y, family = "poisson", iterations = 10,
                                          burnin = 4, thin = 2, start = "classical",
                                          threads = threads))
  for (name in names(fits)) {
    runs <- list()
    for (kernel in c("vector", "scalar")) for (threads in c(1L, 2L, 4L)) {
      set.seed(5)
      runs[[paste(kernel, threads)]] <- withr::with_envvar(
        c(KORVANE_KERNEL = kernel),
        korvane:::with_threads(1L, fits[[name]](threads), chunk = 7L))
    }
    same <- vapply(runs[-1], function(r) identical(r[names(r) != "call"],
                                                   runs[[1]][names(r) != "call"]), TRUE)
    expect(all(same), sprintf("%s: %s differ from vector, 1 thread", name,
                              paste(names(same)[!same], collapse = ", ")))
  }
})
