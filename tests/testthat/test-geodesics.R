# Geodesic distances: the two entry points and geodesic_distances().

C_node_geodesics <- korvane:::C_node_geodesics
C_geodesic_matrix <- korvane:::C_geodesic_matrix

# Breadth-first search over an adjacency list, one source at a time.
bfs_distances <- function(edges, n, directed) {
  adj <- vector("list", n)
  for (e in seq_len(nrow(edges))) {
    adj[[edges[e, 1]]] <- c(adj[[edges[e, 1]]], edges[e, 2])
    if (!directed) adj[[edges[e, 2]]] <- c(adj[[edges[e, 2]]], edges[e, 1])
  }
  d <- matrix(Inf, n, n)
  for (s in seq_len(n)) {
    d[s, s] <- 0
    queue <- s
    while (length(queue)) {
      v <- queue[1]; queue <- queue[-1]
      for (w in adj[[v]]) if (is.infinite(d[s, w])) {
        d[s, w] <- d[s, v] + 1
        queue <- c(queue, w)
      }
    }
  }
  d
}

test_that("node_geodesics searches from one source", {
  # Directed pairs (1, 2), (2, 3), (2, 1), (4, 4) on 5 nodes; node 3 and 5 have none.
  run <- function(source) .C(C_node_geodesics, edgelist = c(1L, 2L, 2L, 3L, 2L, 1L, 4L, 4L),
                             n = 5L, nodelist = c(0L, 1L, 3L, 3L, 4L), edges = 4L,
                             nodecolor = rep(9L, 5), dist = rep(9L, 5), queue = rep(9L, 5),
                             source = as.integer(source))
  r <- run(1)
  expect_identical(r$dist, c(0L, 1L, 2L, 5L, 5L))
  expect_identical(r$nodecolor, c(1L, 1L, 1L, 0L, 0L))
  expect_identical(r$queue, c(1L, 2L, 3L, 9L, 9L))
  # The pair order within a node decides the queue order; a self-pair changes nothing.
  expect_identical(run(2)$queue[1:3], c(2L, 3L, 1L))
  r <- run(4)
  expect_identical(r$dist, c(5L, 5L, 5L, 0L, 5L))
  expect_identical(r$queue[1], 4L)
  expect_identical(run(3)$dist, c(5L, 5L, 0L, 5L, 5L))
  r <- .C(C_node_geodesics, c(1L, 2L), 2L, c(0L, 1L), 1L, integer(2), integer(2),
          integer(2), 2L)
  expect_identical(r[[6]], c(2L, 0L))
})

test_that("geodesic_matrix fills one block per source", {
  r <- .C(C_geodesic_matrix, edgelist = c(1L, 2L, 2L, 1L, 2L, 3L, 3L, 2L), n = 3L,
          nodelist = c(0L, 1L, 3L), edges = 4L, nodecolor = integer(3), dist = integer(9),
          queue = integer(3))
  expect_identical(r$dist, c(0L, 1L, 2L, 1L, 0L, 1L, 2L, 1L, 0L))
  expect_identical(r$queue, c(3L, 2L, 1L))
  r <- .C(C_geodesic_matrix, c(1L, 2L), 2L, c(0L, 1L), 1L, integer(2), integer(4), integer(2))
  expect_identical(matrix(r[[6]], 2), matrix(c(0L, 1L, 2L, 0L), 2))
  r <- .C(C_geodesic_matrix, integer(), 0L, integer(), 0L, integer(), integer(), integer())
  expect_identical(r[[6]], integer())
})

test_that("the entry points refuse node numbers outside 1 to n", {
  expect_error(.C(C_node_geodesics, c(1L, 2L), 2L, c(0L, 1L), 1L, integer(2), integer(2),
                  integer(2), 3L),
               "node_geodesics(): the source must be a node from 1 to 2, not 3", fixed = TRUE)
  expect_error(.C(C_geodesic_matrix, c(1L, 7L), 2L, c(0L, 1L), 1L, integer(2), integer(4),
                  integer(2)),
               "geodesic_matrix(): edge list entry 2 is 7, outside the nodes 1 to 2", fixed = TRUE)
  expect_error(.C(C_geodesic_matrix, c(1L, 2L), 2L, c(-1L, 1L), 1L, integer(2), integer(4),
                  integer(2)), "node index entry 1 is negative", fixed = TRUE)
})

test_that("geodesic_distances() agrees with a plain breadth-first search", {
  set.seed(42)
  for (case in 1:6) {
    n <- sample(c(1, 5, 12, 30), 1)
    m <- sample(0:(2 * n), 1)
    edges <- matrix(sample.int(n, 2 * m, replace = TRUE), ncol = 2)
    directed <- case %% 2 == 0
    want <- bfs_distances(edges, n, directed)
    expect_identical(geodesic_distances(edges, n, directed, unreachable = "Inf"), want)
    want[is.infinite(want)] <- n
    storage.mode(want) <- "integer"
    expect_identical(geodesic_distances(edges, n, directed = directed), want)
  }
})

test_that("geodesic_distances() reads rows as sources and validates its arguments", {
  d <- geodesic_distances(cbind(1, 2), 3, directed = TRUE)
  expect_identical(d, matrix(c(0L, 3L, 3L, 1L, 0L, 3L, 3L, 3L, 0L), 3))
  expect_identical(geodesic_distances(data.frame(a = 2, b = 1), 2), matrix(c(0L, 1L, 1L, 0L), 2))
  expect_identical(geodesic_distances(matrix(numeric(), 0, 2), 0), matrix(integer(), 0, 0))
  errors <- list(
    list(quote(geodesic_distances(1:3, 3)), "'edges' must be a two-column matrix of node ids"),
    list(quote(geodesic_distances(cbind(1, 4), 3)), "'edges' must hold node ids between 1 and 3"),
    list(quote(geodesic_distances(cbind(1, 2.5), 3)), "'edges' must hold whole, finite node ids"),
    list(quote(geodesic_distances(cbind(1, NA), 3)), "'edges' must hold whole, finite node ids"),
    list(quote(geodesic_distances(cbind(1, 2), -1)),
         "'n_nodes' must be a non-negative whole number, not -1"),
    list(quote(geodesic_distances(cbind(1, 2), 5e4)), "'n_nodes' must be at most 46340"),
    list(quote(geodesic_distances(cbind(1, 2), 2, directed = NA)),
         "'directed' must be TRUE or FALSE"),
    list(quote(geodesic_distances(cbind(1, 2), 2, unreachable = "zero")),
         "'unreachable' must be \"n_nodes\" or \"Inf\", not \"zero\""))
  for (e in errors)
    expect_error(eval(e[[1]]), paste0("geodesic_distances(): ", e[[2]]), fixed = TRUE)
})

test_that("the entry points are registered with their argument counts", {
  routines <- getDLLRegisteredRoutines("korvane")$.C
  expect_identical(routines$node_geodesics$numParameters, 8L)
  expect_identical(routines$geodesic_matrix$numParameters, 7L)
  expect_true(is.loaded("geodesic_matrix", PACKAGE = "korvane"))
})
