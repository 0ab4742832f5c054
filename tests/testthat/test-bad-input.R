# Every exported function against a table of wrong inputs: each must stop with an R
# error that names the function and the argument, never crash or corrupt memory.
# `make sanitize` runs this file under AddressSanitizer and UBSan.

ring <- cbind(1:5, c(2:5, 1L))
bad_input_base <- local({
  set.seed(1)
  z <- matrix(rnorm(10), 5)
  cluster_fit <- lpcm_mcmc(ring, 2, iterations = 4, burnin = 0, thin = 1)
  list(
    lpm_mcmc = list(network = ring, iterations = 4, burnin = 0, thin = 1),
    lpm_mcmc_aligned = list(network = ring, iterations = 4, burnin = 0, thin = 1),
    lpcm_mcmc = list(network = ring, groups = 2, iterations = 4, burnin = 0, thin = 1),
    relabel_draws = list(fit = cluster_fit),
    procrustes_align = list(z = z, z_ref = z[5:1, ]),
    layout_kamada_kawai = list(network = ring, sweeps = 3),
    layout_fruchterman_reingold = list(network = ring, passes = 3),
    rwishart = list(n = 1, df = 3, scale = diag(2)),
    riwishart = list(n = 1, df = 3, scale = diag(2)),
    rdirichlet = list(n = 1, alpha = c(1, 2)),
    dmvnorm2_log = list(x = c(0, 0)),
    geodesic_distances = list(edges = ring, n_nodes = 5),
    pseudolikelihood_data = list(edges = ring, n_nodes = 5,
                                 terms = latentcov_term(diag(5))),
    latentcov_term = list(covariate = diag(3)),
    waic = list(fit = lpm_mcmc(ring, iterations = 4, burnin = 0, thin = 1)),
    dyad_gap = list(x = 1:5))
})

# One wrong input: `fn` called with its base arguments, `...` replacing some of them;
# the error must begin "fn(): 'arg'".
bad <- function(fn, arg, ...) list(fn = fn, arg = arg, args = list(...))

run_case <- function(case) {
  args <- bad_input_base[[case$fn]]
  args[names(case$args)] <- case$args
  do.call(get(case$fn, envir = asNamespace("korvane")), args)
}

expect_clear_error <- function(case) {
  label <- sprintf("%s(%s = %s)", case$fn, case$arg, deparse1(case$args, width.cutoff = 40))
  err <- tryCatch({
    run_case(case)
    NULL
  }, error = identity)
  if (is.null(err)) {
    testthat::fail(sprintf("%s returned instead of failing", label))
    return(invisible())
  }
  expected <- sprintf("%s(): '%s'", case$fn, case$arg)
  expect(startsWith(conditionMessage(err), expected),
         sprintf("%s: message \"%s\" does not start with \"%s\"", label,
                 conditionMessage(err), expected))
}

sampler_cases <- function(fn) {
  asym <- matrix(0, 4, 4); asym[1, 2] <- 1
  list(
    bad(fn, "network", network = "ring"),
    bad(fn, "network", network = list(1, 2)),
    bad(fn, "network", network = matrix(1, 2, 3)),
    bad(fn, "network", network = rbind(c(1, 2), c(2, NA))),
    bad(fn, "network", network = rbind(c(1, 2), c(2, Inf))),
    bad(fn, "network", network = rbind(c(1, 2), c(2, NaN))),
    bad(fn, "network", network = rbind(c(1, 2.5), c(2, 3))),
    bad(fn, "network", network = rbind(c(0, 1), c(1, 2), c(2, 3))),
    bad(fn, "network", network = rbind(c(1, 2), c(2, 7)), n_nodes = 5),
    bad(fn, "network", network = rbind(c(1, 2), c(-1, 3), c(2, 3))),
    bad(fn, "network", network = rbind(c(1, 1), c(1, 2), c(2, 3))),
    bad(fn, "network", network = rbind(c(1, 2), c(2, 1), c(2, 3))),
    bad(fn, "network", network = asym),
    bad(fn, "network", network = matrix(numeric(), 0, 0)),
    bad(fn, "n_nodes", network = matrix(integer(), 0, 2)),
    bad(fn, "n_nodes", n_nodes = 0),
    bad(fn, "n_nodes", n_nodes = -3),
    bad(fn, "n_nodes", n_nodes = NA),
    bad(fn, "n_nodes", n_nodes = 2.5),
    bad(fn, "n_nodes", n_nodes = Inf),
    bad(fn, "n_nodes", network = diag(0, 4), n_nodes = 5),
    bad(fn, "dim", dim = 0),
    bad(fn, "dim", dim = NA),
    bad(fn, "dim", dim = c(2, 3)),
    bad(fn, "dim", dim = "2"),
    bad(fn, "directed", directed = NA),
    bad(fn, "directed", directed = "yes"),
    bad(fn, "directed", directed = c(TRUE, FALSE)),
    bad(fn, "iterations", iterations = -2),
    bad(fn, "iterations", iterations = 0),
    bad(fn, "iterations", iterations = NA),
    bad(fn, "iterations", iterations = NaN),
    bad(fn, "iterations", iterations = Inf),
    bad(fn, "iterations", iterations = 3e9),
    bad(fn, "iterations", iterations = "10"),
    bad(fn, "iterations", iterations = 10.5),
    bad(fn, "iterations", iterations = integer()),
    bad(fn, "iterations", iterations = 5, burnin = 5),
    bad(fn, "burnin", burnin = -1),
    bad(fn, "burnin", burnin = NA),
    bad(fn, "thin", thin = 0),
    bad(fn, "thin", thin = -1),
    bad(fn, "thin", thin = NaN),
    bad(fn, "beta_prior_sd", beta_prior_sd = 0),
    bad(fn, "beta_prior_sd", beta_prior_sd = -1),
    bad(fn, "beta_prior_mean", beta_prior_mean = NA),
    bad(fn, "beta_prior_mean", beta_prior_mean = Inf),
    bad(fn, "beta_proposal_sd", beta_proposal_sd = NaN),
    bad(fn, "beta_proposal_sd", beta_proposal_sd = c(0.1, 0.2)),
    bad(fn, "z_init", z_init = matrix(0, 4, 2)),
    bad(fn, "z_init", z_init = matrix(0, 5, 3)),
    bad(fn, "z_init", z_init = matrix(c(NA, rep(0, 9)), 5)),
    bad(fn, "z_init", z_init = matrix(c(Inf, rep(0, 9)), 5)),
    bad(fn, "z_init", z_init = matrix("0", 5, 2)),
    bad(fn, "z_init", z_init = rep(0, 10)),
    # Values whose squares (variances, squared distances) overflow or underflow.
    bad(fn, "z_init", z_init = matrix(c(1e200, rep(0, 9)), 5)),
    bad(fn, "beta_prior_sd", beta_prior_sd = 1e300),
    bad(fn, "beta_proposal_sd", beta_proposal_sd = 1e-300),
    bad(fn, "z_proposal_sd", z_proposal_sd = 1e160),
    bad(fn, "progress", progress = NA),
    bad(fn, "progress", progress = "yes"),
    bad(fn, "progress", progress = c(TRUE, TRUE)))
}

# Arguments that lpm_mcmc and lpcm_mcmc share but the aligned sampler lacks.
covariate_cases <- function(fn) list(
  bad(fn, "iterations", iterations = 7, burnin = 0, thin = 2),
  bad(fn, "intercept", intercept = NA),
  bad(fn, "covariates", covariates = "x"),
  bad(fn, "covariates[[1]]", covariates = list(matrix(0, 4, 4))),
  bad(fn, "covariates[[1]]", covariates = list(matrix(0, 5, 4))),
  bad(fn, "covariates[[1]]", covariates = list(matrix("a", 5, 5))),
  bad(fn, "covariates[[2]]", covariates = list(diag(5), matrix(NaN, 5, 5))),
  bad(fn, "covariates[[1]]", covariates = list(matrix(Inf, 5, 5))),
  bad(fn, "covariates[[1]]", covariates = list(matrix(1:25, 5))),
  bad(fn, "covariates[[2]]", covariates = list(diag(5), far = matrix(1:25, 5))),
  bad(fn, "covariates[[1]]", covariates = list(local({
    gap <- dyad_gap(c(-1, 1, 0, 0, 0))
    gap$values[1:2] <- c(-1e308, 1e308)
    gap
  }))),
  bad(fn, "beta_init", beta_init = c(1, 2, 3)),
  bad(fn, "beta_init", beta_init = NA_real_),
  bad(fn, "beta_init", beta_init = "0"))

test_that("the samplers stop with a clear error on every wrong input", {
  cases <- c(
    sampler_cases("lpm_mcmc"), covariate_cases("lpm_mcmc"),
    list(bad("lpm_mcmc", "z_prior_sd", z_prior_sd = 0),
         bad("lpm_mcmc", "z_prior_sd", z_prior_sd = 1e300),
         bad("lpm_mcmc", "network", network = matrix(c(0, 1, NA, 0), 2), sampler = "joint"),
         bad("lpm_mcmc", "z_prior_mean", z_prior_mean = NaN),
         bad("lpm_mcmc", "z_proposal_sd", z_proposal_sd = -0.1),
         bad("lpm_mcmc", "beta_init", beta_init = c(0, Inf)),
         # Sizes no R vector holds are refused before anything is allocated.
         bad("lpm_mcmc", "n_nodes", n_nodes = 50000, sampler = "joint"),
         bad("lpm_mcmc", "iterations", iterations = 2e9, burnin = 0, thin = 1)),
    sampler_cases("lpm_mcmc_aligned"),
    list(bad("lpm_mcmc_aligned", "network", network = matrix(c(0, 1, NA, 0), 2)),
         bad("lpm_mcmc_aligned", "z_prior_sd", z_prior_sd = 1e300),
         bad("lpm_mcmc_aligned", "dyad_sample_size", dyad_sample_size = 0),
         bad("lpm_mcmc_aligned", "dyad_sample_size", dyad_sample_size = NA),
         bad("lpm_mcmc_aligned", "dyad_sample_size", dyad_sample_size = -4),
         bad("lpm_mcmc_aligned", "dyad_sample_size", dyad_sample_size = 1e10),
         bad("lpm_mcmc_aligned", "z_proposal_sd", z_proposal_sd = 0),
         bad("lpm_mcmc_aligned", "beta_init", beta_init = c(0, 1)),
         bad("lpm_mcmc_aligned", "beta_init", beta_init = NaN),
         bad("lpm_mcmc_aligned", "iterations", iterations = 2e9, burnin = 0, thin = 1),
         bad("lpm_mcmc_aligned", "iterations", iterations = 7, burnin = 0, thin = 2)),
    sampler_cases("lpcm_mcmc"), covariate_cases("lpcm_mcmc"),
    list(bad("lpcm_mcmc", "groups", groups = 0),
         bad("lpcm_mcmc", "groups", groups = NA),
         bad("lpcm_mcmc", "groups", groups = 1.5),
         bad("lpcm_mcmc", "groups", groups = 6),
         bad("lpcm_mcmc", "groups", groups = 1e7),
         bad("lpcm_mcmc", "n_nodes", n_nodes = 50000, sampler = "joint"),
         bad("lpcm_mcmc", "iterations", iterations = 2e9, burnin = 0, thin = 1),
         bad("lpcm_mcmc", "z_proposal_sd", z_proposal_sd = 0),
         bad("lpcm_mcmc", "var_prior_scale", var_prior_scale = -1),
         bad("lpcm_mcmc", "var_prior_df", var_prior_df = NaN),
         bad("lpcm_mcmc", "mu_prior_var", mu_prior_var = 0),
         bad("lpcm_mcmc", "dirichlet_prior", dirichlet_prior = -2),
         bad("lpcm_mcmc", "memberships_init", memberships_init = c(1, 2, 3, 1, 2)),
         bad("lpcm_mcmc", "memberships_init", memberships_init = c(1, 2, 0, 1, 2)),
         bad("lpcm_mcmc", "memberships_init", memberships_init = c(1, 2, NA, 1, 2)),
         bad("lpcm_mcmc", "memberships_init", memberships_init = c(1, 2)),
         bad("lpcm_mcmc", "proportions_init", proportions_init = c(1, 0)),
         bad("lpcm_mcmc", "proportions_init", proportions_init = c(1, NA)),
         bad("lpcm_mcmc", "proportions_init", proportions_init = 1),
         bad("lpcm_mcmc", "mu_init", mu_init = matrix(0, 3, 2)),
         bad("lpcm_mcmc", "mu_init", mu_init = matrix(NaN, 2, 2)),
         bad("lpcm_mcmc", "mu_init", mu_init = c(0, 0, 0, 0)),
         bad("lpcm_mcmc", "sigma2_init", sigma2_init = c(1, -1)),
         bad("lpcm_mcmc", "sigma2_init", sigma2_init = c(1, Inf)),
         bad("lpcm_mcmc", "beta_init", beta_init = c(0, 1, 2))))
  for (case in cases) expect_clear_error(case)
})

test_that("the other exported functions stop with a clear error on every wrong input", {
  fit <- bad_input_base$relabel_draws$fit
  no_means <- fit; no_means$means <- NULL
  bad_shape <- fit; bad_shape$variances <- fit$variances[, 1, drop = FALSE]
  bad_var <- fit; bad_var$variances[1, 1] <- NaN
  big <- fit; big$groups <- 9L
  net_object <- network_object(3, rbind(c(1, 2), c(2, 3)))
  net_object_bad_n <- net_object; net_object_bad_n$gal$n <- NA
  cases <- list(
    bad("relabel_draws", "fit", fit = list(a = 1)),
    bad("relabel_draws", "fit", fit = no_means),
    bad("relabel_draws", "fit", fit = bad_shape),
    bad("relabel_draws", "fit", fit = bad_var),
    bad("relabel_draws", "fit", fit = big),
    bad("relabel_draws", "perms", perms = matrix(1:3, 1)),
    bad("relabel_draws", "perms", perms = c(1, 1)),
    bad("relabel_draws", "perms", perms = c(1, NA)),
    bad("relabel_draws", "perms", perms = c(0, 1)),
    bad("relabel_draws", "perms", perms = "12"),
    bad("relabel_draws", "target", target = matrix(0.5, 4, 2)),
    bad("relabel_draws", "target", target = matrix(c(-0.1, rep(0.5, 9)), 5)),
    bad("relabel_draws", "target", target = matrix(0, 5, 2)),
    bad("relabel_draws", "fit$groups", fit = modifyList(fit, list(groups = 0L))),
    bad("relabel_draws", "method", method = "greedy"),
    bad("relabel_draws", "perms", method = "assignment", perms = 1:2),
    bad("relabel_draws", "target", target = matrix(NaN, 5, 2)),

    bad("procrustes_align", "z_ref", z_ref = matrix(numeric(), 0, 2)),
    bad("procrustes_align", "z_ref", z_ref = "a"),
    bad("procrustes_align", "z_ref", z_ref = matrix(c(NA, rep(1, 9)), 5)),
    bad("procrustes_align", "z", z = matrix(0, 4, 2)),
    bad("procrustes_align", "z", z = matrix(c(Inf, rep(1, 9)), 5)),
    bad("procrustes_align", "z", z = rep(0, 10)),
    bad("procrustes_align", "z", z = matrix(0, 5, 2)),

    bad("layout_kamada_kawai", "network", network = "x"),
    bad("layout_kamada_kawai", "network", network = rbind(c(1, 2), c(2, NA))),
    bad("layout_kamada_kawai", "network", network = rbind(c(1, 2), c(2, 9)), n_nodes = 5),
    bad("layout_kamada_kawai", "n_nodes", n_nodes = 0),
    bad("layout_kamada_kawai", "n_nodes", n_nodes = 50000),
    bad("layout_fruchterman_reingold", "n_nodes", n_nodes = 50000),
    bad("layout_kamada_kawai", "sweeps", sweeps = -1),
    bad("layout_kamada_kawai", "sweeps", sweeps = NA),
    bad("layout_kamada_kawai", "sweeps", sweeps = Inf),
    bad("layout_kamada_kawai", "temperature", temperature = 0),
    bad("layout_kamada_kawai", "cooling", cooling = NaN),
    bad("layout_kamada_kawai", "spring", spring = -1),
    bad("layout_kamada_kawai", "step_sd", step_sd = Inf),
    bad("layout_kamada_kawai", "coords", coords = matrix(0, 4, 2)),
    bad("layout_kamada_kawai", "coords", coords = matrix(NA_real_, 5, 2)),
    bad("layout_kamada_kawai", "distances", distances = matrix(1, 4, 4)),
    bad("layout_kamada_kawai", "distances", distances = matrix(0, 5, 5)),
    bad("layout_kamada_kawai", "distances", distances = matrix(-1, 5, 5)),
    bad("layout_kamada_kawai", "distances", distances = matrix(Inf, 5, 5)),
    bad("layout_kamada_kawai", "distances", distances = matrix(NaN, 5, 5)),

    bad("layout_fruchterman_reingold", "network", network = list(a = 1)),
    bad("layout_fruchterman_reingold", "network", network = matrix(1, 3, 4)),
    bad("layout_fruchterman_reingold", "network", network = rbind(c(1, 2), c(2, NaN))),
    bad("layout_fruchterman_reingold", "network$gal$n", network = net_object_bad_n),
    bad("layout_fruchterman_reingold", "n_nodes", network = net_object, n_nodes = 4),
    bad("layout_fruchterman_reingold", "passes", passes = -1),
    bad("layout_fruchterman_reingold", "passes", passes = 1e10),
    bad("layout_fruchterman_reingold", "max_step", max_step = -1),
    bad("layout_fruchterman_reingold", "area", area = 0),
    bad("layout_fruchterman_reingold", "cooling", cooling = NA),
    bad("layout_fruchterman_reingold", "repulsion", repulsion = -Inf),
    bad("layout_fruchterman_reingold", "coords", coords = matrix(0, 5, 3)),
    bad("layout_fruchterman_reingold", "coords", coords = matrix(Inf, 5, 2)),

    bad("rwishart", "n", n = -1),
    bad("rwishart", "n", n = NA),
    bad("rwishart", "df", df = 1),
    bad("rwishart", "df", df = NaN),
    bad("rwishart", "df", df = 2.5),
    bad("rwishart", "scale", scale = matrix(1, 2, 3)),
    bad("rwishart", "scale", scale = matrix(c(1, 0.5, 0, 1), 2)),
    bad("rwishart", "scale", scale = matrix(c(1, 2, 2, 1), 2)),
    bad("rwishart", "scale", scale = matrix(NA_real_, 2, 2)),
    bad("rwishart", "scale", scale = matrix(numeric(), 0, 0)),
    bad("riwishart", "df", df = 0),
    bad("riwishart", "scale", scale = -diag(2)),

    bad("rdirichlet", "n", n = 1.5),
    bad("rdirichlet", "alpha", alpha = c(1, 0)),
    bad("rdirichlet", "alpha", alpha = c(1, -1)),
    bad("rdirichlet", "alpha", alpha = c(1, NA)),
    bad("rdirichlet", "alpha", alpha = c(1, Inf)),
    bad("rdirichlet", "alpha", alpha = numeric()),
    bad("rdirichlet", "alpha", alpha = "a"),

    bad("dmvnorm2_log", "x", x = c(0, 0, 0)),
    bad("dmvnorm2_log", "x", x = matrix(0, 2, 3)),
    bad("dmvnorm2_log", "x", x = c(0, NA)),
    bad("dmvnorm2_log", "mean", mean = 0),
    bad("dmvnorm2_log", "mean", mean = c(0, NaN)),
    bad("dmvnorm2_log", "sigma", sigma = diag(3)),
    bad("dmvnorm2_log", "sigma", sigma = matrix(c(1, 2, 2, 1), 2)),
    bad("dmvnorm2_log", "sigma", sigma = matrix(c(1, 0, 1, 1), 2)),

    bad("geodesic_distances", "edges", edges = "x"),
    bad("geodesic_distances", "edges", edges = matrix(1:6, 2)),
    bad("geodesic_distances", "edges", edges = rbind(c(1, 2), c(2, NA))),
    bad("geodesic_distances", "edges", edges = rbind(c(1, 2), c(2, 6))),
    bad("geodesic_distances", "edges", edges = rbind(c(0, 2))),
    bad("geodesic_distances", "edges", edges = rbind(c(1, 2.5))),
    bad("geodesic_distances", "n_nodes", n_nodes = -1),
    bad("geodesic_distances", "n_nodes", n_nodes = NA),
    bad("geodesic_distances", "n_nodes", n_nodes = 1e6),
    bad("geodesic_distances", "directed", directed = 2),
    bad("geodesic_distances", "unreachable", unreachable = "never"),
    bad("geodesic_distances", "unreachable", unreachable = NA_character_),

    bad("pseudolikelihood_data", "edges", edges = rbind(c(1, 9))),
    bad("pseudolikelihood_data", "edges", edges = rbind(c(1, 1))),
    bad("pseudolikelihood_data", "edges", edges = rbind(c(1, Inf))),
    bad("pseudolikelihood_data", "n_nodes", n_nodes = -2),
    bad("pseudolikelihood_data", "n_nodes", n_nodes = 1e6),
    bad("pseudolikelihood_data", "terms", terms = "edges"),
    bad("pseudolikelihood_data", "terms[[1]]", terms = list(list(n_stats = 1))),
    bad("pseudolikelihood_data", "terms[[1]]$name",
        terms = list(list(name = "no_such_term", n_stats = 1))),
    bad("pseudolikelihood_data", "terms[[1]]$name",
        terms = list(list(name = "two words", n_stats = 1))),
    bad("pseudolikelihood_data", "terms[[1]]$package",
        terms = list(list(name = "latentcov", package = NA_character_, n_stats = 3))),
    bad("pseudolikelihood_data", "terms[[1]]$n_stats",
        terms = list(modifyList(latentcov_term(diag(5)), list(n_stats = 0)))),
    bad("pseudolikelihood_data", "terms[[1]]$n_stats",
        terms = list(modifyList(latentcov_term(diag(5)), list(n_stats = 2)))),
    bad("pseudolikelihood_data", "terms[[1]]$inputs",
        terms = list(latentcov_term(diag(4)))),
    bad("pseudolikelihood_data", "terms[[1]]$inputs",
        terms = list(modifyList(latentcov_term(diag(5)), list(inputs = c(5, NaN))))),
    bad("pseudolikelihood_data", "terms[[1]]$offset",
        terms = list(modifyList(latentcov_term(diag(5)), list(offset = 99)))),
    bad("pseudolikelihood_data", "terms[[1]]$labels",
        terms = list(modifyList(latentcov_term(diag(5)), list(labels = "a")))),
    bad("pseudolikelihood_data", "start", start = 0),
    bad("pseudolikelihood_data", "start", start = 11),
    bad("pseudolikelihood_data", "end", start = 5, end = 4),
    bad("pseudolikelihood_data", "end", end = NaN),
    bad("pseudolikelihood_data", "directed", directed = NA),

    # Every dyad of the 2 x 2 adjacency matrix is unobserved.
    bad("waic", "fit", fit = lpm_mcmc(matrix(c(0, 1, NA, 0), 2), iterations = 4, burnin = 0,
                                      thin = 1)),
    bad("dyad_gap", "x", x = c(-1e308, 1e308)),

    bad("latentcov_term", "covariate", covariate = matrix(0, 2, 3)),
    bad("latentcov_term", "covariate", covariate = matrix(NA_real_, 2, 2)),
    bad("latentcov_term", "covariate", covariate = "a"),
    bad("latentcov_term", "covariate", covariate = matrix(numeric(), 0, 0)))
  for (case in cases) expect_clear_error(case)
  expect_error(karate_network(1), "unused argument")
})

test_that("empty networks, one node and uneven schedules give sound results", {
  empty <- matrix(integer(), 0, 2)
  set.seed(4)
  fit <- lpm_mcmc(empty, n_nodes = 3, iterations = 6, burnin = 0, thin = 2)
  expect_equal(dim(fit$positions), c(3L, 2L, 3L))
  expect_true(all(is.finite(fit$loglik)))
  # One node has no dyads: the likelihood is empty (the cluster model's target still
  # holds the mixture density of the one position).
  singles <- list(
    lpm_mcmc(empty, n_nodes = 1, iterations = 4, burnin = 0, thin = 1),
    lpm_mcmc_aligned(empty, n_nodes = 1, iterations = 4, burnin = 0, thin = 1),
    lpcm_mcmc(empty, 1, n_nodes = 1, iterations = 4, burnin = 0, thin = 1))
  for (one in singles) {
    expect_equal(dim(one$positions), c(1L, 2L, 4L))
    expect_true(all(is.finite(one$positions)) && all(is.finite(one$loglik)))
  }
  expect_identical(singles[[1]]$loglik, rep(0, 4))
  expect_identical(singles[[2]]$loglik, rep(0, 4))
  expect_length(lpm_mcmc_aligned(ring, iterations = 8, burnin = 0, thin = 2)$loglik, 4)
  expect_identical(geodesic_distances(empty, n_nodes = 1), matrix(0L, 1, 1))
  expect_identical(dim(geodesic_distances(empty, n_nodes = 0)), c(0L, 0L))
  expect_identical(geodesic_distances(empty, n_nodes = 2, unreachable = "Inf")[1, 2], Inf)
  expect_identical(nrow(pseudolikelihood_data(empty, 1, latentcov_term(diag(1)))$statistics),
                   0L)
  expect_identical(unname(layout_fruchterman_reingold(empty, n_nodes = 1, passes = 3)),
                   matrix(c(0.5 / sqrt(pi), 0), 1))
  expect_true(all(is.finite(layout_kamada_kawai(empty, n_nodes = 2, sweeps = 3))))
  expect_identical(dim(rwishart(0, 3, diag(2))), c(2L, 2L, 0L))
  expect_identical(dim(rdirichlet(0, c(1, 1))), c(0L, 2L))
})

test_that("network_layout_fg_R stops with an R error on every malformed network object", {
  net <- network_object(3, rbind(c(1, 2), c(2, 3)))
  xy <- cbind(c(0, 1, 2), c(0, 1, 0))
  edit <- function(f) {
    x <- net
    f(x)
  }
  objects <- list(
    "not a list" = 42,
    "NULL" = NULL,
    "no mel" = edit(function(x) { x$mel <- NULL; x }),
    "mel not a list" = edit(function(x) { x$mel <- 1:2; x }),
    "no oel" = edit(function(x) { x$oel <- NULL; x }),
    "no iel" = edit(function(x) { x$iel <- NULL; x }),
    "gal not a list" = edit(function(x) { x$gal <- c(n = 3); x }),
    "n missing" = edit(function(x) { x$gal$n <- NULL; x }),
    "n is NA" = edit(function(x) { x$gal$n <- NA; x }),
    "n negative" = edit(function(x) { x$gal$n <- -1; x }),
    "n a word" = edit(function(x) { x$gal$n <- "three"; x }),
    "n a list" = edit(function(x) { x$gal$n <- list(3); x }),
    "n beyond oel" = edit(function(x) { x$gal$n <- 7; x }),
    "no directed flag" = edit(function(x) { x$gal$directed <- NULL; x }),
    "oel entry text" = edit(function(x) { x$oel[[1]] <- "1"; x }),
    "oel entry list" = edit(function(x) { x$oel[[2]] <- list(2L); x }),
    "edge id too large" = edit(function(x) { x$oel[[1]] <- 5L; x }),
    "edge id NA" = edit(function(x) { x$oel[[1]] <- NA_integer_; x }),
    "edge id negative" = edit(function(x) { x$iel[[2]] <- -1; x }),
    "edge record NULL" = edit(function(x) { x$mel[2] <- list(NULL); x }),
    "edge record a number" = edit(function(x) { x$mel[[1]] <- 7; x }),
    "no atl" = edit(function(x) { x$mel[[1]]$atl <- NULL; x }),
    "na flag empty" = edit(function(x) { x$mel[[1]]$atl$na <- logical(); x }),
    "no inl" = edit(function(x) { x$mel[[1]]$inl <- NULL; x }),
    "inl text" = edit(function(x) { x$mel[[1]]$inl <- "2"; x }),
    "outl list" = edit(function(x) { x$mel[[2]]$outl <- list(2); x }))
  for (what in names(objects)) {
    err <- tryCatch(suppressWarnings(.Call(korvane:::C_network_layout_fg_R, objects[[what]],
                                           5, c(1, 9, 2, 27), xy + 0)), error = identity)
    expect(inherits(err, "error") &&
             startsWith(conditionMessage(err), "network_layout_fg_R(): "),
           sprintf("object with %s: %s", what,
                   if (inherits(err, "error")) conditionMessage(err) else "no error"))
  }
  # Far ends outside 1..n and NA far ends join nothing; the layout still runs.
  stray <- edit(function(x) { x$mel[[1]]$inl <- c(NA, 99L, -4L, 2L); x })
  expect_identical(.Call(korvane:::C_network_layout_fg_R, stray, 5, c(1, 9, 2, 27), xy + 0),
                   .Call(korvane:::C_network_layout_fg_R, net, 5, c(1, 9, 2, 27), xy + 0))
  # Non-finite parameters or coordinates are not errors of the object: no crash.
  expect_type(.Call(korvane:::C_network_layout_fg_R, net, 5, c(NaN, 9, 2, 27), xy + 0),
              "double")
  expect_type(.Call(korvane:::C_network_layout_fg_R, net, 5, c(1, 9, 2, 27),
                    cbind(c(NA, 1, 2), c(0, Inf, 0))), "double")
})

# Raw calls of the three sampler entry points on 3 nodes, 2 draws; `...` replaces
# arguments by position.
raw_sampler <- function(routine, ...) {
  z <- c(0, 1, 0, 0, 0, 1)
  args <- switch(routine,
    MCMC_latent_wrapper = list(c(0L, 1L), c(1L, 2L), 2L, 3L, 2L, 0L, 1L, 2L, 0, 1, 0, 1,
                               z, 0.1, double(12), double(2), 0, 0.1, double(2), double(2),
                               1L, 0L, rep(1, 9), double(2)),
    MCMC_latent_wrapperplot = list(c(0L, 1L), c(1L, 2L), 2L, 3L, 2L, 0L, 1L, 2L, 0, 1, 0,
                                   1, z, 0.1, double(12), double(2), 0, 0.1, double(2),
                                   double(2), 0L, double(2), 3L),
    MCMC_latent2_wrapper = list(c(0L, 1L), c(1L, 2L), 2L, 3L, 2L, 0L, 1L, 2L, 0, 1, 0, 1,
                                z, 0.05, double(12), double(2), c(0, 1), 0.1, double(4),
                                double(2), 1L, 0L, rep(1, 9), double(2), 2L, c(0.5, 0.5),
                                double(4), c(1, 1), c(1L, 1L, 2L), integer(6), double(8),
                                double(4), 0.1, 2, 3, 2, 0L, 0))
  changes <- list(...)
  for (k in names(changes)) args[[as.integer(k)]] <- changes[[k]]
  do.call(.C, c(list(routine), args, PACKAGE = "korvane"))
}

test_that("the raw samplers refuse bad edge ids, counts and memberships before drawing", {
  cases <- list(
    list("MCMC_latent_wrapper", list(`1` = c(0L, 3L)), "'heads' entry 2 is 3, outside"),
    list("MCMC_latent_wrapper", list(`2` = c(-1L, 2L)), "'tails' entry 1 is -1, outside"),
    list("MCMC_latent_wrapper", list(`1` = c(0L, 5L), `4` = 2L), "'heads' entry 2 is 5"),
    list("MCMC_latent_wrapper", list(`4` = -1L), "'node_count' must be at least 0, not -1"),
    list("MCMC_latent_wrapper", list(`8` = 0L), "'dim' must be at least 1, not 0"),
    list("MCMC_latent_wrapper", list(`3` = -2L), "'edge_count' must be at least 0, not -2"),
    list("MCMC_latent_wrapper", list(`21` = -1L), "'covariate_count' must be at least 0"),
    list("MCMC_latent_wrapperplot", list(`2` = c(1L, 1e6L)), "'tails' entry 2 is 1000000"),
    list("MCMC_latent_wrapperplot", list(`23` = 0L), "'dyad_sample_size' must be at least 1"),
    list("MCMC_latent2_wrapper", list(`1` = c(7L, 1L)), "'heads' entry 1 is 7, outside"),
    list("MCMC_latent2_wrapper", list(`29` = c(1L, 3L, 1L)),
         "'memberships' entry 2 is 3, outside the groups 1 to 2"),
    list("MCMC_latent2_wrapper", list(`29` = c(0L, 1L, 1L)), "'memberships' entry 1 is 0"))
  set.seed(5)
  for (case in cases) {
    before <- .Random.seed
    err <- tryCatch(do.call(raw_sampler, c(list(case[[1]]), case[[2]])), error = identity)
    expect_s3_class(err, "error")
    expect_true(startsWith(conditionMessage(err), sprintf("%s(): %s", case[[1]], case[[3]])),
                label = conditionMessage(err))
    expect_identical(.Random.seed, before)
  }
  # The same calls with valid arguments run (the position of each log-likelihood output).
  loglik_at <- c(MCMC_latent_wrapper = 24, MCMC_latent_wrapperplot = 22,
                 MCMC_latent2_wrapper = 24)
  for (routine in names(loglik_at))
    expect_true(all(is.finite(raw_sampler(routine)[[loglik_at[[routine]]]])), label = routine)
})

test_that("an invalid .Random.seed stops every drawing routine with R's own error", {
  z <- matrix(c(0, 1, 0, 1, 0, 0, 1, 1, 0, 1), 5)
  draws <- list(
    lpm_mcmc = function() lpm_mcmc(ring, iterations = 2, burnin = 0, thin = 1, z_init = z),
    lpm_mcmc_aligned = function()
      lpm_mcmc_aligned(ring, iterations = 2, burnin = 0, thin = 1, z_init = z),
    lpcm_mcmc = function()
      lpcm_mcmc(ring, 2, iterations = 2, burnin = 0, thin = 1, z_init = z,
                memberships_init = c(1, 1, 1, 2, 2)),
    rwishart = function() rwishart(1, 3, diag(2)),
    rdirichlet = function() rdirichlet(1, c(1, 2)),
    layout_kamada_kawai = function() layout_kamada_kawai(ring, sweeps = 2, coords = z),
    pseudolikelihood_data = function()
      pseudolikelihood_data(ring, 5, latentcov_term(diag(5))))
  for (name in names(draws)) {
    assign(".Random.seed", c(10403L, 1L), envir = globalenv())
    err <- tryCatch(draws[[name]](), error = identity)
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), ".Random.seed", fixed = TRUE, label = name)
    set.seed(1)
    expect_no_error(draws[[name]]())
  }
})

test_that("messages name the function, the argument and the rule with the right numbers", {
  net <- karate_network()
  fit <- bad_input_base$relabel_draws$fit
  zero_based <- paste("must hold node ids between 1 and 33",
                      "(node ids start at 1: add 1 to 0-based ids).")
  cases <- list(
    list(quote(lpm_mcmc(ring, iterations = 1000, burnin = 100, thin = 7)),
         "lpm_mcmc(): 'iterations' minus 'burnin' must be a multiple of 'thin' (7), not 900."),
    list(quote(lpm_mcmc_aligned(ring, iterations = 1000, burnin = 100, thin = 7)),
         paste("lpm_mcmc_aligned(): 'iterations' minus 'burnin' must be a multiple of",
               "'thin' (7), not 900.")),
    list(quote(lpcm_mcmc(ring, 2, iterations = 1000, burnin = 100, thin = 7)),
         "lpcm_mcmc(): 'iterations' minus 'burnin' must be a multiple of 'thin' (7), not 900."),
    list(quote(lpm_mcmc(net$edges - 1)), paste("lpm_mcmc(): 'network'", zero_based)),
    list(quote(geodesic_distances(net$edges - 1)),
         paste("geodesic_distances(): 'edges'", zero_based)),
    list(quote(layout_kamada_kawai(net$edges - 1)),
         paste("layout_kamada_kawai(): 'network'", zero_based)),
    list(quote(plot(fit, "traces")),
         "plot(): 'which' must be \"positions\" or \"trace\", not \"traces\"."),
    list(quote(plot(fit, positions = "median")),
         "plot(): 'positions' must be \"mean\" or \"last\", not \"median\"."),
    list(quote(relabel_draws(modifyList(fit, list(groups = 0L)))),
         "relabel_draws(): 'fit$groups' must be a positive whole number, not 0."),
    list(quote(lpm_mcmc(cbind(c("a", "b"), c("b", "c")), n_nodes = 4)),
         paste("lpm_mcmc(): 'n_nodes' must equal the 3 node names of the edge list",
               "(or list every node's name), not 4.")))
  for (case in cases) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_identical(conditionMessage(err), case[[2]], label = deparse1(case[[1]]))
  }
})

test_that("the cluster sampler's old proposal argument still works, with a deprecation", {
  run <- function(...) {
    set.seed(3)
    lpcm_mcmc(ring, 2, iterations = 6, burnin = 2, thin = 2, ...)
  }
  expect_warning(old <- run(z_proposal_var = 0.04), class = "deprecatedWarning")
  expect_warning(run(z_proposal_var = 0.04), "'z_proposal_var' is deprecated")
  new <- run(z_proposal_sd = 0.2)
  old$call <- new$call <- NULL
  expect_identical(old, new)
  expect_error(suppressWarnings(run(z_proposal_var = 0)),
               "lpcm_mcmc(): 'z_proposal_var' must be positive, not 0.", fixed = TRUE)
})

test_that("an undirected igraph graph read as directed has every tie both ways", {
  skip_if_not_installed("igraph")
  g <- igraph::make_graph(c(1, 2, 2, 3), directed = FALSE)
  d <- geodesic_distances(g, directed = TRUE)
  expect_identical(d, geodesic_distances(rbind(c(1, 2), c(2, 3)), 3))
  set.seed(1)
  fit <- lpm_mcmc(g, directed = TRUE, iterations = 4, burnin = 0, thin = 1)
  expect_identical(fit$edges, cbind(c(1L, 2L, 2L, 3L), c(2L, 3L, 1L, 2L)))
  expect_error(lpm_mcmc(igraph::make_graph(c(1, 2), directed = TRUE)),
               "lpm_mcmc(): 'directed' must be TRUE for a directed igraph graph, not FALSE.",
               fixed = TRUE)
})

# The node-wise engine's raw entry points on 3 nodes; `...` replaces arguments by name.
raw_engine <- function(routine, ...) {
  ties <- list(0:1, 1:2, 2L, 3L, 0L, integer(), integer(), 0L, 2L)
  z <- c(0, 1, 0, 0, 0, 1)
  args <- switch(routine,
    nodewise_loglik_wrapper = c(ties, list(0L, double(), 0.5, double(), z, 0L, c(0.2, 0.1),
                                           0, 0, 0, c(0, 1, 1, 0), c(1, 1))),
    nodewise_casecontrol_terms = c(ties, list(0.5, z, sample_size = 2L, 0L, c(0.2, 0.1),
                                              double(6))),
    nodewise_lpm_wrapper = c(ties, list(0L, double(), 1L, 4L, 0L, 2L, 0, 10, 0L, c(1, 1), 0,
                                        10, z, 0, 100, rep(0.5, 3), c(0.1, 0.02, 0),
                                        1L, double(12), double(2), double(2), double(2),
                                        double(2), double(2), double(3), double(6),
                                        double(6), c(0L, 0L, 0L), 0L, 0L, c(1, 0.1), double(),
                                        double(), double(), double(), double(), 0,
                                        c(0, 1, 1, 1, 1, 0), c(1, 1), double(2))))
  names(args)[3L] <- "edge_count"
  names(args)[8L] <- "masked_count"
  changes <- list(...)
  args[names(changes)] <- changes
  do.call(.C, c(list(routine), unname(args), PACKAGE = "korvane"))
}

test_that("the engine's raw entry points refuse negative counts with a clear error", {
  cases <- list(
    list("nodewise_loglik_wrapper", list(edge_count = -1L),
         "'edge_count' must be at least 0, not -1"),
    list("nodewise_loglik_wrapper", list(masked_count = -3L),
         "'masked_count' must be at least 0, not -3"),
    list("nodewise_casecontrol_terms", list(masked_count = -1L),
         "'masked_count' must be at least 0, not -1"),
    list("nodewise_casecontrol_terms", list(sample_size = -5L),
         "'sample_size' must be at least 1, not -5"),
    list("nodewise_lpm_wrapper", list(edge_count = -2L),
         "'edge_count' must be at least 0, not -2"))
  for (case in cases) {
    err <- tryCatch(do.call(raw_engine, c(list(case[[1]]), case[[2]])), error = identity)
    expect_identical(conditionMessage(err), sprintf("%s(): %s", case[[1]], case[[3]]))
  }
  # The same calls with valid counts run.
  for (routine in c("nodewise_loglik_wrapper", "nodewise_casecontrol_terms",
                    "nodewise_lpm_wrapper"))
    expect_type(raw_engine(routine), "list")
})
