# The engine's results do not depend on the softplus kernel (KORVANE_KERNEL: the
# widest vector one where the processor has it, the four-lane one, or the scalar
# one) nor on the thread count: every combination gives identical() fits.

test_that("fits are identical for every kernel and thread count", {
  set.seed(21)
  n <- 60
  pairs <- unique(t(apply(matrix(sample.int(n, 400, TRUE), ncol = 2), 1, sort)))
  pairs <- pairs[pairs[, 1] != pairs[, 2], ]
  directed <- unique(matrix(sample.int(n, 500, TRUE), ncol = 2))
  directed <- directed[directed[, 1] != directed[, 2], ]
  x <- matrix(rnorm(n * n), n)
  # Five blocks of node moves, the last one short, with unobserved dyads (from the
  # classical start: the search for the mode would take most of the test's time).
  n_big <- 150
  big <- unique(t(apply(matrix(sample.int(n_big, 900, TRUE), ncol = 2), 1, sort)))
  big <- big[big[, 1] != big[, 2], ]
  unobserved <- unique(t(apply(matrix(sample.int(n_big, 200, TRUE), ncol = 2), 1, sort)))
  unobserved <- unobserved[unobserved[, 1] != unobserved[, 2], ]
  unobserved <- unobserved[!paste(unobserved[, 1], unobserved[, 2]) %in%
                             paste(big[, 1], big[, 2]), ]
  big_directed <- unique(matrix(sample.int(n_big, 1000, TRUE), ncol = 2))
  big_directed <- big_directed[big_directed[, 1] != big_directed[, 2], ]
  unobserved_directed <- unobserved[!paste(unobserved[, 1], unobserved[, 2]) %in%
                                      paste(big_directed[, 1], big_directed[, 2]), ]
  # 150 nodes spread thinly for the near-field likelihood: three blocks of its sweep.
  z <- matrix(rnorm(300, sd = 5), 150, 2)
  near <- which(upper.tri(diag(150)), arr.ind = TRUE)
  near <- near[stats::runif(nrow(near)) <
                 stats::plogis(1 - sqrt(rowSums((z[near[, 1], ] - z[near[, 2], ])^2))), ]
  fits <- list(
    near_field = function(threads)
      lpm_mcmc(near, 150, likelihood = "near-field", near_cutoff = 2.5, z_init = z,
               beta_init = 1, iterations = 20, burnin = 10, thin = 2, threads = threads),
    blocks = function(threads) lpm_mcmc(big, n_big, missing = unobserved, iterations = 6,
                                        burnin = 3, thin = 1, start = "classical",
                                        threads = threads),
    blocks_directed = function(threads)
      lpm_mcmc(big_directed, n_big, directed = TRUE, missing = unobserved_directed,
               iterations = 6, burnin = 3, thin = 1, start = "classical",
               threads = threads),
    plain = function(threads) lpm_mcmc(pairs, n, covariates = list((x + t(x)) / 2),
                                       iterations = 20, burnin = 10, thin = 2,
                                       threads = threads),
    directed_effects = function(threads)
      lpm_mcmc(directed, n, directed = TRUE, effects = "sender-receiver", iterations = 20,
               burnin = 10, thin = 2, threads = threads),
    cluster = function(threads) lpcm_mcmc(pairs, groups = 2, n_nodes = n, iterations = 12,
                                          burnin = 2, thin = 2, threads = threads),
    pointwise = function(threads) {
      set.seed(4)
      fit <- lpm_mcmc(directed, n, directed = TRUE, covariates = list(x), iterations = 10,
                      burnin = 4, thin = 2, threads = threads)
      pointwise_loglik(fit, threads = threads)
    })
  for (name in names(fits)) {
    runs <- list()
    # Every thread count on the widest kernel; the others on one thread and four.
    combos <- rbind(data.frame(kernel = "vector", threads = c(1L, 2L, 4L, 8L)),
                    data.frame(kernel = rep(c("avx2", "scalar"), each = 2),
                               threads = c(1L, 4L)))
    for (r in seq_len(nrow(combos))) {
      kernel <- combos$kernel[r]
      threads <- combos$threads[r]
      set.seed(5)
      runs[[paste(kernel, threads)]] <- withr::with_envvar(
        c(KORVANE_KERNEL = kernel),
        korvane:::with_threads(1L, fits[[name]](threads), chunk = 7L))
    }
    same <- vapply(runs[-1], identical, TRUE, runs[[1]])
    expect(all(same), sprintf("%s: %s differ from vector, 1 thread", name,
                              paste(names(same)[!same], collapse = ", ")))
  }
})
