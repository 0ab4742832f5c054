# The network readers and both layouts against plain transcriptions (native/
# reference_layout.cpp), bit for bit, on random inputs.

# Vertices a double count stands for: truncated, and none when no int holds it.
vertex_count <- function(n) if (abs(n) < 2^31) trunc(max(n, 0)) else 0

kk_call <- function(n, sweeps, targets, t0, cool, K, sigma, x, y) {
  .C("network_layout_kamadakawai_R", 0, as.double(n), as.integer(sweeps),
     as.double(targets), as.double(t0), as.double(cool), as.double(K),
     as.double(sigma), x = as.double(x), y = as.double(y), PACKAGE = "korvane")[c("x", "y")]
}

fr_call <- function(adj, n, P, M, A, gamma, rho, x, y) {
  .C("network_layout_fruchtermanreingold_R", as.integer(adj), as.double(n),
     as.integer(P), as.double(M), as.double(A), as.double(gamma), as.double(rho),
     x = as.double(x), y = as.double(y), PACKAGE = "korvane")[c("x", "y")]
}

# A network object with multi-edges, loops, missing edges and the storage types R's
# own objects use: ids as doubles or integers, flags logical (sometimes NA) or integer.
random_network <- function(n, m, directed, p_missing = 0.3) {
  tails <- sample.int(n, m, replace = TRUE)
  heads <- sample.int(n, m, replace = TRUE)
  flag <- lapply(seq_len(m), function(e) {
    miss <- runif(1) < p_missing
    switch(sample.int(3, 1), miss, as.integer(miss), if (miss) NA else FALSE)
  })
  ids <- function(v) if (runif(1) < 0.5) as.double(v) else as.integer(v)
  mel <- lapply(seq_len(m), function(e)
    list(inl = ids(heads[e]), outl = ids(tails[e]), atl = list(na = flag[[e]])))
  list(mel = mel, gal = list(n = as.double(n), directed = directed),
       oel = lapply(seq_len(n), function(v) ids(which(tails == v))),
       iel = lapply(seq_len(n), function(v) ids(which(heads == v))))
}

test_that("isAdjacent matches the literal edge-list walk for every ordered pair", {
  set.seed(61)
  for (case in 1:24) {
    n <- sample(c(1, 2, 5, 9), 1)
    directed <- list(TRUE, FALSE, NA, 1, 0L)[[1 + case %% 5]]
    net <- random_network(n, sample(0:(2 * n), 1), directed)
    for (ignore in 0:1) {
      lib <- matrix(0L, n, n)
      uv <- as.matrix(expand.grid(u = seq_len(n), v = seq_len(n)))
      storage.mode(uv) <- "integer"
      lib[uv] <- native("kvt_is_adjacent", net, uv, ignore)
      expect_identical(lib, native("kvr_6_adjacency", net, as.integer(n), ignore),
                       info = paste("case", case, "ignore", ignore))
    }
  }
  dup <- list(a = 1, b = 2, a = 3)
  expect_identical(native("kvt_get_list_element", dup, "a"),
                   native("kvr_6_list_element", dup, "a"))
  expect_null(native("kvt_get_list_element", dup, "A"))
})

test_that("Kamada-Kawai matches the transcription, outputs and random stream", {
  cases <- expand.grid(n = c(0, 1, 2, 3.7, 8, 1e10), sweeps = c(-1, 0, 1, 7),
                       cool = c(1, 0.93), seed = 1:2)
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    n <- vertex_count(cs$n)
    set.seed(100 * r)
    x <- rnorm(n); y <- rnorm(n)
    D <- matrix(runif(n * n, 0.5, 3), n, n)  # asymmetric on purpose: (i, j) is read
    t0 <- runif(1, 0.5, 10); K <- runif(1, 0.1, 5); sigma <- runif(1, 0.1, 3)
    set.seed(cs$seed)
    lib <- kk_call(cs$n, cs$sweeps, D, t0, cs$cool, K, sigma, x, y)
    lib_seed <- .Random.seed
    set.seed(cs$seed)
    ref <- native("kvr_6_kamada_kawai", as.double(cs$n), as.integer(cs$sweeps),
                  as.double(D), t0, cs$cool, K, sigma, as.double(x), as.double(y))
    expect_identical(lib, list(x = ref[[1]], y = ref[[2]]), info = paste("row", r))
    expect_identical(lib_seed, .Random.seed, info = paste("row", r))
  }
  # Zero proposal scale: R's rnorm returns the mean without drawing, only uniforms.
  set.seed(5)
  lib <- kk_call(3, 4, matrix(1, 3, 3), 1, 0.9, 1, 0, 1:3, 3:1)
  s1 <- .Random.seed
  set.seed(5)
  ref <- native("kvr_6_kamada_kawai", 3, 4L, rep(1, 9), 1, 0.9, 1, 0, c(1, 2, 3), c(3, 2, 1))
  expect_identical(lib, list(x = ref[[1]], y = ref[[2]]))
  expect_identical(s1, .Random.seed)
})

test_that("Kamada-Kawai in blocks matches the transcription on every thread count", {
  # Several blocks of proposals, the last one short; whole-number targets (kept as
  # floats) and fractional ones (kept as doubles); the widest vectors, four lanes and
  # the scalar kernel.
  n <- 203
  set.seed(8)
  x <- rnorm(n); y <- rnorm(n)
  targets <- list(matrix(sample.int(6, n * n, TRUE), n, n),
                  matrix(runif(n * n, 0.5, 3), n, n))
  for (D in targets) {
    set.seed(9)
    ref <- native("kvr_6_kamada_kawai", as.double(n), 3L, as.double(D), 4, 0.9, 2, 1.5,
                  as.double(x), as.double(y))
    for (kernel in c("vector", "avx2", "scalar")) for (threads in c(1L, 2L, 4L)) {
      set.seed(9)
      lib <- withr::with_envvar(c(KORVANE_KERNEL = kernel), korvane:::with_threads(
        threads, kk_call(n, 3, D, 4, 0.9, 2, 1.5, x, y)))
      expect_identical(lib, list(x = ref[[1]], y = ref[[2]]),
                       info = paste(kernel, threads, "threads"))
    }
  }
})

test_that("array-style Fruchterman-Reingold matches the transcription", {
  cases <- expand.grid(n = c(0, 1, 2, 6.5, 12, -3e9), P = c(-1, 0, 1, 2, 50),
                       gamma = c(-1, 0, 0.5, 1, 1.5, 3))
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    n <- vertex_count(cs$n)
    set.seed(r)
    adj <- matrix(sample(c(0L, 0L, 1L, -3L), n * n, replace = TRUE), n, n)
    x <- runif(n, -5, 5); y <- runif(n, -5, 5)
    M <- sample(c(-1, 1), 1) * runif(1, 0.1, 5); A <- runif(1, 1, 100); rho <- runif(1, 1, 1000)
    lib <- fr_call(adj, cs$n, cs$P, M, A, cs$gamma, rho, x, y)
    ref <- native("kvr_6_fr_array", adj, as.double(cs$n), as.integer(cs$P), M, A,
                  cs$gamma, rho, as.double(x), as.double(y))
    expect_identical(lib, list(x = ref[[1]], y = ref[[2]]), info = paste("row", r))
  }
})

test_that("object-style Fruchterman-Reingold matches isAdjacent asked per pair", {
  set.seed(63)
  for (case in 1:30) {
    n <- sample(c(1, 2, 3, 7, 11), 1)
    directed <- list(TRUE, FALSE, NA)[[1 + case %% 3]]
    net <- random_network(n, sample(0:(2 * n), 1), directed)
    P <- c(-1, 0, 1, 2, 50)[1 + case %% 5]
    par <- c(runif(1, 0.1, 5), runif(1, 1, 100), sample(c(0, 0.5, 1.5, 3), 1),
             runif(1, 1, 1000))
    coord <- matrix(runif(2 * n, -5, 5), n, 2)
    ref <- native("kvr_6_fr_object", net, as.double(P), par, coord)
    # Integer pass counts are taken as their value.
    passes <- if (case %% 2 == 0) as.double(P) else as.integer(P)
    lib <- .Call("network_layout_fg_R", net, passes, par, coord + 0,
                 PACKAGE = "korvane")
    expect_identical(lib, ref, info = paste("case", case))
  }
})
