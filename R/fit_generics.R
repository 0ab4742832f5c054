# The methods of R's model generics and of the posterior, coda and loo packages on a
# fit, one chain or several alike.

# Observed dyads: every pair (ordered when directed) less the unobserved ones.
observed_dyad_count <- function(fit) {
  n <- as.double(fit$n_nodes)
  pairs <- if (isTRUE(fit$directed)) n * (n - 1) else n * (n - 1) / 2
  pairs - NROW(fit$missing)
}

#' @title Model generics, posterior draws and PSIS-LOO of a korvane fit
#'
#' @description
#' The methods a fitted model answers: the log-likelihood, the number of observed dyads,
#' the coefficients and their covariance, the draws as a data frame, as any
#' \pkg{posterior} draws format or as a \pkg{coda} list of chains, and PSIS leave-one-out
#' cross-validation by the \pkg{loo} package. Each works on one chain and on several
#' (\code{korvane_multichain}) alike.
#'
#' @param object,x A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
#'   \code{\link{lpcm_mcmc}}, one chain or several.
#' @param positions \code{TRUE} to add the position draws as variables
#'   \code{z[node,dimension]} (aligned onto one frame for several chains).
#' @param row.names,optional As for \code{as.data.frame}.
#' @param r_eff Relative efficiencies of the dyads' likelihood draws for the PSIS
#'   estimates: \code{NULL} (default) estimates them over the chains with
#'   \code{loo::relative_eff()}; or one number or one per dyad.
#' @param cores Cores the loo package may use.
#' @param threads Worker threads of \code{\link{pointwise_loglik}}.
#' @param ... Passed to \code{loo::loo()} by \code{loo()}; unused otherwise.
#'
#' @details
#' \code{logLik()} gives the largest tie log-likelihood among the stored draws, a
#' stand-in for the maximised likelihood, with attributes \code{nobs} (the observed
#' dyads: every pair, ordered when directed, less the unobserved ones) and \code{df}: the
#' coefficients, the \eqn{n d} coordinates of the positions less the \eqn{d (d + 1) / 2}
#' directions of the rotations and translations that leave every distance unchanged, and
#' \eqn{n} per kind of node effect (and the residual sd of the normal family). The df
#' ignore how much the priors shrink the
#' positions and effects, so \code{AIC()} and \code{BIC()} on it are rough; the
#' predictive criteria \code{\link{waic}} and \code{loo()} suit the posterior better. The
#' attribute \code{draws} holds every draw's log-likelihood. Fits whose likelihood scored a
#' sample of the dyads (case-control, or a subsampled \code{lpm_mcmc_aligned()}) have
#' only estimates of it and are refused.
#'
#' \code{coef()} gives the posterior means of the coefficients, \code{vcov()} their
#' posterior covariance.
#'
#' \code{as.data.frame()} and the \code{as_draws} family hold the scalar parameters: the
#' coefficients, \code{position_variance} (node-wise samplers), the effect variances, the
#' tie log-likelihood \code{loglik} and, for the cluster model, \code{log_target} or
#' \code{log_posterior}: the same variables for one chain and for several, chain after
#' chain. The data frame adds each draw's \code{chain} and the sampler \code{iteration}
#' it was kept after. \code{as.mcmc.list()} of one chain is a list of its one
#' \code{\link[=as.mcmc.korvane_fit]{as.mcmc}()}. These methods are registered when the
#' posterior and coda packages are loaded.
#'
#' \code{loo()} (registered when the loo package is loaded) runs \code{loo::loo()} on the
#' draws x observed dyads matrix of \code{\link{pointwise_loglik}}, the units of
#' \code{waic()}, and returns its \code{psis_loo} object with the Pareto \eqn{k}
#' diagnostic of every dyad (\code{loo::pareto_k_table()}); \code{loo::loo_compare()}
#' compares fits of one network. It needs the exact likelihood and the position draws, as
#' \code{pointwise_loglik()} does. \code{waic()}'s estimates equal \code{loo::waic()} on
#' the same matrix.
#'
#' @return
#' \code{logLik()}: a \code{logLik} object. \code{nobs()}: a number. \code{coef()}: a
#' named vector. \code{vcov()}: a matrix. \code{as.data.frame()}: one row per draw.
#' \code{as_draws*()}: the \pkg{posterior} format asked for. \code{as.mcmc.list()}: an
#' \code{mcmc.list}. \code{loo()}: a \code{psis_loo} object.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10, chains = 1)
#' logLik(fit)
#' coef(fit)
#' head(as.data.frame(fit))
#' if (requireNamespace("posterior", quietly = TRUE))
#'   posterior::summarise_draws(posterior::as_draws_df(fit))
#' if (requireNamespace("loo", quietly = TRUE))
#'   print(suppressWarnings(loo::loo(fit)))
#'
#' @rdname logLik.korvane_fit
#' @export
nobs.korvane_fit <- function(object, ...) observed_dyad_count(object)

# Free parameters of the tie model: the coefficients, the positions less the
# d (d + 1) / 2 directions of the rigid motions that keep every distance, and the node
# effects.
tie_model_df <- function(fit) {
  d <- ncol(fit$z_init %||% fit$positions[, , 1L])
  kinds <- length(fit$node_effects)
  ncol(fit$coefficients) + fit$n_nodes * d - d * (d + 1) / 2 + kinds * fit$n_nodes +
    !is.null(fit$residual_sd)
}

#' @rdname logLik.korvane_fit
#' @export
logLik.korvane_fit <- function(object, ...) {
  fn <- "logLik"
  if (!inherits(object, "korvane_fit") || is.null(object$loglik))
    fail(fn, "object", "must be a fit of lpm_mcmc(), lpm_mcmc_aligned() or lpcm_mcmc()",
         object)
  if (identical(object$likelihood, "case-control") ||
      (inherits(object, "korvane_lpm_aligned") && !isTRUE(object$exact)))
    stop(paste("logLik(): the fit scored a sample of the dyads, so its stored",
               "log-likelihoods are estimates, not the exact values."), call. = FALSE)
  structure(max(object$loglik), df = tie_model_df(object), nobs = observed_dyad_count(object),
            draws = object$loglik, class = "logLik")
}

#' @rdname logLik.korvane_fit
#' @export
coef.korvane_fit <- function(object, ...) colMeans(object$coefficients)

#' @rdname logLik.korvane_fit
#' @export
vcov.korvane_fit <- function(object, ...) {
  if (nrow(object$coefficients) < 2L)
    fail("vcov", "object", "must hold at least two draws", nrow(object$coefficients))
  stats::cov(object$coefficients)
}

# Draws as an iterations x chains x parameters array: one chain for a single fit.
fit_chain_array <- function(x, positions = FALSE, fn = "as_draws") {
  values <- scalar_draws(x)
  if (positions) {
    if (is.null(x$positions))
      stop(sprintf(paste("%s(): the fit kept only the posterior mean of the positions",
                         "(keep_positions = \"mean\"); there are no position draws."), fn),
           call. = FALSE)
    values <- cbind(values, position_draws(x))
  }
  K <- max(1L, chain_count(x))
  array(values, c(nrow(values) %/% K, K, ncol(values)),
        dimnames = list(NULL, NULL, colnames(values)))
}

#' @rdname logLik.korvane_fit
#' @exportS3Method posterior::as_draws
as_draws.korvane_fit <- function(x, positions = FALSE, ...) {
  positions <- check_flag(positions, "as_draws", "positions")
  posterior::as_draws_array(fit_chain_array(x, positions))
}

# Each as_draws_*() through as_draws(), so `positions` reaches every format.
#' @rdname logLik.korvane_fit
#' @exportS3Method posterior::as_draws_array
as_draws_array.korvane_fit <- function(x, positions = FALSE, ...)
  posterior::as_draws_array(posterior::as_draws(x, positions = positions))
#' @rdname logLik.korvane_fit
#' @exportS3Method posterior::as_draws_df
as_draws_df.korvane_fit <- function(x, positions = FALSE, ...)
  posterior::as_draws_df(posterior::as_draws(x, positions = positions))
#' @rdname logLik.korvane_fit
#' @exportS3Method posterior::as_draws_matrix
as_draws_matrix.korvane_fit <- function(x, positions = FALSE, ...)
  posterior::as_draws_matrix(posterior::as_draws(x, positions = positions))
#' @rdname logLik.korvane_fit
#' @exportS3Method posterior::as_draws_list
as_draws_list.korvane_fit <- function(x, positions = FALSE, ...)
  posterior::as_draws_list(posterior::as_draws(x, positions = positions))
#' @rdname logLik.korvane_fit
#' @exportS3Method posterior::as_draws_rvars
as_draws_rvars.korvane_fit <- function(x, positions = FALSE, ...)
  posterior::as_draws_rvars(posterior::as_draws(x, positions = positions))

# coda's list of chains of a single fit: its one chain.
#' @rdname logLik.korvane_fit
#' @exportS3Method coda::as.mcmc.list
as.mcmc.list.korvane_fit <- function(x, ...) coda::mcmc.list(as.mcmc.korvane_fit(x))

# The draws as a data frame: the scalar parameters (and the positions as z[node,dim]
# when `positions` is TRUE), each draw's chain and the sampler iteration it was kept at.
#' @rdname logLik.korvane_fit
#' @export
as.data.frame.korvane_fit <- function(x, row.names = NULL, optional = FALSE,
                                      positions = FALSE, ...) {
  positions <- check_flag(positions, "as.data.frame", "positions")
  draws <- fit_chain_array(x, positions, "as.data.frame")
  shape <- dim(draws)
  values <- matrix(draws, shape[1L] * shape[2L], shape[3L])
  out <- as.data.frame(values, row.names = row.names, optional = optional)
  names(out) <- dimnames(draws)[[3L]]
  out$chain <- rep(seq_len(shape[2L]), each = shape[1L])
  out$iteration <- rep(x$burnin + 1L + (seq_len(shape[1L]) - 1L) * x$thin, shape[2L])
  out
}

# PSIS-LOO of the observed dyads (the units of waic()), by the loo package, with each
# dyad's relative efficiency estimated over the chains.
#' @rdname logLik.korvane_fit
#' @exportS3Method loo::loo
loo.korvane_fit <- function(x, ..., r_eff = NULL, cores = getOption("mc.cores", 1),
                            threads = default_threads()) {
  fn <- "loo"
  values <- pointwise_loglik(x, threads = threads)
  S <- nrow(values)
  if (S < 2L) fail(fn, "x", "must hold at least two draws", S)
  attr(values, "dyads") <- NULL
  chain <- x$chain %||% rep(1L, S)
  if (is.null(r_eff)) {
    r_eff <- loo::relative_eff(exp(values), chain_id = chain, cores = cores)
  } else if (!is.numeric(r_eff) || !(length(r_eff) %in% c(1L, ncol(values))) ||
             anyNA(r_eff) || any(r_eff <= 0)) {
    fail(fn, "r_eff", sprintf("must be NULL or positive relative efficiencies (1 or %d)",
                              ncol(values)), r_eff)
  }
  loo::loo(values, r_eff = r_eff, cores = cores, ...)
}
