# The latent position model sampler.

# Largest node count whose n x n geodesic distances (or any n x n array a .C routine
# takes) fit one R vector.
max_geodesic_nodes <- floor(sqrt(.Machine$integer.max))

# Refuses a node count whose n x n array no R vector that .C takes can hold.
check_square_size <- function(n, fn, why) {
  if (n > max_geodesic_nodes)
    fail(fn, "n_nodes", sprintf("must be at most %d: %s", max_geodesic_nodes, why), n)
}

# Hop counts on the undirected network; pairs in different components are put one
# hop beyond the longest finite distance, so scaling and layouts still place them apart.
connected_hop_distances <- function(edges, n_nodes) {
  dist <- geodesic_distances(edges, n_nodes, unreachable = "Inf")
  finite <- is.finite(dist)
  dist[!finite] <- if (any(finite & dist > 0)) max(dist[finite]) + 1 else 1
  dist
}

# Normal priors of the positions and coefficients and the random-walk widths; every
# standard deviation must be positive.
check_latent_tuning <- function(fn, z_prior_mean, z_prior_sd, beta_prior_mean, beta_prior_sd,
                                z_proposal_sd, beta_proposal_sd) {
  list(z_prior_mean = check_number(z_prior_mean, fn, "z_prior_mean"),
       z_prior_sd = check_number(z_prior_sd, fn, "z_prior_sd", squared = TRUE),
       beta_prior_mean = check_number(beta_prior_mean, fn, "beta_prior_mean"),
       beta_prior_sd = check_number(beta_prior_sd, fn, "beta_prior_sd", squared = TRUE),
       z_proposal_sd = check_number(z_proposal_sd, fn, "z_proposal_sd", squared = TRUE),
       beta_proposal_sd = check_number(beta_proposal_sd, fn, "beta_proposal_sd",
                                       squared = TRUE))
}

# The user's covariates (n x n matrices and dyad covariates of node attributes),
# named: a list name, else a dyad covariate's own label, else x1, x2, ... by
# position. The intercept is not among them (the samplers get its block of ones from
# covariate_blocks()).
check_covariates <- function(covariates, n_nodes, fn, directed = FALSE, node_names = NULL) {
  if (is.matrix(covariates) || is_dyad_covariate(covariates)) covariates <- list(covariates)
  if (!is.list(covariates))
    fail(fn, "covariates", paste("must be a list of n x n numeric matrices or dyad",
                                 "covariates (dyad_same() and the like)"), covariates)
  labels <- names(covariates)
  if (is.null(labels)) labels <- rep("", length(covariates))
  for (k in seq_along(covariates)) {
    x <- covariates[[k]]
    arg <- sprintf("covariates[[%d]]", k)
    if (is_dyad_covariate(x)) {
      covariates[[k]] <- resolve_dyad_covariate(x, n_nodes, directed, node_names, fn, arg)
      if (labels[k] == "") labels[k] <- x$label
      next
    }
    if (!is.matrix(x) || !is.numeric(x) || nrow(x) != n_nodes || ncol(x) != n_nodes)
      fail(fn, arg, sprintf("must be a %d x %d numeric matrix or a dyad covariate",
                            n_nodes, n_nodes), x)
    if (anyNA(x) || any(!is.finite(x))) fail(fn, arg, "must not contain NA, NaN or infinite values")
    if (!directed) covariates[[k]] <- symmetric_covariate(x, fn, arg, labels[k])
  }
  labels[labels == ""] <- paste0("x", which(labels == ""))
  names(covariates) <- labels
  covariates
}

coefficient_labels <- function(covariates, intercept)
  c(if (intercept) "(Intercept)", names(covariates))

# The samplers' covariate blocks in one vector, filled natively: the intercept's ones
# first, then every covariate. The joint chains read each block row by row
# (row_major), the node-wise ones column by column as R stores a matrix.
covariate_blocks <- function(covariates, n, intercept, row_major = TRUE) {
  kinds <- vapply(covariates, function(x) if (is_dyad_covariate(x)) x$code else 0L, 0L,
                  USE.NAMES = FALSE)
  terms <- lapply(unname(covariates), function(x) {
    if (is_dyad_covariate(x)) return(unname(x$values))
    if (!is.double(x)) storage.mode(x) <- "double"
    x
  })
  .Call(C_dyad_covariate_blocks_R, kinds, terms, as.integer(n), intercept, row_major)
}

# Refuses, before anything is allocated, a run whose arrays no R vector that .C takes
# can hold: `blocks` covariate blocks of n x n, and per stored draw `per_draw` values
# (the largest of the per-draw outputs). The schedule is blamed only when one draw
# fits, since only then does thinning help.
check_sampler_sizes <- function(fn, n, blocks, draws, per_draw, iterations, dim = 1) {
  limit <- .Machine$integer.max
  if (as.double(n) * n * blocks > limit)
    fail(fn, "n_nodes", sprintf(paste("is too large: the n x n covariate blocks (%d, the",
                                      "intercept's included) do not fit one R vector"),
                                blocks), n)
  if (as.double(per_draw) > limit) {
    blame_dim <- dim > 1 && as.double(n) <= limit
    fail(fn, if (blame_dim) "dim" else "n_nodes",
         sprintf("is too large: one draw's %.0f positions do not fit one R vector",
                 as.double(per_draw)), if (blame_dim) dim else n)
  }
  if (as.double(draws) * per_draw > limit)
    fail(fn, "iterations", sprintf(paste("stores more draws than an R vector can hold;",
                                         "raise 'thin' so that at most %.0f are stored"),
                                   floor(limit / per_draw)), iterations)
}

check_start_positions <- function(z_init, n_nodes, dim, fn) {
  if (!is.matrix(z_init) || !is.numeric(z_init) || nrow(z_init) != n_nodes || ncol(z_init) != dim)
    fail(fn, "z_init", sprintf("must be a %d x %d numeric matrix", n_nodes, dim), z_init)
  z_init <- check_finite_numeric(z_init, fn, "z_init")
  # Squared distances and spreads of the start must be finite numbers.
  if (length(z_init) && !is.finite(4 * dim * max(abs(z_init))^2))
    fail(fn, "z_init", sprintf(paste("holds coordinates too large for their squared",
                                     "distances to be finite numbers (largest %s)"),
                               format(max(abs(z_init)))))
  z_init
}

#' @title Posterior sampling for the latent position model
#'
#' @description
#' Samples the posterior of the latent position model, in which the log-odds of a tie
#' between nodes \eqn{i} and \eqn{j} are
#' \eqn{\beta_0 + \sum_k \beta_k x_{k,ij} - |z_i - z_j|}, plus node random effects
#' when \code{effects} asks for them. By default
#' (\code{sampler = "nodewise"}) each iteration is a sweep of single-node random-walk
#' proposals (each judged on that node's own dyads only), a joint proposal of the
#' coefficients, a Gibbs draw of the position variance and a move along the ridge
#' between the intercept and the scale of the positions. The chains start around the
#' posterior mode. Proposal scales adapt during burn-in and are frozen afterwards, so
#' the kept draws come from one fixed Markov kernel. \code{sampler = "joint"} runs the
#' library's joint chain instead, which proposes all positions at once and all
#' coefficients at once with fixed proposal widths. Runs are reproducible from \code{set.seed()}.
#'
#' @param network The network, in any of the forms described in \code{\link{korvane}}: a
#'   two-column matrix or data frame of 1-based node numbers, one row per tie; a
#'   two-column character matrix or data frame (character or factor columns) of node
#'   names; a square adjacency matrix (non-zero marks a tie; dimnames name the nodes),
#'   also a dense or sparse matrix of the Matrix package (as igraph's
#'   \code{as_adjacency_matrix()} returns; read without forming the dense matrix);
#'   or an igraph graph (an undirected graph with \code{directed = TRUE} has every tie
#'   in both directions). An adjacency matrix must be symmetric unless
#'   \code{directed}. With the node-wise sampler, \code{NA} entries of an adjacency
#'   matrix (of any size) mark unobserved dyads, which are left out of the likelihood.
#' @param n_nodes Number of nodes; by default the adjacency matrix's size, the largest
#'   id of the edge list or the number of node names. For an edge list of names, a
#'   character vector of every node's name (isolated nodes too), in order.
#' @param dim Dimension of the latent space.
#' @param covariates A list of dyad covariates (or one): \code{n_nodes x n_nodes}
#'   numeric matrices, element \code{[i, j]} the covariate of the dyad (i, j)
#'   (symmetric for an undirected network: see the section below), and
#'   covariates of node attributes built by \code{\link{dyad_same}},
#'   \code{\link{dyad_gap}}, \code{\link{dyad_sender}} and \code{\link{dyad_receiver}},
#'   which need no \code{n x n} matrix in R. Names label the coefficients; an unnamed
#'   attribute covariate is named by its constructor call (\code{"same(group)"}), an
#'   unnamed matrix \code{x1}, \code{x2}, ... by its position.
#' @param intercept If \code{TRUE}, the model has an intercept, the first coefficient,
#'   named \code{"(Intercept)"}.
#' @param directed Whether the network is directed.
#' @param iterations,burnin,thin The schedule: draws are stored after iterations
#'   \code{burnin + thin}, \code{burnin + 2 thin}, ..., \code{iterations} (counting
#'   from 1), so \code{iterations - burnin} must be a positive multiple of \code{thin}
#'   and there are \code{(iterations - burnin) / thin} draws. By default 30000, 5000
#'   and 25 for the node-wise sampler (which adapts its proposals during the burn-in)
#'   and 10000, 1000 and 10 for the joint chain. The node-wise schedule was chosen on
#'   the UK faculty network from the mode start: 15000 iterations (5000 of burn-in,
#'   thinned by 10) gave R-hat at most 1.01 in 7 of 10 fits, 30000 in 8 to 9 of 10
#'   (separate runs of 10 seeds), and 40000 with 10000 of burn-in no better (see
#'   Timing).
#' @param z_prior_mean,z_prior_sd Mean and standard deviation of the normal prior of
#'   every position coordinate. With the node-wise sampler and \code{z_prior_sd = NULL}
#'   (the default) the variance of the positions is learned (see Details); a number
#'   fixes it. The joint chain uses 10 when it is \code{NULL}.
#' @param beta_prior_mean,beta_prior_sd Mean and standard deviation of the normal prior
#'   of every coefficient.
#' @param z_proposal_sd,beta_proposal_sd Standard deviations of the random-walk
#'   proposals: the starting values of the adapted scales of the node-wise sampler
#'   (defaults 0.5 and 0.1), the fixed widths of the joint chain (defaults 0.1).
#' @param z_init Starting positions, an \code{n_nodes x dim} matrix; when given it
#'   overrides \code{start}. The classical start is classical scaling of the hop
#'   distances (of all pairs up to 1000 nodes; beyond, of 100 landmarks spread by
#'   farthest-point breadth-first search, with every node placed from its distances to
#'   them: time and memory linear in the network size).
#' @param beta_init Starting coefficients; by default those of the start (zeros for
#'   the classical start).
#' @param progress \code{TRUE} shows a progress bar on the console for runs that last
#'   longer than \code{getOption("korvane.progress_delay", 1)} seconds. It changes
#'   no result and no random draw; with \code{FALSE} (the default) nothing is printed.
#' @param sampler \code{"nodewise"} (the default) or \code{"joint"}.
#' @param missing Node-wise sampler only: a two-column matrix of 1-based node ids, one
#'   row per unobserved dyad, left out of the likelihood (an unordered pair when
#'   undirected). It must not list a tie.
#' @param variance_prior Shape and rate of the inverse gamma prior of the position
#'   variance, when it is learned.
#' @param likelihood Node-wise sampler only: \code{"exact"} sums over every dyad;
#'   \code{"near-field"}, for large networks without dyad covariates or node effects,
#'   keeps every tie and every non-tie whose log-odds exceed \code{-near_cutoff} (a
#'   fixed approximation whose dropped terms are each below
#'   \code{exp(-near_cutoff)}); \code{"case-control"}, under the same conditions,
#'   keeps every tie and a sample of each node's non-ties (a random estimate; see
#'   Details). The default is \code{"near-field"} for networks of more than 5000
#'   nodes fitted without dyad covariates or node effects, \code{"exact"} otherwise.
#' @param near_cutoff The log-odds below which the near-field likelihood drops a
#'   non-tie; by default \code{6 + log(n_nodes) / 2}.
#' @param control_sample_size The number m of non-ties sampled per node and stratum
#'   for the case-control likelihood; by default 50.
#' @param control_renewal Sweeps between fresh draws of the case-control samples; by
#'   default 5; 0 keeps the first samples for the whole fit.
#' @param keep_positions Node-wise sampler only: \code{"draws"} (the default) stores
#'   every aligned draw of the positions; \code{"mean"} only their posterior mean
#'   (\code{position_mean}), besides \code{last_positions}, so the result needs
#'   \code{n_nodes * dim} numbers whatever the number of draws. Several chains pool
#'   into the mean of their means, each aligned onto the first chain's.
#' @param keep_nodes With \code{keep_positions = "mean"}: a few nodes (ids or names)
#'   whose every aligned draw is kept as well, in \code{kept_positions} (nodes x dim x
#'   draws, aligned as the mean is), so their traces can be looked at; by default none.
#' @param threads Number of threads for the loops over pairs of nodes (a positive
#'   whole number; 1 runs everything on R's thread). By default
#'   \code{getOption("korvane.threads")}, else 2. Results are identical for every
#'   number of threads.
#' @param chains Number of chains, by default \code{getOption("korvane.chains", 4)}.
#'   One chain returns the single fit described under Value. More run the same sampler
#'   once per chain, from dispersed starts and on independent random streams, and
#'   return their pooled fit with diagnostics over the chains; see
#'   \code{\link{korvane_multichain}}. An error, an interrupt or a time limit
#'   (\code{\link{setTimeLimit}}) in any chain stops the whole call at once (running
#'   chains under a parallel future plan are cancelled), with an error of class
#'   \code{"korvane_chains_stopped"} that names the chain and the reason and says how
#'   many chains had completed; those are in its field \code{fits}.
#' @param effects Node-wise sampler with the exact likelihood only: \code{"none"} (the
#'   default; the fit is the same, draw for draw, as without the argument),
#'   \code{"sociality"} (one effect \eqn{a_i} per node, added to the log-odds of
#'   every dyad of the node in either direction: \eqn{a_i + a_j}; any network) or
#'   \code{"sender-receiver"} (directed networks: a sender effect \eqn{a_i} and a
#'   receiver effect \eqn{b_j}, the dyad \eqn{i \to j} adding \eqn{a_i + b_j}). See
#'   Details for their priors and moves.
#' @param start What the chains start from: \code{"mode"} (the default for the
#'   node-wise sampler up to 1000 nodes), \code{"classical"} (the default beyond, for
#'   the near-field likelihood, scaled as Details say, and for the joint chain), an
#'   \code{n_nodes x dim} matrix of positions, or a fit's
#'   \code{mode}. With \code{"mode"} the posterior mode is found once (see Details)
#'   and every chain starts from its own draw around it: each coordinate, coefficient
#'   and node effect moved by a normal step of twice its conditional posterior
#'   standard deviation at the mode (from the expected information of its dyads and
#'   its prior), so chains that settle apart still show in R-hat. A matrix start is
#'   dispersed like the classical one (each coordinate moved by half the start's
#'   spread); a fit's mode is dispersed like \code{"mode"} with several chains and
#'   used as it is by one.
#' @param family The family of the tie values, node-wise sampler only (the joint chain
#'   models binary ties): \code{"bernoulli"} (the default: binary ties, logit link),
#'   \code{"binomial"} (counts of ties over \code{trials} occasions, logit link),
#'   \code{"poisson"} (counts, log link) or \code{"normal"} (real weights, identity
#'   link, with a residual standard deviation \eqn{s} learned from a weak inverse
#'   gamma(1, 1) prior on \eqn{s^2}, drawn by its conjugate Gibbs step every
#'   iteration). The predictor keeps its form (intercept, covariates, node effects,
#'   minus the distance). Valued ties are given as a weighted adjacency matrix (its
#'   entries are the values, 0 a dyad with value 0; dense or of the Matrix package), an
#'   edge list with a third column of values, or an igraph graph with a \code{weight}
#'   edge attribute; a weighted or count matrix with the default family is refused.
#'   The case-control likelihood takes binomial and Poisson counts too (the dyads with
#'   value 0 are its non-ties); the near-field one binary ties only.
#' @param trials For \code{family = "binomial"}: the number of occasions on which
#'   every dyad was observed (a positive whole number); each value lies in
#'   \code{0..trials}.
#' @param offset Node-wise sampler with the exact likelihood only: an
#'   \code{n_nodes x n_nodes} matrix added to every dyad's predictor with coefficient 1,
#'   such as the log exposure of a count (symmetric for an undirected network, read
#'   as the covariates are). \code{fitted()}, \code{predict()}, \code{simulate()} and
#'   the pointwise log-likelihood include it (\code{predict()} at each dyad's entry).
#'
#' @details
#' Priors of the node-wise sampler: every coefficient is \eqn{N(0, 10^2)}; the
#' positions are \eqn{z_i \sim N(0, \sigma^2 I)} with
#' \eqn{\sigma^2 \sim} inverse gamma(1, 1), drawn by its conjugate Gibbs step every
#' iteration. The distance enters the log-odds with coefficient 1, so positions are
#' measured in units of log-odds and their natural spread lies between about 0.3 and
#' 10 whatever the network; inverse gamma(1, 1) (two pseudo-coordinates of unit scale)
#' covers that range with a heavy right tail and is outweighed by the
#' \code{n_nodes * dim} coordinates of any network worth fitting. The defaults do not
#' depend on the data, so the prior is the same before and after seeing the network. A
#' fixed prior scale (the joint chain's sd 10) inflates the posterior distances and
#' moves the intercept away from the truth; learning the scale removes that bias.
#'
#' Node random effects: each kind is \eqn{N(0, \tau^2)} with its own
#' \eqn{\tau^2 \sim} inverse gamma(1, 0.1), drawn by its conjugate Gibbs step every
#' iteration. Effects are in log-odds units and spread by about 0.3 to 2 on real
#' networks; the prior's rate weighs like one node with an effect of size 0.45, so it
#' barely moves \eqn{\tau^2} (posterior mean over true 0.96 to 0.99 at 150 nodes with
#' \eqn{\tau} of 0.5 and 1 in \code{validation/effects.R}; the rate 1 of the position
#' variance's prior gave 1.14 at \eqn{\tau = 0.5}). The effects start at 0 and
#' \eqn{\tau^2} at 1. After each node's position proposal, each of its effects gets a
#' random-walk proposal judged on the node's own dyads, its scale adapted in burn-in
#' toward acceptance 0.44. The mean of the effects and the intercept trade off exactly
#' (adding \eqn{c} to every sociality effect and \eqn{-2c} to the intercept leaves every
#' log-odds as it is), so every iteration ends with a move along that line: \eqn{c}
#' drawn from the normal the effects' and the intercept's priors give it, accepted on
#' the (rounding-level) change of the likelihood. Without it the intercept mixed about
#' ten times slower on simulated networks.
#'
#' Proposals of the node-wise sampler: each node's scale is tuned during burn-in toward
#' acceptance 0.44, the coefficient block toward 0.234 and the ridge move (all
#' positions and \eqn{\sigma} scaled by \eqn{e^\epsilon}, the intercept shifted by
#' \eqn{(e^\epsilon - 1)} times the root mean square pair distance, with its Jacobian)
#' toward 0.44, by Robbins-Monro steps on the log scale; afterwards they stay fixed.
#' Stored positions are aligned by \code{procrustes_align()}'s routine onto the state
#' at the end of burn-in, so they can be averaged.
#'
#' The near-field likelihood keeps every tie and every observed non-tie with log-odds
#' \eqn{\eta = \beta_0 - |z_i - z_j|} above \code{-near_cutoff}; a non-tie's term
#' \eqn{\log(1 + e^\eta)} is below \eqn{e^\eta}, so pairs far apart in the latent
#' space add almost nothing, and a grid of cells over the positions finds the near
#' ones in time proportional to their number. It is a fixed function of the state,
#' so the chain samples exactly the posterior under it (no estimate, no noise); that
#' posterior differs from the exact one only through the dropped terms, which at
#' \eqn{\rho} nodes per unit area sum to about \eqn{2\pi\rho(\beta_0 + c + 1)e^{-c}}
#' per node for cutoff \eqn{c}. The default cutoff grows with \eqn{\log(n)/2}, so
#' the intercept's shift stays a small fraction of its posterior sd as the network
#' grows (within 0.1 exact posterior sds of the exact fit at 1000, 2000 and 5000
#' nodes in \code{validation/large.R}). With a cutoff beyond every pair it is the
#' exact chain. A sweep costs \eqn{O(n \rho \pi (\beta_0 + c)^2 d)}; the case-control
#' likelihood, an approximation whose intercept drifts from the exact posterior by
#' more posterior sds as the network grows, costs less.
#'
#' Group moves, once per iteration each in the cluster model's node-wise sampler
#' (\code{\link{lpcm_mcmc}}), neither adapted: single-node moves cannot leave a local
#' mode in which a group of nodes sits as the mirror image of where it belongs, or
#' beyond the nodes it is tied to, since each node of the group would have to cross
#' the others alone (on the UK faculty network, chains from the classical start
#' settled in such modes in 4 of 6 fits, their log-likelihood 26 to 40 below the
#' others: six tightly tied nodes on the far side of their department). The group
#' reflection takes a random direction and two random ranks of the nodes' projections
#' on it and reflects the nodes between them about the midpoint of the two; the group
#' jump takes a random node and its k - 1 nearest (k from 2 to 12) and translates them
#' by twice the vector from their centroid to the centroid of the nodes outside the
#' group tied to it. Both maps are their own inverse and keep volume; the jump's
#' acceptance test includes the ratio of how many members of the group have it as
#' their own k nearest after and before the move. Their acceptance rates are in
#' \code{acceptance}. They were chosen by R-hat and effective sample size per second
#' at the defaults from the mode start on the UK faculty and karate networks
#' (\code{validation/real_networks.md}): they raised the cluster model's fits with
#' R-hat at most 1.01 from 8 to 9 of 10 (UK faculty, 3 groups) and from 5 to 9 of 10
#' (karate, 2 groups); in this sampler they cost 30\% more time for a lower effective
#' sample size (median 1220 against 1830 on the UK faculty network), and no chain from
#' the mode start settled in the modes they cross, so here they are off (their
#' acceptance rates read 0).
#'
#' The mode the chains start from (\code{start = "mode"}) maximises, by L-BFGS
#' (\code{stats::optim}) on the analytic gradient with \code{n x n} matrices, the log
#' posterior of the non-centred form \eqn{z = \sigma u}, \eqn{u \sim N(0, I)} (and
#' likewise each kind of node effect with its variance): positions, coefficients, node
#' effects and log variances jointly. The centred joint mode collapses (the
#' \eqn{n d} terms of \eqn{-\log \sigma^2 / 2} of the positions' prior outweigh the
#' likelihood once every position shrinks toward one point: on the karate club the
#' variance 0.03 against a posterior mean of 4). It runs from the scaled classical
#' start and from five perturbations of the best mode so far (one above 300 nodes),
#' each mirroring or turning a random group of nodes, and keeps the best. The
#' variances are reported, and the chains start, at their conditional posterior means
#' given the mode's positions and effects. \code{fit$mode} holds the positions,
#' coefficients, \code{position_variance}, node effects and their variances, the log
#' posterior and tie log-likelihood there, the gradient's norm, the log posterior
#' reached from each start (\code{starts}), the optimiser's convergence code and the
#' conditional standard deviations (\code{sd}).
#'
#' The case-control likelihood (stratified by node and by hop distance, after Raftery,
#' Niu, Hoff and Yeung, 2012) keeps every tie and, for each node, samples its observed
#' non-ties in three strata: those at most two hops away (ignoring directions), those
#' three hops away, and the rest. From each stratum of N non-ties, min(m, N) are drawn
#' uniformly without replacement and weighted by N / min(m, N) (an undirected non-tie
#' lies in the strata of both its nodes and carries half that weight). This weighted
#' sum is an unbiased estimate of the exact log-likelihood, and equals it when no
#' stratum holds more than m non-ties. The samples are drawn before the chain starts
#' and anew every \code{control_renewal} sweeps; within a sweep the current and the
#' proposed state are always scored on the same dyads, and a node's proposal is judged
#' on its ties, its own samples and the samples of the nodes that drew it. Samples kept
#' for the whole fit let the positions settle away from their own sampled non-ties,
#' which biases the intercept upwards; renewal every sweep biases it downwards (noise in
#' every acceptance ratio); renewal every 5 sweeps came closest to the exact fit in
#' \code{validation/casecontrol.R}. The chain is then an approximation of the exact
#' posterior, not an exact sampler of it. A sweep costs \eqn{O(n (\bar{k} + m))} for
#' mean degree \eqn{\bar{k}} instead of \eqn{O(n^2)}, a renewal
#' \eqn{O(\sum_i k_i^3 + n m)}, and memory is \eqn{O(E + n m)}. The stored
#' \code{loglik} values are the estimate.
#'
#' @return
#' Several chains (\code{chains} above 1) give an object of class
#' \code{korvane_multichain} that holds these fields with the draws of every chain pooled
#' (see \code{\link{korvane_multichain}}). One chain gives an object of class
#' \code{c("korvane_lpm", "korvane_fit")}, a list with
#' \item{positions}{an \code{n_nodes x dim x draws} array (rows named by node when the
#' network names its nodes); the node-wise sampler's draws are aligned onto
#' \code{reference_positions}, the joint chain's are not (\code{plot()} aligns them);}
#' \item{coefficients}{a \code{draws x p} matrix with the coefficient names;}
#' \item{loglik}{the tie log-likelihood of each stored state (the family's full log
#' density of the values, constants included, for the valued families);}
#' \item{family, trials}{the family of the tie values and, for the binomial one, the
#' trials; the valued families also record \code{tie_values} (the value of each row
#' of \code{edges}), and the normal family \code{residual_sd}, the draws of
#' \eqn{s};}
#' \item{accept_positions, accept_coefficients}{per stored draw, the fraction of the
#' iterations since the previous draw in which the proposal was accepted; for the
#' first draw those are the burn-in and the first kept iteration
#' (\code{burnin + 1} iterations), so \code{mean(x[-1])} is the rate over the kept
#' iterations, which \code{summary()} reports;}
#' \item{last_coefficients}{the chain's final coefficients;}
#' \item{covariates}{the covariates as given (named), without the intercept: the
#' matrices, and the attribute covariates as their \eqn{O(n)} objects (values in
#' node order); \code{as.matrix()} gives the \code{n x n} matrix of either;}
#' \item{intercept}{whether the first coefficient is the intercept (its covariate of
#' ones is never stored);}
#' \item{sampler}{\code{"nodewise"} or \code{"joint"};}
#' \item{z_init, edges, n_nodes, node_names, directed, iterations, burnin, thin,
#' call}{the inputs used (\code{edges} as 1-based node numbers).}
#' The node-wise sampler adds \code{position_variance} (the draws of
#' \eqn{\sigma^2}), \code{acceptance} (overall rates of the position, coefficient,
#' ridge, group reflection and group jump proposals over the kept iterations),
#' \code{mode} (the posterior mode the chains started around, see Details; \code{NULL}
#' for other starts), \code{node_acceptance} (per node, kept
#' iterations), \code{proposal_scales} (the frozen scales), \code{last_positions},
#' \code{reference_positions} (the alignment target) and \code{missing} (the dyads
#' left out). Every fit records \code{effects}; with node effects it also holds
#' \code{node_effects}, a named list of \code{draws x n_nodes} matrices (columns named
#' by node: \code{sociality}, or \code{sender} and \code{receiver}),
#' \code{effect_variance}, a \code{draws x kinds} matrix of the effect variances with
#' the same column names, \code{last_effects} and \code{effect_proposal_scales} (per
#' kind, per node), \code{effect_prior} (shape and rate), and an \code{"effects"} entry
#' in \code{acceptance}; \code{node_effects} and \code{effect_variance} are
#' \code{NULL} without effects. The stored \code{loglik} of each draw includes its
#' effects, and \code{fitted()} averages them in. Fits with \code{keep_positions = "mean"}
#' hold \code{position_mean}
#' instead of \code{positions} (and, with \code{keep_nodes}, \code{kept_positions});
#' every node-wise fit records its \code{likelihood},
#' \code{control_sample_size}, \code{control_renewal} and \code{near_cutoff}. Its methods are
#' \code{\link[=print.korvane_fit]{print}},
#' \code{\link[=summary.korvane_fit]{summary}}, \code{\link[=plot.korvane_fit]{plot}},
#' \code{\link[=fitted.korvane_fit]{fitted}} and
#' \code{\link[=as.mcmc.korvane_fit]{as.mcmc}}.
#'
#' @section Timing:
#' A node-wise chain at the default schedule costs about \eqn{4 \times 10^{-8}} s per
#' dyad and iteration, i.e. 30000 iterations over \eqn{n (n - 1) / 2} dyads (twice that
#' when directed), measured on one core: 1.8 s per chain for the karate club (34 nodes),
#' 8 s for the UK faculty network (81 nodes, directed), 6.5 s at 100 nodes; by the
#' quadratic cost about 25 s at 200 nodes, 2.5 minutes at 500 and 10 minutes at 1000.
#' Chains run one after another, or at once under a parallel \code{future} plan. The
#' mode search comes first: 0.2 s (34 nodes), 0.6 s (81) and 8 s (300 nodes) on one
#' core.
#'
#' @section Undirected networks and covariates:
#' A dyad of an undirected network has one covariate value, so a covariate matrix must
#' be symmetric off the diagonal (the diagonal is never read), and every sampler and
#' every function of a fit (\code{fitted()}, \code{\link{pointwise_loglik}},
#' \code{\link{waic}}) reads it by one rule: a matrix with one triangle filled and the
#' other all zero is read as that triangle mirrored, with a message; any other
#' asymmetric matrix is refused with an error naming the covariate (give
#' \code{(x + t(x)) / 2}, the one triangle you mean, or \code{directed = TRUE}).
#' \code{\link{dyad_same}} and \code{\link{dyad_gap}} are symmetric by construction.
#'
#' @section Sizes:
#' Before any work (reading the network aside), the call's memory is estimated from its
#' sizes: the positions and the chain's tables, the covariate blocks, the stored draws
#' of every chain (with the copies that pooling makes) and the default start. A call
#' whose estimate exceeds \code{getOption("korvane.max_memory")} (in bytes; by default
#' 75\% of the machine's memory, read from \file{/proc/meminfo} on Linux and
#' \code{hw.memsize} on macOS, 8 GB assumed elsewhere) is refused with the estimate by
#' part, the limit and the argument to change: \code{iterations} (raise \code{thin})
#' only when storing a single draw would fit, else \code{chains}, \code{dim},
#' \code{covariates} or \code{n_nodes}. A run is also refused before anything is
#' allocated when an array the native sampler takes would not fit one R vector: the
#' joint chain's covariate blocks (\code{n_nodes^2} doubles each, the intercept's
#' included; the node-wise sampler takes only the user's covariates) or the stored
#' draws (\code{n_nodes * dim} per draw). The default start needs no \code{n x n}
#' array above 1000 nodes (see \code{z_init}).
#'
#' @section Calling the native samplers directly:
#' The \code{.C} entry points \code{MCMC_latent_wrapper} (this sampler),
#' \code{MCMC_latent_wrapperplot} (\code{\link{lpm_mcmc_aligned}}) and
#' \code{MCMC_latent2_wrapper} (\code{\link{lpcm_mcmc}}) check, before they draw or write
#' anything, that the counts are valid (\code{node_count >= 0}, \code{dim >= 1},
#' \code{edge_count >= 0}, \code{covariate_count >= 0}, \code{interval >= 1},
#' \code{group_count >= 1}, \code{dyad_sample_size >= 1}), that every edge's
#' \code{heads} and \code{tails} entry is a 0-based node number below
#' \code{node_count}, and that every membership lies in \code{1..group_count}; a
#' violation stops with an R error naming the routine and the argument.
#' \code{.C} passes bare pointers, so the library cannot see the lengths of the arrays:
#' the caller must pass \code{heads} and \code{tails} of \code{edge_count} entries,
#' \code{Z_init} of \code{node_count * dim}, \code{X} of
#' \code{covariate_count * node_count^2}, \code{beta} of \code{covariate_count} (one more
#' for the cluster sampler), the cluster sampler's \code{memberships} of
#' \code{node_count}, \code{proportions} and \code{sigma2} of \code{group_count} and
#' \code{mu} of \code{group_count * dim}, and every output array at the length its
#' stored draws need.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, n_nodes = 34, iterations = 600, burnin = 100, thin = 5)
#' dim(fit$positions)
#' colMeans(fit$coefficients)
#' fit$acceptance
#' social <- lpm_mcmc(net$edges, n_nodes = 34, iterations = 600, burnin = 100, thin = 5,
#'                    effects = "sociality")
#' colMeans(social$effect_variance)
#' head(sort(colMeans(social$node_effects$sociality), decreasing = TRUE))
#' # Counts of interactions per pair, with the Poisson family.
#' counts <- matrix(0, 34, 34)
#' counts[net$edges] <- rpois(nrow(net$edges), 2) + 1
#' counts <- counts + t(counts)
#' pois <- lpm_mcmc(counts, family = "poisson", iterations = 600, burnin = 100, thin = 5)
#' colMeans(pois$coefficients)
#' fitted(pois)[1:3, 1:3]
#'
#' @export
lpm_mcmc <- function(network, n_nodes = NULL, dim = 2, covariates = list(), intercept = TRUE,
                     directed = FALSE, iterations = NULL, burnin = NULL, thin = NULL,
                     z_prior_mean = 0, z_prior_sd = NULL, beta_prior_mean = 0,
                     beta_prior_sd = 10, z_proposal_sd = NULL, beta_proposal_sd = NULL,
                     z_init = NULL, beta_init = NULL, progress = FALSE,
                     sampler = c("nodewise", "joint"), missing = NULL,
                     variance_prior = c(shape = 1, rate = 1),
                     likelihood = c("exact", "case-control", "near-field"),
                     control_sample_size = NULL, control_renewal = NULL, near_cutoff = NULL,
                     keep_positions = c("draws", "mean"), keep_nodes = NULL,
                     threads = default_threads(), chains = getOption("korvane.chains", 4),
                     effects = c("none", "sociality", "sender-receiver"), start = NULL,
                     family = c("bernoulli", "binomial", "poisson", "normal"),
                     trials = NULL, offset = NULL) {
  fn <- "lpm_mcmc"
  chains <- check_chains(chains, fn)
  given <- if (chains > 1L) chain_arguments(lpm_mcmc, environment())
  sampler <- check_sampler(sampler, fn)
  nodewise <- sampler == "nodewise"
  family <- check_family(family, trials, fn)
  check_family_sampler(family, nodewise, fn)
  directed <- check_flag(directed, fn, "directed")
  progress <- check_flag(progress, fn, "progress")
  use_threads(threads, fn)
  intercept <- check_flag(intercept, fn, "intercept")
  net <- network_with_missing(network, missing, n_nodes, directed, nodewise, fn, family)
  n <- net$n_nodes
  dim <- check_whole(dim, fn, "dim", min = 1)
  covariates <- check_covariates(covariates, n, fn, directed, net$names)
  net$offset <- check_offset(offset, n, directed, nodewise, fn)
  labels <- coefficient_labels(covariates, intercept)
  p <- length(labels)
  large <- check_large_fit(likelihood, control_sample_size, control_renewal, keep_positions,
                           nodewise, c(covariates, if (!is.null(net$offset)) list(net$offset)),
                           fn, near_cutoff, n, effects, family = family,
                           keep_nodes = keep_nodes, node_names = net$names)
  effects <- check_node_effects(effects, nodewise, directed, large, fn)
  defaults <- if (nodewise) nodewise_defaults else
    list(iterations = 10000, burnin = 1000, thin = 10, z_proposal_sd = 0.1,
         beta_proposal_sd = 0.1)
  schedule <- check_schedule(iterations %||% defaults$iterations, burnin %||% defaults$burnin,
                             thin %||% defaults$thin, fn)
  # The joint chain takes one n x n block per coefficient, the node-wise one only the
  # user's covariates.
  blocks <- if (nodewise) length(covariates) else p
  kinds <- length(node_effect_kinds[[effects]])
  edges <- nrow(net$edges) + nrow(net$missing %||% matrix(0L, 0, 2))
  m <- large$control_sample_size
  check_memory(fn, function(v) sampler_memory(
    n, v$dim, v$draws, chains = v$chains, blocks = v$blocks,
    per_draw = (if (large$keep_means) length(large$keep_nodes) * v$dim else
      as.double(n) * v$dim) + p + 5 +
      (as.double(n) + 1) * kinds,
    block_copies = if (nodewise) 2 else 3, edges = edges, start = is.null(z_init),
    # The node-wise chain's cache of dyad terms (at most 512 MB; a third table when
    # directed, where it fits), or the case-control samples (about 70 bytes per tie or
    # sample, some 3 m samples per node).
    cache = if (!nodewise) 0 else if (m > 0)
      70 * (edges + 3 * as.double(n) * m) else if (directed && 24 * as.double(n)^2 <= 2^29)
      24 * as.double(n)^2 else min(16 * as.double(n) * n, 2^29)),
    list(n = n, dim = dim, draws = schedule$draws, chains = chains, blocks = blocks,
         own_blocks = blocks - length(covariates), iterations = schedule$iterations), nodewise)
  check_sampler_sizes(fn, n, blocks, schedule$draws, max(as.double(n) * dim, p),
                      schedule$iterations, dim)
  if (chains > 1L) {
    given$covariates <- covariates
    return(run_chains(lpm_mcmc, given, match.call(), chains, fn))
  }
  learn_variance <- nodewise && is.null(z_prior_sd)
  tuning <- check_latent_tuning(fn, z_prior_mean, z_prior_sd %||% 10, beta_prior_mean,
                                beta_prior_sd, z_proposal_sd %||% defaults$z_proposal_sd,
                                beta_proposal_sd %||% defaults$beta_proposal_sd)
  if (learn_variance) {
    if (!is.numeric(variance_prior) || length(variance_prior) != 2L || anyNA(variance_prior) ||
        any(!is.finite(variance_prior)) || any(variance_prior <= 0))
      fail(fn, "variance_prior", "must be two positive numbers (shape, rate)", variance_prior)
    tuning$variance_prior <- as.double(variance_prior)
  }
  start <- resolve_start(start, z_init, nodewise, n, fn, large$likelihood)
  mode <- NULL
  if (identical(start, "mode")) {
    mode <- compute_mode(net, dim, covariates, intercept, directed, tuning, learn_variance,
                         effects)
    start <- dispersed_mode(mode)
  }
  state <- if (is.list(start)) check_start_state(start, n, dim, p, effects, fn)
  z_init <- if (!is.null(state)) state$positions else if (identical(start, "classical"))
    near_field_start(default_positions(net$edges, n, dim, fn), net$edges, large) else
      check_start_positions(start, n, dim, fn)
  beta_init <- if (!is.null(beta_init)) check_finite_numeric(beta_init, fn, "beta_init", length = p)
    else if (!is.null(state)) state$coefficients else numeric(p)
  common <- list(z_init = z_init, edges = net$edges, n_nodes = n, node_names = net$names,
                 directed = directed, iterations = schedule$iterations,
                 burnin = schedule$burnin, thin = schedule$thin, effects = effects,
                 call = match.call())
  if (nodewise) {
    fit <- nodewise_lpm(net, dim, covariates, intercept, directed, schedule, tuning,
                        learn_variance, z_init, beta_init, net$missing, progress, large,
                        effects, state)
    return(new_korvane_fit(c(fit, list(covariates = covariates, intercept = intercept,
                                       aligned = TRUE, sampler = "nodewise", mode = mode),
                             family_fields(family, net), common),
                           "korvane_lpm"))
  }

  S <- schedule$draws
  out <- with_sampler_progress(progress, .C(C_MCMC_latent_wrapper,
            heads = net$edges[, 1] - 1L, tails = net$edges[, 2] - 1L,
            edge_count = nrow(net$edges), node_count = n,
            iterations = schedule$iterations, burnin = schedule$burnin,
            interval = schedule$thin, dim = dim,
            tuning$z_prior_mean, tuning$z_prior_sd, tuning$beta_prior_mean,
            tuning$beta_prior_sd, z_init = as.double(z_init), tuning$z_proposal_sd,
            Z_samples = double(as.double(n) * dim * S), Z_accept = double(S),
            beta = as.double(beta_init), tuning$beta_proposal_sd,
            beta_samples = double(as.double(S) * p), beta_accept = double(S),
            covariate_count = p, directed = as.integer(directed),
            X = covariate_blocks(covariates, n, intercept), loglik_samples = double(S),
            NAOK = FALSE))
  coefficients <- matrix(out$beta_samples, S, p, dimnames = list(NULL, labels))
  new_korvane_fit(c(list(
    positions = positions_array(out$Z_samples, n, dim, S, net$names),
    coefficients = coefficients,
    loglik = out$loglik_samples,
    accept_positions = acceptance_fractions(out$Z_accept, schedule),
    accept_coefficients = acceptance_fractions(out$beta_accept, schedule),
    last_coefficients = stats::setNames(out$beta, labels),
    covariates = covariates, intercept = intercept, aligned = FALSE, sampler = "joint"),
    common), "korvane_lpm")
}
