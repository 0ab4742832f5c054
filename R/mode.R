# The posterior mode of the node-wise latent position model and the chains' starts
# around it: the log posterior of (positions, coefficients, node effects, log
# position variance, log effect variances) with its analytic gradient on n x n
# matrices, maximised by L-BFGS from the classical-scaling start and from
# perturbations of the best mode found (a group of nodes on one side of a random
# line mirrored or turned about its centroid: the local modes a sweep of single-node
# moves cannot leave).

# Up to this many nodes the samplers start at the mode by default; each evaluation
# holds a few n x n matrices, so larger networks keep the scaling start.
mode_max_nodes <- 1000L

# Optimisations run: the classical start, then perturbations of the best so far.
mode_starts <- function(n) if (n <= 300L) 6L else 2L

# Each chain's start is the mode moved coordinate by coordinate by a normal step of
# this many conditional posterior standard deviations (from the expected information
# at the mode): spread out enough for R-hat to see chains that settle apart.
mode_dispersion <- 2

# A mode search whose positions spread this many times the variance of its start has
# run off along a ridge of separable ties (see find_mode()).
mode_runaway_factor <- 100

# The pieces of the log posterior: adjacency, observed-dyad mask (the lower triangle
# of an undirected network, every ordered pair of a directed one, less the missing
# dyads), covariates, priors and the parameter layout.
mode_problem <- function(net, dim, covariates, intercept, directed, tuning, learn_variance,
                         effects = "none") {
  n <- net$n_nodes
  y <- matrix(0, n, n)
  if (nrow(net$edges)) {
    y[net$edges] <- net$values %||% 1
    if (!directed) y[net$edges[, 2:1, drop = FALSE]] <- net$values %||% 1
  }
  observed <- if (directed) matrix(1, n, n) else 1 * lower.tri(y)
  diag(observed) <- 0
  missing <- net$missing
  if (!is.null(missing) && nrow(missing)) {
    observed[missing] <- 0
    if (!directed) observed[missing[, 2:1, drop = FALSE]] <- 0
  }
  x <- lapply(unname(covariates), function(v) {
    v <- as.matrix(v)
    storage.mode(v) <- "double"
    v
  })
  kinds <- node_effect_kinds[[effects]]
  list(n = n, d = dim, y = y, observed = observed, x = x, intercept = intercept,
       q = length(x) + intercept, kinds = kinds, k = length(kinds), tuning = tuning,
       learn_variance = learn_variance, directed = directed,
       effect_prior = nodewise_defaults$effect_variance_prior,
       family = net$family %||% bernoulli_family, offset = net$offset)
}

# The normal family's residual sd at the predictor: the root mean squared residual
# over the observed dyads, which maximises the likelihood given eta (so the profile's
# gradient in everything else is the plain one); 1 for the other families.
mode_residual_sd <- function(eta, pr) {
  if (pr$family$name != "normal") return(1)
  rss <- sum(pr$observed * (pr$y - eta)^2)
  max(sqrt(rss / sum(pr$observed)), 1e-8)
}

# The parameter vector cut into its parts.
mode_parts <- function(theta, pr) {
  n <- pr$n
  pos <- new.env(parent = emptyenv())
  pos$at <- 0L
  take <- function(len) {
    v <- theta[pos$at + seq_len(len)]
    pos$at <- pos$at + len
    v
  }
  z <- matrix(take(n * pr$d), n, pr$d)
  coefficients <- take(pr$q)
  effects <- matrix(take(n * pr$k), n, pr$k)
  log_variance <- if (pr$learn_variance) take(1L) else log(pr$tuning$z_prior_sd^2)
  log_effect_variance <- take(pr$k)
  list(z = z, coefficients = coefficients, effects = effects, log_variance = log_variance,
       log_effect_variance = log_effect_variance)
}

mode_vector <- function(parts, pr) {
  c(parts$z, parts$coefficients, parts$effects,
    if (pr$learn_variance) parts$log_variance, parts$log_effect_variance)
}

# The predictor matrix (row sends) and the pair distances.
mode_predictor <- function(parts, pr) {
  dist <- as.matrix(stats::dist(parts$z))
  eta <- -dist
  if (pr$intercept) eta <- eta + parts$coefficients[1L]
  slopes <- parts$coefficients[seq_along(pr$x) + pr$intercept]
  for (k in seq_along(pr$x)) eta <- eta + slopes[k] * pr$x[[k]]
  if (pr$k == 1L) eta <- eta + outer(parts$effects[, 1L], parts$effects[, 1L], `+`)
  if (pr$k == 2L) eta <- eta + outer(parts$effects[, 1L], parts$effects[, 2L], `+`)
  if (!is.null(pr$offset)) eta <- eta + pr$offset
  list(eta = eta, dist = dist)
}

# The log-likelihood at the parts and, with `gradient`, the score's sums the gradient
# needs, from one native pass over the observed dyads.
mode_likelihood <- function(parts, pr, gradient) {
  slopes <- parts$coefficients[seq_along(pr$x) + pr$intercept]
  effects <- parts$effects
  sender <- if (pr$k) effects[, 1L] else double()
  receiver <- if (pr$k == 2L) effects[, 2L] else sender
  v <- .Call(C_mode_objective_R, parts$z, pr$y, pr$observed, pr$offset %||% double(),
             pr$x, c(if (pr$intercept) parts$coefficients[1L] else 0, slopes),
             as.double(sender), as.double(receiver),
             c(pr$family$code, pr$family$trials %||% 1), gradient)
  n <- pr$n
  p <- length(pr$x)
  ends <- cumsum(c(3L, p, n, n, n * pr$d))
  piece <- function(k) v[seq_len(ends[k + 1L] - ends[k]) + ends[k]]
  list(loglik = v[1L], sd = v[2L], score_sum = v[3L], covariate_sums = piece(1L),
       row_sums = piece(2L), column_sums = piece(3L), position_gradient = matrix(piece(4L), n))
}

# Log posterior (up to a constant) of the non-centred form with log variances, and
# its gradient.
mode_log_posterior <- function(theta, pr, gradient = FALSE) {
  parts <- mode_parts(theta, pr)
  t <- pr$tuning
  lik <- mode_likelihood(parts, pr, gradient)
  loglik <- lik$loglik
  v <- exp(parts$log_variance)
  nd <- pr$n * pr$d
  centred <- parts$z - t$z_prior_mean
  ss <- sum(centred^2)
  value <- loglik + sum(stats::dnorm(parts$coefficients, t$beta_prior_mean, t$beta_prior_sd,
                                     log = TRUE)) - 0.5 * nd * parts$log_variance - ss / (2 * v)
  if (pr$learn_variance) {
    shape <- t$variance_prior[1L]
    rate <- t$variance_prior[2L]
    value <- value - shape * parts$log_variance - rate / v
  }
  tau <- exp(parts$log_effect_variance)
  for (k in seq_len(pr$k)) {
    a <- parts$effects[, k]
    value <- value - 0.5 * pr$n * parts$log_effect_variance[k] - sum(a^2) / (2 * tau[k]) -
      pr$effect_prior[1L] * parts$log_effect_variance[k] - pr$effect_prior[2L] / tau[k]
  }
  # The non-centred form's Jacobian (see find_mode()).
  if (pr$learn_variance) value <- value + 0.5 * nd * parts$log_variance
  value <- value + 0.5 * pr$n * sum(parts$log_effect_variance)
  if (!gradient) return(list(value = value, loglik = loglik))
  gz <- lik$position_gradient - centred / v
  gc <- -(parts$coefficients - t$beta_prior_mean) / t$beta_prior_sd^2
  if (pr$intercept) gc[1L] <- gc[1L] + lik$score_sum
  gc[seq_along(pr$x) + pr$intercept] <- gc[seq_along(pr$x) + pr$intercept] +
    lik$covariate_sums
  ge <- matrix(0, pr$n, pr$k)
  gt <- numeric(pr$k)
  for (k in seq_len(pr$k)) {
    a <- parts$effects[, k]
    dyads <- if (pr$k == 1L) lik$row_sums + lik$column_sums else
      if (k == 1L) lik$row_sums else lik$column_sums
    ge[, k] <- dyads - a / tau[k]
    gt[k] <- sum(a^2) / (2 * tau[k]) - pr$effect_prior[1L] +
      pr$effect_prior[2L] / tau[k]
  }
  gv <- if (pr$learn_variance)
    ss / (2 * v) - t$variance_prior[1L] + t$variance_prior[2L] / v
  list(value = value, loglik = loglik, gradient = c(gz, gc, ge, gv, gt))
}

# L-BFGS on the log posterior from theta; one evaluation serves fn and gr at a point.
mode_optimise <- function(theta, pr, maxit) {
  last <- NULL
  evaluate <- function(th) {
    if (is.null(last) || !identical(last$theta, th))
      last <<- c(list(theta = th), mode_log_posterior(th, pr, gradient = TRUE))
    last
  }
  fit <- stats::optim(theta, function(th) {
    v <- -evaluate(th)$value
    if (is.finite(v)) v else 1e300
  }, function(th) -evaluate(th)$gradient, method = "L-BFGS-B",
  control = list(maxit = maxit, factr = 1e5))
  list(theta = fit$par, value = -fit$value, convergence = fit$convergence)
}

# The classical-scaling start scaled, with the intercept, to the best fit of
# (intercept, scale) alone; every other part starts at its prior's centre.
mode_initial <- function(z, pr) {
  centred <- sweep(z, 2L, colMeans(z))
  spread <- sqrt(mean(centred^2))
  if (!is.finite(spread) || spread == 0) {
    centred <- matrix(stats::rnorm(length(z), sd = 0.5), nrow(z))
    spread <- sqrt(mean(centred^2))
  }
  centred <- centred / spread
  build <- function(scale, b) {
    parts <- list(z = pr$tuning$z_prior_mean + scale * centred,
                  coefficients = c(if (pr$intercept) b, numeric(length(pr$x))),
                  effects = matrix(0, pr$n, pr$k),
                  log_variance = if (pr$learn_variance) log(max(scale^2, 1e-2)) else
                    log(pr$tuning$z_prior_sd^2),
                  log_effect_variance = rep(log(0.1), pr$k))
    mode_vector(parts, pr)
  }
  best <- stats::optim(c(0, if (pr$intercept) 0), function(s) {
    v <- -mode_log_posterior(build(exp(s[1L]), if (pr$intercept) s[2L] else 0), pr)$value
    if (is.finite(v)) v else 1e300
  }, method = if (pr$intercept) "Nelder-Mead" else "BFGS")$par
  build(exp(best[1L]), if (pr$intercept) best[2L] else 0)
}

# A group of nodes on one side of a random line through the centroid, mirrored
# across the line through its own centroid along that line's direction, or turned
# about it by a random angle (a random plane in more than two dimensions).
perturb_group <- function(z) {
  n <- nrow(z)
  d <- ncol(z)
  if (n < 3L || d < 2L) {
    side <- z[, 1L] > stats::quantile(z[, 1L], stats::runif(1L, 0.2, 0.8))
    z[side, 1L] <- 2 * mean(z[side, 1L]) - z[side, 1L]
    return(z)
  }
  basis <- qr.Q(qr(matrix(stats::rnorm(d * 2L), d, 2L)))
  u <- basis[, 1L]
  w <- basis[, 2L]
  along <- drop(sweep(z, 2L, colMeans(z)) %*% u)
  side <- along > stats::quantile(along, stats::runif(1L, 0.2, 0.8))
  if (sum(side) < 2L) return(z)
  centre <- colMeans(z[side, , drop = FALSE])
  local <- sweep(z[side, , drop = FALSE], 2L, centre)
  a <- drop(local %*% u)
  b <- drop(local %*% w)
  if (stats::runif(1L) < 0.5) {
    b <- -b
  } else {
    angle <- stats::runif(1L, 0.25, 1.75) * pi
    rotated <- cbind(cos(angle) * a - sin(angle) * b, sin(angle) * a + cos(angle) * b)
    a <- rotated[, 1L]
    b <- rotated[, 2L]
  }
  rest <- local - outer(drop(local %*% u), u) - outer(drop(local %*% w), w)
  z[side, ] <- sweep(rest + outer(a, u) + outer(b, w), 2L, centre, `+`)
  z
}

# The mode of the non-centred form z = sqrt(v) u, u ~ N(0, I) (likewise each effect
# and its variance): the centred density times v^(n d / 2). The centred joint mode
# collapses, its n d terms of -log v / 2 outweighing the likelihood's loss when every
# position shrinks toward one point (karate: position variance 0.03 at that mode
# against a posterior mean of 4, and the intercept -1.8 against 0.85). The reported
# variances are their conditional posterior means given the mode's positions and
# effects, which the chains start from.
# z_start is a matrix of positions or a list of them: each is optimised and the best
# mode found is the one perturbed.
find_mode <- function(pr, z_start, starts = mode_starts(pr$n), maxit = 2000L) {
  if (is.matrix(z_start)) z_start <- list(z_start)
  best <- NULL
  initial <- NULL
  tried <- numeric()
  for (z in z_start) {
    theta <- mode_initial(z, pr)
    value <- mode_log_posterior(theta, pr)$value
    if (is.null(initial) || value > initial$value)
      initial <- list(theta = theta, value = value, convergence = NA_integer_)
    candidate <- mode_optimise(theta, pr, maxit)
    tried <- c(tried, candidate$value)
    if (is.null(best) || candidate$value > best$value) {
      best <- candidate
      start_value <- value
    }
  }
  for (s in seq_len(starts - 1L)) {
    parts <- mode_parts(best$theta, pr)
    parts$z <- perturb_group(parts$z)
    candidate <- mode_optimise(mode_vector(parts, pr), pr, maxit)
    tried <- c(tried, candidate$value)
    if (candidate$value > best$value) best <- candidate
  }
  # Where ties can be separated (sociality effects on a small network) the non-centred
  # form's maximum runs off to ever larger scales, positions and effects growing
  # together (karate: a position variance of 79000 against a posterior mean of 16),
  # and chains started there stay out in the tails. A search whose positions spread
  # a hundred times the variance of its start is dropped for the scaled start.
  runaway <- mode_spread(best$theta, pr) > mode_runaway_factor * mode_spread(initial$theta, pr)
  if (runaway) {
    best <- initial
    start_value <- initial$value
  }
  at <- mode_log_posterior(best$theta, pr, gradient = TRUE)
  parts <- mode_parts(best$theta, pr)
  if (pr$learn_variance) {
    ss <- sum((parts$z - pr$tuning$z_prior_mean)^2)
    parts$log_variance <- log((pr$tuning$variance_prior[2L] + ss / 2) /
                                (pr$tuning$variance_prior[1L] + 0.5 * pr$n * pr$d - 1))
  }
  for (k in seq_len(pr$k))
    parts$log_effect_variance[k] <- log((pr$effect_prior[2L] + sum(parts$effects[, k]^2) / 2) /
                                          (pr$effect_prior[1L] + 0.5 * pr$n - 1))
  list(parts = parts, log_posterior = at$value, loglik = at$loglik,
       gradient = at$gradient, start_log_posterior = start_value, tried = tried,
       convergence = best$convergence, runaway = runaway,
       sd = mode_conditional_sd(parts, pr))
}

# Mean squared distance of the positions from their centroid.
mode_spread <- function(theta, pr) {
  z <- mode_parts(theta, pr)$z
  mean(sweep(z, 2L, colMeans(z))^2)
}

# Standard deviations of each coordinate, coefficient and effect given the rest, from
# the expected information p (1 - p) of their dyads and the prior.
mode_conditional_sd <- function(parts, pr) {
  lp <- mode_predictor(parts, pr)
  info <- pr$observed * family_information(pr$family, lp$eta,
                                           mode_residual_sd(lp$eta, pr))
  both <- info + t(info)
  v <- exp(parts$log_variance)
  z_sd <- matrix(0, pr$n, pr$d)
  for (m in seq_len(pr$d)) {
    diff <- outer(parts$z[, m], parts$z[, m], `-`)
    u2 <- diff^2 / lp$dist^2
    u2[!is.finite(u2)] <- 0
    z_sd[, m] <- 1 / sqrt(rowSums(both * u2) + 1 / v)
  }
  prior_precision <- 1 / pr$tuning$beta_prior_sd^2
  coefficient_sd <- c(if (pr$intercept) 1 / sqrt(sum(info) + prior_precision),
                      vapply(pr$x, function(x) 1 / sqrt(sum(info * x^2) + prior_precision), 0))
  tau <- exp(parts$log_effect_variance)
  effect_sd <- matrix(0, pr$n, pr$k)
  for (k in seq_len(pr$k)) {
    per_node <- if (pr$k == 1L) rowSums(both) else
      if (k == 1L) rowSums(info) else colSums(info)
    effect_sd[, k] <- 1 / sqrt(per_node + 1 / tau[k])
  }
  list(z = z_sd, coefficients = coefficient_sd, effects = effect_sd)
}

# The mode as the fit returns it.
mode_summary <- function(mode, pr, labels, node_names) {
  parts <- mode$parts
  z <- parts$z
  dimnames(z) <- list(node_names, NULL)
  effects <- if (pr$k) stats::setNames(lapply(seq_len(pr$k), function(k)
    stats::setNames(parts$effects[, k], node_names)), pr$kinds)
  list(positions = z, coefficients = stats::setNames(parts$coefficients, labels),
       position_variance = exp(parts$log_variance),
       node_effects = effects,
       effect_variance = if (pr$k) stats::setNames(exp(parts$log_effect_variance), pr$kinds),
       residual_sd = if (pr$family$name == "normal")
         mode_residual_sd(mode_predictor(parts, pr)$eta, pr),
       log_posterior = mode$log_posterior, loglik = mode$loglik,
       gradient_norm = sqrt(sum(mode$gradient^2)), starts = mode$tried,
       convergence = mode$convergence, sd = mode$sd)
}

# A chain's start: the mode moved by `mode_dispersion` conditional standard
# deviations per coordinate, coefficient and effect. Draws from the current stream.
dispersed_mode <- function(mode) {
  out <- mode
  if (!is.list(mode$sd)) {
    # A state without its spread: the positions dispersed as a matrix start is.
    if (is.matrix(mode$positions) && is.numeric(mode$positions))
      out$positions <- dispersed_start(mode$positions, FALSE)
    return(out)
  }
  jitter <- function(x, sd) x + stats::rnorm(length(x), sd = mode_dispersion * sd)
  out$positions[] <- jitter(mode$positions, mode$sd$z)
  out$coefficients[] <- jitter(mode$coefficients, mode$sd$coefficients)
  for (k in seq_along(mode$node_effects))
    out$node_effects[[k]][] <- jitter(mode$node_effects[[k]], mode$sd$effects[, k])
  out
}

# lpm_mcmc()'s `start`: "mode", "classical", a matrix of positions, or a mode (as
# fit$mode holds it) used as it is.
check_start <- function(start, fn) {
  if (is.list(start) && is.matrix(start$positions)) return(start)
  if (is.matrix(start)) return(start)
  if (is.character(start) && length(start) >= 1L && !anyNA(start) &&
      start[1L] %in% c("mode", "classical")) return(start[1L])
  fail(fn, "start", paste("must be \"mode\", \"classical\", a matrix of positions or",
                          "a fit's mode"), start)
}

# What a sampler starts from: the given positions, else `start`, whose default is the
# mode for the node-wise sampler on networks of up to mode_max_nodes nodes (the
# near-field likelihood keeps its own scaled classical start).
resolve_start <- function(start, z_init, nodewise, n, fn, likelihood = "exact") {
  if (!is.null(z_init)) return(z_init)
  start <- if (is.null(start))
    if (nodewise && n <= mode_max_nodes && !identical(likelihood, "near-field")) "mode"
    else "classical" else check_start(start, fn)
  if (identical(start, "mode") && !nodewise)
    fail(fn, "start", "\"mode\" is available only with sampler = \"nodewise\"", start)
  if (is.list(start) && !nodewise) start <- start$positions
  start
}

# The mode of the plain model from a sampler's unchecked arguments (the cluster model
# takes the plain model's mode, its positions under one normal prior), as the fit
# returns it; checks what it reads as the sampler would.
mode_of_args <- function(args, fn) {
  directed <- check_flag(args$directed, fn, "directed")
  intercept <- check_flag(args$intercept, fn, "intercept")
  family <- check_family(args$family %||% "bernoulli", args$trials, fn)
  net <- network_with_missing(args$network, args$missing, args$n_nodes, directed, TRUE, fn,
                              family)
  n <- net$n_nodes
  dim <- check_whole(args$dim, fn, "dim", min = 1)
  covariates <- check_covariates(args$covariates, n, fn, directed, net$names)
  net$offset <- check_offset(args$offset, n, directed, TRUE, fn)
  plain <- fn == "lpm_mcmc"
  effects <- if (plain) {
    large <- check_large_fit(args$likelihood, args$control_sample_size, args$control_renewal,
                             args$keep_positions, TRUE, covariates, fn)
    check_node_effects(args$effects, TRUE, directed, large, fn)
  } else "none"
  learn_variance <- !plain || is.null(args$z_prior_sd)
  tuning <- check_latent_tuning(fn, if (plain) args$z_prior_mean else 0,
                                if (plain) args$z_prior_sd %||% 10 else 10,
                                args$beta_prior_mean, args$beta_prior_sd, 1, 1)
  tuning$variance_prior <- if (plain && learn_variance) {
    vp <- args$variance_prior
    if (!is.numeric(vp) || length(vp) != 2L || anyNA(vp) || any(!is.finite(vp)) ||
        any(vp <= 0))
      fail(fn, "variance_prior", "must be two positive numbers (shape, rate)", vp)
    as.double(vp)
  } else nodewise_defaults$variance_prior
  compute_mode(net, dim, covariates, intercept, directed, tuning, learn_variance, effects)
}

# Classical scaling squeezes the hop distances of a sparse network spread over many
# tie lengths: long paths bend, and the optimiser keeps the fold (n = 400, positions
# sd 6: a mode 273 below that found from the true positions, intercept 0.57 against
# 1.07 in the chains). Stress majorisation of the same hop distances, weighted by
# their inverse squares so the short ones rule, unfolds it (that mode within 0.3 of
# the true positions' one), so the mode search starts from both.
stress_positions <- function(edges, n_nodes, z, iterations = 300L, tolerance = 1e-6) {
  if (n_nodes < 3L) return(z)
  hops <- connected_hop_distances(edges, n_nodes)
  w <- 1 / hops^2
  diag(w) <- 0
  # The Guttman transform solves with the weights' Laplacian V; V + 11'/n is positive
  # definite and agrees with V's pseudo-inverse on centred configurations.
  laplacian <- -w
  diag(laplacian) <- rowSums(w)
  root <- chol(laplacian + 1 / n_nodes)
  stress <- function(e) sum(w * (hops - e)^2)
  z <- sweep(z, 2L, colMeans(z))
  e <- as.matrix(stats::dist(z))
  old <- stress(e)
  for (it in seq_len(iterations)) {
    b <- -w * hops / pmax(e, 1e-12)
    diag(b) <- 0
    diag(b) <- -rowSums(b)
    z <- backsolve(root, backsolve(root, b %*% z, transpose = TRUE))
    e <- as.matrix(stats::dist(z))
    new <- stress(e)
    if (!is.finite(new) || old - new <= tolerance * old) break
    old <- new
  }
  z
}

compute_mode <- function(net, dim, covariates, intercept, directed, tuning, learn_variance,
                         effects) {
  pr <- mode_problem(net, dim, covariates, intercept, directed, tuning, learn_variance,
                     effects)
  classical <- default_positions(net$edges, net$n_nodes, dim)
  found <- find_mode(pr, list(classical, stress_positions(net$edges, net$n_nodes, classical)))
  mode_summary(found, pr, coefficient_labels(covariates, intercept), net$names)
}

# A start given as a state (a fit's mode, or a chain's draw around it): positions, and
# the coefficients, position variance and node effects where it holds them.
check_start_state <- function(state, n, dim, p, effects, fn) {
  out <- list(positions = check_finite_numeric(unname(state$positions), fn, "start"))
  if (!identical(dim(out$positions), c(as.integer(n), as.integer(dim))))
    fail(fn, "start", sprintf("must hold a %d x %d matrix of positions", n, dim))
  if (length(state$coefficients) == p)
    out$coefficients <- unname(check_finite_numeric(state$coefficients, fn, "start"))
  v <- state$position_variance
  if (is.numeric(v) && length(v) == 1L && is.finite(v) && v > 0) out$position_variance <- v
  s <- state$residual_sd
  if (is.numeric(s) && length(s) == 1L && is.finite(s) && s > 0) out$residual_sd <- s
  kinds <- node_effect_kinds[[effects]]
  if (length(kinds) && all(kinds %in% names(state$node_effects)) &&
      all(vapply(state$node_effects[kinds], function(a) is.numeric(a) && length(a) == n &&
                   all(is.finite(a)), NA))) {
    out$node_effects <- lapply(state$node_effects[kinds], unname)
    tau <- state$effect_variance
    if (is.numeric(tau) && all(kinds %in% names(tau)) && all(is.finite(tau[kinds])) &&
        all(tau[kinds] > 0)) out$effect_variance <- tau[kinds]
  }
  out
}
