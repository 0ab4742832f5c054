# The node-wise sampler of the latent position model: argument defaults, missing
# dyads, and the call of its native entry point.

# Defaults that give converged answers for networks of a few hundred nodes; every
# prior is fixed in advance, never read off the data. The schedule, from the mode
# start: 15000 iterations (5000 burn-in, thinned by 10) gave R-hat at most 1.01 in
# 7 of 10 fits of the UK faculty network, 30000 thinned by 25 in 8 to 9 of 10
# (validation/real_networks.R); 40000 with 10000 of burn-in did no better.
nodewise_defaults <- list(iterations = 30000L, burnin = 5000L, thin = 25L,
                          variance_prior = c(shape = 1, rate = 1),
                          z_proposal_sd = 0.5, beta_proposal_sd = 0.1, ridge_sd = 0.02,
                          effect_variance_prior = c(shape = 1, rate = 0.1),
                          effect_proposal_sd = 0.5, reflection = FALSE, jump = FALSE,
                          cluster_reflection = TRUE, cluster_jump = TRUE)

# The engine's optional moves as its bit flags: 1 the ridge move, 2 the group
# reflection, 4 the group jump. Chosen by R-hat and ESS per second at the defaults on
# the UK faculty and karate networks, from the mode start (validation/real_networks.R):
# the group moves brought the cluster model's fits with R-hat at most 1.01 from 8 to
# 9 of 10 (UK faculty, G = 3) and from 5 to 9 of 10 (karate, G = 2); in the plain
# model they cost 30% more time for a lower effective sample size (median 1220
# against 1830 on the UK faculty network) and stay off.
engine_moves <- function(cluster = FALSE) {
  reflection <- nodewise_defaults[[if (cluster) "cluster_reflection" else "reflection"]]
  jump <- nodewise_defaults[[if (cluster) "cluster_jump" else "jump"]]
  1L + 2L * isTRUE(reflection) + 4L * isTRUE(jump)
}

# The kinds of node effect, their native codes and the names of their draws.
node_effect_kinds <- list(none = character(), sociality = "sociality",
                          `sender-receiver` = c("sender", "receiver"))

# The `effects` choice, checked against the sampler, the network and the likelihood.
check_node_effects <- function(effects, nodewise, directed, large, fn) {
  effects <- check_choice(effects, names(node_effect_kinds), fn, "effects")
  if (effects == "none") return(effects)
  if (!nodewise) fail(fn, "effects", "is available only with sampler = \"nodewise\"")
  if (effects == "sender-receiver" && !directed)
    fail(fn, "effects", paste("\"sender-receiver\" needs a directed network; use",
                              "\"sociality\" for an undirected one"))
  if (large$likelihood != "exact")
    fail(fn, "effects", sprintf("is not available with likelihood = \"%s\"",
                                large$likelihood))
  effects
}

# NA entries of a square adjacency matrix mark unobserved dyads: they become rows of
# the missing-dyad matrix and non-ties of the network passed on (undirected: a dyad
# with an NA on either side).
split_missing_adjacency <- function(network, directed) {
  network <- from_matrix_package(network)
  if (!is.matrix(network) || nrow(network) != ncol(network) ||
      nrow(network) == 2L && !any(network == 0, na.rm = TRUE) ||
      !anyNA(network) || !(is.numeric(network) || is.logical(network)))
    return(list(network = network, missing = NULL))
  unknown <- is.na(network)
  diag(unknown) <- FALSE
  # Undirected: one NA of a pair leaves the whole dyad unobserved.
  if (!directed) unknown <- unknown | t(unknown)
  network[is.na(network) | unknown] <- 0
  if (!directed) unknown[upper.tri(unknown)] <- FALSE
  list(network = network, missing = unname(which(unknown, arr.ind = TRUE)))
}

check_missing_dyads <- function(missing, n, edges, directed, fn) {
  if (is.null(missing)) return(matrix(integer(), 0, 2))
  if (!is.matrix(missing) || ncol(missing) != 2L || !is.numeric(missing) || anyNA(missing) ||
      any(missing != round(missing)) || any(missing < 1) || any(missing > n))
    fail(fn, "missing", sprintf("must be a two-column matrix of node ids between 1 and %d", n),
         missing)
  if (any(missing[, 1] == missing[, 2])) fail(fn, "missing", "must not pair a node with itself")
  key <- function(m) if (directed) paste(m[, 1], m[, 2]) else
    paste(pmin(m[, 1], m[, 2]), pmax(m[, 1], m[, 2]))
  if (any(key(missing) %in% key(edges)))
    fail(fn, "missing", "must not list a dyad that is also a tie")
  storage.mode(missing) <- "integer"
  unname(missing)
}

nodewise_lpm <- function(net, dim, covariates, intercept, directed, schedule, tuning,
                         learn_variance, z_init, beta_init, missing, progress,
                         large = list(control_sample_size = 0L, control_renewal = 0L,
                                      near_cutoff = 0, likelihood = "exact",
                                      keep_means = FALSE, keep_nodes = integer()),
                         effects = "none",
                         state = NULL) {
  n <- net$n_nodes
  p <- length(covariates)
  q <- p + intercept
  S <- schedule$draws
  labels <- c(if (intercept) "(Intercept)", names(covariates))
  blocks <- covariate_blocks(covariates, n, FALSE, row_major = FALSE)
  kinds <- node_effect_kinds[[effects]]
  k <- length(kinds)
  family <- net$family %||% bernoulli_family
  kept <- length(large$keep_nodes)
  out <- with_sampler_progress(progress, .C(C_nodewise_lpm_wrapper,
    heads = net$edges[, 1] - 1L, tails = net$edges[, 2] - 1L,
    edge_count = nrow(net$edges), node_count = n, directed = as.integer(directed),
    missing[, 1] - 1L, missing[, 2] - 1L, nrow(missing), dim = dim,
    covariate_count = p, X = c(blocks, net$offset), intercept = as.integer(intercept),
    iterations = schedule$iterations, burnin = schedule$burnin, interval = schedule$thin,
    tuning$z_prior_mean, tuning$z_prior_sd, as.integer(learn_variance),
    as.double(tuning$variance_prior), tuning$beta_prior_mean, tuning$beta_prior_sd,
    Z = as.double(z_init), coefficients = as.double(beta_init),
    variance = if (!learn_variance) tuning$z_prior_sd^2 else state$position_variance %||% 1,
    z_scales = rep(tuning$z_proposal_sd, n),
    scales = c(tuning$beta_proposal_sd, nodewise_defaults$ridge_sd, 0), ridge = engine_moves(),
    Z_samples = double(as.double(dim) * if (large$keep_means)
      n + as.double(kept) * S else as.double(n) * S),
    beta_samples = double(as.double(S) * q),
    variance_samples = double(S), loglik_samples = double(S), Z_accept = double(S),
    beta_accept = double(S), node_accept = double(n), acceptance = double(6),
    Z_reference = double(as.double(n) * dim),
    c(large$control_sample_size, large$control_renewal, kept, large$keep_nodes - 1L),
    as.integer(large$keep_means), k, as.double(nodewise_defaults$effect_variance_prior),
    node_effects = if (k && !is.null(state$node_effects))
      as.double(unlist(state$node_effects[kinds], use.names = FALSE)) else double(as.double(n) * k),
    effect_variances = if (k && !is.null(state$effect_variance))
      as.double(state$effect_variance[kinds]) else rep(1, k),
    effect_scales = rep(nodewise_defaults$effect_proposal_sd, as.double(n) * k),
    effect_samples = double(as.double(S) * n * k), effect_variance_samples = double(S * k),
    as.double(large$near_cutoff), family_spec(family, state$residual_sd %||% 1, net$offset),
    as.double(net$values %||% rep(1, nrow(net$edges))),
    residual_samples = double(if (family$name == "normal") S else 0L), NAOK = FALSE))
  coefficients <- matrix(out$beta_samples, S, q, dimnames = list(NULL, labels))
  positions <- if (!large$keep_means)
    list(positions = positions_array(out$Z_samples, n, dim, S, net$names)) else
      list(position_mean = matrix(out$Z_samples[seq_len(n * dim)], n, dim,
                                  dimnames = list(net$names, NULL)))
  # The kept nodes' draws follow the mean in Z_samples.
  if (kept)
    positions$kept_positions <- array(out$Z_samples[-seq_len(n * dim)], c(kept, dim, S),
      dimnames = list(net$names[large$keep_nodes] %||% large$keep_nodes, NULL, NULL))
  c(positions, node_effect_fields(out, kinds, n, S, net$names), list(
    coefficients = coefficients, position_variance = out$variance_samples,
    loglik = out$loglik_samples,
    residual_sd = if (family$name == "normal") out$residual_samples,
    accept_positions = out$Z_accept, accept_coefficients = out$beta_accept,
    acceptance = stats::setNames(out$acceptance[c(1:3, if (k > 0L) 4L, 5:6)],
                                 c("positions", "coefficients", "ridge",
                                   if (k > 0L) "effects", "reflection", "jump")),
    node_acceptance = stats::setNames(out$node_accept, net$names),
    proposal_scales = list(positions = stats::setNames(out$z_scales, net$names),
                           coefficients = out$scales[1], ridge = out$scales[2],
                           ridge_shift = out$scales[3]),
    last_coefficients = stats::setNames(out$coefficients, labels),
    last_positions = matrix(out$Z, n, dim),
    reference_positions = matrix(out$Z_reference, n, dim),
    missing = missing, learn_variance = learn_variance,
    variance_prior = if (learn_variance) tuning$variance_prior else NULL,
    likelihood = large$likelihood,
    control_sample_size = if (large$control_sample_size > 0L) large$control_sample_size,
    control_renewal = if (large$control_sample_size > 0L) large$control_renewal,
    near_cutoff = if (large$near_cutoff > 0) large$near_cutoff))
}

# The effect draws (S x n per kind, columns named by node), the effect variances
# (S x kinds) and the last state of each, or NULLs for a fit without effects.
node_effect_fields <- function(out, kinds, n, S, node_names) {
  if (!length(kinds))
    return(list(node_effects = NULL, effect_variance = NULL))
  labels <- node_names %||% as.character(seq_len(n))
  block <- function(k, values, rows) {
    matrix(values[(k - 1) * rows * n + seq_len(rows * n)], rows, n,
           dimnames = list(NULL, labels))
  }
  list(node_effects = stats::setNames(lapply(seq_along(kinds), block,
                                             out$effect_samples, S), kinds),
       effect_variance = matrix(out$effect_variance_samples, S, length(kinds),
                                dimnames = list(NULL, kinds)),
       last_effects = stats::setNames(lapply(seq_along(kinds), function(k)
         stats::setNames(out$node_effects[(k - 1) * n + seq_len(n)], labels)), kinds),
       effect_prior = nodewise_defaults$effect_variance_prior,
       effect_proposal_scales = stats::setNames(lapply(seq_along(kinds), function(k)
         stats::setNames(out$effect_scales[(k - 1) * n + seq_len(n)], labels)), kinds))
}
