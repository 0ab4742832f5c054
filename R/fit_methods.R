# Result objects of the samplers and their methods: print, summary, plot, fitted,
# and coda's as.mcmc. Every method reads the stored draws; none changes them.

new_korvane_fit <- function(fields, class) {
  structure(fields, class = c(class, "korvane_fit"))
}

# Draw s (1-based) was stored after iteration burnin + (s - 1) * thin (1-based: + 1).
draw_iterations <- function(x) x$burnin + 1L + (seq_along(x$loglik) - 1L) * x$thin

node_labels <- function(x) x$node_names %||% as.character(seq_len(x$n_nodes))

# Effective sample size of each column, where coda is there and the draws allow one.
effective_sizes <- function(draws) {
  draws <- as.matrix(draws)
  if (nrow(draws) < 2L || !requireNamespace("coda", quietly = TRUE))
    return(rep(NA_real_, ncol(draws)))
  vapply(seq_len(ncol(draws)), function(k) tryCatch(
    unname(coda::effectiveSize(coda::mcmc(draws[, k]))), error = function(e) NA_real_), 0)
}

coefficient_table <- function(draws) {
  if (!length(draws)) return(NULL)
  stats <- t(apply(draws, 2L, function(v) {
    c(mean = mean(v), sd = stats::sd(v), stats::quantile(v, c(0.025, 0.5, 0.975), names = FALSE))
  }))
  colnames(stats) <- c("mean", "sd", "2.5%", "50%", "97.5%")
  if (requireNamespace("coda", quietly = TRUE)) stats <- cbind(stats, ess = effective_sizes(draws))
  stats
}

fit_kind <- function(x) {
  if (inherits(x, "korvane_lpcm")) "latent position cluster model"
  else if (inherits(x, "korvane_lpm_aligned")) "latent position model (aligned, intercept only)"
  else "latent position model"
}

#' @title Print and summarise a korvane fit
#'
#' @description
#' \code{print()} shows the model, the network, the schedule and the posterior mean
#' coefficients of a fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
#' \code{\link{lpcm_mcmc}}. \code{summary()} adds the posterior of every coefficient,
#' the node effect variances of a fit with node effects, the acceptance rates and the
#' tie log-likelihood, and for the cluster model the posterior membership probabilities.
#'
#' @param x A fit, or its summary.
#' @param object A fit.
#' @param digits Significant digits of the coefficient table.
#' @param ... Unused.
#'
#' @return
#' \code{print()} returns its argument invisibly. \code{summary()} returns an object of
#' class \code{summary.korvane_fit}, a list with
#' \item{kind, draws, family}{the model, the number of draws and the family of the
#' tie values (with its link);}
#' \item{residual_sd}{for the normal family, the table of the residual standard
#' deviation; \code{NULL} otherwise;}
#' \item{coefficients}{per coefficient the posterior mean, standard deviation, 2.5\%,
#' 50\% and 97.5\% quantiles and, when the coda package is installed, the effective
#' sample size (\code{NA} with fewer than two draws);}
#' \item{effect_variance}{for a fit with node effects, the same table for each effect
#' variance (rows \code{sociality}, or \code{sender} and \code{receiver});
#' \code{NULL} otherwise;}
#' \item{acceptance}{the acceptance rates of the position and coefficient proposals over
#' the kept iterations: the mean of the stored fractions after the first draw, whose
#' window is the burn-in (the first alone when there is one draw);}
#' \item{loglik, loglik_ess}{the range of the tie log-likelihood and its effective
#' sample size;}
#' \item{covariates}{for a fit with dyad covariates, one line per covariate, named as
#' its coefficient: what it holds (an \code{n x n} matrix, or the kind of a
#' \code{\link{dyad_same}}-like covariate of a node attribute);}
#' \item{log_target}{for the cluster model, the range of the chain's stored position
#' target (ties and mixture density);}
#' \item{membership, component_sizes}{for the cluster model, the posterior membership
#' probabilities after \code{\link{relabel_draws}} (by every permutation up to 8
#' groups, by assignment beyond) and the number of nodes whose most probable group
#' each is.}
#'
#' @seealso
#' \code{\link{plot.korvane_fit}}, \code{\link{fitted.korvane_fit}}
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, iterations = 2100, burnin = 100, thin = 10,
#'                 z_proposal_sd = 0.3, beta_proposal_sd = 0.3)
#' fit
#' summary(fit)
#'
#' @name summary.korvane_fit
NULL

#' @rdname summary.korvane_fit
#' @export
print.korvane_fit <- function(x, ...) {
  groups <- if (inherits(x, "korvane_lpcm")) sprintf(", %d group(s)", x$groups) else ""
  cat(sprintf("korvane %s: %d nodes, %d ties, %s, %d dimension(s)%s\n", fit_kind(x),
              x$n_nodes, nrow(x$edges), if (x$directed) "directed" else "undirected",
              # A pooled fit keeps each chain's start in `chains`.
              ncol(x$z_init) %||% dim(x$positions)[2L] %||% ncol(x$position_mean),
              groups))
  cat(sprintf("%d draws (iterations %d, burn-in %d, thinning %d)\n", length(x$loglik),
              x$iterations, x$burnin, x$thin))
  if (!is.null(x$family) && x$family != "bernoulli")
    cat(sprintf("Family: %s\n", family_label(x)))
  est <- colMeans(x$coefficients)
  if (length(est)) {
    cat("Posterior mean coefficients:\n")
    print(round(est, 4))
  }
  if (!is.null(x$effect_variance)) {
    cat(sprintf("Node effects (%s), posterior mean variance:\n", x$effects))
    print(round(colMeans(x$effect_variance), 4))
  }
  if (!is.null(x$residual_sd))
    cat(sprintf("Residual sd, posterior mean: %.4f\n", mean(x$residual_sd)))
  invisible(x)
}

# The family as print() and summary() show it.
family_label <- function(x) {
  family <- x$family %||% "bernoulli"
  switch(family,
         binomial = sprintf("binomial (%d trials, logit link)", as.integer(x$trials)),
         poisson = "poisson (log link)",
         normal = "normal (identity link)",
         "bernoulli (logit link)")
}

#' @rdname summary.korvane_fit
#' @export
summary.korvane_fit <- function(object, ...) {
  out <- list(kind = fit_kind(object), draws = length(object$loglik),
              family = family_label(object),
              coefficients = coefficient_table(object$coefficients),
              residual_sd = if (!is.null(object$residual_sd))
                coefficient_table(cbind(residual_sd = object$residual_sd)),
              effect_variance = coefficient_table(object$effect_variance),
              acceptance = c(positions = kept_acceptance(object$accept_positions),
                             coefficients = kept_acceptance(object$accept_coefficients)),
              loglik = range(object$loglik),
              loglik_ess = if (requireNamespace("coda", quietly = TRUE))
                effective_sizes(object$loglik))
  if (!is.null(object$log_target)) out$log_target <- range(object$log_target)
  if (length(object$covariates)) out$covariates <- covariate_descriptions(object$covariates)
  if (inherits(object, "korvane_lpcm")) out <- c(out, membership_summary(object))
  # NA when a fit has too few draws to estimate it.
  coefficient_ess <- if (!is.null(out$coefficients) && "ess" %in% colnames(out$coefficients))
    stats::setNames(out$coefficients[, "ess"], rownames(out$coefficients))
  effect_ess <- if ("ess" %in% colnames(out$effect_variance))
    stats::setNames(out$effect_variance[, "ess"],
                    paste(rownames(out$effect_variance), "variance"))
  residual_ess <- if ("ess" %in% colnames(out$residual_sd))
    c(residual_sd = out$residual_sd[1L, "ess"])
  ess <- c(coefficient_ess, effect_ess, residual_ess, loglik = out$loglik_ess)
  low <- !is.na(ess) & ess < 100
  if (any(low))
    warning(sprintf("effective sample size below 100 for %s: run a longer chain",
                    paste(names(ess)[low], collapse = ", ")), call. = FALSE)
  structure(out, class = "summary.korvane_fit")
}

#' @rdname summary.korvane_fit
#' @export
print.summary.korvane_fit <- function(x, digits = 4, ...) {
  cat(sprintf("korvane %s, %d draws\n", x$kind, x$draws))
  cat(sprintf("Family: %s\n\n", x$family %||% "bernoulli (logit link)"))
  if (!is.null(x$coefficients)) {
    cat("Coefficients:\n")
    print(signif(x$coefficients, digits))
    cat("\n")
  }
  if (!is.null(x$residual_sd)) {
    cat("Residual standard deviation:\n")
    print(signif(x$residual_sd, digits))
    cat("\n")
  }
  print_covariates(x)
  if (!is.null(x$effect_variance)) {
    cat("Node effect variances:\n")
    print(signif(x$effect_variance, digits))
    cat("\n")
  }
  cat(sprintf(paste("Acceptance rates over the kept iterations: positions %.3f,",
                    "coefficients %.3f\n"), x$acceptance[1], x$acceptance[2]))
  cat(sprintf("Tie log-likelihood range: %.3f to %.3f", x$loglik[1], x$loglik[2]))
  if (length(x$loglik_ess) && !is.na(x$loglik_ess))
    cat(sprintf(" (effective sample size %.1f)", x$loglik_ess))
  cat("\n")
  if (!is.null(x$log_target))
    cat(sprintf("Log target (ties and mixture density of the positions): %.3f to %.3f\n",
                x$log_target[1], x$log_target[2]))
  print_memberships(x)
  invisible(x)
}

# The dyad covariates of a summary, one line each: name and what it holds.
print_covariates <- function(x) {
  if (!length(x$covariates)) return(invisible(x))
  cat("Dyad covariates:\n")
  cat(sprintf("  %s: %s\n", names(x$covariates), x$covariates), sep = "")
  cat("\n")
  invisible(x)
}

# The cluster model's membership probabilities and the sizes of the components when
# every node joins its most probable one.
membership_summary <- function(object) {
  membership <- membership_probabilities(object)
  list(membership = membership,
       component_sizes = table(factor(max.col(membership, ties.method = "first"),
                                      levels = seq_len(ncol(membership)))))
}

print_memberships <- function(x) {
  if (is.null(x$membership)) return(invisible(x))
  cat("\nComponent sizes (most probable component):\n")
  print(x$component_sizes)
  cat("\nPosterior membership probabilities:\n")
  print(round(x$membership, 3))
  invisible(x)
}

#' @title Plot the positions or the traces of a korvane fit
#'
#' @description
#' \code{plot(fit)} draws a posterior summary of the latent positions with the observed
#' ties; \code{plot(fit, "trace")} draws the trace of every coefficient and of the tie
#' log-likelihood against the iteration.
#'
#' @param x A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
#'   \code{\link{lpcm_mcmc}}.
#' @param which \code{"positions"} or \code{"trace"}.
#' @param ... For \code{"positions"}:
#'   \describe{
#'   \item{\code{positions}}{\code{"mean"} (the default) for the posterior mean
#'   positions, \code{"last"} for the last draw. The aligned and cluster samplers
#'   store draws aligned onto \code{z_init}, which are averaged as they are;
#'   the draws of \code{lpm_mcmc()} are first Procrustes-aligned onto its
#'   highest-likelihood draw, since positions are identified only up to rotation,
#'   reflection and translation.}
#'   \item{\code{groups}}{a vector or factor giving every node a group, to colour the
#'   nodes by it with a legend; for the cluster model the default is each node's
#'   most probable group, and the components' posterior mean centres are drawn
#'   with circles of one posterior mean standard deviation.}
#'   \item{\code{col}}{the fill colour of the nodes, or one colour per group when the
#'   nodes are grouped.}
#'   \item{\code{cex}}{the size of the node symbols (default 1.8 up to 100 nodes,
#'   smaller beyond: \eqn{1.8 \sqrt{100 / n}}, at least 0.3).}
#'   \item{\code{labels}}{\code{TRUE} (node names or numbers), \code{FALSE}, or a
#'   vector of labels; by default \code{TRUE} up to 100 nodes and \code{FALSE}
#'   beyond. A label sits inside its node where that stands free, else beside it
#'   where it hides no other label or node, if such a place exists (placing them
#'   takes time quadratic in the number of nodes).}
#'   \item{\code{legend}}{whether to draw the legend of the groups (placed in the
#'   corner with the fewest nodes).}
#'   \item{\code{main}, \code{xlab}, \code{ylab}, and any other argument of
#'   \code{\link[graphics]{plot.default}}}{passed to the plot; the default title
#'   names the model and the summary shown.}
#'   }
#'   The ties are drawn in one call of \code{\link[graphics]{segments}}: translucent
#'   beyond 2000 ties, and beyond 50000 only 50000 of them, evenly spread over the
#'   edge list (no random draw), so large networks plot in a fraction of a second.
#'   A one-dimensional fit is drawn as a dot chart: the positions along the axis, one
#'   row per node in position order. Of more dimensions the first two are drawn.
#'   For \code{"trace"}: \code{main} (the title above the panels), \code{xlab},
#'   \code{ylab} (one label per panel) and any other argument of
#'   \code{\link[graphics]{plot.default}}, such as \code{col} or \code{lwd}.
#'
#' @return
#' Invisibly, the positions drawn (\code{"positions"}, an \code{n_nodes x dim} matrix)
#' or the plotted series (\code{"trace"}, a \code{draws x panels} matrix).
#'
#' @seealso
#' \code{\link{summary.korvane_fit}}
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, iterations = 2100, burnin = 100, thin = 10,
#'                 z_proposal_sd = 0.3, beta_proposal_sd = 0.3)
#' plot(fit, groups = net$factions, main = "Karate club")
#' plot(fit, "trace")
#'
#' @export
plot.korvane_fit <- function(x, which = c("positions", "trace"), ...) {
  if (plot_choice(which) == "trace") return(invisible(plot_traces(x, ...)))
  plot_positions(x, ...)
}

# The picture plot() draws: "positions" by default; unambiguous abbreviations are
# accepted, as match.arg() would.
plot_choice <- function(which) {
  choices <- c("positions", "trace")
  if (identical(which, choices)) return("positions")
  chosen <- if (is.character(which) && length(which) == 1L && !is.na(which) && nzchar(which))
    choices[pmatch(which, choices)] else NA
  if (is.na(chosen)) fail("plot", "which", "must be \"positions\" or \"trace\"", which)
  chosen
}

#' @title Posterior mean tie probabilities of a korvane fit
#'
#' @description
#' The posterior mean, over the stored draws, of the probability of a tie in every dyad.
#'
#' @param object A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
#'   \code{\link{lpcm_mcmc}}.
#' @param ... Unused.
#'
#' @return
#' An \code{n_nodes x n_nodes} matrix whose element \code{[i, j]} is the mean over the
#' draws of the logistic function of the dyad's log-odds (the tie from i to j; node
#' effects included when the fit has them), with
#' \code{NA} on the diagonal and dimnames naming the nodes (by number when the network
#' has no names). It needs \eqn{O(n^2)} memory and \eqn{O(S n^2)} time for \eqn{S}
#' draws.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10)
#' p <- fitted(fit)
#' p[1:3, 1:3]
#'
#' @export
fitted.korvane_fit <- function(object, ...) {
  if (is.null(object$positions))
    stop("fitted(): the fit kept only the posterior mean of the positions ",
         "(keep_positions = \"mean\"), not the draws the tie probabilities average over.",
         call. = FALSE)
  g <- object$n_nodes
  S <- dim(object$positions)[3]
  prob <- matrix(0, g, g)
  terms <- coefficient_terms(object)
  family <- fit_family(object)
  for (s in seq_len(S)) {
    z <- object$positions[, , s, drop = FALSE]
    dim(z) <- dim(z)[1:2]
    eta <- draw_logodds(object, s, z, terms)
    prob <- prob + if (family$name == "bernoulli") stats::plogis(eta) else
      family_mean(family, eta)
  }
  prob <- prob / S
  diag(prob) <- NA
  dimnames(prob) <- list(node_labels(object), node_labels(object))
  prob
}

# Log-odds of every dyad in draw s, node effects included.
draw_logodds <- function(x, s, z, terms = coefficient_terms(x))
  dyad_logodds(x, x$coefficients[s, ], z, terms) + effect_logodds(x, s)

# The node effects' part of every dyad's log-odds in draw s (rows send): a_i + b_j,
# with b = a for sociality effects; 0 without effects.
effect_logodds <- function(x, s) {
  effects <- x$node_effects
  if (is.null(effects)) return(0)
  sender <- effects[[1L]][s, ]
  receiver <- if (length(effects) > 1L) effects[[2L]][s, ] else sender
  outer(sender, receiver, `+`)
}

# Posterior membership probabilities per node, after relabelling.
membership_probabilities <- function(x) {
  probs <- x$membership_probabilities
  if (is.null(probs)) probs <- relabel_draws(x)$membership_probabilities
  dimnames(probs) <- list(node_labels(x), paste0("group", seq_len(ncol(probs))))
  probs
}

#' @title A korvane fit's draws for coda
#'
#' @description
#' The coefficient draws, the position variance (\code{position_variance}, node-wise
#' samplers), the node effect variances (\code{sociality_variance}, or
#' \code{sender_variance} and \code{receiver_variance}, when the fit has node effects)
#' and the tie log-likelihood (and, for the cluster model, the stored log target or log
#' posterior) as a \code{coda} \code{mcmc} object with the fit's iterations and
#' thinning, for coda's diagnostics: the variables of every chain of a fit of several
#' chains. The method is registered when the coda package is loaded;
#' \code{coda::as.mcmc.list()} gives the same chain in a list.
#'
#' @param x A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
#'   \code{\link{lpcm_mcmc}}.
#' @param ... Unused.
#'
#' @return
#' An \code{mcmc} object whose first iteration is \code{burnin + 1}.
#'
#' @examples
#' if (requireNamespace("coda", quietly = TRUE)) {
#'   net <- karate_network()
#'   set.seed(1)
#'   fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10)
#'   coda::effectiveSize(coda::as.mcmc(fit))
#' }
#'
#' @exportS3Method coda::as.mcmc
# Registered as coda::as.mcmc's method when coda is loaded; the columns are those of
# every chain of a multi-chain fit (scalar_draws()).
as.mcmc.korvane_fit <- function(x, ...) {
  coda::mcmc(scalar_draws(x), start = x$burnin + 1L, thin = x$thin)
}

# The effect variances' draws with columns "sociality_variance", "sender_variance",
# "receiver_variance"; NULL without effects.
effect_variance_draws <- function(x) {
  draws <- x$effect_variance
  if (is.null(draws)) return(NULL)
  colnames(draws) <- paste0(colnames(draws), "_variance")
  draws
}

# Stored positions as nodes x dimensions x draws, named by node when names exist.
positions_array <- function(values, n, dim, S, node_names) {
  out <- array(values, c(n, dim, S))
  if (!is.null(node_names)) dimnames(out) <- list(node_names, NULL, NULL)
  out
}
