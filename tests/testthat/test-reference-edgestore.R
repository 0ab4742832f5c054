# The edge store, model terms, degree bounds and pseudo-likelihood data against a
# second, plain transcription (native/reference_edgestore.cpp): slot by slot, output by
# output, console text and R's random stream.

# Both implementations from the same seed; `f` takes the implementation (0 library,
# 1 transcription). Returns the value, the console text and .Random.seed afterwards.
both <- function(seed, f) {
  lapply(0:1, function(impl) {
    set.seed(seed)
    out <- capture.output(value <- f(impl))
    list(value = value, out = out, seed = .Random.seed)
  })
}
expect_same <- function(runs, info) {
  expect_identical(runs[[1]], runs[[2]], info = info)
}

random_edges <- function(n, m) {
  if (n == 0 || m == 0) return(matrix(numeric(), 0, 2))
  e <- matrix(sample.int(n, 2 * m, replace = TRUE), ncol = 2)
  e <- e + sample(c(0, 0, 0.25, 0.9), length(e), replace = TRUE)  # truncated on input
  e
}

random_ops <- function(n, k) {
  if (n == 0) return(integer())
  kind <- sample(c(0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9), k, replace = TRUE)
  a <- sample.int(n, k, replace = TRUE)
  b <- sample.int(n, k, replace = TRUE)
  as.integer(c(kind, a, b))
}

test_that("registries: build, add/delete/toggle, lookups and printing match", {
  cases <- expand.grid(n = c(0, 1, 2, 5, 12, 40), directed = 0:1, which = 0:2,
                       seed = 1:3)
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    set.seed(1000 + r)
    m <- if (cs$n == 0) 0 else sample(c(0, 1, cs$n, 3 * cs$n), 1)
    edges <- random_edges(cs$n, m)
    ops <- random_ops(cs$n, 60)
    runs <- both(cs$seed, function(impl) {
      native("kvr_edgestore_registry_run", impl, cs$which, edges[, 1], edges[, 2],
             as.integer(cs$n), cs$directed, ops)
    })
    expect_same(runs, info = paste(names(cs), cs, collapse = " "))
    expect_true(runs[[1]]$value$cleared)
    expect_true(runs[[1]]$value$state$handle_degrees)
  }
})

test_that("registries match on sorted input and when a tree's pool runs out", {
  # Sorted lists, and a directed list long enough to exhaust the out-tree pool.
  n <- 330
  all_pairs <- as.matrix(expand.grid(1:n, 1:n))
  all_pairs <- all_pairs[all_pairs[, 1] != all_pairs[, 2], ]
  set.seed(5)
  big <- all_pairs[sample.int(nrow(all_pairs), 100200), ] * 1.0
  sorted <- all_pairs[1:3000, ] * 1.0
  for (case in list(list(sorted, 0L), list(sorted, 1L), list(big, 1L))) {
    e <- case[[1]]
    ops <- as.integer(c(rep(0, 20), rep(2, 20), sample.int(n, 40, TRUE),
                        sample.int(n, 40, TRUE)))
    runs <- both(7, function(impl) {
      native("kvr_edgestore_registry_run", impl, 0L, e[, 1], e[, 2], as.integer(n), case[[2]], ops)
    })
    expect_same(runs, info = nrow(e))
  }
  expect_true(any(runs[[1]]$value$state$results[1:20] == -1L))
})

test_that("d_latentcov: changes, toggles and their undo match", {
  cases <- expand.grid(n = c(2, 3, 6), directed = 0:1, m = 0:6, seed = 1:2)
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    set.seed(2000 + r)
    edges <- random_edges(cs$n, 2 * cs$n)
    th <- sample.int(cs$n, cs$m, replace = TRUE)
    tt <- sample.int(cs$n, cs$m, replace = TRUE)
    inputs <- c(cs$n, round(rnorm(cs$n * cs$n), 3) / 7)
    runs <- both(cs$seed, function(impl) {
      native("kvr_edgestore_latentcov_run", impl, edges[, 1], edges[, 2], as.integer(cs$n),
             cs$directed, th, tt, inputs)
    })
    expect_same(runs, info = paste(names(cs), cs, collapse = " "))
  }
})

test_that("ModelInitialize: parsing, lookups, messages and blocks match", {
  native_tests()
  lc <- c(0, 3, 5, 2, 0.1, 0.2, 0.3, 0.4)
  probe <- function(offset, stats, inputs) c(offset, stats, length(inputs), inputs)
  cases <- list(
    list(1, "latentcov", "korvane", lc),
    list(2, "  latentcov   kvr_edgestore_probe", "korvane  korvane_native_tests",
         c(lc, probe(1, 2, c(5, 6)))),
    list(2, "latentcov kvr_edgestore_probe extra", "korvane korvane_native_tests more",
         c(lc, probe(-1.7, 4.9, numeric()))),
    list(2, "latentcov", "korvane korvane_native_tests", lc),
    list(2, "latentcov ", "korvane korvane_native_tests", lc),
    list(2, "latentcov kvr_edgestore_probe", "korvane", lc),
    list(2, "latentcov kvr_edgestore_probe", "korvane ", lc),
    list(1, "", "korvane", lc),
    list(1, "   ", "korvane", lc),
    list(1, "nosuch", "korvane", lc),
    list(2, "nosuch", "korvane", lc),
    list(1, "latentcov", "nopkg", lc),
    list(1, "kvr_edgestore_probe", "korvane_native_tests", probe(0, 0, 1)),
    list(1, "kvr_edgestore_probe", "korvane_native_tests", probe(0, -3.5, 1)),
    list(2, "latentcov kvr_edgestore_probe", "korvane korvane_native_tests",
         c(0, 3.99, 0, probe(2, 1, c(1, 2, 3, 4)))),
    list(0, "", "", numeric()),
    list(0, "latentcov", "korvane", lc))
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    for (distance in 0:1) {
      runs <- both(1, function(impl) {
        native("kvr_edgestore_model_run", impl, as.integer(cs[[1]]), cs[[2]], cs[[3]],
               as.double(cs[[4]]), distance)
      })
      expect_same(runs, info = paste(i, distance))
    }
  }
  msgs <- both(1, function(impl) {
    native("kvr_edgestore_model_run", impl, 1L, "kvr_edgestore_probe", "korvane_native_tests",
           probe(0, -2, 1), 0L)
  })
  expect_identical(msgs[[1]]$out, paste0("Error in ModelInitialize:  Option kvr_edgestore_probe ",
                                         "cannot return -2                statistics."))
})

test_that("plinfo_wrapper matches the transcription on random networks and blocks", {
  native_tests()
  cases <- expand.grid(n = c(0, 1, 2, 3, 7, 15), directed = 0:1, seed = 1:3)
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    n <- cs$n
    set.seed(3000 + r)
    edges <- random_edges(n, sample(0:(2 * n), 1))
    D <- n * (n - 1) / 2
    block <- if (D == 0) c(1L, 1L) else sort(sample.int(D, 2, replace = TRUE))
    if (r %% 5 == 0 && D > 0) block <- c(1L, as.integer(D))
    cov <- round(rnorm(n * n), 2)
    probe_in <- round(runif(3), 3)
    inputs <- c(0, 3, 1 + n * n, n, cov,  2, 5, 3, probe_in)
    terms <- "latentcov  kvr_edgestore_probe "
    packages <- "korvane korvane_native_tests"
    n_param <- 8
    rl <- (1 + cs$directed) * max(D, 1)
    args <- list(as.double(edges[, 1]), as.double(edges[, 2]), as.double(nrow(edges)),
                 as.double(n) + 0.5, as.integer(cs$directed) * 3L, 2L, terms, packages,
                 inputs, rep(-7, rl), rep(-7, rl * n_param), block[1], block[2])
    runs <- both(cs$seed, function(impl) {
      if (impl == 0) {
        r <- do.call(.C, c(list(korvane:::C_plinfo_wrapper), args))
        list(heads = r[[1]], tails = r[[2]], responsevec = r[[10]], covmat = r[[11]])
      } else {
        do.call(native, c(list("kvr_edgestore_plinfo"), args))
      }
    })
    expect_same(runs, info = paste(names(cs), cs, collapse = " "))
  }
})

test_that("plinfo_wrapper with a description error matches the transcription", {
  native_tests()
  e <- matrix(c(1, 2, 2, 3), 2) * 1.0
  for (terms in list(c("latentcov nosuch", "korvane korvane"),
                     c("latentcov", "korvane korvane"))) {
    args <- list(e[, 1], e[, 2], 2, 3, 1L, 2L, terms[1], terms[2],
                 c(0, 3, 10, 3, 1:9, 0, 1, 0), rep(-7, 6), rep(-7, 24), 1L, 3L)
    runs <- both(4, function(impl) {
      if (impl == 0) {
        r <- do.call(.C, c(list(korvane:::C_plinfo_wrapper), args))
        list(heads = r[[1]], tails = r[[2]], responsevec = r[[10]], covmat = r[[11]])
      } else {
        do.call(native, c(list("kvr_edgestore_plinfo"), args))
      }
    })
    expect_same(runs, info = terms[1])
  }
})

test_that("degree bounds match a plain transcription in both modes", {
  transcribe <- function(n, deg_out, deg_in, tables, exact, L) {
    if (exact) {
      return(list(flag = 1L, attrcount = 1L, maxout = deg_out[-1], maxin = deg_in[-1],
                  minout = deg_out[-1], minin = deg_in[-1]))
    }
    classes <- L %/% n
    if (classes == 0) return(list(flag = 0L, attrcount = 0L))
    k <- seq_len(classes * n)
    list(flag = 1L, attrcount = as.integer(classes), attribs = tables[[1]][k],
         maxout = tables[[2]][k], maxin = tables[[3]][k], minout = tables[[4]][k],
         minin = tables[[5]][k])
  }
  cases <- expand.grid(n = c(1, 4, 9), L = c(0, 3, 4, 10, 27), exact = 0:1, seed = 1:2)
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    if (cs$exact == 1 && cs$L < cs$n) next
    set.seed(4000 + r)
    edges <- random_edges(cs$n, 3 * cs$n)
    tables <- replicate(5, sample.int(50, cs$L, replace = TRUE), simplify = FALSE)
    got <- native("kvr_edgestore_degree_bounds", edges[, 1], edges[, 2], as.integer(cs$n), 1L,
                  tables, cs$exact, as.integer(cs$L))
    want <- transcribe(cs$n, got$outdeg, got$indeg, tables, cs$exact, cs$L)
    k <- seq_len(if (cs$exact) cs$n else want$attrcount * cs$n)
    fields <- setdiff(names(want), c("flag", "attrcount"))
    expect_identical(got[c("flag", "attrcount")], want[c("flag", "attrcount")])
    for (f in fields) expect_identical(got[[f]][k], want[[f]], info = f)
  }
})

test_that("geodesics match a plain breadth-first transcription", {
  bfs <- function(el, n, idx, ne, s) {
    colour <- integer(n); dist <- rep(as.integer(n), n); queue <- integer(n)
    colour[s] <- 1L; dist[s] <- 0L; queue[1] <- s; len <- 1L; front <- 1L
    while (front <= len) {
      v <- queue[front]; front <- front + 1L
      k <- idx[v]
      while (k < ne && el[2 * k + 1] == v) {
        w <- el[2 * k + 2]
        if (colour[w] == 0L) {
          colour[w] <- 1L; dist[w] <- dist[v] + 1L; len <- len + 1L; queue[len] <- w
        }
        k <- k + 1L
      }
    }
    list(colour = colour, dist = dist, queue = queue)
  }
  for (seed in 1:12) {
    set.seed(seed)
    n <- sample(c(1, 2, 5, 9, 20), 1)
    m <- sample(0:(3 * n), 1)
    pairs <- matrix(sample.int(n, 2 * m, TRUE), ncol = 2)
    if (seed %% 2 == 0) pairs <- rbind(pairs, pairs[, 2:1])
    pairs <- pairs[order(pairs[, 1]), , drop = FALSE]
    ne <- nrow(pairs)
    el <- as.integer(t(pairs))
    # First pair of each node; nodes without pairs get an index past the end.
    idx <- vapply(seq_len(n), function(v) {
      k <- which(pairs[, 1] == v)
      if (length(k)) k[1] - 1L else as.integer(ne + seed %% 3)
    }, 1L)
    junk <- rep(-3L, n)
    for (s in seq_len(n)) {
      got <- .C(korvane:::C_node_geodesics, el, as.integer(n), idx, as.integer(ne),
                junk, junk, junk, as.integer(s))
      want <- bfs(el, n, idx, ne, s)
      reached <- sum(want$colour)
      expect_identical(got[[5]], want$colour)
      expect_identical(got[[6]], want$dist)
      expect_identical(got[[7]][seq_len(reached)], want$queue[seq_len(reached)])
    }
    got <- .C(korvane:::C_geodesic_matrix, el, as.integer(n), idx, as.integer(ne),
              junk, rep(-3L, n * n), junk)
    want <- lapply(seq_len(n), function(s) bfs(el, n, idx, ne, s))
    expect_identical(got[[6]], unlist(lapply(want, `[[`, "dist")))
    expect_identical(got[[5]], want[[n]]$colour)
  }
})
