# The latent position model sampler.

# Largest node count whose n x n geodesic distances (or any n x n array a .C routine
# takes) fit one R vector.
max_geodesic_nodes <- floor(sqrt(.Machine$integer.max))

# Refuses a node count whose n x n array no R vector that .C takes can hold.
check_square_size <- function(n, fn, why) {
  if (n > max_geodesic_nodes)
    fail(fn, "n_nodes", sprintf("must be at most %d: %s", max_geodesic_nodes, why), n)
}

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

# The user's covariates (n x n matrices and dyad covariates of node attributes),
# named: a list name, else a dyad covariate's own label, else x1, x2, ... by
# position. The intercept is not among them (the samplers get its block of ones from
# covariate_blocks()).
check_covariates <- function(covariates, n_nodes, fn, directed = FALSE, node_names = NULL) {
  if (is.matrix(covariates) || is_dyad_covariate(covariates)) covariates <- list(covariates)
  if (!is.list(covariates))
    fail(fn, "covariates", paste("must be a list of n x n numeric matrices or dyad",
                                 "covariates (dyad_same() and the like)"), covariates)
  labels <- names(covariates)
  if (is.null(labels)) labels <- rep("", length(covariates))
  for (k in seq_along(covariates)) {
    x <- covariates[[k]]
    arg <- sprintf("covariates[[%d]]", k)
    if (is_dyad_covariate(x)) {
      covariates[[k]] <- resolve_dyad_covariate(x, n_nodes, directed, node_names, fn, arg)
      if (labels[k] == "") labels[k] <- x$label
      next
    }
    if (!is.matrix(x) || !is.numeric(x) || nrow(x) != n_nodes || ncol(x) != n_nodes)
      fail(fn, arg, sprintf("must be a %d x %d numeric matrix or a dyad covariate",
                            n_nodes, n_nodes), x)
    if (anyNA(x) || any(!is.finite(x))) fail(fn, arg, "must not contain NA, NaN or infinite values")
  }
  labels[labels == ""] <- paste0("x", which(labels == ""))
  names(covariates) <- labels
  covariates
}

coefficient_labels <- function(covariates, intercept)
  c(if (intercept) "(Intercept)", names(covariates))

# The samplers' covariate blocks in one vector, filled natively: the intercept's ones
# first, then every covariate. The joint chains read each block row by row
# (row_major), the node-wise ones column by column as R stores a matrix.
covariate_blocks <- function(covariates, n, intercept, row_major = TRUE) {
  kinds <- vapply(covariates, function(x) if (is_dyad_covariate(x)) x$code else 0L, 0L,
                  USE.NAMES = FALSE)
  terms <- lapply(unname(covariates), function(x) {
    if (is_dyad_covariate(x)) return(unname(x$values))
    if (!is.double(x)) storage.mode(x) <- "double"
    x
  })
  .Call(C_dyad_covariate_blocks_R, kinds, terms, as.integer(n), intercept, row_major)
}

# Refuses, before anything is allocated, a run whose arrays no R vector that .C takes
# can hold: `blocks` covariate blocks of n x n, and per stored draw `per_draw` values.
check_sampler_sizes <- function(fn, n, blocks, draws, per_draw, iterations) {
  limit <- .Machine$integer.max
  if (as.double(n) * n * blocks > limit)
    fail(fn, "n_nodes", sprintf(paste("is too large: the n x n covariate blocks (%d, the",
                                      "intercept's included) do not fit one R vector"),
                                blocks), n)
  if (as.double(draws) * per_draw > limit)
    fail(fn, "iterations", "stores more draws than an R vector can hold; raise 'thin'",
         iterations)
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
                     control_renewal = NULL, keep_positions = c("draws", "mean"),
                     threads = default_threads(), chains = getOption("korvane.chains", 4),
                     effects = c("none", "sociality", "sender-receiver")) {
  fn <- "lpm_mcmc"
  if (check_chains(chains, fn) > 1L)
    return(run_chains(lpm_mcmc, environment(), match.call(), chains, fn))
  sampler <- check_sampler(sampler, fn)
  nodewise <- sampler == "nodewise"
  directed <- check_flag(directed, fn, "directed")
  progress <- check_flag(progress, fn, "progress")
  use_threads(threads, fn)
  intercept <- check_flag(intercept, fn, "intercept")
  net <- network_with_missing(network, missing, n_nodes, directed, nodewise, fn)
  n <- net$n_nodes
  dim <- check_whole(dim, fn, "dim", min = 1)
  covariates <- check_covariates(covariates, n, fn, directed, net$names)
  labels <- coefficient_labels(covariates, intercept)
  p <- length(labels)
  large <- check_large_fit(likelihood, control_sample_size, control_renewal, keep_positions,
                           nodewise, covariates, fn)
  effects <- check_node_effects(effects, nodewise, directed, large, fn)
  defaults <- if (nodewise) nodewise_defaults else
    list(iterations = 10000, burnin = 1000, thin = 10, z_proposal_sd = 0.1,
         beta_proposal_sd = 0.1)
  schedule <- check_schedule(iterations %||% defaults$iterations, burnin %||% defaults$burnin,
                             thin %||% defaults$thin, fn)
  # The joint chain takes one n x n block per coefficient, the node-wise one only the
  # user's covariates.
  check_sampler_sizes(fn, n, if (nodewise) length(covariates) else p, schedule$draws,
                      max(as.double(n) * dim, p), schedule$iterations)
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
  z_init <- if (is.null(z_init)) default_positions(net$edges, n, dim, fn) else
    check_start_positions(z_init, n, dim, fn)
  beta_init <- if (is.null(beta_init)) numeric(p) else
    check_finite_numeric(beta_init, fn, "beta_init", length = p)
  common <- list(z_init = z_init, edges = net$edges, n_nodes = n, node_names = net$names,
                 directed = directed, iterations = schedule$iterations,
                 burnin = schedule$burnin, thin = schedule$thin, effects = effects,
                 call = match.call())
  if (nodewise) {
    fit <- nodewise_lpm(net, dim, covariates, intercept, directed, schedule, tuning,
                        learn_variance, z_init, beta_init, net$missing, progress, large,
                        effects)
    return(new_korvane_fit(c(fit, list(covariates = covariates, intercept = intercept,
                                       aligned = TRUE, sampler = "nodewise"), common),
                           "korvane_lpm"))
  }

  S <- schedule$draws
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
            X = covariate_blocks(covariates, n, intercept), loglik_samples = double(S),
            NAOK = FALSE))
  coefficients <- matrix(out$beta_samples, S, p, dimnames = list(NULL, labels))
  new_korvane_fit(c(list(
    positions = positions_array(out$Z_samples, n, dim, S, net$names),
    coefficients = coefficients,
    loglik = out$loglik_samples,
    accept_positions = acceptance_fractions(out$Z_accept, schedule),
    accept_coefficients = acceptance_fractions(out$beta_accept, schedule),
    last_coefficients = stats::setNames(out$beta, labels),
    covariates = covariates, intercept = intercept, aligned = FALSE, sampler = "joint"),
    common), "korvane_lpm")
}
