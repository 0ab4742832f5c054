# The methods of R's model generics and of the posterior, coda and loo packages on a
# fit, one chain or several alike.

# Observed dyads: every pair (ordered when directed) less the unobserved ones.
observed_dyad_count <- function(fit) {
  n <- as.double(fit$n_nodes)
  pairs <- if (isTRUE(fit$directed)) n * (n - 1) else n * (n - 1) / 2
  pairs - NROW(fit$missing)
}

nobs.korvane_fit <- function(object, ...) observed_dyad_count(object)

# Free parameters of the tie model: the coefficients, the positions less the
# d (d + 1) / 2 directions of the rigid motions that keep every distance, and the node
# effects.
tie_model_df <- function(fit) {
  d <- ncol(fit$z_init %||% fit$positions[, , 1L])
  kinds <- length(fit$node_effects)
  ncol(fit$coefficients) + fit$n_nodes * d - d * (d + 1) / 2 + kinds * fit$n_nodes
}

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

coef.korvane_fit <- function(object, ...) colMeans(object$coefficients)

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

as_draws.korvane_fit <- function(x, positions = FALSE, ...) {
  positions <- check_flag(positions, "as_draws", "positions")
  posterior::as_draws_array(fit_chain_array(x, positions))
}

# Each as_draws_*() through as_draws(), so `positions` reaches every format.
as_draws_array.korvane_fit <- function(x, positions = FALSE, ...)
  posterior::as_draws_array(posterior::as_draws(x, positions = positions))
as_draws_df.korvane_fit <- function(x, positions = FALSE, ...)
  posterior::as_draws_df(posterior::as_draws(x, positions = positions))
as_draws_matrix.korvane_fit <- function(x, positions = FALSE, ...)
  posterior::as_draws_matrix(posterior::as_draws(x, positions = positions))
as_draws_list.korvane_fit <- function(x, positions = FALSE, ...)
  posterior::as_draws_list(posterior::as_draws(x, positions = positions))
as_draws_rvars.korvane_fit <- function(x, positions = FALSE, ...)
  posterior::as_draws_rvars(posterior::as_draws(x, positions = positions))

# coda's list of chains of a single fit: its one chain.
as.mcmc.list.korvane_fit <- function(x, ...) coda::mcmc.list(as.mcmc.korvane_fit(x))

# The draws as a data frame: the scalar parameters (and the positions as z[node,dim]
# when `positions` is TRUE), each draw's chain and the sampler iteration it was kept at.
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
