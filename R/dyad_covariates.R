# Dyad covariates from one attribute per node: equal categories, absolute gaps, and
# the sender's or the receiver's value of a directed tie. An object keeps the n
# values and its kind; the n x n blocks the samplers read are filled natively.

# Kind codes of the native fill (0 there is a caller's matrix).
dyad_kind_codes <- c(same = 1L, gap = 2L, sender = 3L, receiver = 4L)

dyad_same <- function(x) {
  new_dyad_covariate("same", x, substitute(x), "dyad_same")
}

dyad_gap <- function(x) new_dyad_covariate("gap", x, substitute(x), "dyad_gap")

dyad_sender <- function(x) new_dyad_covariate("sender", x, substitute(x), "dyad_sender")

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
