# The library against plain transcriptions (native/reference_*.cpp), bit for bit and
# draw for draw: matrix toolkit, solvers, Procrustes, both log-likelihoods, the update
# steps and both chains.

# Runs `f` from seed `seed` and returns its value with the generator state afterwards.
from_seed <- function(seed, f) {
  set.seed(seed)
  value <- f()
  list(value = value, seed = .Random.seed)
}

random_symmetric <- function(n) {
  a <- matrix(rnorm(n * n), n)
  a + t(a)
}

test_that("matrix operations match their transcription", {
  set.seed(1)
  for (shape in list(c(1, 1, 1), c(3, 4, 2), c(5, 2, 6), c(0, 2, 3), c(4, 0, 2))) {
    m <- shape[1]; k <- shape[2]; n <- shape[3]
    a <- matrix(rnorm(m * k) * 10^runif(m * k, -3, 3), m, k)
    b <- matrix(rnorm(k * n), k, n)
    p0 <- matrix(rnorm(m * n), m, n)
    x <- rnorm(m)
    expect_identical(native("kvr_21_ops", a, b, p0, x, 0.37, 1L),
                     native("kvr_21_ops", a, b, p0, x, 0.37, 0L), info = toString(shape))
  }
})

test_that("qr_solve, inverse and sym_eigen match their transcription", {
  set.seed(2)
  cases <- list()
  for (n in c(1, 2, 3, 5, 8)) {
    cases[[length(cases) + 1]] <- list(a = matrix(rnorm(n * n), n), s = random_symmetric(n))
  }
  v <- rnorm(3)
  cases <- c(cases, list(
    list(a = outer(v, v), s = outer(v, v)),                       # rank one
    list(a = matrix(0, 2, 2), s = matrix(0, 2, 2)),
    list(a = diag(c(2, 4)), s = diag(c(1, 3))),
    list(a = matrix(c(1, 1, 1, 1 + 1e-9), 2), s = matrix(c(2, 1, 1, 2), 2)),
    list(a = matrix(c(1e300, 1, 1, 1e-300), 2), s = diag(4) + 1),   # repeated eigenvalues
    list(a = matrix(c(Inf, 1, 1, 1), 2), s = matrix(c(1, NaN, NaN, 1), 2))))
  for (case in cases) {
    n <- nrow(case$a)
    b <- matrix(rnorm(n * n), n)
    lib <- native("kvr_22_solvers", case$a, b, case$s, 1L)
    ref <- native("kvr_22_solvers", case$a, b, case$s, 0L)
    expect_identical(lib[1:3], ref[1:3])
    if (ref[[4]] == 0L) expect_identical(lib[4:6], ref[4:6]) else expect_true(lib[[4]] != 0L)
    expect_identical(lib[7:8], list(case$a, case$s))   # inputs untouched
  }
})

test_that("Procrustes alignment, both forms, matches its transcription", {
  set.seed(3)
  rot <- function(th) matrix(c(cos(th), sin(th), -sin(th), cos(th)), 2)
  ref2 <- matrix(c(2, 0, -2, 0, 0.5, 1, 0, -1.5), 4)
  cases <- list(
    list(ref2 %*% rot(0.3) + rep(c(4, -1), each = 4), ref2),
    list(ref2 * c(-1, 1), ref2),
    list(ref2, ref2 + 3),
    list(ref2 %*% rot(-2) + 1, ref2 + 5))
  for (gd in list(c(1, 1), c(1, 2), c(2, 3), c(6, 1), c(10, 2), c(15, 3), c(30, 2))) {
    g <- gd[1]; d <- gd[2]
    cases[[length(cases) + 1]] <- list(matrix(rnorm(g * d, 3), g), matrix(rnorm(g * d), g))
  }
  line <- cbind(1:5, 2 * (1:5))
  cases <- c(cases, list(
    list(line + 0.5, matrix(rnorm(10), 5)),               # collinear: singular
    list(matrix(rnorm(10), 5), line),
    list(matrix(rnorm(10) * 1e160, 5), matrix(rnorm(10) * 1e160, 5)),  # overflow
    list(matrix(0, 4, 2), matrix(rnorm(8), 4))))
  for (i in seq_along(cases)) {
    z <- cases[[i]][[1]]; zr <- cases[[i]][[2]]
    ref <- native("kvr_13_procrustes", z, zr, 0L)
    expect_identical(native("kvr_13_procrustes", z, zr, 1L), ref, info = i)
    expect_identical(native("kvr_13_procrustes", z, zr, 2L), ref, info = i)
  }
})

test_that("loglike_y and the negated distances match their transcription", {
  set.seed(4)
  for (case in list(c(g = 1, d = 2, p = 0, E = 0), c(2, 1, 1, 1), c(3, 1, 0, 2),
                    c(9, 2, 2, 12), c(9, 3, 0, 0), c(40, 2, 3, 80), c(430, 2, 1, 900),
                    c(700, 1, 2, 300))) {
    g <- case[1]; d <- case[2]; p <- case[3]; E <- case[4]
    z <- matrix(rnorm(g * d), g)
    x <- lapply(seq_len(p), function(k) matrix(rnorm(g * g), g))  # asymmetric
    beta <- rnorm(p)
    heads <- sample.int(g, E, TRUE) - 1L
    tails <- sample.int(g, E, TRUE) - 1L
    for (directed in 0:2) {
      expect_identical(native("kvr_12_loglike", heads, tails, z, beta, x, directed, 1L),
                       native("kvr_12_loglike", heads, tails, z, beta, x, directed, 0L),
                       info = paste(toString(case), directed))
    }
  }
})

test_that("Z_up and beta_up match their transcription draw for draw", {
  set.seed(5)
  for (case in list(c(g = 1, d = 1, p = 0), c(2, 2, 1), c(12, 2, 0), c(12, 3, 2), c(300, 2, 1))) {
    g <- case[1]; d <- case[2]; p <- case[3]
    z <- matrix(rnorm(g * d), g)
    x <- lapply(seq_len(p), function(k) matrix(rnorm(g * g), g))
    beta <- rnorm(p)
    heads <- sample.int(g, 2 * g, TRUE) - 1L
    tails <- sample.int(g, 2 * g, TRUE) - 1L
    for (directed in 0:2) for (ll in c(-50, -5e3)) {
      par <- c(0.05, 0.1, 1.5, -0.2, 2, 0.1, ll)
      run <- function(lib) function() native("kvr_11_steps", heads, tails, z, beta, x,
                                              directed, par, lib)
      expect_identical(from_seed(11, run(1L)), from_seed(11, run(0L)),
                       info = paste(toString(case), directed, ll))
    }
  }
})

test_that("the latent position sampler matches its transcription in every case", {
  set.seed(6)
  runs <- list(
    list(g = 1, d = 2, p = 1, E = 0, T = 6, B = 0, I = 1),
    list(g = 2, d = 1, p = 0, E = 1, T = 9, B = 2, I = 3),
    list(g = 8, d = 2, p = 0, E = 0, T = 12, B = 3, I = 3),
    list(g = 10, d = 3, p = 2, E = 20, T = 15, B = 4, I = 5),   # would store at 14 too
    list(g = 10, d = 2, p = 1, E = 15, T = 5, B = 9, I = 2),    # nothing stored
    list(g = 10, d = 2, p = 1, E = 15, T = 0, B = 0, I = 1),
    list(g = 420, d = 2, p = 2, E = 600, T = 3, B = 0, I = 1))
  for (r in runs) {
    z <- matrix(rnorm(r$g * r$d), r$g)
    x <- lapply(seq_len(r$p), function(k) matrix(rnorm(r$g * r$g), r$g))
    beta <- rnorm(r$p, sd = 0.3)
    heads <- sample.int(r$g, r$E, TRUE) - 1L
    tails <- sample.int(r$g, r$E, TRUE) - 1L
    for (directed in 0:2) {
      args <- run_latent_args(heads, tails, r$g, r$T, r$B, r$I, z, beta, x, directed,
                              z_prop = 0.2, beta_prop = 0.2)
      call <- function(name, pkg) function() do.call(.C, c(list(name), args, PACKAGE = pkg))
      want <- from_seed(7, call("kvt_reference_latent_wrapper", "korvane_native_tests"))
      info <- paste(toString(unlist(r)), directed)
      expect_identical(from_seed(7, call("MCMC_latent_wrapper", "korvane")), want, info = info)
      expect_identical(from_seed(7, call("kvr_11_inner_chain", "korvane_native_tests")), want,
                       info = info)
    }
  }
})

plot_args <- function(heads, tails, g, n_iter, B, I, z, b, directed, m) {
  S <- if (n_iter > B) ceiling((n_iter - B) / I) else 0
  list(as.integer(heads), as.integer(tails), length(heads), as.integer(g), as.integer(n_iter),
       as.integer(B), as.integer(I), ncol(z), 0.1, 2, -0.5, 3, as.double(z), 0.25,
       double(g * ncol(z) * S + 5), double(S + 2), as.double(b), 0.3, double(S + 2),
       double(S + 2), as.integer(directed), double(S + 2), as.integer(m))
}

test_that("loglike_yplot, Z_upplot and beta_upplot match their transcription", {
  set.seed(8)
  for (case in list(c(g = 1, d = 2, m = 1), c(2, 1, 1), c(5, 2, 3), c(5, 2, 10), c(5, 2, 9),
                    c(5, 2, 0), c(30, 2, 40), c(30, 3, 1000), c(2000, 2, 25), c(50000, 1, 7))) {
    g <- case[1]; d <- case[2]; m <- case[3]
    z <- matrix(rnorm(g * d), g)
    E <- min(3 * g, 200)
    heads <- sample.int(g, E, TRUE) - 1L
    tails <- sample.int(g, E, TRUE) - 1L
    for (directed in 0:2) {
      par <- c(0.1, 0, 2, 0.5, 1.5, 0.4, -40)
      run <- function(lib) function() native("kvr_14_steps", heads, tails, z, 0.7, directed,
                                              as.integer(m), par, lib)
      expect_identical(from_seed(12, run(1L)), from_seed(12, run(0L)),
                       info = paste(toString(case), directed))
    }
  }
})

test_that("the aligned sampler matches its transcription in every case", {
  set.seed(9)
  runs <- list(
    list(g = 1, d = 2, E = 0, T = 5, B = 0, I = 1, m = 1),
    list(g = 2, d = 1, E = 1, T = 7, B = 1, I = 2, m = 1),
    list(g = 5, d = 2, E = 4, T = 10, B = 3, I = 3, m = 3),
    list(g = 5, d = 2, E = 4, T = 10, B = 4, I = 3, m = 10),   # m = D, exact
    list(g = 12, d = 2, E = 20, T = 25, B = 5, I = 4, m = 1000),
    list(g = 12, d = 3, E = 0, T = 20, B = 0, I = 1, m = 20),
    list(g = 3, d = 4, E = 2, T = 8, B = 0, I = 2, m = 2),     # more dimensions than nodes
    list(g = 3, d = 4, E = 2, T = 8, B = 0, I = 2, m = 3),     # the same, exact
    list(g = 12, d = 2, E = 20, T = 4, B = 6, I = 1, m = 5),   # nothing stored
    list(g = 40, d = 2, E = 60, T = 0, B = 0, I = 1, m = 50),
    list(g = 50000, d = 1, E = 20, T = 3, B = 0, I = 1, m = 4))
  for (r in runs) {
    z <- matrix(rnorm(r$g * r$d), r$g)
    if (r$g > 2) z <- scale(z, scale = FALSE)[, , drop = FALSE]
    heads <- sample.int(r$g, r$E, TRUE) - 1L
    tails <- sample.int(r$g, r$E, TRUE) - 1L
    for (directed in 0:2) {
      args <- plot_args(heads, tails, r$g, r$T, r$B, r$I, z, -0.3, directed, r$m)
      call <- function(name, pkg) function() do.call(.C, c(list(name), args, PACKAGE = pkg))
      want <- from_seed(13, call("kvr_14_wrapperplot", "korvane_native_tests"))
      info <- paste(toString(unlist(r)), directed)
      expect_identical(from_seed(13, call("MCMC_latent_wrapperplot", "korvane")), want,
                       info = info)
      expect_identical(from_seed(13, call("kvr_14_inner_chainplot", "korvane_native_tests")),
                       want, info = info)
    }
  }
})
