# Several networks in one hierarchical latent position model: argument checks, the
# networks' data laid end to end for the native sampler, several chains, and the
# result object with its methods.

# Weak priors, fixed in advance: common coefficients and the means of random ones
# N(beta_prior_mean, beta_prior_sd^2); the variances of random coefficients inverse
# gamma(1, 0.1); each network's position variance inverse gamma(a, b) with the shared
# a ~ gamma(1, 0.1) and b ~ gamma(1, 1); node effect variances inverse gamma(1, 0.1).
multi_defaults <- list(iterations = 10000L, burnin = 2000L, thin = 4L,
                       variance_prior = c(shape = 1, rate = 1),
                       variance_rate_prior = c(shape = 1, rate = 1),
                       variance_shape_prior = c(shape = 1, rate = 0.1),
                       spread_prior = c(shape = 1, rate = 0.1),
                       effect_variance_prior = c(shape = 1, rate = 0.1),
                       z_proposal_sd = 0.5, block_proposal_sd = 0.1,
                       common_proposal_sd = 0.05, ridge_sd = 0.02, effect_proposal_sd = 0.5,
                       common_shear = TRUE, common_moves = 3L, joint_ridge = TRUE)

# Two positive finite numbers (shape, rate), or NULL when `nullable`.
check_gamma_pair <- function(value, fn, arg, nullable = FALSE) {
  if (nullable && is.null(value)) return(NULL)
  if (!is.numeric(value) || length(value) != 2L || anyNA(value) || any(!is.finite(value)) ||
      any(value <= 0))
    fail(fn, arg, sprintf("must be two positive numbers (shape, rate)%s",
                          if (nullable) " or NULL" else ""), value)
  stats::setNames(as.double(value), c("shape", "rate"))
}

# A per-network argument: NULL, or a list of K entries (NULL entries allowed).
check_per_network <- function(value, K, fn, arg) {
  if (is.null(value)) return(vector("list", K))
  if (!is.list(value) || is.data.frame(value) || length(value) != K)
    fail(fn, arg, sprintf("must be NULL or a list with one entry per network (%d)", K), value)
  value
}

# One network of the list: edges, node count, names and unobserved dyads. An element
# may be anything lpm_mcmc() takes, or a list with `edges` and `n_nodes`.
multi_network <- function(network, missing, directed, fn, k) {
  arg <- sprintf("networks[[%d]]", k)
  n_nodes <- NULL
  if (is.list(network) && !is.data.frame(network) && !inherits(network, "igraph")) {
    if (is.null(network$edges))
      fail(fn, arg, "must be a network, or a list with 'edges' and 'n_nodes'", network)
    n_nodes <- network$n_nodes
    network <- network$edges
  }
  split <- split_missing_adjacency(network, directed)
  if (!is.null(split$missing) && !is.null(missing))
    fail(fn, sprintf("missing[[%d]]", k),
         "must not be given with an adjacency matrix that holds NA entries")
  net <- as_edge_input(split$network, n_nodes, directed, fn, arg)
  if (net$n_nodes < 2L) fail(fn, arg, "must have at least two nodes", net$n_nodes)
  check_square_size(net$n_nodes, fn, "its n x n term tables must fit")
  net$missing <- split$missing %||% tryCatch(
    check_missing_dyads(missing, net$n_nodes, net$edges, directed, fn),
    error = function(e) stop(sub("'missing'", sprintf("'missing[[%d]]'", k),
                                 conditionMessage(e), fixed = TRUE), call. = FALSE))
  net
}

# Every network's covariates under the same names, in the same order.
multi_covariates <- function(covariates, nets, directed, fn) {
  K <- length(nets)
  if (!length(covariates)) return(replicate(K, list(), simplify = FALSE))
  if (!is.list(covariates) || length(covariates) != K ||
      !all(vapply(covariates, function(x) is.list(x) && !is_dyad_covariate(x), NA)))
    fail(fn, "covariates", sprintf(paste("must be a list with one list of covariates per",
                                         "network (%d), the same names in each"), K),
         covariates)
  # A refusal or a message names the network's entry: 'covariates[[k]][[j]]'.
  entry <- function(k, text) sub("'covariates", sprintf("'covariates[[%d]]", k), text,
                                 fixed = TRUE)
  out <- lapply(seq_len(K), function(k) withCallingHandlers(tryCatch(
    check_covariates(covariates[[k]], nets[[k]]$n_nodes, fn, directed, nets[[k]]$names),
    error = function(e) stop(entry(k, conditionMessage(e)), call. = FALSE)),
    message = function(m) {
      message(entry(k, sub("\n$", "", conditionMessage(m))))
      invokeRestart("muffleMessage")
    }))
  labels <- names(out[[1L]])
  for (k in seq_len(K))
    if (!identical(names(out[[k]]), labels))
      fail(fn, "covariates", sprintf(paste("must name the same covariates for every",
                                           "network: network %d has %s, network 1 %s"), k,
                                     paste(names(out[[k]]), collapse = ", "),
                                     paste(labels, collapse = ", ")))
  out
}

#' @title One latent position model for several networks
#'
#' @description
#' Fits \eqn{K} networks of the same kind (classrooms, villages, teams) in one
#' hierarchical latent position model. Network \eqn{k} has its own nodes and positions
#' \eqn{z^k_i \sim N(0, \sigma^2_k I)}, and the log-odds of a tie between its nodes
#' \eqn{i} and \eqn{j} are
#' \deqn{\alpha_k + \sum_c \beta_{ck} x^k_{c,ij} + a^k_i + a^k_j - |z^k_i - z^k_j|,}{
#' alpha_k + sum_c beta_ck x^k_c,ij + a^k_i + a^k_j - |z^k_i - z^k_j|,}
#' with sociality effects \eqn{a^k} when \code{effects = "sociality"} (directed
#' networks may take a sender and a receiver effect instead, \eqn{a^k_i + b^k_j} for
#' the tie \eqn{i \to j}{i -> j}). By default all networks share one position
#' variance \eqn{\sigma^2_k = \sigma^2}{sigma2_k = sigma2}; with
#' \code{position_variance = "random"} each network has its own, and the variances
#' share one prior, \eqn{\sigma^2_k \sim}{sigma2_k ~} inverse gamma\eqn{(s, r)},
#' whose shape \eqn{s} and rate \eqn{r} are learned from all networks.
#' Each coefficient (the intercept among them) is either common, one value for every
#' network, or random: \eqn{\beta_{ck} \sim N(\mu_c, \tau^2_c)}{beta_ck ~ N(mu_c,
#' tau_c^2)} with \eqn{\mu_c} and \eqn{\tau_c} learned. No node is assumed to appear in
#' more than one network.
#'
#' Each iteration runs, for every network, the node-wise engine's sweep of single-node
#' moves (and effect moves) and a joint move of the network's own random coefficients;
#' then a joint move of the common coefficients on the likelihood of all networks
#' (with random intercepts, each network's intercept moves with them so that its mean
#' log-odds stays, the direction in which the two are correlated);
#' Gibbs draws of every position variance, of each random coefficient's \eqn{\mu_c}
#' and \eqn{\tau^2_c}, and of the effect variances; a joint move of the shape \eqn{s}
#' and rate \eqn{r}; per network a move along the ridge between its intercept and
#' the scale of its positions; and, with one variance for all networks, a move of all
#' networks' scales together with that variance on the pooled likelihood. Proposal
#' scales adapt during burn-in only. Random
#' numbers are drawn on the calling thread in a fixed order and the networks' moves
#' run side by side on the worker threads, so results are the same for every thread
#' count. Runs are reproducible from \code{set.seed()}.
#'
#' @param networks A list of \eqn{K} networks, each in any form \code{\link{lpm_mcmc}}
#'   takes (edge list, adjacency matrix, igraph graph) or a list with \code{edges} and
#'   \code{n_nodes} (as \code{\link{simulate_multi_networks}} gives them). Networks
#'   may differ in size; each needs at least two nodes. \code{NA} entries of an
#'   adjacency matrix mark unobserved dyads.
#' @param dim Dimension of the latent spaces.
#' @param covariates A list with one entry per network, each a list of that network's
#'   dyad covariates as \code{\link{lpm_mcmc}} takes them (matrices or
#'   \code{\link{dyad_same}} and the like), under the same names in every network.
#' @param intercept \code{"random"}: network intercepts \eqn{\alpha_k \sim N(\mu,
#'   \tau^2)}{alpha_k ~ N(mu, tau^2)}; \code{"common"}: one intercept for all
#'   networks; \code{"none"}.
#' @param random Names of the covariates whose coefficients vary across the networks;
#'   the others are common.
#' @param directed Whether the networks are directed.
#' @param effects \code{"sociality"} adds a node effect \eqn{a^k_i \sim N(0, v_k)}{a^k_i
#'   ~ N(0, v_k)}, \eqn{v_k \sim}{v_k ~} inverse gamma(1, 0.1), to both sides of every
#'   dyad of the node; \code{"sender-receiver"} (directed networks) a sender effect
#'   \eqn{a^k_i} and a receiver effect \eqn{b^k_j}, each kind with its own variance
#'   per network, as in \code{\link{lpm_mcmc}}.
#' @param position_variance \code{"common"} (default): one variance \eqn{\sigma^2} for
#'   all networks, with the fixed prior inverse gamma(\code{variance_prior}) (the
#'   hyperpriors are then not used); \code{"random"}: a variance per network from the
#'   shared prior above. A network's intercept trades off against the scale of its
#'   positions; a common variance determines the scales, and so the intercepts, from
#'   all networks together (see Details).
#' @param missing \code{NULL} or a list with one entry per network: \code{NULL} or a
#'   two-column matrix of the network's unobserved dyads, left out of the likelihood.
#' @param iterations,burnin,thin The schedule, as for \code{\link{lpm_mcmc}}; by
#'   default 10000, 2000 and 4 (see Details).
#' @param beta_prior_mean,beta_prior_sd Normal prior of the common coefficients and of
#'   the means \eqn{\mu_c} of the random ones; by default \eqn{N(0, 10^2)}.
#' @param spread_prior Shape and rate of the inverse gamma prior of every random
#'   coefficient's variance \eqn{\tau^2_c}; by default (1, 0.1).
#' @param variance_prior The shape and rate of the position variances' prior: their
#'   values when \code{variance_shape_prior} or \code{variance_rate_prior} is
#'   \code{NULL} (or the variance is common), else the starting values.
#' @param variance_rate_prior Shape and rate of the gamma prior of the rate \eqn{r};
#'   by default (1, 1). \code{NULL} fixes \eqn{r} at \code{variance_prior[2]}.
#' @param variance_shape_prior Shape and rate of the gamma prior of the shape
#'   \eqn{s}; by default (1, 0.1), mean 10. \code{NULL} fixes \eqn{s} at
#'   \code{variance_prior[1]}. With one network and both fixed, the model is
#'   \code{\link{lpm_mcmc}}'s with \code{variance_prior}.
#' @param z_init \code{NULL} or a list with one \code{n_k x dim} matrix (or
#'   \code{NULL}) per network: the starting positions; by default classical scaling of
#'   hop distances.
#' @param chains Number of chains, run as for \code{\link{lpm_mcmc}} (through the
#'   future framework when it is installed, starts dispersed about the default).
#' @param threads Threads of the networks' moves and the pair sums (see
#'   \code{\link{lpm_mcmc}}); for \code{loo()}, of the pointwise terms.
#' @param progress Whether to show a progress bar (one chain only).
#'
#' @details
#' The priors are weak and fixed in advance: common coefficients and the means of
#' random ones \eqn{N(0, 10^2)}; random coefficients' variances inverse gamma(1, 0.1);
#' the position variances' rate gamma(1, 1) and shape gamma(1, 0.1) (random
#' variances); node effect variances inverse gamma(1, 0.1).
#'
#' Within a network of a few dozen nodes the intercept and the scale of the positions
#' are hardly told apart (their draws correlate about 0.75): a sparse network is
#' explained as well by spread positions as by a low intercept. With a variance per
#' network, the networks' differences in density are then shared between the
#' intercepts and the scales, and the learned shape stays near 5 to 15 under shape
#' priors of mean 10 to 100, even when the networks were simulated with one variance.
#' On 20 simulated
#' networks of 30 to 60 nodes (validation/multi.md in the sources), the network
#' intercepts' posterior means correlated 0.92 to 0.98 with the true ones under the
#' default and 0.85 to 0.97 with \code{position_variance = "random"}.
#'
#' The common coefficients move three times per iteration; each move scores all networks,
#' \eqn{O(\sum_k n_k^2 (d + p))}, like one sweep; every network keeps its term table
#' (\eqn{2 n_k^2} doubles). The default schedule was chosen on the 20 networks above:
#' two chains reach a bulk effective sample size of about 300 or more for every shared
#' parameter (the common position variance mixes slowest), so the default four reach
#' about 600, and one chain about 1600 for the common coefficient.
#'
#' @return An object of class \code{"korvane_multi"}: \code{networks} (per network
#'   \code{edges}, \code{n_nodes}, \code{node_names}, \code{missing},
#'   \code{covariates}); \code{positions}, a list of \code{n_k x dim x S} arrays of
#'   draws, aligned onto the end of burn-in (several chains: onto the first chain's
#'   centred mean); \code{network_coefficients}, an \code{S x K x q} array of every
#'   network's coefficients (a common one has the same value in every network);
#'   \code{shared}, an \code{S}-row matrix of the shared parameters (common
#'   coefficients, \code{"name mean"} and \code{"name sd"} of random ones,
#'   \code{"variance rate"} and \code{"variance shape"}, or \code{"position variance"}
#'   when it is common); \code{position_variance} and \code{loglik} (each network's tie
#'   log-likelihood), \code{S x K}; with effects, \code{node_effects}, per network a
#'   list of \code{S x n_k} matrices named by kind (\code{sociality}, or
#'   \code{sender} and \code{receiver}), and \code{effect_variance}, a list of
#'   \code{S x K} matrices named alike; \code{chain}, the chain of every draw;
#'   \code{acceptance}, one row per chain; and the settings.
#'
#'   \code{summary()} gives the shared parameters with R-hat and bulk and tail
#'   effective sample sizes, and a table per network (nodes, ties, own coefficients
#'   with 95\% intervals, position variance, log-likelihood), warning of R-hat above
#'   1.01 or effective sizes below 100 for any scalar parameter. \code{fitted()} gives
#'   the posterior mean tie probabilities, a list of matrices (or network
#'   \code{network}'s matrix). \code{\link{waic}}, \code{\link{pointwise_loglik}} and
#'   \code{loo()} (PSIS-LOO by the loo package, each dyad's relative efficiency
#'   estimated over the chains, as for one network) work over the observed dyads of
#'   all networks, network after network.
#'   \code{posterior::as_draws()}, \code{as_draws_array()} and \code{as_draws_df()}
#'   give the scalar draws, per-network ones named \code{"(Intercept)[k]"},
#'   \code{"position_variance[k]"}, \code{"loglik[k]"}.
#'
#' @seealso \code{\link{lpm_mcmc}} for one network, \code{\link{simulate_multi_networks}}.
#'
#' @examples
#' sim <- simulate_multi_networks(K = 4, seed = 1)
#' networks <- lapply(sim$networks, `[`, c("edges", "n_nodes"))
#' covariates <- lapply(sim$networks, function(net) list(same = dyad_same(net$group)))
#' set.seed(1)
#' fit <- lpm_multi(networks, covariates = covariates, iterations = 1500, burnin = 500,
#'                  chains = 2, threads = 1)
#' summary(fit)
#' plot(fit, network = 2)
#' @export
lpm_multi <- function(networks, dim = 2, covariates = list(),
                      intercept = c("random", "common", "none"), random = character(),
                      directed = FALSE, effects = c("none", "sociality", "sender-receiver"),
                      position_variance = c("common", "random"), missing = NULL,
                      iterations = NULL, burnin = NULL, thin = NULL,
                      beta_prior_mean = 0, beta_prior_sd = 10,
                      spread_prior = c(shape = 1, rate = 0.1),
                      variance_prior = c(shape = 1, rate = 1),
                      variance_rate_prior = c(shape = 1, rate = 1),
                      variance_shape_prior = c(shape = 1, rate = 0.1), z_init = NULL,
                      chains = getOption("korvane.chains", 4), threads = default_threads(),
                      progress = FALSE) {
  fn <- "lpm_multi"
  if (inherits(networks, "igraph") || !is.list(networks) || is.data.frame(networks) ||
      !length(networks) || !is.null(networks$edges))
    fail(fn, "networks", "must be a non-empty list of networks", networks)
  K <- length(networks)
  chains <- check_chains(chains, fn)
  directed <- check_flag(directed, fn, "directed")
  progress <- check_flag(progress, fn, "progress")
  intercept <- check_choice(intercept, c("random", "common", "none"), fn, "intercept")
  effects <- check_choice(effects, names(node_effect_kinds), fn, "effects")
  if (effects == "sender-receiver" && !directed)
    fail(fn, "effects", paste("\"sender-receiver\" needs directed networks; use",
                              "\"sociality\" for undirected ones"))
  position_variance <- check_choice(position_variance, c("common", "random"), fn,
                                    "position_variance")
  dim <- check_whole(dim, fn, "dim", min = 1)
  missing <- check_per_network(missing, K, fn, "missing")
  nets <- lapply(seq_len(K), function(k) multi_network(networks[[k]], missing[[k]],
                                                       directed, fn, k))
  covariates <- multi_covariates(covariates, nets, directed, fn)
  slopes <- names(covariates[[1L]])
  if (!is.character(random) || anyNA(random) || !all(random %in% slopes) ||
      anyDuplicated(random))
    fail(fn, "random", sprintf("must name covariates among %s",
                               if (length(slopes)) paste(slopes, collapse = ", ") else "none"),
         random)
  labels <- c(if (intercept != "none") "(Intercept)", slopes)
  is_random <- c(if (intercept != "none") intercept == "random", slopes %in% random)
  schedule <- check_schedule(iterations %||% multi_defaults$iterations,
                             burnin %||% multi_defaults$burnin,
                             thin %||% multi_defaults$thin, fn)
  sizes <- vapply(nets, function(net) net$n_nodes, 0L)
  per_draw <- sum(as.double(sizes)) * dim
  if (sum(as.double(sizes)^2) * length(slopes) > .Machine$integer.max)
    fail(fn, "covariates", "make n x n blocks over the networks that do not fit one R vector")
  if (per_draw > .Machine$integer.max)
    fail(fn, if (dim > 1 && per_draw / dim <= .Machine$integer.max) "dim" else "networks",
         sprintf("is too large: one draw's %.0f positions do not fit one R vector", per_draw))
  if (as.double(schedule$draws) * per_draw > .Machine$integer.max)
    fail(fn, "iterations", sprintf(paste("stores more draws than an R vector can hold;",
                                         "raise 'thin' so that at most %.0f are stored"),
                                   floor(.Machine$integer.max / per_draw)),
         schedule$iterations)
  priors <- list(beta_mean = check_number(beta_prior_mean, fn, "beta_prior_mean"),
                 beta_sd = check_number(beta_prior_sd, fn, "beta_prior_sd", squared = TRUE),
                 spread = check_gamma_pair(spread_prior, fn, "spread_prior"),
                 variance = check_gamma_pair(variance_prior, fn, "variance_prior"),
                 variance_rate = check_gamma_pair(variance_rate_prior, fn,
                                                  "variance_rate_prior", nullable = TRUE),
                 variance_shape = check_gamma_pair(variance_shape_prior, fn,
                                                   "variance_shape_prior", nullable = TRUE),
                 effect = multi_defaults$effect_variance_prior,
                 common_variance = position_variance == "common")
  # One variance for all networks has the fixed prior variance_prior.
  if (priors$common_variance) priors$variance_rate <- priors$variance_shape <- NULL
  z_init <- check_per_network(z_init, K, fn, "z_init")
  for (k in seq_len(K)) if (!is.null(z_init[[k]]))
    z_init[[k]] <- check_start_positions(z_init[[k]], sizes[k], dim, fn)
  # Every network's positions, tables, covariate blocks and default start, and the
  # draws of all chains.
  check_memory(fn, function(v) Reduce(`+`, lapply(seq_len(K), function(k) sampler_memory(
    sizes[k], v$dim, v$draws, chains = v$chains, blocks = v$blocks,
    per_draw = as.double(sizes[k]) * (v$dim + length(node_effect_kinds[[effects]])) +
      2 * length(labels) + 4,
    edges = nrow(nets[[k]]$edges) + nrow(nets[[k]]$missing),
    cache = 16 * as.double(sizes[k])^2, start = is.null(z_init[[k]])))),
    list(n = sum(as.double(sizes)), dim = dim, draws = schedule$draws, chains = chains,
         blocks = length(slopes), iterations = schedule$iterations),
    size_arg = "networks")
  use_threads(threads, fn)
  model <- list(nets = nets, covariates = covariates, labels = labels, random = is_random,
                intercept = intercept, directed = directed, dim = dim, effects = effects,
                schedule = schedule, priors = priors)
  starts <- lapply(seq_len(K), function(k)
    z_init[[k]] %||% default_positions(nets[[k]]$edges, sizes[k], dim, fn))
  fits <- if (chains == 1L) list(multi_chain(model, starts, progress)) else {
    seeds <- chain_streams(chains)
    runner <- multi_chain_runner(model, starts, seeds)
    map_chains(seq_len(chains), seeds, runner, fn)
  }
  pool_multi_chains(fits, model, match.call())
}

# The function of chain k for map_chains(): its stream, dispersed starts, one run.
multi_chain_runner <- function(model, starts, seeds) {
  force(list(model, starts, seeds))
  function(k) {
    assign(".Random.seed", seeds[[k]], envir = globalenv())
    failed <- function(condition) structure(list(condition = condition),
                                            class = "korvane_chain_failure")
    tryCatch(multi_chain(model, lapply(starts, dispersed_start, unit_scale = FALSE), FALSE),
             error = failed, interrupt = failed)
  }
}

# One chain of the native sampler; the draws come back per network.
multi_chain <- function(model, starts, progress) {
  nets <- model$nets
  K <- length(nets)
  d <- model$dim
  n <- vapply(nets, function(net) net$n_nodes, 0L)
  N <- sum(n)
  q <- length(model$labels)
  p <- q - (model$intercept != "none")
  S <- model$schedule$draws
  pr <- model$priors
  kinds <- node_effect_kinds[[model$effects]]
  J <- length(kinds)
  edge_counts <- vapply(nets, function(net) nrow(net$edges), 0L)
  mask_counts <- vapply(nets, function(net) nrow(net$missing), 0L)
  column <- function(field, j) unlist(lapply(nets, function(net) net[[field]][, j] - 1L))
  blocks <- lapply(seq_len(K), function(k)
    covariate_blocks(model$covariates[[k]], n[k], FALSE, row_major = FALSE))
  # Each covariate's mean over the network's observed dyads, K x q, the intercept's
  # entry 0: the common move's shift of the random intercepts.
  shears <- unlist(lapply(seq_len(K), function(k) {
    keep <- observed_dyads(n[k], model$directed, nets[[k]]$missing)
    index <- keep[, 1L] + (keep[, 2L] - 1) * n[k]
    means <- vapply(seq_len(p), function(c)
      if (nrow(keep)) mean(blocks[[k]][(c - 1) * n[k]^2 + index]) else 0, 0)
    c(if (model$intercept != "none") 0, means)
  }))
  blocks <- unlist(blocks)
  if (is.null(blocks)) blocks <- double()
  out <- with_sampler_progress(progress, .C(C_multi_lpm_wrapper,
    as.integer(c(K, d, p, model$directed, model$schedule$iterations, model$schedule$burnin,
                 model$schedule$thin, model$intercept != "none", J,
                 !is.null(pr$variance_rate), !is.null(pr$variance_shape),
                 pr$common_variance, multi_defaults$common_shear,
                 multi_defaults$common_moves, multi_defaults$joint_ridge)),
    as.integer(n), as.integer(c(0L, cumsum(edge_counts))),
    as.integer(column("edges", 1L)), as.integer(column("edges", 2L)),
    as.integer(c(0L, cumsum(mask_counts))),
    as.integer(column("missing", 1L)), as.integer(column("missing", 2L)),
    as.double(blocks), as.integer(model$random),
    as.double(c(0, pr$variance[1L], pr$variance_rate %||% c(1, 1), pr$beta_mean,
                pr$beta_sd, pr$spread, pr$effect, pr$variance_shape %||% c(1, 1),
                shears)),
    Z = as.double(unlist(lapply(starts, as.double))), theta = double(K * q),
    hyper = c(rep(pr$beta_mean, q), rep(1, q)), variances = rep(1, K),
    rate = as.double(pr$variance[2:1]), z_scales = rep(multi_defaults$z_proposal_sd, N),
    scales = c(rep(multi_defaults$block_proposal_sd, K), rep(multi_defaults$ridge_sd, K),
               multi_defaults$common_proposal_sd, 0.5, rep(0, K)),
    node_effects = double(N * J), effect_variances = rep(1, K * J),
    effect_scales = rep(multi_defaults$effect_proposal_sd, N * J),
    Z_samples = double(N * d * S), theta_samples = double(S * K * q),
    hyper_samples = double(S * 2 * q), variance_samples = double(S * K),
    rate_samples = double(2 * S), loglik_samples = double(S * K),
    effect_samples = double(S * N * J), effect_variance_samples = double(S * K * J),
    acceptance = double(7), Z_reference = double(N * d), NAOK = FALSE))
  starts_at <- c(0L, cumsum(n))
  positions <- lapply(seq_len(K), function(k)
    positions_array(out$Z_samples[starts_at[k] * d * S + seq_len(n[k] * d * S)], n[k], d, S,
                    nets[[k]]$names))
  # Network k's effects: per kind an S x n_k block; its variances S x kinds.
  effects <- if (J) lapply(seq_len(K), function(k) {
    at <- starts_at[k] * J * S
    stats::setNames(lapply(seq_len(J), function(j) {
      m <- matrix(out$effect_samples[at + (j - 1L) * n[k] * S + seq_len(n[k] * S)], S, n[k])
      colnames(m) <- nets[[k]]$names %||% as.character(seq_len(n[k]))
      m
    }), kinds)
  })
  variances <- if (J) {
    v <- array(out$effect_variance_samples, c(S, J, K))
    stats::setNames(lapply(seq_len(J), function(j) matrix(v[, j, ], S, K)), kinds)
  }
  list(positions = positions,
       theta = array(out$theta_samples, c(S, K, q), list(NULL, NULL, model$labels)),
       hyper_mean = matrix(out$hyper_samples[seq_len(S * q)], S, q,
                           dimnames = list(NULL, model$labels)),
       hyper_var = matrix(out$hyper_samples[S * q + seq_len(S * q)], S, q,
                          dimnames = list(NULL, model$labels)),
       position_variance = matrix(out$variance_samples, S, K),
       variance_rate = out$rate_samples[seq_len(S)],
       variance_shape = out$rate_samples[S + seq_len(S)],
       loglik = matrix(out$loglik_samples, S, K),
       node_effects = effects,
       effect_variance = variances,
       acceptance = stats::setNames(out$acceptance, c("positions", "network coefficients",
                                                      "common coefficients", "ridge",
                                                      "effects", "variance shape",
                                                      "joint scale")),
       reference = lapply(seq_len(K), function(k)
         matrix(out$Z_reference[starts_at[k] * d + seq_len(n[k] * d)], n[k], d)))
}

# The chains stacked draw after draw; each network's positions are aligned onto the
# first chain's posterior mean of that network (centred), as for single fits.
pool_multi_chains <- function(fits, model, call) {
  K <- length(model$nets)
  first <- fits[[1L]]
  positions <- lapply(seq_len(K), function(k) {
    if (length(fits) == 1L) return(first$positions[[k]])
    reference <- apply(first$positions[[k]], c(1L, 2L), mean)
    reference <- sweep(reference, 2L, colMeans(reference))
    parts <- lapply(fits, function(f) {
      z <- f$positions[[k]]
      for (s in seq_len(dim(z)[3L]))
        z[, , s] <- align_onto(matrix(z[, , s], dim(z)[1L]), reference)
      z
    })
    bind_draws(parts, 3L)
  })
  stack <- function(field) do.call(rbind, lapply(fits, function(f) as.matrix(f[[field]])))
  theta <- do.call(abind_first, lapply(fits, `[[`, "theta"))
  S <- dim(first$theta)[1L]
  shared <- shared_draws(stack("hyper_mean"), stack("hyper_var"), theta, model,
                         if (!is.null(model$priors$variance_rate)) stack("variance_rate"),
                         if (!is.null(model$priors$variance_shape)) stack("variance_shape"),
                         if (model$priors$common_variance) stack("position_variance")[, 1L])
  structure(list(
    networks = lapply(seq_len(K), function(k) {
      net <- model$nets[[k]]
      list(edges = net$edges, n_nodes = net$n_nodes, node_names = net$names,
           missing = net$missing, covariates = model$covariates[[k]])
    }),
    positions = positions, network_coefficients = theta, shared = shared,
    position_variance = stack("position_variance"), loglik = stack("loglik"),
    node_effects = if (!is.null(first$node_effects)) lapply(seq_len(K), function(k)
      lapply(stats::setNames(nm = names(first$node_effects[[k]])), function(kind)
        do.call(rbind, lapply(fits, function(f) f$node_effects[[k]][[kind]])))),
    effect_variance = if (!is.null(first$effect_variance))
      lapply(stats::setNames(nm = names(first$effect_variance)), function(kind)
        do.call(rbind, lapply(fits, function(f) f$effect_variance[[kind]]))),
    chain = rep(seq_along(fits), each = S),
    acceptance = do.call(rbind, lapply(fits, `[[`, "acceptance")),
    labels = model$labels, random = stats::setNames(model$random, model$labels),
    intercept = model$intercept, directed = model$directed, dim = model$dim,
    effects = model$effects, priors = model$priors,
    iterations = model$schedule$iterations, burnin = model$schedule$burnin,
    thin = model$schedule$thin, call = call), class = "korvane_multi")
}

# S x K x q arrays bound along the draws.
abind_first <- function(...) {
  parts <- list(...)
  shape <- dim(parts[[1L]])
  out <- array(0, c(sum(vapply(parts, function(a) dim(a)[1L], 0L)), shape[2L], shape[3L]),
               list(NULL, NULL, dimnames(parts[[1L]])[[3L]]))
  at <- 0L
  for (a in parts) {
    out[at + seq_len(dim(a)[1L]), , ] <- a
    at <- at + dim(a)[1L]
  }
  out
}

# The parameters all networks share, one column each: a common coefficient's value,
# a random one's mean and standard deviation across the networks, and the rate of the
# position variances' prior and its shape, when they are learned, or the one position
# variance of all networks.
shared_draws <- function(means, variances, theta, model, rate, shape, common_variance) {
  columns <- list()
  for (j in seq_along(model$labels)) {
    label <- model$labels[j]
    if (model$random[j]) {
      columns[[paste(label, "mean")]] <- means[, j]
      columns[[paste(label, "sd")]] <- sqrt(variances[, j])
    } else {
      columns[[label]] <- theta[, 1L, j]
    }
  }
  if (!is.null(rate)) columns[["variance rate"]] <- as.vector(rate)
  if (!is.null(shape)) columns[["variance shape"]] <- as.vector(shape)
  if (!is.null(common_variance)) columns[["position variance"]] <- common_variance
  if (!length(columns)) return(matrix(0, length(means) %/% max(1L, ncol(means)), 0L))
  do.call(cbind, columns)
}

multi_network_count <- function(x) length(x$networks)
multi_chain_count <- function(x) max(x$chain)

# The scalar draws of one network: its own coefficients, position variance (unless
# all networks share one), effect variance and tie log-likelihood, named name[k].
network_draws <- function(x, k) {
  own <- x$network_coefficients[, k, x$random, drop = TRUE]
  own <- matrix(own, nrow(x$loglik), sum(x$random),
                dimnames = list(NULL, x$labels[x$random]))
  variance <- if (!isTRUE(x$priors$common_variance)) x$position_variance[, k]
  effects <- if (!is.null(x$effect_variance)) {
    v <- vapply(x$effect_variance, function(v) v[, k], double(nrow(x$loglik)))
    matrix(v, nrow(x$loglik), length(x$effect_variance),
           dimnames = list(NULL, paste0(names(x$effect_variance), "_variance")))
  }
  out <- cbind(own, position_variance = variance, effects, loglik = x$loglik[, k])
  colnames(out) <- sprintf("%s[%d]", colnames(out), k)
  out
}

# Every scalar draw: the shared parameters, then each network's, then the pooled
# log-likelihood.
multi_scalar_draws <- function(x) {
  cbind(x$shared, do.call(cbind, lapply(seq_len(multi_network_count(x)), network_draws,
                                        x = x)),
        loglik = rowSums(x$loglik))
}

# iterations x chains x parameters, as convergence_table() takes it.
multi_chain_array <- function(values, chain) {
  C <- max(chain)
  array(values, c(nrow(values) %/% C, C, ncol(values)),
        dimnames = list(NULL, NULL, colnames(values)))
}

#' @rdname lpm_multi
#' @param x,object A fit of \code{lpm_multi()}, or its summary.
#' @param ... Passed to the plot; unused otherwise.
#' @export
print.korvane_multi <- function(x, ...) {
  K <- multi_network_count(x)
  n <- vapply(x$networks, `[[`, 0L, "n_nodes")
  cat(sprintf(paste("korvane latent position model of %d networks (%d to %d nodes), %s,",
                    "%d dimension(s)\n"), K, min(n), max(n),
              if (x$directed) "directed" else "undirected", x$dim))
  cat(sprintf("%d chain(s) of %d draws (iterations %d, burn-in %d, thinning %d)\n",
              multi_chain_count(x), nrow(x$loglik) %/% multi_chain_count(x), x$iterations,
              x$burnin, x$thin))
  if (ncol(x$shared)) {
    cat("Posterior means of the shared parameters:\n")
    print(round(colMeans(x$shared), 4))
  }
  invisible(x)
}

#' @rdname lpm_multi
#' @export
summary.korvane_multi <- function(object, ...) {
  K <- multi_network_count(object)
  table <- convergence_table(multi_chain_array(multi_scalar_draws(object), object$chain))
  interval <- function(v) c(mean(v), stats::quantile(v, c(0.025, 0.975), names = FALSE))
  per_network <- do.call(rbind, lapply(seq_len(K), function(k) {
    net <- object$networks[[k]]
    own <- lapply(which(object$random), function(j)
      interval(object$network_coefficients[, k, j]))
    names(own) <- object$labels[object$random]
    row <- c(nodes = net$n_nodes, ties = nrow(net$edges),
             unlist(lapply(names(own), function(l)
               stats::setNames(own[[l]], paste(l, c("mean", "2.5%", "97.5%"))))),
             position_variance = mean(object$position_variance[, k]),
             loglik = mean(object$loglik[, k]))
    row
  }))
  rownames(per_network) <- paste("network", seq_len(K))
  shared <- table[colnames(object$shared), , drop = FALSE]
  convergence_warnings(table)
  structure(list(networks = K, chains = multi_chain_count(object),
                 draws = nrow(object$loglik), shared = shared, per_network = per_network,
                 parameters = table, acceptance = object$acceptance,
                 random = object$random), class = "summary.korvane_multi")
}

#' @rdname lpm_multi
#' @param digits Significant digits of the tables.
#' @export
print.summary.korvane_multi <- function(x, digits = 4, ...) {
  cat(sprintf("korvane latent position model of %d networks, %d chain(s), %d draws pooled\n\n",
              x$networks, x$chains, x$draws))
  if (nrow(x$shared)) {
    cat("Shared parameters:\n")
    print(parameter_cells(x$shared, digits), right = TRUE)
    cat("\n")
  }
  cat("Per network (posterior means and 95% intervals):\n")
  print(signif(x$per_network, digits))
  cat("\nAcceptance rates over the kept iterations:\n")
  acceptance <- x$acceptance
  rownames(acceptance) <- paste("chain", seq_len(nrow(acceptance)))
  print(round(acceptance, 3))
  invisible(x)
}

# Network k as a single-network fit: its positions and its coefficients per draw (the
# common ones included), so the single-fit methods (positions plot, fitted, pointwise
# log-likelihoods) read it as they read lpm_mcmc()'s.
network_fit <- function(x, k) {
  net <- x$networks[[k]]
  effects <- if (!is.null(x$node_effects)) x$node_effects[[k]]
  new_korvane_fit(list(
    positions = x$positions[[k]],
    coefficients = matrix(x$network_coefficients[, k, ], nrow(x$loglik),
                          length(x$labels), dimnames = list(NULL, x$labels)),
    position_variance = x$position_variance[, k], loglik = x$loglik[, k],
    node_effects = effects, edges = net$edges, n_nodes = net$n_nodes,
    node_names = net$node_names, missing = net$missing, covariates = net$covariates,
    intercept = x$intercept != "none", directed = x$directed, aligned = TRUE,
    sampler = "nodewise", iterations = x$iterations, burnin = x$burnin, thin = x$thin,
    z_init = matrix(0, net$n_nodes, x$dim), effects = x$effects), "korvane_lpm")
}

check_network_index <- function(network, x, fn) {
  check_whole(network, fn, "network", min = 1, max = multi_network_count(x))
}

#' @rdname lpm_multi
#' @param network Index of a network.
#' @param which \code{"positions"}: the network's posterior mean positions with its
#'   ties; \code{"trace"}: trace plots of the shared parameters and the network's
#'   own, one colour per chain.
#' @export
plot.korvane_multi <- function(x, network = 1, which = c("positions", "trace"), ...) {
  k <- check_network_index(network, x, "plot")
  if (plot_choice(which) == "trace") {
    series <- cbind(x$shared, network_draws(x, k))
    chains <- multi_chain_count(x)
    old <- graphics::par(mfrow = c(ncol(series), 1L), mar = c(2.5, 5.5, 0.6, 1),
                         oma = c(0, 0, 2, 0), mgp = c(2, 0.7, 0), las = 1)
    on.exit(graphics::par(old))
    for (v in seq_len(ncol(series))) {
      graphics::matplot(matrix(series[, v], ncol = chains), type = "l", lty = 1,
                        xlab = "", ylab = "", ...)
      graphics::mtext(colnames(series)[v], side = 2, line = 4, las = 0, cex = 0.7)
    }
    graphics::title(sprintf("Trace plots: shared parameters and network %d", k), outer = TRUE)
    return(invisible(series))
  }
  fit <- network_fit(x, k)
  dots <- list(...)
  if (is.null(dots$main))
    dots$main <- sprintf("Network %d of %d\nposterior mean positions", k,
                         multi_network_count(x))
  invisible(do.call(plot_positions, c(list(fit), dots)))
}

# Posterior mean tie probabilities: one n_k x n_k matrix per network, or network
# `network`'s alone.
#' @rdname lpm_multi
#' @export
fitted.korvane_multi <- function(object, network = NULL, ...) {
  if (!is.null(network))
    return(fitted(network_fit(object, check_network_index(network, object, "fitted"))))
  lapply(seq_len(multi_network_count(object)), function(k) fitted(network_fit(object, k)))
}

# WAIC over the observed dyads of every network (units concatenated network after
# network).
waic_multi <- function(fit, threads) {
  use_threads(threads, "waic")
  units <- do.call(rbind, lapply(seq_len(multi_network_count(fit)), function(k)
    call_pointwise(pointwise_inputs(network_fit(fit, k), "waic"), TRUE)))
  S <- nrow(fit$loglik)
  if (S < 2L) fail("waic", "fit", "must hold at least two draws", S)
  if (!NROW(units))
    fail("waic", "fit", paste("has no observed dyad (every dyad is missing), so there is",
                              "no data to score"))
  waic_from_units(units[, 1L], units[, 2L], S)
}

# Every network's draws x observed dyads terms side by side, network after network;
# attribute "dyads" holds the network and the (from, to) ids of every column.
pointwise_multi <- function(fit, fn, threads) {
  use_threads(threads, fn)
  parts <- lapply(seq_len(multi_network_count(fit)), function(k)
    pointwise_loglik(network_fit(fit, k), threads = threads))
  if (sum(vapply(parts, function(v) as.double(length(v)), 0)) > .Machine$integer.max)
    stop(sprintf(paste("%s(): %d draws of every network's dyads do not fit one R matrix;",
                       "waic() streams over the dyads without it."), fn, nrow(fit$loglik)),
         call. = FALSE)
  dyads <- do.call(rbind, lapply(seq_along(parts), function(k)
    cbind(network = k, attr(parts[[k]], "dyads"))))
  values <- do.call(cbind, lapply(parts, function(v) {
    attr(v, "dyads") <- NULL
    v
  }))
  attr(values, "dyads") <- dyads
  values
}

#' @rdname lpm_multi
#' @param r_eff,cores As for \code{\link[=loo.korvane_fit]{loo}()} of one network:
#'   \code{NULL} estimates each dyad's relative efficiency over the chains.
#' @exportS3Method loo::loo
# PSIS-LOO over the observed dyads of every network, the units of waic().
loo.korvane_multi <- function(x, ..., r_eff = NULL, cores = getOption("mc.cores", 1),
                              threads = default_threads()) {
  fn <- "loo"
  S <- nrow(x$loglik)
  if (S < 2L) fail(fn, "x", "must hold at least two draws", S)
  values <- pointwise_multi(x, fn, threads)
  if (!ncol(values))
    fail(fn, "x", paste("has no observed dyad (every dyad is missing), so there is",
                        "no data to score"))
  attr(values, "dyads") <- NULL
  if (is.null(r_eff)) {
    r_eff <- loo::relative_eff(exp(values), chain_id = x$chain, cores = cores)
  } else if (!is.numeric(r_eff) || !(length(r_eff) %in% c(1L, ncol(values))) ||
             anyNA(r_eff) || any(r_eff <= 0)) {
    fail(fn, "r_eff", sprintf("must be NULL or positive relative efficiencies (1 or %d)",
                              ncol(values)), r_eff)
  }
  loo::loo(values, r_eff = r_eff, cores = cores, ...)
}

#' @rdname lpm_multi
#' @exportS3Method posterior::as_draws
# A draws_array of the shared and per-network scalar parameters, one chain per run.
as_draws.korvane_multi <- function(x, ...) {
  posterior::as_draws_array(multi_chain_array(multi_scalar_draws(x), x$chain))
}

#' @rdname lpm_multi
#' @exportS3Method posterior::as_draws_array
as_draws_array.korvane_multi <- function(x, ...) as_draws.korvane_multi(x, ...)

#' @rdname lpm_multi
#' @exportS3Method posterior::as_draws_df
as_draws_df.korvane_multi <- function(x, ...) posterior::as_draws_df(as_draws.korvane_multi(x))

# ---- Example data ----

#' @title Example networks simulated from the model of several networks
#'
#' @description
#' Simulates \code{K} undirected networks from the model \code{\link{lpm_multi}} fits:
#' positions \eqn{N(0, I)} in two dimensions, network intercepts \eqn{N(\mu,
#' \tau^2)}{N(mu, tau^2)}, and a node attribute \code{group} (\code{"a"} or \code{"b"},
#' equally likely) whose same-group dyads gain \code{coefficient} on the log-odds. The
#' draws come from R's generator seeded with \code{seed} (Mersenne-Twister, inversion,
#' rejection sampling), so the same call always gives the same networks; the caller's
#' random stream is left as it was. The networks are the package's own example data.
#'
#' @param K Number of networks.
#' @param sizes Node counts, one per network; by default drawn uniformly from 30 to 60.
#' @param intercept_mean,intercept_sd Mean \eqn{\mu} and sd \eqn{\tau} of the network
#'   intercepts.
#' @param coefficient The common coefficient of the same-group covariate.
#' @param seed The seed.
#'
#' @return A list with \code{networks} (per network \code{edges}, a two-column matrix
#'   of 1-based node ids, \code{n_nodes}, \code{group} and the true
#'   \code{positions}), \code{intercepts} (the \code{K} drawn intercepts) and
#'   \code{coefficient}.
#'
#' @examples
#' sim <- simulate_multi_networks(K = 3, seed = 2)
#' vapply(sim$networks, function(net) net$n_nodes, 0L)
#' sim$intercepts
#' @export
simulate_multi_networks <- function(K = 20, sizes = NULL, intercept_mean = 0,
                                    intercept_sd = 0.5, coefficient = 0.5, seed = 1) {
  fn <- "simulate_multi_networks"
  K <- check_whole(K, fn, "K", min = 1)
  seed <- check_whole(seed, fn, "seed")
  intercept_mean <- check_number(intercept_mean, fn, "intercept_mean")
  intercept_sd <- check_number(intercept_sd, fn, "intercept_sd")
  if (intercept_sd < 0) fail(fn, "intercept_sd", "must not be negative", intercept_sd)
  coefficient <- check_number(coefficient, fn, "coefficient")
  if (exists(".Random.seed", envir = globalenv())) {
    caller <- get(".Random.seed", envir = globalenv())
    on.exit(assign(".Random.seed", caller, envir = globalenv()))
  } else on.exit(rm(".Random.seed", envir = globalenv()))
  set.seed(seed, kind = "Mersenne-Twister", normal.kind = "Inversion",
           sample.kind = "Rejection")
  if (is.null(sizes)) sizes <- sample(30:60, K, replace = TRUE)
  if (!is.numeric(sizes) || length(sizes) != K || anyNA(sizes) || any(sizes < 2) ||
      any(sizes != round(sizes)))
    fail(fn, "sizes", sprintf("must give K (%d) whole node counts of at least 2", K), sizes)
  intercepts <- stats::rnorm(K, intercept_mean, intercept_sd)
  networks <- lapply(seq_len(K), function(k) {
    n <- sizes[k]
    z <- matrix(stats::rnorm(2 * n), n, 2)
    group <- sample(c("a", "b"), n, replace = TRUE)
    same <- outer(group, group, `==`) * 1
    eta <- intercepts[k] + coefficient * same - as.matrix(stats::dist(z))
    y <- matrix(stats::rbinom(n * n, 1, stats::plogis(eta)), n, n)
    y[upper.tri(y, diag = TRUE)] <- 0
    list(edges = unname(which(y == 1, arr.ind = TRUE)), n_nodes = as.integer(n),
         group = group, positions = z)
  })
  list(networks = networks, intercepts = intercepts, coefficient = coefficient)
}
