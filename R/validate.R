# Argument checks shared by every exported function. Each stops with a message
# naming the calling function, the argument, the value and the rule.

fail <- function(fn, arg, rule, value) {
  shown <- if (missing(value)) "" else paste0(", not ", describe_value(value))
  stop(structure(class = c("korvane_argument_error", "error", "condition"),
                 list(message = sprintf("%s(): '%s' %s%s.", fn, arg, rule, shown),
                      call = NULL)))
}

describe_value <- function(value) {
  if (is.null(value)) return("NULL")
  if (length(value) == 0L) return(sprintf("an empty %s", class(value)[1L]))
  if (length(value) > 1L) return(sprintf("a %s of length %d", class(value)[1L], length(value)))
  if (is.character(value)) return(sprintf("\"%s\"", value))
  if (is.numeric(value) || is.logical(value)) return(format(value))
  sprintf("a %s", class(value)[1L])
}

check_whole <- function(value, fn, arg, min = -Inf, max = Inf) {
  ok <- is.numeric(value) && length(value) == 1L && !is.na(value) && is.finite(value) &&
    value == round(value)
  if (!ok) fail(fn, arg, "must be a single whole number", value)
  if (value < min) {
    rule <- if (min == 1) "must be a positive whole number" else
      if (min == 0) "must be a non-negative whole number" else
        sprintf("must be a whole number of at least %s", format(min))
    fail(fn, arg, rule, value)
  }
  if (value > max) fail(fn, arg, sprintf("must be at most %s", format(max)), value)
  if (abs(value) > .Machine$integer.max) fail(fn, arg, "is too large", value)
  as.integer(value)
}

# `squared`: a standard deviation, whose square (the variance the routines take) must
# be a positive finite number too.
check_number <- function(value, fn, arg, positive = FALSE, squared = FALSE) {
  ok <- is.numeric(value) && length(value) == 1L && !is.na(value) && is.finite(value)
  if (!ok) fail(fn, arg, "must be a single finite number", value)
  if ((positive || squared) && !(value > 0)) fail(fn, arg, "must be positive", value)
  if (squared && !(is.finite(value * value) && value * value > 0))
    fail(fn, arg, "must have a square (the variance used) that is a positive finite number",
         value)
  as.double(value)
}

check_flag <- function(value, fn, arg) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    fail(fn, arg, "must be TRUE or FALSE", value)
  value
}

check_finite_numeric <- function(value, fn, arg, length = NULL) {
  if (!is.numeric(value)) fail(fn, arg, "must be numeric", value)
  if (!is.null(length) && length(value) != length)
    fail(fn, arg, sprintf("must have length %d", length), value)
  if (anyNA(value) || any(!is.finite(value)))
    fail(fn, arg, "must not contain NA, NaN or infinite values")
  storage.mode(value) <- "double"
  value
}

# Node ids of a numeric edge list: whole and finite, returned as an integer matrix.
check_whole_ids <- function(edges, fn, arg) {
  if (anyNA(edges) || any(!is.finite(edges)) || any(edges != round(edges)))
    fail(fn, arg, "must hold whole, finite node ids")
  edges <- unname(edges)
  storage.mode(edges) <- "integer"
  edges
}

# Every id in 1..n_nodes; a 0 gets a hint, since 0-based ids are the common slip.
check_id_range <- function(edges, n_nodes, fn, arg) {
  if (!length(edges) || min(edges) >= 1 && max(edges) <= n_nodes) return(invisible(edges))
  hint <- if (min(edges) == 0) " (node ids start at 1: add 1 to 0-based ids)" else ""
  fail(fn, arg, sprintf("must hold node ids between 1 and %d%s", n_nodes, hint))
}

# The sampling schedule of every sampler: draws are stored after iterations
# burnin + thin, burnin + 2 thin, ..., iterations, so iterations - burnin must be a
# positive multiple of thin.
check_schedule <- function(iterations, burnin, thin, fn) {
  iterations <- check_whole(iterations, fn, "iterations", min = 1)
  burnin <- check_whole(burnin, fn, "burnin", min = 0)
  thin <- check_whole(thin, fn, "thin", min = 1)
  if (iterations <= burnin)
    fail(fn, "iterations", sprintf("must exceed 'burnin' (%d)", burnin), iterations)
  kept <- iterations - burnin
  if (kept %% thin != 0L)
    fail(fn, "iterations", sprintf("minus 'burnin' must be a multiple of 'thin' (%d)", thin),
         kept)
  list(iterations = iterations, burnin = burnin, thin = thin, draws = kept %/% thin)
}

# A dyad covariate of an undirected network holds one value per unordered pair, so its
# matrix must be symmetric off the diagonal (the diagonal is never read). A matrix
# with one triangle filled and the other all zero is that triangle mirrored (said
# once, by a message); any other asymmetry would be read differently by different
# routines, so it is refused. Differences within rounding are evened out onto the
# lower triangle. `name` is the covariate's name for the messages.
symmetric_covariate <- function(x, fn, arg, name = NULL) {
  n <- nrow(x)
  if (n < 2L) return(x)
  gap <- x - t(x)
  diag(gap) <- 0
  if (!any(gap != 0, na.rm = TRUE)) return(x)
  shown <- if (length(name) && nzchar(name)) sprintf("'%s' (\"%s\")", arg, name) else
    sprintf("'%s'", arg)
  below <- lower.tri(x)
  above <- upper.tri(x)
  upper_only <- !any(x[below] != 0, na.rm = TRUE)
  if (upper_only || !any(x[above] != 0, na.rm = TRUE)) {
    from <- if (upper_only) "above" else "below"
    message(sprintf(paste("%s(): %s holds values only %s the diagonal; read as the",
                          "symmetric matrix with that triangle mirrored, as an undirected",
                          "network needs."), fn, shown, from))
    if (upper_only) x[below] <- t(x)[below] else x[above] <- t(x)[above]
    return(x)
  }
  if (max(abs(gap)) <= 100 * .Machine$double.eps * max(abs(x))) {
    x[above] <- t(x)[above]
    return(x)
  }
  at <- which(abs(gap) == max(abs(gap)), arr.ind = TRUE)[1L, ]
  i <- max(at)
  j <- min(at)
  stop(sprintf(paste("%s(): %s must be symmetric on an undirected network, but entry",
                     "[%d, %d] is %s and [%d, %d] is %s; give (x + t(x)) / 2, or the one",
                     "triangle you mean with zeros in the other, or set directed = TRUE."),
               fn, shown, i, j, format(x[i, j]), j, i, format(x[j, i])), call. = FALSE)
}

# The n x n matrices of a fit's covariates (a dyad covariate through as.matrix()), under
# the same rule as the samplers' when the network is undirected.
fit_covariate_matrices <- function(fit, fn) {
  covariates <- fit$covariates
  out <- lapply(seq_along(covariates), function(k) {
    x <- as.matrix(covariates[[k]])
    if (!is.double(x)) storage.mode(x) <- "double"
    if (!isTRUE(fit$directed) && is.matrix(x) && nrow(x) == ncol(x))
      x <- symmetric_covariate(x, fn, sprintf("fit$covariates[[%d]]", k), names(covariates)[k])
    x
  })
  names(out) <- names(covariates)
  out
}
