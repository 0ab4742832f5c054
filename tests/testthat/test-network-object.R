test_that("getListElement finds the first element of an exact name, else NULL", {
  x <- list(a = 1, b = 2, a = 3, B = 4)
  expect_identical(native("kvt_get_list_element", x, "a"), 1)
  expect_identical(native("kvt_get_list_element", x, "B"), 4)
  expect_null(native("kvt_get_list_element", x, "A"))
  expect_null(native("kvt_get_list_element", x, "ab"))
  expect_null(native("kvt_get_list_element", list(1, 2), "a"))
  expect_null(native("kvt_get_list_element", c(a = 1), "a"))
  net <- network_object(3)
  expect_identical(native("kvt_network_attribute", net, "n"), 3)
  expect_null(native("kvt_network_attribute", net, "loops"))
})

test_that("networkSize and isDirected coerce the first element of the attribute", {
  size_of <- function(n) native("kvt_network_size", list(gal = list(n = n)))
  expect_identical(size_of(3), 3L)
  expect_identical(size_of(c(4.9, 1)), 4L)
  expect_identical(size_of("7"), 7L)
  directed_of <- function(d) native("kvt_is_directed", list(gal = list(directed = d)))
  expect_identical(directed_of(TRUE), 1L)
  expect_identical(directed_of(c(FALSE, TRUE)), 0L)
  expect_identical(directed_of(2), 1L)
  expect_identical(directed_of(NA), NA_integer_)
  expect_error(size_of(integer(0)),
               "networkSize(): the network object's \"gal\" has no \"n\" value", fixed = TRUE)
})

test_that("isAdjacent follows direction and the missing-edge rule", {
  adjacent <- function(net, uv, ignore = 0L)
    native("kvt_is_adjacent", net, matrix(as.integer(uv), ncol = 2), as.integer(ignore))
  pairs <- rbind(c(1, 2), c(2, 1), c(1, 3), c(3, 1), c(3, 2))
  cases <- list(
    list(edges = rbind(c(1, 2)), directed = TRUE, missing = FALSE, want = c(1, 0, 0, 0, 0)),
    list(edges = rbind(c(1, 2)), directed = FALSE, missing = FALSE, want = c(1, 1, 0, 0, 0)),
    list(edges = rbind(c(1, 2)), directed = NA, missing = FALSE, want = c(1, 0, 0, 0, 0)),
    list(edges = rbind(c(1, 2)), directed = TRUE, missing = TRUE, want = c(NA, 0, 0, 0, 0)),
    list(edges = rbind(c(1, 2)), directed = FALSE, missing = TRUE, want = c(NA, NA, 0, 0, 0)),
    list(edges = rbind(c(1, 2), c(1, 2)), directed = TRUE, missing = c(TRUE, FALSE),
         want = c(1, 0, 0, 0, 0)),
    list(edges = rbind(c(1, 2), c(1, 2)), directed = FALSE, missing = c(FALSE, TRUE),
         want = c(1, 1, 0, 0, 0)),
    list(edges = rbind(c(2, 1), c(1, 2)), directed = FALSE, missing = c(TRUE, FALSE),
         want = c(1, 1, 0, 0, 0)))
  for (case in cases) {
    net <- network_object(3, case$edges, case$directed, case$missing)
    expect_identical(adjacent(net, pairs), as.integer(case$want))
    expect_identical(adjacent(net, pairs, ignore = 1L), as.integer(!is.na(case$want) & case$want))
  }
  # An integer missing flag is read as it is: non-zero marks the edge missing.
  net <- network_object(2, rbind(c(1, 2)), TRUE)
  net$mel[[1]]$atl$na <- 5L
  expect_identical(adjacent(net, rbind(c(1, 2))), NA_integer_)
})

test_that("a vertex with 100000 edges does not overflow the protection stack", {
  m <- 100000
  net <- network_object(3, matrix(rep(c(1L, 2L), each = m), m), FALSE, rep(TRUE, m))
  # Double-typed end lists force a real coercion (an allocation) for every edge.
  net$mel <- lapply(net$mel, function(r) { r$inl <- as.double(r$inl); r })
  pairs <- matrix(c(1L, 2L, 1L, 3L, 2L, 1L), ncol = 2, byrow = TRUE)
  expect_identical(native("kvt_is_adjacent", net, pairs, 0L), c(NA, 0L, NA))
})

test_that("isAdjacent stops with a clear error on a malformed object", {
  net <- network_object(3, rbind(c(1, 2), c(2, 3)))
  adjacent <- function(x, u = 1L) native("kvt_is_adjacent", x, matrix(c(u, 2L), 1), 0L)
  bad_id <- net; bad_id$oel[[1]] <- 9L
  no_flag <- net; no_flag$mel[[1]]$atl <- list()
  no_ends <- net; no_ends$mel[[1]]$inl <- NULL
  deleted <- net; deleted$mel[1] <- list(NULL)
  cases <- list(
    list(x = net, u = 4L, msg = "vertex 4 is outside the network's \"oel\" (3 vertices)"),
    list(x = net[c("gal", "oel", "iel")], msg = "the network object has no list \"mel\""),
    list(x = bad_id, msg = "edge id 9 of vertex 1 is outside the network's \"mel\" (2 edges)"),
    list(x = no_flag, msg = "edge 1 has no logical \"atl\" -> \"na\" flag"),
    list(x = no_ends, msg = "edge 1 has no \"inl\" vertex ids"),
    list(x = deleted, msg = "edge 1 of vertex 1 has no edge record in the network's \"mel\""),
    list(x = 1:3, msg = "the network object must be a list"))
  for (case in cases)
    expect_error(adjacent(case$x, if (is.null(case$u)) 1L else case$u),
                 paste0("isAdjacent(): ", case$msg), fixed = TRUE)
})
