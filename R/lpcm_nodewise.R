# The node-wise sampler of the latent position cluster model: its prior defaults,
# the sampler switch and missing dyads shared with the joint chain, and the call of
# its native entry point.

# Hyperparameters of the mixture, fixed in advance (never read off the data); the
# help page gives the reasons. Positions are in units of the distance, whose
# coefficient is 1: one unit of distance costs one unit of log-odds.
nodewise_cluster_priors <- list(var_prior_scale = 0.5, var_prior_df = 2, mu_prior_var = 25,
                                dirichlet_prior = 1)

# A longer schedule than the plain model's: the mixture level adds a slow direction
# (the within-component spread against the intercept), so 1000 draws thinned by 20.
nodewise_cluster_schedule <- list(iterations = 22000L, burnin = 2000L, thin = 20L)

# The joint chain's defaults, as lpcm_mcmc() always had them.
joint_cluster_defaults <- list(iterations = 10000L, burnin = 1000L, thin = 10L,
                               z_proposal_var = 0.01, beta_proposal_sd = 0.1,
                               var_prior_scale = 0.1, var_prior_df = 2, mu_prior_var = 2,
                               dirichlet_prior = 3)

check_sampler <- function(sampler, fn) {
  choices <- c("nodewise", "joint")
  if (!is.character(sampler) || !length(sampler) || anyNA(sampler) || !all(sampler %in% choices))
    fail(fn, "sampler", "must be \"nodewise\" or \"joint\"", sampler)
  sampler[1L]
}

# The network as an edge list with its unobserved dyads (NA entries of an adjacency
# matrix, or `missing`) as a two-column matrix of node ids; only the node-wise
# sampler can leave dyads out.
network_with_missing <- function(network, missing, n_nodes, directed, nodewise, fn,
                                 family = bernoulli_family) {
  valued <- split_tie_values(network, family, fn, directed)
  split <- split_missing_adjacency(valued$network, directed)
  if (!nodewise && (!is.null(split$missing) || !is.null(missing)))
    fail(fn, if (is.null(missing)) "network" else "missing",
         "may leave dyads out (NA entries or 'missing') only with sampler = \"nodewise\"")
  if (!is.null(split$missing) && !is.null(missing))
    fail(fn, "missing", "must not be given with an adjacency matrix that holds NA entries")
  net <- as_edge_input(split$network, n_nodes, directed, fn)
  net$missing <- split$missing %||%
    check_missing_dyads(missing, net$n_nodes, net$edges, directed, fn)
  if (valued$kind == "matrix") valued$network <- split$network
  net <- attach_tie_values(net, valued, family, fn)
  net$family <- family
  net
}

# The mixture's hyperparameters: each given value, else the sampler's default. The
# node-wise prior needs every one positive (an empty component draws from it).
check_cluster_priors <- function(values, nodewise, fn) {
  defaults <- if (nodewise) nodewise_cluster_priors else joint_cluster_defaults
  out <- list()
  for (arg in names(nodewise_cluster_priors)) {
    value <- check_number(values[[arg]] %||% defaults[[arg]], fn, arg)
    strict <- nodewise || arg %in% c("mu_prior_var", "dirichlet_prior")
    if (strict && !(value > 0)) fail(fn, arg, "must be positive", value)
    if (value < 0) fail(fn, arg, "must not be negative", value)
    out[[arg]] <- value
  }
  out
}

nodewise_lpcm <- function(net, G, dim, covariates, intercept, directed, schedule, priors,
                          beta_prior, z_init, beta_init, start, z_proposal_sd,
                          beta_proposal_sd, progress, residual_sd = 1,
                          component_moves = FALSE) {
  n <- net$n_nodes
  p <- length(covariates)
  q <- p + intercept
  S <- schedule$draws
  labels <- c(if (intercept) "(Intercept)", names(covariates))
  missing <- net$missing
  family <- net$family %||% bernoulli_family
  out <- with_sampler_progress(progress, .C(C_nodewise_lpcm_wrapper,
    heads = net$edges[, 1] - 1L, tails = net$edges[, 2] - 1L,
    edge_count = nrow(net$edges), node_count = n, directed = as.integer(directed),
    missing[, 1] - 1L, missing[, 2] - 1L, nrow(missing), dim = dim,
    covariate_count = p,
    X = c(covariate_blocks(covariates, n, FALSE, row_major = FALSE), net$offset),
    intercept = as.integer(intercept), group_count = G,
    iterations = schedule$iterations, burnin = schedule$burnin, interval = schedule$thin,
    c(priors$dirichlet_prior, priors$mu_prior_var, priors$var_prior_df,
      priors$var_prior_scale), beta_prior$mean, beta_prior$sd,
    Z = as.double(z_init), coefficients = as.double(beta_init),
    memberships = as.integer(start$memberships), weights = as.double(start$proportions),
    means = as.double(start$mu), variances = as.double(start$sigma2),
    z_scales = rep(z_proposal_sd, n),
    scales = c(beta_proposal_sd, nodewise_defaults$ridge_sd, 0),
    ridge = engine_moves(cluster = TRUE) + 8L * component_moves,
    Z_samples = double(as.double(n) * dim * S), beta_samples = double(as.double(S) * q),
    membership_samples = integer(as.double(S) * n), mu_samples = double(as.double(S) * dim * G),
    var_samples = double(S * G), loglik_samples = double(S), logpost_samples = double(S),
    Z_accept = double(S), beta_accept = double(S), node_accept = double(n),
    acceptance = double(6), Z_reference = double(as.double(n) * dim),
    family_spec(family, residual_sd, net$offset),
    as.double(net$values %||% rep(1, nrow(net$edges))),
    residual_samples = double(if (family$name == "normal") S else 0L), NAOK = FALSE))
  c(list(
    positions = positions_array(out$Z_samples, n, dim, S, net$names),
    coefficients = matrix(out$beta_samples, S, q, dimnames = list(NULL, labels)),
    memberships = matrix(out$membership_samples, S, n, dimnames = list(NULL, net$names)),
    means = array(out$mu_samples, c(S, dim, G)),
    variances = matrix(out$var_samples, S, G),
    # The tie log-likelihood of each draw, and its log posterior density up to the
    # normalising constant (every prior term of the model included).
    loglik = out$loglik_samples, log_posterior = out$logpost_samples,
    residual_sd = if (family$name == "normal") out$residual_samples,
    accept_positions = out$Z_accept, accept_coefficients = out$beta_accept,
    last = list(coefficients = stats::setNames(out$coefficients, labels),
                proportions = out$weights, means = matrix(out$means, G, dim),
                variances = out$variances, memberships = out$memberships,
                positions = matrix(out$Z, n, dim)),
    reference_positions = matrix(out$Z_reference, n, dim),
    missing = missing, priors = c(priors, list(beta_prior_mean = beta_prior$mean,
                                                beta_prior_sd = beta_prior$sd))),
    nodewise_tuning_fields(out, net$names))
}

# A node-wise entry point's overall acceptance (nodes, coefficients, ridge, group and
# component moves) and
# per-node acceptance over the kept iterations, and its frozen proposal scales.
nodewise_tuning_fields <- function(out, node_names) {
  list(acceptance = stats::setNames(out$acceptance[seq_len(6L)],
                                    c("positions", "coefficients", "ridge", "reflection",
                                      "jump", "components")),
       node_acceptance = stats::setNames(out$node_accept, node_names),
       proposal_scales = list(positions = stats::setNames(out$z_scales, node_names),
                              coefficients = out$scales[1], ridge = out$scales[2],
                              ridge_shift = out$scales[3]))
}
