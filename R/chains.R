# Several chains of one sampler: a parallel-safe random stream per chain, dispersed
# starts, the runs (through the future framework when it is installed) and the
# pooling of their draws onto one frame of positions.

check_chains <- function(chains, fn) check_whole(chains, fn, "chains", min = 1)

# Each start moves every coordinate of the default start by a normal step of this
# many times the start's spread (root mean square distance from its centroid): far
# enough for the chains to disagree until they have forgotten their starts, near
# enough to keep the burn-in short.
start_dispersion <- 0.5

# The sampler's arguments as the caller gave them (defaults evaluated), taken from its
# frame before any check changes one; `chains` is left to run_chains().
chain_arguments <- function(sampler, frame)
  mget(setdiff(names(formals(sampler)), "chains"), envir = frame)

# Runs `chains` chains of `sampler` (the exported sampler itself, called with
# chains = 1) on `args` (chain_arguments()) and pools them into a multi-chain fit whose
# call is `call`. A chain that fails, an interrupt or a time limit stops the whole
# call at once (see map_chains()).
run_chains <- function(sampler, args, call, chains, fn) {
  args <- share_threads(args, sampler, call, chains)
  seeds <- chain_streams(chains)
  base <- chain_start(args, fn)
  # The cluster model's joint chain rescales every proposal to a mean squared
  # coordinate of 1, and its default start with it.
  unit_scale <- fn == "lpcm_mcmc" && is.null(args$z_init) &&
    !identical(args$sampler[1L], "nodewise")
  fits <- map_chains(seq_len(chains), seeds, chain_runner(sampler, args, seeds, base,
                                                          unit_scale), fn)
  pooled <- pool_chains(fits, call)
  pooled$mode <- if (isTRUE(base$found)) base$mode
  pooled
}

# What every chain starts around: the given positions, or the start the sampler's
# `start` names (by default the mode, found once for all chains, for the node-wise
# sampler on networks of up to mode_max_nodes nodes).
chain_start <- function(args, fn) {
  if (!is.null(args$z_init) || !"start" %in% names(args))
    return(list(positions = args$z_init %||% default_positions_of(args, fn)))
  nodewise <- identical(check_sampler(args$sampler, fn), "nodewise")
  start <- args$start
  if (is.null(start)) {
    if (!nodewise) return(list(positions = default_positions_of(args, fn)))
    directed <- check_flag(args$directed, fn, "directed")
    network <- split_missing_adjacency(args$network, directed)$network
    n <- as_edge_input(network, args$n_nodes, directed, fn)$n_nodes
    near_field <- identical(args$likelihood, "near-field") ||
      identical(args$likelihood[1L], "near-field")
    start <- if (n <= mode_max_nodes && !near_field) "mode" else "classical"
  } else {
    start <- check_start(start, fn)
  }
  if (identical(start, "mode")) {
    if (!nodewise) fail(fn, "start", "\"mode\" is available only with sampler = \"nodewise\"",
                        start)
    return(list(mode = mode_of_args(args, fn), found = TRUE))
  }
  if (identical(start, "classical")) return(list(positions = default_positions_of(args, fn)))
  if (is.list(start)) return(list(mode = start))
  list(positions = start)
}

# The function of k that runs chain k; it holds only what the chains need, since a
# worker receives it with everything it refers to.
chain_runner <- function(sampler, args, seeds, base, unit_scale) {
  force(list(sampler, args, seeds, base, unit_scale))
  function(k) run_chain(sampler, args, seeds[[k]], base, unit_scale)
}

# Streams 1..chains of L'Ecuyer-CMRG seeded from one draw of the caller's generator
# (which advances by that draw): the same caller seed gives the same chains whatever
# runs them. The generator kind and state are the caller's again on return.
chain_streams <- function(chains) {
  seed <- sample.int(.Machine$integer.max, 1L)
  caller <- get(".Random.seed", envir = globalenv())
  on.exit(assign(".Random.seed", caller, envir = globalenv()))
  RNGkind("L'Ecuyer-CMRG")
  set.seed(seed)
  stream <- get(".Random.seed", envir = globalenv())
  seeds <- vector("list", chains)
  for (k in seq_len(chains)) {
    stream <- parallel::nextRNGStream(stream)
    seeds[[k]] <- stream
  }
  seeds
}

# The sampler's default start, from the network alone.
default_positions_of <- function(args, fn) {
  directed <- check_flag(args$directed, fn, "directed")
  network <- split_missing_adjacency(args$network, directed)$network
  net <- as_edge_input(network, args$n_nodes, directed, fn)
  default_positions(net$edges, net$n_nodes, check_whole(args$dim, fn, "dim", min = 1), fn)
}

# One chain: its stream (L'Ecuyer-CMRG, with the caller's normal and sample kinds,
# which the seed carries) draws its dispersed start and then runs the sampler. A
# failure (an error, an interrupt, a time limit) comes back as the value, so the
# caller can stop the other chains and say which one failed and why.
run_chain <- function(sampler, args, seed, base, unit_scale) {
  assign(".Random.seed", seed, envir = globalenv())
  if (!is.null(base$mode)) {
    args$start <- dispersed_mode(base$mode)
    args$start$mode_positions <- base$mode$positions
    args$z_init <- NULL
  } else {
    args$z_init <- dispersed_start(base$positions, unit_scale)
  }
  failed <- function(condition) structure(list(condition = condition),
                                          class = "korvane_chain_failure")
  tryCatch({
    fit <- do.call(sampler, c(args, chains = 1L))
    fit$call <- NULL
    fit
  }, error = failed, interrupt = failed)
}

# A start given in any other form than a numeric matrix is left to the sampler's
# own check.
dispersed_start <- function(base, unit_scale) {
  if (!is.matrix(base) || !is.numeric(base)) return(base)
  spread <- sqrt(mean(sweep(base, 2L, colMeans(base))^2))
  if (!is.finite(spread) || spread == 0) spread <- 1
  z <- base + stats::rnorm(length(base), sd = start_dispersion * spread)
  if (unit_scale) z <- z / sqrt(mean(z^2))
  z
}

# The chains one after the other, or as futures under the user's plan when the future
# package is installed; each chain sets its own stream, so both give the same fits.
# The first failure stops the call: no further chain starts, the running ones are
# cancelled, and the error names the chain and the reason (an interrupt or a time
# limit in this process while futures run stops it the same way).
map_chains <- function(index, seeds, chain, fn) {
  caller <- get(".Random.seed", envir = globalenv())
  on.exit(assign(".Random.seed", caller, envir = globalenv()))
  fits <- vector("list", length(index))
  if (!requireNamespace("future", quietly = TRUE)) {
    for (k in index) {
      fit <- chain(k)
      if (inherits(fit, "korvane_chain_failure")) chains_stopped(fn, k, fit$condition, fits)
      fits[[k]] <- fit
    }
    return(fits)
  }
  # The futures made so far, the chains still running and the fits collected.
  state <- new.env(parent = emptyenv())
  state$futures <- vector("list", length(index))
  state$running <- integer()
  state$fits <- fits
  # Collects the resolved futures; a failed chain stops the call.
  collect <- function(wait) {
    repeat {
      for (k in state$running) {
        if (!future::resolved(state$futures[[k]])) next
        fit <- tryCatch(future::value(state$futures[[k]]), error = function(e)
          structure(list(condition = e), class = "korvane_chain_failure"))
        state$running <- setdiff(state$running, k)
        if (inherits(fit, "korvane_chain_failure")) {
          cancel_futures(state$futures[state$running])
          chains_stopped(fn, k, fit$condition, state$fits)
        }
        state$fits[[k]] <- fit
      }
      if (!wait || !length(state$running)) return(invisible())
      Sys.sleep(0.02)
    }
  }
  interrupted <- function(condition) {
    cancel_futures(state$futures[state$running])
    chains_stopped(fn, state$running, condition, state$fits)
  }
  withCallingHandlers({
    for (k in index) {
      state$futures[[k]] <- future::future(chain(k), seed = seeds[[k]],
                                           packages = "korvane",
                                           globals = list(chain = chain, k = k))
      state$running <- c(state$running, k)
      collect(wait = FALSE)
    }
    collect(wait = TRUE)
  }, interrupt = interrupted, error = function(e) {
    if (!inherits(e, "korvane_chains_stopped")) interrupted(e)
  })
  state$fits
}

cancel_futures <- function(futures) {
  if (!"cancel" %in% getNamespaceExports("future")) return(invisible())
  for (f in futures) if (!is.null(f)) try(future::cancel(f), silent = TRUE)
  invisible()
}

# Why a chain stopped, in words: an interrupt (also as a future's interrupt error),
# R's time limit, or the error's own message.
failure_reason <- function(condition) {
  message <- conditionMessage(condition)
  if (inherits(condition, "interrupt") || inherits(condition, "FutureInterruptError"))
    return("it was interrupted")
  if (grepl("reached (elapsed|CPU) time limit", message)) return("the time limit was reached")
  sprintf("error: %s", sub("[.]?\\s*$", "", message))
}

# Stops a multi-chain call: chain(s) `k` failed with `condition`; `fits` holds the
# chains completed so far, which the error carries in its `fits` field. A refused
# argument (the same for every chain) is raised as it is.
chains_stopped <- function(fn, k, condition, fits) {
  if (inherits(condition, "korvane_argument_error")) stop(condition)
  done <- Filter(Negate(is.null), fits)
  which <- if (length(k) == 1L) sprintf("chain %d of %d stopped", k, length(fits)) else
    if (length(k)) sprintf("chains %s of %d stopped", paste(k, collapse = ", "), length(fits)) else
      sprintf("the %d chains stopped", length(fits))
  kept <- if (!length(done)) "no chain had completed" else
    sprintf(paste("%d chain%s had completed; no pooled fit is returned (the completed",
                  "chains are in this error's 'fits' field)"), length(done),
            if (length(done) == 1L) "" else "s")
  stop(structure(class = c("korvane_chains_stopped", "error", "condition"), list(
    message = sprintf("%s(): %s: %s; %s.", fn, which, failure_reason(condition), kept),
    call = NULL, chain = k, parent = condition, fits = done)))
}

# Chains that run at once under the current plan.
concurrent_chains <- function(chains) {
  if (chains <= 1) return(1L)
  workers <- if (requireNamespace("future", quietly = TRUE)) future::nbrOfWorkers() else 1
  max(1L, min(chains, as.integer(workers)))
}

# A sampler with a `threads` argument that the caller left unset gets the thread
# budget divided among the chains that run at once, so chains on the cores and
# threads inside each chain do not oversubscribe the machine.
share_threads <- function(args, sampler, call, chains) {
  if (!"threads" %in% names(formals(sampler)) || "threads" %in% names(call) ||
      !is.numeric(args$threads) || length(args$threads) != 1L)
    return(args)
  args$threads <- max(1L, as.integer(args$threads) %/% concurrent_chains(chains))
  args
}

# Fields with one entry per draw and the dimension that runs over the draws.
draw_fields <- c(positions = 3L, kept_positions = 3L, coefficients = 1L, loglik = 1L,
                 log_target = 1L, log_posterior = 1L, position_variance = 1L,
                 accept_positions = 1L, accept_coefficients = 1L, memberships = 1L,
                 means = 1L, variances = 1L, effect_variance = 1L, residual_sd = 1L)

# Fields that describe one chain's run rather than the model.
chain_fields <- c("z_init", "last_coefficients", "last_positions", "last",
                  "reference_positions", "acceptance", "node_acceptance",
                  "proposal_scales", "last_effects", "effect_proposal_scales")

# Every chain's draws aligned onto the first chain's posterior mean positions and
# stacked chain after chain; `chain` tells each draw's chain and `chains` keeps what
# is particular to each run. The reference is centred: the alignment moves each draw
# onto its centroid and then rotates about the origin, so every draw lands centred.
pool_chains <- function(fits, call) {
  reference <- posterior_positions(fits[[1L]], "mean")$z
  reference <- sweep(reference, 2L, colMeans(reference))
  aligned <- lapply(fits, align_chain, reference = reference)
  pooled <- fits[[1L]]
  for (field in intersect(names(draw_fields), names(pooled)))
    pooled[[field]] <- bind_draws(lapply(aligned, `[[`, field), draw_fields[[field]])
  # Node effects: one draw matrix per kind, its rows stacked chain after chain.
  if (!is.null(pooled$node_effects))
    pooled$node_effects <- lapply(stats::setNames(nm = names(pooled$node_effects)),
      function(kind) do.call(rbind, lapply(fits, function(f) f$node_effects[[kind]])))
  # Means-only fits: the mean of the chains' means, each aligned onto the reference
  # (every chain holds the same number of draws).
  if (!is.null(pooled$position_mean))
    pooled$position_mean[] <- Reduce(`+`, lapply(aligned, `[[`, "position_mean")) /
      length(aligned)
  pooled[chain_fields] <- NULL
  pooled$aligned <- TRUE
  pooled$common_reference <- reference
  pooled$chain <- rep(seq_along(fits), vapply(fits, function(f) length(f$loglik), 0L))
  pooled$chains <- lapply(fits, function(f) f[intersect(chain_fields, names(f))])
  pooled$call <- call
  structure(pooled, class = c("korvane_multichain", class(fits[[1L]])))
}

# Each draw Procrustes-aligned onto the reference; the cluster model's component
# means follow their draw's map.
align_chain <- function(fit, reference) {
  if (is.null(fit$positions)) {
    moved <- align_onto(fit$position_mean, reference)
    # The kept nodes' draws follow the map that moved the chain's mean.
    if (!is.null(fit$kept_positions))
      for (s in seq_len(dim(fit$kept_positions)[3L]))
        fit$kept_positions[, , s] <- carry_map(fit$position_mean, moved,
                                               matrix(fit$kept_positions[, , s],
                                                      dim(fit$kept_positions)[1L]))
    fit$position_mean[] <- moved
    return(fit)
  }
  n <- dim(fit$positions)[1L]
  d <- dim(fit$positions)[2L]
  for (s in seq_len(dim(fit$positions)[3L])) {
    z <- matrix(fit$positions[, , s], n, d)
    moved <- align_onto(z, reference)
    fit$positions[, , s] <- moved
    if (!is.null(fit$means)) {
      means <- t(matrix(fit$means[s, , ], d))
      fit$means[s, , ] <- t(carry_map(z, moved, means))
    }
  }
  fit
}

# The rigid map that took z to moved, applied to the rows of y.
carry_map <- function(z, moved, y) {
  from <- colMeans(z)
  to <- colMeans(moved)
  rotation <- qr.coef(qr(sweep(z, 2L, from)), sweep(moved, 2L, to))
  rotation[is.na(rotation)] <- 0
  sweep(sweep(y, 2L, from) %*% rotation, 2L, to, `+`)
}

# Arrays (or vectors) of draws stacked along dimension `along`; the other dimnames
# are kept.
bind_draws <- function(parts, along) {
  first <- parts[[1L]]
  if (is.null(dim(first))) return(unlist(parts, use.names = FALSE))
  rank <- length(dim(first))
  order <- c(setdiff(seq_len(rank), along), along)
  shape <- dim(first)[order]
  shape[rank] <- sum(vapply(parts, function(p) dim(p)[along], 0L))
  out <- aperm(array(unlist(lapply(parts, aperm, order), use.names = FALSE), shape),
               order(order))
  names <- dimnames(first)
  if (!is.null(names)) {
    names[along] <- list(NULL)
    dimnames(out) <- names
  }
  out
}
