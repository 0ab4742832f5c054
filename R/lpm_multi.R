# Several networks in one hierarchical latent position model: argument checks, the
# networks' data laid end to end for the native sampler, several chains, and the
# result object with its methods (help page man/lpm_multi.Rd).

# Weak priors, fixed in advance: common coefficients and the means of random ones
# N(beta_prior_mean, beta_prior_sd^2); the variances of random coefficients inverse
# gamma(1, 0.1); each network's position variance inverse gamma(a, b) with the shared
# a ~ gamma(1, 0.1) and b ~ gamma(1, 1); sociality variances inverse gamma(1, 0.1).
multi_defaults <- list(iterations = 15000L, burnin = 5000L, thin = 10L,
                       variance_prior = c(shape = 1, rate = 1),
                       variance_rate_prior = c(shape = 1, rate = 1),
                       variance_shape_prior = c(shape = 1, rate = 0.1),
                       spread_prior = c(shape = 1, rate = 0.1),
                       effect_variance_prior = c(shape = 1, rate = 0.1),
                       z_proposal_sd = 0.5, block_proposal_sd = 0.1,
                       common_proposal_sd = 0.05, ridge_sd = 0.02, effect_proposal_sd = 0.5)

# Two positive finite numbers (shape, rate), or NULL when `nullable`.
check_gamma_pair <- function(value, fn, arg, nullable = FALSE) {
  if (nullable && is.null(value)) return(NULL)
  if (!is.numeric(value) || length(value) != 2L || anyNA(value) || any(!is.finite(value)) ||
      any(value <= 0))
    fail(fn, arg, sprintf("must be two positive numbers (shape, rate)%s",
                          if (nullable) " or NULL" else ""), value)
  stats::setNames(as.double(value), c("shape", "rate"))
}

# A per-network argument: NULL, or a list of K entries (NULL entries allowed).
check_per_network <- function(value, K, fn, arg) {
  if (is.null(value)) return(vector("list", K))
  if (!is.list(value) || is.data.frame(value) || length(value) != K)
    fail(fn, arg, sprintf("must be NULL or a list with one entry per network (%d)", K), value)
  value
}

# One network of the list: edges, node count, names and unobserved dyads. An element
# may be anything lpm_mcmc() takes, or a list with `edges` and `n_nodes`.
multi_network <- function(network, missing, directed, fn, k) {
  arg <- sprintf("networks[[%d]]", k)
  n_nodes <- NULL
  if (is.list(network) && !is.data.frame(network) && !inherits(network, "igraph")) {
    if (is.null(network$edges))
      fail(fn, arg, "must be a network, or a list with 'edges' and 'n_nodes'", network)
    n_nodes <- network$n_nodes
    network <- network$edges
  }
  split <- split_missing_adjacency(network, directed)
  if (!is.null(split$missing) && !is.null(missing))
    fail(fn, sprintf("missing[[%d]]", k),
         "must not be given with an adjacency matrix that holds NA entries")
  net <- as_edge_input(split$network, n_nodes, directed, fn, arg)
  if (net$n_nodes < 2L) fail(fn, arg, "must have at least two nodes", net$n_nodes)
  check_square_size(net$n_nodes, fn, "its n x n term tables must fit")
  net$missing <- split$missing %||% check_missing_dyads(missing, net$n_nodes, net$edges,
                                                        directed, fn)
  net
}

# Every network's covariates under the same names, in the same order.
multi_covariates <- function(covariates, nets, directed, fn) {
  K <- length(nets)
  if (!length(covariates)) return(replicate(K, list(), simplify = FALSE))
  if (!is.list(covariates) || length(covariates) != K ||
      !all(vapply(covariates, function(x) is.list(x) && !is_dyad_covariate(x), NA)))
    fail(fn, "covariates", sprintf(paste("must be a list with one list of covariates per",
                                         "network (%d), the same names in each"), K),
         covariates)
  out <- lapply(seq_len(K), function(k)
    check_covariates(covariates[[k]], nets[[k]]$n_nodes, fn, directed, nets[[k]]$names))
  labels <- names(out[[1L]])
  for (k in seq_len(K))
    if (!identical(names(out[[k]]), labels))
      fail(fn, "covariates", sprintf(paste("must name the same covariates for every",
                                           "network: network %d has %s, network 1 %s"), k,
                                     paste(names(out[[k]]), collapse = ", "),
                                     paste(labels, collapse = ", ")))
  out
}

lpm_multi <- function(networks, dim = 2, covariates = list(),
                      intercept = c("random", "common", "none"), random = character(),
                      directed = FALSE, effects = c("none", "sociality"),
                      position_variance = c("random", "common"), missing = NULL,
                      iterations = NULL, burnin = NULL, thin = NULL,
                      beta_prior_mean = 0, beta_prior_sd = 10,
                      spread_prior = c(shape = 1, rate = 0.1),
                      variance_prior = c(shape = 1, rate = 1),
                      variance_rate_prior = c(shape = 1, rate = 1),
                      variance_shape_prior = c(shape = 1, rate = 0.1), z_init = NULL,
                      chains = getOption("korvane.chains", 4), threads = default_threads(),
                      progress = FALSE) {
  fn <- "lpm_multi"
  if (inherits(networks, "igraph") || !is.list(networks) || is.data.frame(networks) ||
      !length(networks) || !is.null(networks$edges))
    fail(fn, "networks", "must be a non-empty list of networks", networks)
  K <- length(networks)
  chains <- check_chains(chains, fn)
  directed <- check_flag(directed, fn, "directed")
  progress <- check_flag(progress, fn, "progress")
  intercept <- check_choice(intercept, c("random", "common", "none"), fn, "intercept")
  effects <- check_choice(effects, c("none", "sociality"), fn, "effects")
  position_variance <- check_choice(position_variance, c("random", "common"), fn,
                                    "position_variance")
  dim <- check_whole(dim, fn, "dim", min = 1)
  missing <- check_per_network(missing, K, fn, "missing")
  nets <- lapply(seq_len(K), function(k) multi_network(networks[[k]], missing[[k]],
                                                       directed, fn, k))
  covariates <- multi_covariates(covariates, nets, directed, fn)
  slopes <- names(covariates[[1L]])
  if (!is.character(random) || anyNA(random) || !all(random %in% slopes) ||
      anyDuplicated(random))
    fail(fn, "random", sprintf("must name covariates among %s",
                               if (length(slopes)) paste(slopes, collapse = ", ") else "none"),
         random)
  labels <- c(if (intercept != "none") "(Intercept)", slopes)
  is_random <- c(if (intercept != "none") intercept == "random", slopes %in% random)
  schedule <- check_schedule(iterations %||% multi_defaults$iterations,
                             burnin %||% multi_defaults$burnin,
                             thin %||% multi_defaults$thin, fn)
  sizes <- vapply(nets, function(net) net$n_nodes, 0L)
  per_draw <- sum(as.double(sizes)) * dim
  if (as.double(schedule$draws) * per_draw > .Machine$integer.max ||
      sum(as.double(sizes)^2) * length(slopes) > .Machine$integer.max)
    fail(fn, "iterations", "stores more draws than an R vector can hold; raise 'thin'",
         schedule$iterations)
  priors <- list(beta_mean = check_number(beta_prior_mean, fn, "beta_prior_mean"),
                 beta_sd = check_number(beta_prior_sd, fn, "beta_prior_sd", positive = TRUE),
                 spread = check_gamma_pair(spread_prior, fn, "spread_prior"),
                 variance = check_gamma_pair(variance_prior, fn, "variance_prior"),
                 variance_rate = check_gamma_pair(variance_rate_prior, fn,
                                                  "variance_rate_prior", nullable = TRUE),
                 variance_shape = check_gamma_pair(variance_shape_prior, fn,
                                                   "variance_shape_prior", nullable = TRUE),
                 effect = multi_defaults$effect_variance_prior,
                 common_variance = position_variance == "common")
  # One variance for all networks has the fixed prior variance_prior.
  if (priors$common_variance) priors$variance_rate <- priors$variance_shape <- NULL
  z_init <- check_per_network(z_init, K, fn, "z_init")
  for (k in seq_len(K)) if (!is.null(z_init[[k]]))
    z_init[[k]] <- check_start_positions(z_init[[k]], sizes[k], dim, fn)
  use_threads(threads, fn)
  model <- list(nets = nets, covariates = covariates, labels = labels, random = is_random,
                intercept = intercept, directed = directed, dim = dim, effects = effects,
                schedule = schedule, priors = priors)
  starts <- lapply(seq_len(K), function(k)
    z_init[[k]] %||% default_positions(nets[[k]]$edges, sizes[k], dim, fn))
  fits <- if (chains == 1L) list(multi_chain(model, starts, progress)) else {
    seeds <- chain_streams(chains)
    runner <- multi_chain_runner(model, starts, seeds)
    map_chains(seq_len(chains), seeds, runner)
  }
  failed <- Filter(function(fit) inherits(fit, "error"), fits)
  if (length(failed)) stop(failed[[1L]])
  pool_multi_chains(fits, model, match.call())
}

# The function of chain k for map_chains(): its stream, dispersed starts, one run.
multi_chain_runner <- function(model, starts, seeds) {
  force(list(model, starts, seeds))
  function(k) {
    assign(".Random.seed", seeds[[k]], envir = globalenv())
    tryCatch(multi_chain(model, lapply(starts, dispersed_start, unit_scale = FALSE), FALSE),
             error = function(e) e)
  }
}

# One chain of the native sampler; the draws come back per network.
multi_chain <- function(model, starts, progress) {
  nets <- model$nets
  K <- length(nets)
  d <- model$dim
  n <- vapply(nets, function(net) net$n_nodes, 0L)
  N <- sum(n)
  q <- length(model$labels)
  p <- q - (model$intercept != "none")
  S <- model$schedule$draws
  pr <- model$priors
  with_effects <- model$effects == "sociality"
  edge_counts <- vapply(nets, function(net) nrow(net$edges), 0L)
  mask_counts <- vapply(nets, function(net) nrow(net$missing), 0L)
  column <- function(field, j) unlist(lapply(nets, function(net) net[[field]][, j] - 1L))
  blocks <- unlist(lapply(seq_len(K), function(k)
    covariate_blocks(model$covariates[[k]], n[k], FALSE, row_major = FALSE)))
  if (is.null(blocks)) blocks <- double()
  out <- with_sampler_progress(progress, .C(C_multi_lpm_wrapper,
    as.integer(c(K, d, p, model$directed, model$schedule$iterations, model$schedule$burnin,
                 model$schedule$thin, model$intercept != "none", with_effects,
                 !is.null(pr$variance_rate), !is.null(pr$variance_shape),
                 pr$common_variance)),
    as.integer(n), as.integer(c(0L, cumsum(edge_counts))),
    as.integer(column("edges", 1L)), as.integer(column("edges", 2L)),
    as.integer(c(0L, cumsum(mask_counts))),
    as.integer(column("missing", 1L)), as.integer(column("missing", 2L)),
    as.double(blocks), as.integer(model$random),
    as.double(c(0, pr$variance[1L], pr$variance_rate %||% c(1, 1), pr$beta_mean,
                pr$beta_sd, pr$spread, pr$effect, pr$variance_shape %||% c(1, 1))),
    Z = as.double(unlist(lapply(starts, as.double))), theta = double(K * q),
    hyper = c(rep(pr$beta_mean, q), rep(1, q)), variances = rep(1, K),
    rate = as.double(pr$variance[2:1]), z_scales = rep(multi_defaults$z_proposal_sd, N),
    scales = c(rep(multi_defaults$block_proposal_sd, K), rep(multi_defaults$ridge_sd, K),
               multi_defaults$common_proposal_sd, 0.5, rep(0, K)),
    node_effects = double(N), effect_variances = rep(1, K),
    effect_scales = rep(multi_defaults$effect_proposal_sd, N),
    Z_samples = double(N * d * S), theta_samples = double(S * K * q),
    hyper_samples = double(S * 2 * q), variance_samples = double(S * K),
    rate_samples = double(2 * S), loglik_samples = double(S * K),
    effect_samples = double(if (with_effects) S * N else 0),
    effect_variance_samples = double(if (with_effects) S * K else 0),
    acceptance = double(6), Z_reference = double(N * d), NAOK = FALSE))
  starts_at <- c(0L, cumsum(n))
  positions <- lapply(seq_len(K), function(k)
    positions_array(out$Z_samples[starts_at[k] * d * S + seq_len(n[k] * d * S)], n[k], d, S,
                    nets[[k]]$names))
  effects <- if (with_effects) lapply(seq_len(K), function(k) {
    m <- matrix(out$effect_samples[starts_at[k] * S + seq_len(n[k] * S)], S, n[k])
    colnames(m) <- nets[[k]]$names %||% as.character(seq_len(n[k]))
    m
  })
  list(positions = positions,
       theta = array(out$theta_samples, c(S, K, q), list(NULL, NULL, model$labels)),
       hyper_mean = matrix(out$hyper_samples[seq_len(S * q)], S, q,
                           dimnames = list(NULL, model$labels)),
       hyper_var = matrix(out$hyper_samples[S * q + seq_len(S * q)], S, q,
                          dimnames = list(NULL, model$labels)),
       position_variance = matrix(out$variance_samples, S, K),
       variance_rate = out$rate_samples[seq_len(S)],
       variance_shape = out$rate_samples[S + seq_len(S)],
       loglik = matrix(out$loglik_samples, S, K),
       node_effects = effects,
       effect_variance = if (with_effects) matrix(out$effect_variance_samples, S, K),
       acceptance = stats::setNames(out$acceptance, c("positions", "network coefficients",
                                                      "common coefficients", "ridge",
                                                      "effects", "variance shape")),
       reference = lapply(seq_len(K), function(k)
         matrix(out$Z_reference[starts_at[k] * d + seq_len(n[k] * d)], n[k], d)))
}

# The chains stacked draw after draw; each network's positions are aligned onto the
# first chain's posterior mean of that network (centred), as for single fits.
pool_multi_chains <- function(fits, model, call) {
  K <- length(model$nets)
  first <- fits[[1L]]
  positions <- lapply(seq_len(K), function(k) {
    if (length(fits) == 1L) return(first$positions[[k]])
    reference <- apply(first$positions[[k]], c(1L, 2L), mean)
    reference <- sweep(reference, 2L, colMeans(reference))
    parts <- lapply(fits, function(f) {
      z <- f$positions[[k]]
      for (s in seq_len(dim(z)[3L]))
        z[, , s] <- align_onto(matrix(z[, , s], dim(z)[1L]), reference)
      z
    })
    bind_draws(parts, 3L)
  })
  stack <- function(field) do.call(rbind, lapply(fits, function(f) as.matrix(f[[field]])))
  theta <- do.call(abind_first, lapply(fits, `[[`, "theta"))
  S <- dim(first$theta)[1L]
  shared <- shared_draws(stack("hyper_mean"), stack("hyper_var"), theta, model,
                         if (!is.null(model$priors$variance_rate)) stack("variance_rate"),
                         if (!is.null(model$priors$variance_shape)) stack("variance_shape"),
                         if (model$priors$common_variance) stack("position_variance")[, 1L])
  structure(list(
    networks = lapply(seq_len(K), function(k) {
      net <- model$nets[[k]]
      list(edges = net$edges, n_nodes = net$n_nodes, node_names = net$names,
           missing = net$missing, covariates = model$covariates[[k]])
    }),
    positions = positions, network_coefficients = theta, shared = shared,
    position_variance = stack("position_variance"), loglik = stack("loglik"),
    node_effects = if (!is.null(first$node_effects)) lapply(seq_len(K), function(k)
      do.call(rbind, lapply(fits, function(f) f$node_effects[[k]]))),
    effect_variance = if (!is.null(first$effect_variance)) stack("effect_variance"),
    chain = rep(seq_along(fits), each = S),
    acceptance = do.call(rbind, lapply(fits, `[[`, "acceptance")),
    labels = model$labels, random = stats::setNames(model$random, model$labels),
    intercept = model$intercept, directed = model$directed, dim = model$dim,
    effects = model$effects, priors = model$priors,
    iterations = model$schedule$iterations, burnin = model$schedule$burnin,
    thin = model$schedule$thin, call = call), class = "korvane_multi")
}

# S x K x q arrays bound along the draws.
abind_first <- function(...) {
  parts <- list(...)
  shape <- dim(parts[[1L]])
  out <- array(0, c(sum(vapply(parts, function(a) dim(a)[1L], 0L)), shape[2L], shape[3L]),
               list(NULL, NULL, dimnames(parts[[1L]])[[3L]]))
  at <- 0L
  for (a in parts) {
    out[at + seq_len(dim(a)[1L]), , ] <- a
    at <- at + dim(a)[1L]
  }
  out
}

# The parameters all networks share, one column each: a common coefficient's value,
# a random one's mean and standard deviation across the networks, and the rate of the
# position variances' prior and its shape, when they are learned, or the one position
# variance of all networks.
shared_draws <- function(means, variances, theta, model, rate, shape, common_variance) {
  columns <- list()
  for (j in seq_along(model$labels)) {
    label <- model$labels[j]
    if (model$random[j]) {
      columns[[paste(label, "mean")]] <- means[, j]
      columns[[paste(label, "sd")]] <- sqrt(variances[, j])
    } else {
      columns[[label]] <- theta[, 1L, j]
    }
  }
  if (!is.null(rate)) columns[["variance rate"]] <- as.vector(rate)
  if (!is.null(shape)) columns[["variance shape"]] <- as.vector(shape)
  if (!is.null(common_variance)) columns[["position variance"]] <- common_variance
  if (!length(columns)) return(matrix(0, length(means) %/% max(1L, ncol(means)), 0L))
  do.call(cbind, columns)
}

multi_network_count <- function(x) length(x$networks)
multi_chain_count <- function(x) max(x$chain)

# The scalar draws of one network: its own coefficients, position variance (unless
# all networks share one), effect variance and tie log-likelihood, named name[k].
network_draws <- function(x, k) {
  own <- x$network_coefficients[, k, x$random, drop = TRUE]
  own <- matrix(own, nrow(x$loglik), sum(x$random),
                dimnames = list(NULL, x$labels[x$random]))
  variance <- if (!isTRUE(x$priors$common_variance)) x$position_variance[, k]
  out <- cbind(own, position_variance = variance,
               effect_variance = if (!is.null(x$effect_variance)) x$effect_variance[, k],
               loglik = x$loglik[, k])
  colnames(out) <- sprintf("%s[%d]", colnames(out), k)
  out
}

# Every scalar draw: the shared parameters, then each network's, then the pooled
# log-likelihood.
multi_scalar_draws <- function(x) {
  cbind(x$shared, do.call(cbind, lapply(seq_len(multi_network_count(x)), network_draws,
                                        x = x)),
        loglik = rowSums(x$loglik))
}

# iterations x chains x parameters, as convergence_table() takes it.
multi_chain_array <- function(values, chain) {
  C <- max(chain)
  array(values, c(nrow(values) %/% C, C, ncol(values)),
        dimnames = list(NULL, NULL, colnames(values)))
}

print.korvane_multi <- function(x, ...) {
  K <- multi_network_count(x)
  n <- vapply(x$networks, `[[`, 0L, "n_nodes")
  cat(sprintf(paste("korvane latent position model of %d networks (%d to %d nodes), %s,",
                    "%d dimension(s)\n"), K, min(n), max(n),
              if (x$directed) "directed" else "undirected", x$dim))
  cat(sprintf("%d chain(s) of %d draws (iterations %d, burn-in %d, thinning %d)\n",
              multi_chain_count(x), nrow(x$loglik) %/% multi_chain_count(x), x$iterations,
              x$burnin, x$thin))
  if (ncol(x$shared)) {
    cat("Posterior means of the shared parameters:\n")
    print(round(colMeans(x$shared), 4))
  }
  invisible(x)
}

summary.korvane_multi <- function(object, ...) {
  K <- multi_network_count(object)
  table <- convergence_table(multi_chain_array(multi_scalar_draws(object), object$chain))
  interval <- function(v) c(mean(v), stats::quantile(v, c(0.025, 0.975), names = FALSE))
  per_network <- do.call(rbind, lapply(seq_len(K), function(k) {
    net <- object$networks[[k]]
    own <- lapply(which(object$random), function(j)
      interval(object$network_coefficients[, k, j]))
    names(own) <- object$labels[object$random]
    row <- c(nodes = net$n_nodes, ties = nrow(net$edges),
             unlist(lapply(names(own), function(l)
               stats::setNames(own[[l]], paste(l, c("mean", "2.5%", "97.5%"))))),
             position_variance = mean(object$position_variance[, k]),
             loglik = mean(object$loglik[, k]))
    row
  }))
  rownames(per_network) <- paste("network", seq_len(K))
  shared <- table[colnames(object$shared), , drop = FALSE]
  convergence_warnings(table)
  structure(list(networks = K, chains = multi_chain_count(object),
                 draws = nrow(object$loglik), shared = shared, per_network = per_network,
                 parameters = table, acceptance = object$acceptance,
                 random = object$random), class = "summary.korvane_multi")
}

print.summary.korvane_multi <- function(x, digits = 4, ...) {
  cat(sprintf("korvane latent position model of %d networks, %d chain(s), %d draws pooled\n\n",
              x$networks, x$chains, x$draws))
  if (nrow(x$shared)) {
    cat("Shared parameters:\n")
    print(parameter_cells(x$shared, digits), right = TRUE)
    cat("\n")
  }
  cat("Per network (posterior means and 95% intervals):\n")
  print(signif(x$per_network, digits))
  cat("\nAcceptance rates over the kept iterations:\n")
  acceptance <- x$acceptance
  rownames(acceptance) <- paste("chain", seq_len(nrow(acceptance)))
  print(round(acceptance, 3))
  invisible(x)
}

# Network k as a single-network fit: its positions and its coefficients per draw (the
# common ones included), so the single-fit methods (positions plot, fitted, pointwise
# log-likelihoods) read it as they read lpm_mcmc()'s.
network_fit <- function(x, k) {
  net <- x$networks[[k]]
  effects <- if (!is.null(x$node_effects)) list(sociality = x$node_effects[[k]])
  new_korvane_fit(list(
    positions = x$positions[[k]],
    coefficients = matrix(x$network_coefficients[, k, ], nrow(x$loglik),
                          length(x$labels), dimnames = list(NULL, x$labels)),
    position_variance = x$position_variance[, k], loglik = x$loglik[, k],
    node_effects = effects, edges = net$edges, n_nodes = net$n_nodes,
    node_names = net$node_names, missing = net$missing, covariates = net$covariates,
    intercept = x$intercept != "none", directed = x$directed, aligned = TRUE,
    sampler = "nodewise", iterations = x$iterations, burnin = x$burnin, thin = x$thin,
    z_init = matrix(0, net$n_nodes, x$dim), effects = x$effects), "korvane_lpm")
}

check_network_index <- function(network, x, fn) {
  check_whole(network, fn, "network", min = 1, max = multi_network_count(x))
}

plot.korvane_multi <- function(x, network = 1, which = c("positions", "trace"), ...) {
  k <- check_network_index(network, x, "plot")
  if (plot_choice(which) == "trace") {
    series <- cbind(x$shared, network_draws(x, k))
    chains <- multi_chain_count(x)
    old <- graphics::par(mfrow = c(ncol(series), 1L), mar = c(2.5, 5.5, 0.6, 1),
                         oma = c(0, 0, 2, 0), mgp = c(2, 0.7, 0), las = 1)
    on.exit(graphics::par(old))
    for (v in seq_len(ncol(series))) {
      graphics::matplot(matrix(series[, v], ncol = chains), type = "l", lty = 1,
                        xlab = "", ylab = "", ...)
      graphics::mtext(colnames(series)[v], side = 2, line = 4, las = 0, cex = 0.7)
    }
    graphics::title(sprintf("Trace plots: shared parameters and network %d", k), outer = TRUE)
    return(invisible(series))
  }
  fit <- network_fit(x, k)
  dots <- list(...)
  if (is.null(dots$main))
    dots$main <- sprintf("Network %d of %d\nposterior mean positions", k,
                         multi_network_count(x))
  invisible(do.call(plot_positions, c(list(fit), dots)))
}

# Posterior mean tie probabilities: one n_k x n_k matrix per network, or network
# `network`'s alone.
fitted.korvane_multi <- function(object, network = NULL, ...) {
  if (!is.null(network))
    return(fitted(network_fit(object, check_network_index(network, object, "fitted"))))
  lapply(seq_len(multi_network_count(object)), function(k) fitted(network_fit(object, k)))
}

# WAIC over the observed dyads of every network (units concatenated network after
# network).
waic_multi <- function(fit, threads) {
  use_threads(threads, "waic")
  units <- do.call(rbind, lapply(seq_len(multi_network_count(fit)), function(k)
    call_pointwise(pointwise_inputs(network_fit(fit, k), "waic"), TRUE)))
  S <- nrow(fit$loglik)
  if (S < 2L) fail("waic", "fit", "must hold at least two draws", S)
  waic_from_units(units[, 1L], units[, 2L], S)
}

# Registered as posterior::as_draws' method: a draws_array of the shared and
# per-network scalar parameters, one chain per run.
as_draws.korvane_multi <- function(x, ...) {
  posterior::as_draws_array(multi_chain_array(multi_scalar_draws(x), x$chain))
}
as_draws_array.korvane_multi <- function(x, ...) as_draws.korvane_multi(x, ...)
as_draws_df.korvane_multi <- function(x, ...) posterior::as_draws_df(as_draws.korvane_multi(x))

# ---- Example data ----

# K undirected networks of 30 to 60 nodes simulated from the model: positions
# N(0, I) in 2 dimensions, network intercepts N(0, 0.5^2), a node attribute `group`
# (two levels) whose same-group dyads gain 0.5 on the log-odds. Fixed seed, the
# caller's random stream left as it was.
simulate_multi_networks <- function(K = 20, sizes = NULL, intercept_mean = 0,
                                    intercept_sd = 0.5, coefficient = 0.5, seed = 1) {
  fn <- "simulate_multi_networks"
  K <- check_whole(K, fn, "K", min = 1)
  seed <- check_whole(seed, fn, "seed")
  intercept_mean <- check_number(intercept_mean, fn, "intercept_mean")
  intercept_sd <- check_number(intercept_sd, fn, "intercept_sd")
  if (intercept_sd < 0) fail(fn, "intercept_sd", "must not be negative", intercept_sd)
  coefficient <- check_number(coefficient, fn, "coefficient")
  if (exists(".Random.seed", envir = globalenv())) {
    caller <- get(".Random.seed", envir = globalenv())
    on.exit(assign(".Random.seed", caller, envir = globalenv()))
  } else on.exit(rm(".Random.seed", envir = globalenv()))
  set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
           sample.kind = "Rejection")
  if (is.null(sizes)) sizes <- sample(30:60, K, replace = TRUE)
  if (!is.numeric(sizes) || length(sizes) != K || anyNA(sizes) || any(sizes < 2) ||
      any(sizes != round(sizes)))
    fail(fn, "sizes", sprintf("must give K (%d) whole node counts of at least 2", K), sizes)
  intercepts <- stats::rnorm(K, intercept_mean, intercept_sd)
  networks <- lapply(seq_len(K), function(k) {
    n <- sizes[k]
    z <- matrix(stats::rnorm(2 * n), n, 2)
    group <- sample(c("a", "b"), n, replace = TRUE)
    same <- outer(group, group, `==`) * 1
    eta <- intercepts[k] + coefficient * same - as.matrix(stats::dist(z))
    y <- matrix(stats::rbinom(n * n, 1, stats::plogis(eta)), n, n)
    y[upper.tri(y, diag = TRUE)] <- 0
    list(edges = unname(which(y == 1, arr.ind = TRUE)), n_nodes = as.integer(n),
         group = group, positions = z)
  })
  list(networks = networks, intercepts = intercepts, coefficient = coefficient)
}
