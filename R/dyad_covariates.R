# Dyad covariates from one attribute per node: equal categories, absolute gaps, and
# the sender's or the receiver's value of a directed tie. An object keeps the n
# values and its kind; the n x n blocks the samplers read are filled natively.

# Kind codes of the native fill (0 there is a caller's matrix).
dyad_kind_codes <- c(same = 1L, gap = 2L, sender = 3L, receiver = 4L)

#' @title Dyad covariates from node attributes
#'
#' @description
#' Builds a dyad covariate of the samplers from one attribute per node, without an
#' \code{n x n} matrix: \code{dyad_same()} is 1 where the two nodes share a category and
#' 0 otherwise, \code{dyad_gap()} the absolute difference \eqn{|x_i - x_j|} of their
#' values, \code{dyad_sender()} the value \eqn{x_i} of the sender of the tie
#' \eqn{i \to j} and \code{dyad_receiver()} the value \eqn{x_j} of its receiver. The
#' objects go into the \code{covariates} argument of \code{\link{lpm_mcmc}} and
#' \code{\link{lpcm_mcmc}} (both samplers), alone or in a list with matrices.
#'
#' @param x The attribute, one value per node and without \code{NA}: a vector in node
#'   order, or a named vector whose names are the network's node names (in any order;
#'   for a network without names, the node numbers \code{"1"}, \code{"2"}, ...).
#'   \code{dyad_same()} takes categories (numeric, character, factor or logical; equal
#'   values are one category); the others take finite numbers. For
#'   \code{as.matrix()} and \code{print()}, a dyad covariate.
#' @param ... Ignored.
#'
#' @details
#' An object keeps the \eqn{n} values and its kind, so it costs \eqn{O(n)} memory
#' however large the network; a fit stores it as given in \code{fit$covariates} (its
#' values put in node order). The \code{n x n} block the sampler reads is filled in
#' native code once per fit, straight from the values (on the worker threads), and R
#' holds no other \code{n x n} array for it. \code{as.matrix()} gives that block as an
#' \code{n x n} matrix, element \code{[i, j]} the covariate of the dyad \eqn{i \to j}
#' and the diagonal 0 (no dyad pairs a node with itself, and the samplers never read
#' the diagonal); its dimnames are the node names when the values are named. Every
#' method of a fit (\code{fitted()}, summaries) reads the values of
#' \code{fit$covariates} through \code{as.matrix()}, which is the identity for a matrix.
#'
#' A fit with a dyad covariate draws exactly what it draws with the matrix that
#' \code{as.matrix()} gives (or any matrix equal to it off the diagonal), bit for bit.
#'
#' An undirected dyad reads one triangle of a covariate, so it has no sender or
#' receiver: \code{dyad_sender()} and \code{dyad_receiver()} need \code{directed = TRUE}
#' and are refused otherwise.
#'
#' The coefficient of a dyad covariate is named by its name in the \code{covariates}
#' list, else by the constructor and its argument as written (\code{"same(group)"} for
#' \code{dyad_same(group)}); \code{summary()} of the fit lists every covariate with
#' what it holds.
#'
#' The object is a list of class \code{"korvane_dyad_covariate"} with fields
#' \code{kind} (\code{"same"}, \code{"gap"}, \code{"sender"} or \code{"receiver"}),
#' \code{code} (the kind as the integer 1, 2, 3 or 4), \code{values} (the \eqn{n}
#' attribute values as doubles; for \code{dyad_same()} the category codes 1, 2, ... in
#' the order of \code{levels}), \code{levels} (the categories of \code{dyad_same()}, as
#' character: a factor's levels, otherwise the sorted distinct values) and
#' \code{label}. The covariate of the dyad \eqn{i \to j} is
#' \code{values[i] == values[j]}, \code{abs(values[i] - values[j])}, \code{values[i]}
#' and \code{values[j]} for the four kinds.
#'
#' @return
#' The constructors return an object of class \code{"korvane_dyad_covariate"};
#' \code{as.matrix()} an \code{n x n} double matrix; \code{print()} its argument,
#' invisibly.
#'
#' @seealso
#' \code{\link{lpm_mcmc}}, \code{\link{lpcm_mcmc}}
#'
#' @examples
#' net <- karate_network()
#' same <- dyad_same(net$factions)
#' same
#' as.matrix(same)[1:4, 1:4]
#' set.seed(1)
#' fit <- lpm_mcmc(net$edges, n_nodes = net$n_nodes, covariates = same,
#'                 iterations = 1500, burnin = 500, thin = 10, chains = 1)
#' colnames(fit$coefficients)
#'
#' # Directed ties: the sender's and the receiver's value of a node attribute.
#' size <- c(a = 3, b = 1, c = 2)
#' dyad_sender(size)
#' as.matrix(dyad_receiver(size))
#'
#' @name dyad_covariates
NULL

#' @rdname dyad_covariates
#' @export
dyad_same <- function(x) {
  new_dyad_covariate("same", x, substitute(x), "dyad_same")
}

#' @rdname dyad_covariates
#' @export
dyad_gap <- function(x) new_dyad_covariate("gap", x, substitute(x), "dyad_gap")

#' @rdname dyad_covariates
#' @export
dyad_sender <- function(x) new_dyad_covariate("sender", x, substitute(x), "dyad_sender")

#' @rdname dyad_covariates
#' @export
dyad_receiver <- function(x) {
  new_dyad_covariate("receiver", x, substitute(x), "dyad_receiver")
}

is_dyad_covariate <- function(x) inherits(x, "korvane_dyad_covariate")

# Categories become codes 1, 2, ... in the order of their levels (a factor's own,
# otherwise the sorted distinct values), so equal codes mean equal categories.
new_dyad_covariate <- function(kind, x, expression, fn) {
  categories <- kind == "same"
  ok <- is.atomic(x) && length(dim(x)) <= 1L && length(x) >= 1L &&
    (is.numeric(x) || categories && (is.character(x) || is.factor(x) || is.logical(x)))
  if (!ok)
    fail(fn, "x", if (categories)
      "must be a vector of node categories (numeric, character, factor or logical)" else
      "must be a numeric vector of node values", x)
  if (anyNA(x))
    fail(fn, "x", sprintf("must not contain NA values (node %s is NA)",
                          node_of(x, which(is.na(x))[1L])))
  if (!categories && any(!is.finite(x)))
    fail(fn, "x", sprintf("must hold finite values (node %s is %s)",
                          node_of(x, which(!is.finite(x))[1L]),
                          format(x[!is.finite(x)][1L])))
  if (kind == "gap" && !is.finite(max(x) - min(x)))
    fail(fn, "x", sprintf(paste("must hold values whose gaps are finite numbers (%s - %s",
                                "overflows)"), format(max(x)), format(min(x))))
  if (!is.null(names(x)) && (anyNA(names(x)) || anyDuplicated(names(x))))
    fail(fn, "x", "must not repeat a node name or hold an NA name")
  levels <- NULL
  values <- if (categories) {
    levels <- if (is.factor(x)) levels(x) else sort(unique(as.vector(x)))
    codes <- if (is.factor(x)) as.integer(x) else match(as.vector(x), levels)
    levels <- as.character(levels)
    as.double(codes)
  } else {
    as.double(x)
  }
  names(values) <- names(x)
  structure(list(kind = kind, code = dyad_kind_codes[[kind]], values = values,
                 levels = levels, label = sprintf("%s(%s)", kind, short_call(expression))),
            class = "korvane_dyad_covariate")
}

# The argument as written, cut to a length that still reads as a coefficient name
# (a literal vector of values would otherwise name it in full).
short_call <- function(expression) {
  text <- paste(deparse(expression, width.cutoff = 60L), collapse = " ")
  if (nchar(text) > 40L) paste0(substr(text, 1L, 37L), "...") else text
}

node_of <- function(x, k) if (is.null(names(x))) format(k) else sprintf("\"%s\"", names(x)[k])

# A covariate object ready for a fit: its values in node order (a named attribute
# matched to the node names, or to the node numbers "1", "2", ... of a network
# without names), named by node when the network names its nodes.
resolve_dyad_covariate <- function(x, n_nodes, directed, node_names, fn, arg) {
  if (!is.list(x) || !is.character(x$kind) || length(x$kind) != 1L ||
      !x$kind %in% names(dyad_kind_codes) || !identical(x$code, dyad_kind_codes[[x$kind]]) ||
      !is.double(x$values) || anyNA(x$values) ||
      (x$kind != "same" && any(!is.finite(x$values))))
    fail(fn, arg, "is not a dyad covariate as dyad_same() and the like build it")
  if (x$kind == "gap" && length(x$values) && !is.finite(max(x$values) - min(x$values)))
    fail(fn, arg, "is a dyad_gap() covariate whose largest gap overflows to infinity")
  if (!directed && x$kind %in% c("sender", "receiver"))
    fail(fn, arg, sprintf(paste("is a dyad_%s() covariate, which needs a directed network",
                                "(an undirected dyad has no sender); set directed = TRUE or",
                                "use dyad_same() or dyad_gap()"), x$kind))
  values <- x$values
  if (length(values) != n_nodes)
    fail(fn, arg, sprintf("must hold one value per node (%d), not %d", n_nodes,
                          length(values)))
  if (!is.null(names(values))) {
    labels <- node_names %||% as.character(seq_len(n_nodes))
    at <- match(labels, names(values))
    if (anyNA(at))
      fail(fn, arg, sprintf("has names, but none for node \"%s\" of the network%s",
                            labels[which(is.na(at))[1L]],
                            if (is.null(node_names)) " (its nodes are unnamed: numbered)"
                            else ""))
    values <- values[at]
  }
  names(values) <- node_names
  x$values <- values
  x
}

#' @rdname dyad_covariates
#' @export
as.matrix.korvane_dyad_covariate <- function(x, ...) {
  n <- length(x$values)
  out <- .Call(C_dyad_covariate_blocks_R, x$code, list(unname(x$values)), n, FALSE, FALSE)
  dim(out) <- c(n, n)
  if (!is.null(names(x$values))) dimnames(out) <- list(names(x$values), names(x$values))
  out
}

dyad_kind_description <- function(x) {
  switch(x$kind,
         same = sprintf("1 where both nodes share a category (%d categories), else 0",
                        length(x$levels)),
         gap = "absolute difference |x_i - x_j| of the two nodes' values",
         sender = "value x_i of the sender of the tie i -> j",
         receiver = "value x_j of the receiver of the tie i -> j")
}

#' @rdname dyad_covariates
#' @export
print.korvane_dyad_covariate <- function(x, ...) {
  cat(sprintf("korvane dyad covariate %s over %d nodes: %s\n", x$label, length(x$values),
              dyad_kind_description(x)))
  if (x$kind == "same") {
    shown <- x$levels[seq_len(min(10L, length(x$levels)))]
    cat(sprintf("Categories: %s%s\n", paste(shown, collapse = ", "),
                if (length(x$levels) > length(shown)) ", ..." else ""))
  } else {
    cat(sprintf("Values from %s to %s\n", format(min(x$values)), format(max(x$values))))
  }
  invisible(x)
}

# One line per covariate of a fit: its name and what it holds.
covariate_descriptions <- function(covariates) {
  vapply(covariates, function(x) if (is_dyad_covariate(x)) dyad_kind_description(x) else
    sprintf("%d x %d matrix", nrow(x), ncol(x)), "")
}
