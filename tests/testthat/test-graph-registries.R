# The three graph registries through their real globals and exported operations.

GRAPH <- 0L; SECOND <- 1L; DESIGN <- 2L
build <- function(which, heads, tails, n, directed = FALSE, allocations = -1L)
  native("kvt_registry_build", which, as.double(heads), as.double(tails), n,
         as.integer(directed), as.integer(allocations))
state <- function(which) native("kvt_registry_state", which)
op <- function(which, code, a, b)
  native("kvt_registry_op", which, code, as.integer(a), as.integer(b))
add <- function(w, a, b) op(w, 0L, a, b)
del <- function(w, a, b) op(w, 1L, a, b)
toggle <- function(w, a, b) op(w, 2L, a, b)
lookup <- function(w, a, b) op(w, 3L, a, b)
sorted <- function(m) unname(m[order(m[, 1], m[, 2]), , drop = FALSE])
edges <- function(...) matrix(as.integer(c(...)), ncol = 2, byrow = TRUE)

# The initialisers' shuffle, written out from the same uniform draws.
shuffled <- function(h, t, u) {
  for (i in rev(seq_along(h))) {
    j <- floor(u[length(h) - i + 1] * i) + 1
    hj <- trunc(h[j]); tj <- trunc(t[j])
    h[j] <- h[i]; t[j] <- t[i]
    h[i] <- hj; t[i] <- tj
  }
  list(h, t)
}

test_that("an empty edge list draws nothing and leaves every tree empty", {
  for (which in c(GRAPH, SECOND, DESIGN)) {
    set.seed(3); before <- .Random.seed
    r <- build(which, numeric(), numeric(), 6)
    expect_identical(.Random.seed, before)
    expect_true(r$built)
    s <- state(which)
    expect_identical(s[c("n_edges", "next_inedge", "next_outedge")],
                     list(n_edges = 0L, next_inedge = 7L, next_outedge = 7L))
    expect_identical(s$indegree, integer(7))
    expect_identical(s$outdegree, integer(7))
    expect_identical(nrow(s$out_edges), 0L)
    expect_identical(s$designempty, if (which == DESIGN) 1L else NULL)
    expect_true(native("kvt_registry_destroy", which))
  }
})

test_that("undirected edges are stored once with the smaller node as head", {
  build(GRAPH, c(3, 1), c(1, 3), 4)
  s <- state(GRAPH)
  expect_identical(s$n_edges, 1L)
  expect_identical(s$out_edges, edges(1, 3))
  expect_identical(s$in_edges, edges(1, 3))
  expect_identical(s$outdegree, c(0L, 1L, 0L, 0L, 0L))
  expect_identical(s$indegree, c(0L, 0L, 0L, 1L, 0L))
  expect_identical(native("kvt_registry_slots", GRAPH, 1L, 1L)[1], 3L)
  expect_identical(native("kvt_registry_slots", GRAPH, 0L, 3L)[1], 1L)
  build(GRAPH, c(3, 1), c(1, 3), 4, directed = TRUE)
  s <- state(GRAPH)
  expect_identical(s$n_edges, 2L)
  expect_identical(sorted(s$out_edges), edges(1, 3, 3, 1))
  expect_identical(sorted(s$in_edges), edges(1, 3, 3, 1))
  expect_true(native("kvt_registry_destroy", GRAPH))
})

test_that("the shuffle takes one draw per edge and returns the pairs permuted and truncated", {
  set.seed(11)
  r <- build(DESIGN, 2.9, 4.2, 5)
  after <- .Random.seed
  set.seed(11); u <- runif(1)
  expect_identical(.Random.seed, after)
  expect_identical(c(r$heads, r$tails), c(2, 4))
  expect_identical(state(DESIGN)$designempty, 0L)

  h <- c(1.5, 2, 3, 4.99, 5, 1, 2, 6)
  t <- c(2, 3.7, 4, 5, 6, 6, 6, 1)
  set.seed(12)
  r <- build(GRAPH, h, t, 6)
  after <- .Random.seed
  set.seed(12); u <- runif(length(h))
  expect_identical(.Random.seed, after)
  expect_identical(list(r$heads, r$tails), shuffled(h, t, u))
  s <- state(GRAPH)
  # (6, 1) and (1, 6) are one undirected edge.
  expect_identical(s$n_edges, 7L)
  expect_identical(sorted(s$out_edges),
                   edges(1, 2, 1, 6, 2, 3, 2, 6, 3, 4, 4, 5, 5, 6))
  expect_identical(sorted(s$in_edges), sorted(s$out_edges))
  expect_identical(s$outdegree, c(0L, 2L, 2L, 1L, 1L, 1L, 0L))
  expect_identical(s$indegree, c(0L, 0L, 1L, 1L, 1L, 1L, 3L))
  expect_true(native("kvt_registry_destroy", GRAPH))
})

test_that("toggling twice restores every degree and count", {
  build(GRAPH, c(1, 3, 4), c(2, 4, 1), 6)
  before <- state(GRAPH)
  expect_identical(toggle(GRAPH, 5, 2), 1L)
  mid <- state(GRAPH)
  expect_identical(mid$n_edges, 4L)
  expect_identical(mid$outdegree[3], 1L)
  expect_identical(mid$indegree[6], 1L)
  expect_true(any(mid$out_edges[, 1] == 2L & mid$out_edges[, 2] == 5L))
  expect_identical(toggle(GRAPH, 2, 5), 0L)
  expect_identical(state(GRAPH)[c("n_edges", "indegree", "outdegree", "out_edges", "in_edges")],
                   before[c("n_edges", "indegree", "outdegree", "out_edges", "in_edges")])
  # Add and delete take the endpoints as given and report presence.
  expect_identical(add(GRAPH, 1, 2), 0L)
  expect_identical(del(GRAPH, 2, 1), 0L)
  expect_identical(del(GRAPH, 1, 2), 1L)
  expect_identical(add(GRAPH, 2, 1), 1L)
  expect_identical(lookup(GRAPH, c(2, 1), c(1, 2)), c(lookup(GRAPH, 2, 1), 0L))
  expect_gt(lookup(GRAPH, 2, 1), 0L)
  expect_true(native("kvt_registry_destroy", GRAPH))
})

test_that("the design lookup sees both directions only in a directed network", {
  build(DESIGN, c(1, 4), c(3, 2), 4, directed = TRUE)
  expect_identical(lookup(DESIGN, c(1, 3, 2, 1), c(3, 1, 4, 2)) > 0, c(TRUE, TRUE, TRUE, FALSE))
  build(DESIGN, c(1, 4), c(3, 2), 4)
  expect_identical(lookup(DESIGN, c(1, 3, 2, 4), c(3, 1, 4, 2)) > 0, c(TRUE, FALSE, TRUE, FALSE))
  # A second build counts its own list alone (and releases the first build's arrays).
  expect_identical(state(DESIGN)$n_edges, 2L)
  build(DESIGN, 1, 2, 4)
  expect_identical(state(DESIGN)$n_edges, 1L)
  expect_true(native("kvt_registry_destroy", DESIGN))
})

test_that("a registry that cannot be built says so and writes nothing", {
  for (allowed in 0:1) {
    r <- build(SECOND, c(1, 2), c(2, 3), 4, allocations = allowed)
    expect_false(r$built)
    expect_true(r$no_memory)
    s <- state(SECOND)
    expect_null(s$indegree)
    expect_null(s$outdegree)
    expect_identical(s$n_edges, 0L)
    expect_identical(nrow(s$out_edges), 0L)
    expect_identical(c(add(SECOND, 1, 2), toggle(SECOND, 1, 2), del(SECOND, 1, 2)),
                     c(-1L, -1L, 0L))
    expect_true(native("kvt_registry_destroy", SECOND))
  }
  r <- build(SECOND, 1, 2, 1e5)
  expect_false(r$built)
  expect_true(r$too_many_nodes)
  expect_true(build(SECOND, 1, 2, 99999)$built)
  # Node numbers outside 1..n_nodes are refused, not treated as roots.
  r <- build(SECOND, c(0, 1, 5, 2), c(1, 2, 1, 3), 4)
  expect_identical(r$range_refused, 2L)
  expect_identical(sorted(state(SECOND)$out_edges), edges(1, 2, 2, 3))
  expect_identical(c(add(SECOND, 5, 1), add(SECOND, 1, 0)), c(-1L, -1L))
  expect_true(native("kvt_registry_destroy", SECOND))
})

test_that("an edge list beyond the pool is reported and the trees stay in step", {
  n <- 450
  pairs <- which(upper.tri(matrix(0, n, n)), arr.ind = TRUE)
  set.seed(5)
  r <- build(GRAPH, pairs[, 1], pairs[, 2], n)
  expect_true(r$built)
  # Out-trees of 449 heads fill their roots, then the 99549 pool slots.
  stored <- 449 + (99999 - n)
  expect_identical(r$pool_refused, as.integer(nrow(pairs) - stored))
  s <- state(GRAPH)
  expect_identical(s$n_edges, as.integer(stored))
  expect_identical(s$next_outedge, 100000L)
  expect_identical(sorted(s$in_edges), sorted(s$out_edges))
  expect_identical(sum(s$outdegree), as.integer(stored))
  # A full pool refuses a toggle that would add, but still removes.
  held <- paste(s$out_edges[, 1], s$out_edges[, 2])
  absent <- pairs[!paste(pairs[, 1], pairs[, 2]) %in% held, ][1, ]
  expect_identical(toggle(GRAPH, absent[1], absent[2]), -1L)
  # Removing from trees of two or more values frees a pool slot in each.
  e <- s$out_edges
  gone <- e[s$outdegree[e[, 1] + 1] >= 2 & s$indegree[e[, 2] + 1] >= 2, ][1, ]
  expect_identical(toggle(GRAPH, gone[1], gone[2]), 0L)
  expect_identical(toggle(GRAPH, absent[1], absent[2]), 1L)
  expect_true(native("kvt_registry_destroy", GRAPH))
})

test_that("random adds, deletes and toggles match a plain set (model check)", {
  for (case in list(c(1, 3000, 8, 0), c(2, 3000, 8, 1), c(3, 2000, 40, 0))) {
    expect_identical(native("kvt_registry_model_check", as.integer(case[1]),
                            as.integer(case[2]), as.integer(case[3]), as.integer(case[4])), "")
  }
})
