# Argument checks shared by every exported function. Each stops with a message
# naming the calling function, the argument, the value and the rule.

fail <- function(fn, arg, rule, value) {
  shown <- if (missing(value)) "" else paste0(", not ", describe_value(value))
  stop(sprintf("%s(): '%s' %s%s.", fn, arg, rule, shown), call. = FALSE)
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

check_number <- function(value, fn, arg, positive = FALSE) {
  ok <- is.numeric(value) && length(value) == 1L && !is.na(value) && is.finite(value)
  if (!ok) fail(fn, arg, "must be a single finite number", value)
  if (positive && !(value > 0)) fail(fn, arg, "must be positive", value)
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
