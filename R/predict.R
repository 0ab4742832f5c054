# Posterior predictions of dyads: each draw's linear predictor and the response mean it
# gives, for the observed dyads or any others, with the fit's or new covariate values.

# What prediction and simulation need of a response family: the inverse link from the
# linear predictor to the dyad's mean, and a draw of one response per mean given the
# fit and the stored draw s (where a family keeps more parameters, such as a residual
# variance or the trials per dyad), from the family's functions in R/families.R.
predictive_family <- function(fit, fn) {
  info <- fit_family(fit)
  if (!info$name %in% names(family_codes))
    stop(sprintf("%s(): fits of the \"%s\" family have no predictive distribution.",
                 fn, info$name), call. = FALSE)
  sd_of <- function(s) if (is.null(fit$residual_sd)) 1 else fit$residual_sd[s]
  list(name = info$name, mean = function(eta) family_mean(info, eta),
       draw = function(mean, fit, s) family_draw(info, mean, sd_of(s)))
}

# The fit, checked for what predictions read: draws of the positions.
check_predictive_fit <- function(fit, fn, arg = "object") {
  if (!inherits(fit, "korvane_fit") || is.null(fit$coefficients))
    fail(fn, arg, "must be a fit of lpm_mcmc(), lpm_mcmc_aligned() or lpcm_mcmc()", fit)
  if (is.null(fit$positions))
    stop(sprintf(paste("%s(): the fit kept only the posterior mean of the positions",
                       "(keep_positions = \"mean\"), not the draws that predictions",
                       "average over."), fn), call. = FALSE)
  predictive_family(fit, fn)
}

# Stored draws to use: all of them, or the given 1-based indices.
check_draw_indices <- function(draws, S, fn) {
  if (is.null(draws)) return(seq_len(S))
  if (!is.numeric(draws) || !length(draws) || anyNA(draws) || any(draws != round(draws)) ||
      any(draws < 1) || any(draws > S))
    fail(fn, "draws", sprintf("must be indices of stored draws, between 1 and %d", S), draws)
  as.integer(draws)
}

# Dyads as a two-column integer matrix of node ids: numbers in 1..n, or node names of
# the fit. No dyad pairs a node with itself.
check_new_dyads <- function(newdata, fit, fn) {
  n <- fit$n_nodes
  if (is.data.frame(newdata)) newdata <- as.matrix(newdata)
  if (is.matrix(newdata) && is.character(newdata) && ncol(newdata) == 2L) {
    labels <- node_labels(fit)
    ids <- match(newdata, labels)
    if (anyNA(ids))
      fail(fn, "newdata", sprintf("names node \"%s\", which the fit does not have",
                                  newdata[which(is.na(ids))[1L]]))
    newdata <- matrix(ids, ncol = 2L)
  }
  dyads <- check_edge_list(newdata, n, fn, "newdata")
  if (any(dyads[, 1L] == dyads[, 2L]))
    fail(fn, "newdata", sprintf("must not pair a node with itself (row %d)",
                                which(dyads[, 1L] == dyads[, 2L])[1L]))
  dimnames(dyads) <- list(NULL, c("from", "to"))
  dyads
}

# Where each dyad's predictor is read: the row sends. An undirected dyad is read below
# the diagonal (row = the larger node), where the likelihood reads it.
predictor_cells <- function(dyads, directed) {
  if (directed) return(dyads)
  cbind(pmax(dyads[, 1L], dyads[, 2L]), pmin(dyads[, 1L], dyads[, 2L]))
}

# The values (D x K) that the coefficients multiply at the dyads: the intercept's ones
# and every covariate, the fit's own or the new `covariates`.
dyad_term_values <- function(fit, cells, covariates, fn) {
  D <- nrow(cells)
  own <- fit$covariates
  given <- new_covariate_values(covariates, fit, cells, fn)
  terms <- coefficient_terms(fit, fn)
  offset <- length(terms) - length(own)
  values <- matrix(0, D, length(terms))
  for (k in seq_along(terms)) {
    user <- k - offset
    values[, k] <- if (user >= 1L && !is.null(given[[user]])) given[[user]] else
      if (length(terms[[k]]) == 1L) rep(terms[[k]], D) else terms[[k]][cells]
  }
  values
}

# New covariate values as a list with one entry per covariate of the fit (NULL: keep
# the fit's), each the values at the D dyads `cells`. `covariates` takes the samplers' forms (an n x
# n matrix, a dyad covariate, or a list of them) and also plain vectors of one value per
# dyad or a data frame of them; a named list may give a subset, matched by name.
new_covariate_values <- function(covariates, fit, cells, fn) {
  D <- nrow(cells)
  own <- fit$covariates
  q <- length(own)
  if (is.null(covariates)) return(vector("list", q))
  if (is.data.frame(covariates)) covariates <- as.list(covariates)
  if (is.matrix(covariates) || is_dyad_covariate(covariates) ||
      (is.numeric(covariates) && is.null(dim(covariates)))) covariates <- list(covariates)
  if (!is.list(covariates))
    fail(fn, "covariates", paste("must be a list of new covariate values: n x n matrices,",
                                 "dyad covariates or one value per dyad"), covariates)
  if (!q && length(covariates))
    fail(fn, "covariates", "must be empty: the fit has no covariates", covariates)
  labels <- names(covariates)
  if (is.null(labels) || all(labels == "")) {
    if (length(covariates) != q)
      fail(fn, "covariates", sprintf("must give all %d covariate(s) of the fit (%s) when unnamed",
                                     q, paste(names(own), collapse = ", ")), covariates)
    at <- seq_len(q)
  } else {
    at <- match(labels, names(own))
    if (anyNA(at))
      fail(fn, "covariates", sprintf("names \"%s\", which is not a covariate of the fit (%s)",
                                     labels[which(is.na(at))[1L]],
                                     paste(names(own), collapse = ", ")))
  }
  out <- vector("list", q)
  n <- fit$n_nodes
  for (k in seq_along(covariates)) {
    x <- covariates[[k]]
    arg <- sprintf("covariates[[%d]]", k)
    if (is_dyad_covariate(x)) {
      x <- as.matrix(resolve_dyad_covariate(x, n, fit$directed, fit$node_names, fn, arg))
    } else if (is.matrix(x)) {
      if (!is.numeric(x) || nrow(x) != n || ncol(x) != n)
        fail(fn, arg, sprintf("must be a %d x %d numeric matrix", n, n), x)
    } else if (!is.numeric(x) || length(x) != D) {
      fail(fn, arg, sprintf(paste("must be an n x n matrix, a dyad covariate or %d",
                                  "numbers (one per dyad)"), D), x)
    }
    if (anyNA(x) || any(!is.finite(x)))
      fail(fn, arg, "must not contain NA, NaN or infinite values")
    if (is.matrix(x) && !isTRUE(fit$directed))
      x <- symmetric_covariate(x, fn, arg, names(own)[at[k]])
    out[[at[k]]] <- if (is.matrix(x)) as.double(x[cells]) else as.double(x)
  }
  out
}

# Linear predictors (S x D) of dyads `cells` (rows send) in draws `draws`, term values
# `values` (D x K): coefficients times terms, plus the node effects, minus the distance
# (times the joint cluster chain's scale). Dyads are taken in chunks so that no
# temporary array of positions grows past about 2^22 numbers.
dyad_predictor <- function(fit, cells, values, draws) {
  beta <- fit$coefficients[draws, , drop = FALSE]
  scale <- rep(1, length(draws))
  if (inherits(fit, "korvane_lpcm") && !identical(fit$sampler, "nodewise")) {
    scale <- beta[, ncol(beta)]
    beta <- beta[, -ncol(beta), drop = FALSE]
  }
  S <- length(draws)
  D <- nrow(cells)
  d <- dim(fit$positions)[2L]
  effects <- fit$node_effects
  sender <- effects$sender %||% effects$sociality
  receiver <- effects$receiver %||% effects$sociality
  eta <- matrix(0, S, D)
  chunk <- max(1L, (2^22) %/% (S * d))
  for (first in seq(1L, D, by = chunk)) {
    at <- first:min(D, first + chunk - 1L)
    from <- cells[at, 1L]
    to <- cells[at, 2L]
    squares <- 0
    for (m in seq_len(d)) {
      gap <- fit$positions[from, m, draws, drop = FALSE] -
        fit$positions[to, m, draws, drop = FALSE]
      squares <- squares + matrix(gap, length(at), S)^2
    }
    part <- if (ncol(beta)) beta %*% t(values[at, , drop = FALSE]) else 0
    part <- part - scale * t(sqrt(squares))
    if (!is.null(sender))
      part <- part + sender[draws, from, drop = FALSE] + receiver[draws, to, drop = FALSE]
    if (!is.null(fit$offset))
      part <- part + rep(fit$offset[cbind(from, to)], each = S)
    eta[, at] <- part
  }
  eta
}

#' @title Posterior predictions of dyads from a korvane fit
#'
#' @description
#' Each stored draw's linear predictor, or the tie probability it gives, for the observed
#' dyads or any others, with the fit's covariate values or new ones; summarised over the
#' draws or returned draw by draw.
#'
#' @param object A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
#'   \code{\link{lpcm_mcmc}}, one chain or several, that kept its position draws.
#' @param newdata The dyads: a two-column matrix (or data frame) of node ids
#'   \code{1..n_nodes}, or of node names when the network has them, each row a dyad
#'   (sender, receiver when directed). \code{NULL} (default): the observed dyads, in the
#'   order of the columns of \code{\link{pointwise_loglik}} (the unobserved dyads of
#'   \code{missing} left out).
#' @param covariates New covariate values for those dyads, \code{NULL} (default) for the
#'   fit's. A list like the samplers' \code{covariates} whose entries are \code{n x n}
#'   matrices, dyad covariates (\code{\link{dyad_same}} and the like, e.g. built from a
#'   new node attribute) or numeric vectors holding one value per row of
#'   \code{newdata}; a data frame of such columns also works. Named entries are matched
#'   to the fit's covariate names and may give only some of them (the others keep the
#'   fit's values); unnamed ones must give all, in order.
#' @param type \code{"link"} (default): the linear predictor (the log-odds of a tie,
#'   the log mean of a count, the mean of a normal weight; with the fit's offset);
#'   \code{"response"}: the mean of the dyad's value under the fit's family (the tie
#'   probability of binary ties).
#' @param summary \code{TRUE} (default) for the posterior mean, standard deviation and
#'   quantiles of every dyad; \code{FALSE} for the draws x dyads matrix.
#' @param probs Probabilities of the quantiles of the summary.
#' @param draws Indices of the stored draws to use (default all; pooled chain after
#'   chain for several chains).
#' @param ... Unused.
#'
#' @details
#' The linear predictor of dyad \eqn{(i, j)} in draw \eqn{s} is
#' \eqn{\beta_0 + \sum_k \beta_k x_k(i, j) + a_i + b_j - c\,|z_i - z_j|}: intercept,
#' covariates, node effects (a sociality effect enters as \eqn{a_i + a_j}), and the
#' distance between the positions, with \eqn{c = 1} except for the distance coefficient
#' of the joint cluster sampler. An undirected dyad reads its covariate values below the
#' diagonal (at \code{[max(i, j), min(i, j)]}), where the likelihood reads them, so
#' either order of its two nodes gives the same prediction.
#'
#' On the observed dyads, \code{type = "response"} equals
#' \code{\link[=fitted.korvane_fit]{fitted}()} at those cells, and the per-draw links
#' reproduce the stored tie log-likelihood of each draw. Dyads held out of the fit
#' through \code{missing} are predicted like any other dyad. The work is
#' \eqn{O(S D (p + d))} for \eqn{S} draws and \eqn{D} dyads; the per-draw matrix holds
#' \eqn{S D} numbers.
#'
#' @return
#' With \code{summary = TRUE}, a data frame with one row per dyad: \code{from},
#' \code{to} (node names when the network has them), \code{mean}, \code{sd} and one column
#' per quantile (\code{"2.5\%"}, \code{"97.5\%"}). With \code{summary = FALSE}, a
#' draws x dyads matrix whose attribute \code{"dyads"} holds the dyads' node ids.
#'
#' @seealso
#' \code{\link[=simulate.korvane_fit]{simulate}}, \code{\link{ppc}},
#' \code{\link[=fitted.korvane_fit]{fitted}}.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, covariates = list(faction = dyad_same(net$factions)),
#'                 iterations = 1100, burnin = 100, thin = 10, chains = 1)
#' # Two dyads, as observed and as if the two members were in one faction.
#' dyads <- rbind(c(1, 34), c(3, 33))
#' predict(fit, dyads, type = "response")
#' predict(fit, dyads, covariates = list(faction = c(1, 1)), type = "response")
#'
#' @export
predict.korvane_fit <- function(object, newdata = NULL, covariates = NULL,
                                type = c("link", "response"), summary = TRUE,
                                probs = c(0.025, 0.975), draws = NULL, ...) {
  fn <- "predict"
  family <- check_predictive_fit(object, fn)
  type <- check_choice(type, c("link", "response"), fn, "type")
  summary <- check_flag(summary, fn, "summary")
  if (!is.numeric(probs) || !length(probs) || anyNA(probs) || any(probs < 0 | probs > 1))
    fail(fn, "probs", "must be probabilities between 0 and 1", probs)
  S <- dim(object$positions)[3L]
  draws <- check_draw_indices(draws, S, fn)
  dyads <- if (is.null(newdata)) {
    missing <- object$missing
    if (is.null(missing)) missing <- matrix(integer(), 0L, 2L)
    observed_dyads(object$n_nodes, object$directed, missing)
  } else {
    check_new_dyads(newdata, object, fn)
  }
  cells <- predictor_cells(dyads, object$directed)
  values <- dyad_term_values(object, cells, covariates, fn)
  eta <- dyad_predictor(object, cells, values, draws)
  if (type == "response") eta[] <- family$mean(eta)
  if (!summary) {
    attr(eta, "dyads") <- dyads
    return(eta)
  }
  quantiles <- if (nrow(eta) && ncol(eta))
    t(apply(eta, 2L, stats::quantile, probs = probs, names = FALSE)) else
    matrix(NA_real_, ncol(eta), length(probs))
  quantiles <- matrix(quantiles, ncol(eta))
  colnames(quantiles) <- paste0(format(100 * probs, trim = TRUE), "%")
  labels <- node_labels(object)
  out <- data.frame(from = dyads[, 1L], to = dyads[, 2L], mean = colMeans(eta),
                    sd = if (nrow(eta) > 1L) apply(eta, 2L, stats::sd) else NA_real_,
                    quantiles, check.names = FALSE)
  if (!is.null(object$node_names)) {
    out$from <- labels[out$from]
    out$to <- labels[out$to]
  }
  out
}
