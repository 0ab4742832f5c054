kk_native <- function(n, sweeps, targets, T0, cool, K, sigma, x, y) {
  out <- .C(korvane:::C_network_layout_kamadakawai_R, 0, as.double(n), as.integer(sweeps),
            as.double(targets), T0, cool, K, sigma, x = as.double(x), y = as.double(y))
  cbind(out$x, out$y)
}

# The annealing transcribed in R, draw for draw: rnorm(1, m, s) and runif(1) make the
# same draws as the routine's normal and uniform calls.
kk_reference <- function(n, sweeps, targets, T0, cool, K, sigma, x, y) {
  temp <- T0
  for (s in seq_len(max(sweeps, 0)) - 1) {
    for (i in seq_len(n)) {
      sd <- sigma * temp / T0
      cx <- rnorm(1, x[i], sd)
      cy <- rnorm(1, y[i], sd)
      delta <- 0
      for (j in seq_len(n)[-i]) {
        e <- targets[i, j]
        d_old <- sqrt((x[i] - x[j]) * (x[i] - x[j]) + (y[i] - y[j]) * (y[i] - y[j]))
        d_new <- sqrt((cx - x[j]) * (cx - x[j]) + (cy - y[j]) * (cy - y[j]))
        delta <- delta + K * ((d_old - e) * (d_old - e) - (d_new - e) * (d_new - e)) / (e * e)
      }
      if (log(runif(1)) < delta / temp) {
        x[i] <- cx
        y[i] <- cy
      }
    }
    if (s != sweeps - 1) temp <- temp * cool
  }
  cbind(x, y, deparse.level = 0)
}

test_that("the annealing matches its transcription draw for draw", {
  targets <- matrix(c(0, 1, 2, 1.5, 1, 0, 1, 2, 2, 1, 0, 1, 1.5, 2, 1, 0), 4)
  targets[1, 4] <- 3  # asymmetric targets are read as (i, j)
  x <- c(0, 1, 1, 0); y <- c(0, 0, 1, 1)
  cases <- list(list(sweeps = 30, cool = 0.9, K = 16, sigma = 1),
                list(sweeps = 12, cool = 1, K = 0.5, sigma = 2),
                list(sweeps = 1, cool = 0.5, K = 3, sigma = 0.3))
  for (case in cases) {
    set.seed(5)
    got <- kk_native(4, case$sweeps, targets, 2, case$cool, case$K, case$sigma, x, y)
    after <- runif(1)
    set.seed(5)
    want <- kk_reference(4, case$sweeps, targets, 2, case$cool, case$K, case$sigma, x, y)
    expect_identical(got, want)
    expect_identical(after, runif(1))
  }
})

test_that("no sweeps or no vertices draw nothing; a fractional n is truncated", {
  set.seed(9)
  seed <- .Random.seed
  expect_identical(kk_native(3, 0, matrix(1, 3, 3), 1, 0.9, 1, 1, 1:3, 3:1),
                   cbind(c(1, 2, 3), c(3, 2, 1)))
  expect_identical(kk_native(3, -2, matrix(1, 3, 3), 1, 0.9, 1, 1, 1:3, 3:1),
                   cbind(c(1, 2, 3), c(3, 2, 1)))
  expect_identical(kk_native(0, 10, 0, 1, 0.9, 1, 1, 0, 0), cbind(0, 0))
  expect_identical(.Random.seed, seed)
  # n = 2.9 lays out 2 vertices and reads the targets as a 2 x 2 matrix.
  set.seed(3)
  got <- kk_native(2.9, 5, c(0, 2, 2, 0, 9), 1, 0.8, 1, 1, c(0, 1, 7), c(0, 0, 7))
  set.seed(3)
  want <- kk_reference(2, 5, matrix(c(0, 2, 2, 0), 2), 1, 0.8, 1, 1, c(0, 1), c(0, 0))
  expect_identical(got, rbind(want, c(7, 7)))
})

test_that("a single vertex accepts every move: a random walk with shrinking steps", {
  set.seed(21)
  got <- kk_native(1, 4, 0, 2, 0.5, 1, 3, 10, 20)
  set.seed(21)
  x <- 10; y <- 20
  for (s in 0:3) {
    sd <- 3 * (2 * 0.5^s) / 2
    x <- rnorm(1, x, sd); y <- rnorm(1, y, sd)
    runif(1)
  }
  expect_identical(got, cbind(x, y, deparse.level = 0))
})

test_that("layout_kamada_kawai defaults to geodesic targets and is reproducible", {
  net <- karate_network()
  set.seed(4)
  kk <- layout_kamada_kawai(net$edges, sweeps = 200)
  expect_identical(dim(kk), c(34L, 2L))
  expect_identical(colnames(kk), c("x", "y"))
  expect_true(all(is.finite(kk)))
  hops <- geodesic_distances(net$edges, 34)
  set.seed(4)
  expect_identical(layout_kamada_kawai(net$edges, sweeps = 200, distances = hops), kk)
  # Joined pairs end up nearer than the pairs three or more hops apart.
  d <- as.matrix(dist(kk))
  expect_lt(mean(d[hops == 1]), mean(d[hops >= 3]))
  # A component apart sits one hop beyond the longest path.
  set.seed(4)
  two <- layout_kamada_kawai(rbind(c(1, 2), c(2, 3), c(4, 5)), sweeps = 0)
  expect_identical(two[, "x"], 1.5 * cos(2 * pi * (0:4) / 5))
})

test_that("layout_kamada_kawai validates its arguments", {
  e <- rbind(c(1, 2), c(2, 3))
  zero <- matrix(1, 3, 3); zero[2, 3] <- 0
  cases <- list(
    list(call = quote(layout_kamada_kawai(e, distances = zero)),
         msg = "'distances' must be positive off the diagonal, not 0."),
    list(call = quote(layout_kamada_kawai(e, distances = matrix(1, 2, 2))),
         msg = "'distances' must be a 3 x 3 numeric matrix, not a matrix of length 4."),
    list(call = quote(layout_kamada_kawai(e, distances = matrix(Inf, 3, 3))),
         msg = "'distances' must not contain NA, NaN or infinite values."),
    list(call = quote(layout_kamada_kawai(e, sweeps = 1.5)),
         msg = "'sweeps' must be a single whole number, not 1.5."),
    list(call = quote(layout_kamada_kawai(e, temperature = 0)),
         msg = "'temperature' must be positive, not 0."),
    list(call = quote(layout_kamada_kawai(e, cooling = -1)),
         msg = "'cooling' must be positive, not -1."),
    list(call = quote(layout_kamada_kawai(e, spring = "a")),
         msg = "'spring' must be a single finite number, not \"a\"."),
    list(call = quote(layout_kamada_kawai(e, coords = matrix(0, 3, 3))),
         msg = "'coords' must be a 3 x 2 numeric matrix, not a matrix of length 9."),
    list(call = quote(layout_kamada_kawai("a")),
         msg = paste("'network' must be a two-column edge list, a square adjacency matrix",
                     "or an igraph graph, not \"a\".")))
  for (case in cases)
    expect_error(eval(case$call), paste0("layout_kamada_kawai(): ", case$msg), fixed = TRUE)
})

test_that("the unread first argument may be a vector of any type", {
  targets <- matrix(c(0, 1, 2, 1, 0, 1, 2, 1, 0), 3)
  run <- function(first) {
    set.seed(6)
    .C("network_layout_kamadakawai_R", first, 3, 5L, targets, 10, 0.9, 9, 1,
       x = c(0, 1, 2), y = c(0, 0.5, 0), PACKAGE = "korvane")[c("x", "y")]
  }
  reference <- run(0)
  for (first in list(1L, TRUE, matrix(1:9, 3), "unused")) expect_identical(run(first), reference)
})
