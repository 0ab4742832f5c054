# predict(), simulate(), ppc() and the model generics of a fit.

karate <- karate_network()

predictive_fit <- function(..., seed = 11) {
  set.seed(seed)
  lpm_mcmc(karate$edges, n_nodes = 34, iterations = 400, burnin = 100, thin = 10, ...)
}

faction_fit <- predictive_fit(covariates = list(faction = dyad_same(karate$factions)))

directed_edges <- rbind(karate$edges, karate$edges[1:30, 2:1])
directed_fit <- predictive_fit(directed = TRUE, effects = "sender-receiver", seed = 12)

# Tie log-likelihood of every draw from predict()'s link draws on the observed dyads.
loglik_from_links <- function(fit) {
  eta <- predict(fit, type = "link", summary = FALSE)
  dyads <- attr(eta, "dyads")
  key <- function(m) if (fit$directed) paste(m[, 1], m[, 2]) else
    paste(pmin(m[, 1], m[, 2]), pmax(m[, 1], m[, 2]))
  tie <- key(dyads) %in% key(fit$edges)
  rowSums(sweep(eta, 2L, tie, `*`) - log1p(exp(eta)))
}

test_that("predict() on the observed dyads is fitted() and the likelihood's predictor", {
  for (fit in list(faction_fit, directed_fit)) {
    response <- predict(fit, type = "response")
    cells <- if (fit$directed) cbind(response$from, response$to) else
      cbind(pmax(response$from, response$to), pmin(response$from, response$to))
    expect_equal(response$mean, fitted(fit)[cells], tolerance = 1e-12)
    expect_identical(nrow(response), as.integer(nobs(fit)))
    # The link draws reproduce the stored tie log-likelihood of every draw.
    expect_equal(loglik_from_links(fit), fit$loglik, tolerance = 1e-8)
    expect_identical(attr(predict(fit, summary = FALSE), "dyads"),
                     attr(pointwise_loglik(fit), "dyads"))
  }
})

test_that("new covariate values move the link by coefficient times change, draw by draw", {
  dyads <- rbind(c(1, 2), c(1, 34), c(9, 3))
  own <- predict(faction_fit, newdata = dyads, summary = FALSE)
  same <- as.matrix(dyad_same(karate$factions))[dyads]
  # The fit's own values given as numbers per dyad change nothing.
  expect_equal(predict(faction_fit, newdata = dyads, summary = FALSE,
                       covariates = list(faction = same)), own, tolerance = 1e-12)
  flipped <- predict(faction_fit, newdata = dyads, summary = FALSE,
                     covariates = list(faction = 1 - same))
  beta <- faction_fit$coefficients[, "faction"]
  expect_equal(unclass(flipped - own)[, 1:3], outer(beta, 1 - 2 * same), tolerance = 1e-12,
               ignore_attr = TRUE)
  # A new attribute in the samplers' form.
  swapped <- predict(faction_fit, newdata = dyads, summary = FALSE,
                     covariates = list(faction = dyad_same(rep(1, 34))))
  expect_equal(unclass(swapped - own), outer(beta, 1 - same), ignore_attr = TRUE,
               tolerance = 1e-12)
  # An n x n matrix follows the samplers' rule on an undirected network.
  full <- as.matrix(dyad_same(karate$factions))
  upper <- full
  upper[lower.tri(upper)] <- 0
  expect_message(mirrored <- predict(faction_fit, newdata = dyads, summary = FALSE,
                                     covariates = list(faction = upper)),
                 "predict(): 'covariates[[1]]' (\"faction\") holds values only above",
                 fixed = TRUE)
  expect_equal(mirrored, own, tolerance = 1e-12)
  full[2, 1] <- 5
  expect_error(predict(faction_fit, newdata = dyads, covariates = list(faction = full)),
               "predict(): 'covariates[[1]]' (\"faction\") must be symmetric", fixed = TRUE)
})

test_that("simulate() with a seed is reproducible and leaves the caller's stream alone", {
  set.seed(99)
  before <- .Random.seed
  one <- simulate(faction_fit, nsim = 5, seed = 3)
  expect_identical(.Random.seed, before)
  expect_identical(unclass(simulate(faction_fit, nsim = 5, seed = 3)), unclass(one))
  expect_identical(attr(one, "seed")[[1]], 3)
  expect_identical(attr(one, "draws"), as.integer(round(seq(1, 30, length.out = 5))))
  # Without a seed the caller's stream goes on, and the result records its state.
  set.seed(99)
  free <- simulate(faction_fit, nsim = 5)
  expect_identical(attr(free, "seed"), before)
  expect_false(identical(.Random.seed, before))
  set.seed(3)
  expect_identical(unclass(free), unclass(simulate(faction_fit, nsim = 5, seed = 99)),
                   ignore_attr = TRUE)
  expect_length(simulate(faction_fit), 30L)
  expect_identical(attr(simulate(faction_fit, nsim = 70, seed = 1), "draws"),
                   rep_len(1:30, 70))
})

test_that("simulated tie frequencies match fitted()", {
  sims <- simulate(faction_fit, nsim = 3000, seed = 5)
  counts <- matrix(0, 34, 34)
  for (edges in sims) counts[edges] <- counts[edges] + 1
  frequency <- (counts + t(counts))[lower.tri(counts)] / length(sims)
  expected <- fitted(faction_fit)[lower.tri(counts)]
  # Each draw is used 100 times, so the expected frequency is fitted() exactly.
  expect_lt(max(abs(frequency - expected) / sqrt(expected * (1 - expected) / 3000 + 1e-6)),
            5)
  total <- vapply(sims, nrow, 0L)
  expect_lt(abs(mean(total) - sum(expected)), 3 * sd(total) / sqrt(3000))
  # Directed: ordered dyads, the simulated ties on both sides of the diagonal.
  sims <- simulate(directed_fit, nsim = 600, seed = 6)
  counts <- matrix(0, 34, 34)
  for (edges in sims) counts[edges] <- counts[edges] + 1
  off <- row(counts) != col(counts)
  p <- fitted(directed_fit)[off]
  expect_lt(max(abs(counts[off] / 600 - p) / sqrt(p * (1 - p) / 600 + 1e-6)), 5)
})

test_that("network statistics agree with brute force", {
  set.seed(5)
  n <- 25
  A <- matrix(runif(n * n) < 0.15, n)
  A[lower.tri(A, TRUE)] <- FALSE
  edges <- unname(which(A, arr.ind = TRUE))
  S <- (A | t(A)) * 1
  shared <- S %*% S
  stat <- function(name) korvane:::ppc_statistics[[name]]$fun(edges, n, FALSE)
  expect_identical(unname(stat("shared_partners")),
                   tabulate(shared[S == 1 & upper.tri(S)] + 1, nbins = n - 1))
  expect_identical(unname(stat("dyad_shared_partners")),
                   tabulate(shared[upper.tri(S)] + 1, nbins = n - 1))
  triples <- combn(n, 3)
  ties <- S[cbind(triples[1, ], triples[2, ])] + S[cbind(triples[1, ], triples[3, ])] +
    S[cbind(triples[2, ], triples[3, ])]
  expect_equal(unname(stat("triads")), tabulate(ties + 1, nbins = 4))
  expect_equal(unname(stat("transitivity")),
               sum(diag(S %*% S %*% S)) / (sum(shared) - sum(diag(shared))))
  expect_identical(unname(stat("degree")), tabulate(rowSums(S) + 1, nbins = n))
  hops <- geodesic_distances(edges, n, unreachable = "Inf")[lower.tri(S)]
  expect_identical(unname(stat("geodesic")),
                   c(tabulate(hops[is.finite(hops)], nbins = n - 1), sum(!is.finite(hops))))
})

test_that("ppc() compares the observed statistics with the simulated ones", {
  mine <- function(edges, n_nodes, directed) c(hub = max(tabulate(edges, nbins = n_nodes)))
  check <- ppc(faction_fit, stats = list("degree", "geodesic", "triads", "edges",
                                         hub = mine), nsim = 40, seed = 2)
  expect_identical(names(check$statistics), c("degree", "geodesic", "triads", "edges", "hub"))
  degree <- check$statistics$degree
  expect_identical(degree$observed, as.double(tabulate(tabulate(karate$edges, 34) + 1, 34)))
  expect_identical(dim(degree$simulated), c(40L, 34L))
  expect_identical(check$statistics$edges$observed, 78)
  expect_identical(check$statistics$hub$observed, 17)
  # The simulated statistics are those of simulate()'s networks with the same seed.
  sims <- simulate(faction_fit, nsim = 40, seed = 2)
  expect_identical(check$statistics$edges$simulated[, 1], as.double(vapply(sims, nrow, 0L)))
  p <- check$statistics$degree$p_value
  expect_true(all(p >= 0 & p <= 1))
  expect_equal(unname(check$statistics$edges$p_upper), mean(vapply(sims, nrow, 0L) >= 78))
  expect_output(print(check), "degree \\(degree distribution\\)")
  table <- as.data.frame(check)
  expect_true(all(c("statistic", "value", "observed", "lower", "upper", "p_value") %in%
                    names(table)))
  # The simultaneous band holds the pointwise one and 90% of the simulated curves whole.
  simultaneous <- as.data.frame(check, level = 0.9, band = "simultaneous")
  pointwise <- as.data.frame(check, level = 0.9)
  expect_true(all(simultaneous$lower <= pointwise$lower &
                    simultaneous$upper >= pointwise$upper))
  degree_rows <- simultaneous$statistic == "degree"
  shown <- check$statistics$degree$simulated[, simultaneous$value[degree_rows]]
  whole <- t(shown) >= simultaneous$lower[degree_rows] &
    t(shown) <= simultaneous$upper[degree_rows]
  expect_gte(mean(colSums(!whole) == 0), 0.9)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_identical(plot(check), check)
  expect_identical(plot(check, stats = "degree", style = "ribbon", band = "simultaneous"),
                   check)
  # Unobserved dyads are emptied in the simulated networks as in the observed one.
  A <- matrix(0, 34, 34)
  A[karate$edges] <- 1
  A <- A + t(A)
  free <- which(A == 0 & lower.tri(A), arr.ind = TRUE)
  unseen <- unname(free[1:200, ])
  set.seed(3)
  masked <- lpm_mcmc(karate$edges, n_nodes = 34, missing = unseen, iterations = 200,
                     burnin = 100, thin = 10)
  seen <- ppc(masked, stats = list(on_unseen = function(edges) {
    sum(paste(pmax(edges[, 1], edges[, 2]), pmin(edges[, 1], edges[, 2])) %in%
          paste(unseen[, 1], unseen[, 2]))
  }), nsim = 10, seed = 1)
  expect_identical(seen$statistics$on_unseen$simulated[, 1], rep(0, 10))
  # One function alone, taking the edges and the node count.
  alone <- ppc(faction_fit, stats = function(edges, n) n - length(unique(c(edges))),
               nsim = 3, seed = 1)
  expect_identical(names(alone$statistics), "stat1")
  expect_identical(alone$statistics$stat1$observed, 0)
})

test_that("the model generics read the draws", {
  fit <- faction_fit
  ll <- logLik(fit)
  expect_identical(as.numeric(ll), max(fit$loglik))
  expect_identical(attr(ll, "df"), 2 + 34 * 2 - 3)
  expect_identical(nobs(fit), 561)
  expect_identical(attr(ll, "nobs"), 561)
  expect_equal(AIC(fit), -2 * max(fit$loglik) + 2 * 67)
  expect_identical(coef(fit), colMeans(fit$coefficients))
  expect_identical(vcov(fit), cov(fit$coefficients))
  expect_identical(attr(logLik(directed_fit), "df"), 1 + 34 * 2 - 3 + 2 * 34)
  frame <- as.data.frame(fit)
  expect_identical(names(frame), c("(Intercept)", "faction", "position_variance", "loglik",
                                   "chain", "iteration"))
  expect_identical(frame$iteration, 100L + seq(1L, 291L, by = 10L))
  expect_identical(ncol(as.data.frame(fit, positions = TRUE)), 6L + 68L)
})

test_that("one chain and several convert to posterior and coda alike", {
  skip_if_not_installed("posterior")
  skip_if_not_installed("coda")
  single <- posterior::as_draws_df(faction_fit)
  expect_identical(posterior::nchains(single), 1L)
  expect_identical(posterior::variables(single),
                   c("(Intercept)", "faction", "position_variance", "loglik"))
  expect_identical(single$loglik, faction_fit$loglik)
  for (convert in list(posterior::as_draws_array, posterior::as_draws_matrix,
                       posterior::as_draws_list, posterior::as_draws_rvars))
    expect_identical(posterior::ndraws(convert(faction_fit)), 30L)
  expect_identical(posterior::nvariables(posterior::as_draws_df(faction_fit, positions = TRUE)),
                   4L + 68L)
  chains <- coda::as.mcmc.list(faction_fit)
  expect_identical(coda::nchain(chains), 1L)
  expect_identical(colnames(chains[[1]]), posterior::variables(single))
  set.seed(11)
  pooled <- lpm_mcmc(karate$edges, n_nodes = 34, iterations = 200, burnin = 100, thin = 10,
                     covariates = list(faction = dyad_same(karate$factions)), chains = 2)
  several <- posterior::as_draws_df(pooled)
  expect_identical(posterior::nchains(several), 2L)
  expect_identical(posterior::variables(several), posterior::variables(single))
  expect_identical(colnames(coda::as.mcmc.list(pooled)[[2]]), posterior::variables(single))
  expect_identical(nrow(predict(pooled)), 561L)
  expect_identical(attr(simulate(pooled, nsim = 3, seed = 1), "draws"), c(1L, 10L, 20L))
})

test_that("loo() and waic() agree with the loo package on the pointwise matrix", {
  skip_if_not_installed("loo")
  values <- pointwise_loglik(faction_fit)
  attr(values, "dyads") <- NULL
  r_eff <- suppressWarnings(loo::relative_eff(exp(values), chain_id = rep(1L, nrow(values))))
  ours <- suppressWarnings(loo::loo(faction_fit))
  theirs <- suppressWarnings(loo::loo(values, r_eff = r_eff))
  expect_equal(ours$estimates, theirs$estimates, tolerance = 1e-12)
  expect_length(loo::pareto_k_values(ours), 561L)
  expect_equal(unname(waic(faction_fit)$estimates),
               unname(suppressWarnings(loo::waic(values))$estimates), tolerance = 1e-10)
  expect_error(loo::loo(faction_fit, r_eff = -1),
               "loo(): 'r_eff' must be NULL or positive relative efficiencies (1 or 561), not -1.",
               fixed = TRUE)
})

test_that("bad arguments stop with the function and argument named", {
  means_only <- suppressWarnings(predictive_fit(keep_positions = "mean",
                                                likelihood = "case-control"))
  cases <- list(
    list(quote(predict(faction_fit, newdata = cbind(1, 1))),
         "predict(): 'newdata' must not pair a node with itself (row 1)."),
    list(quote(predict(faction_fit, newdata = cbind(1, 40))),
         "predict(): 'newdata' must hold node ids between 1 and 34."),
    list(quote(predict(faction_fit, type = "probability")),
         "predict(): 'type' must be \"link\" or \"response\", not \"probability\"."),
    list(quote(predict(faction_fit, covariates = list(age = 1))),
         "predict(): 'covariates' names \"age\", which is not a covariate of the fit (faction)."),
    list(quote(predict(faction_fit, newdata = cbind(1, 2), covariates = list(faction = 1:2))),
         "predict(): 'covariates[[1]]' must be an n x n matrix, a dyad covariate or 1 numbers"),
    list(quote(predict(faction_fit, draws = 31)),
         "predict(): 'draws' must be indices of stored draws, between 1 and 30, not 31."),
    list(quote(predict(means_only)), "predict(): the fit kept only the posterior mean"),
    list(quote(simulate(faction_fit, nsim = 0)),
         "simulate(): 'nsim' must be a positive whole number, not 0."),
    list(quote(simulate(faction_fit, seed = "a")),
         "simulate(): 'seed' must be NULL or a single number for set.seed(), not \"a\"."),
    list(quote(simulate(faction_fit, output = "network")),
         "simulate(): 'output' must be \"edges\" or \"igraph\", not \"network\"."),
    list(quote(plot(ppc(faction_fit, stats = "edges", nsim = 2), band = "joint")),
         "plot(): 'band' must be \"pointwise\" or \"simultaneous\", not \"joint\"."),
    list(quote(ppc(faction_fit, stats = "clustering")),
         "ppc(): 'stats' must name statistics among"),
    list(quote(ppc(faction_fit, stats = "indegree")),
         "ppc(): 'stats' asks for \"indegree\", which needs a directed network."),
    list(quote(ppc(faction_fit, stats = list(bad = function(edges) NA), nsim = 2)),
         "ppc(): the statistic \"bad\" must return numbers without NA."),
    list(quote(ppc(list(fit = 1))),
         paste("ppc(): 'fit' must be a fit of lpm_mcmc(), lpm_mcmc_aligned() or",
               "lpcm_mcmc(), not a list.")),
    list(quote(logLik(means_only)), "logLik(): the fit scored a sample of the dyads")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  if (!requireNamespace("igraph", quietly = TRUE))
    expect_error(simulate(faction_fit, output = "igraph"),
                 "simulate(): 'output' is \"igraph\", but the igraph package is not installed.",
                 fixed = TRUE)
})

test_that("simulate() gives igraph graphs when asked", {
  skip_if_not_installed("igraph")
  graphs <- simulate(directed_fit, nsim = 2, seed = 4, output = "igraph")
  edges <- simulate(directed_fit, nsim = 2, seed = 4)
  expect_true(igraph::is_directed(graphs[[1]]))
  expect_identical(igraph::vcount(graphs[[2]]), 34)
  expect_identical(unname(igraph::as_edgelist(graphs[[2]])), unname(edges[[2]]) + 0)
})
