# The aligned, intercept-only latent position sampler and the Procrustes helper.

#' @title Aligned posterior sampling for the intercept-only latent position model
#'
#' @description
#' Runs a random-walk Metropolis chain over the latent positions and the intercept of
#' the latent position model without covariates, in which the log-odds of a tie between
#' nodes i and j are \eqn{\beta - |z_i - z_j|}. The log-likelihood can be evaluated on
#' a random sample of dyads instead of all of them, and every stored configuration is
#' rotated (Procrustes) onto the starting configuration, which the chain then continues
#' from, so the stored positions are directly comparable and can be averaged.
#'
#' @param network The network, in any of the forms described in \code{\link{korvane}}: a
#'   two-column matrix or data frame of 1-based node numbers, one row per tie; a
#'   two-column character matrix or data frame (character or factor columns) of node
#'   names; a square adjacency matrix (non-zero marks a tie; dimnames name the nodes);
#'   or an igraph graph (an undirected graph with \code{directed = TRUE} has every tie
#'   in both directions).
#' @param n_nodes Number of nodes; defaults to the adjacency matrix's size or the largest
#'   id of the edge list.
#' @param dim Dimension of the latent space.
#' @param directed Whether the network is directed.
#' @param iterations,burnin,thin The schedule: draws are stored after iterations
#'   \code{burnin + thin}, \code{burnin + 2 thin}, ..., \code{iterations} (counting
#'   from 1), so \code{iterations - burnin} must be a positive multiple of \code{thin}
#'   and there are \code{(iterations - burnin) / thin} draws.
#' @param dyad_sample_size Number of dyads drawn (with replacement, ties included) per
#'   likelihood evaluation. When it is at least \code{n_nodes * (n_nodes - 1) / 2}, the
#'   default, the likelihood is exact and draws no random numbers. Otherwise the sum over
#'   the sampled dyads is scaled by the ratio of the number of dyads to the sample size,
#'   which makes the value an unbiased estimate of the log-likelihood. Each update step
#'   draws one sample, after its proposal, and scores both its current and its proposed
#'   state on it (see Details).
#' @param z_prior_mean,z_prior_sd Normal prior of every position coordinate.
#' @param beta_prior_mean,beta_prior_sd Normal prior of the intercept.
#' @param z_proposal_sd,beta_proposal_sd Standard deviations of the random-walk
#'   proposals.
#' @param z_init Starting positions (\code{n_nodes x dim}), also the reference of every
#'   alignment; by default classical scaling of the hop distances (of all pairs up to 1000
#'   nodes; beyond, of
#'   100 landmarks spread by farthest-point breadth-first search, with every node
#'   placed from its distances to them: time and memory linear in the network size). When
#'   it is centred at
#'   the origin every stored configuration is centred too.
#' @param beta_init Starting intercept.
#' @param progress \code{TRUE} shows a progress bar on the console for runs that last
#'   longer than \code{getOption("korvane.progress_delay", 1)} seconds. It changes
#'   no result and no random draw; with \code{FALSE} (the default) nothing is printed.
#' @param threads Number of threads for the loops over pairs of nodes (a positive
#'   whole number; 1 runs everything on R's thread). By default
#'   \code{getOption("korvane.threads")}, else 2. Results are identical for every
#'   number of threads.
#' @param chains Number of chains, by default \code{getOption("korvane.chains", 4)}.
#'   One chain returns the single fit described under Value. More run the same sampler
#'   once per chain, from dispersed starts and on independent random streams, and
#'   return their pooled fit with diagnostics over the chains; see
#'   \code{\link{korvane_multichain}}. A failure, an interrupt or a time limit in any
#'   chain stops the whole call, as described for \code{\link{lpm_mcmc}}.
#'
#' @details
#' Each iteration proposes all positions at once and then the intercept, each accepted
#' by the Metropolis rule. With every dyad, the position step compares its proposal with
#' the log-likelihood left by the previous position step and the intercept step
#' evaluates the current state afresh. With a sample of dyads, each step draws one
#' sample after its proposal and scores the current and the proposed state on that same
#' sample (the ties exactly for both, the sampled non-tie terms scaled up), so their
#' difference carries little sampling noise and nothing is carried from one step to the
#' next; the stored log-likelihood is the kept state's value on the intercept step's
#' sample. On the karate network the positions then move as often with half or a fifth
#' of the dyads as with all of them (about 0.6 of the proposals at the defaults).
#'
#' The joint proposal moves every node at once, so at a fixed \code{z_proposal_sd} its
#' acceptance falls as the network grows. When fewer than 5\% of the position proposals
#' of the kept iterations (at least 50 of them) are accepted, in any chain, it warns
#' (class \code{korvane_low_acceptance}, once per call) and suggests
#' \code{\link{lpm_mcmc}}, whose node-wise sampler adapts one step per node, or a
#' smaller \code{z_proposal_sd}. A configuration whose cross-product with the reference
#' is singular (for instance a reference on a line) is only translated onto the
#' reference's centroid. Results are reproducible from R's random seed.
#'
#' @return
#' Several chains (\code{chains} above 1) give an object of class
#' \code{korvane_multichain} that holds these fields with the draws of every chain pooled
#' (see \code{\link{korvane_multichain}}). One chain gives an object of class
#' \code{c("korvane_lpm_aligned", "korvane_fit")}, a list with
#' \code{positions} (\code{n_nodes x dim x draws}, aligned),
#' \code{coefficients} (a \code{draws x 1} matrix of the intercept), \code{loglik} (the
#' log-likelihood of each stored state, as the intercept step evaluated it: on its dyad
#' sample when subsampling),
#' \code{accept_positions} and \code{accept_coefficients} (per stored draw, the fraction
#' of the iterations since the previous draw in which the proposal was accepted; the
#' first draw's window is the burn-in and the first kept iteration, \code{burnin + 1}
#' iterations), \code{last_coefficients}, \code{z_init}, \code{edges}, \code{n_nodes},
#' \code{node_names}, \code{directed}, \code{dyad_sample_size}, \code{exact},
#' \code{covariates} (an empty list) with \code{intercept = TRUE}, and \code{call}. The
#' native entry point's checks and the array lengths its caller must get right are listed
#' in \code{\link{lpm_mcmc}}. Its methods are those of \code{\link{lpm_mcmc}}'s fits
#' (\code{\link{plot.korvane_fit}} and the others).
#'
#' @seealso
#' \code{\link{procrustes_align}}
#'
#' @examples
#' net <- karate_network()
#' fit <- lpm_mcmc_aligned(net$edges, n_nodes = 34, iterations = 2000, burnin = 500,
#'                         thin = 10, z_proposal_sd = 0.3, beta_proposal_sd = 0.3)
#' centre <- apply(fit$positions, c(1, 2), mean)
#' plot(centre, col = net$factions, pch = 19)
#'
#' @export
# Intercept-only latent position model: exact or dyad-subsampled likelihood, every
# stored configuration aligned onto z_init (documented in man/lpm_mcmc_aligned.Rd).
lpm_mcmc_aligned <- function(network, n_nodes = NULL, dim = 2, directed = FALSE,
                             iterations = 10000, burnin = 1000, thin = 10,
                             dyad_sample_size = NULL, z_prior_mean = 0, z_prior_sd = 10,
                             beta_prior_mean = 0, beta_prior_sd = 10, z_proposal_sd = 0.1,
                             beta_proposal_sd = 0.1, z_init = NULL, beta_init = 0,
                             progress = FALSE, threads = default_threads(),
                             chains = getOption("korvane.chains", 4)) {
  fn <- "lpm_mcmc_aligned"
  chains <- check_chains(chains, fn)
  given <- if (chains > 1L) chain_arguments(lpm_mcmc_aligned, environment())
  directed <- check_flag(directed, fn, "directed")
  progress <- check_flag(progress, fn, "progress")
  use_threads(threads, fn)
  net <- as_edge_input(network, n_nodes, directed, fn)
  n <- net$n_nodes
  dim <- check_whole(dim, fn, "dim", min = 1)
  schedule <- check_schedule(iterations, burnin, thin, fn)
  iterations <- schedule$iterations; burnin <- schedule$burnin; thin <- schedule$thin
  dyads <- n * (n - 1) / 2
  dyad_sample_size <- if (is.null(dyad_sample_size)) {
    as.integer(max(1, min(dyads, .Machine$integer.max)))
  } else {
    check_whole(dyad_sample_size, fn, "dyad_sample_size", min = 1)
  }
  S <- schedule$draws
  check_memory(fn, function(v) sampler_memory(
    n, v$dim, v$draws, per_draw = as.double(n) * v$dim + 4, chains = v$chains,
    edges = nrow(net$edges), start = is.null(z_init)),
    list(n = n, dim = dim, draws = S, chains = chains, blocks = 0, iterations = iterations))
  check_sampler_sizes(fn, n, 0, S, as.double(n) * dim, iterations, dim)
  if (chains > 1L) {
    # One warning for the pooled fit instead of one per chain.
    fit <- withCallingHandlers(
      run_chains(lpm_mcmc_aligned, given, match.call(), chains, fn),
      korvane_low_acceptance = function(w) invokeRestart("muffleWarning"))
    return(warn_low_acceptance(fit, z_proposal_sd))
  }
  tuning <- check_latent_tuning(fn, z_prior_mean, z_prior_sd, beta_prior_mean, beta_prior_sd,
                                z_proposal_sd, beta_proposal_sd)
  beta_init <- check_number(beta_init, fn, "beta_init")
  z_init <- if (is.null(z_init)) default_positions(net$edges, n, dim, fn) else
    check_start_positions(z_init, n, dim, fn)

  out <- with_sampler_progress(progress, .C(C_MCMC_latent_wrapperplot,
            heads = net$edges[, 1] - 1L, tails = net$edges[, 2] - 1L,
            edge_count = nrow(net$edges), node_count = n,
            iterations = iterations, burnin = burnin, interval = thin, dim = dim,
            tuning$z_prior_mean, tuning$z_prior_sd, tuning$beta_prior_mean,
            tuning$beta_prior_sd, z_init = as.double(z_init), tuning$z_proposal_sd,
            Z_samples = double(as.double(n) * dim * S), Z_accept = double(S),
            beta = beta_init, tuning$beta_proposal_sd,
            beta_samples = double(S), beta_accept = double(S),
            directed = as.integer(directed), loglik_samples = double(S),
            dyad_sample_size = dyad_sample_size,
            NAOK = FALSE))
  label <- "(Intercept)"
  fit <- new_korvane_fit(list(
    positions = positions_array(out$Z_samples, n, dim, S, net$names),
    coefficients = matrix(out$beta_samples, S, 1L, dimnames = list(NULL, label)),
    loglik = out$loglik_samples,
    accept_positions = acceptance_fractions(out$Z_accept, schedule),
    accept_coefficients = acceptance_fractions(out$beta_accept, schedule),
    last_coefficients = stats::setNames(out$beta, label),
    z_init = z_init, edges = net$edges, n_nodes = n, node_names = net$names,
    directed = directed, covariates = list(), intercept = TRUE, aligned = TRUE,
    iterations = iterations, burnin = burnin, thin = thin,
    dyad_sample_size = dyad_sample_size, exact = dyad_sample_size >= dyads,
    call = match.call()), "korvane_lpm_aligned")
  warn_low_acceptance(fit, tuning$z_proposal_sd)
}

# Below this fraction of accepted position proposals the stored draws mostly repeat
# a few configurations; judged only over at least this many kept iterations.
low_position_acceptance <- 0.05
acceptance_window <- 50

# The fit, after a warning when the kept iterations of any chain accepted fewer
# position proposals than that. The joint proposal moves every node at once, so at
# a given width its acceptance falls with the network's size.
warn_low_acceptance <- function(fit, z_proposal_sd) {
  if (fit$iterations - fit$burnin < acceptance_window) return(fit)
  chains <- if (is.null(fit$chain)) list(TRUE) else
    lapply(sort(unique(fit$chain)), function(k) fit$chain == k)
  rates <- vapply(chains, function(kept) kept_acceptance(fit$accept_positions[kept]), 0)
  low <- which(!is.na(rates) & rates < low_position_acceptance)
  if (!length(low)) return(fit)
  where <- if (length(chains) == 1L) "" else
    sprintf(" of chain%s %s", if (length(low) > 1L) "s" else "", toString(low))
  warning(structure(class = c("korvane_low_acceptance", "warning", "condition"), list(
    message = sprintf(paste(
      "lpm_mcmc_aligned(): the positions moved in only %.1f%% of the kept iterations%s",
      "(below %g%%), so the draws barely leave their start. Use lpm_mcmc() instead,",
      "whose node-wise sampler moves one node at a time with adapted steps, or lower",
      "'z_proposal_sd' (%s)."), 100 * min(rates[low]), where,
      100 * low_position_acceptance, format(z_proposal_sd)),
    call = NULL)))
  fit
}

#' @title Procrustes alignment of a configuration onto a reference
#'
#' @description
#' Translates \code{z} onto the centroid of \code{z_ref} and then applies the orthogonal
#' map (a rotation, possibly with a reflection) about the origin that brings it closest
#' to \code{z_ref} in squared distance. Distances between the rows of \code{z} are kept,
#' so latent position draws aligned this way can be compared and averaged. This is the
#' alignment \code{\link{lpm_mcmc_aligned}} applies to its stored draws.
#'
#' @param z The configuration to align: a numeric matrix with one row per node.
#' @param z_ref The reference, a finite numeric matrix of the same shape.
#'
#' @details
#' With \eqn{z'} the translated configuration and \eqn{A = z'^T z_{ref}}, the result is
#' \eqn{z' (A A^T)^{-1/2} A}. The rotation is about the origin, so a rotated copy of a
#' reference whose centroid is not the origin is not mapped back onto it exactly. When
#' \eqn{A A^T} is singular (for instance more dimensions than nodes, or points on a line)
#' no unique rotation exists and the function stops. Coordinates so large or small
#' (near 1e160 or 1e-160) that the cross-products overflow or underflow are aligned at
#' unit scale: both configurations are scaled by one power of two, which leaves the map
#' unchanged, and the result scaled back.
#'
#' @return
#' The aligned configuration, a matrix shaped like \code{z}.
#'
#' @examples
#' ref <- cbind(c(2, 0, -2, 0), c(0.5, 1, 0, -1.5))
#' turn <- matrix(c(cos(0.3), sin(0.3), -sin(0.3), cos(0.3)), 2)
#' procrustes_align(ref %*% turn + 4, ref)
#'
#' @export
# Translation onto the reference's centroid, then the orthogonal map
# (A A^T)^(-1/2) A about the origin: the library's own alignment.
procrustes_align <- function(z, z_ref) {
  fn <- "procrustes_align"
  if (!is.matrix(z_ref) || !is.numeric(z_ref) || nrow(z_ref) < 1L || ncol(z_ref) < 1L)
    fail(fn, "z_ref", "must be a numeric matrix with at least one row and column", z_ref)
  z_ref <- check_finite_numeric(z_ref, fn, "z_ref")
  if (!is.matrix(z) || !is.numeric(z) || !identical(dim(z), dim(z_ref)))
    fail(fn, "z", sprintf("must be a %d x %d numeric matrix like 'z_ref'",
                          nrow(z_ref), ncol(z_ref)), z)
  z <- check_finite_numeric(z, fn, "z")
  res <- .C(C_procr_transform_wrapper, as.double(z), as.double(z_ref), nrow(z), ncol(z),
            out = double(length(z)), status = 0L, NAOK = FALSE)
  if (res$status != 0L)
    fail(fn, "z", "and 'z_ref' have a singular cross-product, so no unique rotation exists")
  out <- matrix(res$out, nrow(z), ncol(z))
  dimnames(out) <- dimnames(z)
  out
}
