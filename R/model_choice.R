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
  family <- fit_family(fit)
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
  covariates <- fit_covariate_matrices(fit, fn)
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
       covariates = c(as.double(unlist(covariates, use.names = FALSE)), fit$offset),
       positions = as.double(fit$positions), intercept = as.double(intercept),
       coefficients = as.double(beta), scale = as.double(scale),
       sender = as.double(sender %||% double()), receiver = as.double(receiver %||% double()),
       missing = missing, family = c(family$code, family$trials, !is.null(fit$offset)),
       tie_values = as.double(fit$tie_values %||% double()),
       residual_sd = as.double(if (family$name == "normal") fit$residual_sd else double()))
}

call_pointwise <- function(inputs, summarise) {
  .Call(C_pointwise_loglik_R, inputs$ties, inputs$masked, inputs$sizes, inputs$covariates,
        inputs$positions, inputs$intercept, inputs$coefficients, inputs$scale,
        inputs$sender, inputs$receiver, summarise, inputs$family, inputs$tie_values,
        inputs$residual_sd)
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

#' @title Pointwise dyad log-likelihoods and WAIC of a korvane fit
#'
#' @description
#' \code{pointwise_loglik()} gives every stored draw's log-likelihood term of every
#' observed dyad; \code{waic()} turns those terms into the widely applicable information
#' criterion, with its standard error, without holding the draws x dyads matrix.
#'
#' @param fit A fit of \code{\link{lpm_mcmc}} (node-wise or joint sampler),
#'   \code{\link{lpm_mcmc_aligned}} (exact likelihood) or \code{\link{lpcm_mcmc}} (both
#'   samplers), or a fit of several chains of any of them (\code{korvane_multichain}),
#'   whose pooled draws are used. Both also take a fit of \code{\link{lpm_multi}},
#'   over the observed dyads of all its networks, network after network (without
#'   position units; the attribute \code{"dyads"} then has a first column
#'   \code{network}). \code{waic()} refuses a fit with fewer than two draws or
#'   without an observed dyad (every dyad missing).
#' @param positions \code{TRUE} to add one unit per node: its position's log density
#'   under the model's position prior in each draw (see Details). Only for fits of the
#'   node-wise samplers.
#' @param threads Worker threads of the native loop (by default
#'   \code{getOption("korvane.threads")}, else 2); the results are identical for every
#'   count.
#' @param x A \code{korvane_waic} object.
#' @param digits Decimals printed.
#' @param ... Unused.
#'
#' @details
#' The term of dyad \eqn{(i, j)} in draw \eqn{s} is
#' \eqn{y_{ij} \eta_{ij} - \log(1 + e^{\eta_{ij}})} with
#' \eqn{\eta_{ij} = \beta_0 + \sum_k \beta_k x_k(i, j) + a_i + b_j - c |z_i - z_j|}:
#' the draw's intercept, covariate coefficients (covariates read through
#' \code{as.matrix()}, so matrices and covariate constructors both work; an undirected
#' dyad reads the element below the diagonal, as the samplers do), node effects (a
#' sociality effect enters as \eqn{a_i + a_j}; none when the fit has no
#' \code{node_effects}) and positions, with \eqn{c = 1} except for the joint cluster
#' sampler's distance coefficient. An undirected pair counts once, a directed one per
#' ordered pair, and dyads left out of the fit (\code{NA} or \code{missing}) are not
#' among them, exactly as in the stored \code{fit$loglik}: each row of
#' \code{pointwise_loglik()} sums to that draw's \code{loglik} up to the order of the
#' sum. The terms are computed natively, in chunks of dyads on the worker pool; each
#' dyad's value depends on nothing else, so the bits do not depend on the thread count.
#' Cost \eqn{O(S D (d + p))} for \eqn{S} draws and \eqn{D} dyads.
#'
#' \code{waic()} streams over the dyads: for each dyad, the log of the mean over the
#' draws of \eqn{e^{\ell_s}} (\eqn{\mathrm{lppd}}, with a running maximum so nothing
#' overflows or vanishes) and the variance of \eqn{\ell_s} over the draws (\eqn{p},
#' denominator \eqn{S - 1}). Then \eqn{\mathrm{elpd}_{waic} = \sum (\mathrm{lppd} - p)},
#' \eqn{p_{waic} = \sum p}, \eqn{\mathrm{waic} = -2\,\mathrm{elpd}_{waic}}, and the
#' standard errors are \eqn{\sqrt{D\,\mathrm{var}}} of the per-unit values over the
#' units (twice that of elpd for waic). Lower WAIC predicts the observed dyads better.
#' \code{print()} also counts the units whose \eqn{p} exceeds 0.4, where the estimate
#' becomes unreliable.
#'
#' With \code{positions = TRUE} each node adds a unit whose draw-\eqn{s} value is the log
#' density of its position under the model's position prior at that draw's parameters.
#' The cluster model: \eqn{\log \sum_g w_g N(z_i; \mu_g, \sigma^2_g I)}; the fits do not
#' store the mixture weights, so each \eqn{w_g} is their posterior mean given the other
#' nodes' memberships in that draw, \eqn{(n_g^{(-i)} + \alpha) / (n - 1 + G \alpha)}
#' (\eqn{\alpha} the Dirichlet prior), which integrates the weights out of the node's
#' term. The plain model: \eqn{N(z_i; \bar z, \sigma^2 I)} with the draw's position
#' variance, about the draw's centroid \eqn{\bar z}, because the stored draws are moved
#' onto a common frame and the prior's centre moved with them. Positions of the
#' node-wise samplers are in the units of the tie model (distance coefficient 1), so
#' these terms compare models of one dimension; densities in different dimensions are
#' not comparable. \code{\link{lpm_grid}} uses them to compare group counts.
#'
#' Fits that kept only the posterior mean of the positions
#' (\code{keep_positions = "mean"}), used the case-control likelihood, or scored a random
#' sample of dyads (\code{lpm_mcmc_aligned()} with \code{dyad_sample_size} below the
#' number of dyads) do not determine the exact terms and are refused.
#'
#' @return
#' \code{pointwise_loglik()}: an \eqn{S \times D} matrix, one row per stored draw (chain
#' after chain for several chains) and one column per observed dyad. Its attribute
#' \code{"dyads"} is the \eqn{D \times 2} matrix of node ids (\code{from}, \code{to}) of
#' the columns: undirected pairs \eqn{i < j} ordered by \eqn{i}, then \eqn{j}; directed
#' pairs \eqn{i \to j} ordered by the receiver \eqn{j}, then the sender \eqn{i} (the
#' column-major order of the adjacency matrix, whose rows send). Refused when
#' \eqn{S D} exceeds what one R matrix holds; \code{waic()} needs no such matrix.
#'
#' \code{waic()}: an object of class \code{korvane_waic}, a list with
#' \item{estimates}{A matrix with rows \code{elpd_waic}, \code{p_waic}, \code{waic} and
#' columns \code{estimate}, \code{se}.}
#' \item{pointwise}{A matrix with columns \code{elpd_waic} and \code{p_waic}, one row per
#' unit: the dyads in the order above, then the nodes when \code{positions = TRUE}.}
#' \item{draws, units, dyads}{The number of draws, of units and of dyad units.}
#'
#' @seealso
#' \code{\link{lpm_grid}} to compare dimensions and group counts.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, iterations = 3000, burnin = 1000, thin = 4, chains = 1)
#' ll <- pointwise_loglik(fit)
#' dim(ll)
#' all.equal(rowSums(ll), fit$loglik)
#' waic(fit)
#'
#' @name waic
NULL

#' @rdname waic
#' @export
pointwise_loglik <- function(fit, threads = default_threads()) {
  fn <- "pointwise_loglik"
  if (inherits(fit, "korvane_multi")) return(pointwise_multi(fit, fn, threads))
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

#' @rdname waic
#' @export
waic <- function(fit, positions = FALSE, threads = default_threads()) {
  fn <- "waic"
  if (inherits(fit, "korvane_multi")) {
    if (!identical(positions, FALSE))
      fail(fn, "positions", "must be FALSE for a fit of several networks", positions)
    return(waic_multi(fit, threads))
  }
  inputs <- pointwise_inputs(fit, fn)
  positions <- check_flag(positions, fn, "positions")
  use_threads(threads, fn)
  S <- inputs$sizes[3L]
  if (S < 2L) fail(fn, "fit", "must hold at least two draws", S)
  n <- inputs$sizes[1L]
  dyads <- if (fit$directed) as.double(n) * (n - 1) else as.double(n) * (n - 1) / 2
  if (dyads - nrow(inputs$missing) < 1)
    fail(fn, "fit", paste("has no observed dyad (every dyad is missing), so there is no",
                          "data to score"))
  nodes <- if (positions) unit_summaries(position_units(fit, fn))
  units <- rbind(call_pointwise(inputs, TRUE), nodes)
  waic_from_units(units[, 1L], units[, 2L], S, nrow(units) - NROW(nodes))
}

# Units whose variance over the draws exceeds this make the WAIC estimate unreliable
# (the variance term stands in for a leave-one-out correction only while it is small).
waic_unit_variance_limit <- 0.4

#' @rdname waic
#' @export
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
# over its scalar parameters (several chains), else the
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

# Arguments the grid sets in every cell itself.
grid_owned <- c("dim", "groups", "chains", "network")

#' @title Choose the latent dimension and the number of groups by WAIC
#'
#' @description
#' Fits the latent position model (one group) or the latent position cluster model
#' (several) for every latent dimension and group count of a grid, each through several
#' chains, and ranks the fits by \code{\link{waic}}, marking the one the data choose.
#'
#' @param network The network, in any form \code{\link{lpm_mcmc}} takes.
#' @param dims Distinct latent dimensions.
#' @param groups Distinct group counts; 1 is the plain model of \code{\link{lpm_mcmc}},
#'   more are \code{\link{lpcm_mcmc}} with that many groups.
#' @param chains Chains per cell (see \code{\link{korvane_multichain}}).
#' @param ... Named arguments passed on to every fit (\code{n_nodes}, \code{directed},
#'   \code{covariates}, \code{iterations}, \code{threads}, ...); the fits must keep the
#'   exact likelihood and the position draws. \code{dim} and \code{groups} are the
#'   grid's own (give \code{dims} and \code{groups}, by name since they follow
#'   \code{...}); node \code{effects} are refused when the grid has cluster cells, which
#'   have none.
#' @param keep_fits \code{TRUE} to keep every fit, in the table's order, as the
#'   attribute \code{"fits"}.
#' @param x A \code{korvane_grid} table.
#' @param digits Decimals printed.
#'
#' @details
#' \strong{Dimensions} are compared by WAIC over the observed dyads: every cell predicts
#' the same ties, so the criterion is comparable across the whole grid.
#'
#' \strong{Group counts} are compared, within the chosen dimension, by WAIC over the
#' dyads plus one unit per node, its position's log density under the fitted mixture
#' (\code{waic(fit, positions = TRUE)}): \eqn{\log \sum_g w_g N(z_i; \mu_g, \sigma^2_g
#' I)} for the cluster model and \eqn{\log N(z_i; \bar z, \sigma^2 I)} for the plain
#' one. The reason: given the positions, the tie likelihood does not depend on the
#' number of groups, so the dyads alone see the groups only through how much the
#' mixture prior shrinks the positions. On two networks of the three groups of
#' \code{validation/cluster_recovery.R} the dyads put 3 groups clearly ahead of 1 and 2
#' (elpd differences 43.6 and 27.3, standard errors 8.6 and 7.6, on the first network)
#' but could not tell 3 from 4 groups (4 ahead by 0.6 and 1.0, standard errors 0.6):
#' an extra component takes a few nodes and changes no tie probability. The mixture
#' is a model of the positions, so the position terms are where a redundant component
#' shows: with them, 3 groups were ahead by 2.8 (se 1.0) on the first network and tied
#' within 0.2 (se 0.9) on the second. On ten networks of that design
#' (\code{validation/model_choice.R}, table in the
#' README), the dyads alone would have chosen 4 groups once (4 ahead by 1.6, se 1.3),
#' while with the positions 3 groups led 4 by 2.2 to 12.2 (se 1.5 to 2.7) every time,
#' and the grid chose 3 in all ten. A position density in \eqn{d} dimensions is not
#' comparable with one in another, so these units never compare dimensions.
#'
#' \strong{The choice} is, first, the fewest dimensions whose dyad WAIC lies within one
#' standard error of the difference from the lowest (\code{waic_diff <= se_diff}), and
#' then, in that dimension, the fewest groups within one standard error of the lowest
#' WAIC over dyads and positions (\code{nodes_diff <= nodes_se_diff}). Models closer
#' than one standard error of their difference cannot be told apart by the data, and
#' the smaller one predicts as well, so it is preferred. Standard errors of
#' differences come from the per-unit values of the two fits (\eqn{2 \sqrt{N
#' \mathrm{var}(e_k - e_{best})}} over the \eqn{N} units), which are paired because all
#' fits score the same dyads and nodes.
#'
#' A choice among cells whose chains have not converged means nothing: the grid warns,
#' naming the cells, when the chosen cell or any cell within one standard error of the
#' best (at either stage) has R-hat above 1.01, and \code{print()} marks every such
#' cell with \code{!}. The grid needs at least two observed dyads.
#'
#' The cells are fitted one after another, each with the samplers' defaults unless
#' \code{...} says otherwise; \code{set.seed()} before the call makes the grid
#' reproducible. Cost: the sum of the fits, plus \eqn{O(S D)} per fit for its WAIC.
#'
#' @return
#' A data frame of class \code{korvane_grid}, one row per cell ranked by \code{waic}:
#' \item{dim, groups}{The cell.}
#' \item{waic, se}{WAIC over the dyads and its standard error.}
#' \item{waic_diff, se_diff}{The difference from the lowest WAIC and its standard error.}
#' \item{waic_nodes, nodes_diff, nodes_se_diff}{WAIC over dyads and positions, its
#' difference from the lowest in the chosen dimension and that difference's standard
#' error; \code{NA} outside the chosen dimension (and for samplers without position
#' terms, when the dyads decide the groups too).}
#' \item{p_waic}{The effective number of parameters over the dyads.}
#' \item{rhat, ess}{The largest R-hat and smallest bulk effective sample size over the
#' scalar parameters (several chains; for cluster cells the label-invariant ones:
#' coefficients, log-likelihood, log posterior and the sorted component sizes), or for
#' one chain the smallest effective sample size of the coefficients and the
#' log-likelihood (coda).}
#' \item{seconds}{Time of the cell's fit.}
#' \item{chosen}{\code{TRUE} for the choice.}
#' \item{in_band}{\code{TRUE} for the cells within one standard error of the best.}
#' \item{converged}{\code{TRUE} where R-hat is at most 1.01 (\code{FALSE} without
#' R-hat).}
#' Attributes: \code{dyads}, \code{chains} and, with \code{keep_fits}, \code{fits}.
#'
#' @seealso
#' \code{\link{waic}}, \code{\link{lpm_mcmc}}, \code{\link{lpcm_mcmc}}.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' grid <- lpm_grid(net$edges, dims = 1:2, groups = 1:2, chains = 1,
#'                  iterations = 3000, burnin = 1000, thin = 4)
#' grid
#'
#' @export
lpm_grid <- function(network, ..., dims = 1:3, groups = 1,
                     chains = getOption("korvane.chains", 4), keep_fits = FALSE) {
  fn <- "lpm_grid"
  dims <- check_grid_values(dims, fn, "dims")
  groups <- check_grid_values(groups, fn, "groups")
  chains <- check_chains(chains, fn)
  keep_fits <- check_flag(keep_fits, fn, "keep_fits")
  extra <- list(...)
  named <- names(extra) %||% rep("", length(extra))
  if (any(named == ""))
    fail(fn, "...", paste("must be named arguments of lpm_mcmc() or lpcm_mcmc(); give",
                          "'dims', 'groups' and 'chains' by name"))
  owned <- intersect(named, grid_owned)
  if (length(owned))
    fail(fn, owned[1L], sprintf(paste("is set by the grid in every cell; give the values",
                                      "to try as '%s'"),
                                switch(owned[1L], dim = "dims", owned[1L])))
  if (identical(extra$likelihood, "case-control") || identical(extra$keep_positions, "mean"))
    fail(fn, if (identical(extra$likelihood, "case-control")) "likelihood" else
      "keep_positions", "must keep the exact likelihood and the position draws for WAIC")
  if (any(groups > 1L) && !is.null(extra$effects) && !identical(extra$effects, "none"))
    fail(fn, "effects", paste("is available only with groups = 1: the cluster model has",
                              "no node effects; run the two in separate grids"))
  check_grid_dyads(network, extra, fn)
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
  grid_convergence_warning(table)
  structure(table, class = c("korvane_grid", "data.frame"),
            dyads = results[[1L]]$waic$dyads, chains = chains,
            fits = if (keep_fits) fits[ranking])
}

# WAIC needs at least two observed dyads (its standard errors a variance over them);
# the network is read as the samplers read it.
check_grid_dyads <- function(network, extra, fn) {
  directed <- check_flag(extra$directed %||% FALSE, fn, "directed")
  net <- network_with_missing(network, extra$missing, extra$n_nodes, directed, TRUE, fn)
  n <- as.double(net$n_nodes)
  dyads <- (if (directed) n * (n - 1) else n * (n - 1) / 2) - nrow(net$missing)
  if (dyads < 2)
    fail(fn, "network", sprintf(paste("must have at least two observed dyads for WAIC,",
                                      "not %.0f"), dyads))
}

# The chosen cell and the cells within one standard error of the best must have
# converged (R-hat at most rhat_limit) for the choice to mean anything; else a warning
# that names them.
grid_convergence_warning <- function(table) {
  band <- table$chosen | table$in_band
  late <- band & !is.na(table$rhat) & table$rhat > rhat_limit
  if (!any(late)) return(invisible())
  cells <- sprintf("dim %d, groups %d (R-hat %.3f)", table$dim[late], table$groups[late],
                   table$rhat[late])
  warning(sprintf(paste("lpm_grid(): the chains of %s have not converged (R-hat above",
                        "%.2f)%s; the choice among them is not reliable: run longer chains",
                        "(more iterations and burn-in) for those cells"),
                  paste(cells, collapse = "; "), rhat_limit,
                  if (any(late & table$chosen)) ", the chosen cell among them" else ""),
          call. = FALSE)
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
  # The cells the choice could not tell from the best: those within one standard
  # error at either stage.
  table$in_band <- seq_len(nrow(table)) %in% c(close, close_groups)
  table$converged <- !is.na(table$rhat) & table$rhat <= rhat_limit
  table
}

#' @rdname lpm_grid
#' @export
print.korvane_grid <- function(x, digits = 1, ...) {
  cat(sprintf(paste("Latent position models ranked by WAIC over %d observed dyads",
                    "(%d chain(s) per cell; groups 1: no clusters)\n"),
              attr(x, "dyads"), attr(x, "chains")))
  shown <- as.data.frame(unclass(x)[setdiff(names(x), c("chosen", "in_band", "converged"))])
  for (column in c("waic", "se", "waic_diff", "se_diff", "waic_nodes", "nodes_diff",
                   "nodes_se_diff", "p_waic", "seconds"))
    shown[[column]] <- round(shown[[column]], digits)
  shown$rhat <- round(shown$rhat, 3)
  shown$ess <- round(shown$ess)
  shown[[" "]] <- paste0(ifelse(x$chosen, "*", ""),
                         ifelse(!is.na(x$rhat) & x$rhat > rhat_limit, "!", ""))
  print(shown, row.names = FALSE)
  if (any(!is.na(x$rhat) & x$rhat > rhat_limit))
    cat(sprintf("! R-hat above %.2f: the cell's chains have not converged\n", rhat_limit))
  cat(paste("* the choice: the fewest dimensions within one se_diff of the lowest WAIC",
            "over the dyads,\n  then the fewest groups within one nodes_se_diff of the",
            "lowest WAIC over the dyads\n  and the nodes' positions in that dimension\n"))
  invisible(x)
}
