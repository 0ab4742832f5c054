# Networks drawn from the posterior predictive distribution: every simulated network
# takes one stored draw of the parameters and draws each dyad's response given it.

# The stored draws behind nsim networks: every draw once (nsim NULL), nsim draws spread
# evenly over the stored ones (all chains when pooled), or every draw in turn again
# when nsim exceeds their number.
simulation_draws <- function(nsim, draws, S, fn) {
  if (!is.null(draws)) {
    draws <- check_draw_indices(draws, S, fn)
    if (!is.null(nsim) && check_whole(nsim, fn, "nsim", min = 1) != length(draws))
      fail(fn, "nsim", sprintf("must equal the number of 'draws' given (%d)", length(draws)),
           nsim)
    return(draws)
  }
  if (is.null(nsim)) return(seq_len(S))
  nsim <- check_whole(nsim, fn, "nsim", min = 1)
  if (nsim > S) return(rep_len(seq_len(S), nsim))
  as.integer(round(seq(1, S, length.out = nsim)))
}

# R's convention for simulate(): a seed sets the stream for this call alone and the
# caller's stream is restored on exit; without one the stream goes on. The value is what
# the result's "seed" attribute records (.Random.seed before the draws, or the seed
# with the generator kinds). `restore` runs in the caller's frame through on.exit().
simulation_seed <- function(seed, fn) {
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) stats::runif(1)
  if (is.null(seed)) return(list(state = get(".Random.seed", envir = globalenv())))
  if (!is.numeric(seed) || length(seed) != 1L || is.na(seed) || !is.finite(seed))
    fail(fn, "seed", "must be NULL or a single number for set.seed()", seed)
  caller <- get(".Random.seed", envir = globalenv())
  set.seed(seed)
  list(state = structure(seed, kind = as.list(RNGkind())), caller = caller)
}

#' @title Networks drawn from the posterior predictive distribution of a korvane fit
#'
#' @description
#' Every simulated network takes one stored draw of the parameters and draws every dyad
#' of the network given it: a posterior predictive sample of whole networks, as edge
#' lists or igraph graphs.
#'
#' @param object A fit of \code{\link{lpm_mcmc}}, \code{\link{lpm_mcmc_aligned}} or
#'   \code{\link{lpcm_mcmc}}, one chain or several, that kept its position draws.
#' @param nsim Number of networks. \code{NULL} (default): one per stored draw. Fewer
#'   than the draws: that many draws spread evenly over them (over every chain when
#'   pooled); more: the draws in turn, again and again.
#' @param seed \code{NULL} or a number: as for \code{\link[stats]{simulate}}, a number
#'   sets \code{set.seed(seed)} for this call alone and the caller's random stream is
#'   restored afterwards; \code{NULL} draws from the caller's stream, which moves on.
#' @param draws Indices of the stored draws to simulate from, one network each, instead
#'   of \code{nsim}.
#' @param output \code{"edges"} (default): two-column integer matrices \code{from},
#'   \code{to} of node ids (an undirected tie once, from its smaller node);
#'   \code{"igraph"}: igraph graphs with the fit's node count and node names (needs the
#'   igraph package).
#' @param x A \code{korvane_simulations} object.
#' @param ... Unused.
#'
#' @details
#' Draw \eqn{s}'s tie probability of every dyad is the one
#' \code{\link[=predict.korvane_fit]{predict}(type = "response")} gives for that draw;
#' every dyad of the network (ordered when directed, unobserved dyads included) gets one
#' uniform draw from R's generator, in the order of the columns of
#' \code{\link{pointwise_loglik}}, and a tie when it falls below the probability. The
#' frequency of a tie over networks simulated from all draws equally often is therefore
#' \code{fitted()} in expectation. The work is \eqn{O(n^2 (p + d))} per network.
#'
#' @return
#' A list of class \code{korvane_simulations} of \code{nsim} networks, with attributes
#' \code{seed} (as \code{stats::simulate} records it: \code{.Random.seed} before the
#' draws, or the seed with the generator kinds), \code{draws} (the draw behind each
#' network), \code{n_nodes}, \code{directed} and \code{node_names}.
#'
#' @seealso
#' \code{\link{ppc}} for checks built on these networks.
#'
#' @examples
#' net <- karate_network()
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, iterations = 1100, burnin = 100, thin = 10, chains = 1)
#' sims <- simulate(fit, nsim = 20, seed = 42)
#' sims
#' head(sims[[1]])
#' identical(unclass(sims), unclass(simulate(fit, nsim = 20, seed = 42)))
#'
#' @export
simulate.korvane_fit <- function(object, nsim = NULL, seed = NULL, draws = NULL,
                                 output = c("edges", "igraph"), ...) {
  fn <- "simulate"
  family <- check_predictive_fit(object, fn)
  output <- check_choice(output, c("edges", "igraph"), fn, "output")
  if (output == "igraph" && !requireNamespace("igraph", quietly = TRUE))
    fail(fn, "output", "is \"igraph\", but the igraph package is not installed")
  S <- dim(object$positions)[3L]
  chosen <- simulation_draws(nsim, draws, S, fn)
  rng <- simulation_seed(seed, fn)
  if (!is.null(rng$caller)) on.exit(assign(".Random.seed", rng$caller, envir = globalenv()))
  networks <- simulate_networks(object, family, chosen)
  if (output == "igraph") networks <- lapply(networks, as_igraph_network, object)
  structure(networks, class = "korvane_simulations", seed = rng$state, draws = chosen,
            n_nodes = object$n_nodes, directed = object$directed,
            node_names = object$node_names, family = family$name, output = output)
}

# One edge list per draw in `chosen` (rows: from, to; undirected ties from the smaller
# node), every dyad of the network drawn, unobserved ones too. The uniforms are taken
# dyad by dyad in the order of pointwise_loglik()'s columns.
simulate_networks <- function(fit, family, chosen) {
  n <- fit$n_nodes
  dyads <- observed_dyads(n, fit$directed, matrix(integer(), 0L, 2L))
  cells <- predictor_cells(dyads, fit$directed)
  index <- cells[, 1L] + (cells[, 2L] - 1) * n
  terms <- coefficient_terms(fit)
  lapply(chosen, function(s) {
    z <- fit$positions[, , s, drop = FALSE]
    dim(z) <- dim(z)[1:2]
    eta <- draw_logodds(fit, s, z, terms)
    response <- family$draw(family$mean(eta[index]), fit, s)
    tied <- response != 0
    edges <- dyads[tied, , drop = FALSE]
    if (family$name != "bernoulli") edges <- cbind(edges, weight = response[tied])
    edges
  })
}

as_igraph_network <- function(edges, fit) {
  graph <- igraph::make_empty_graph(fit$n_nodes, directed = fit$directed)
  graph <- igraph::add_edges(graph, as.vector(t(edges[, 1:2, drop = FALSE])))
  if (ncol(edges) > 2L) graph <- igraph::set_edge_attr(graph, "weight", value = edges[, 3L])
  if (!is.null(fit$node_names))
    graph <- igraph::set_vertex_attr(graph, "name", value = fit$node_names)
  graph
}

#' @rdname simulate.korvane_fit
#' @export
print.korvane_simulations <- function(x, ...) {
  ties <- vapply(x, function(g) if (inherits(g, "igraph")) igraph::ecount(g) else nrow(g), 0)
  cat(sprintf("%d network(s) simulated from the posterior predictive: %d nodes, %s%s\n",
              length(x), attr(x, "n_nodes"),
              if (isTRUE(attr(x, "directed"))) "directed" else "undirected",
              if (identical(attr(x, "output"), "igraph")) ", igraph graphs" else
                ", edge lists"))
  if (length(x))
    cat(sprintf("Ties per network: mean %.1f, range %d to %d\n", mean(ties), min(ties),
                max(ties)))
  invisible(x)
}
