fr_array <- function(adjacency, x, y, passes, params) {
  out <- .C(korvane:::C_network_layout_fruchtermanreingold_R, adjacency,
            as.double(nrow(adjacency)), as.integer(passes), params[1], params[2], params[3],
            params[4], x = as.double(x), y = as.double(y))
  cbind(out$x, out$y)
}
fr_object <- function(net, coord, passes, params)
  .Call(korvane:::C_network_layout_fg_R, net, passes, params, coord)

# Undirected two-vertex pair at (0, 0) and (1, 0) with k = 1, rho = 8, gamma = 1.5.
test_that("two vertices move as the force rules say, in both entry points", {
  start <- cbind(c(0, 1), c(0, 0))
  cases <- list(
    list(joined = FALSE, M = 10, want = c(-0.875, 1.875)),
    list(joined = TRUE, M = 10, want = c(0.125, 0.875)),
    list(joined = TRUE, M = 0.1, want = c(0.1, 0.9)))
  for (case in cases) {
    params <- c(case$M, 2, 1.5, 8)
    want <- cbind(case$want, c(0, 0))
    adjacency <- matrix(c(0L, as.integer(case$joined), 0L, 0L), 2)
    expect_identical(fr_array(adjacency, start[, 1], start[, 2], 1, params), want)
    edges <- if (case$joined) rbind(c(2, 1)) else matrix(integer(0), 0, 2)
    net <- network_object(2, edges, directed = TRUE)
    expect_identical(fr_object(net, start + 0, 1, params), want)
  }
  # A pair joined only by a missing edge attracts like a joined one.
  net <- network_object(2, rbind(c(1, 2)), directed = TRUE, missing = TRUE)
  expect_identical(fr_object(net, start + 0, 1, c(10, 2, 1.5, 8)), cbind(c(0.125, 0.875), 0))
})

test_that("the object-style layout returns its coordinates and never changes shared ones", {
  net <- network_object(3, rbind(c(1, 2), c(2, 3)))
  coord <- cbind(c(0, 1, 3), c(0, 2, 1))
  before <- coord + 0
  saved <- coord
  result <- .Call(korvane:::C_network_layout_fg_R, net, 5, c(2, 9, 2, 27), coord)
  # coord is shared with saved: both keep their values, the layout is written to a copy.
  expect_identical(coord, before)
  expect_identical(saved, before)
  expect_identical(fr_object(net, before + 0, 5, c(2, 9, 2, 27)), result)
  expect_identical(result, fr_array(matrix(c(0L, 1L, 0L, 0L, 0L, 1L, 0L, 0L, 0L), 3),
                                    before[, 1], before[, 2], 5, c(2, 9, 2, 27)))
  # Integer pass count and parameters are taken as the numbers they hold.
  expect_identical(fr_object(net, before + 0, 5L, c(2L, 9L, 2L, 27L)), result)
  expect_identical(fr_object(net, before + 0, c(5.9, 1), c(2, 9, 2, 27, 99)), result)
})

test_that("cached adjacency gives exactly the coordinates of asking every pair", {
  set.seed(11)
  n <- 25
  for (directed in c(TRUE, FALSE)) {
    edges <- unique(matrix(sample.int(n, 140, replace = TRUE), ncol = 2))
    edges <- edges[edges[, 1] != edges[, 2], ]
    edges <- rbind(edges, edges[1:3, ])  # parallel edges
    net <- network_object(n, edges, directed, missing = runif(nrow(edges)) < 0.3)
    coord <- matrix(rnorm(2 * n, sd = 3), n)
    params <- c(5, n^2, 2.5, n^3)
    want <- native("kvt_fg_ask_every_pair", net, 40, params, coord)
    expect_identical(fr_object(net, coord + 0, 40, params), want)
    adjacency <- matrix(0L, n, n)
    adjacency[edges] <- 1L
    expect_identical(fr_array(adjacency, coord[, 1], coord[, 2], 40, params), want)
  }
})

# The pair loop in R, coincident pairs pushed apart along the eight fixed directions.
fr_pairs_in_r <- function(adj, x, y, passes, params) {
  n <- length(x)
  k <- sqrt(params[2] / n)
  h <- 0.70710678118654752440
  split_x <- c(1, h, 0, -h, -1, -h, 0, h); split_y <- c(0, h, 1, h, 0, -h, -1, -h)
  for (i in passes:0) {
    t <- params[1] * (if (passes == 0) 0 else i / passes)^params[3]
    dx <- dy <- numeric(n)
    for (a in 1:(n - 1)) for (b in (a + 1):n) {
      xd <- x[a] - x[b]; yd <- y[a] - y[b]
      d <- sqrt(xd * xd + yd * yd)
      if (d == 0) {
        s <- (a + b - 2) %% 8 + 1
        dx[a] <- dx[a] + split_x[s] * k; dx[b] <- dx[b] - split_x[s] * k
        dy[a] <- dy[a] + split_y[s] * k; dy[b] <- dy[b] - split_y[s] * k
        next
      }
      ux <- xd / d; uy <- yd / d
      f <- (k * k) * (1 / d - (d * d) / params[4])
      dx[a] <- dx[a] + ux * f; dx[b] <- dx[b] - ux * f
      dy[a] <- dy[a] + uy * f; dy[b] <- dy[b] - uy * f
      if (adj[a, b] != 0 || adj[b, a] != 0) {
        g <- (d * d) / k
        dx[a] <- dx[a] - ux * g; dx[b] <- dx[b] + ux * g
        dy[a] <- dy[a] - uy * g; dy[b] <- dy[b] + uy * g
      }
    }
    len <- sqrt(dx * dx + dy * dy)
    long <- len > t
    dx[long] <- dx[long] * (t / len[long]); dy[long] <- dy[long] * (t / len[long])
    x <- x + dx; y <- y + dy
  }
  cbind(x, y, deparse.level = 0)
}

test_that("tiled passes match the transcription at every scale and thread count", {
  # Sizes around the tiles of 64 and blocks of 4 vertices; coordinates whose quotients
  # may be fused and ones (huge, tiny, -0) that must divide.
  cases <- expand.grid(n = c(37, 70, 129), scale = c(1, 1e64, 1e-70, 0),
                       density = c(0.02, 0.3))
  same_everywhere <- function(adj, x, y, passes, params, want, info) {
    for (threads in c(1L, 2L, 4L)) for (chunk in c(0L, 1L)) {
      got <- korvane:::with_threads(threads, fr_array(adj, x, y, passes, params), chunk)
      expect_identical(got, want, info = paste(info, "threads", threads, "chunk", chunk))
    }
  }
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    n <- cs$n
    set.seed(200 + r)
    adj <- matrix(as.integer(runif(n * n) < cs$density), n, n)
    scale <- if (cs$scale == 0) 1 else cs$scale
    x <- runif(n, -5, 5) * scale; y <- runif(n, -5, 5) * scale
    if (cs$scale == 0) x[sample.int(n, 1)] <- -0
    params <- c(runif(1, 0.5, 3) * scale, runif(1, 50, 200) * scale^2,
                sample(c(0.5, 1.5, 3), 1), runif(1, 100, 1000) * scale^3)
    passes <- if (n > 100) 20L else 60L
    want <- native("kvr_6_fr_array", adj, as.double(n), passes, params[1], params[2],
                   params[3], params[4], x, y)
    same_everywhere(adj, x, y, passes, params, cbind(want[[1]], want[[2]]),
                    paste(names(cs), cs, collapse = " "))
  }
  # Coincident vertices inside blocks of four, across tiles and in the last, short
  # columns.
  set.seed(9)
  n <- 70
  adj <- matrix(as.integer(runif(n * n) < 0.2), n, n)
  x <- runif(n, -5, 5); y <- runif(n, -5, 5)
  twins <- cbind(c(2, 5, 10, 3, 40), c(7, 6, 66, 69, 41))
  adj[twins] <- 1L
  x[twins[, 2]] <- x[twins[, 1]]; y[twins[, 2]] <- y[twins[, 1]]
  params <- c(2, 150, 1.5, 800)
  same_everywhere(adj, x, y, 8L, params, fr_pairs_in_r(adj, x, y, 8L, params), "twins")
})

test_that("array style joins on either triangle and never reads the diagonal", {
  start <- cbind(c(0, 1, 0.5), c(0, 0, 1))
  params <- c(1, 3, 2, 10)
  upper <- matrix(0L, 3, 3); upper[1, 2] <- 7L
  lower <- matrix(0L, 3, 3); lower[2, 1] <- 1L
  noisy <- lower; diag(noisy) <- 1L
  want <- fr_array(upper, start[, 1], start[, 2], 4, params)
  expect_identical(fr_array(lower, start[, 1], start[, 2], 4, params), want)
  expect_identical(fr_array(noisy, start[, 1], start[, 2], 4, params), want)
  expect_false(identical(fr_array(matrix(0L, 3, 3), start[, 1], start[, 2], 4, params), want))
})

test_that("no passes, a single vertex and coincident vertices stay finite", {
  start <- cbind(c(0, 1, 0.5), c(0, 0, 1))
  full <- matrix(1L, 3, 3)
  params <- c(1, 3, 2, 10)
  expect_identical(fr_array(full, start[, 1], start[, 2], -1, params), start)
  expect_identical(fr_array(full, start[, 1], start[, 2], 0, params), start)
  expect_identical(fr_array(matrix(0L, 1, 1), 2, 3, 50, params), cbind(2, 3))
  together <- fr_array(full, c(1, 1, 1), c(2, 2, 2), 30, params)
  expect_true(all(is.finite(together)))
  expect_gt(min(dist(together)), 0.1)
  net <- network_object(2)
  expect_identical(fr_object(net, cbind(c(0, 1), 0), 0, c(1, 2, 2, 8)), cbind(c(0, 1), 0))
  twin <- fr_object(net, cbind(c(4, 4), c(4, 4)), 10, c(1, 2, 2, 8))
  expect_true(all(is.finite(twin)) && twin[1, 1] != twin[2, 1])
})

test_that("a vertex with 100000 edges lays out without overflowing the protection stack", {
  m <- 100000
  net <- network_object(3, matrix(rep(c(1L, 2L), each = m), m), FALSE, rep(TRUE, m))
  start <- cbind(c(0, 1, 0.5), c(0, 0, 1))
  adjacency <- matrix(0L, 3, 3); adjacency[1, 2] <- 1L
  expect_identical(fr_object(net, start + 0, 20, c(1, 3, 2, 10)),
                   fr_array(adjacency, start[, 1], start[, 2], 20, c(1, 3, 2, 10)))
})

test_that("the object-style layout refuses malformed arguments", {
  net <- network_object(3, rbind(c(1, 2), c(2, 3)))
  xy <- function() cbind(c(0, 1, 2), c(0, 1, 0))
  params <- c(1, 9, 2, 27)
  short_oel <- net; short_oel$oel <- net$oel[1:2]
  bad_id <- net; bad_id$iel[[3]] <- c(2L, 0L)
  no_gal_n <- net; no_gal_n$gal$n <- NULL
  no_flag <- net; no_flag$mel[[2]]$atl$na <- "no"
  cases <- list(
    list(args = list(net, 5, params, xy()[1:2, ]),
         msg = "the coordinates must be a 3 x 2 double matrix"),
    list(args = list(net, 5, params, matrix(0L, 3, 2)),
         msg = "the coordinates must be a 3 x 2 double matrix"),
    list(args = list(net, 5, params, c(xy())),
         msg = "the coordinates must be a 3 x 2 double matrix"),
    list(args = list(net, NA_integer_, params, xy()),
         msg = "the pass count must be a number, not NA"),
    list(args = list(net, 3e9, params, xy()),
         msg = "the pass count must be a number in the integer range, not 3e+09"),
    list(args = list(net, "5", params, xy()), msg = "the pass count must be a numeric vector"),
    list(args = list(net, 5, params[1:3], xy()),
         msg = paste("the parameters must be a numeric vector of (maximum displacement, area,",
                     "cooling exponent, repulsion)")),
    list(args = list(short_oel, 5, params, xy()),
         msg = "the network's \"oel\" has 2 elements, fewer than its 3 vertices"),
    list(args = list(bad_id, 5, params, xy()),
         msg = "edge id 0 of vertex 3 is outside the network's \"mel\" (2 edges)"),
    list(args = list(no_gal_n, 5, params, xy()),
         msg = "the network object's \"gal\" has no \"n\" value"),
    list(args = list(no_flag, 5, params, xy()),
         msg = "edge 2 has no logical \"atl\" -> \"na\" flag"),
    list(args = list(list(), 5, params, xy()), msg = "the network object has no list \"gal\""))
  for (case in cases) {
    a <- case$args
    expect_error(.Call(korvane:::C_network_layout_fg_R, a[[1]], a[[2]], a[[3]], a[[4]]),
                 paste0("network_layout_fg_R(): ", case$msg), fixed = TRUE)
  }
})

test_that("layout_fruchterman_reingold takes edge lists, matrices and network objects", {
  net <- karate_network()
  fr <- layout_fruchterman_reingold(net$edges)
  expect_identical(dim(fr), c(34L, 2L))
  expect_identical(colnames(fr), c("x", "y"))
  expect_true(all(is.finite(fr)))
  adjacency <- matrix(0, 34, 34)
  adjacency[net$edges] <- 1
  expect_identical(layout_fruchterman_reingold(adjacency + t(adjacency)), fr)
  expect_identical(layout_fruchterman_reingold(network_object(34, net$edges)), fr)
  start <- matrix(rnorm(68), 34)
  kept <- start + 0
  expect_identical(layout_fruchterman_reingold(network_object(34, net$edges), coords = start,
                                               passes = 5),
                   layout_fruchterman_reingold(net$edges, coords = start, passes = 5))
  expect_identical(start, kept)
  expect_identical(unname(layout_fruchterman_reingold(net$edges, coords = start, passes = 0)),
                   start)
})

test_that("edge input gives the array-style coordinates for every form and thread count", {
  set.seed(31)
  n <- 130  # three rows of tiles; nodes 128 to 130 have no edges
  ties <- unique(matrix(sample.int(120, 600, replace = TRUE), ncol = 2))
  ties <- ties[ties[, 1] != ties[, 2], ]
  ties <- unique(rbind(ties, ties[1:30, 2:1]))  # pairs joined in both directions
  weighted <- matrix(0, n, n)
  weighted[ties] <- 2.5
  forms <- list(
    `directed edge list` = list(ties, n),
    `integer edge list` = list(matrix(as.integer(ties), ncol = 2), n),
    `weighted adjacency matrix` = list(weighted, NULL),
    `edge frame` = list(data.frame(from = ties[, 1], to = ties[, 2]), n))
  if (requireNamespace("igraph", quietly = TRUE))
    forms[["igraph graph"]] <- list(
      igraph::add_vertices(igraph::graph_from_edgelist(ties), n - max(ties)), NULL)
  adjacency <- matrix(0L, n, n)
  adjacency[ties] <- 1L
  start <- matrix(runif(2 * n, -20, 20), n)
  params <- c(n, n^2, 3, n^3)
  want <- fr_array(adjacency, start[, 1], start[, 2], 12, params)
  for (name in names(forms)) for (threads in c(1L, 4L)) {
    got <- layout_fruchterman_reingold(forms[[name]][[1]], forms[[name]][[2]],
                                       coords = start, passes = 12, threads = threads)
    expect_identical(unname(got), want, info = paste(name, threads, "threads"))
  }
  # The entry point itself also takes repeated edges and self-edges, as the matrix does.
  repeated <- rbind(ties, ties[1:20, ], cbind(1:5, 1:5))
  adjacency[repeated] <- 1L
  want <- fr_array(adjacency, start[, 1], start[, 2], 12, params)
  for (threads in c(1L, 4L)) {
    got <- korvane:::with_threads(threads, .Call(korvane:::C_network_layout_fr_edges_R,
                                                 as.integer(repeated) - 1L, 12L, params, start))
    expect_identical(got, want, info = paste("repeated edges", threads, "threads"))
  }
  # A single node, an edge-free network and no passes.
  expect_identical(unname(layout_fruchterman_reingold(matrix(0, 0, 2), 1, coords = cbind(2, 3))),
                   cbind(2, 3))
  empty <- layout_fruchterman_reingold(matrix(0, 0, 2), 3, coords = start[1:3, ], passes = 4)
  expect_identical(unname(empty), fr_array(matrix(0L, 3, 3), start[1:3, 1], start[1:3, 2], 4,
                                           c(3, 9, 3, 27)))
})

test_that("the edge-list entry point refuses malformed arguments", {
  xy <- cbind(c(0, 1, 2), c(0, 1, 0))
  params <- c(1, 9, 2, 27)
  cases <- list(
    list(args = list(c(0L, 1L, 2L), 5L, params, xy),
         msg = "'edges' must hold pairs of node numbers, not 3 numbers"),
    list(args = list(c(0L, 3L), 5L, params, xy), msg = "edge 1 joins a node outside 0 to 2"),
    list(args = list(c(0L, 1L, 1L, NA), 5L, params, xy),
         msg = "edge 2 joins a node outside 0 to 2"),
    list(args = list(c(0, 1), 5L, params, xy), msg = "'edges' must be an integer vector"),
    list(args = list(c(0L, 1L), 5, params, xy), msg = "'passes' must be an integer vector"),
    list(args = list(c(0L, 1L), 5:6, params, xy), msg = "'passes' must be one whole number"),
    list(args = list(c(0L, 1L), 5L, params[1:3], xy),
         msg = "'parameters' must be (maximum displacement, area, cooling exponent, repulsion)"),
    list(args = list(c(0L, 1L), 5L, params, c(xy, 1)),
         msg = "'coords' must hold an x and a y for every node"),
    list(args = list(c(0L, 1L), 5L, params, matrix(0L, 3, 2)),
         msg = "'coords' must be a double vector"))
  for (case in cases) {
    a <- case$args
    expect_error(.Call(korvane:::C_network_layout_fr_edges_R, a[[1]], a[[2]], a[[3]], a[[4]]),
                 paste0("network_layout_fr_edges_R(): ", case$msg), fixed = TRUE)
  }
  # The starting coordinates are read, never written.
  kept <- xy + 0
  .Call(korvane:::C_network_layout_fr_edges_R, c(0L, 1L), 5L, params, xy)
  expect_identical(xy, kept)
})

test_that("layout_fruchterman_reingold validates its arguments", {
  e <- rbind(c(1, 2), c(2, 3))
  broken <- network_object(3, e)
  broken$mel[[1]]$inl <- NULL
  cases <- list(
    list(call = quote(layout_fruchterman_reingold(rbind(e, c(3, 2), c(1, 2)))),
         msg = "'network' lists a tie twice."),
    list(call = quote(layout_fruchterman_reingold(e, passes = -1)),
         msg = "'passes' must be a non-negative whole number, not -1."),
    list(call = quote(layout_fruchterman_reingold(e, area = 0)),
         msg = "'area' must be positive, not 0."),
    list(call = quote(layout_fruchterman_reingold(e, max_step = -2)),
         msg = "'max_step' must be non-negative, not -2."),
    list(call = quote(layout_fruchterman_reingold(e, cooling = NA)),
         msg = "'cooling' must be a single finite number, not NA."),
    list(call = quote(layout_fruchterman_reingold(e, repulsion = Inf)),
         msg = "'repulsion' must be a single finite number, not Inf."),
    list(call = quote(layout_fruchterman_reingold(e, coords = matrix(0, 2, 2))),
         msg = "'coords' must be a 3 x 2 numeric matrix, not a matrix of length 4."),
    list(call = quote(layout_fruchterman_reingold(e, coords = matrix(NA_real_, 3, 2))),
         msg = "'coords' must not contain NA, NaN or infinite values."),
    list(call = quote(layout_fruchterman_reingold(list(a = 1))),
         msg = paste("'network' must be an edge list, an adjacency matrix, an igraph graph",
                     "or a network object, not a list.")),
    list(call = quote(layout_fruchterman_reingold(network_object(3, e), n_nodes = 4)),
         msg = "'n_nodes' must equal the network object's size 3, not 4."),
    list(call = quote(layout_fruchterman_reingold(broken)),
         msg = "'network' is not a valid network object (edge 1 has no \"inl\" vertex ids)."))
  for (case in cases)
    expect_error(eval(case$call), paste0("layout_fruchterman_reingold(): ", case$msg),
                 fixed = TRUE)
})

test_that("the layout entry points are registered with their argument counts", {
  routines <- getDLLRegisteredRoutines("korvane")
  expect_identical(routines$.C$network_layout_kamadakawai_R$numParameters, 10L)
  expect_identical(routines$.C$network_layout_fruchtermanreingold_R$numParameters, 9L)
  expect_identical(routines$.Call$network_layout_fg_R$numParameters, 4L)
  expect_identical(routines$.Call$network_layout_fr_edges_R$numParameters, 4L)
  for (name in c("network_layout_kamadakawai_R", "network_layout_fruchtermanreingold_R",
                 "network_layout_fg_R", "network_layout_fr_edges_R", "isAdjacent",
                 "getListElement"))
    expect_true(is.loaded(name, PACKAGE = "korvane"))
})
