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

print.korvane_fit <- function(x, ...) {
  groups <- if (inherits(x, "korvane_lpcm")) sprintf(", %d group(s)", x$groups) else ""
  cat(sprintf("korvane %s: %d nodes, %d ties, %s, %d dimension(s)%s\n", fit_kind(x),
              x$n_nodes, nrow(x$edges), if (x$directed) "directed" else "undirected",
              ncol(x$z_init), groups))
  cat(sprintf("%d draws (iterations %d, burn-in %d, thinning %d)\n", length(x$loglik),
              x$iterations, x$burnin, x$thin))
  est <- colMeans(x$coefficients)
  if (length(est)) {
    cat("Posterior mean coefficients:\n")
    print(round(est, 4))
  }
  if (!is.null(x$effect_variance)) {
    cat(sprintf("Node effects (%s), posterior mean variance:\n", x$effects))
    print(round(colMeans(x$effect_variance), 4))
  }
  invisible(x)
}

summary.korvane_fit <- function(object, ...) {
  out <- list(kind = fit_kind(object), draws = length(object$loglik),
              coefficients = coefficient_table(object$coefficients),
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
  ess <- c(coefficient_ess, effect_ess, loglik = out$loglik_ess)
  low <- !is.na(ess) & ess < 100
  if (any(low))
    warning(sprintf("effective sample size below 100 for %s: run a longer chain",
                    paste(names(ess)[low], collapse = ", ")), call. = FALSE)
  structure(out, class = "summary.korvane_fit")
}

print.summary.korvane_fit <- function(x, digits = 4, ...) {
  cat(sprintf("korvane %s, %d draws\n\n", x$kind, x$draws))
  if (!is.null(x$coefficients)) {
    cat("Coefficients:\n")
    print(signif(x$coefficients, digits))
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

fitted.korvane_fit <- function(object, ...) {
  if (is.null(object$positions))
    stop("fitted(): the fit kept only the posterior mean of the positions ",
         "(keep_positions = \"mean\"), not the draws the tie probabilities average over.",
         call. = FALSE)
  g <- object$n_nodes
  S <- dim(object$positions)[3]
  prob <- matrix(0, g, g)
  terms <- coefficient_terms(object)
  for (s in seq_len(S)) {
    z <- object$positions[, , s, drop = FALSE]
    dim(z) <- dim(z)[1:2]
    prob <- prob + stats::plogis(draw_logodds(object, s, z, terms))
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

# Registered as coda::as.mcmc's method when coda is loaded.
as.mcmc.korvane_fit <- function(x, ...) {
  draws <- cbind(x$coefficients, effect_variance_draws(x), loglik = x$loglik)
  if (!is.null(x$log_target)) draws <- cbind(draws, log_target = x$log_target)
  coda::mcmc(draws, start = x$burnin + 1L, thin = x$thin)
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
