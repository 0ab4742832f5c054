# Worker threads change no result: every threaded routine gives identical() results
# with 1, 2 and 4 threads, with chunks far smaller than the work (so many chunks go to
# every thread) and with each loop's own chunk size. The pool itself is checked on
# its own: order, coverage, failures, nesting, restarts.

with_threads <- korvane:::with_threads

random_pairs <- function(n, m, directed = FALSE) {
  e <- matrix(sample.int(n, 2 * m, replace = TRUE), ncol = 2)
  e <- e[e[, 1] != e[, 2], , drop = FALSE]
  if (!directed) e <- cbind(pmin(e[, 1], e[, 2]), pmax(e[, 1], e[, 2]))
  unique(e)
}

set.seed(11)
net40 <- random_pairs(40, 90)
dnet40 <- random_pairs(40, 120, directed = TRUE)
net120 <- random_pairs(120, 400)
x40 <- matrix(rnorm(1600), 40)
# Undirected networks take symmetric covariates.
sym40 <- (x40 + t(x40)) / 2
# Dyads that are ties in neither network, left out of the node-wise likelihood.
unobserved40 <- local({
  pairs <- random_pairs(40, 30, directed = TRUE)
  pairs <- pairs[!(paste(pairs[, 1], pairs[, 2]) %in%
                   c(paste(net40[, 1], net40[, 2]), paste(net40[, 2], net40[, 1]),
                     paste(dnet40[, 1], dnet40[, 2]), paste(dnet40[, 2], dnet40[, 1]))), ]
  unique(cbind(pmin(pairs[, 1], pairs[, 2]), pmax(pairs[, 1], pairs[, 2])))
})

# Draws of a directed fit with a covariate and unobserved dyads, for the pointwise
# log-likelihoods.
choice_fit <- lpm_mcmc(dnet40, 40, directed = TRUE, covariates = list(x40),
                       missing = unobserved40, iterations = 30, burnin = 10, thin = 2)

# The node-wise likelihood's full evaluation and a node's change, plain and cached.
nodewise_loglik <- function(edges, directed, masked, threads) {
  z <- matrix(rnorm(80), 40)
  with_threads(threads, .C("nodewise_loglik_wrapper", as.integer(edges[, 1] - 1L),
    as.integer(edges[, 2] - 1L), nrow(edges), 40L, as.integer(directed),
    as.integer(masked[, 1] - 1L), as.integer(masked[, 2] - 1L), nrow(masked), 2L, 1L,
    as.double(x40), 0.5, -0.3, as.double(z), 6L, rnorm(2), loglik = 0, delta = 0,
    cached_delta = 0, c(0, 1, 1, 0), double(nrow(edges)),
    PACKAGE = "korvane")[c("loglik", "delta", "cached_delta")])
}

# Each routine runs the same seeded call; the results are compared whole.
routines <- list(
  lpm = function(threads) lpm_mcmc(net40, 40, covariates = list(sym40), iterations = 30,
                                   burnin = 10, thin = 2, threads = threads),
  lpm_directed = function(threads)
    lpm_mcmc(dnet40, 40, directed = TRUE, covariates = list(x40), iterations = 30,
             burnin = 10, thin = 2, threads = threads),
  lpm_directed_no_covariates = function(threads)
    lpm_mcmc(dnet40, 40, directed = TRUE, intercept = FALSE, iterations = 30, burnin = 10,
             thin = 2, threads = threads),
  lpm_missing = function(threads)
    lpm_mcmc(net40, 40, covariates = list(sym40), missing = unobserved40, iterations = 30,
             burnin = 10, thin = 2, threads = threads),
  lpm_directed_missing = function(threads)
    lpm_mcmc(dnet40, 40, directed = TRUE, missing = unobserved40, iterations = 30,
             burnin = 10, thin = 2, threads = threads),
  lpm_effects = function(threads)
    lpm_mcmc(dnet40, 40, directed = TRUE, covariates = list(x40), missing = unobserved40,
             effects = "sender-receiver", iterations = 30, burnin = 10, thin = 2,
             threads = threads),
  nodewise_loglik = function(threads) nodewise_loglik(net40, FALSE, unobserved40, threads),
  nodewise_loglik_directed = function(threads)
    nodewise_loglik(dnet40, TRUE, unobserved40, threads),
  joint = function(threads) lpm_mcmc(net40, 40, covariates = list(sym40), sampler = "joint",
                                     iterations = 30, burnin = 10, thin = 2,
                                     threads = threads),
  joint_directed = function(threads)
    lpm_mcmc(dnet40, 40, directed = TRUE, sampler = "joint", iterations = 30,
             burnin = 10, thin = 2, threads = threads),
  aligned = function(threads) lpm_mcmc_aligned(net40, 40, iterations = 30, burnin = 10,
                                               thin = 2, threads = threads),
  aligned_directed = function(threads)
    lpm_mcmc_aligned(dnet40, 40, directed = TRUE, iterations = 30, burnin = 10, thin = 2,
                     threads = threads),
  cluster = function(threads) lpcm_mcmc(net40, groups = 3, n_nodes = 40,
                                        covariates = list(sym40), iterations = 12,
                                        burnin = 2, thin = 2, threads = threads),
  cluster_directed = function(threads)
    lpcm_mcmc(dnet40, groups = 2, n_nodes = 40, directed = TRUE, iterations = 12,
              burnin = 2, thin = 2, threads = threads),
  cluster_joint = function(threads)
    lpcm_mcmc(net40, groups = 3, n_nodes = 40, covariates = list(sym40), sampler = "joint",
              iterations = 12, burnin = 2, thin = 2, threads = threads),
  cluster_joint_directed = function(threads)
    lpcm_mcmc(dnet40, groups = 2, n_nodes = 40, directed = TRUE, covariates = list(x40),
              sampler = "joint", iterations = 12, burnin = 2, thin = 2, threads = threads),
  kamada_kawai = function(threads) layout_kamada_kawai(net40, 40, sweeps = 20,
                                                       threads = threads),
  fruchterman_reingold = function(threads)
    layout_fruchterman_reingold(net120, 120, passes = 15, threads = threads),
  fruchterman_reingold_object = function(threads)
    layout_fruchterman_reingold(network_object(40, net40), passes = 15, threads = threads),
  geodesics = function(threads) geodesic_distances(net120, 120, threads = threads),
  geodesics_directed = function(threads)
    geodesic_distances(dnet40, 40, directed = TRUE, threads = threads),
  pointwise_loglik = function(threads) pointwise_loglik(choice_fit, threads = threads),
  waic = function(threads) waic(choice_fit, threads = threads))

test_that("every threaded routine gives identical results for 1, 2 and 4 threads", {
  for (name in names(routines)) {
    for (chunk in c(3L, 0L)) {
      runs <- lapply(c(1L, 2L, 4L), function(threads) {
        set.seed(5)
        with_threads(1L, routines[[name]](threads), chunk = chunk)
      })
      expect(identical(runs[[1]], runs[[2]]) && identical(runs[[1]], runs[[3]]),
             sprintf("%s (chunk %d): results differ between thread counts", name, chunk))
    }
  }
})

test_that("coincident vertices split the same way on every path of the force layout", {
  coords <- cbind(rep(c(0, 1), each = 10), rep(c(0, 2), 10))
  runs <- lapply(c(1L, 4L), function(threads)
    with_threads(1L, layout_fruchterman_reingold(net40[net40[, 2] <= 20, ], 20,
                                                 coords = coords, passes = 5,
                                                 threads = threads), chunk = 2L))
  expect_identical(runs[[1]], runs[[2]])
  expect_true(all(is.finite(runs[[1]])))
})

test_that("the force layout's coordinates do not depend on the thread count", {
  # 203 nodes: four rows of tiles, the last one short (its blocks of four and its
  # columns end early); 20 nodes over passes enough for several pool jobs.
  set.seed(3)
  cases <- list(list(n = 203, passes = 6), list(n = 20, passes = 4200))
  for (case in cases) {
    edges <- random_pairs(case$n, 3 * case$n)
    for (chunk in c(0L, 5L)) {
      runs <- lapply(1:4, function(threads)
        with_threads(1L, layout_fruchterman_reingold(edges, case$n, passes = case$passes,
                                                     threads = threads), chunk = chunk))
      expect(all(vapply(runs[-1], identical, TRUE, runs[[1]])),
             sprintf("n = %d, chunk %d: coordinates differ between thread counts",
                     case$n, chunk))
    }
  }
})

test_that("the .C entry points use the package-wide setting, and calls restore it", {
  before <- korvane:::set_threads(3L, 5L)
  on.exit(korvane:::set_threads(before[1], before[2]))
  geodesic_distances(net40, 40, threads = 4)
  expect_identical(korvane:::set_threads(3L), c(3L, 5L))
  g <- 40L
  el <- rbind(net40, net40[, 2:1])
  el <- el[order(el[, 1], el[, 2]), ]
  first <- c(0L, cumsum(tabulate(el[, 1], nbins = g)))[seq_len(g)]
  direct <- function(threads) {
    korvane:::set_threads(threads, 3L)
    .C(korvane:::C_geodesic_matrix, as.integer(t(el)), g, as.integer(first), nrow(el),
       integer(g), integer(g * g), integer(g))
  }
  expect_identical(direct(1L), direct(4L))
  expect_error(lpm_mcmc(net40, 40, threads = 0),
               "lpm_mcmc(): 'threads' must be a positive whole number, not 0.", fixed = TRUE)
  expect_error(geodesic_distances(net40, 40, threads = 1.5),
               "geodesic_distances(): 'threads' must be a single whole number, not 1.5.",
               fixed = TRUE)
  withr::local_options(korvane.threads = "two")
  expect_error(layout_kamada_kawai(net40, 40),
               "layout_kamada_kawai(): 'threads' must be a single whole number", fixed = TRUE)
})

test_that("a time limit stops a threaded loop and the pool serves the next call", {
  big <- random_pairs(600, 3000)
  message <- tryCatch({
    setTimeLimit(elapsed = 0.3, transient = TRUE)
    layout_fruchterman_reingold(big, 600, passes = 1e6, threads = 4)
    "finished"
  }, error = function(e) conditionMessage(e), finally = setTimeLimit())
  expect_match(message, "time limit")
  expect_identical(geodesic_distances(net40, 40, threads = 4),
                   geodesic_distances(net40, 40, threads = 1))
})

test_that("the pool hands back every chunk once, in order, on the calling thread", {
  cases <- expand.grid(threads = c(1L, 2L, 4L, 9L), items = c(1L, 7L, 100L),
                       grain = c(1L, 3L, 64L))
  for (k in seq_len(nrow(cases))) {
    with(cases[k, ], {
      job <- native("kvt_pool_job", threads, items, grain)
      expect_identical(job$order, as.integer(seq(0L, items - 1L, by = grain)))
      expect_identical(job$hits, rep(1L, items))
      expect_true(job$caller_only)
      expect_lte(job$threads, min(threads, ceiling(items / grain)))
    })
  }
})

test_that("a failure in any chunk reaches the caller after the workers stop", {
  for (threads in c(1L, 4L)) {
    for (failing in c(0L, 31L, 63L)) {
      expect_identical(native("kvt_pool_failure", threads, failing, FALSE), "chunk failed")
      expect_identical(native("kvt_pool_failure", threads, failing, TRUE),
                       "hand-back failed")
    }
  }
  expect_identical(native("kvt_pool_nested", 4L, 10L, 13L), 130)
  expect_identical(native("kvt_pool_restart", 4L), 150L)
})

test_that("a pair whose exp overflows adds its log-odds itself, on every thread count", {
  # An intercept of 1000 makes every pair's exp overflow: each dyad term is then
  # beta - delta, so the log-likelihood is finite and minus the non-edges' log-odds.
  g <- 12L
  edges <- cbind(1:11, 2:12)
  z <- cbind(seq(0, 1.1, by = 0.1), 0)
  runs <- lapply(c(1L, 4L), function(threads) {
    set.seed(9)
    with_threads(1L, lpm_mcmc(edges, g, z_init = z, beta_init = 1000, iterations = 2,
                              burnin = 1, thin = 1, z_proposal_sd = 1e-3,
                              beta_proposal_sd = 1e-3, threads = threads), chunk = 2L)
  })
  expect_identical(runs[[1]], runs[[2]])
  fit <- runs[[1]]
  delta <- as.matrix(stats::dist(fit$positions[, , 1]))
  beta <- fit$coefficients[1, 1]
  lower <- lower.tri(delta)
  on_edge <- matrix(FALSE, g, g)
  on_edge[cbind(edges[, 2], edges[, 1])] <- TRUE
  expect_equal(fit$loglik, -sum((beta - delta)[lower & !on_edge]), tolerance = 1e-12)
})

test_that("a forked child runs threaded loops after its parent has started the pool", {
  skip_on_os("windows")
  # ThreadSanitizer does not follow a fork of a process with threads.
  skip_if(nzchar(Sys.getenv("KORVANE_UNDER_TSAN")), "fork under ThreadSanitizer")
  child <- with_threads(1L, chunk = 3L, {
    parent <- geodesic_distances(net120, 120, threads = 4)
    job <- parallel::mcparallel(geodesic_distances(net120, 120, threads = 4))
    parallel::mccollect(job, timeout = 60)
  })
  expect_identical(child[[1]], parent)
})
