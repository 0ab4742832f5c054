# Pseudo-likelihood data: plinfo_wrapper in its argument order, and pseudolikelihood_data().

C_plinfo_wrapper <- korvane:::C_plinfo_wrapper

plinfo <- function(edges, n, directed, terms, packages, inputs, n_options, start, end,
                   response_length, stats_length) {
  edges <- matrix(as.double(edges), ncol = 2)
  .C(C_plinfo_wrapper, heads = edges[, 1], tails = edges[, 2], dnedges = as.double(nrow(edges)),
     dn = as.double(n), dflag = as.integer(directed), optionnum = as.integer(n_options),
     fnames = terms, sonames = packages, inputs = as.double(inputs),
     responsevec = rep(-7, response_length), covmat = rep(-7, stats_length),
     start = as.integer(start), end = as.integer(end))
}
pairs <- function(...) matrix(c(...), ncol = 2, byrow = TRUE)
no_edges <- matrix(numeric(), 0, 2)
dyad_block <- c(0, 2, 0)

test_that("a block of dyads is written packed, reverse rows D further on", {
  native_tests()  # loads the library that holds the foreign test terms
  # n = 4: D = 6; dyads 2 and 3 are (1, 3) and (1, 4). Edges 3 -> 1 and 1 -> 4.
  r <- plinfo(pairs(3, 1, 1, 4), 4, TRUE, "kvt_dyad", "korvane_native_tests", dyad_block,
              1, 2, 3, 12, 24)
  expect_identical(r$responsevec, c(0, 1, rep(-7, 4), 1, 0, rep(-7, 4)))
  expect_identical(r$covmat, c(1, 3, -1, -4, rep(-7, 8), -3, -1, 4, 1, rep(-7, 8)))
  expect_true(native("kvt_registries_released"))
})

test_that("present edges get the change for adding them", {
  cov <- matrix(c(0, 0.5, 0.5, 0), 2)
  inputs <- c(0, 3, 5, 2, as.double(t(cov)))
  # Undirected edge (2, 1): stored as (1, 2); the term reports removal, negated.
  r <- plinfo(pairs(2, 1), 2, FALSE, "latentcov", "korvane", inputs, 1, 1, 1, 1, 3)
  expect_identical(r$responsevec, 1)
  expect_identical(r$covmat, c(0, 0, 0.5))
  # Directed 1 -> 2 only: forward 1, reverse 0; adding 2 -> 1 makes the dyad mutual.
  r <- plinfo(pairs(1, 2), 2, TRUE, "latentcov", "korvane", inputs, 1, 1, 1, 2, 6)
  expect_identical(r$responsevec, c(1, 0))
  expect_identical(r$covmat, c(0, 0, 0.5, 0.5, 0, -0.5))
})

test_that("models of latentcov terms alone match the transcription", {
  native_tests()
  # n = 300 refills the copy of the reverse covariates and crosses the walk's blocks;
  # the second term's covariate is wider than the network; loops and mutual pairs occur.
  cases <- expand.grid(n = c(2, 6, 300), directed = 0:1, terms = 1:2, block = 1:2)
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    n <- cs$n
    D <- n * (n - 1) / 2
    set.seed(60 + r)
    m <- if (n < 10) 2 * n else 1500
    edges <- matrix(sample.int(n, 2 * m, replace = TRUE), ncol = 2) * 1.0
    edges <- rbind(edges, edges[seq_len(m / 3), 2:1])
    widths <- c(n, n + 2)[seq_len(cs$terms)]
    inputs <- unlist(lapply(widths, function(w) c(0, 3, 1 + w * w, w, round(rnorm(w * w), 2))))
    block <- if (cs$block == 1) c(1L, as.integer(D)) else sort(sample.int(D, 2, TRUE))
    rl <- (1 + cs$directed) * D
    args <- list(edges[, 1], edges[, 2], as.double(nrow(edges)), as.double(n),
                 as.integer(cs$directed), as.integer(cs$terms),
                 paste(rep("latentcov", cs$terms), collapse = " "),
                 paste(rep("korvane", cs$terms), collapse = " "), inputs, rep(-7, rl),
                 rep(-7, rl * 3 * cs$terms), block[1], block[2])
    set.seed(7)
    ours <- do.call(.C, c(list(korvane:::C_plinfo_wrapper), args))
    set.seed(7)
    ref <- do.call(native, c(list("kvr_edgestore_plinfo"), args))
    expect_identical(list(ours[[1]], ours[[2]], ours[[10]], ours[[11]]),
                     unname(ref), info = paste(names(cs), cs, collapse = " "))
  }
})

test_that("models mixing latentcov with other libraries' terms match the transcription", {
  native_tests()
  # The own terms are formed in the walk, the foreign ones called per dyad, in term
  # order.
  models <- list(c("latentcov", "kvt_edges"), c("kvt_edges", "latentcov", "kvt_dyad"),
                 c("latentcov", "latentcov", "kvt_edges"))
  cases <- expand.grid(n = c(5, 300), directed = 0:1, model = seq_along(models))
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    n <- cs$n
    terms <- models[[cs$model]]
    D <- n * (n - 1) / 2
    set.seed(90 + r)
    m <- if (n < 10) 2 * n else 1500
    edges <- matrix(sample.int(n, 2 * m, replace = TRUE), ncol = 2) * 1.0
    edges <- rbind(edges, edges[seq_len(m / 3), 2:1])
    inputs <- unlist(lapply(seq_along(terms), function(t) {
      if (terms[t] != "latentcov") return(c(0, if (terms[t] == "kvt_dyad") 2 else 1, 0))
      c(0, 3, 1 + n * n, n, round(rnorm(n * n), 2))
    }))
    stats <- sum(c(latentcov = 3, kvt_edges = 1, kvt_dyad = 2)[terms])
    packages <- ifelse(terms == "latentcov", "korvane", "korvane_native_tests")
    rl <- (1 + cs$directed) * D
    args <- list(edges[, 1], edges[, 2], as.double(nrow(edges)), as.double(n),
                 as.integer(cs$directed), length(terms), paste(terms, collapse = " "),
                 paste(packages, collapse = " "), inputs, rep(-7, rl), rep(-7, rl * stats),
                 1L, as.integer(D))
    set.seed(7)
    ours <- do.call(.C, c(list(korvane:::C_plinfo_wrapper), args))
    set.seed(7)
    ref <- do.call(native, c(list("kvr_edgestore_plinfo"), args))
    expect_identical(list(ours[[1]], ours[[2]], ours[[10]], ours[[11]]),
                     unname(ref), info = paste(names(cs), cs, collapse = " "))
  }
})

test_that("the edge list comes back shuffled with one draw per edge", {
  h <- c(1, 2, 3.5, 4); t <- c(2, 3, 4, 1)
  set.seed(8)
  r <- plinfo(cbind(h, t), 4, FALSE, "", "", numeric(), 0, 1, 6, 6, 0)
  after <- .Random.seed
  set.seed(8); u <- runif(4)
  expect_identical(.Random.seed, after)
  for (i in 4:1) {
    j <- floor(u[5 - i] * i) + 1
    hj <- trunc(h[j]); tj <- trunc(t[j])
    h[j] <- h[i]; t[j] <- t[i]; h[i] <- hj; t[i] <- tj
  }
  expect_identical(list(r$heads, r$tails), list(h, t))
  expect_identical(r$responsevec, c(1, 0, 1, 1, 0, 1))
})

test_that("small networks and description errors leave the outputs untouched", {
  for (n in 0:1) {
    r <- plinfo(no_edges, n, TRUE, "latentcov", "korvane", c(0, 3, 2, 1, 0), 1, 1, 1, 2, 6)
    expect_identical(c(r$responsevec, r$covmat), rep(-7, 8))
  }
  out <- capture.output(
    r <- plinfo(pairs(1, 2), 3, FALSE, "nosuch", "korvane", c(0, 1, 0), 1, 1, 3, 3, 3))
  expect_identical(out, paste("Error in ModelInitialize: could not find function d_nosuch",
                              "in namespace for package korvane."))
  expect_identical(c(r$responsevec, r$covmat), rep(-7, 6))
  expect_true(native("kvt_registries_released"))
})

test_that("bad arguments are refused before anything is written or drawn", {
  cases <- list(
    list(list(pairs(1, 2), 3, 0, 3), "start and end must be dyad indices from 1 to 3, not 0 and 3"),
    list(list(pairs(1, 2), 3, 1, 4), "start and end must be dyad indices from 1 to 3, not 1 and 4"),
    list(list(pairs(1, 4), 3, 1, 3), "edge 1 has a node number outside 1 to 3"),
    list(list(pairs(0.5, 2), 3, 1, 3), "edge 1 has a node number outside 1 to 3"),
    list(list(pairs(1, 2), 1e5, 1, 3), "the number of nodes must be from 0 to 99999"))
  for (case in cases) {
    a <- case[[1]]
    set.seed(1); before <- .Random.seed
    expect_error(plinfo(a[[1]], a[[2]], FALSE, "", "", numeric(), 0, a[[3]], a[[4]], 3, 0),
                 paste0("plinfo_wrapper(): ", case[[2]]), fixed = TRUE)
    expect_identical(.Random.seed, before)
  }
})

test_that("an edge list beyond the edge store stops with an R error after cleanup", {
  n <- 450
  all <- which(upper.tri(matrix(0, n, n)), arr.ind = TRUE)
  set.seed(2); before <- .Random.seed
  expect_error(plinfo(all, n, FALSE, "", "", numeric(), 0, 1, 1, 1, 0),
               "plinfo_wrapper(): the edge list does not fit the edge store: 1027 of 101025 edges",
               fixed = TRUE)
  expect_true(native("kvt_registries_released"))
  # The RNG bracket was closed: the draws of the shuffle were stored.
  expect_false(identical(.Random.seed, before))
})

test_that("a foreign term's R error, time limit, exception or re-entry stops cleanly", {
  term <- function(name) plinfo(pairs(1, 2), 3, FALSE, name, "korvane_native_tests",
                                c(0, 1, 0), 1, 1, 3, 3, 3)
  cases <- list(
    # R's own condition is resumed once the registries are released.
    list(name = "kvt_raise", message = "kvt_raise was called"),
    # A C++ exception is the term's failure, not a bug of the library.
    list(name = "kvt_throw",
         message = "plinfo_wrapper(): a model term's routine threw an exception: kvt_throw failed"),
    # A term calling back into the walk is refused instead of rebuilding its registries.
    list(name = "kvt_reenter",
         message = "plinfo_wrapper(): the edge store and model registries are in use"))
  for (case in cases) {
    err <- tryCatch(term(case$name), error = identity)
    expect_s3_class(err, "error")
    expect_true(startsWith(conditionMessage(err), case$message), label = case$name)
    expect_false(grepl("bug", conditionMessage(err)), label = case$name)
    expect_true(native("kvt_registries_released"), label = case$name)
  }
  # A time limit reached inside the term stays R's time-limit condition.
  got <- tryCatch({
    setTimeLimit(elapsed = 0.3, transient = TRUE)
    term("kvt_spin")
  }, error = conditionMessage, finally = setTimeLimit())
  expect_match(got, "time limit")
  expect_true(native("kvt_registries_released"))
  # A term's native attempts to rebuild or destroy the registries leave the walk's
  # registries as they are: every dyad sees the same graph and the same model.
  capture.output(rebuilt <- plinfo(pairs(1, 2), 3, FALSE, "kvt_rebuild",
                                   "korvane_native_tests", c(0, 2, 0), 1, 1, 3, 3, 6))
  expect_identical(rebuilt$responsevec, c(1, 0, 0))
  expect_identical(rebuilt$covmat, c(-1, -1, 1, 1, 1, 1))
  expect_true(native("kvt_registries_released"))
  # The next call builds its registries as usual.
  expect_identical(plinfo(pairs(1, 2), 3, FALSE, "kvt_dyad", "korvane_native_tests",
                          c(0, 2, 0), 1, 1, 3, 3, 6)$covmat, c(-1, -2, 1, 3, 2, 3))
})

test_that("the entry point is registered with its argument types", {
  r <- getDLLRegisteredRoutines("korvane")$.C$plinfo_wrapper
  expect_identical(r$numParameters, 13L)
})

# Latent covariance statistics of a directed adjacency matrix, for a symmetric covariate.
latentcov_stats <- function(A, X) {
  up <- upper.tri(A)
  down <- t(A)[up] == 1
  ahead <- A[up] == 1
  c(sum(X[up][ahead & down]), sum(X[up][down & !ahead]), sum(X[up][ahead & !down]))
}

test_that("pseudolikelihood_data() matches the statistics computed in R", {
  set.seed(99)
  n <- 7
  X <- matrix(round(runif(n * n), 2), n); X <- X + t(X)
  for (directed in c(FALSE, TRUE)) {
    A <- matrix(rbinom(n * n, 1, 0.3), n); diag(A) <- 0
    if (!directed) { A[lower.tri(A)] <- 0 }
    edges <- which(A == 1, arr.ind = TRUE)
    if (!directed) edges <- edges[, 2:1]
    r <- pseudolikelihood_data(edges, n, list(latentcov_term(X)), directed = directed,
                               start = 4, end = 15)
    rows <- nrow(r$dyads)
    expect_identical(rows, if (directed) 24L else 12L)
    for (k in seq_len(rows)) {
      i <- r$dyads[k, 1]; j <- r$dyads[k, 2]
      # An undirected dyad (i, j) is stored as (min, max).
      a <- if (directed) i else min(i, j); b <- if (directed) j else max(i, j)
      on <- off <- A; on[a, b] <- 1; off[a, b] <- 0
      expect_identical(r$response[k], A[a, b] + 0)
      expect_equal(unname(r$statistics[k, ]), latentcov_stats(on, X) - latentcov_stats(off, X),
                   tolerance = 1e-12)
    }
    expect_identical(colnames(r$statistics),
                     c("latentcov.mutual", "latentcov.down", "latentcov.up"))
  }
  expect_identical(r$dyads[1:3, ], matrix(c(1L, 1L, 1L, 5L, 6L, 7L), 3))
})

test_that("pseudolikelihood_data() is reproducible from the seed and handles small cases", {
  net <- karate_network()
  run <- function() pseudolikelihood_data(net$edges, 34, latentcov_term(matrix(1, 34, 34)))
  set.seed(4); a <- run()
  set.seed(4); b <- run()
  expect_identical(a, b)
  expect_identical(sum(a$response), 78)
  expect_identical(sum(a$statistics[, 3]), 561)
  r <- pseudolikelihood_data(matrix(numeric(), 0, 2), 1, list())
  expect_identical(dim(r$statistics), c(0L, 0L))
  r <- pseudolikelihood_data(cbind(1, 2), 3, list(), directed = TRUE)
  expect_identical(r$response, c(1, 0, 0, 0, 0, 0))
})

test_that("pseudolikelihood_data() validates its arguments", {
  X <- latentcov_term(diag(3))
  errors <- list(
    list(quote(pseudolikelihood_data(cbind(1, 1), 3, list(X))),
         "'edges' must not contain self-ties"),
    list(quote(pseudolikelihood_data(cbind(1, 4), 3, list(X))),
         "'edges' must hold node ids between 1 and 3"),
    list(quote(pseudolikelihood_data(cbind(1, 2), 1e5, list(X))),
         "'n_nodes' must be at most 99999"),
    list(quote(pseudolikelihood_data(cbind(1, 2), 3, list(X), start = 0)),
         "'start' must be a positive whole number, not 0"),
    list(quote(pseudolikelihood_data(cbind(1, 2), 3, list(X), start = 2, end = 1)),
         "'end' must be a whole number of at least 2, not 1"),
    list(quote(pseudolikelihood_data(cbind(1, 2), 3, list(X), end = 4)),
         "'end' must be at most 3, not 4"),
    list(quote(pseudolikelihood_data(cbind(1, 2), 3, "latentcov")),
         "'terms' must be a list of term descriptions"),
    list(quote(pseudolikelihood_data(cbind(1, 2), 3, list(list(name = "nosuch", n_stats = 1)))),
         "'terms[[1]]$name' names no routine d_nosuch in the loaded package korvane"),
    list(quote(pseudolikelihood_data(cbind(1, 2), 3, list(list(name = "a b", n_stats = 1)))),
         "'terms[[1]]$name' must be a single non-empty string without blanks"),
    list(quote(pseudolikelihood_data(cbind(1, 2), 3, list(modifyList(X, list(n_stats = 2))))),
         "'terms[[1]]$n_stats' must be 3 for latentcov"),
    list(quote(pseudolikelihood_data(cbind(1, 2), 4, list(X))),
         "'terms[[1]]$inputs' must hold the dimension (at least 4) and then the covariate matrix"),
    list(quote(latentcov_term(matrix(1, 2, 3))), "'covariate' must be a square numeric matrix"))
  for (e in errors) {
    fn <- as.character(e[[1]][[1]])
    expect_error(eval(e[[1]]), paste0(fn, "(): ", e[[2]]), fixed = TRUE)
  }
  n <- 450
  all <- which(upper.tri(matrix(0, n, n)), arr.ind = TRUE)
  expect_error(pseudolikelihood_data(all, n, list()),
               "'edges' holds more edges than the edge store takes for 450 nodes", fixed = TRUE)
})
