# Posterior predictive checks: statistics of the observed network against their
# distribution over networks simulated from the fit, with p-values and pictures.

# The statistics by name: each takes an edge list (undirected ties once), the node
# count and the direction and returns a named vector; a distribution gives one count per
# value. `label` titles its panel, `axis` names the values it counts.
ppc_statistics <- list(
  edges = list(label = "ties", axis = NULL,
               fun = function(edges, n, directed) c(edges = nrow(edges))),
  degree = list(label = "degree distribution", axis = "degree",
                fun = function(edges, n, directed)
                  count_values(tabulate(edges, nbins = n), if (directed) 2 * (n - 1) else n - 1)),
  indegree = list(label = "in-degree distribution", axis = "in-degree", directed = TRUE,
                  fun = function(edges, n, directed)
                    count_values(tabulate(edges[, 2L], nbins = n), n - 1)),
  outdegree = list(label = "out-degree distribution", axis = "out-degree", directed = TRUE,
                   fun = function(edges, n, directed)
                     count_values(tabulate(edges[, 1L], nbins = n), n - 1)),
  geodesic = list(label = "geodesic distances", axis = "geodesic distance",
                  fun = function(edges, n, directed) geodesic_counts(edges, n, directed)),
  shared_partners = list(label = "edgewise shared partners", axis = "shared partners",
                         fun = function(edges, n, directed)
                           count_values(partner_counts(edges, n)$ties, max(n - 2, 0))),
  dyad_shared_partners = list(label = "dyadwise shared partners", axis = "shared partners",
                              fun = function(edges, n, directed)
                                count_values(partner_counts(edges, n)$dyads, max(n - 2, 0))),
  triads = list(label = "triad census", axis = "ties among the three nodes",
                fun = function(edges, n, directed) triad_census(edges, n)),
  transitivity = list(label = "transitivity", axis = NULL,
                      fun = function(edges, n, directed) {
                        triads <- triad_census(edges, n)
                        paths <- triads[["2"]] + 3 * triads[["3"]]
                        c(transitivity = if (paths > 0) 3 * triads[["3"]] / paths else 0)
                      })
)

# Counts of the values 0..top of non-negative whole numbers, named by value.
count_values <- function(values, top) {
  stats::setNames(tabulate(values + 1L, nbins = top + 1L), 0:top)
}

# Pairs (ordered when directed) at each geodesic distance 1..n-1, and the unreachable
# pairs as "Inf", from korvane's breadth-first searches.
geodesic_counts <- function(edges, n, directed) {
  top <- max(n - 1L, 1L)
  if (n < 2L) return(stats::setNames(numeric(top + 1L), c(seq_len(top), "Inf")))
  dist <- geodesic_distances(edges, n, directed = directed, unreachable = "Inf", threads = 1L)
  values <- dist[if (directed) row(dist) != col(dist) else lower.tri(dist)]
  finite <- values[is.finite(values)]
  stats::setNames(c(tabulate(finite, nbins = top), sum(!is.finite(values))),
                  c(seq_len(top), "Inf"))
}

# The ties with directions dropped, each unordered pair once as (smaller, larger).
undirected_pairs <- function(edges, n) {
  pairs <- cbind(pmin(edges[, 1L], edges[, 2L]), pmax(edges[, 1L], edges[, 2L]))
  pairs <- pairs[pairs[, 1L] != pairs[, 2L], , drop = FALSE]
  key <- (pairs[, 1L] - 1) * n + pairs[, 2L]
  pairs[!duplicated(key), , drop = FALSE]
}

# Shared partners (common neighbours, directions dropped) of every tie and of every
# dyad, from the two-paths through each node: O(sum of squared degrees), no n x n matrix.
partner_counts <- function(edges, n) {
  pairs <- undirected_pairs(edges, n)
  E <- nrow(pairs)
  # Both orientations sorted by their middle node; every two neighbours v < w of a node
  # make one two-path v - middle - w.
  both <- rbind(pairs, pairs[, 2:1, drop = FALSE])
  both <- both[order(both[, 1L], both[, 2L]), , drop = FALSE]
  degree <- tabulate(both[, 1L], nbins = n)
  last <- cumsum(degree)[both[, 1L]]
  later <- last - seq_len(nrow(both))
  first <- rep(seq_len(nrow(both)), later)
  second <- sequence(later, from = seq_len(nrow(both)) + 1L)
  keys <- (both[first, 2L] - 1) * n + both[second, 2L]
  shared <- table(keys)
  tie_keys <- (pairs[, 1L] - 1) * n + pairs[, 2L]
  on_ties <- as.vector(shared[match(tie_keys, as.numeric(names(shared)))])
  on_ties[is.na(on_ties)] <- 0L
  dyads <- n * (n - 1) / 2
  list(ties = as.integer(on_ties),
       dyads = c(rep(0L, dyads - length(shared)), as.integer(shared)),
       degree = degree, triangles = sum(on_ties) / 3, ties_count = E)
}

# Undirected triad census: the triples of nodes holding 0, 1, 2 and 3 ties (directions
# dropped), from the degrees and the triangles.
triad_census <- function(edges, n) {
  parts <- partner_counts(edges, n)
  t3 <- parts$triangles
  t2 <- sum(parts$degree * (parts$degree - 1) / 2) - 3 * t3
  t1 <- parts$ties_count * (n - 2) - 2 * t2 - 3 * t3
  t0 <- choose(n, 3) - t1 - t2 - t3
  c(`0` = t0, `1` = t1, `2` = t2, `3` = t3)
}

# The statistics asked for: names of built-in ones and functions of
# (edges, n_nodes, directed), each with its name.
check_ppc_statistics <- function(stats, directed, fn) {
  if (is.function(stats)) stats <- list(stats)
  if (is.character(stats)) stats <- as.list(stats)
  if (!is.list(stats) || !length(stats))
    fail(fn, "stats", "must name statistics or give functions of a network", stats)
  labels <- names(stats) %||% rep("", length(stats))
  out <- vector("list", length(stats))
  for (k in seq_along(stats)) {
    s <- stats[[k]]
    if (is.function(s)) {
      if (labels[k] == "") labels[k] <- paste0("stat", k)
      out[[k]] <- list(label = labels[k], axis = NULL, fun = user_statistic(s, labels[k], fn))
      next
    }
    if (!is.character(s) || length(s) != 1L || !s %in% names(ppc_statistics))
      fail(fn, "stats", sprintf("must name statistics among %s, or give functions",
                                paste0("\"", names(ppc_statistics), "\"", collapse = ", ")), s)
    if (isTRUE(ppc_statistics[[s]]$directed) && !directed)
      fail(fn, "stats", sprintf("asks for \"%s\", which needs a directed network", s))
    if (labels[k] == "") labels[k] <- s
    out[[k]] <- ppc_statistics[[s]]
  }
  if (anyDuplicated(labels))
    fail(fn, "stats", sprintf("names \"%s\" twice", labels[anyDuplicated(labels)]))
  stats::setNames(out, labels)
}

# A user's statistic, called as f(edges, n_nodes, directed), or with the first one or
# two of those when it takes fewer arguments; its value must be numeric without NA.
user_statistic <- function(f, label, fn) {
  arity <- if ("..." %in% names(formals(f))) 3L else min(3L, length(formals(f)))
  function(edges, n, directed) {
    value <- do.call(f, list(edges, n, directed)[seq_len(max(1L, arity))])
    if (!is.numeric(value) || !length(value) || anyNA(value))
      stop(sprintf("%s(): the statistic \"%s\" must return numbers without NA.", fn, label),
           call. = FALSE)
    value
  }
}

#' @title Posterior predictive checks of a korvane fit
#'
#' @description
#' Statistics of the observed network (degree distribution, geodesic distances, shared
#' partners, triad census and others, or a function of your own) against their
#' distribution over networks simulated from the fit's posterior predictive, with
#' predictive intervals, p-values and one picture panel per statistic.
#'
#' @param fit A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
#'   \code{\link{lpcm_mcmc}}, one chain or several, that kept its position draws.
#' @param stats The statistics: a character vector of the names below, or a list that
#'   mixes names and functions (list names name the functions' results). A function is
#'   called as \code{f(edges, n_nodes, directed)} (or with the first one or two of
#'   those when it takes fewer arguments), with \code{edges} a two-column matrix of
#'   node ids (an undirected tie once), and returns a numeric vector of the same length
#'   for every network.
#'   \describe{
#'   \item{\code{"degree"}}{nodes of each degree \eqn{0, 1, \ldots} (in plus out
#'   when directed);}
#'   \item{\code{"indegree"}, \code{"outdegree"}}{the same by direction (directed
#'   networks);}
#'   \item{\code{"geodesic"}}{pairs (ordered when directed) at each geodesic distance
#'   \eqn{1, \ldots, n - 1}, and the unreachable pairs as \code{"Inf"}, by
#'   \code{\link{geodesic_distances}};}
#'   \item{\code{"shared_partners"}}{ties whose two nodes share \eqn{0, 1, \ldots}
#'   partners (edgewise shared partners);}
#'   \item{\code{"dyad_shared_partners"}}{the same over every pair (dyadwise);}
#'   \item{\code{"triads"}}{triples of nodes holding 0, 1, 2 and 3 ties;}
#'   \item{\code{"transitivity"}}{three times the triangles over the two-paths;}
#'   \item{\code{"edges"}}{the number of ties.}
#'   }
#'   Shared partners, triads and transitivity ignore the direction of ties.
#' @param nsim Networks to simulate (see \code{\link[=simulate.korvane_fit]{simulate}}:
#'   draws spread evenly over the stored ones).
#' @param seed \code{NULL} or a seed for this call alone, as for \code{simulate()}.
#' @param draws Indices of stored draws, one network each, instead of \code{nsim}.
#' @param x A \code{korvane_ppc} object.
#' @param digits Significant digits printed.
#' @param level Coverage of the predictive band printed and drawn.
#' @param band \code{"pointwise"} (default): each value's central interval of coverage
#'   \code{level}; \code{"simultaneous"}: the pointwise band of the widest tails that
#'   still holds a share \code{level} of the simulated networks' whole curves (tails
#'   searched in 100 steps down to the simulated range), so a network from the model
#'   falls entirely inside it about that often, while a pointwise band leaves about one
#'   value in twenty outside at \code{level = 0.95}.
#' @param style \code{"boxplot"}: a box of the simulated values at each value of a
#'   distribution; \code{"ribbon"}: the median and a band of the predictive interval.
#'   Both draw the band's ends dotted and the observed values as a red line.
#' @param main A title for every panel instead of the statistic's label and p-value.
#' @param row.names,optional As for \code{as.data.frame}.
#' @param ... Unused by \code{ppc()}; passed to the panel's plotting function by
#'   \code{plot()}.
#'
#' @details
#' The observed network is the one the fit was given. Unobserved dyads (\code{missing})
#' are non-ties there, so the simulated networks lose their ties on those dyads too and
#' both sides count the same dyads.
#'
#' For each value \eqn{k} of a statistic the p-value is
#' \eqn{2 \min(P(T_k^{rep} \ge T_k), P(T_k^{rep} \le T_k))} (at most 1; \code{p_upper}
#' keeps \eqn{P(T_k^{rep} \ge T_k)}), over the simulated networks. A statistic of several
#' values also gets one p-value, \code{p_overall}: the share of simulated networks at
#' least as far from the simulated mean as the observed one, the distance being
#' \eqn{\sum_k (T_k - m_k)^2 / (v_k + 1)} with \eqn{m_k, v_k} the simulated mean and
#' variance (the 1 keeps values that never vary from dominating). Small p-values point at
#' features the model does not reproduce; they are not calibrated tests.
#'
#' Shared partners and triads are counted from the two-paths through every node, in
#' \eqn{O(\sum_i k_i^2)} for degrees \eqn{k_i}, without an \eqn{n \times n} matrix;
#' geodesics take \eqn{O(n (n + E))} per network.
#'
#' @return
#' \code{ppc()}: a \code{korvane_ppc} list with \code{statistics} (per statistic:
#' \code{observed}, the \code{nsim} x values matrix \code{simulated}, \code{p_value},
#' \code{p_upper}, \code{p_overall}, \code{label}), \code{nsim}, \code{draws} and
#' \code{seed}. \code{print()} shows a table per statistic (values from the first to the
#' last that the observed or the simulated networks reach: observed, simulated mean,
#' \code{lower} and \code{upper} end of the band, p-value); \code{as.data.frame()} gives
#' those tables stacked; \code{plot()} returns \code{x} invisibly.
#'
#' @seealso
#' \code{\link[=simulate.korvane_fit]{simulate}}, and the vignette
#' \code{vignette("model-checking", package = "korvane")}.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10, chains = 1)
#' check <- ppc(fit, stats = list("degree", "triads",
#'                                hub = function(edges, n_nodes, directed)
#'                                  max(tabulate(edges, n_nodes))),
#'              nsim = 50, seed = 1)
#' check
#' plot(check, style = "ribbon")
#'
#' @export
ppc <- function(fit, ...) UseMethod("ppc")

#' @rdname ppc
#' @export
ppc.default <- function(fit, ...)
  fail("ppc", "fit", "must be a fit of lpm_mcmc(), lpm_mcmc_aligned() or lpcm_mcmc()", fit)

#' @rdname ppc
#' @export
ppc.korvane_fit <- function(fit, stats = c("degree", "geodesic", "shared_partners", "triads"),
                            nsim = 100, seed = NULL, draws = NULL, ...) {
  fn <- "ppc"
  check_predictive_fit(fit, fn, "fit")
  stats <- check_ppc_statistics(stats, isTRUE(fit$directed), fn)
  sims <- simulate.korvane_fit(fit, nsim = if (is.null(draws)) nsim, seed = seed,
                               draws = draws)
  n <- fit$n_nodes
  observed_net <- fit$edges
  missing <- fit$missing
  # Unobserved dyads are non-ties of the observed network; simulated networks lose
  # their ties there too, so both sides hold the same dyads.
  drop_missing <- function(edges) edges
  if (!is.null(missing) && nrow(missing)) {
    key <- function(m) if (fit$directed) (m[, 1L] - 1) * n + m[, 2L] else
      (pmin(m[, 1L], m[, 2L]) - 1) * n + pmax(m[, 1L], m[, 2L])
    unseen <- key(missing)
    drop_missing <- function(edges) edges[!key(edges) %in% unseen, , drop = FALSE]
  }
  results <- lapply(names(stats), function(name) {
    s <- stats[[name]]
    observed <- s$fun(observed_net, n, fit$directed)
    simulated <- lapply(sims, function(e) s$fun(drop_missing(e), n, fit$directed))
    lengths <- vapply(simulated, length, 0L)
    if (any(lengths != length(observed)))
      stop(sprintf("%s(): the statistic \"%s\" must return as many values (%d) for every network.",
                   fn, name, length(observed)), call. = FALSE)
    simulated <- matrix(unlist(simulated, use.names = FALSE), length(sims), byrow = TRUE,
                        dimnames = list(NULL, names(observed) %||% seq_along(observed)))
    storage.mode(simulated) <- "double"
    names(observed) <- colnames(simulated)
    c(list(name = name, label = s$label, axis = s$axis, observed = as.double(observed),
           simulated = simulated), ppc_p_values(as.double(observed), simulated))
  })
  structure(list(statistics = stats::setNames(results, names(stats)), nsim = length(sims),
                 draws = attr(sims, "draws"), seed = attr(sims, "seed"), n_nodes = n,
                 directed = isTRUE(fit$directed)), class = "korvane_ppc")
}

# Posterior predictive p-values of each value: P(simulated >= observed) and the
# two-sided 2 min(P(>=), P(<=)), at most 1. One p-value for the whole statistic compares
# distances from the simulated mean, sum_k (T_k - m_k)^2 / (v_k + 1) (m_k, v_k: the
# simulated mean and variance; the 1 keeps values that never vary from dominating).
ppc_p_values <- function(observed, simulated) {
  upper <- colMeans(sweep(simulated, 2L, observed, `>=`))
  lower <- colMeans(sweep(simulated, 2L, observed, `<=`))
  centre <- colMeans(simulated)
  spread <- if (nrow(simulated) > 1L) apply(simulated, 2L, stats::var) else 0 * centre
  distance <- function(values) sum((values - centre)^2 / (spread + 1))
  simulated_distance <- apply(simulated, 1L, distance)
  list(p_upper = upper, p_value = pmin(1, 2 * pmin(upper, lower)),
       p_overall = mean(simulated_distance >= distance(observed)))
}

# The values of a distribution worth showing: from the first to the last that the
# observed network or the upper end of the simulated ones reaches (an "Inf" column is
# kept when anything reaches it).
shown_values <- function(entry, level = 0.95) {
  K <- length(entry$observed)
  if (K == 1L) return(1L)
  upper <- apply(entry$simulated, 2L, stats::quantile, probs = 1 - (1 - level) / 2,
                 names = FALSE)
  used <- which(entry$observed > 0 | upper > 0)
  if (!length(used)) return(seq_len(min(K, 2L)))
  names <- colnames(entry$simulated)
  finite <- used[names[used] != "Inf"]
  span <- if (length(finite)) seq(min(finite), max(finite)) else integer()
  c(span, used[names[used] == "Inf"])
}

# The predictive band of the simulated values (rows: networks): pointwise, each value's
# central interval of coverage `level`; or simultaneous, the pointwise band of the
# widest tails that still holds a share `level` of the simulated networks whole, so an
# observed curve from the model falls entirely inside it about that often.
predictive_band <- function(sim, level, band) {
  quantiles <- function(tail) list(
    lower = apply(sim, 2L, stats::quantile, probs = tail, names = FALSE),
    upper = apply(sim, 2L, stats::quantile, probs = 1 - tail, names = FALSE))
  tail <- (1 - level) / 2
  limits <- quantiles(tail)
  if (band == "pointwise") return(limits)
  # Tails from the pointwise one down to 0 (the range of the simulated values, which
  # holds every network), in 100 steps.
  for (t in seq(tail, 0, length.out = 101L)) {
    limits <- quantiles(t)
    inside <- sim >= rep(limits$lower, each = nrow(sim)) &
      sim <= rep(limits$upper, each = nrow(sim))
    if (mean(rowSums(!inside) == 0) >= level) break
  }
  limits
}

check_band_arguments <- function(level, band, fn) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level >= 1)
    fail(fn, "level", "must be a single number between 0 and 1", level)
  check_choice(band, c("pointwise", "simultaneous"), fn, "band")
}

ppc_table <- function(entry, level = 0.95, band = "pointwise") {
  at <- shown_values(entry, level)
  sim <- entry$simulated[, at, drop = FALSE]
  limits <- predictive_band(sim, level, band)
  out <- data.frame(value = colnames(entry$simulated)[at], observed = entry$observed[at],
                    mean = colMeans(sim), lower = limits$lower, upper = limits$upper,
                    p_value = entry$p_value[at], stringsAsFactors = FALSE)
  rownames(out) <- NULL
  out
}

#' @rdname ppc
#' @export
print.korvane_ppc <- function(x, digits = 3, level = 0.95,
                              band = c("pointwise", "simultaneous"), ...) {
  band <- check_band_arguments(level, band, "print")
  cat(sprintf(paste("Posterior predictive check: %d networks simulated from the fit",
                    "(%d nodes, %s)\n"), x$nsim, x$n_nodes,
              if (x$directed) "directed" else "undirected"))
  cat(sprintf("lower, upper: the %g%% %s predictive band\n", 100 * level, band))
  for (entry in x$statistics) {
    table <- ppc_table(entry, level, band)
    outside <- sum(table$observed < table$lower | table$observed > table$upper)
    cat(sprintf("\n%s (%s): %d of %d value(s) outside the band; overall p = %.3f\n",
                entry$name, entry$label, outside, nrow(table), entry$p_overall))
    shown <- table
    for (column in 2:5) shown[[column]] <- signif(shown[[column]], digits)
    shown$p_value <- round(shown$p_value, 3)
    print(shown, row.names = FALSE)
  }
  invisible(x)
}

#' @rdname ppc
#' @export
as.data.frame.korvane_ppc <- function(x, row.names = NULL, optional = FALSE, level = 0.95,
                                      band = c("pointwise", "simultaneous"), ...) {
  band <- check_band_arguments(level, band, "as.data.frame")
  parts <- lapply(x$statistics, function(entry)
    cbind(statistic = entry$name, ppc_table(entry, level, band), stringsAsFactors = FALSE))
  out <- do.call(rbind, parts)
  rownames(out) <- row.names
  out
}

#' @rdname ppc
#' @export
plot.korvane_ppc <- function(x, stats = names(x$statistics), style = c("boxplot", "ribbon"),
                             level = 0.95, band = c("pointwise", "simultaneous"),
                             main = NULL, ...) {
  fn <- "plot"
  if (!is.character(stats) || !length(stats) || anyNA(stats) ||
      !all(stats %in% names(x$statistics)))
    fail(fn, "stats", sprintf("must name statistics of the check (%s)",
                              paste0("\"", names(x$statistics), "\"", collapse = ", ")), stats)
  style <- check_choice(style, c("boxplot", "ribbon"), fn, "style")
  band <- check_band_arguments(level, band, fn)
  panels <- length(stats)
  columns <- ceiling(sqrt(panels))
  old <- graphics::par(mfrow = c(ceiling(panels / columns), columns),
                       mar = c(4, 5, 2.5, 1), mgp = c(2.2, 0.7, 0), las = 1,
                       cex.main = 0.95)
  on.exit(graphics::par(old))
  for (name in stats) {
    entry <- x$statistics[[name]]
    title <- if (is.null(main)) sprintf("%s (p = %.2f)", entry$label, entry$p_overall) else
      main
    if (length(entry$observed) == 1L) ppc_histogram(entry, title, ...)
    else ppc_panel(entry, style, level, band, title, ...)
  }
  invisible(x)
}

observed_colour <- "#C0392B"

ppc_histogram <- function(entry, title, ...) {
  sim <- entry$simulated[, 1L]
  limits <- range(sim, entry$observed)
  graphics::hist(sim, breaks = 20, xlim = limits, col = "grey85", border = "grey60",
                 main = title, xlab = entry$label, ...)
  graphics::abline(v = entry$observed, col = observed_colour, lwd = 2)
}

ppc_panel <- function(entry, style, level, band, title, ...) {
  at <- shown_values(entry, level)
  sim <- entry$simulated[, at, drop = FALSE]
  observed <- entry$observed[at]
  labels <- colnames(entry$simulated)[at]
  positions <- seq_along(at)
  limits <- predictive_band(sim, level, band)
  ylim <- range(0, sim, observed)
  xlab <- entry$axis %||% "value"
  if (style == "boxplot") {
    graphics::boxplot(sim, at = positions, names = labels, ylim = ylim, col = "grey90",
                      border = "grey45", outline = FALSE, main = title, xlab = xlab,
                      ylab = "", ...)
  } else {
    graphics::plot(positions, observed, type = "n", ylim = ylim, xaxt = "n", main = title,
                   xlab = xlab, ylab = "", ...)
    graphics::axis(1, at = positions, labels = labels)
    graphics::polygon(c(positions, rev(positions)), c(limits$lower, rev(limits$upper)),
                      col = grDevices::adjustcolor("steelblue", 0.3), border = NA)
    graphics::lines(positions, apply(sim, 2L, stats::median), col = "steelblue", lwd = 1.5)
  }
  graphics::mtext("count", side = 2, line = 3.2, las = 0, cex = 0.8)
  graphics::lines(positions, limits$lower, lty = 3, col = "grey30")
  graphics::lines(positions, limits$upper, lty = 3, col = "grey30")
  graphics::lines(positions, observed, col = observed_colour, lwd = 2)
  graphics::points(positions, observed, col = observed_colour, pch = 19, cex = 0.7)
}
