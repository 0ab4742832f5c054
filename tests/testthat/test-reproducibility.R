# Every sampler and every drawing function is a pure function of R's seed: the same
# seed gives bitwise the same result and leaves the same generator state, another
# seed gives another result, and the progress bar changes neither.

test_that("each sampler reproduces bit for bit from its seed, with or without progress", {
  net <- karate_network()
  runs <- list(
    lpm_mcmc = function(progress) lpm_mcmc(net$edges, 34, iterations = 60, burnin = 10,
                                           thin = 5, progress = progress),
    lpm_mcmc_covariate = function(progress) lpm_mcmc(
      net$edges, 34, covariates = list(faction = outer(net$factions, net$factions, "==") + 0),
      iterations = 60, burnin = 10, thin = 5, progress = progress),
    lpm_mcmc_aligned = function(progress) lpm_mcmc_aligned(
      net$edges, 34, iterations = 60, burnin = 10, thin = 5, progress = progress),
    lpm_mcmc_aligned_subsampled = function(progress) lpm_mcmc_aligned(
      net$edges, 34, iterations = 60, burnin = 10, thin = 5, dyad_sample_size = 100,
      progress = progress),
    lpcm_mcmc = function(progress) lpcm_mcmc(net$edges, 2, 34, iterations = 60, burnin = 10,
                                             thin = 5, progress = progress))
  # Every draw shown: the bar's output must not disturb anything either.
  withr::local_options(korvane.progress_delay = 0)
  run_from <- function(seed, run, progress) {
    set.seed(seed)
    fit <- run(progress)
    fit$call <- NULL
    list(fit = fit, seed_after = .Random.seed)
  }
  for (name in names(runs)) {
    first <- run_from(11, runs[[name]], FALSE)
    expect_identical(run_from(11, runs[[name]], FALSE), first, label = name)
    expect_output(with_bar <- run_from(11, runs[[name]], TRUE), "100%")
    expect_identical(with_bar, first, label = paste(name, "with progress"))
    other <- run_from(12, runs[[name]], FALSE)
    expect_false(identical(other$fit$loglik, first$fit$loglik), label = name)
    expect_false(identical(other$fit$positions, first$fit$positions), label = name)
  }
})

test_that("the other drawing functions reproduce from their seed", {
  ring <- cbind(1:6, c(2:6, 1L))
  draws <- list(
    rwishart = function() rwishart(3, 4, diag(3) + 0.5),
    riwishart = function() riwishart(3, 4, diag(3) + 0.5),
    rdirichlet = function() rdirichlet(3, c(1, 2, 3)),
    layout_kamada_kawai = function() layout_kamada_kawai(ring, sweeps = 20))
  for (name in names(draws)) {
    set.seed(21); a <- draws[[name]]()
    set.seed(21); b <- draws[[name]]()
    set.seed(22); c <- draws[[name]]()
    expect_identical(a, b, label = name)
    expect_false(identical(a, c), label = name)
  }
})

test_that("without progress the samplers print nothing; with it, only a short run is silent", {
  net <- karate_network()
  # capture.output of an assignment: only what the call itself printed.
  silent <- function(expr) capture.output(invisible(expr))
  expect_identical(silent(lpm_mcmc(net$edges, 34, iterations = 40, burnin = 0, thin = 10)),
                   character())
  expect_identical(silent(lpcm_mcmc(net$edges, 2, 34, iterations = 40, burnin = 0, thin = 10)),
                   character())
  expect_identical(silent(lpm_mcmc_aligned(net$edges, 34, iterations = 40, burnin = 0,
                                           thin = 10)), character())
  # The default delay hides the bar of a run shorter than a second.
  expect_identical(silent(lpm_mcmc(net$edges, 34, iterations = 40, burnin = 0, thin = 10,
                                   progress = TRUE)), character())
  withr::local_options(korvane.progress_delay = 0)
  shown <- paste(silent(lpm_mcmc(net$edges, 34, iterations = 40, burnin = 0, thin = 10,
                                 progress = TRUE)), collapse = "\n")
  expect_match(shown, "|========================================| 100%  40/40", fixed = TRUE)
  # The switch is off again once the call has returned.
  expect_identical(korvane:::set_progress(NA_real_), NA_real_)
  expect_identical(
    getDLLRegisteredRoutines("korvane")$.C$korvane_set_progress$numParameters, 2L)
})
