# Default starting positions: landmark selection, landmark scaling and the memory the
# large-network start needs.

landmark_run <- function(edges, n, k) {
  search <- korvane:::search_pairs(edges, n, FALSE, "test")
  out <- .C(korvane:::C_landmark_geodesics, search$edgelist, as.integer(n),
            search$nodelist, search$pairs, as.integer(k), landmarks = integer(k),
            dist = integer(k * n))
  list(landmarks = out$landmarks, dist = matrix(out$dist, n, k))
}

grid_edges <- function(rows, cols) {
  id <- matrix(seq_len(rows * cols), rows)
  rbind(cbind(as.vector(id[-rows, ]), as.vector(id[-1, ])),
        cbind(as.vector(id[, -cols]), as.vector(id[, -1])))
}

test_that("landmarks are spread by farthest-point search and skip small fragments", {
  path <- cbind(1:9, 2:10)
  # Path 1-10, star centred on 11 over 12-16, isolated 17-20: with 4 landmarks a
  # component needs 20 / 4 = 5 nodes to draw one while another has reachable nodes.
  parts <- rbind(path, cbind(11L, 12:16))
  cases <- list(
    list(edges = path, n = 10, k = 6, landmarks = c(2L, 10L, 6L, 4L, 8L, 1L)),
    list(edges = parts, n = 20, k = 4, landmarks = c(11L, 1L, 10L, 5L)),
    list(edges = parts, n = 20, k = 20, landmarks = c(11L, 1L, 17:20, 10L, 5L)),
    list(edges = matrix(integer(), 0, 2), n = 3, k = 3, landmarks = 1:3))
  for (case in cases) {
    run <- landmark_run(case$edges, case$n, case$k)
    label <- sprintf("n=%d k=%d", case$n, case$k)
    expect_identical(run$landmarks[seq_along(case$landmarks)], case$landmarks, label = label)
    expect_identical(sort(unique(run$landmarks)), sort(run$landmarks), label = label)
    hops <- geodesic_distances(case$edges, case$n)
    expect_identical(run$dist, t(hops[run$landmarks, , drop = FALSE]), label = label)
  }
  expect_error(landmark_run(path, 10, 11),
               "landmark_geodesics(): the landmark count must be from 1 to 10, not 11",
               fixed = TRUE)
})

test_that("with every node a landmark, landmark scaling is classical scaling", {
  net <- karate_network()
  parts <- rbind(net$edges, cbind(35:39, 36:40))   # a second component and an isolate
  for (edges in list(net$edges, parts)) {
    n <- max(edges) + 1L
    exact <- unname(stats::cmdscale(korvane:::connected_hop_distances(edges, n), k = 3))
    landmark <- korvane:::landmark_positions(edges, n, 3L, n)
    # Axes are defined up to their sign.
    signs <- sign(colSums(exact * landmark))
    expect_equal(landmark, exact * rep(signs, each = n), tolerance = 1e-8)
  }
})

test_that("a large network's start takes no n x n object and keeps its geometry", {
  skip_if_not(capabilities("profmem"))
  rows <- 50; cols <- 100; n <- rows * cols
  edges <- grid_edges(rows, cols)
  # Any n x n matrix takes at least 4 n^2 bytes; record every allocation over n^2
  # (the trace's lines that start with a size; "new page" lines are small vectors).
  log <- tempfile()
  large_allocations <- function(f) {
    utils::Rprofmem(log, threshold = n * n)
    value <- tryCatch(f(), finally = utils::Rprofmem(NULL))
    list(value = value, sizes = grep("^[0-9]+ *:", readLines(log), value = TRUE))
  }
  expect_length(large_allocations(function() raw(n * n + 1))$sizes, 1)
  traced <- large_allocations(function() korvane:::default_positions(edges, n, 2L))
  expect_identical(traced$sizes, character())
  z <- traced$value
  expect_identical(dim(z), c(as.integer(n), 2L))
  expect_equal(colMeans(z), c(0, 0), tolerance = 1e-8)
  set.seed(5)
  i <- sample(n, 3000); j <- sample(n, 3000)
  hops <- abs((i - 1) %% rows - (j - 1) %% rows) + abs((i - 1) %/% rows - (j - 1) %/% rows)
  expect_gt(cor(sqrt(rowSums((z[i, ] - z[j, ])^2)), hops), 0.95)
})
