# The latent position cluster model sampler.

# Start values for the mixture from k-means on the starting positions.
default_cluster_start <- function(z, groups, restarts = 5L) {
  n <- nrow(z)
  distinct <- nrow(unique(z))
  memberships <- if (groups == 1L) rep(1L, n) else if (distinct > groups)
    as.integer(stats::kmeans(z, groups, nstart = restarts)$cluster) else
      rep_len(seq_len(groups), n)
  overall <- max(mean(sweep(z, 2L, colMeans(z))^2), 1e-2)
  mu <- matrix(0, groups, ncol(z))
  sigma2 <- rep(overall, groups)
  for (g in seq_len(groups)) {
    members <- z[memberships == g, , drop = FALSE]
    if (nrow(members)) mu[g, ] <- colMeans(members)
    if (nrow(members) > 1L)
      sigma2[g] <- max(mean(sweep(members, 2L, mu[g, ])^2), 1e-2)
  }
  counts <- tabulate(memberships, groups)
  list(memberships = memberships, mu = mu, sigma2 = sigma2,
       proportions = (counts + 1) / (n + groups))
}

#' @title Posterior sampling for the latent position cluster model
#'
#' @description
#' Runs a Markov chain Monte Carlo sampler for the latent position model in which the
#' positions follow a mixture of \code{groups} spherical normal components.
#'
#' The default, \code{sampler = "nodewise"}, samples the standard latent position
#' cluster model: the log-odds of a tie between nodes i and j are
#' \eqn{\beta_0 + \sum_k \beta_k x_{k,ij} - |z_i - z_j|} (the distance coefficient is
#' fixed at 1 and sets the unit of the latent space), \eqn{z_i | K_i = g \sim
#' N(\mu_g, \sigma^2_g I)}, \eqn{P(K_i = g) = \lambda_g}. Each iteration is a sweep of
#' single-node random-walk proposals, each accepted on the change of the
#' log-likelihood over the node's own dyads and its component density, then one joint
#' proposal of the coefficients, then the memberships, weights, component means and
#' component variances by their conjugate Gibbs steps, and (with an intercept) a ridge
#' move along the trade-off between the spread of the positions and the intercept. An
#' iteration costs \eqn{O(n^2)}.
#'
#' \code{sampler = "joint"} runs the library's joint chain instead: the distance has a
#' coefficient of its own (\eqn{\sum_k \beta_k x_{k,ij} - \beta_{dist} |z_i - z_j|}),
#' every single-node proposal is rescaled to a mean squared coordinate of 1 and aligned
#' onto \code{z_init} (so an iteration costs \eqn{O(n^3)}), and its position acceptance
#' counts iterations in which any node moved.
#'
#' @param network The network, in any of the forms described in \code{\link{korvane}}: a
#'   two-column matrix or data frame of 1-based node numbers, one row per tie; a
#'   two-column character matrix or data frame (character or factor columns) of node
#'   names; a square adjacency matrix (non-zero marks a tie; dimnames name the nodes);
#'   or an igraph graph (an undirected graph with \code{directed = TRUE} has every tie
#'   in both directions). With the node-wise sampler, \code{NA} entries of an
#'   adjacency matrix mark unobserved dyads, which are left out of the likelihood.
#' @param groups Number of mixture components G, from 1 to the number of nodes.
#' @param n_nodes Number of nodes; defaults to the adjacency matrix's size or the
#'   largest id of the edge list.
#' @param dim Dimension of the latent space.
#' @param covariates A list of dyad covariates (or one): \code{n_nodes x n_nodes}
#'   numeric matrices and covariates of node attributes (\code{\link{dyad_same}} and
#'   the like), as in \code{\link{lpm_mcmc}}.
#' @param intercept If \code{TRUE}, the model has an intercept (the joint chain: a
#'   covariate of ones comes first).
#' @param directed Whether the network is directed.
#' @param iterations,burnin,thin The schedule: \code{iterations - burnin} must be a
#'   positive multiple of \code{thin}. By default 22000, 2000 and 20 for the node-wise
#'   sampler, 10000, 1000 and 10 for the joint chain. The node-wise sampler adapts its
#'   proposals during burn-in and stores after iterations \code{burnin + thin},
#'   \code{burnin + 2 thin}, ..., \code{iterations}. A node-wise chain at the
#'   default schedule took 2 s on one core for the karate club (34 nodes, 2 groups)
#'   and 9 s for the UK faculty network (81 nodes, directed, 3 groups), the mode
#'   search included; the cost grows with the square of the number of nodes (see
#'   \code{\link{lpm_mcmc}}'s Timing). At these defaults R-hat over the intercept and
#'   the log-likelihood was at most 1.01 in 7 of 10 fits of the UK faculty network and
#'   8 of 10 of the karate club (worst 1.017 for both), that of the sorted component
#'   sizes at most 1.023 (\code{validation/real_networks.md}).
#' @param beta_prior_mean,beta_prior_sd Normal prior of every coefficient (for the
#'   joint chain the distance coefficient included).
#' @param z_proposal_sd Standard deviation of the position proposals: for the
#'   node-wise sampler the start of every node's adapted scale (by default 0.5), for
#'   the joint chain the fixed proposal (by default 0.1).
#' @param z_proposal_var Deprecated: the variance of the position proposal, the square
#'   of \code{z_proposal_sd}. Still accepted, with a warning; it overrides
#'   \code{z_proposal_sd}.
#' @param beta_proposal_sd Standard deviation of the coefficient proposal: the start
#'   of the adapted scale (node-wise) or the fixed one (joint); by default 0.1.
#' @param var_prior_scale,var_prior_df Node-wise: scale \eqn{s^2} and degrees of
#'   freedom \eqn{\nu} of the scaled inverse chi-squared prior of every component
#'   variance (\eqn{\nu s^2 / \sigma^2_g \sim \chi^2_\nu}), by default 0.5 and 2, both
#'   positive. Joint: the terms of its variance update
#'   \eqn{\sigma^2_g = (SS_g/d + scale)/\chi^2_{n_g + df}}, by default 0.1 and 2.
#' @param mu_prior_var Prior variance \eqn{\omega^2} of the component means,
#'   \eqn{\mu_g \sim N(0, \omega^2 I)}; by default 25 (node-wise) or 2 (joint).
#' @param dirichlet_prior Concentration \eqn{\alpha} of the Dirichlet prior of the
#'   weights (the joint chain adds it to every component size); by default 1
#'   (node-wise) or 3 (joint).
#' @param z_init Starting positions (\code{n_nodes x dim}); by default classical
#'   scaling of the hop distances (of all pairs up to 1000 nodes; beyond, of 100
#'   landmarks spread by farthest-point breadth-first search, with every node placed
#'   from its distances to them: time and memory linear in the network size; for the
#'   joint chain rescaled to a mean squared
#'   coordinate of 1, and its alignment reference).
#' @param beta_init Starting coefficients: node-wise the intercept (when there is one)
#'   then the covariates', by default zeros; joint the covariates' then the distance
#'   coefficient, by default zeros and 1.
#' @param memberships_init,proportions_init,mu_init,sigma2_init Starting mixture:
#'   memberships in 1..G, positive proportions and variances of length G, and a
#'   \code{G x dim} matrix of means. By default from k-means on the mode's positions
#'   (20 restarts) with \code{start = "mode"}, else on \code{z_init}.
#' @param progress \code{TRUE} shows a progress bar on the console for runs that last
#'   longer than \code{getOption("korvane.progress_delay", 1)} seconds. It changes
#'   no result and no random draw; with \code{FALSE} (the default) nothing is printed.
#' @param threads Number of threads for the loops over pairs of nodes (a positive
#'   whole number; 1 runs everything on R's thread). By default
#'   \code{getOption("korvane.threads")}, else 2. Results are identical for every
#'   number of threads.
#' @param sampler \code{"nodewise"} (the default) or \code{"joint"}.
#' @param missing Node-wise sampler only: a two-column matrix of 1-based node ids, one
#'   row per unobserved dyad, left out of the likelihood (an unordered pair when
#'   undirected). It must not list a tie.
#' @param chains Number of chains, by default \code{getOption("korvane.chains", 4)}.
#'   One chain returns the single fit described under Value. More run the same sampler
#'   once per chain, from dispersed starts and on independent random streams, and
#'   return their pooled fit with diagnostics over the chains; see
#'   \code{\link{korvane_multichain}}. A failure, an interrupt or a time limit in any
#'   chain stops the whole call, as described for \code{\link{lpm_mcmc}}.
#' @param start As in \code{\link{lpm_mcmc}}: \code{"mode"} (the default for the
#'   node-wise sampler up to 1000 nodes) starts every chain from its own draw around the
#'   posterior mode of the plain latent position model (positions under one normal
#'   prior with learned variance; returned as \code{fit$mode}), with the mixture from
#'   k-means on the mode's positions; \code{"classical"}, a matrix of positions or a
#'   fit's mode otherwise. A \code{z_init} overrides it.
#' @param family,trials,offset The family of the tie values, the binomial family's
#'   trials and an offset of the predictor, node-wise sampler only, as in
#'   \code{\link{lpm_mcmc}}: \code{"bernoulli"} (the
#'   default), \code{"binomial"}, \code{"poisson"} or \code{"normal"} (its residual
#'   sd drawn as there, into \code{residual_sd}).
#' @param component_moves Node-wise sampler only: if \code{TRUE}, every iteration also
#'   moves each component as a whole, its members and mean translated together and its
#'   members spread about the mean with its variance (see Details). Off by default:
#'   measured at the defaults over 10 seeds, they brought the karate club at G = 2 from
#'   8 to 10 fits with R-hat at most 1.01 (bulk ESS 1254 against 754, 12\% more
#'   per second), but not the UK faculty network at G = 3 (8 of 10 against 9, half the
#'   ESS per second): they help well-separated components.
#'
#' @details
#' Priors of the node-wise sampler, all fixed in advance and none read off the data.
#' Because the distance coefficient is 1, latent distances are measured in units of
#' log-odds, and the spread of a network's positions lies between a fraction of a unit
#' and about ten units whatever the network.
#' \itemize{
#' \item Coefficients: \eqn{N(0, 10^2)} each, flat over any log-odds a network can
#' produce.
#' \item Weights: Dirichlet(1, ..., 1), uniform over the simplex.
#' \item Component means: \eqn{N(0, 5^2 I)}, wide enough for means anywhere in such a
#' configuration (the data of even a few members outweigh it), yet narrow enough
#' that a component left empty draws its mean near the nodes and can be taken up
#' again.
#' \item Component variances: scaled inverse chi-squared with \eqn{\nu = 2},
#' \eqn{s^2 = 0.5}: the weight of two coordinates (one node in the plane) at a
#' within-component sd of about 0.7. The positions' spread within a component is
#' only weakly fixed by the ties, so this level is the most sensitive: on the
#' simulations of \code{validation/cluster_recovery.R} a heavier prior
#' (\eqn{\nu = 3, s^2 = 1}) inflated the recovered spread and intercept by about
#' 10\%, and \eqn{s^2 = 0.1} shrank them by 20\%, while \eqn{\nu s^2 = 1} recovered
#' both. It also keeps a component with one member from collapsing onto it.
#' }
#'
#' The ridge move scales all positions and component means by \eqn{c = e^\epsilon},
#' the component variances by \eqn{c^2}, and shifts the intercept by
#' \eqn{(c - 1)} times a fixed multiple of the positions' root mean square distance
#' from their centroid (the multiple is learned in burn-in from the
#' \eqn{p(1 - p)}-weighted mean distance of the dyads, those near the tie threshold);
#' its acceptance ratio includes the Jacobian \eqn{c^{n d + G d + 2 G}}. It leaves
#' every membership and weight as it is and multiplies the intercept's effective
#' sample size severalfold.
#'
#' With \code{component_moves = TRUE}, each component in turn is translated with its
#' members by a normal step (their component densities unchanged, so the ties between
#' components and the mean's prior judge it) and its members spread about its mean by
#' \eqn{c = e^\epsilon} with its variance scaled by \eqn{c^2} (Jacobian
#' \eqn{c^{n_g d + 2}}), each scale tuned in burn-in; the moves cost two passes over the
#' dyads per component and iteration. Their acceptance is \code{acceptance["components"]}.
#'
#' Each iteration ends with a group reflection and a group jump (see
#' \code{\link{lpm_mcmc}}'s Details), their acceptance ratios with the mixture prior of
#' the moved positions, memberships kept; their acceptance rates are in
#' \code{acceptance}. Convergence diagnostics (\code{summary()} of several chains,
#' \code{\link{lpm_grid}}) use label-invariant draws only: the coefficients, the
#' log-likelihood, the log posterior and the component sizes sorted from the largest
#' (\code{size[1]}, ...). An empty component draws its mean and variance from their
#' priors.
#'
#' Proposals of the node-wise sampler: each node's scale is tuned during burn-in toward
#' acceptance 0.44, the coefficient block toward 0.234 and the ridge move toward 0.44
#' by Robbins-Monro steps on the log scale; afterwards they stay fixed, so the kept
#' draws come from one Markov kernel. Stored positions are aligned by the library's
#' Procrustes routine (that of
#' \code{procrustes_align()}) onto the state at the end of burn-in, and the stored
#' component means are moved by the same translation and rotation. Label switching is
#' left to \code{\link{relabel_draws}}.
#'
#' @return
#' Several chains (\code{chains} above 1) give an object of class
#' \code{korvane_multichain} that holds these fields with the draws of every chain pooled
#' (see \code{\link{korvane_multichain}}). One chain gives an object of class
#' \code{c("korvane_lpcm", "korvane_fit")}, a list with
#' \code{positions} (\code{n_nodes x dim x draws}, aligned onto \code{z_init}),
#' \code{coefficients} (\code{draws x} coefficients; the joint chain's distance
#' coefficient last),
#' \code{memberships} (\code{draws x n_nodes}, columns named by node when the network
#' names its nodes), \code{means} (\code{draws x dim x groups}), \code{variances}
#' (\code{draws x groups}), \code{loglik} (the tie log-likelihood of each stored state,
#' computed from the stored positions and coefficients), \code{log_target} (joint chain:
#' the chain's
#' position target as the sampler stored it: the tie log-likelihood plus the log-density
#' of every position under its component, with the memberships, means and variances of
#' the previous iteration), \code{accept_positions} (joint chain: per stored draw, the
#' fraction of the
#' iterations since the previous draw whose sweep over the nodes moved at least one
#' position), \code{accept_coefficients} (the same fraction for the coefficient step;
#' both have the burn-in and the first kept iteration, \code{burnin + 1} iterations, as
#' the first draw's window), \code{last} (the chain's final coefficients, proportions,
#' means, variances and memberships), and \code{z_init}, \code{edges}, \code{n_nodes},
#' \code{node_names}, \code{groups}, \code{dim}, \code{directed}, \code{covariates},
#' \code{iterations}, \code{burnin}, \code{thin}, \code{sampler}, \code{call};
#' \code{covariates} holds the covariates as given (matrices and attribute covariates, see
#' \code{\link{dyad_same}}), without the intercept, and \code{intercept} says whether the
#' first coefficient is the intercept. The native entry point's checks and the array
#' lengths its caller must get right are listed in \code{\link{lpm_mcmc}}. Its methods are
#' those of
#' \code{\link{lpm_mcmc}}'s fits; \code{summary()} and \code{plot()} relabel the draws
#' with \code{\link{relabel_draws}} first.
#'
#' For the node-wise sampler \code{loglik} is the tie log-likelihood of each draw and
#' \code{log_posterior} its log posterior density up to the normalising constant (the
#' tie log-likelihood plus the log densities of the positions, memberships, weights,
#' means, variances and coefficients under the model); \code{accept_positions} is the
#' fraction of the \code{n_nodes * thin} node proposals since the previous draw that
#' were accepted. It adds \code{acceptance} (overall fractions of the node,
#' coefficient and ridge proposals over the kept iterations), \code{node_acceptance}
#' (per node), \code{proposal_scales} (the frozen scales of the nodes, the coefficient
#' block and the ridge move, and the ridge shift factor), \code{last$positions},
#' \code{reference_positions} (the alignment target), \code{missing} (the dyads left
#' out), \code{priors} and \code{intercept}; \code{covariates} holds the user's
#' covariates only (matrices and attribute covariates).
#'
#' @seealso
#' \code{\link{relabel_draws}}, \code{\link{lpm_mcmc}}
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpcm_mcmc(net$edges, groups = 2, n_nodes = 34, iterations = 600, burnin = 200,
#'                  thin = 10)
#' dim(fit$means)
#' fit$acceptance
#' table(max.col(relabel_draws(fit)$membership_probabilities))
#'
#' @export
# Runs the node-wise sampler (the default) or MCMC_latent2_wrapper on a validated
# network, schedule, priors and start; documented in man/lpcm_mcmc.Rd.
lpcm_mcmc <- function(network, groups = 2, n_nodes = NULL, dim = 2, covariates = list(),
                      intercept = TRUE, directed = FALSE, iterations = NULL,
                      burnin = NULL, thin = NULL, beta_prior_mean = 0, beta_prior_sd = 10,
                      z_proposal_sd = NULL, beta_proposal_sd = NULL,
                      var_prior_scale = NULL, var_prior_df = NULL, mu_prior_var = NULL,
                      dirichlet_prior = NULL, z_init = NULL, beta_init = NULL,
                      memberships_init = NULL, proportions_init = NULL, mu_init = NULL,
                      sigma2_init = NULL, progress = FALSE, z_proposal_var = NULL,
                      sampler = c("nodewise", "joint"), missing = NULL,
                      threads = default_threads(), chains = getOption("korvane.chains", 4),
                      start = NULL, family = c("bernoulli", "binomial", "poisson", "normal"),
                      trials = NULL, offset = NULL, component_moves = FALSE) {
  fn <- "lpcm_mcmc"
  chains <- check_chains(chains, fn)
  given <- if (chains > 1L) chain_arguments(lpcm_mcmc, environment())
  sampler <- check_sampler(sampler, fn)
  nodewise <- sampler == "nodewise"
  family <- check_family(family, trials, fn)
  check_family_sampler(family, nodewise, fn)
  directed <- check_flag(directed, fn, "directed")
  progress <- check_flag(progress, fn, "progress")
  component_moves <- check_flag(component_moves, fn, "component_moves")
  if (component_moves && !nodewise)
    fail(fn, "component_moves", "is available only with sampler = \"nodewise\"")
  use_threads(threads, fn)
  intercept <- check_flag(intercept, fn, "intercept")
  net <- network_with_missing(network, missing, n_nodes, directed, nodewise, fn, family)
  n <- net$n_nodes
  # Bounded before anything is allocated for the components.
  G <- check_whole(groups, fn, "groups", min = 1, max = n)
  dim <- check_whole(dim, fn, "dim", min = 1)
  covariates <- check_covariates(covariates, n, fn, directed, net$names)
  net$offset <- check_offset(offset, n, directed, nodewise, fn)
  # Covariate coefficients before the joint chain's distance coefficient: its intercept
  # is one of them; the node-wise sampler takes the intercept apart.
  p <- length(covariates) + (intercept && !nodewise)
  tuned <- if (nodewise) c(nodewise_cluster_schedule,
                           z_proposal_var = nodewise_defaults$z_proposal_sd^2,
                           beta_proposal_sd = nodewise_defaults$beta_proposal_sd)
    else joint_cluster_defaults
  schedule <- check_schedule(iterations %||% tuned$iterations, burnin %||% tuned$burnin,
                             thin %||% tuned$thin, fn)
  blocks <- if (nodewise) length(covariates) else p
  check_memory(fn, function(v) sampler_memory(
    n, v$dim, v$draws, chains = v$chains, blocks = v$blocks,
    per_draw = as.double(n) * (v$dim + 1) + p + 6 + as.double(G) * (v$dim + 1),
    block_copies = if (nodewise) 2 else 3, edges = nrow(net$edges) + nrow(net$missing),
    start = is.null(z_init),
    cache = if (nodewise) min(16 * as.double(n) * n, 2^29) else 0),
    list(n = n, dim = dim, draws = schedule$draws, chains = chains, blocks = blocks,
         own_blocks = blocks - length(covariates), iterations = schedule$iterations))
  check_sampler_sizes(fn, n, blocks, schedule$draws,
                      max(as.double(n) * dim, p + 1, as.double(G) * dim),
                      schedule$iterations, dim)
  if (chains > 1L) {
    given$covariates <- covariates
    return(run_chains(lpcm_mcmc, given, match.call(), chains, fn))
  }
  beta_prior_mean <- check_number(beta_prior_mean, fn, "beta_prior_mean")
  beta_prior_sd <- check_number(beta_prior_sd, fn, "beta_prior_sd", squared = TRUE)
  z_proposal_var <- cluster_proposal_variance(z_proposal_sd %||% sqrt(tuned$z_proposal_var),
                                              z_proposal_var, fn)
  beta_proposal_sd <- check_number(beta_proposal_sd %||% tuned$beta_proposal_sd, fn,
                                   "beta_proposal_sd", squared = TRUE)
  priors <- check_cluster_priors(list(var_prior_scale = var_prior_scale,
                                      var_prior_df = var_prior_df, mu_prior_var = mu_prior_var,
                                      dirichlet_prior = dirichlet_prior), nodewise, fn)
  var_prior_scale <- priors$var_prior_scale
  var_prior_df <- priors$var_prior_df
  mu_prior_var <- priors$mu_prior_var
  dirichlet_prior <- priors$dirichlet_prior

  # The joint chain's last coefficient multiplies the distance; the node-wise model
  # fixes it at 1 and may lead with an intercept instead.
  q <- if (nodewise) p + intercept else p + 1L
  start <- resolve_start(start, z_init, nodewise, n, fn)
  mode <- NULL
  if (identical(start, "mode")) {
    tuning <- c(check_latent_tuning(fn, 0, 10, beta_prior_mean, beta_prior_sd, 1, 1),
                list(variance_prior = nodewise_defaults$variance_prior))
    mode <- compute_mode(net, dim, covariates, intercept, directed, tuning, TRUE, "none")
    start <- dispersed_mode(mode)
    start$mode_positions <- mode$positions
  }
  state <- if (is.list(start)) check_start_state(start, n, dim, q, "none", fn)
  cluster_positions <- NULL
  if (!is.null(state)) {
    z_init <- state$positions
    cluster_positions <- if (is.matrix(start$mode_positions) &&
                             identical(dim(start$mode_positions), dim(z_init)))
      unname(start$mode_positions) else z_init
  } else if (identical(start, "classical")) {
    z_init <- default_positions(net$edges, n, dim, fn)
    # The joint chain rescales every proposal to a mean squared coordinate of 1;
    # start there too.
    ms <- mean(z_init^2)
    if (!nodewise && ms > 0) z_init <- z_init / sqrt(ms)
  } else {
    z_init <- check_start_positions(start, n, dim, fn)
  }
  beta_init <- if (!is.null(beta_init)) check_finite_numeric(beta_init, fn, "beta_init", length = q)
    else if (!is.null(state$coefficients)) state$coefficients
    else if (nodewise) numeric(q) else c(numeric(p), 1)
  cluster_start <- NULL
  defaults <- function() {
    if (is.null(cluster_start))
      cluster_start <<- if (is.null(cluster_positions)) default_cluster_start(z_init, G) else
        default_cluster_start(cluster_positions, G, restarts = 20L)
    cluster_start
  }
  memberships <- if (is.null(memberships_init)) defaults()$memberships else {
    m <- memberships_init
    if (!is.numeric(m) || length(m) != n || anyNA(m) || any(m != round(m)) ||
        any(m < 1 | m > G))
      fail(fn, "memberships_init",
           sprintf("must be %d whole numbers between 1 and %d", n, G), m)
    as.integer(m)
  }
  proportions <- if (is.null(proportions_init)) defaults()$proportions else {
    v <- check_finite_numeric(proportions_init, fn, "proportions_init", length = G)
    if (any(v <= 0)) fail(fn, "proportions_init", "must be positive")
    v
  }
  mu <- if (is.null(mu_init)) defaults()$mu else {
    if (!is.matrix(mu_init) || nrow(mu_init) != G || ncol(mu_init) != dim)
      fail(fn, "mu_init", sprintf("must be a %d x %d numeric matrix", G, dim), mu_init)
    check_finite_numeric(mu_init, fn, "mu_init")
  }
  sigma2 <- if (is.null(sigma2_init)) defaults()$sigma2 else {
    v <- check_finite_numeric(sigma2_init, fn, "sigma2_init", length = G)
    if (any(v <= 0)) fail(fn, "sigma2_init", "must be positive")
    v
  }

  common <- list(z_init = z_init, edges = net$edges, n_nodes = n, node_names = net$names,
                 groups = G, dim = dim, directed = directed, covariates = covariates,
                 iterations = schedule$iterations, burnin = schedule$burnin,
                 thin = schedule$thin, call = match.call())
  if (nodewise) {
    fit <- nodewise_lpcm(net, G, dim, covariates, intercept, directed, schedule, priors,
                         list(mean = beta_prior_mean, sd = beta_prior_sd), z_init, beta_init,
                         list(memberships = memberships, proportions = proportions, mu = mu,
                              sigma2 = sigma2), sqrt(z_proposal_var), beta_proposal_sd,
                         progress, state$residual_sd %||% 1, component_moves)
    return(new_korvane_fit(c(fit, list(intercept = intercept, aligned = TRUE,
                                       sampler = "nodewise", mode = mode),
                                 family_fields(family, net), common),
                           "korvane_lpcm"))
  }

  labels <- c(coefficient_labels(covariates, intercept), "(distance)")
  S <- schedule$draws
  out <- with_sampler_progress(progress, .C(C_MCMC_latent2_wrapper,
            heads = net$edges[, 1] - 1L, tails = net$edges[, 2] - 1L,
            edge_count = nrow(net$edges), node_count = n,
            iterations = schedule$iterations, burnin = schedule$burnin,
            interval = schedule$thin, dim = dim, 0, 1, beta_prior_mean, beta_prior_sd,
            z_init = as.double(z_init), z_proposal_var,
            Z_samples = double(as.double(n) * dim * S), Z_accept = double(S),
            beta = as.double(beta_init), beta_proposal_sd,
            beta_samples = double(as.double(S) * (p + 1L)), beta_accept = double(S),
            covariate_count = p, directed = as.integer(directed),
            X = covariate_blocks(covariates, n, intercept), loglik_samples = double(S),
            group_count = G, proportions = as.double(proportions),
            mu = as.double(mu), sigma2 = as.double(sigma2),
            memberships = memberships, membership_samples = integer(as.double(S) * n),
            mu_samples = double(as.double(S) * dim * G), var_samples = double(S * G),
            var_prior_scale, mu_prior_var, dirichlet_prior, var_prior_df, 0L, 0,
            NAOK = FALSE))
  split_cluster_loglik(new_korvane_fit(c(list(
    positions = positions_array(out$Z_samples, n, dim, S, net$names),
    coefficients = matrix(out$beta_samples, S, p + 1L, dimnames = list(NULL, labels)),
    memberships = matrix(out$membership_samples, S, n,
                         dimnames = if (!is.null(net$names)) list(NULL, net$names)),
    means = array(out$mu_samples, c(S, dim, G)),
    variances = matrix(out$var_samples, S, G),
    loglik = out$loglik_samples,
    accept_positions = acceptance_fractions(out$Z_accept, schedule),
    accept_coefficients = acceptance_fractions(out$beta_accept, schedule),
    last = list(coefficients = stats::setNames(out$beta, labels),
                proportions = out$proportions,
                means = matrix(out$mu, G, dim), variances = out$sigma2,
                memberships = out$memberships),
    # Every position proposal is aligned onto z_init, so the draws can be averaged.
    aligned = TRUE, intercept = intercept, sampler = "joint"), common), "korvane_lpcm"))
}
