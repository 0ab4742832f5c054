# Several chains: streams and reproducibility under any plan, the pooled fit, and the
# diagnostics over the chains.

short_runs <- lapply(list(lpm_mcmc = lpm_mcmc, lpm_mcmc_aligned = lpm_mcmc_aligned,
                          lpcm_mcmc = lpcm_mcmc), function(sampler) function(...)
  sampler(karate_network()$edges, iterations = 300, burnin = 100, thin = 10, ...))

# A run from seed 7, with the generator's next draw after it and whether the
# generator kind is the caller's again.
seeded_run <- function(run, chains) {
  set.seed(7)
  kind <- RNGkind()
  fit <- run(chains = chains)
  list(fit = fit, next_draw = runif(1), kind_kept = identical(RNGkind(), kind))
}

test_that("'chains' is a positive whole number on every sampler", {
  net <- karate_network()$edges
  cases <- list(list(0, "must be a positive whole number, not 0."),
                list(1.5, "must be a single whole number, not 1.5."),
                list("2", "must be a single whole number, not \"2\"."))
  for (fn in names(short_runs)) {
    for (case in cases)
      expect_error(get(fn)(net, chains = case[[1]]),
                   sprintf("%s(): 'chains' %s", fn, case[[2]]), fixed = TRUE)
    # The chains' own checks reach the caller unchanged.
    expect_error(get(fn)(net, thin = -2, chains = 2),
                 sprintf("%s(): 'thin' must be a positive whole number, not -2.", fn),
                 fixed = TRUE)
  }
})

test_that("the same seed gives the same chains sequentially and on two workers", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  sequential <- lapply(short_runs, seeded_run, chains = 2)
  old_plan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old_plan), add = TRUE)
  parallel <- lapply(short_runs, seeded_run, chains = 2)
  for (fn in names(short_runs)) {
    expect_identical(parallel[[fn]], sequential[[fn]], label = fn)
    fit <- sequential[[fn]]$fit
    expect_s3_class(fit, "korvane_multichain")
    expect_identical(fit$chain, rep(1:2, each = 20L))
    # Each chain has its own stream and its own dispersed start.
    expect_false(isTRUE(all.equal(fit$chains[[1]]$z_init, fit$chains[[2]]$z_init)))
    expect_false(isTRUE(all.equal(fit$loglik[1:20], fit$loglik[21:40])))
    expect_true(sequential[[fn]]$kind_kept)
  }
  # The thread budget is shared among the chains that run at once, unless given.
  takes_threads <- function(threads = 4L) NULL
  expect_identical(korvane:::share_threads(list(threads = 4L), takes_threads,
                                           quote(f()), 4L)$threads, 2L)
  expect_identical(korvane:::share_threads(list(threads = 4L), takes_threads,
                                           quote(f(threads = 4L)), 4L)$threads, 4L)
})

test_that("one chain is the single-chain fit; the option sets the default count", {
  for (run in short_runs) {
    one <- seeded_run(run, 1)$fit
    expect_false(inherits(one, "korvane_multichain"))
    set.seed(7)
    expect_identical(run()[names(one) != "call"], one[names(one) != "call"])
    withr::with_options(list(korvane.chains = 2), {
      set.seed(7)
      expect_identical(korvane:::chain_count(run()), 2L)
    })
  }
})

# A fit whose scalar draws are independent normals of mean `shift`: R-hat over
# copies of it is that of ideally mixed chains.
independent_draws <- function(fit, shift = 0, seed = 1) {
  set.seed(seed)
  S <- length(fit$loglik)
  fit$coefficients[] <- rnorm(length(fit$coefficients), shift)
  fit$loglik <- rnorm(S, shift)
  fit$position_variance <- rnorm(S, shift)
  fit
}

test_that("R-hat is 1 for identical chains and large for chains stuck apart", {
  set.seed(2)
  fit <- lpm_mcmc(karate_network()$edges, iterations = 5100, burnin = 100, thin = 10,
                  chains = 1)
  mixed <- independent_draws(fit)
  same <- korvane:::pool_chains(list(mixed, mixed, mixed), quote(f()))
  expect_silent(s <- summary(same))
  expect_equal(unname(s$parameters[, "rhat"]), rep(1, 3), tolerance = 0.005)
  expect_true(all(s$parameters[, c("ess_bulk", "ess_tail")] > 100))
  apart <- korvane:::pool_chains(list(mixed, independent_draws(fit, shift = 3, seed = 2)),
                                 quote(f()))
  high <- "R-hat above 1.01 for (Intercept), position_variance, loglik"
  expect_warning(expect_warning(s <- summary(apart), high, fixed = TRUE),
                 "effective sample size below 100")
  expect_true(all(s$parameters[, "rhat"] > 1.5))
  expect_output(print(s), "rank-normalised split R-hat")
  expect_output(print(apart), "Pooled from 2 chains of 500 draws")
  # Two draws a chain: R-hat exists, the ESS does not, and print() says NA quietly.
  k <- karate_network()
  set.seed(4)
  short <- lpm_mcmc(k$edges, n_nodes = k$n_nodes, iterations = 40, burnin = 20, thin = 10,
                    chains = 2, start = "classical", threads = 1)
  expect_no_warning(out <- capture.output(print(short)))
  expect_match(out, "smallest bulk ESS NA, smallest tail ESS NA", all = FALSE)
})

rotate_draws <- function(fit, angle, shift) {
  turn <- matrix(c(cos(angle), sin(angle), -sin(angle), cos(angle)), 2)
  for (s in seq_len(dim(fit$positions)[3])) {
    fit$positions[, , s] <- fit$positions[, , s] %*% turn + rep(shift, each = fit$n_nodes)
    if (!is.null(fit$means))
      fit$means[s, , ] <- t(t(fit$means[s, , ]) %*% turn + rep(shift, each = fit$groups))
  }
  fit
}

test_that("a rotated copy of a chain pools to the same posterior means", {
  for (fn in c("lpm_mcmc", "lpcm_mcmc")) {
    fit <- seeded_run(short_runs[[fn]], 1)$fit
    twice <- korvane:::pool_chains(list(fit, fit), quote(f()))
    turned <- korvane:::pool_chains(list(fit, rotate_draws(fit, 2.2, c(5, -3))),
                                    quote(f()))
    expect_equal(apply(turned$positions, 1:2, mean), apply(twice$positions, 1:2, mean),
                 tolerance = 1e-10, label = fn)
    if (!is.null(fit$means))
      expect_equal(apply(turned$means, 2:3, mean), apply(twice$means, 2:3, mean),
                   tolerance = 1e-10)
    # Every pooled draw is centred, as the reference is.
    expect_equal(apply(turned$positions, 3, colMeans), matrix(0, 2, 40),
                 tolerance = 1e-10)
  }
})

test_that("the draws reach posterior and coda chain by chain, and plots draw", {
  skip_if_not_installed("coda")
  fit <- seeded_run(short_runs$lpcm_mcmc, 3)$fit
  draws <- posterior::as_draws_array(fit)
  # The component sizes, sorted from the largest, are label-invariant draws too.
  expect_identical(dim(draws), c(20L, 3L, 5L))
  expect_identical(posterior::variables(draws),
                   c("(Intercept)", "loglik", "log_posterior", "size[1]", "size[2]"))
  expect_identical(unname(unclass(draws)[, 2, "(Intercept)"]),
                   unname(fit$coefficients[fit$chain == 2, "(Intercept)"]))
  with_positions <- posterior::as_draws(fit, positions = TRUE)
  expect_identical(unclass(with_positions)[5, 3, "z[4,2]"], fit$positions[4, 2, 45])
  chains <- coda::as.mcmc.list(fit)
  expect_identical(coda::nchain(chains), 3L)
  expect_identical(unclass(chains[[3]])[, "loglik"], fit$loglik[fit$chain == 3])
  expect_equal(start(chains), 101)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  traces <- plot(fit, "trace", col = c("red", "green", "blue"))
  expect_identical(dim(traces), c(20L, 3L, 5L))
  expect_error(plot(fit, "trace", col = "red"),
               "plot(): 'col' must give one colour per chain (3), not \"red\".",
               fixed = TRUE)
  expect_equal(plot(fit), apply(fit$positions, 1:2, mean), ignore_attr = TRUE)
})

test_that("fitted() averages over the draws of every chain", {
  # Alignment moves positions rigidly, so every draw keeps its tie probabilities.
  fits <- lapply(1:2, function(seed) {
    set.seed(seed)
    lpm_mcmc(karate_network()$edges, iterations = 300, burnin = 100, thin = 10,
             sampler = "joint", chains = 1)
  })
  pooled <- korvane:::pool_chains(fits, quote(f()))
  expect_equal(fitted(pooled), (fitted(fits[[1]]) + fitted(fits[[2]])) / 2,
               tolerance = 1e-10)
})

# A stand-in sampler: call k fails as `failures[[k]]` says (NULL: returns a fit).
counting_sampler <- function(failures) {
  count <- new.env()
  count$calls <- 0L
  function(network, z_init = NULL, chains = 1) {
    count$calls <- count$calls + 1L
    calls <- count$calls
    failure <- failures[[calls]]
    if (identical(failure, "error")) stop("the chain broke")
    if (identical(failure, "interrupt"))
      signalCondition(structure(class = c("interrupt", "condition"),
                                list(message = "", call = NULL)))
    if (identical(failure, "future interrupt"))
      stop(structure(class = c("FutureInterruptError", "FutureError", "error", "condition"),
                     list(message = "A future was interrupted", call = NULL)))
    structure(list(loglik = calls), class = "korvane_fit")
  }
}

test_that("a failing, interrupted or timed-out chain stops the call and is named", {
  args <- list(network = karate_network()$edges, z_init = matrix(0, 34, 2))
  cases <- list(
    list(list(NULL, "error", NULL, NULL), 2L, "error: the chain broke", 1L),
    list(list("error", NULL, NULL, NULL), 1L, "error: the chain broke", 0L),
    list(list(NULL, NULL, "interrupt", NULL), 3L, "it was interrupted", 2L),
    list(list(NULL, "future interrupt", NULL, NULL), 2L, "it was interrupted", 1L))
  for (case in cases) {
    sampler <- counting_sampler(case[[1]])
    err <- tryCatch(korvane:::run_chains(sampler, args, quote(f()), 4L, "f"),
                    error = identity)
    expect_s3_class(err, "korvane_chains_stopped")
    expect_match(conditionMessage(err),
                 sprintf("^f\\(\\): chain %d of 4 stopped: %s; ", case[[2]], case[[3]]))
    # No chain starts after the failed one; the completed ones are kept in the error.
    expect_identical(environment(sampler)$count$calls, case[[2]])
    expect_length(err$fits, case[[4]])
    expect_match(conditionMessage(err), if (case[[4]]) "had completed; no pooled fit"
                 else "no chain had completed")
  }
  # A real sampler under a time limit stops within its first chain.
  started <- proc.time()[["elapsed"]]
  err <- tryCatch({
    setTimeLimit(elapsed = 0.5, transient = TRUE)
    lpm_mcmc(karate_network()$edges, iterations = 1e6, burnin = 0, thin = 1000, chains = 3)
  }, error = identity, finally = setTimeLimit())
  expect_lt(proc.time()[["elapsed"]] - started, 5)
  expect_match(conditionMessage(err),
               "lpm_mcmc(): chain 1 of 3 stopped: the time limit was reached; no chain",
               fixed = TRUE)
})
