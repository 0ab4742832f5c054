# The latent position model sampler.

# Hop counts on the undirected network; pairs in different components are put one
# hop beyond the longest finite distance, so scaling and layouts still place them apart.
connected_hop_distances <- function(edges, n_nodes) {
  dist <- geodesic_distances(edges, n_nodes, unreachable = "Inf")
  finite <- is.finite(dist)
  dist[!finite] <- if (any(finite & dist > 0)) max(dist[finite]) + 1 else 1
  dist
}

# Normal priors of the positions and coefficients and the random-walk widths; every
# standard deviation must be positive.
check_latent_tuning <- function(fn, z_prior_mean, z_prior_sd, beta_prior_mean, beta_prior_sd,
                                z_proposal_sd, beta_proposal_sd) {
  list(z_prior_mean = check_number(z_prior_mean, fn, "z_prior_mean"),
       z_prior_sd = check_number(z_prior_sd, fn, "z_prior_sd", positive = TRUE),
       beta_prior_mean = check_number(beta_prior_mean, fn, "beta_prior_mean"),
       beta_prior_sd = check_number(beta_prior_sd, fn, "beta_prior_sd", positive = TRUE),
       z_proposal_sd = check_number(z_proposal_sd, fn, "z_proposal_sd", positive = TRUE),
       beta_proposal_sd = check_number(beta_proposal_sd, fn, "beta_proposal_sd",
                                       positive = TRUE))
}

check_covariates <- function(covariates, n_nodes, intercept, fn) {
  if (is.matrix(covariates)) covariates <- list(covariates)
  if (!is.list(covariates)) fail(fn, "covariates", "must be a list of n x n numeric matrices", covariates)
  for (k in seq_along(covariates)) {
    x <- covariates[[k]]
    arg <- sprintf("covariates[[%d]]", k)
    if (!is.matrix(x) || !is.numeric(x) || nrow(x) != n_nodes || ncol(x) != n_nodes)
      fail(fn, arg, sprintf("must be a %d x %d numeric matrix", n_nodes, n_nodes), x)
    if (anyNA(x) || any(!is.finite(x))) fail(fn, arg, "must not contain NA, NaN or infinite values")
  }
  labels <- names(covariates)
  if (is.null(labels)) labels <- rep("", length(covariates))
  labels[labels == ""] <- paste0("x", which(labels == ""))
  if (intercept) {
    covariates <- c(list(matrix(1, n_nodes, n_nodes)), covariates)
    labels <- c("(Intercept)", labels)
  }
  names(covariates) <- labels
  covariates
}

check_schedule <- function(iterations, burnin, thin, fn) {
  iterations <- check_whole(iterations, fn, "iterations", min = 1)
  burnin <- check_whole(burnin, fn, "burnin", min = 0)
  thin <- check_whole(thin, fn, "thin", min = 1)
  if (iterations <= burnin)
    fail(fn, "iterations", sprintf("must exceed 'burnin' (%d)", burnin), iterations)
  if ((iterations - burnin) %% thin != 0L)
    fail(fn, "iterations", sprintf("minus 'burnin' must be a multiple of 'thin' (%d)", thin),
         iterations)
  list(iterations = iterations, burnin = burnin, thin = thin,
       draws = (iterations - burnin) %/% thin)
}

check_start_positions <- function(z_init, n_nodes, dim, fn) {
  if (!is.matrix(z_init) || !is.numeric(z_init) || nrow(z_init) != n_nodes || ncol(z_init) != dim)
    fail(fn, "z_init", sprintf("must be a %d x %d numeric matrix", n_nodes, dim), z_init)
  check_finite_numeric(z_init, fn, "z_init")
}

lpm_mcmc <- function(network, n_nodes = NULL, dim = 2, covariates = list(), intercept = TRUE,
                     directed = FALSE, iterations = NULL, burnin = NULL, thin = NULL,
                     z_prior_mean = 0, z_prior_sd = NULL, beta_prior_mean = 0,
                     beta_prior_sd = 10, z_proposal_sd = NULL, beta_proposal_sd = NULL,
                     z_init = NULL, beta_init = NULL, progress = FALSE,
                     sampler = c("nodewise", "joint"), missing = NULL,
                     variance_prior = c(shape = 1, rate = 1),
                     likelihood = c("exact", "case-control"), control_sample_size = NULL,
                     control_renewal = NULL, keep_positions = c("draws", "mean")) {
  fn <- "lpm_mcmc"
  if (!is.character(sampler) || !length(sampler) || !all(sampler %in% c("nodewise", "joint")))
    fail(fn, "sampler", "must be \"nodewise\" or \"joint\"", sampler)
  sampler <- sampler[1L]
  nodewise <- sampler == "nodewise"
  directed <- check_flag(directed, fn, "directed")
  progress <- check_flag(progress, fn, "progress")
  intercept <- check_flag(intercept, fn, "intercept")
  split <- split_missing_adjacency(network, directed)
  if (!nodewise && (!is.null(split$missing) || !is.null(missing)))
    fail(fn, if (is.null(missing)) "network" else "missing",
         "may leave dyads out (NA entries or 'missing') only with sampler = \"nodewise\"")
  if (!is.null(split$missing) && !is.null(missing))
    fail(fn, "missing", "must not be given with an adjacency matrix that holds NA entries")
  net <- as_edge_input(split$network, n_nodes, directed, fn)
  n <- net$n_nodes
  dim <- check_whole(dim, fn, "dim", min = 1)
  covariates <- check_covariates(covariates, n, intercept && !nodewise, fn)
  p <- length(covariates) + (intercept && nodewise)
  large <- check_large_fit(likelihood, control_sample_size, control_renewal, keep_positions,
                           nodewise, covariates, fn)
  defaults <- if (nodewise) nodewise_defaults else
    list(iterations = 10000, burnin = 1000, thin = 10, z_proposal_sd = 0.1,
         beta_proposal_sd = 0.1)
  schedule <- check_schedule(iterations %||% defaults$iterations, burnin %||% defaults$burnin,
                             thin %||% defaults$thin, fn)
  learn_variance <- nodewise && is.null(z_prior_sd)
  tuning <- check_latent_tuning(fn, z_prior_mean, z_prior_sd %||% 10, beta_prior_mean,
                                beta_prior_sd, z_proposal_sd %||% defaults$z_proposal_sd,
                                beta_proposal_sd %||% defaults$beta_proposal_sd)
  if (learn_variance) {
    if (!is.numeric(variance_prior) || length(variance_prior) != 2L || anyNA(variance_prior) ||
        any(!is.finite(variance_prior)) || any(variance_prior <= 0))
      fail(fn, "variance_prior", "must be two positive numbers (shape, rate)", variance_prior)
    tuning$variance_prior <- as.double(variance_prior)
  }
  z_init <- if (is.null(z_init)) default_positions(net$edges, n, dim) else
    check_start_positions(z_init, n, dim, fn)
  beta_init <- if (is.null(beta_init)) numeric(p) else
    check_finite_numeric(beta_init, fn, "beta_init", length = p)
  common <- list(z_init = z_init, edges = net$edges, n_nodes = n, node_names = net$names,
                 directed = directed, iterations = schedule$iterations,
                 burnin = schedule$burnin, thin = schedule$thin, call = match.call())
  if (nodewise) {
    missing <- if (is.null(split$missing)) check_missing_dyads(missing, n, net$edges, directed, fn)
      else split$missing
    fit <- nodewise_lpm(net, dim, covariates, intercept, directed, schedule, tuning,
                        learn_variance, z_init, beta_init, missing, progress, large)
    return(new_korvane_fit(c(fit, list(covariates = covariates, intercept = intercept,
                                       aligned = TRUE, sampler = "nodewise"), common),
                           "korvane_lpm"))
  }

  S <- schedule$draws
  x_blocks <- unlist(lapply(covariates, function(x) as.double(t(x))), use.names = FALSE)
  out <- with_sampler_progress(progress, .C(C_MCMC_latent_wrapper,
            heads = net$edges[, 1] - 1L, tails = net$edges[, 2] - 1L,
            edge_count = nrow(net$edges), node_count = n,
            iterations = schedule$iterations, burnin = schedule$burnin,
            interval = schedule$thin, dim = dim,
            tuning$z_prior_mean, tuning$z_prior_sd, tuning$beta_prior_mean,
            tuning$beta_prior_sd, z_init = as.double(z_init), tuning$z_proposal_sd,
            Z_samples = double(n * dim * S), Z_accept = double(S),
            beta = as.double(beta_init), tuning$beta_proposal_sd,
            beta_samples = double(S * p), beta_accept = double(S),
            covariate_count = p, directed = as.integer(directed),
            X = as.double(x_blocks), loglik_samples = double(S),
            NAOK = FALSE))
  coefficients <- matrix(out$beta_samples, S, p, dimnames = list(NULL, names(covariates)))
  new_korvane_fit(c(list(
    positions = positions_array(out$Z_samples, n, dim, S, net$names),
    coefficients = coefficients,
    loglik = out$loglik_samples,
    accept_positions = out$Z_accept,
    accept_coefficients = out$beta_accept,
    last_coefficients = stats::setNames(out$beta, names(covariates)),
    covariates = covariates, aligned = FALSE, sampler = "joint"), common), "korvane_lpm")
}
