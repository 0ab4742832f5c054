# Pointwise dyad log-likelihoods against the stored log-likelihood and an R
# computation of every dyad's term, WAIC against its formula, the refusals, and the
# grid of dimensions and group counts.

set.seed(21)
choice_n <- 14
choice_z <- matrix(rnorm(2 * choice_n), choice_n)
choice_y <- matrix(rbinom(choice_n^2, 1, plogis(0.8 - as.matrix(dist(choice_z)))), choice_n)
diag(choice_y) <- 0
choice_lower <- choice_y
choice_lower[upper.tri(choice_lower)] <- 0
choice_edges <- which(choice_lower == 1, arr.ind = TRUE)
choice_directed <- which(choice_y == 1, arr.ind = TRUE)
choice_x <- matrix(rnorm(choice_n^2), choice_n)
choice_sym <- choice_x + t(choice_x)
# Two non-ties in either direction, left out of the likelihood.
choice_missing <- which(choice_y == 0 & t(choice_y) == 0 & row(choice_y) > col(choice_y),
                        arr.ind = TRUE)[1:2, ]
short <- list(iterations = 60, burnin = 20, thin = 4)

choice_fits <- list(
  nodewise = function() do.call(lpm_mcmc, c(list(choice_edges, choice_n,
    covariates = list(s = choice_sym), missing = choice_missing), short)),
  nodewise_directed = function() do.call(lpm_mcmc, c(list(choice_directed, choice_n,
    directed = TRUE, covariates = list(choice_x), missing = choice_missing), short)),
  nodewise_no_intercept = function() do.call(lpm_mcmc, c(list(choice_edges, choice_n,
    intercept = FALSE, covariates = list(choice_sym)), short)),
  joint = function() do.call(lpm_mcmc, c(list(choice_edges, choice_n, sampler = "joint",
    covariates = list(choice_sym)), short)),
  joint_directed = function() do.call(lpm_mcmc, c(list(choice_directed, choice_n,
    directed = TRUE, sampler = "joint", covariates = list(choice_x)), short)),
  aligned = function() do.call(lpm_mcmc_aligned, c(list(choice_edges, choice_n), short)),
  aligned_directed = function() do.call(lpm_mcmc_aligned, c(list(choice_directed,
    choice_n, directed = TRUE), short)),
  cluster = function() do.call(lpcm_mcmc, c(list(choice_edges, groups = 2,
    n_nodes = choice_n, covariates = list(choice_sym), missing = choice_missing), short)),
  cluster_joint = function() do.call(lpcm_mcmc, c(list(choice_edges, groups = 2,
    n_nodes = choice_n, sampler = "joint", covariates = list(choice_sym)), short)),
  chains = function() do.call(lpm_mcmc, c(list(choice_directed, choice_n, directed = TRUE,
    missing = choice_missing, chains = 2), short)))

# Every observed dyad's term y eta - log(1 + exp(eta)) in R, in the columns' order,
# from the fit's own log-odds (which know the joint cluster chain's distance
# coefficient), plus the node effects a_from + b_to.
r_pointwise <- function(fit) {
  missing <- if (is.null(fit$missing)) matrix(0L, 0, 2) else fit$missing
  dyads <- korvane:::observed_dyads(fit$n_nodes, fit$directed, missing)
  adjacency <- matrix(0, fit$n_nodes, fit$n_nodes)
  adjacency[fit$edges] <- 1
  if (!fit$directed) adjacency <- pmax(adjacency, t(adjacency))
  # Undirected dyads read the covariates below the diagonal, as the samplers do.
  lookup <- if (fit$directed) dyads else dyads[, 2:1]
  effects <- fit$node_effects
  sender <- if (is.null(effects$sender)) effects$sociality else effects$sender
  receiver <- if (is.null(effects$receiver)) effects$sociality else effects$receiver
  t(vapply(seq_len(dim(fit$positions)[3]), function(s) {
    eta <- korvane:::dyad_logodds(fit, fit$coefficients[s, ], fit$positions[, , s])[lookup]
    if (!is.null(sender)) eta <- eta + sender[s, dyads[, 1]] + receiver[s, dyads[, 2]]
    adjacency[dyads] * eta - log1p(exp(eta))
  }, numeric(nrow(dyads))))
}

test_that("each draw's dyad terms sum to its stored log-likelihood and match R's", {
  for (kind in names(choice_fits)) {
    set.seed(4)
    fit <- choice_fits[[kind]]()
    ll <- pointwise_loglik(fit)
    n <- choice_n
    dyads <- (if (fit$directed) n * (n - 1) else n * (n - 1) / 2) -
      NROW(fit$missing)
    expect_identical(dim(ll), c(length(fit$loglik), as.integer(dyads)), info = kind)
    expect_equal(rowSums(ll), fit$loglik, tolerance = 1e-11, info = kind)
    expect_equal(unname(ll[, ]), r_pointwise(fit), tolerance = 1e-12, info = kind)
  }
})

test_that("node effects and covariates read through as.matrix() enter every term", {
  set.seed(8)
  undirected <- choice_fits$nodewise()
  directed <- choice_fits$nodewise_directed()
  S <- length(undirected$loglik)
  effect_draws <- function() matrix(rnorm(S * choice_n), S, choice_n)
  undirected$effects <- "sociality"
  undirected$node_effects <- list(sociality = effect_draws())
  directed$effects <- "sender-receiver"
  directed$node_effects <- list(sender = effect_draws(), receiver = effect_draws())
  for (fit in list(undirected, directed))
    expect_equal(unname(pointwise_loglik(fit)[, ]), r_pointwise(fit), tolerance = 1e-12)
  # A covariate object that is not a matrix gives the values of its as.matrix().
  registerS3method("as.matrix", "choice_test_covariate", function(x, ...) x$values)
  wrapped <- directed
  wrapped$covariates[[1]] <- structure(list(values = choice_x),
                                       class = "choice_test_covariate")
  expect_identical(pointwise_loglik(wrapped), pointwise_loglik(directed))
})

test_that("waic() matches its formula on the pointwise values, also over chains", {
  for (kind in c("nodewise_directed", "cluster", "chains")) {
    set.seed(6)
    fit <- choice_fits[[kind]]()
    ll <- pointwise_loglik(fit)
    lppd <- log(colMeans(exp(ll)))
    p <- apply(ll, 2, var)
    elpd <- lppd - p
    w <- waic(fit)
    expect_equal(unname(w$pointwise[, "elpd_waic"]), elpd, tolerance = 1e-12, info = kind)
    expect_equal(unname(w$estimates[, "estimate"]), c(sum(elpd), sum(p), -2 * sum(elpd)),
                 tolerance = 1e-12, info = kind)
    expect_equal(unname(w$estimates["waic", "se"]), 2 * sqrt(length(elpd) * var(elpd)),
                 tolerance = 1e-12, info = kind)
  }
  expect_output(print(w), "WAIC over 180 observed dyads and 20 draws")
})

test_that("the log mean exp stays finite where every draw's term is far below zero", {
  set.seed(9)
  fit <- choice_fits$aligned()
  # An intercept of -800 puts every tie's term near -800: exp() of it underflows.
  fit$coefficients[] <- -800 + seq_along(fit$coefficients)
  ll <- pointwise_loglik(fit)
  top <- apply(ll, 2, max)
  expected <- top + log(colMeans(exp(sweep(ll, 2, top)))) - apply(ll, 2, var)
  w <- waic(fit)
  expect_true(all(is.finite(w$pointwise)))
  expect_equal(unname(w$pointwise[, "elpd_waic"]), expected, tolerance = 1e-12)
})

test_that("the nodes' position terms follow the model's prior with each draw's parameters", {
  set.seed(10)
  plain <- choice_fits$nodewise()
  cluster <- choice_fits$cluster()
  S <- length(cluster$loglik)
  n <- choice_n
  G <- cluster$groups
  alpha <- cluster$priors$dirichlet_prior
  expected <- t(vapply(seq_len(S), function(s) {
    z <- cluster$positions[, , s]
    K <- cluster$memberships[s, ]
    dens <- vapply(seq_len(G), function(g) {
      w <- (tabulate(K, G)[g] - (K == g) + alpha) / (n - 1 + G * alpha)
      w * exp(rowSums(dnorm(z, rep(cluster$means[s, , g], each = n),
                            sqrt(cluster$variances[s, g]), log = TRUE)))
    }, numeric(n))
    log(rowSums(dens))
  }, numeric(n)))
  expect_equal(korvane:::position_units(cluster, "waic"), expected, tolerance = 1e-10)
  centred <- t(vapply(seq_len(S), function(s) {
    z <- plain$positions[, , s]
    rowSums(dnorm(sweep(z, 2, colMeans(z)), 0, sqrt(plain$position_variance[s]),
                  log = TRUE))
  }, numeric(n)))
  expect_equal(korvane:::position_units(plain, "waic"), centred, tolerance = 1e-10)
  w <- waic(cluster, positions = TRUE)
  expect_equal(c(w$units, w$dyads), c(nrow(w$pointwise), nrow(w$pointwise) - n))
  expect_equal(w$pointwise[seq_len(w$dyads), ], waic(cluster)$pointwise)
})

test_that("fits whose draws do not give the exact likelihood are refused", {
  set.seed(12)
  means_only <- lpm_mcmc(choice_edges, choice_n, iterations = 30, burnin = 10, thin = 2,
                         keep_positions = "mean")
  case_control <- lpm_mcmc(choice_edges, choice_n, iterations = 30, burnin = 10, thin = 2,
                           likelihood = "case-control", control_sample_size = 3)
  sampled <- lpm_mcmc_aligned(choice_edges, choice_n, iterations = 30, burnin = 10,
                              thin = 2, dyad_sample_size = 20)
  one_draw <- lpm_mcmc(choice_edges, choice_n, iterations = 12, burnin = 10, thin = 2)
  joint_cluster <- choice_fits$cluster_joint()
  cases <- list(
    list(quote(pointwise_loglik(means_only)), "keep_positions = \"mean\""),
    list(quote(waic(means_only)), "^waic\\(\\): the fit kept only the posterior mean"),
    list(quote(pointwise_loglik(case_control)), "case-control likelihood"),
    list(quote(waic(sampled)), "scored a random sample of dyads"),
    list(quote(waic(one_draw)), "'fit' must hold at least two draws, not 1"),
    list(quote(waic(joint_cluster, positions = TRUE)), "node-wise sampler"),
    list(quote(pointwise_loglik(list(loglik = 1))), "'fit' must be a fit of lpm_mcmc()"),
    list(quote(waic(one_draw, positions = NA)), "'positions' must be TRUE or FALSE"),
    list(quote(lpm_grid(choice_edges, dims = 0)), "'dims' must be distinct positive"),
    list(quote(lpm_grid(choice_edges, groups = c(2, 2))), "'groups' must be distinct"),
    list(quote(lpm_grid(choice_edges, keep_positions = "mean")),
         "'keep_positions' must keep the exact likelihood"),
    list(quote(lpm_grid(choice_edges, n_nodes = choice_n, dim = 2)),
         "lpm_grid\\(\\): 'dim' is set by the grid in every cell; give the values to try as"),
    list(quote(lpm_grid(choice_edges, 1:2)), "'...' must be named arguments"),
    list(quote(lpm_grid(choice_edges, n_nodes = choice_n, groups = 1:2, effects = "sociality")),
         "'effects' is available only with groups = 1"),
    list(quote(lpm_grid(matrix(c(1, 2), 1), n_nodes = 2)),
         "'network' must have at least two observed dyads for WAIC, not 1"),
    list(quote(lpm_grid(matrix(c(1, 2), 1), n_nodes = 3, missing = rbind(c(1, 3), c(2, 3)))),
         "at least two observed dyads for WAIC, not 1"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("the grid fits every cell, ranks by WAIC and marks one choice", {
  set.seed(14)
  grid <- lpm_grid(choice_edges, dims = 1:2, groups = 1:2, chains = 1, n_nodes = choice_n,
                   iterations = 120, burnin = 40, thin = 4, keep_fits = TRUE)
  expect_s3_class(grid, "korvane_grid")
  expect_setequal(paste(grid$dim, grid$groups), c("1 1", "1 2", "2 1", "2 2"))
  expect_false(is.unsorted(grid$waic))
  expect_identical(c(grid$waic_diff[1], grid$se_diff[1]), c(0, 0))
  expect_equal(grid$waic_diff, grid$waic - grid$waic[1])
  expect_identical(sum(grid$chosen), 1L)
  # The fits come back in the table's order, and its numbers are theirs.
  fits <- attr(grid, "fits")
  expect_identical(vapply(fits, function(f) ncol(f$z_init), 1L), grid$dim)
  expect_equal(grid$waic, vapply(fits, function(f) waic(f)$estimates["waic", 1], 0))
  chosen <- grid[grid$chosen, ]
  in_dim <- grid[grid$dim == chosen$dim, ]
  expect_true(all(is.finite(in_dim$waic_nodes)))
  expect_true(chosen$nodes_diff <= chosen$nodes_se_diff)
  expect_output(print(grid), "ranked by WAIC over 91 observed dyads")
})

test_that("the grid warns when the chosen cell or one in its band has not converged", {
  set.seed(15)
  # Chains far too short to agree: every cell has R-hat well above 1.01.
  expect_warning(grid <- lpm_grid(choice_edges, dims = 1:2, chains = 2, n_nodes = choice_n,
                                  iterations = 20, burnin = 0, thin = 2, threads = 1,
                                  start = "classical"),
                 "the chains of dim 1, groups 1 \\(R-hat [0-9.]+\\).*not converged.*chosen cell")
  expect_true(grid$rhat[grid$chosen] > 1.01)
  expect_false(any(grid$converged))
  expect_output(print(grid), "! R-hat above 1.01")
  # A converged band gives no warning.
  table <- data.frame(dim = 1:2, groups = 1L, rhat = c(1.004, 1.3), chosen = c(TRUE, FALSE),
                      in_band = c(TRUE, FALSE))
  expect_silent(korvane:::grid_convergence_warning(table))
  table$in_band[2] <- TRUE
  expect_warning(korvane:::grid_convergence_warning(table), "dim 2, groups 1 \\(R-hat 1.300\\)")
})

test_that("the native routine refuses malformed input with an error, not a crash", {
  set.seed(16)
  inputs <- korvane:::pointwise_inputs(choice_fits$nodewise(), "test")
  call_with <- function(changes) {
    args <- utils::modifyList(inputs, changes)
    .Call("pointwise_loglik_R", args$ties, args$masked, args$sizes, args$covariates,
          args$positions, args$intercept, args$coefficients, args$scale, args$sender,
          args$receiver, FALSE, args$family, args$tie_values, args$residual_sd,
          PACKAGE = "korvane")
  }
  expect_identical(dim(call_with(list())), c(10L, 89L))
  cases <- list(
    list(list(positions = inputs$positions[-1]), "'positions' must hold"),
    list(list(intercept = 1), "'intercepts' must hold"),
    list(list(coefficients = integer(length(inputs$coefficients))), "must be a double"),
    list(list(sender = double(3)), "'senders' must hold"),
    list(list(sizes = inputs$sizes[-5]), "'sizes' must hold"),
    list(list(sizes = replace(inputs$sizes, 2, 0L)), "invalid count"),
    list(list(ties = c(inputs$ties, 1L)), "pairs of node ids"),
    list(list(ties = replace(inputs$ties, 1, 99L)), "outside"),
    list(list(masked = c(inputs$ties[1], inputs$ties[length(inputs$ties) / 2 + 1])),
         "both a tie and missing"),
    list(list(family = c(7, 1, 0)), "invalid family"),
    list(list(family = c(3, 1, 0)), "'residual_sd' must hold"),
    list(list(family = c(2, 1, 1)), "'covariates' must hold"),
    list(list(family = c(2, 1, 0), tie_values = c(1, -1)), "'tie_values' must hold"))
  for (case in cases)
    expect_error(call_with(case[[1]]), case[[2]], info = case[[2]])
})
