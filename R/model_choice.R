# Model choice from the stored draws: pointwise dyad log-likelihoods, WAIC streamed
# over the dyads, and a grid of dimensions and group counts ranked by it (help pages
# man/pointwise_loglik.Rd and man/lpm_grid.Rd).

# The predictor of every draw split as the native routine takes it: the intercept,
# the covariate coefficients with their n x n values (read through as.matrix(), so
# matrices and covariate constructors both work), the distance scale of the joint
# cluster chain, and the node effects. Refuses fits whose draws do not determine the
# exact likelihood.
pointwise_inputs <- function(fit, fn) {
  if (!inherits(fit, "korvane_fit") || is.null(fit$loglik))
    fail(fn, "fit", "must be a fit of lpm_mcmc(), lpm_mcmc_aligned() or lpcm_mcmc()", fit)
  if (is.null(fit$positions))
    stop(sprintf(paste("%s(): the fit kept only the posterior mean of the positions",
                       "(keep_positions = \"mean\"); pointwise log-likelihoods need the",
                       "position draws."), fn), call. = FALSE)
  if (identical(fit$likelihood, "case-control"))
    stop(sprintf(paste("%s(): the fit used the case-control likelihood, which scores a",
                       "sample of the non-ties; pointwise log-likelihoods need the exact",
                       "likelihood."), fn), call. = FALSE)
  if (inherits(fit, "korvane_lpm_aligned") && !isTRUE(fit$exact))
    stop(sprintf(paste("%s(): the fit scored a random sample of dyads (dyad_sample_size",
                       "below the number of dyads); pointwise log-likelihoods need the",
                       "exact likelihood."), fn), call. = FALSE)
  n <- fit$n_nodes
  shape <- dim(fit$positions)
  S <- shape[3L]
  beta <- fit$coefficients
  scale <- double()
  if (inherits(fit, "korvane_lpcm") && !identical(fit$sampler, "nodewise")) {
    scale <- beta[, ncol(beta)]
    beta <- beta[, -ncol(beta), drop = FALSE]
  }
  intercept <- double()
  if (isTRUE(fit$intercept)) {
    intercept <- beta[, 1L]
    beta <- beta[, -1L, drop = FALSE]
  }
  covariates <- lapply(fit$covariates, function(x) {
    x <- as.matrix(x)
    storage.mode(x) <- "double"
    x
  })
  if (length(covariates) != ncol(beta) ||
      any(vapply(covariates, function(x) !identical(dim(x), c(n, n)), NA)))
    stop(sprintf("%s(): the fit's covariates do not match its coefficients.", fn),
         call. = FALSE)
  effects <- fit$node_effects
  sender <- effects$sender %||% effects$sociality
  receiver <- effects$receiver %||% effects$sociality
  for (e in list(sender, receiver))
    if (!is.null(e) && !identical(dim(e), c(S, n)))
      stop(sprintf("%s(): the fit's node effects must be %d x %d draw matrices.", fn, S, n),
           call. = FALSE)
  missing <- fit$missing
  if (is.null(missing)) missing <- matrix(integer(), 0L, 2L)
  list(ties = as.integer(fit$edges - 1L), masked = as.integer(missing - 1L),
       sizes = as.integer(c(n, shape[2L], S, length(covariates), isTRUE(fit$directed))),
       covariates = as.double(unlist(covariates, use.names = FALSE)),
       positions = as.double(fit$positions), intercept = as.double(intercept),
       coefficients = as.double(beta), scale = as.double(scale),
       sender = as.double(sender %||% double()), receiver = as.double(receiver %||% double()),
       missing = missing)
}

call_pointwise <- function(inputs, summarise) {
  .Call(C_pointwise_loglik_R, inputs$ties, inputs$masked, inputs$sizes, inputs$covariates,
        inputs$positions, inputs$intercept, inputs$coefficients, inputs$scale,
        inputs$sender, inputs$receiver, summarise)
}

# The observed dyads as (from, to) node ids in the columns' order: undirected pairs
# i < j by i then j, directed pairs i -> j by the receiver j then the sender i (the
# column-major order of the adjacency matrix, whose rows send).
observed_dyads <- function(n, directed, missing) {
  keep <- if (directed) row(diag(n)) != col(diag(n)) else lower.tri(diag(n))
  if (nrow(missing)) {
    keep[missing] <- FALSE
    if (!directed) keep[missing[, 2:1, drop = FALSE]] <- FALSE
  }
  at <- which(keep, arr.ind = TRUE)
  out <- if (directed) at[, c(1L, 2L), drop = FALSE] else at[, c(2L, 1L), drop = FALSE]
  dimnames(out) <- list(NULL, c("from", "to"))
  out
}

pointwise_loglik <- function(fit, threads = default_threads()) {
  fn <- "pointwise_loglik"
  inputs <- pointwise_inputs(fit, fn)
  use_threads(threads, fn)
  n <- inputs$sizes[1L]
  dyads <- if (fit$directed) as.double(n) * (n - 1) else as.double(n) * (n - 1) / 2
  if (inputs$sizes[3L] * (dyads - nrow(inputs$missing)) > .Machine$integer.max)
    stop(sprintf(paste("%s(): %d draws of %.0f dyads do not fit one R matrix; waic()",
                       "streams over the dyads without it."), fn, inputs$sizes[3L], dyads),
         call. = FALSE)
  values <- call_pointwise(inputs, FALSE)
  attr(values, "dyads") <- observed_dyads(n, fit$directed, inputs$missing)
  values
}

# WAIC from per-unit log mean exp (lppd) and variance (p) over the draws.
waic_from_units <- function(lppd, p, draws, dyads = length(lppd)) {
  elpd <- lppd - p
  D <- length(elpd)
  se <- function(v) sqrt(D * stats::var(v))
  estimates <- rbind(elpd_waic = c(sum(elpd), se(elpd)), p_waic = c(sum(p), se(p)),
                     waic = c(-2 * sum(elpd), 2 * se(elpd)))
  colnames(estimates) <- c("estimate", "se")
  structure(list(estimates = estimates, pointwise = cbind(elpd_waic = elpd, p_waic = p),
                 draws = draws, units = D, dyads = dyads), class = "korvane_waic")
}

# Each node's position term in every draw (S x n): the log density of z_i under the
# model's own position prior with the draw's parameters, where the positions are in
# the units of the tie model (distance coefficient 1: the node-wise samplers). The
# cluster model: the mixture sum_g w_g N(z_i; mu_g, sigma2_g I), whose weights the
# fits do not store, so each is its posterior mean given the other nodes' memberships,
# (n_g without i + alpha) / (n - 1 + G alpha): the weights integrated out of node i's
# term. The plain model: N(z_i; centre, sigma2 I) with the draw's position variance;
# the centre is the draw's centroid, since the stored draws are moved onto a common
# frame and the prior's own centre moved with them.
position_units <- function(fit, fn) {
  if (!identical(fit$sampler, "nodewise"))
    stop(sprintf(paste("%s(): position terms need a fit of the node-wise sampler, whose",
                       "positions are in the units of the distance."), fn), call. = FALSE)
  z <- fit$positions
  n <- dim(z)[1L]
  d <- dim(z)[2L]
  S <- dim(z)[3L]
  # Squared distances (n x S) of every node from centre[m, s] (d x S).
  squares_from <- function(centre) {
    total <- matrix(0, n, S)
    for (m in seq_len(d)) total <- total + sweep(matrix(z[, m, ], n, S), 2L, centre[m, ])^2
    total
  }
  normal_term <- function(squares, variance)
    sweep(sweep(squares, 2L, -2 * variance, `/`), 2L, d / 2 * log(2 * pi * variance))
  if (!inherits(fit, "korvane_lpcm"))
    return(t(normal_term(squares_from(apply(z, c(2L, 3L), mean)), fit$position_variance)))
  G <- fit$groups
  alpha <- fit$priors$dirichlet_prior
  K <- fit$memberships
  terms <- array(0, c(S, n, G))
  for (g in seq_len(G)) {
    own <- K == g
    others <- rowSums(own) - own
    centre <- matrix(fit$means[, , g], d, S, byrow = TRUE)
    terms[, , g] <- log((others + alpha) / (n - 1 + G * alpha)) +
      t(normal_term(squares_from(centre), fit$variances[, g]))
  }
  peak <- apply(terms, c(1L, 2L), max)
  peak + log(apply(exp(terms - as.vector(peak)), c(1L, 2L), sum))
}

# Per column of an S x N matrix, the log of the mean of exp() (stable) and the
# variance over the draws.
unit_summaries <- function(values) {
  peak <- apply(values, 2L, max)
  cbind(peak + log(colMeans(exp(sweep(values, 2L, peak)))), apply(values, 2L, stats::var))
}

waic <- function(fit, positions = FALSE, threads = default_threads()) {
  fn <- "waic"
  inputs <- pointwise_inputs(fit, fn)
  positions <- check_flag(positions, fn, "positions")
  use_threads(threads, fn)
  S <- inputs$sizes[3L]
  if (S < 2L) fail(fn, "fit", "must hold at least two draws", S)
  nodes <- if (positions) unit_summaries(position_units(fit, fn))
  units <- rbind(call_pointwise(inputs, TRUE), nodes)
  waic_from_units(units[, 1L], units[, 2L], S, nrow(units) - NROW(nodes))
}

# Units whose variance over the draws exceeds this make the WAIC estimate unreliable
# (the variance term stands in for a leave-one-out correction only while it is small).
waic_unit_variance_limit <- 0.4

print.korvane_waic <- function(x, digits = 1, ...) {
  nodes <- x$units - x$dyads
  cat(sprintf("WAIC over %d observed dyads%s and %d draws\n", x$units - nodes,
              if (nodes) sprintf(" and %d node positions", nodes) else "", x$draws))
  print(round(x$estimates, digits))
  high <- sum(x$pointwise[, "p_waic"] > waic_unit_variance_limit)
  if (high)
    cat(sprintf("%d of %d %s have p_waic above %.1f: the estimate may be unreliable\n",
                high, x$units, if (nodes) "units" else "dyads", waic_unit_variance_limit))
  invisible(x)
}

# ---- The grid of dimensions and group counts ----

# Convergence of a fit: the largest R-hat and the smallest bulk effective sample size
# over its scalar parameters (several chains, with the posterior package), else the
# smallest effective sample size of one chain's coefficients and log-likelihood.
convergence_summary <- function(fit) {
  if (inherits(fit, "korvane_multichain")) {
    table <- convergence_table(chain_array(fit))
    return(c(rhat = suppressWarnings(max(table[, "rhat"], na.rm = TRUE)),
             ess = suppressWarnings(min(table[, "ess_bulk"], na.rm = TRUE))))
  }
  ess <- effective_sizes(cbind(fit$coefficients, fit$loglik))
  c(rhat = NA_real_, ess = if (all(is.na(ess))) NA_real_ else min(ess, na.rm = TRUE))
}

check_grid_values <- function(values, fn, arg) {
  if (!is.numeric(values) || !length(values) || anyNA(values) || any(!is.finite(values)) ||
      any(values != round(values)) || any(values < 1) || anyDuplicated(values))
    fail(fn, arg, "must be distinct positive whole numbers", values)
  as.integer(values)
}

lpm_grid <- function(network, dims = 1:3, groups = 1, chains = getOption("korvane.chains", 4),
                     ..., keep_fits = FALSE) {
  fn <- "lpm_grid"
  dims <- check_grid_values(dims, fn, "dims")
  groups <- check_grid_values(groups, fn, "groups")
  chains <- check_chains(chains, fn)
  keep_fits <- check_flag(keep_fits, fn, "keep_fits")
  extra <- list(...)
  if (identical(extra$likelihood, "case-control") || identical(extra$keep_positions, "mean"))
    fail(fn, if (identical(extra$likelihood, "case-control")) "likelihood" else
      "keep_positions", "must keep the exact likelihood and the position draws for WAIC")
  cells <- expand.grid(groups = groups, dim = dims)[, c("dim", "groups")]
  fits <- vector("list", nrow(cells))
  results <- vector("list", nrow(cells))
  for (k in seq_len(nrow(cells))) {
    started <- proc.time()[["elapsed"]]
    args <- c(list(network, dim = cells$dim[k], chains = chains), extra)
    fit <- if (cells$groups[k] == 1L) do.call(lpm_mcmc, args) else
      do.call(lpcm_mcmc, c(args, groups = cells$groups[k]))
    seconds <- proc.time()[["elapsed"]] - started
    results[[k]] <- list(waic = waic(fit, positions = identical(fit$sampler, "nodewise")),
                         convergence = convergence_summary(fit), seconds = seconds)
    if (keep_fits) fits[[k]] <- fit
  }
  table <- grid_table(cells, results)
  ranking <- order(table$waic)
  table <- table[ranking, , drop = FALSE]
  rownames(table) <- NULL
  structure(table, class = c("korvane_grid", "data.frame"),
            dyads = results[[1L]]$waic$dyads, chains = chains,
            fits = if (keep_fits) fits[ranking])
}

# Differences of per-unit elpd columns from the best one among `among`, on the WAIC
# scale, with the standard error of each difference over the units.
waic_differences <- function(elpd, among = seq_len(ncol(elpd))) {
  diff <- se <- rep(NA_real_, ncol(elpd))
  totals <- colSums(elpd)
  best <- among[which.max(totals[among])]
  for (k in among) {
    diff[k] <- -2 * (totals[k] - totals[best])
    se[k] <- 2 * sqrt(nrow(elpd) * stats::var(elpd[, k] - elpd[, best]))
  }
  list(diff = diff, se = se)
}

# The grid's table in cell order, with the choice. Dimensions are compared by the
# dyads alone (a position density in d dimensions is not comparable with one in
# another); within the chosen dimension, group counts are compared over the dyads and
# the nodes' positions, where the mixture's fit shows. Each time the choice is the
# smallest value within one standard error of the difference from the best: closer
# cells cannot be told apart by the data, and the smaller model predicts as well.
grid_table <- function(cells, results) {
  D <- results[[1L]]$waic$dyads
  elpd <- vapply(results, function(r) r$waic$pointwise[seq_len(D), "elpd_waic"], numeric(D))
  elpd <- matrix(elpd, ncol = nrow(cells))
  dyads <- waic_differences(elpd)
  table <- data.frame(
    dim = cells$dim, groups = cells$groups, waic = -2 * colSums(elpd),
    se = 2 * sqrt(D * apply(elpd, 2L, stats::var)), waic_diff = dyads$diff,
    se_diff = dyads$se, waic_nodes = NA_real_, nodes_diff = NA_real_,
    nodes_se_diff = NA_real_,
    p_waic = colSums(matrix(vapply(results, function(r)
      r$waic$pointwise[seq_len(D), "p_waic"], numeric(D)), ncol = nrow(cells))),
    rhat = vapply(results, function(r) r$convergence[["rhat"]], 0),
    ess = vapply(results, function(r) r$convergence[["ess"]], 0),
    seconds = vapply(results, `[[`, 0, "seconds"))
  close <- which(table$waic_diff <= table$se_diff)
  dim <- min(table$dim[close])
  in_dim <- which(table$dim == dim)
  complete <- all(vapply(results[in_dim], function(r) r$waic$units > D, NA))
  if (complete) {
    units <- results[[in_dim[1L]]]$waic$units
    nodes <- matrix(0, units, nrow(cells))
    for (k in in_dim) nodes[, k] <- results[[k]]$waic$pointwise[, "elpd_waic"]
    within <- waic_differences(nodes, in_dim)
    table$waic_nodes[in_dim] <- -2 * colSums(nodes)[in_dim]
    table$nodes_diff <- within$diff
    table$nodes_se_diff <- within$se
    close_groups <- in_dim[within$diff[in_dim] <= within$se[in_dim]]
  } else {
    close_groups <- intersect(in_dim, close)
  }
  table$chosen <- seq_len(nrow(table)) ==
    close_groups[which.min(table$groups[close_groups])]
  table
}

print.korvane_grid <- function(x, digits = 1, ...) {
  cat(sprintf(paste("Latent position models ranked by WAIC over %d observed dyads",
                    "(%d chain(s) per cell; groups 1: no clusters)\n"),
              attr(x, "dyads"), attr(x, "chains")))
  shown <- as.data.frame(unclass(x)[setdiff(names(x), "chosen")])
  for (column in c("waic", "se", "waic_diff", "se_diff", "waic_nodes", "nodes_diff",
                   "nodes_se_diff", "p_waic", "seconds"))
    shown[[column]] <- round(shown[[column]], digits)
  shown$rhat <- round(shown$rhat, 3)
  shown$ess <- round(shown$ess)
  shown[[" "]] <- ifelse(x$chosen, "*", "")
  print(shown, row.names = FALSE)
  cat(paste("* the choice: the fewest dimensions within one se_diff of the lowest WAIC",
            "over the dyads,\n  then the fewest groups within one nodes_se_diff of the",
            "lowest WAIC over the dyads\n  and the nodes' positions in that dimension\n"))
  invisible(x)
}
