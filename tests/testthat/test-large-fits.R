# Node-wise fits for large networks through lpm_mcmc(): the case-control likelihood
# and keeping only the posterior mean of the positions.

small_fit <- function(...) {
  net <- karate_network()
  set.seed(4)
  lpm_mcmc(net$edges, n_nodes = 34, iterations = 60, burnin = 20, thin = 4, ...)
}

test_that("a control sample covering every non-tie gives the exact chain", {
  exact <- small_fit()
  case_control <- small_fit(likelihood = "case-control", control_sample_size = 33)
  expect_equal(case_control$positions, exact$positions, tolerance = 1e-9)
  expect_equal(case_control$coefficients, exact$coefficients, tolerance = 1e-9)
  expect_equal(case_control$loglik, exact$loglik, tolerance = 1e-9)
  expect_identical(case_control$likelihood, "case-control")
  expect_identical(case_control$control_sample_size, 33L)
  expect_identical(case_control$control_renewal, 5L)
  expect_identical(exact$likelihood, "exact")
})

test_that("keeping the means stores the mean of the draws a full run stores", {
  for (args in list(list(), list(likelihood = "case-control", control_sample_size = 5))) {
    draws <- do.call(small_fit, args)
    means <- do.call(small_fit, c(args, keep_positions = "mean"))
    expect_null(means$positions)
    expect_equal(means$position_mean, apply(draws$positions, c(1, 2), mean),
                 tolerance = 1e-12, ignore_attr = TRUE)
    expect_identical(means$last_positions, draws$last_positions)
    expect_identical(means$coefficients, draws$coefficients)
  }
  # The kept nodes' draws are the full run's rows of them, in the order asked.
  draws <- small_fit(likelihood = "near-field")
  kept <- small_fit(likelihood = "near-field", keep_positions = "mean", keep_nodes = c(34, 1, 7))
  expect_identical(kept$kept_positions, draws$positions[c(34, 1, 7), , , drop = FALSE],
                   ignore_attr = TRUE)
  expect_identical(dimnames(kept$kept_positions)[[1]], c("34", "1", "7"))
  expect_identical(kept$coefficients, draws$coefficients)
  means <- small_fit(keep_positions = "mean")
  expect_null(means$kept_positions)
  expect_output(print(means), "34 nodes")
  path <- tempfile(fileext = ".png")
  grDevices::png(path)
  shown <- plot(means)
  grDevices::dev.off()
  expect_identical(shown, means$position_mean)
  expect_error(fitted(means), "fitted(): the fit kept only the posterior mean", fixed = TRUE)
})

test_that("several chains that keep only the means pool their aligned means", {
  net <- karate_network()
  fit_chains <- function(chains) {
    set.seed(4)
    lpm_mcmc(net$edges, n_nodes = 34, iterations = 60, burnin = 20, thin = 4,
             keep_positions = "mean", chains = chains, threads = 1, start = "classical")
  }
  pooled <- fit_chains(2)
  expect_null(pooled$positions)
  expect_identical(dim(pooled$position_mean), c(34L, 2L))
  expect_true(all(is.finite(pooled$position_mean)))
  # Centred like the reference, and as spread out as one chain's mean.
  expect_equal(colMeans(pooled$position_mean), c(0, 0), tolerance = 1e-8)
  one <- fit_chains(1)$position_mean
  expect_equal(sum(pooled$position_mean^2), sum(sweep(one, 2, colMeans(one))^2),
               tolerance = 0.2)
  # Kept nodes' draws: every chain's, moved with its mean onto the common frame, so
  # their average over all draws is the pooled mean's row.
  set.seed(4)
  kept <- lpm_mcmc(net$edges, n_nodes = 34, iterations = 60, burnin = 20, thin = 4,
                   keep_positions = "mean", keep_nodes = c(2, 30), chains = 2, threads = 1,
                   start = "classical")
  expect_identical(dim(kept$kept_positions), c(2L, 2L, 20L))
  expect_equal(apply(kept$kept_positions, c(1, 2), mean), kept$position_mean[c(2, 30), ],
               tolerance = 1e-8, ignore_attr = TRUE)
})

test_that("the large-network options refuse what they cannot do", {
  msg <- function(text) paste0("lpm_mcmc(): ", text)
  cases <- list(
    list(list(likelihood = "sampled"),
         msg(paste("'likelihood' must be \"exact\" or \"case-control\" or \"near-field\",",
                   "not \"sampled\"."))),
    list(list(keep_positions = c("mean", "draws")),
         msg("'keep_positions' must be \"draws\" or \"mean\", not a character of length 2.")),
    list(list(likelihood = "case-control", sampler = "joint"),
         msg("'likelihood' is available only with sampler = \"nodewise\".")),
    list(list(keep_positions = "mean", sampler = "joint"),
         msg("'keep_positions' is available only with sampler = \"nodewise\".")),
    list(list(control_sample_size = 10),
         msg("'control_sample_size' is used only with likelihood = \"case-control\".")),
    list(list(control_renewal = 5),
         msg("'control_renewal' is used only with likelihood = \"case-control\".")),
    list(list(likelihood = "case-control", control_renewal = -1),
         msg("'control_renewal' must be a non-negative whole number, not -1.")),
    list(list(likelihood = "case-control", control_sample_size = 0),
         msg("'control_sample_size' must be a positive whole number, not 0.")),
    list(list(likelihood = "case-control", covariates = list(diag(34))),
         msg("'likelihood' \"case-control\" takes no dyad covariates.")),
    list(list(keep_nodes = 1:2),
         msg("'keep_nodes' is used only with keep_positions = \"mean\".")),
    list(list(keep_positions = "mean", keep_nodes = c(1, 35)),
         msg(paste("'keep_nodes' must be node ids between 1 and 34 or node names, not a",
                   "numeric of length 2."))),
    list(list(keep_positions = "mean", keep_nodes = c(3, 3)),
         msg("'keep_nodes' must not name a node twice.")),
    list(list(keep_positions = "mean", keep_nodes = "x"),
         msg("'keep_nodes' names no node \"x\".")))
  for (case in cases)
    expect_error(do.call(small_fit, case[[1]]), case[[2]], fixed = TRUE)
})
