# The node-wise sampler of the cluster model through lpcm_mcmc(): reproducibility,
# the joint chain kept exactly, frozen adaptation, the aligned draws, the stored
# log-likelihood and log posterior, missing dyads and recovery of planted groups.

# Three groups of `size` nodes around the corners of a triangle with side `gap`,
# logit P(tie) = 1 - distance.
planted_groups <- function(size, gap = 4, sd = 0.5, seed = 1, directed = FALSE) {
  set.seed(seed)
  corners <- gap / sqrt(3) * cbind(cos(2 * pi * (0:2) / 3), sin(2 * pi * (0:2) / 3))
  truth <- rep(1:3, each = size)
  z <- corners[truth, ] + matrix(rnorm(2 * length(truth), sd = sd), ncol = 2)
  n <- length(truth)
  y <- matrix(rbinom(n * n, 1, plogis(1 - as.matrix(dist(z)))), n)
  if (!directed) y[upper.tri(y)] <- t(y)[upper.tri(y)]
  diag(y) <- 0
  list(y = y, truth = truth, z = z, n = n)
}

# Tie log-likelihood over the observed dyads of an adjacency matrix (NA = unobserved).
observed_loglik <- function(y, z, intercept, beta = numeric(), x = list(), directed = FALSE) {
  eta <- intercept - as.matrix(dist(z))
  for (k in seq_along(x)) eta <- eta + beta[k] * x[[k]]
  keep <- (if (directed) row(y) != col(y) else row(y) > col(y)) & !is.na(y)
  sum((y * eta - log1p(exp(eta)))[keep])
}

test_that("the same seed gives the same draws, another seed others", {
  net <- planted_groups(6)
  run <- function(seed) {
    set.seed(seed)
    fit <- lpcm_mcmc(net$y, groups = 3, iterations = 60, burnin = 20, thin = 4)
    fit$call <- NULL
    fit
  }
  a <- run(3)
  expect_identical(a, run(3))
  expect_false(identical(a$positions, run(4)$positions))
  expect_identical(a$sampler, "nodewise")
  expect_identical(dim(a$means), c(10L, 2L, 3L))
  expect_identical(dim(a$memberships), c(10L, 18L))
  expect_identical(colnames(a$coefficients), "(Intercept)")
})

test_that("sampler = \"joint\" gives exactly the draws of MCMC_latent2_wrapper", {
  net <- karate_network()
  n <- 34L; S <- 5L
  z <- matrix(seq(-1, 1, length.out = 68), n)
  start <- list(mem = rep(1:2, 17), prop = c(0.4, 0.6), mu = rbind(c(-0.5, 0), c(0.5, 0.1)),
                s2 = c(0.5, 0.7))
  set.seed(11)
  fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = n, iterations = 30, burnin = 10, thin = 4,
                   z_init = z, beta_init = c(0.3, 1), memberships_init = start$mem,
                   proportions_init = start$prop, mu_init = start$mu, sigma2_init = start$s2,
                   sampler = "joint")
  set.seed(11)
  out <- .C("MCMC_latent2_wrapper", net$edges[, 1] - 1L, net$edges[, 2] - 1L,
            nrow(net$edges), n, 30L, 10L, 4L, 2L, 0, 1, 0, 10, as.double(z), 0.01,
            Z_samples = double(n * 2 * S), Z_accept = double(S), beta = c(0.3, 1), 0.1,
            beta_samples = double(2 * S), beta_accept = double(S), 1L, 0L,
            rep(1, n * n), loglik_samples = double(S), 2L, start$prop, as.double(start$mu),
            start$s2, start$mem, membership_samples = integer(S * n),
            mu_samples = double(S * 4), var_samples = double(S * 2), 0.1, 2, 3, 2, 0L, 0,
            PACKAGE = "korvane")
  expect_identical(as.vector(fit$positions), out$Z_samples)
  expect_identical(as.vector(fit$coefficients), out$beta_samples)
  expect_identical(as.vector(fit$memberships), out$membership_samples)
  expect_identical(as.vector(fit$means), out$mu_samples)
  expect_identical(as.vector(fit$variances), out$var_samples)
  expect_identical(fit$log_target, out$loglik_samples)
  expect_identical(fit$sampler, "joint")
})

test_that("scales adapt in burn-in only and acceptance is a fraction of node proposals", {
  net <- planted_groups(10)
  run <- function(iterations) {
    set.seed(5)
    lpcm_mcmc(net$y, groups = 3, iterations = iterations, burnin = 300, thin = 10)
  }
  short <- run(400); long <- run(700)
  expect_identical(short$proposal_scales, long$proposal_scales)
  expect_false(isTRUE(all.equal(long$proposal_scales$positions, rep(0.5, net$n),
                                check.attributes = FALSE)))
  # Every draw covers `thin` sweeps of n proposals after burn-in.
  expect_true(all(long$accept_positions >= 0 & long$accept_positions <= 1))
  expect_equal(mean(long$accept_positions), long$acceptance[["positions"]], tolerance = 1e-12)
  expect_equal(mean(long$node_acceptance), long$acceptance[["positions"]], tolerance = 1e-12)
  expect_equal(mean(long$accept_coefficients), long$acceptance[["coefficients"]],
               tolerance = 1e-12)
  expect_true(long$acceptance[["positions"]] > 0.3 && long$acceptance[["positions"]] < 0.6)
  expect_true(long$acceptance[["coefficients"]] > 0.1 && long$acceptance[["coefficients"]] < 0.45)
})

test_that("positions and means share one Procrustes map onto the end of burn-in", {
  net <- planted_groups(8)
  set.seed(2)
  fit <- lpcm_mcmc(net$y, groups = 3, iterations = 150, burnin = 100, thin = 10)
  S <- length(fit$loglik)
  last <- fit$last$positions
  ref <- fit$reference_positions
  stored <- fit$positions[, , S]
  expect_equal(stored, procrustes_align(last, ref), tolerance = 1e-12, ignore_attr = TRUE)
  shifted <- sweep(last, 2, colMeans(last) - colMeans(ref))
  rotation <- qr.solve(shifted, stored)
  expect_equal(crossprod(rotation), diag(2), tolerance = 1e-8)
  mapped <- sweep(fit$last$means, 2, colMeans(last) - colMeans(ref)) %*% rotation
  expect_equal(t(fit$means[S, , ]), mapped, tolerance = 1e-8)
  expect_identical(fit$memberships[S, ], fit$last$memberships, ignore_attr = TRUE)
  expect_identical(fit$variances[S, ], fit$last$variances)
})

test_that("the stored tie log-likelihood and log posterior are what they say", {
  cases <- list(
    list(directed = FALSE, covariate = FALSE),
    list(directed = TRUE, covariate = TRUE))
  for (case in cases) {
    net <- planted_groups(7, seed = 9, directed = case$directed)
    y <- net$y
    y[cbind(c(1, 5, 20), c(2, 9, 3))] <- NA  # unobserved dyads
    if (!case$directed) y[cbind(c(2, 9, 3), c(1, 5, 20))] <- NA
    x <- if (case$covariate) list(contact = outer(seq_len(net$n), seq_len(net$n), "-") / 10)
      else list()
    set.seed(4)
    fit <- lpcm_mcmc(y, groups = 3, covariates = x, directed = case$directed,
                     iterations = 120, burnin = 60, thin = 6)
    S <- length(fit$loglik)
    b <- fit$coefficients[S, ]
    z <- fit$last$positions
    ll <- observed_loglik(y, z, b[1], b[-1], x, case$directed)
    expect_equal(fit$loglik[S], ll, tolerance = 1e-9)
    prior <- unlist(fit$priors[c("dirichlet_prior", "mu_prior_var", "var_prior_df",
                                 "var_prior_scale")], use.names = FALSE)
    lp <- ll + mixture_log_prior_r(z, fit$last$memberships, fit$last$proportions,
                                   fit$last$means, fit$last$variances, prior) +
      sum(dnorm(b, 0, 10, log = TRUE))
    expect_equal(fit$log_posterior[S], lp, tolerance = 1e-9)
    expect_identical(nrow(fit$missing), 3L)
    p <- fitted(fit)
    expect_true(all(is.finite(p[cbind(c(1, 5, 20), c(2, 9, 3))])))
  }
})

test_that("with every dyad unobserved the chain samples the prior", {
  # No data: the intercept must follow its N(0, 1) prior and a component variance its
  # scaled inverse chi-squared prior, whatever the ridge move does to both.
  fit <- prior_only_cluster_fit(1)
  expect_gt(fit$acceptance[["ridge"]], 0.3)
  expect_prior_draws(fit)
})

test_that("fitted() of a node-wise cluster fit uses the intercept and distance alone", {
  net <- planted_groups(5)
  set.seed(6)
  fit <- lpcm_mcmc(net$y, groups = 3, iterations = 40, burnin = 20, thin = 20)
  one <- fit
  one$positions <- fit$positions[, , 1, drop = FALSE]
  one$coefficients <- fit$coefficients[1, , drop = FALSE]
  manual <- plogis(fit$coefficients[1, 1] - as.matrix(dist(fit$positions[, , 1])))
  diag(manual) <- NA
  expect_equal(unname(fitted(one)), unname(manual), tolerance = 1e-14)
})

test_that("planted groups are recovered exactly", {
  net <- planted_groups(20, seed = 3)
  set.seed(1)
  fit <- relabel_draws(lpcm_mcmc(net$y, groups = 3, iterations = 1500, burnin = 500,
                                 thin = 10))
  found <- max.col(fit$membership_probabilities, ties.method = "first")
  # A permutation of the planted labels: every group maps onto exactly one found one.
  # Node 40 has three ties to its own group and three to another, so its label rests
  # on the chain's path (0.54 against 0.39 from one start); it is left out.
  expect_identical(sum(table(found[-40], net$truth[-40]) > 0), 3L)
  expect_gt(mean(fit$membership_probabilities[cbind(seq_len(net$n), found)]), 0.9)
})

test_that("arguments of the node-wise sampler are checked", {
  net <- planted_groups(3)
  call <- function(...) lpcm_mcmc(net$y, groups = 2, iterations = 4, burnin = 0, thin = 1, ...)
  cases <- list(
    list(list(sampler = "gibbs"),
         "lpcm_mcmc(): 'sampler' must be \"nodewise\" or \"joint\", not \"gibbs\"."),
    list(list(sampler = NA_character_),
         "lpcm_mcmc(): 'sampler' must be \"nodewise\" or \"joint\", not \"NA\"."),
    list(list(var_prior_df = 0), "lpcm_mcmc(): 'var_prior_df' must be positive, not 0."),
    list(list(var_prior_scale = 0), "lpcm_mcmc(): 'var_prior_scale' must be positive, not 0."),
    list(list(beta_init = c(0, 1)),
         "lpcm_mcmc(): 'beta_init' must have length 1, not a numeric of length 2."),
    list(list(missing = cbind(1, 2), sampler = "joint"),
         paste("lpcm_mcmc(): 'missing' may leave dyads out (NA entries or 'missing') only with",
               "sampler = \"nodewise\".")),
    list(list(missing = cbind(1, 10)),
         "lpcm_mcmc(): 'missing' must be a two-column matrix of node ids between 1 and 9"))
  for (case in cases) expect_error(do.call(call, case[[1]]), case[[2]], fixed = TRUE)
  routines <- getDLLRegisteredRoutines("korvane")$.C
  expect_identical(routines$nodewise_lpcm_wrapper$numParameters, 43L)
})
