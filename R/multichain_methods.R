# Methods of a multi-chain fit: convergence diagnostics over the chains (posterior's
# R-hat and effective sample sizes), trace plots with one colour per chain, and the
# draws for coda and posterior. Positions, fitted(), relabel_draws() and the
# pictures of positions read the pooled, aligned draws the fit holds like one chain.

chain_count <- function(x) length(x$chains)

# The scalar draws, one column per parameter, chain after chain. The cluster model
# adds its component sizes sorted from the largest, which no relabelling changes.
scalar_draws <- function(x) {
  cbind(x$coefficients, position_variance = x$position_variance, effect_variance_draws(x),
        residual_sd = x$residual_sd,
        loglik = x$loglik,
        log_target = x$log_target, log_posterior = x$log_posterior,
        sorted_component_sizes(x))
}

sorted_component_sizes <- function(x) {
  G <- x$groups
  if (is.null(x$memberships) || is.null(G) || G < 2L) return(NULL)
  sizes <- t(apply(x$memberships, 1L, function(k) sort(tabulate(k, G), decreasing = TRUE)))
  sizes <- matrix(as.double(sizes), nrow(x$memberships), G)
  colnames(sizes) <- sprintf("size[%d]", seq_len(G))
  sizes
}

# The aligned positions as columns z[node,dimension], chain after chain.
position_draws <- function(x) {
  shape <- dim(x$positions)
  values <- matrix(aperm(x$positions, c(3L, 1L, 2L)), shape[3L], shape[1L] * shape[2L])
  colnames(values) <- sprintf("z[%s,%d]", rep(node_labels(x), shape[2L]),
                              rep(seq_len(shape[2L]), each = shape[1L]))
  values
}

# Draws as an iterations x chains x parameters array.
chain_array <- function(x, positions = FALSE) {
  values <- scalar_draws(x)
  if (positions) values <- cbind(values, position_draws(x))
  K <- chain_count(x)
  array(values, c(nrow(values) %/% K, K, ncol(values)),
        dimnames = list(NULL, NULL, colnames(values)))
}

# Posterior summaries of the pooled draws with R-hat (rank-normalised, split) and
# bulk and tail effective sample sizes over the chains, by the posterior package.
convergence_table <- function(draws) {
  summaries <- t(apply(draws, 3L, function(v) c(mean(v), stats::sd(v),
    stats::quantile(v, c(0.025, 0.5, 0.975), names = FALSE))))
  diagnostics <- t(apply(draws, 3L, function(v) c(posterior::rhat(v), posterior::ess_bulk(v),
                                                  posterior::ess_tail(v))))
  table <- cbind(matrix(summaries, ncol = 5L), matrix(diagnostics, ncol = 3L))
  dimnames(table) <- list(dimnames(draws)[[3L]],
                          c("mean", "sd", "2.5%", "50%", "97.5%", "rhat", "ess_bulk",
                            "ess_tail"))
  table
}

# Chains agree when R-hat is at most 1.01, and estimates are stable with at least 100
# effective draws (bulk and tail).
rhat_limit <- 1.01
ess_limit <- 100

convergence_warnings <- function(table) {
  high <- rownames(table)[!is.na(table[, "rhat"]) & table[, "rhat"] > rhat_limit]
  if (length(high))
    warning(sprintf(paste("R-hat above %.2f for %s: the chains have not settled on one",
                          "distribution; run longer chains (more iterations and burn-in)",
                          "and compare them with plot(fit, \"trace\")"),
                    rhat_limit, paste(high, collapse = ", ")), call. = FALSE)
  low_ess <- pmin(table[, "ess_bulk"], table[, "ess_tail"])
  low <- rownames(table)[!is.na(low_ess) & low_ess < ess_limit]
  if (length(low))
    warning(sprintf(paste("bulk or tail effective sample size below %d for %s: the",
                          "estimates are unstable; run longer chains"),
                    ess_limit, paste(low, collapse = ", ")), call. = FALSE)
}

#' @title Several chains of a sampler and their convergence diagnostics
#'
#' @description
#' \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} and \code{\link{lpcm_mcmc}}
#' run \code{chains} chains (by default \code{getOption("korvane.chains", 4)}) and
#' return them pooled in one fit whose class is \code{"korvane_multichain"} followed by
#' the classes of a single fit. \code{summary()} reports
#' every parameter's posterior with the rank-normalised split R-hat and the bulk and
#' tail effective sample sizes over the chains (Vehtari et al. 2021), computed by the
#' posterior package's \code{rhat()}, \code{ess_bulk()} and \code{ess_tail()}, and warns
#' when an R-hat exceeds 1.01 or an effective sample size falls below 100.
#'
#' @param x,object A fit with several chains, or its summary.
#' @param digits Significant digits of the parameter table.
#' @param which \code{"positions"} (the posterior mean of the pooled positions, as for
#'   one chain: see \code{\link{plot.korvane_fit}}) or \code{"trace"} (one panel per
#'   parameter, one colour per chain; \code{col} gives the chains' colours).
#' @param positions If \code{TRUE}, the aligned positions join the draws as
#'   \code{z[node,dimension]}.
#' @param ... Passed on to the plot; unused otherwise.
#'
#' @details
#' \emph{Random streams.} The sampler draws one integer from the caller's generator
#' (which advances by that draw) and seeds the L'Ecuyer-CMRG generator with it; chain
#' \eqn{k} runs on the \eqn{k}-th stream after it (\code{parallel::nextRNGStream()}),
#' with the caller's normal and sample kinds. The caller's generator kind and state are
#' restored afterwards. The chains are therefore the same for the same
#' \code{set.seed()} whether they run one after another or on other cores or machines.
#'
#' \emph{Where the chains run.} When the future package is installed each chain runs
#' as a future under the user's \code{future::plan()}: one after another when no plan
#' is set, on local cores with \code{plan(multisession)}, on other machines with
#' \code{plan(cluster, workers = ...)} or through a scheduler back end. Without it they
#' run one after another. The first chain that fails (an error, an interrupt, a time
#' limit) stops the call: no further chain starts, running ones are cancelled, and the
#' error (class \code{"korvane_chains_stopped"}) names the chain and the reason, and
#' carries the completed chains in its field \code{fits}. A sampler with a
#' \code{threads} argument left unset divides its thread budget among the chains that
#' run at once, so that the two never oversubscribe the machine.
#'
#' \emph{Starts.} Each chain starts from the default start (or \code{z_init}) with every
#' coordinate moved by a normal step whose standard deviation is half the start's
#' spread (the root mean square distance of the positions from their centroid), drawn
#' from the chain's own stream; the other starting values are the sampler's defaults
#' or those given.
#'
#' \emph{Pooling.} Positions are identified only up to rotation, reflection and
#' translation. Before the chains are pooled, every draw of every chain is
#' Procrustes-aligned (\code{\link{procrustes_align}}) onto one reference, the first
#' chain's posterior mean positions centred on the origin; the cluster model's component
#' means follow the map of their draw. The fit holds the pooled draws in the single
#' fit's fields (chain after chain; the node effects' draw matrices too, which need no
#' alignment), with \code{chain} (the chain of every draw),
#' \code{chains} (per chain its start, its last state and its acceptance and proposal
#' scales) and \code{common_reference}. \code{fitted()}, \code{plot()},
#' \code{\link{relabel_draws}} and the membership probabilities of \code{summary()} read
#' the pooled draws.
#'
#' \code{as.mcmc.list()} (registered when coda is loaded) gives one \code{mcmc} per
#' chain, and \code{as.mcmc()} the same list; \code{as_draws()} (registered when
#' posterior is loaded, so \code{posterior::as_draws_array()} and the bayesplot
#' functions take a fit directly) gives a \code{draws_array}. Their parameters are the
#' coefficients, the learned position variance (\code{position_variance}), the node
#' effect variances (\code{sociality_variance}, or \code{sender_variance} and
#' \code{receiver_variance}), the tie
#' log-likelihood (\code{loglik}) and the cluster model's log target or log posterior
#' (\code{log_target}, \code{log_posterior}), whichever the fit stores.
#'
#' @return
#' \code{summary()} returns an object of class \code{summary.korvane_multichain}, a list
#' with \code{kind}, \code{chains} and \code{draws} (per chain); \code{parameters}, per
#' parameter the pooled mean, standard deviation, 2.5\%, 50\% and 97.5\% quantiles,
#' \code{rhat}, \code{ess_bulk} and \code{ess_tail}; \code{coefficients}, its rows of the
#' coefficients; \code{effect_variance},
#' its rows of the node effect variances (\code{NULL} without effects);
#' \code{acceptance}, per chain the acceptance rates over the kept iterations;
#' \code{covariates}, as for a single fit (\code{\link{summary.korvane_fit}}); and for the
#' cluster model
#' \code{membership} and \code{component_sizes}. \code{plot(x, "trace")} returns the
#' draws (iterations x chains x parameters) invisibly.
#'
#' @references
#' Vehtari, A., Gelman, A., Simpson, D., Carpenter, B. and Buerkner, P.-C. (2021).
#' Rank-normalization, folding, and localization: an improved R-hat for assessing
#' convergence of MCMC. \emph{Bayesian Analysis} 16, 667--718.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10, chains = 2)
#' fit
#' suppressWarnings(summary(fit))
#' \donttest{
#' if (requireNamespace("future.apply", quietly = TRUE)) {
#'   old <- future::plan(future::multisession, workers = 2)
#'   set.seed(1)
#'   same <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10, chains = 2)
#'   future::plan(old)
#'   identical(same$loglik, fit$loglik)
#' }
#' }
#'
#' @name korvane_multichain
NULL

#' @rdname korvane_multichain
#' @export
print.korvane_multichain <- function(x, ...) {
  NextMethod()
  K <- chain_count(x)
  cat(sprintf("Pooled from %d chains of %d draws, positions aligned onto one reference\n",
              K, length(x$loglik) %/% K))
  table <- convergence_table(chain_array(x))
  # A statistic posterior cannot estimate (too few draws) reads NA, never Inf.
  worst <- function(f, column) {
    v <- table[, column]
    if (all(is.na(v))) NA_real_ else f(v, na.rm = TRUE)
  }
  if (!all(is.na(table[, "rhat"])))
    cat(sprintf("Largest R-hat %.3f, smallest bulk ESS %.0f, smallest tail ESS %.0f\n",
                worst(max, "rhat"), worst(min, "ess_bulk"), worst(min, "ess_tail")))
  invisible(x)
}

#' @rdname korvane_multichain
#' @export
summary.korvane_multichain <- function(object, ...) {
  K <- chain_count(object)
  acceptance <- t(vapply(seq_len(K), function(k) {
    kept <- object$chain == k
    c(positions = kept_acceptance(object$accept_positions[kept]),
      coefficients = kept_acceptance(object$accept_coefficients[kept]))
  }, numeric(2)))
  rownames(acceptance) <- paste("chain", seq_len(K))
  parameters <- convergence_table(chain_array(object))
  # `coefficients` holds their rows, as a single fit's summary does.
  out <- list(kind = fit_kind(object), chains = K, draws = length(object$loglik) %/% K,
              family = family_label(object), parameters = parameters,
              coefficients = parameters[colnames(object$coefficients), , drop = FALSE],
              effect_variance = if (!is.null(object$effect_variance))
                parameters[colnames(effect_variance_draws(object)), , drop = FALSE],
              acceptance = acceptance)
  if (length(object$covariates)) out$covariates <- covariate_descriptions(object$covariates)
  if (inherits(object, "korvane_lpcm")) out <- c(out, membership_summary(object))
  convergence_warnings(out$parameters)
  structure(out, class = "summary.korvane_multichain")
}

#' @rdname korvane_multichain
#' @export
print.summary.korvane_multichain <- function(x, digits = 4, ...) {
  cat(sprintf("korvane %s, %d chains of %d draws (%d pooled)\n", x$kind, x$chains,
              x$draws, x$chains * x$draws))
  cat(sprintf("Family: %s\n\n", x$family %||% "bernoulli (logit link)"))
  cat("Parameters:\n")
  print(parameter_cells(x$parameters, digits), right = TRUE)
  cat(paste("rhat: rank-normalised split R-hat; ess_bulk, ess_tail: bulk and tail",
            "effective\nsample sizes over the chains\n"))
  cat("\n")
  print_covariates(x)
  cat("Acceptance rates over the kept iterations:\n")
  print(round(x$acceptance, 3))
  print_memberships(x)
  invisible(x)
}

# The parameter table as text, each number to its own precision: `digits`
# significant digits for the posterior, three decimals for R-hat, whole draws for ESS.
parameter_cells <- function(table, digits) {
  posterior <- table[, 1:5, drop = FALSE]
  cells <- cbind(matrix(vapply(posterior, function(v) format(signif(v, digits)), ""),
                        nrow(table)),
                 sprintf("%.3f", table[, "rhat"]), sprintf("%.0f", table[, "ess_bulk"]),
                 sprintf("%.0f", table[, "ess_tail"]))
  dimnames(cells) <- dimnames(table)
  noquote(cells)
}

#' @rdname korvane_multichain
#' @export
plot.korvane_multichain <- function(x, which = c("positions", "trace"), ...) {
  if (plot_choice(which) == "trace") return(invisible(plot_chain_traces(x, ...)))
  plot_positions(x, ...)
}

# One panel per parameter, one line per chain.
plot_chain_traces <- function(x, main = NULL, xlab = NULL, ylab = NULL, col = NULL, ...) {
  draws <- chain_array(x)
  K <- dim(draws)[2L]
  panels <- dimnames(draws)[[3L]]
  panels[panels == "loglik"] <- "tie log-likelihood"
  panels[panels == "log_target"] <- "log target"
  panels[panels == "position_variance"] <- "position variance"
  panels[panels == "log_posterior"] <- "log posterior"
  panels <- sub("^(sociality|sender|receiver)_variance$", "\\1 variance", panels)
  if (!is.null(ylab)) {
    if (length(ylab) != length(panels))
      fail("plot", "ylab", sprintf("must give %d labels, one per panel", length(panels)),
           ylab)
    panels <- ylab
  }
  col <- col %||% grDevices::hcl.colors(max(K, 2L), "Dark 3")[seq_len(K)]
  if (length(col) != K)
    fail("plot", "col", sprintf("must give one colour per chain (%d)", K), col)
  iterations <- x$burnin + 1L + (seq_len(dim(draws)[1L]) - 1L) * x$thin
  old <- graphics::par(mfrow = c(length(panels), 1L), mar = c(3.2, 5.5, 0.8, 1),
                       oma = c(0, 0, 3, 0), mgp = c(2, 0.7, 0), las = 1)
  on.exit(graphics::par(old))
  for (v in seq_along(panels)) {
    args <- utils::modifyList(list(x = iterations, y = matrix(draws[, , v], ncol = K),
                                   type = "l", lty = 1, col = col, ylab = "",
                                   xlab = xlab %||% "iteration", cex.lab = 0.9),
                              list(...))
    do.call(graphics::matplot, args)
    graphics::mtext(panels[v], side = 2, line = 4, las = 0, cex = 0.75)
  }
  main <- main %||% sprintf("Trace plots: %s, %d chains", tolower(model_title(x)), K)
  graphics::title(main, outer = TRUE, line = 1.6)
  graphics::mtext(paste("chain", seq_len(K)), side = 3, outer = TRUE, line = 0.3,
                  at = (seq_len(K) - 0.5) / K, col = col, cex = 0.75)
  dimnames(draws)[[3L]] <- panels
  draws
}

#' @rdname korvane_multichain
#' @exportS3Method coda::as.mcmc.list
# Registered as coda::as.mcmc.list's method when coda is loaded: one mcmc per chain.
as.mcmc.list.korvane_multichain <- function(x, ...) {
  draws <- chain_array(x)
  coda::mcmc.list(lapply(seq_len(dim(draws)[2L]), function(k) coda::mcmc(
    matrix(draws[, k, ], dim(draws)[1L], dimnames = list(NULL, dimnames(draws)[[3L]])),
    start = x$burnin + 1L, thin = x$thin)))
}

#' @rdname korvane_multichain
#' @exportS3Method coda::as.mcmc
# coda's as.mcmc of several chains is their mcmc.list.
as.mcmc.korvane_multichain <- function(x, ...) as.mcmc.list.korvane_multichain(x, ...)

#' @rdname korvane_multichain
#' @exportS3Method posterior::as_draws
# Registered as posterior::as_draws' method when posterior is loaded: a draws_array of
# the scalar parameters, and the aligned positions as z[node,dimension] when
# `positions` is TRUE.
as_draws.korvane_multichain <- function(x, positions = FALSE, ...) {
  positions <- check_flag(positions, "as_draws", "positions")
  posterior::as_draws_array(chain_array(x, positions))
}
