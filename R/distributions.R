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

rwishart <- function(n, df, scale) wishart_draws(n, df, scale, "rwishart")

riwishart <- function(n, df, scale) {
  draws <- wishart_draws(n, df, scale, "riwishart")
  for (i in seq_len(dim(draws)[3L])) draws[, , i] <- solve(draws[, , i])
  draws
}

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
