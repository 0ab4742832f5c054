C <- function(name) getNativeSymbolInfo(name, "korvane")

test_that("sdlnorm gives the spherical component log density, reading means with stride G", {
  expect_equal(native("kvt_sdlnorm", 2L, 1L, 0L, c(3, -1), 1, c(3, -1)),
               -1.8378770664093453, tolerance = 1e-15)
  expect_equal(native("kvt_sdlnorm", 3L, 1L, 0L, c(0, 0, 0), 4, c(1, 2, 0)),
               -5.461257141293855, tolerance = 1e-15)
  expect_identical(native("kvt_sdlnorm", 0L, 1L, 0L, double(0), 2.5, double(0)), 0)
  # G = 3, g = 1: means at 1 and 4 (0-based), variance at 1; the rest are poison.
  means <- c(NaN, 1, NaN, NaN, 2, NaN)
  expect_identical(native("kvt_sdlnorm", 2L, 3L, 1L, means, c(NaN, 0.5, NaN), c(1, 2)),
                   -log(0.5 * 6.283185307179586))
})

test_that("mvdlnorm2 and call_mvdlnorm2 return the bivariate normal log density", {
  S <- c(2, 0.5, 0.5, 1)
  a <- c(0.3, -1); b <- c(1.1, 0.4)
  Sigma <- matrix(S, 2)
  d <- b - a
  truth <- -0.5 * (2 * log(2 * pi) + log(det(Sigma)) + drop(d %*% solve(Sigma, d)))
  host <- .C(C("mvdlnorm2"), 2L, a, S, b, out = double(1))$out
  expect_equal(host, truth, tolerance = 1e-13)
  expect_identical(native("kvt_call_mvdlnorm2", a, S, b), host)
  # Entry [2] is never read, and the point and the mean can swap.
  expect_identical(.C(C("mvdlnorm2"), 2L, a, c(2, 0.5, 99, 1), b, out = double(1))$out, host)
  expect_identical(.C(C("mvdlnorm2"), 2L, b, S, a, out = double(1))$out, host)
  expect_identical(dmvnorm2_log(rbind(b, a), a, Sigma),
                   c(host, -0.5 * (2 * log(6.283185307179586) + log(1.75))))
})

test_that("Dirichlet draws are normalised gamma variates drawn in index order", {
  alpha <- c(0.5, 2, 3.5)
  set.seed(11)
  host <- .C(C("dirichlet_wrapper"), 3L, alpha = alpha)$alpha
  set.seed(11)
  y <- vapply(alpha, function(a) rgamma(1, shape = a), 0)
  s <- 0
  for (v in y) s <- s + v
  expect_identical(host, y / s)
  set.seed(11)
  expect_identical(native("kvt_rdirich", alpha), host)
  set.seed(11)
  expect_identical(rdirichlet(1, alpha)[1, ], host)
  seed <- .Random.seed
  expect_identical(.C(C("dirichlet_wrapper"), 0L, alpha = 7)$alpha, 7)
  expect_identical(.Random.seed, seed)
  draws <- rdirichlet(200, alpha)
  expect_equal(dim(draws), c(200L, 3L))
  expect_true(all(draws >= 0) && all(abs(rowSums(draws) - 1) < 1e-12))
})

test_that("Wishart draws follow the Bartlett order: kappa_0, T(0,1), kappa_1, ...", {
  set.seed(5)
  W <- .C(C("rwish_wrapper"), 6L, 2L, c(1, 0, 1), W = double(3))$W
  set.seed(5)
  k0 <- rchisq(1, 6); z <- rnorm(1); k1 <- rchisq(1, 5)
  expect_identical(W, c(k0, sqrt(k0) * z, k1 + z * z))
  set.seed(5)
  W1 <- .C(C("rwish_wrapper"), 4L, 1L, 1.5, W = double(1))$W
  set.seed(5)
  expect_identical(W1, 1.5 * rchisq(1, 4) * 1.5)
  # p = 3 with a general factor: W = U^T (T^T T) U in packed order.
  U <- matrix(c(2, 0, 0, 0.5, 1, 0, -0.3, 0.2, 0.7), 3)
  set.seed(6)
  W3 <- .C(C("rwish_wrapper"), 5L, 3L, U[upper.tri(U, TRUE)], W = double(6))$W
  set.seed(6)
  Tm <- matrix(0, 3, 3)
  for (k in 1:3) {
    for (r in seq_len(k - 1)) Tm[r, k] <- rnorm(1)
    Tm[k, k] <- sqrt(rchisq(1, 5 - (k - 1)))
  }
  full <- t(U) %*% crossprod(Tm) %*% U
  expect_equal(W3, full[upper.tri(full, TRUE)], tolerance = 1e-13)
  seed <- .Random.seed
  expect_identical(.C(C("rwish_wrapper"), 3L, 0L, double(0), W = double(0))$W, double(0))
  expect_identical(.Random.seed, seed)
})

test_that("rwishart() averages to df * scale and riwishart() inverts each draw", {
  Sigma <- matrix(c(2, 0.6, 0.6, 1), 2)
  set.seed(3)
  w <- rwishart(4000, 7, Sigma)
  expect_equal(dim(w), c(2L, 2L, 4000L))
  expect_equal(apply(w, 1:2, mean), 7 * Sigma, tolerance = 0.03)
  expect_identical(w[1, 2, ], w[2, 1, ])
  set.seed(3)
  iw <- riwishart(2, 7, Sigma)
  expect_equal(iw[, , 2] %*% w[, , 2], diag(2), tolerance = 1e-12)
})

test_that("inverse-Wishart draws print the draw and its inverse and agree in every form", {
  set.seed(8)
  out <- capture.output(r <- native("kvt_riwish", 5L, 2L, c(1, 0.3, 2), 0L))
  Wm <- r[[2]]; Winv <- r[[3]]
  fmt <- "blah = [%1.4g, %1.4g; %1.4g, %1.4g]"
  expect_identical(out, c(sprintf(fmt, Wm[1, 1], Wm[1, 2], Wm[2, 1], Wm[2, 2]),
                          sprintf(fmt, Winv[1, 1], Winv[1, 2], Winv[2, 1], Winv[2, 2])))
  expect_equal(Winv %*% Wm, diag(2), tolerance = 1e-12)
  expect_identical(r[[1]], as.vector(Winv))
  set.seed(8)
  expect_identical(capture.output(r2 <- native("kvt_riwish", 5L, 2L, c(1, 0.3, 2), 1L)), out)
  expect_identical(r2[[4]], Winv)
  expect_identical(sprintf(fmt, 2, 1, 1, 1), "blah = [2, 1; 1, 1]")
  expect_identical(sprintf(fmt, 1, -1, -1, 2), "blah = [1, -1; -1, 2]")
  # p = 3 through inverse(); p = 1 prints its single element only.
  set.seed(9)
  out3 <- capture.output(r3 <- native("kvt_riwish", 6L, 3L, c(1, 0, 1, 0, 0, 1), 1L))
  expect_length(out3, 2L)
  expect_equal(r3[[4]] %*% r3[[2]], diag(3), tolerance = 1e-10)
  set.seed(9)
  out1 <- capture.output(r1 <- native("kvt_riwish", 4L, 1L, 2, 0L))
  expect_identical(out1, c(sprintf("blah = [%1.4g]", r1[[2]][1, 1]),
                           sprintf("blah = [%1.4g]", r1[[3]][1, 1])))
  expect_equal(r1[[1]] * r1[[2]][1, 1], 1, tolerance = 1e-14)
})

test_that("the distribution functions reject bad arguments by name", {
  cases <- list(
    list(quote(rwishart(1, 1, diag(2))),
         "rwishart(): 'df' must be a whole number of at least 2, not 1."),
    list(quote(rwishart(1, 3, matrix(c(1, 2, 2, 1), 2))),
         "rwishart(): 'scale' must be positive definite."),
    list(quote(riwishart(1, 3, matrix(c(1, 0, 1, 1), 2))),
         "riwishart(): 'scale' must be symmetric."),
    list(quote(rdirichlet(2, c(1, 0))), "rdirichlet(): 'alpha' must be positive."),
    list(quote(rdirichlet(-1, 1)),
         "rdirichlet(): 'n' must be a non-negative whole number, not -1."),
    list(quote(dmvnorm2_log(1:3)),
         paste("dmvnorm2_log(): 'x' must be a numeric vector of length 2 or a two-column matrix,",
               "not a integer of length 3.")),
    list(quote(dmvnorm2_log(c(0, 0), sigma = diag(3))),
         "dmvnorm2_log(): 'sigma' must be a 2 x 2 matrix, not a matrix of length 9."))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})

test_that("tiny Dirichlet shapes and extreme covariances give finite results", {
  set.seed(3)
  draws <- rdirichlet(1000, c(1e-3, 1e-3))
  expect_false(anyNA(draws))
  expect_equal(rowSums(draws), rep(1, 1000), tolerance = 1e-12)
  # Each draw puts almost all its mass on one side, either side about as often.
  expect_gt(min(mean(draws[, 1] > 0.5), mean(draws[, 1] < 0.5)), 0.4)
  # Bivariate densities whose determinant under- or overflows, against their values
  # written out: -log(2 pi) - log(det) / 2 - Q / 2.
  cases <- list(
    list(x = c(0, 0), sigma = diag(1e-300, 2), want = -log(2 * pi) + 300 * log(10)),
    list(x = c(1e-150, 0), sigma = diag(1e-300, 2), want = -log(2 * pi) + 300 * log(10) - 0.5),
    list(x = c(1e150, 0), sigma = diag(1e300, 2), want = -log(2 * pi) - 300 * log(10) - 0.5),
    list(x = c(0, 0), sigma = matrix(c(2, 1, 1, 2), 2) * 1e-200,
         want = -log(2 * pi) - 0.5 * (log(3) - 400 * log(10))))
  for (case in cases)
    expect_equal(dmvnorm2_log(case$x, sigma = case$sigma), case$want, tolerance = 1e-13)
})
