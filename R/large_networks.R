# Options of the node-wise sampler for large networks: the near-field and the
# case-control likelihood and keeping only the posterior mean of the positions.

# Non-ties sampled per node and stratum, and the sweeps between renewals of the
# samples, when the case-control likelihood is asked for without them. A sample kept
# for the whole fit lets the positions settle away from their own sampled non-ties,
# which biases the intercept upwards; renewing every sweep biases it downwards (noise
# in every acceptance ratio); every 5 sweeps it came closest to the exact fit on a
# simulated network of 2000 nodes (validation/casecontrol.R).
default_control_sample_size <- 50L
default_control_renewal <- 5L

# The near-field likelihood drops the non-ties with log-odds below -cutoff, each
# under exp(-cutoff); they sum to about 2 pi rho (intercept + cutoff + 1) exp(-cutoff)
# per node at rho nodes per unit area, which moves the intercept by about
# 0.6 rho (cutoff + 2) exp(-cutoff) while its posterior sd falls like 1 / sqrt(n).
# The default cutoff grows with log(n) / 2, which keeps that shift under about 0.05
# posterior sds at any n for densities up to 2 nodes per unit area.
default_near_cutoff <- function(n) 6 + log(n) / 2

# Past this many nodes the exact likelihood's n^2 dyads per sweep cost seconds, and a
# fit that does not name its likelihood (and has no dyad covariates or node effects)
# takes the near-field one.
large_network_nodes <- 5000L

# The default start measures hops, about a third of a tie's latent distance, and puts
# every node that no landmark reaches (isolates, small fragments) on one point, so
# the near-field likelihood, whose cost grows with the nodes near each node, would
# meet most pairs until the chain had spread them. For that likelihood the start is
# scaled so the mean distance over the ties between distinct points is 2.2 (their mean
# distance under the model at intercept 0, the default start of the intercept, with
# nodes spread evenly), and the nodes sharing a point, but the first, are laid on a
# Fermat spiral around it at 1.5 units per node, about 0.14 nodes per unit area. No
# random draws.
near_field_start <- function(z, edges, large) {
  if (!identical(large$likelihood, "near-field") || !nrow(edges)) return(z)
  tie <- sqrt(rowSums((z[edges[, 1], , drop = FALSE] - z[edges[, 2], , drop = FALSE])^2))
  mean_tie <- mean(tie[tie > 0])
  if (is.finite(mean_tie) && mean_tie > 0) z <- z * (2.2 / mean_tie)
  key <- do.call(paste, lapply(seq_len(ncol(z)), function(k) sprintf("%a", z[, k])))
  point <- match(key, key)  # the first node at each exact point
  shared <- which(point != seq_len(nrow(z)))
  if (!length(shared)) return(z)
  k <- stats::ave(shared, point[shared], FUN = seq_along)
  angle <- k * (pi * (3 - sqrt(5)))
  z[shared, 1] <- z[shared, 1] + 1.5 * sqrt(k) * cos(angle)
  if (ncol(z) > 1) z[shared, 2] <- z[shared, 2] + 1.5 * sqrt(k) * sin(angle)
  z
}

# One of `choices`, the first by default; anything else is an error naming `arg`.
check_choice <- function(value, choices, fn, arg) {
  if (identical(value, choices)) return(choices[1L])
  if (!is.character(value) || length(value) != 1L || is.na(value) || !value %in% choices)
    fail(fn, arg, sprintf("must be %s", paste0("\"", choices, "\"", collapse = " or ")), value)
  value
}

# The sample size m of the case-control likelihood (0 for the exact one), the sweeps
# between renewals of its samples (0: never) and whether only the posterior mean of
# the aligned positions is kept.
check_large_fit <- function(likelihood, control_sample_size, control_renewal,
                            keep_positions, nodewise, covariates, fn, near_cutoff = NULL,
                            n = 2L, effects = "none", family = bernoulli_family,
                            keep_nodes = NULL, node_names = NULL) {
  choices <- c("exact", "case-control", "near-field")
  if (identical(likelihood, choices) && nodewise && n > large_network_nodes &&
      !length(covariates) && family$name == "bernoulli" &&
      (identical(effects, "none") || identical(effects, eval(formals(lpm_mcmc)$effects))))
    likelihood <- "near-field"
  likelihood <- check_choice(likelihood, choices, fn, "likelihood")
  keep_positions <- check_choice(keep_positions, c("draws", "mean"), fn, "keep_positions")
  case_control <- likelihood == "case-control"
  near_field <- likelihood == "near-field"
  if (!nodewise && (likelihood != "exact" || keep_positions == "mean"))
    fail(fn, if (likelihood != "exact") "likelihood" else "keep_positions",
         "is available only with sampler = \"nodewise\"")
  if (likelihood != "exact" && length(covariates))
    fail(fn, "likelihood", sprintf("\"%s\" takes no dyad covariates", likelihood))
  if (near_field && family$name != "bernoulli" ||
      case_control && family$name == "normal")
    fail(fn, "likelihood", sprintf(paste("\"%s\" takes only binary ties (family =",
                                         "\"bernoulli\")%s"), likelihood,
                                   if (near_field) "" else " and counts"))
  if (!near_field && !is.null(near_cutoff))
    fail(fn, "near_cutoff", "is used only with likelihood = \"near-field\"")
  cutoff <- if (!near_field) 0 else if (is.null(near_cutoff)) default_near_cutoff(n) else
    check_number(near_cutoff, fn, "near_cutoff", positive = TRUE)
  if (!case_control && !is.null(control_sample_size))
    fail(fn, "control_sample_size", "is used only with likelihood = \"case-control\"")
  m <- if (!case_control) 0L else if (is.null(control_sample_size))
    default_control_sample_size else
      check_whole(control_sample_size, fn, "control_sample_size", min = 1)
  if (!case_control && !is.null(control_renewal))
    fail(fn, "control_renewal", "is used only with likelihood = \"case-control\"")
  renewal <- if (!case_control) 0L else if (is.null(control_renewal))
    default_control_renewal else check_whole(control_renewal, fn, "control_renewal", min = 0)
  if (!is.null(keep_nodes) && keep_positions != "mean")
    fail(fn, "keep_nodes", "is used only with keep_positions = \"mean\"")
  list(control_sample_size = m, control_renewal = renewal, near_cutoff = cutoff,
       likelihood = likelihood, keep_means = keep_positions == "mean",
       keep_nodes = check_keep_nodes(keep_nodes, n, node_names, fn))
}

# The nodes whose every draw a means-only fit keeps: distinct node ids (1 to n) or
# node names, as 1-based ids in the order given.
check_keep_nodes <- function(keep_nodes, n, node_names, fn) {
  if (is.null(keep_nodes)) return(integer())
  if (is.character(keep_nodes) && !anyNA(keep_nodes) && length(keep_nodes)) {
    ids <- match(keep_nodes, node_names %||% as.character(seq_len(n)))
    if (anyNA(ids))
      fail(fn, "keep_nodes", sprintf("names no node \"%s\"", keep_nodes[is.na(ids)][1L]))
  } else {
    if (!is.numeric(keep_nodes) || !length(keep_nodes) || anyNA(keep_nodes) ||
        any(!is.finite(keep_nodes)) || any(keep_nodes != round(keep_nodes)) ||
        any(keep_nodes < 1) || any(keep_nodes > n))
      fail(fn, "keep_nodes", sprintf("must be node ids between 1 and %d or node names", n),
           keep_nodes)
    ids <- as.integer(keep_nodes)
  }
  if (anyDuplicated(ids)) fail(fn, "keep_nodes", "must not name a node twice")
  ids
}
