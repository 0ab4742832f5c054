# Sizes: every sampler call is estimated before any work and refused past the memory
# limit with the estimate, the limit and the argument to change.

test_that("calls too large for the memory limit are refused up front, naming the argument", {
  withr::local_options(korvane.max_memory = 8e9)
  net <- karate_network()$edges
  large <- list(likelihood = "case-control", keep_positions = "mean")
  cases <- list(
    list("lpm_mcmc", c(list(net, n_nodes = 1e8, chains = 1), large), "n_nodes"),
    list("lpm_mcmc", c(list(net, n_nodes = 1e7, chains = 1), large), "n_nodes"),
    list("lpm_mcmc", list(net, dim = 5e8, chains = 1), "dim"),
    list("lpm_mcmc", list(net, dim = 5e8, chains = 4), "dim"),
    list("lpm_mcmc", list(net, n_nodes = 1e9, chains = 1), "n_nodes"),
    list("lpm_mcmc", list(net, n_nodes = 1e9, chains = 4), "n_nodes"),
    list("lpm_mcmc", list(net, n_nodes = 2e4, iterations = 1e6, burnin = 0, thin = 1),
         "iterations"),
    list("lpm_mcmc", list(net, n_nodes = 1.5e4, sampler = "joint",
                          covariates = list(dyad_gap(1:1.5e4), dyad_same(1:1.5e4 %% 2))),
         "covariates"),
    list("lpm_mcmc_aligned", list(net, n_nodes = 1e9, chains = 4), "n_nodes"),
    list("lpcm_mcmc", list(net, dim = 5e8, chains = 1), "dim"),
    list("lpcm_mcmc", list(net, n_nodes = 1e9), "n_nodes"))
  for (k in seq_along(cases)) {
    case <- cases[[k]]
    err <- tryCatch(do.call(case[[1]], case[[2]]), error = identity)
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err),
                 sprintf(paste0("^%s\\(\\): '%s' \\([^)]+\\) makes the call need an ",
                                "estimated [0-9.]+ [kMGTPE]?B"), case[[1]], case[[3]]),
                 label = sprintf("case %d", k))
    expect_match(conditionMessage(err), "more than the limit of 7.45 GB", fixed = TRUE)
    expect_match(conditionMessage(err), "options(korvane.max_memory = <bytes>)", fixed = TRUE)
  }
  # Thinning is suggested only where it helps, with the number of draws that fit.
  err <- tryCatch(lpm_mcmc(net, n_nodes = 2e4, iterations = 1e6, burnin = 0, thin = 1),
                  error = conditionMessage)
  expect_match(err, "raise 'thin' so that at most [0-9]+ draws are stored")
  expect_no_match(tryCatch(lpm_mcmc(net, dim = 5e8, chains = 1), error = conditionMessage),
                  "thin")
})

test_that("past the memory check, a vector .C cannot take blames the right argument", {
  withr::local_options(korvane.max_memory = 1e30)
  net <- karate_network()$edges
  expect_error(lpm_mcmc(net, dim = 1e8, chains = 1),
               paste("lpm_mcmc(): 'dim' is too large: one draw's 3400000000 positions do not",
                     "fit one R vector, not 100000000."),
               fixed = TRUE)
  expect_error(lpm_mcmc(net, iterations = 2e8, burnin = 0, thin = 1, chains = 1),
               "'iterations' stores more draws than an R vector can hold; raise 'thin'",
               fixed = TRUE)
})

test_that("the limit is a share of the machine's memory unless the option sets it", {
  withr::local_options(korvane.max_memory = NULL)
  expect_gt(korvane:::machine_memory(), 0)
  limit <- korvane:::memory_limit("f")
  expect_identical(limit$bytes, 0.75 * korvane:::machine_memory())
  withr::local_options(korvane.max_memory = -1)
  expect_error(lpm_mcmc(karate_network()$edges),
               paste("lpm_mcmc(): 'korvane.max_memory' (an option) must be a positive number",
                     "of bytes, not -1."),
               fixed = TRUE)
  # Small calls run under a small limit.
  withr::local_options(korvane.max_memory = 5e6)
  expect_s3_class(lpm_mcmc(karate_network()$edges, iterations = 20, burnin = 0, thin = 10),
                  "korvane_fit")
})
