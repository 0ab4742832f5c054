# lpm_multi(): reproducibility over seeds and thread counts, the stored likelihoods
# against an independent evaluation, the K = 1 model against lpm_mcmc(), the methods,
# and the argument checks.

multi_data <- local({
  sim <- simulate_multi_networks(K = 3, sizes = c(12, 18, 15), seed = 5)
  list(networks = lapply(sim$networks, `[`, c("edges", "n_nodes")),
       covariates = lapply(sim$networks, function(net) list(same = dyad_same(net$group))),
       sim = sim)
})

run_multi <- function(..., seed = 1) {
  set.seed(seed)
  lpm_multi(multi_data$networks, covariates = multi_data$covariates, iterations = 200,
            burnin = 100, thin = 10, ...)
}

test_that("lpm_multi() repeats itself from a seed and for every thread count", {
  with_threads <- korvane:::with_threads
  a <- run_multi(random = "same", effects = "sociality", position_variance = "random",
                 threads = 1)
  b <- run_multi(random = "same", effects = "sociality", position_variance = "random",
                 threads = 1)
  expect_identical(a$positions, b$positions)
  expect_identical(a$shared, b$shared)
  # With each loop's own chunks the networks run side by side, one per chunk; chunks
  # of three put all three in one chunk, run by one thread.
  for (threads in c(2L, 4L)) for (chunk in c(0L, 3L)) {
    c <- with_threads(1L, run_multi(random = "same", effects = "sociality",
                                    position_variance = "random", threads = threads),
                      chunk = chunk)
    expect_identical(c$positions, a$positions)
    expect_identical(c$network_coefficients, a$network_coefficients)
    expect_identical(c$shared, a$shared)
    expect_identical(c$loglik, a$loglik)
    expect_identical(c$node_effects, a$node_effects)
  }
  expect_false(identical(run_multi(seed = 2)$shared, run_multi(seed = 1)$shared))
})

test_that("each network's stored log-likelihood is the sum of its dyads' terms", {
  # Missing dyads, covariates, sociality effects, a random and a common coefficient.
  networks <- multi_data$networks
  missing <- list(NULL, cbind(c(1, 2, 3), c(17, 16, 18)), NULL)
  networks[[2]]$edges <- networks[[2]]$edges[
    !paste(pmin(networks[[2]]$edges[, 1], networks[[2]]$edges[, 2]),
           pmax(networks[[2]]$edges[, 1], networks[[2]]$edges[, 2])) %in%
      c("1 17", "2 16", "3 18"), ]
  for (intercept in c("random", "common")) {
    set.seed(3)
    # A common intercept with a common position variance, a random one with their own.
    variance <- if (intercept == "common") "common" else "random"
    fit <- lpm_multi(networks, covariates = multi_data$covariates, missing = missing,
                     intercept = intercept, effects = "sociality", iterations = 60,
                     burnin = 30, thin = 10, position_variance = variance)
    for (k in 1:3) {
      terms <- pointwise_loglik(korvane:::network_fit(fit, k))
      expect_equal(rowSums(terms), fit$loglik[, k], tolerance = 1e-9)
    }
    expect_equal(nrow(fit$networks[[2]]$missing), 3L)
    if (intercept == "common") {
      expect_identical(fit$network_coefficients[, 1, 1], fit$network_coefficients[, 3, 1])
      expect_identical(fit$position_variance[, 1], fit$position_variance[, 2])
      expect_identical(fit$shared[, "position variance"], fit$position_variance[, 3])
    }
  }
  # Directed networks with sender and receiver effects: the terms of i -> j and j -> i
  # differ, and both kinds of effect enter.
  directed <- lapply(networks, function(net) {
    net$edges <- rbind(net$edges, net$edges[c(TRUE, FALSE), 2:1, drop = FALSE])
    net
  })
  set.seed(4)
  fit <- lpm_multi(directed, covariates = multi_data$covariates, missing = missing,
                   directed = TRUE, effects = "sender-receiver", iterations = 60,
                   burnin = 30, thin = 10, chains = 2, threads = 2)
  expect_named(fit$node_effects[[2]], c("sender", "receiver"))
  expect_equal(dim(fit$node_effects[[2]]$receiver), c(6L, 18L))
  expect_false(isTRUE(all.equal(fit$node_effects[[1]]$sender,
                                fit$node_effects[[1]]$receiver)))
  expect_equal(dim(fit$effect_variance$sender), c(6L, 3L))
  for (k in 1:3) {
    terms <- pointwise_loglik(korvane:::network_fit(fit, k))
    expect_equal(ncol(terms), 2 * choose(c(12, 18, 15)[k], 2) - (k == 2) * 3)
    expect_equal(rowSums(terms), fit$loglik[, k], tolerance = 1e-9)
  }
  expect_true(all(c("sender_variance[1]", "receiver_variance[3]") %in%
                    posterior::variables(posterior::as_draws_df(fit))))
  expect_identical(with_seed_fit <- {
    set.seed(4)
    lpm_multi(directed, covariates = multi_data$covariates, missing = missing,
              directed = TRUE, effects = "sender-receiver", iterations = 60, burnin = 30,
              thin = 10, chains = 2, threads = 1)$node_effects
  }, fit$node_effects)
})

test_that("one network with fixed hyperpriors has lpm_mcmc()'s posterior", {
  net <- multi_data$sim$networks[[2]]
  covariates <- list(same = dyad_same(net$group))
  set.seed(11)
  single <- lpm_mcmc(net$edges, n_nodes = net$n_nodes, covariates = covariates,
                     iterations = 22000, burnin = 2000, thin = 5, chains = 1)
  set.seed(12)
  multi <- lpm_multi(list(net[c("edges", "n_nodes")]), covariates = list(covariates),
                     intercept = "common", variance_prior = c(shape = 1, rate = 1),
                     variance_rate_prior = NULL, variance_shape_prior = NULL,
                     iterations = 22000, burnin = 2000, thin = 5, chains = 1)
  a <- cbind(single$coefficients, variance = log(single$position_variance))
  b <- cbind(multi$network_coefficients[, 1, ], variance = log(multi$position_variance[, 1]))
  ess <- function(m) apply(m, 2, function(v) posterior::ess_mean(v))
  se <- sqrt(apply(a, 2, var) / ess(a) + apply(b, 2, var) / ess(b))
  expect_true(all(abs(colMeans(a) - colMeans(b)) < 4 * se),
              info = paste(round(colMeans(a), 3), round(colMeans(b), 3), round(se, 3)))
  expect_equal(apply(a, 2, sd), apply(b, 2, sd), tolerance = 0.25)
})

test_that("the common move's intercept shift and the joint scale move keep the posterior", {
  # The same chain with the common coefficient moved alone, or without the move of
  # all networks' scales: the posterior means agree within their Monte Carlo error.
  run <- function(...) {
    defaults <- korvane:::multi_defaults
    on.exit(utils::assignInNamespace("multi_defaults", defaults, "korvane"))
    utils::assignInNamespace("multi_defaults", modifyList(defaults, list(...)), "korvane")
    set.seed(21)
    fit <- lpm_multi(multi_data$networks, covariates = multi_data$covariates,
                     iterations = 24000, burnin = 4000, thin = 4, chains = 1, threads = 1)
    cbind(fit$shared[, c("same", "(Intercept) mean", "position variance")],
          intercept = fit$network_coefficients[, 2, "(Intercept)"])
  }
  ess <- function(m) apply(m, 2, function(v) posterior::ess_mean(v))
  agree <- function(a, b) {
    se <- sqrt(apply(a, 2, var) / ess(a) + apply(b, 2, var) / ess(b))
    expect_true(all(abs(colMeans(a) - colMeans(b)) < 4 * se),
                info = paste(round(colMeans(a), 3), round(colMeans(b), 3), round(se, 3)))
  }
  a <- run()
  b <- run(common_shear = FALSE)
  agree(a, b)
  agree(a, run(joint_ridge = FALSE))
  # The shift helps the common coefficient mix.
  expect_gt(posterior::ess_bulk(a[, "same"]), posterior::ess_bulk(b[, "same"]))
})

test_that("the methods read a fit of several chains", {
  set.seed(4)
  fit <- lpm_multi(multi_data$networks, covariates = multi_data$covariates,
                   random = "same", position_variance = "random", iterations = 120,
                   burnin = 60, thin = 6, chains = 2)
  expect_equal(fit$chain, rep(1:2, each = 10))
  s <- suppressWarnings(summary(fit))
  expect_identical(rownames(s$shared), c("(Intercept) mean", "(Intercept) sd", "same mean",
                                         "same sd", "variance rate", "variance shape"))
  expect_equal(nrow(s$per_network), 3L)
  expect_output(print(s), "Per network")
  probs <- fitted(fit)
  expect_equal(vapply(probs, nrow, 0L), c(12L, 18L, 15L))
  expect_true(all(probs[[1]][!is.na(probs[[1]])] > 0 & probs[[1]][!is.na(probs[[1]])] < 1))
  w <- waic(fit)
  expect_equal(w$units, sum(choose(c(12, 18, 15), 2)))
  # PSIS-LOO over the same units, network after network.
  terms <- pointwise_loglik(fit)
  expect_equal(dim(terms), c(20L, w$units))
  expect_identical(as.vector(table(attr(terms, "dyads")[, "network"])),
                   as.integer(choose(c(12, 18, 15), 2)))
  expect_identical(as.vector(terms[, attr(terms, "dyads")[, "network"] == 2]),
                   as.vector(pointwise_loglik(korvane:::network_fit(fit, 2))))
  l <- suppressWarnings(loo::loo(fit))
  expect_s3_class(l, "psis_loo")
  expect_equal(dim(l$pointwise)[1], w$units)
  expect_equal(l$estimates["elpd_loo", "Estimate"], w$estimates["elpd_waic", "estimate"],
               tolerance = 0.05)
  expect_error(loo::loo(fit, r_eff = -1), "^loo\\(\\): 'r_eff'")
  draws <- posterior::as_draws_df(fit)
  expect_equal(posterior::nchains(draws), 2L)
  expect_true(all(c("(Intercept)[3]", "same[1]", "position_variance[2]") %in%
                    posterior::variables(draws)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_equal(dim(plot(fit, network = 2)), c(18L, 2L))
  expect_silent(plot(fit, network = 3, which = "trace"))
})

test_that("lpm_multi() names the function and the argument it refuses", {
  nets <- multi_data$networks
  covs <- multi_data$covariates
  cases <- list(
    list(list(networks = list()), "networks"),
    list(list(networks = nets[[1]]), "networks"),
    list(list(networks = list(nets[[1]], "x")), "networks\\[\\[2\\]\\]"),
    list(list(networks = nets, covariates = covs[1:2]), "covariates"),
    list(list(networks = nets, covariates = list(covs[[1]], list(other = covs[[2]]$same),
                                                 covs[[3]])), "covariates"),
    list(list(networks = nets, covariates = list(covs[[1]], covs[[2]],
                                                 list(same = matrix(NA_real_, 15, 15)))),
         "covariates\\[\\[3\\]\\]\\[\\[1\\]\\]"),
    list(list(networks = nets, covariates = covs, random = "gap"), "random"),
    list(list(networks = nets, intercept = "fixed"), "intercept"),
    list(list(networks = nets, effects = "sender-receiver"), "effects"),
    list(list(networks = nets, effects = "sender"), "effects"),
    list(list(networks = nets, position_variance = "fixed"), "position_variance"),
    list(list(networks = nets, missing = list(NULL)), "missing"),
    list(list(networks = nets, missing = list(NULL, cbind(1, 1), NULL)),
         "missing\\[\\[2\\]\\]"),
    list(list(networks = nets, z_init = list(NULL, matrix(0, 3, 2), NULL)), "z_init"),
    list(list(networks = nets, spread_prior = c(1, -1)), "spread_prior"),
    list(list(networks = nets, variance_rate_prior = 1), "variance_rate_prior"),
    list(list(networks = nets, beta_prior_sd = 0), "beta_prior_sd"),
    list(list(networks = nets, iterations = 100, burnin = 50, thin = 7), "iterations"),
    list(list(networks = nets, chains = 0), "chains"),
    list(list(networks = nets, threads = 0), "threads"),
    list(list(networks = list(list(edges = cbind(1, 2), n_nodes = 1))), "networks\\[\\[1\\]\\]"))
  for (case in cases)
    expect_error(do.call(lpm_multi, case[[1]]), sprintf("^lpm_multi\\(\\): '%s'", case[[2]]),
                 info = case[[2]])
  expect_error(plot(run_multi(), network = 4), "^plot\\(\\): 'network'")
  expect_error(simulate_multi_networks(K = 2, sizes = 5), "'sizes'")
})

test_that("lpm_multi() reads covariates, sizes and failing chains as the other samplers", {
  gaps <- lapply(multi_data$sim$networks, function(net)
    as.matrix(dyad_gap(seq_len(net$n_nodes) / 10)))
  upper <- lapply(gaps, function(x) {
    x[lower.tri(x)] <- 0
    x
  })
  run <- function(x) {
    set.seed(1)
    fit <- lpm_multi(multi_data$networks, covariates = lapply(x, function(m) list(gap = m)),
                     iterations = 200, burnin = 100, thin = 10)
    fit$call <- NULL
    fit
  }
  expect_message(mirrored <- run(upper), "'covariates[[1]][[1]]' (\"gap\") holds values only",
                 fixed = TRUE)
  expect_identical(mirrored, run(gaps))
  skewed <- gaps
  skewed[[2]][3, 1] <- 5
  expect_error(run(skewed), "lpm_multi(): 'covariates[[2]][[1]]' (\"gap\") must be symmetric",
               fixed = TRUE)
  # WAIC over networks whose every dyad is missing has nothing to score.
  empty <- list(edges = matrix(integer(), 0, 2), n_nodes = 2)
  unobserved <- lpm_multi(list(empty, empty), missing = list(cbind(2, 1), cbind(2, 1)),
                          iterations = 20, burnin = 0, thin = 10)
  expect_error(waic(unobserved), "waic(): 'fit' has no observed dyad", fixed = TRUE)
  withr::local_options(korvane.max_memory = 8.5e4)
  expect_error(run_multi(), "^lpm_multi\\(\\): 'iterations' \\([0-9]+\\) makes the call need")
  withr::local_options(korvane.max_memory = NULL)
  # A time limit in the first chain stops the call and says so.
  err <- tryCatch({
    setTimeLimit(elapsed = 0.3, transient = TRUE)
    lpm_multi(multi_data$networks, iterations = 2e6, burnin = 0, thin = 2000, chains = 3)
  }, error = identity, finally = setTimeLimit())
  expect_match(conditionMessage(err),
               "lpm_multi(): chain 1 of 3 stopped: the time limit was reached", fixed = TRUE)
})
