# Random Wishart, inverse-Wishart and Dirichlet draws, and the bivariate normal
# log density, through the library's routines.

check_scale_matrix <- function(scale, fn, arg = "scale") {
  if (!is.matrix(scale) || !is.numeric(scale) || nrow(scale) != ncol(scale) || nrow(scale) < 1L)
    fail(fn, arg, "must be a square numeric matrix", scale)
  scale <- check_finite_numeric(scale, fn, arg)
  if (!isSymmetric(unname(scale))) fail(fn, arg, "must be symmetric")
  factor <- tryCatch(chol(scale), error = function(e) NULL)
  if (is.null(factor)) fail(fn, arg, "must be positive definite")
  factor
}

wishart_draws <- function(n, df, scale, fn) {
  n <- check_whole(n, fn, "n", min = 0)
  U <- check_scale_matrix(scale, fn)
  p <- nrow(U)
  df <- check_whole(df, fn, "df", min = p)
  packed <- U[upper.tri(U, diag = TRUE)]
  out <- array(0, c(p, p, n))
  for (i in seq_len(n)) {
    W <- .C(C_rwish_wrapper, df, p, as.double(packed), W = double(length(packed)))$W
    m <- matrix(0, p, p)
    m[upper.tri(m, diag = TRUE)] <- W
    m[lower.tri(m)] <- t(m)[lower.tri(m)]
    out[, , i] <- m
  }
  out
}

#' @title Random Wishart and inverse-Wishart matrices
#'
#' @description
#' Wishart draws with \code{df} degrees of freedom and scale matrix \code{scale} by the
#' Bartlett construction, and their inverses.
#'
#' @param n Number of draws.
#' @param df Degrees of freedom, a whole number at least the dimension of \code{scale}.
#' @param scale A symmetric positive definite matrix.
#'
#' @return
#' A \code{p x p x n} array of draws.
#'
#' @examples
#' w <- rwishart(1000, 5, diag(2))
#' apply(w, 1:2, mean)
#'
#' @export
rwishart <- function(n, df, scale) wishart_draws(n, df, scale, "rwishart")

#' @rdname rwishart
#' @export
riwishart <- function(n, df, scale) {
  draws <- wishart_draws(n, df, scale, "riwishart")
  for (i in seq_len(dim(draws)[3L])) draws[, , i] <- solve(draws[, , i])
  draws
}

#' @title Random Dirichlet vectors
#'
#' @description
#' Dirichlet draws as normalised gamma variates.
#'
#' @param n Number of draws.
#' @param alpha Positive concentration parameters.
#'
#' @return
#' An \code{n x length(alpha)} matrix, one draw per row.
#'
#' @details
#' With very small shapes (about 1e-3) every gamma variate of a draw can
#' underflow to 0; such a draw is taken again on the log scale, with
#' \eqn{\log G(a) = \log G(a + 1) + \log(U) / a}, and normalised there, so every row is
#' a probability vector. Other draws are the normalised gamma variates themselves.
#'
#' @examples
#' rdirichlet(3, c(1, 2, 3))
#'
#' @export
rdirichlet <- function(n, alpha) {
  fn <- "rdirichlet"
  n <- check_whole(n, fn, "n", min = 0)
  alpha <- check_finite_numeric(alpha, fn, "alpha")
  if (length(alpha) < 1L) fail(fn, "alpha", "must have at least one element", alpha)
  if (any(alpha <= 0)) fail(fn, "alpha", "must be positive")
  k <- length(alpha)
  out <- matrix(0, n, k, dimnames = list(NULL, names(alpha)))
  for (i in seq_len(n))
    out[i, ] <- .C(C_dirichlet_wrapper, k, alpha = alpha)$alpha
  out
}

#' @title Bivariate normal log density
#'
#' @description
#' The log density of points under a bivariate normal distribution.
#'
#' @param x A point (length 2) or a two-column matrix of points.
#' @param mean The mean vector.
#' @param sigma A symmetric positive definite 2 x 2 covariance matrix.
#'
#' @return
#' A numeric vector with one log density per point. A covariance whose
#' determinant underflows or overflows (entries near 1e-160 or 1e160 and beyond) is
#' rescaled by a power of two first, so its density stays finite.
#'
#' @examples
#' dmvnorm2_log(c(0, 0))
#'
#' @export
dmvnorm2_log <- function(x, mean = c(0, 0), sigma = diag(2)) {
  fn <- "dmvnorm2_log"
  if (is.numeric(x) && !is.matrix(x) && length(x) == 2L) x <- matrix(x, 1L)
  if (!is.matrix(x) || !is.numeric(x) || ncol(x) != 2L)
    fail(fn, "x", "must be a numeric vector of length 2 or a two-column matrix", x)
  x <- check_finite_numeric(x, fn, "x")
  mean <- check_finite_numeric(mean, fn, "mean", length = 2L)
  if (!is.matrix(sigma) || !identical(dim(sigma), c(2L, 2L)))
    fail(fn, "sigma", "must be a 2 x 2 matrix", sigma)
  check_scale_matrix(sigma, fn, "sigma")
  sigma <- as.double(sigma)
  vapply(seq_len(nrow(x)), function(i)
    .C(C_mvdlnorm2, 2L, mean, sigma, as.double(x[i, ]), out = double(1))$out, 0)
}
