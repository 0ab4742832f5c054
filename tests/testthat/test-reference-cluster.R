# The cluster model, label switching and the distribution draws against plain-loop
# C++ transcriptions (native/reference_cluster.cpp): outputs and the random stream
# after the call must be identical.

# Runs f() from a fixed seed; returns its value and the generator state after it.
seeded <- function(seed, f) {
  set.seed(seed)
  value <- f()
  list(value = value, seed = .Random.seed)
}

random_network <- function(n, directed, density = 0.3) {
  pairs <- if (n < 2) matrix(0L, 0, 2) else
    if (directed == 1L) which(matrix(TRUE, n, n) & !diag(n), arr.ind = TRUE) - 1L else
      which(lower.tri(matrix(0, n, n)), arr.ind = TRUE) - 1L
  keep <- stats::runif(nrow(pairs)) < density
  edges <- pairs[keep, , drop = FALSE]
  if (nrow(edges) > 0) edges <- rbind(edges, edges[1, ])  # a pair listed twice
  list(heads = as.integer(edges[, 1]), tails = as.integer(edges[, 2]))
}

cluster_case <- function(n, d, p, G, directed, seed) {
  set.seed(seed)
  net <- random_network(n, directed)
  X <- lapply(seq_len(p), function(q) matrix(stats::rnorm(n * n), n, n))
  list(net = net, Z = matrix(stats::rnorm(n * d), n, d), X = X,
       beta = c(stats::rnorm(p), stats::runif(1, 0.5, 1.5)),
       mu = matrix(stats::rnorm(G * d), G, d), sigma2 = stats::runif(G, 0.3, 2),
       mem = sample.int(G, n, replace = TRUE), directed = directed)
}

cluster_cases <- expand.grid(n = c(0, 1, 2, 6), d = c(1, 2, 3), p = c(0, 2), G = c(1, 3),
                             directed = c(0L, 1L, 2L))

test_that("log target and both Metropolis steps match the transcription", {
  for (r in seq_len(nrow(cluster_cases))) {
    cs <- cluster_cases[r, ]
    x <- cluster_case(cs$n, cs$d, cs$p, cs$G, cs$directed, seed = r)
    common <- list(x$net$heads, x$net$tails, x$Z, x$beta, x$X, x$directed, x$mu,
                   x$sigma2, as.integer(x$mem))
    ll <- function(w) do.call(native, c(list("kvr_cl_loglike2", w), common))
    expect_identical(ll(0L), ll(1L), label = paste("loglike2 case", r))
    start <- ll(1L)
    for (which_step in c("kvr_cl_beta_up2", "kvr_cl_Z_up2")) {
      extra <- if (which_step == "kvr_cl_beta_up2") list(c(0.1, 2, 0.4), start) else
        list(matrix(stats::rnorm(cs$n * cs$d), cs$n, cs$d), 0.05, start)
      run <- function(w) seeded(100 + r, function()
        do.call(native, c(list(which_step, w), common, extra)))
      lib <- run(0L)
      expect_identical(lib, run(1L), label = paste(which_step, "case", r))
      if (which_step == "kvr_cl_Z_up2")
        expect_identical(lib$value[[2]], lib$value[[3]], label = "Z_new equals Z")
    }
  }
  # Enough pairs for the evaluator to stream them in several blocks.
  x <- cluster_case(600, 2, 1, 2, 1L, seed = 99)
  common <- list(x$net$heads, x$net$tails, x$Z, x$beta, x$X, x$directed, x$mu,
                 x$sigma2, as.integer(x$mem))
  expect_identical(do.call(native, c(list("kvr_cl_loglike2", 0L), common)),
                   do.call(native, c(list("kvr_cl_loglike2", 1L), common)))
})

chain_args <- function(x, Tn, B, I, zvar = 0.05, S = max(0L, (Tn - B) %/% I)) {
  n <- nrow(x$Z); d <- ncol(x$Z); p <- length(x$X); G <- nrow(x$mu)
  guard <- function(len) c(double(len), -1, -1)
  list(x$net$heads, x$net$tails, length(x$net$heads), as.integer(n), as.integer(Tn),
       as.integer(B), as.integer(I), as.integer(d), 0, 1, 0.2, 1.5, as.double(x$Z), zvar,
       guard(n * d * S), guard(S), as.double(x$beta), 0.3, guard(S * (p + 1)), guard(S),
       as.integer(p), as.integer(x$directed),
       as.double(unlist(lapply(x$X, function(m) t(m)))), guard(S), as.integer(G),
       rep(1 / G, G), as.double(x$mu), as.double(x$sigma2), as.integer(x$mem),
       c(integer(S * n), -1L), guard(S * d * G), guard(S * G), 0.5, 4, 1, 3, 0L, 0)
}

test_that("the cluster chain matches the transcription draw for draw", {
  runs <- rbind(
    data.frame(n = 7, d = 2, p = 1, G = 3, directed = 0L, Tn = 10, B = 4, I = 2),
    data.frame(n = 6, d = 1, p = 0, G = 2, directed = 1L, Tn = 6, B = 0, I = 1),
    data.frame(n = 5, d = 3, p = 2, G = 2, directed = 2L, Tn = 9, B = 2, I = 3),
    data.frame(n = 2, d = 2, p = 0, G = 1, directed = 0L, Tn = 5, B = 1, I = 2),
    data.frame(n = 8, d = 2, p = 1, G = 4, directed = 1L, Tn = 11, B = 3, I = 3),
    data.frame(n = 1, d = 1, p = 0, G = 2, directed = 0L, Tn = 4, B = 0, I = 1),
    data.frame(n = 0, d = 2, p = 1, G = 2, directed = 0L, Tn = 3, B = 0, I = 1),
    data.frame(n = 4, d = 2, p = 0, G = 2, directed = 0L, Tn = 3, B = 5, I = 1),
    data.frame(n = 4, d = 2, p = 0, G = 2, directed = 0L, Tn = 0, B = 0, I = 1))
  for (r in seq_len(nrow(runs))) {
    cs <- runs[r, ]
    x <- cluster_case(cs$n, cs$d, cs$p, cs$G, cs$directed, seed = 40 + r)
    a <- chain_args(x, cs$Tn, cs$B, cs$I)
    lib <- seeded(r, function() do.call(.C, c(list("MCMC_latent2_wrapper"), a,
                                              PACKAGE = "korvane")))
    ref <- seeded(r, function() native("kvr_cl_chain2", a))
    expect_identical(lib, ref, label = paste("chain run", r))
    expect_identical(lib$value[[13]], a[[13]], label = "Z_init unchanged")
  }
})

test_that("sdlnorm, mvdlnorm2, rdirich and the Wishart draws match the transcription", {
  set.seed(7)
  for (d in 0:4) for (G in 1:3) for (g in seq_len(G) - 1L) {
    means <- stats::rnorm(G * d); var <- stats::runif(G, 0.1, 3); x <- stats::rnorm(d)
    dens <- function(w) native("kvr_ds_sdlnorm", w, d, G, g, means, var, x)
    expect_identical(dens(0L), dens(1L))
  }
  for (k in 1:20) {
    a <- stats::rnorm(2); b <- stats::rnorm(2)
    S <- c(stats::runif(1, 1, 3), stats::rnorm(1, 0, 0.3), 99, stats::runif(1, 1, 3))
    dens <- function(w) native("kvr_ds_mvdlnorm2", w, k %% 3L, a, S, b)
    expect_identical(dens(0L), dens(1L))
    out <- .C("mvdlnorm2", k %% 3L, a, S, b, 0, PACKAGE = "korvane")[[5]]
    expect_identical(out, dens(1L))
  }
  for (n in c(0, 1, 2, 5)) for (seed in 1:3) {
    alpha <- stats::runif(n, 0.2, 4)
    run <- function(w) seeded(seed, function() native("kvr_ds_rdirich", w, alpha))
    expect_identical(run(0L), run(1L))
    wrapped <- seeded(seed, function()
      .C("dirichlet_wrapper", as.integer(n), alpha, PACKAGE = "korvane")[[2]])
    expect_identical(wrapped, run(1L))
  }
  for (p in 0:4) for (seed in 1:3) {
    m <- matrix(stats::rnorm(p * p), p, p)
    U <- if (p == 0) double() else chol(crossprod(m) + diag(p))[upper.tri(diag(p), TRUE)]
    nu <- p + seed
    run <- function(w) seeded(seed, function() native("kvr_ds_wishart", w, nu, p, U))
    expect_identical(run(0L), run(1L))
    wrapped <- seeded(seed, function()
      .C("rwish_wrapper", as.integer(nu), as.integer(p), U, double(p * (p + 1) / 2),
         PACKAGE = "korvane")[[4]])
    expect_identical(wrapped, run(1L))
  }
})

test_that("the inverse-Wishart draws print and fill like the transcription", {
  set.seed(3)
  for (p in 1:4) for (seed in 1:2) {
    m <- matrix(stats::rnorm(p * p), p, p)
    U <- chol(crossprod(m) + diag(p))[upper.tri(diag(p), TRUE)]
    run <- function(w) {
      text <- NULL
      res <- NULL
      text <- utils::capture.output(res <- seeded(seed, function()
        native("kvr_ds_riwish", w, p + 2L, p, U)))
      list(res, text)
    }
    lib <- run(0L); ref <- run(1L); call <- run(2L)
    expect_identical(lib, ref)
    expect_identical(call[[2]], ref[[2]])
    expect_identical(call[[1]]$value[1:3], ref[[1]]$value[1:3])
    expect_identical(call[[1]]$value[[4]], matrix(ref[[1]]$value[[1]], p, p))
    expect_identical(call[[1]]$seed, ref[[1]]$seed)
  }
})

test_that("klswitch matches the transcription, ties and untouched draws included", {
  set.seed(11)
  perms_of <- function(G) {
    if (G == 1) return(matrix(1L))
    rest <- perms_of(G - 1)
    do.call(rbind, lapply(seq_len(G), function(v)
      cbind(v, matrix(setdiff(seq_len(G), v)[rest], nrow(rest)))))
  }
  for (d in 1:3) for (n in c(1, 4)) for (G in 1:3) for (S in c(0, 1, 3)) {
    perms <- perms_of(G)
    perms <- rbind(perms, perms[1, ])  # a tie: the earlier copy must win
    P <- nrow(perms)
    Zs <- stats::rnorm(n * d * S)
    mus <- stats::rnorm(G * d * S)
    vars <- stats::runif(S * G, 0.3, 2)
    if (S == 3) vars[2] <- 1e-300  # underflowing densities: terms of 0, a finite cost
    Q <- matrix(stats::runif(n * G), n, G)
    Q <- Q / rowSums(Q)
    best <- rep(-5L, S)
    lib <- .C("call_klswitch", as.integer(d), as.integer(n), as.integer(S), as.integer(G),
              as.integer(P), Zs, mus, vars, as.double(Q), as.integer(perms), best,
              PACKAGE = "korvane")[[11]]
    ref <- native("kvr_ls_klswitch", d, n, S, G, P, Zs, mus, vars, as.double(Q),
                  as.integer(perms), best)
    expect_identical(lib, ref)
    expect_false(any(lib == P - 1L))
  }
  # Negative counts sum no terms: every cost is 0 and the first permutation wins.
  for (counts in list(c(n = -1, G = 2), c(n = 2, G = -1))) {
    args <- list(2L, as.integer(counts[["n"]]), 2L, as.integer(counts[["G"]]), 2L,
                 double(8), double(8), rep(1, 4), rep(0.5, 4), c(1L, 2L, 2L, 1L),
                 c(-5L, -5L))
    lib <- do.call(.C, c(list("call_klswitch"), args, PACKAGE = "korvane"))[[11]]
    expect_identical(lib, c(0L, 0L))
    expect_identical(lib, do.call(native, c(list("kvr_ls_klswitch"), args)))
  }
})
