# Pseudo-likelihood data of a network model: per dyad, the response and the change
# statistics of the model's terms, from the native plinfo_wrapper.

# Slots of one edge tree array, and the node count the store holds.
edge_store_slots <- 100000L
edge_store_max_nodes <- edge_store_slots - 1L

#' @title The latent covariance model term
#'
#' @description
#' Describes the model term latentcov for \code{\link{pseudolikelihood_data}}: a
#' dyadic covariate summed over mutual dyads, over dyads holding only the edge
#' from the higher-numbered node to the lower one, and over dyads holding only the
#' edge from the lower-numbered node to the higher one.
#'
#' @param covariate A square numeric matrix; \code{covariate[i, j]} is the value
#'   of the ordered pair from node i to node j. Its size must be at least the
#'   number of nodes. The three sums are statistics of the network when it is
#'   symmetric.
#'
#' @return
#' A term description (a list with \code{name}, \code{package}, \code{n_stats},
#' \code{inputs} and \code{labels}).
#'
#' @examples
#' latentcov_term(diag(2))$inputs
#'
#' @export
latentcov_term <- function(covariate) {
  fn <- "latentcov_term"
  if (!is.matrix(covariate) || !is.numeric(covariate) || nrow(covariate) != ncol(covariate) ||
      nrow(covariate) < 1L)
    fail(fn, "covariate", "must be a square numeric matrix", covariate)
  covariate <- check_finite_numeric(covariate, fn, "covariate")
  list(name = "latentcov", package = "korvane", n_stats = 3L,
       inputs = c(nrow(covariate), as.double(t(covariate))),
       labels = c("latentcov.mutual", "latentcov.down", "latentcov.up"))
}

check_term_name <- function(value, fn, arg) {
  if (!is.character(value) || length(value) != 1L || is.na(value) || !nzchar(value) ||
      grepl(" ", value, fixed = TRUE))
    fail(fn, arg, "must be a single non-empty string without blanks", value)
  value
}

# One term description, validated; `k` numbers it in messages.
check_term <- function(term, k, n_nodes, fn) {
  arg <- sprintf("terms[[%d]]", k)
  if (!is.list(term) || is.null(term$name))
    fail(fn, arg, "must be a list with at least 'name' and 'n_stats'", term)
  name <- check_term_name(term$name, fn, paste0(arg, "$name"))
  package <- check_term_name(if (is.null(term$package)) "korvane" else term$package, fn,
                             paste0(arg, "$package"))
  if (!is.loaded(paste0("d_", name), PACKAGE = package))
    fail(fn, paste0(arg, "$name"),
         sprintf("names no routine d_%s in the loaded package %s", name, package), name)
  n_stats <- check_whole(term$n_stats, fn, paste0(arg, "$n_stats"), min = 1)
  inputs <- if (is.null(term$inputs)) numeric() else
    check_finite_numeric(term$inputs, fn, paste0(arg, "$inputs"))
  offset <- check_whole(if (is.null(term$offset)) 0 else term$offset, fn,
                        paste0(arg, "$offset"), min = 0, max = max(length(inputs) - 1, 0))
  if (name == "latentcov" && package == "korvane") {
    if (n_stats != 3L) fail(fn, paste0(arg, "$n_stats"), "must be 3 for latentcov", n_stats)
    m <- if (length(inputs)) inputs[1] else 0
    if (m < n_nodes || m != round(m) || length(inputs) != 1 + m * m)
      fail(fn, paste0(arg, "$inputs"),
           sprintf("must hold the dimension (at least %d) and then the covariate matrix",
                   n_nodes))
  }
  labels <- term$labels
  if (is.null(labels))
    labels <- if (n_stats == 1L) name else paste0(name, ".", seq_len(n_stats))
  if (!is.character(labels) || length(labels) != n_stats)
    fail(fn, paste0(arg, "$labels"), sprintf("must be %d strings", n_stats), labels)
  list(name = name, package = package, n_stats = n_stats, labels = labels,
       block = c(offset, n_stats, length(inputs), inputs))
}

# Fails unless both directions of the stored edges fit the tree arrays' pools.
check_edge_capacity <- function(edges, n_nodes, fn) {
  pool <- edge_store_max_nodes - n_nodes
  needed <- max(nrow(edges) - length(unique(edges[, 1])),
                nrow(edges) - length(unique(edges[, 2])), 0)
  if (needed > pool)
    fail(fn, "edges", sprintf(paste("holds more edges than the edge store takes for %d nodes",
                                    "(%d beyond one per node; at most %d)"),
                              n_nodes, needed, pool))
}

#' @title Pseudo-likelihood data of a network model
#'
#' @description
#' For every dyad of a block, returns whether the edge is present and, for each
#' statistic of the model's terms, the change of that statistic when the edge is
#' added with every other dyad as observed. Terms are native change-statistic
#' routines found by name (\code{d_<name>}) in a loaded package.
#'
#' @param edges A square adjacency matrix, an igraph graph, or a two-column matrix of
#'   1-based node ids, one row per edge, from
#'   the first column to the second. Repeated edges are stored once; self-ties
#'   are not allowed.
#' @param n_nodes Number of nodes, at most 99999; by default the adjacency matrix's size
#'   or the largest id.
#' @param terms A list of term descriptions (or a single one). Each is a list with
#'   \code{name}, \code{package} (default \code{"korvane"}), \code{n_stats},
#'   \code{inputs} (numeric, default none), \code{offset} (default 0) and
#'   optional \code{labels}; see \code{\link{latentcov_term}}.
#' @param directed Whether the network is directed.
#' @param start,end First and last dyad of the block, by running index of the
#'   dyads (1, 2), (1, 3), \dots, (1, n), (2, 3), \dots, (n - 1, n);
#'   \code{end} defaults to the last dyad.
#'
#' @details
#' The edges are inserted into the native edge store in an order drawn with R's
#' random number generator (one uniform draw per edge), so the function advances
#' \code{.Random.seed} and is reproducible from the seed. Each direction of the
#' store holds at most 99999 half-edges, one per node beyond which every further
#' edge takes a pool slot; a larger network is refused.
#'
#' @return
#' A list with \code{dyads} (a two-column integer matrix: the dyads of the block in
#' order and, for a directed network, then the same dyads reversed),
#' \code{response} (1 where the edge is present, else 0) and \code{statistics}
#' (one row per dyad, one column per statistic).
#'
#' @examples
#' net <- karate_network()
#' same <- outer(net$factions, net$factions, "==") + 0
#' d <- pseudolikelihood_data(net$edges, net$n_nodes, list(latentcov_term(same)))
#' head(cbind(d$dyads, d$response, d$statistics))
#'
#' @export
pseudolikelihood_data <- function(edges, n_nodes = NULL, terms, directed = FALSE,
                                  start = 1, end = NULL) {
  fn <- "pseudolikelihood_data"
  directed <- check_flag(directed, fn, "directed")
  input <- as_edge_matrix(edges, n_nodes, directed, fn)
  edges <- input$edges
  n_nodes <- input$n_nodes
  n <- check_whole(n_nodes, fn, "n_nodes", min = 0, max = edge_store_max_nodes)
  edges <- check_edge_list(edges, n, fn)
  if (any(edges[, 1] == edges[, 2])) fail(fn, "edges", "must not contain self-ties")
  stored <- if (directed) edges else cbind(pmin(edges[, 1], edges[, 2]),
                                           pmax(edges[, 1], edges[, 2]))
  check_edge_capacity(unique(stored), n, fn)
  if (!is.list(terms)) fail(fn, "terms", "must be a list of term descriptions", terms)
  if (!is.null(terms$name)) terms <- list(terms)
  terms <- lapply(seq_along(terms), function(k) check_term(terms[[k]], k, n, fn))
  labels <- unlist(lapply(terms, `[[`, "labels"))
  n_param <- length(labels)

  D <- n * (n - 1) / 2
  if (D == 0) {
    return(list(dyads = matrix(integer(), 0, 2), response = numeric(),
                statistics = matrix(numeric(), 0, n_param, dimnames = list(NULL, labels))))
  }
  start <- check_whole(start, fn, "start", min = 1, max = D)
  end <- if (is.null(end)) as.integer(D) else check_whole(end, fn, "end", min = start, max = D)
  copies <- if (directed) 2 else 1
  if (D * copies * max(n_param, 1) > .Machine$integer.max)
    fail(fn, "n_nodes", "is too large for the output arrays of this model", n)

  out <- .C(C_plinfo_wrapper,
            heads = as.double(edges[, 1]), tails = as.double(edges[, 2]),
            dnedges = as.double(nrow(edges)), dn = as.double(n),
            dflag = as.integer(directed), optionnum = length(terms),
            fnames = paste(vapply(terms, `[[`, "", "name"), collapse = " "),
            sonames = paste(vapply(terms, `[[`, "", "package"), collapse = " "),
            inputs = as.double(unlist(lapply(terms, `[[`, "block"))),
            responsevec = rep(NA_real_, D * copies),
            covmat = rep(NA_real_, D * copies * n_param),
            start = start, end = end, NAOK = TRUE)
  P <- end - start + 1L
  forward <- seq_len(P)
  if (anyNA(out$responsevec[forward]))
    stop(sprintf("%s(): the model could not be built (see the message above).", fn),
         call. = FALSE)
  k <- start:end
  before <- c(0, cumsum(n - seq_len(n - 1)))[seq_len(n - 1)]
  i <- findInterval(k - 1, before)
  dyads <- cbind(i, i + k - before[i])
  storage.mode(dyads) <- "integer"
  rows <- function(from) matrix(out$covmat[from * n_param + seq_len(P * n_param)], P, n_param,
                                byrow = TRUE, dimnames = list(NULL, labels))
  if (!directed)
    return(list(dyads = unname(dyads), response = out$responsevec[forward],
                statistics = rows(0)))
  list(dyads = unname(rbind(dyads, dyads[, 2:1])),
       response = c(out$responsevec[forward], out$responsevec[D + forward]),
       statistics = rbind(rows(0), rows(D)))
}
