# Result objects of the samplers and their methods: print, summary, plot, fitted,
# and coda's as.mcmc. Every method reads the stored draws; none changes them.

new_korvane_fit <- function(fields, class) {
  structure(fields, class = c(class, "korvane_fit"))
}

# Draw s (1-based) was stored after iteration burnin + (s - 1) * thin (1-based: + 1).
draw_iterations <- function(x) x$burnin + 1L + (seq_along(x$loglik) - 1L) * x$thin

node_labels <- function(x) x$node_names %||% as.character(seq_len(x$n_nodes))

coefficient_table <- function(draws) {
  if (!length(draws)) return(NULL)
  stats <- t(apply(draws, 2L, function(v) {
    c(mean = mean(v), sd = stats::sd(v), stats::quantile(v, c(0.025, 0.5, 0.975), names = FALSE))
  }))
  colnames(stats) <- c("mean", "sd", "2.5%", "50%", "97.5%")
  if (requireNamespace("coda", quietly = TRUE))
    stats <- cbind(stats, ess = as.numeric(coda::effectiveSize(coda::mcmc(draws))))
  stats
}

fit_kind <- function(x) {
  if (inherits(x, "korvane_lpcm")) "latent position cluster model"
  else if (inherits(x, "korvane_lpm_aligned")) "latent position model (aligned, intercept only)"
  else "latent position model"
}

print.korvane_fit <- function(x, ...) {
  cat(sprintf("korvane %s: %d nodes, %d ties, %s, %d dimension(s)\n", fit_kind(x),
              x$n_nodes, nrow(x$edges), if (x$directed) "directed" else "undirected",
              ncol(x$z_init)))
  cat(sprintf("%d draws (iterations %d, burn-in %d, thinning %d)\n", length(x$loglik),
              x$iterations, x$burnin, x$thin))
  est <- colMeans(x$coefficients)
  if (length(est)) {
    cat("Posterior mean coefficients:\n")
    print(round(est, 4))
  }
  invisible(x)
}

summary.korvane_fit <- function(object, ...) {
  # The first stored rate also counts the burn-in iterations.
  later <- function(v) if (length(v) > 1L) v[-1] else v
  rates <- c(positions = mean(later(object$accept_positions)),
             coefficients = mean(later(object$accept_coefficients)))
  out <- list(kind = fit_kind(object), draws = length(object$loglik),
              coefficients = coefficient_table(object$coefficients),
              acceptance = rates, loglik = range(object$loglik),
              loglik_ess = if (requireNamespace("coda", quietly = TRUE))
                unname(coda::effectiveSize(coda::mcmc(object$loglik))) else NULL)
  if (inherits(object, "korvane_lpcm")) {
    out$membership <- membership_probabilities(object)
    out$component_sizes <- table(factor(max.col(out$membership, ties.method = "first"),
                                        levels = seq_len(ncol(out$membership))))
  }
  ess <- c(out$coefficients[, "ess"], loglik = out$loglik_ess)
  if (length(ess) && any(ess < 100))
    warning(sprintf("effective sample size below 100 for %s: run a longer chain",
                    paste(names(ess)[ess < 100], collapse = ", ")), call. = FALSE)
  structure(out, class = "summary.korvane_fit")
}

print.summary.korvane_fit <- function(x, digits = 4, ...) {
  cat(sprintf("korvane %s, %d draws\n\n", x$kind, x$draws))
  if (!is.null(x$coefficients)) {
    cat("Coefficients:\n")
    print(signif(x$coefficients, digits))
    cat("\n")
  }
  cat(sprintf("Acceptance rates (after the first draw): positions %.3f, coefficients %.3f\n",
              x$acceptance[1], x$acceptance[2]))
  cat(sprintf("Log-likelihood range: %.3f to %.3f", x$loglik[1], x$loglik[2]))
  if (!is.null(x$loglik_ess)) cat(sprintf(" (effective sample size %.1f)", x$loglik_ess))
  cat("\n")
  if (!is.null(x$membership)) {
    cat("\nComponent sizes (most probable component):\n")
    print(x$component_sizes)
    cat("\nPosterior membership probabilities:\n")
    print(round(x$membership, 3))
  }
  invisible(x)
}

# Positions to show: the posterior mean where the stored draws are aligned, else
# the last draw (unaligned draws cannot be averaged).
display_positions <- function(x) {
  if (!is.null(x$position_mean))
    return(list(z = x$position_mean, label = "posterior mean of aligned positions"))
  S <- dim(x$positions)[3]
  if (isTRUE(x$aligned)) {
    list(z = apply(x$positions, c(1, 2), mean), label = "posterior mean of aligned positions")
  } else {
    list(z = x$positions[, , S], label = "last draw (draws are not aligned)")
  }
}

plot.korvane_fit <- function(x, which = c("positions", "trace"), ...) {
  which <- match.arg(which)
  if (which == "trace") return(invisible(plot_traces(x, ...)))
  plot_positions(x, ...)
}

plot_traces <- function(x, ...) {
  series <- cbind(x$coefficients, `log-likelihood` = x$loglik)
  iters <- draw_iterations(x)
  old <- graphics::par(mfrow = c(ncol(series), 1L), mar = c(3, 4, 1.5, 1))
  on.exit(graphics::par(old))
  for (k in seq_len(ncol(series))) {
    graphics::plot(iters, series[, k], type = "l", xlab = "", ylab = colnames(series)[k],
                   main = if (k == 1L) "Trace plots" else "", ...)
  }
  series
}

plot_positions <- function(x, col = NULL, labels = TRUE, ...) {
  shown <- display_positions(x)
  z <- shown$z
  if (ncol(z) < 2L) z <- cbind(z, 0)
  groups <- NULL
  if (inherits(x, "korvane_lpcm")) {
    if (is.null(x$membership_probabilities)) x <- relabel_draws(x)
    groups <- max.col(membership_probabilities(x), ties.method = "first")
    if (is.null(col)) col <- cluster_palette(max(groups))[groups]
  }
  if (is.null(col)) col <- "#7fa7d9"
  graphics::plot(z[, 1:2], type = "n", asp = 1, xlab = "latent dimension 1",
                 ylab = "latent dimension 2", main = shown$label, ...)
  e <- x$edges
  graphics::segments(z[e[, 1], 1], z[e[, 1], 2], z[e[, 2], 1], z[e[, 2], 2], col = "grey70")
  if (!is.null(groups)) draw_components(x, groups)
  graphics::points(z[, 1:2], pch = 21, cex = 2, bg = col)
  if (isTRUE(labels)) graphics::text(z[, 1:2], labels = node_labels(x), cex = 0.6)
  invisible(z)
}

cluster_palette <- function(G) grDevices::hcl.colors(max(G, 2L), "Dark 3")[seq_len(G)]

fitted.korvane_fit <- function(object, ...) {
  if (is.null(object$positions))
    stop("fitted(): the fit kept only the posterior mean of the positions ",
         "(keep_positions = \"mean\"), not the draws the tie probabilities average over.",
         call. = FALSE)
  g <- object$n_nodes
  S <- dim(object$positions)[3]
  prob <- matrix(0, g, g)
  for (s in seq_len(S)) {
    z <- object$positions[, , s, drop = FALSE]
    dim(z) <- dim(z)[1:2]
    prob <- prob + stats::plogis(draw_logodds(object, s, z))
  }
  prob <- prob / S
  diag(prob) <- NA
  dimnames(prob) <- list(node_labels(object), node_labels(object))
  prob
}

# Log-odds of every dyad in draw s; the cluster model's last coefficient multiplies
# the distance.
draw_logodds <- function(x, s, z) {
  beta <- x$coefficients[s, ]
  dist <- as.matrix(stats::dist(z))
  if (inherits(x, "korvane_lpcm")) {
    scale <- beta[length(beta)]
    beta <- beta[-length(beta)]
  } else {
    scale <- 1
  }
  # Fits with an `intercept` field keep it out of `covariates`, as the first coefficient.
  base <- if (isTRUE(x$intercept)) beta[[1L]] else 0
  if (isTRUE(x$intercept)) beta <- beta[-1L]
  eta <- if (length(beta)) Reduce(`+`, Map(`*`, beta, x$covariates)) else 0
  base + eta - scale * dist
}

# Posterior membership probabilities per node, after relabelling.
membership_probabilities <- function(x) {
  probs <- x$membership_probabilities
  if (is.null(probs)) probs <- relabel_draws(x)$membership_probabilities
  dimnames(probs) <- list(node_labels(x), paste0("group", seq_len(ncol(probs))))
  probs
}

# Component means (posterior means over the draws) with circles of one standard
# deviation; relabelled draws give stable components.
draw_components <- function(x, groups) {
  if (is.null(x$membership_probabilities)) x <- relabel_draws(x)
  G <- x$groups
  centres <- t(apply(x$means, c(2, 3), mean))
  if (ncol(centres) < 2L) centres <- cbind(centres, 0)
  spread <- sqrt(colMeans(x$variances))
  colours <- cluster_palette(G)
  for (g in seq_len(G)) {
    angle <- seq(0, 2 * pi, length.out = 100)
    graphics::polygon(centres[g, 1] + spread[g] * cos(angle),
                      centres[g, 2] + spread[g] * sin(angle),
                      border = colours[g], col = grDevices::adjustcolor(colours[g], 0.12))
    graphics::points(centres[g, 1], centres[g, 2], pch = 3, cex = 1.5, col = colours[g])
  }
}

# Registered as coda::as.mcmc's method when coda is loaded.
as.mcmc.korvane_fit <- function(x, ...) {
  draws <- cbind(x$coefficients, loglik = x$loglik)
  coda::mcmc(draws, start = x$burnin + 1L, thin = x$thin)
}

# Stored positions as nodes x dimensions x draws, named by node when names exist.
positions_array <- function(values, n, dim, S, node_names) {
  out <- array(values, c(n, dim, S))
  if (!is.null(node_names)) dimnames(out) <- list(node_names, NULL, NULL)
  out
}
