# The near-field likelihood of the node-wise sampler: the chain's target is the sum
# over every tie and every non-tie with log-odds above -near_cutoff.

near_fit <- function(..., directed = FALSE, dim = 2, missing = NULL) {
  net <- karate_network()
  set.seed(4)
  # The same start for every likelihood (a near-field fit scales the default one).
  z_init <- korvane:::default_positions(net$edges, 34, dim)
  lpm_mcmc(net$edges, n_nodes = 34, iterations = 60, burnin = 20, thin = 4,
           directed = directed, dim = dim, missing = missing, z_init = z_init, ...)
}

# The near-field log-likelihood at intercept b and positions z, straight from its
# definition.
near_field_loglik <- function(edges, n, z, b, cutoff, directed, missing) {
  eta <- b - as.matrix(dist(z))
  y <- matrix(0, n, n)
  y[edges] <- 1
  if (!directed) y[edges[, 2:1, drop = FALSE]] <- 1
  observed <- matrix(TRUE, n, n)
  diag(observed) <- FALSE
  if (!is.null(missing)) {
    observed[missing] <- FALSE
    if (!directed) observed[missing[, 2:1, drop = FALSE]] <- FALSE
  }
  if (!directed) observed[upper.tri(observed)] <- FALSE
  keep <- observed & (y == 1 | eta > -cutoff)
  sum((y * eta - log1p(exp(eta)))[keep])
}

test_that("near-field chains keep the exact chain when no pair is beyond the cutoff", {
  cases <- list(list(), list(directed = TRUE), list(dim = 1), list(dim = 3),
                list(missing = cbind(c(2, 5, 20), c(30, 30, 21))))
  for (case in cases) {
    exact <- do.call(near_fit, case)
    near <- do.call(near_fit, c(case, likelihood = "near-field", near_cutoff = 60))
    expect_equal(near$positions, exact$positions, tolerance = 1e-9)
    expect_equal(near$coefficients, exact$coefficients, tolerance = 1e-9)
    expect_equal(near$loglik, exact$loglik, tolerance = 1e-9)
    expect_identical(near$likelihood, "near-field")
    expect_identical(near$near_cutoff, 60)
  }
})

test_that("a short cutoff's chain carries the near-field sum of its state", {
  net <- karate_network()
  missing <- cbind(c(2, 5, 20), c(30, 30, 21))
  for (directed in c(FALSE, TRUE)) {
    fit <- near_fit(likelihood = "near-field", near_cutoff = 1.5, directed = directed,
                    missing = missing)
    expect_equal(tail(fit$loglik, 1),
                 near_field_loglik(net$edges, 34, fit$last_positions,
                                   fit$last_coefficients[[1]], 1.5, directed, missing),
                 tolerance = 1e-9)
    # Pairs beyond the cutoff are left out: the sum differs from the exact one.
    expect_gt(abs(tail(fit$loglik, 1) -
                  near_field_loglik(net$edges, 34, fit$last_positions,
                                    fit$last_coefficients[[1]], Inf, directed, missing)),
              1e-3)
  }
})

test_that("near-field arguments are checked", {
  net <- karate_network()
  cases <- list(
    list(list(near_cutoff = 5), "'near_cutoff' is used only with likelihood = \"near-field\""),
    list(list(likelihood = "near-field", near_cutoff = -1), "'near_cutoff' must be positive"),
    list(list(likelihood = "near-field", near_cutoff = NA),
         "'near_cutoff' must be a single finite number"),
    list(list(likelihood = "near-field", effects = "sociality"),
         "'effects' is not available with likelihood = \"near-field\""),
    list(list(likelihood = "near-field", sampler = "joint"),
         "'likelihood' is available only with sampler = \"nodewise\""))
  for (case in cases)
    expect_error(do.call(lpm_mcmc, c(list(net$edges, n_nodes = 34, iterations = 10,
                                          burnin = 0, thin = 1), case[[1]])),
                 case[[2]], fixed = TRUE)
  set.seed(1)
  fit <- lpm_mcmc(net$edges, n_nodes = 34, iterations = 10, burnin = 0, thin = 1,
                  likelihood = "near-field")
  expect_equal(fit$near_cutoff, 6 + log(34) / 2)
  # Its default start: the default one scaled to a mean tie distance of 2.2, the
  # nodes that shared a point (karate's 6 and 7) moved apart, the fit started there.
  z <- korvane:::default_positions(net$edges, 34, 2)
  scaled <- korvane:::near_field_start(z, net$edges, list(likelihood = "near-field"))
  expect_false(anyDuplicated(scaled) > 0)
  alone <- !duplicated(z)
  factor <- scaled[alone, ] / z[alone, ]
  expect_equal(factor, matrix(factor[1], sum(alone), 2), tolerance = 1e-12)
  ties <- function(z) sqrt(rowSums((z[net$edges[, 1], ] - z[net$edges[, 2], ])^2))
  expect_equal(mean(ties(z * factor[1])[ties(z) > 0]), 2.2)
  fit_from <- function(...) {
    set.seed(1)
    lpm_mcmc(net$edges, n_nodes = 34, iterations = 1, burnin = 0, thin = 1,
             likelihood = "near-field", near_cutoff = 60, ...)$last_positions
  }
  expect_identical(fit_from(), fit_from(z_init = scaled))
})

test_that("near-field chains give the same bits on any number of threads", {
  net <- karate_network()
  fit <- function(threads, chunk) korvane:::with_threads(threads, {
    set.seed(2)
    lpm_mcmc(net$edges, n_nodes = 34, iterations = 30, burnin = 10, thin = 2,
             likelihood = "near-field", near_cutoff = 2, threads = threads)
  }, chunk)
  for (chunk in c(0L, 5L)) {
    one <- fit(1L, chunk)
    three <- fit(3L, chunk)
    expect_identical(three$positions, one$positions)
    expect_identical(three$loglik, one$loglik)
  }
})

test_that("block sweeps over many cells carry the near-field sum on any number of threads", {
  # 300 nodes spread thinly, a short cutoff: many blocks of the sweep, many cells, and
  # nodes crossing between them (full cells move, whole-state proposals adopt grids).
  set.seed(11)
  n <- 300
  z <- matrix(rnorm(2 * n, sd = 6), n, 2)
  pairs <- which(upper.tri(diag(n)), arr.ind = TRUE)
  d <- sqrt(rowSums((z[pairs[, 1], ] - z[pairs[, 2], ])^2))
  edges <- pairs[stats::runif(nrow(pairs)) < stats::plogis(1 - d), ]
  missing <- pairs[c(5, 900, 4000), ]
  missing <- missing[!paste(missing[, 1], missing[, 2]) %in% paste(edges[, 1], edges[, 2]), ]
  for (directed in c(FALSE, TRUE)) {
    fit <- function(threads) korvane:::with_threads(threads, {
      set.seed(3)
      lpm_mcmc(edges, n_nodes = n, iterations = 40, burnin = 20, thin = 2,
               directed = directed, missing = missing, likelihood = "near-field",
               near_cutoff = 2.5, z_init = z, beta_init = 1, threads = threads,
               keep_positions = "mean", keep_nodes = c(1, 150))
    })
    one <- fit(1L)
    three <- fit(3L)
    expect_identical(three$position_mean, one$position_mean)
    expect_identical(three$kept_positions, one$kept_positions)
    expect_identical(three$loglik, one$loglik)
    expect_gt(mean(one$accept_positions), 0.05)
    expect_equal(tail(one$loglik, 1),
                 near_field_loglik(edges, n, one$last_positions, one$last_coefficients[[1]],
                                   2.5, directed, missing),
                 tolerance = 1e-9)
  }
})

test_that("a near-field fit of 200000 nodes takes no R object beyond O(n)", {
  skip_if_not(capabilities("profmem"))
  rows <- 400; cols <- 500; n <- rows * cols
  id <- matrix(seq_len(n), rows)
  edges <- rbind(cbind(as.vector(id[-rows, ]), as.vector(id[-1, ])),
                 cbind(as.vector(id[, -cols]), as.vector(id[, -1])))
  # The lattice spread out, so each node has a few dozen pairs within the cutoff.
  z <- 3 * cbind(as.vector(row(id)), as.vector(col(id)))
  log <- tempfile()
  utils::Rprofmem(log, threshold = 64 * n)
  set.seed(1)
  fit <- tryCatch(lpm_mcmc(edges, n_nodes = n, iterations = 2, burnin = 1, thin = 1,
                           likelihood = "near-field", near_cutoff = 4,
                           keep_positions = "mean", z_init = z, beta_init = 0,
                           threads = 1),
                  finally = utils::Rprofmem(NULL))
  expect_identical(grep("^[0-9]+ *:", readLines(log), value = TRUE), character())
  expect_identical(dim(fit$position_mean), c(as.integer(n), 2L))
  expect_true(is.finite(fit$loglik[1]))
})
