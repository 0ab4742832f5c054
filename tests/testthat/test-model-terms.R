# The model term registry, the latentcov change statistic and the degree bounds.

model_init <- function(options, fnames, sonames, inputs, distance = 0L)
  native("kvt_model_init", as.integer(options), fnames, sonames, as.double(inputs),
         as.integer(distance))
init_output <- function(...) {
  out <- capture.output(r <- model_init(...))
  list(result = r, printed = out)
}

test_that("R_FindSymbol finds d_latentcov in this package", {
  expect_true(native("kvt_find_latentcov", "d_latentcov", "korvane"))
  expect_true(is.loaded("d_latentcov", PACKAGE = "korvane"))
})

test_that("a description is parsed into term records and the input blocks are walked", {
  r <- model_init(1, "latentcov", "korvane", c(0, 3, 5, 2, 11, 12, 13, 14))
  expect_identical(r$built, 1L)
  expect_identical(r$n_param, 3L)
  expect_identical(r$change_statistics, c(0, 0, 0))
  t1 <- r$terms[[1]]
  expect_identical(t1[c("latentcov", "n_stats", "n_inputs", "input_data", "attr_data")],
                   list(latentcov = TRUE, n_stats = 3L, n_inputs = 5L, input_data = 3L,
                        attr_data = 3L))
  # Leading and repeated blanks, extra names beyond n_options, offsets, n_inputs 0.
  r <- model_init(3, "  latentcov   latentcov latentcov extra", " korvane  korvane korvane x",
                  c(0, 3, 5, 2, 11, 12, 13, 14,  1, 1, 0,  2, 2, 2, 7, 8), distance = 1L)
  expect_identical(r$built, 1L)
  expect_identical(r$n_param, 7L)
  expect_identical(r$change_statistics, numeric(7))
  expect_identical(vapply(r$terms, `[[`, 0L, "n_inputs"), c(5L, 0L, 2L))
  expect_identical(vapply(r$terms, `[[`, 0L, "input_data"), c(3L, NA, 14L))
  expect_identical(vapply(r$terms, `[[`, 0L, "attr_data"), c(3L, 12L, 16L))
  expect_identical(r$terms[[2]]$stat_buf, 0)
  expect_true(native("kvt_model_destroy"))
  expect_true(native("kvt_model_destroy"))
  r <- model_init(0, "", "", numeric())
  expect_identical(c(r$built, r$n_param), c(1L, 0L))
  expect_identical(model_init(0, "", "", numeric(), distance = 1L)$n_param, 1L)
  expect_true(native("kvt_model_destroy"))
})

test_that("description errors print their fixed messages and return 0", {
  cases <- list(
    list(2, "latentcov", "korvane korvane", "Error in ModelInitialize:  Too few options named."),
    list(2, "nosuchterm ", "korvane korvane",
         paste("Error in ModelInitialize: could not find function d_nosuchterm in namespace",
               "for package korvane.")),
    list(2, "latentcov ", "korvane korvane", "Error in ModelInitialize:  Too few options named."),
    list(2, "latentcov latentcov", "korvane", "Error in ModelInitialize:  Too few options named."),
    list(1, "latentcov", "nosuchpackage",
         paste("Error in ModelInitialize: could not find function d_latentcov in namespace",
               "for package nosuchpackage.")),
    list(1, "latentcov", "korvane",
         "Error in ModelInitialize:  Option latentcov cannot return 0                statistics.",
         c(0, 0, 0)),
    list(1, "latentcov", "korvane",
         "Error in ModelInitialize:  Option latentcov cannot return -2                statistics.",
         c(0, -2.5, 0)),
    list(1, "   ", "korvane", "Error in ModelInitialize:  Too few options named."))
  for (case in cases) {
    inputs <- if (length(case) > 4) case[[5]] else c(0, 3, 0, 0, 3, 0)
    r <- init_output(case[[1]], case[[2]], case[[3]], inputs)
    expect_identical(r$result$built, 0L)
    expect_identical(r$printed, case[[4]])
    # A failed build leaves nothing behind for the destroyer to release twice.
    expect_true(native("kvt_model_destroy"))
  }
  # With a blank after the single name, term 0 is looked up before the shortage shows.
  r <- init_output(2, "nosuch ", "korvane korvane", c(0, 1, 0))
  expect_match(r$printed, "could not find function d_nosuch", fixed = TRUE)
  r <- init_output(2, "nosuch", "korvane korvane", c(0, 1, 0))
  expect_match(r$printed, "Too few options named", fixed = TRUE)
  r <- init_output(1, "latentcov", "korvane", c(0, 3, -1))
  expect_identical(r$printed, "Error in ModelInitialize:  Option latentcov cannot take -1 inputs.")
  native("kvt_model_destroy")
})

latentcov <- function(edges, n, toggles, covariate, directed = TRUE, n_stats = 3L,
                      inputs = c(nrow(covariate), as.double(t(covariate)))) {
  edges <- matrix(as.double(edges), ncol = 2)
  native("kvt_latentcov", edges, as.integer(n), as.integer(directed),
         as.integer(toggles[, 1]), as.integer(toggles[, 2]), as.double(inputs),
         as.integer(n_stats))
}
pairs <- function(...) matrix(c(...), ncol = 2, byrow = TRUE)

test_that("d_latentcov follows its table of changes and restores the network", {
  cov <- matrix(c(0, 0.5, 0.25, 2, 0, 4, 8, 16, 0), 3, byrow = TRUE)
  cases <- list(
    # edges, toggles, expected changes
    list(NULL, pairs(1, 2), c(0, 0, 0.5)),
    list(pairs(1, 2), pairs(2, 1), c(2, 0, -2)),
    list(pairs(1, 2), pairs(1, 2), c(0, 0, -0.5)),
    list(pairs(1, 2, 2, 1), pairs(1, 2), c(-0.5, 0.5, 0)),
    list(pairs(1, 2, 2, 1), pairs(2, 1), c(-2, 0, 2)),
    list(pairs(3, 1), pairs(3, 1), c(0, -8, 0)),
    list(pairs(3, 1), pairs(1, 3), c(0.25, -0.25, 0)),
    list(pairs(2, 3), pairs(1, 2, 1, 2), c(0, 0, 0)),
    list(pairs(2, 3), pairs(1, 3, 2, 3, 3, 2, 1, 3), c(0, 16, 0.25 - 4 - 0.25)))
  for (case in cases) {
    edges <- if (is.null(case[[1]])) matrix(numeric(), 0, 2) else case[[1]]
    r <- latentcov(edges, 3, case[[2]], cov)
    expect_identical(r$stats, c(case[[3]], -99))
    expect_true(r$unchanged)
  }
  ones <- matrix(1, 2, 2)
  r <- latentcov(matrix(numeric(), 0, 2), 2, pairs(1, 2, 2, 1), ones)
  expect_identical(r$stats[1:3], c(1, 0, 0))
  r <- latentcov(matrix(numeric(), 0, 2), 2, matrix(integer(), 0, 2), ones)
  expect_identical(r$stats[1:3], c(0, 0, 0))
  # Undirected, toggles given as h < t: only the third sum moves.
  r <- latentcov(pairs(2, 1), 3, pairs(1, 2, 1, 3), cov, directed = FALSE)
  expect_identical(r$stats[1:3], c(0, 0, -0.5 + 0.25))
  expect_true(r$unchanged)
})

test_that("d_latentcov reports a wrong declaration or dimension instead of trusting it", {
  cov <- matrix(1, 2, 2)
  r <- latentcov(matrix(numeric(), 0, 2), 3, pairs(1, 2), cov, n_stats = 2L)
  expect_identical(r$stats, c(NaN, NaN, -99, -99))
  r <- latentcov(matrix(numeric(), 0, 2), 3, pairs(1, 2), cov, n_stats = 5L)
  expect_identical(r$stats, c(rep(NaN, 5), -99))
  r <- latentcov(pairs(1, 2), 3, pairs(1, 2, 1, 3), cov)
  expect_identical(r$stats, c(NaN, NaN, NaN, -99))
  expect_true(r$unchanged)
  r <- latentcov(matrix(numeric(), 0, 2), 2, pairs(1, 2), cov, inputs = c(2, 1, 1, 1))
  expect_identical(r$stats, c(NaN, NaN, NaN, -99))
})

bounds <- function(edges, n, tables, exact, L)
  native("kvt_degree_bounds", matrix(as.double(edges), ncol = 2), as.integer(n),
         lapply(tables, as.integer), as.integer(exact), as.integer(L))

test_that("degree bounds copy whole classes or fix the current degrees", {
  tables <- lapply(1:5, function(k) k * 100L + 0:9)
  r <- bounds(pairs(2, 1, 2, 3, 2, 4, 3, 2), 4, tables, 1, 10)
  expect_identical(c(r$flag, r$attrcount), c(1L, 1L))
  expect_identical(r$minout[1:4], c(0L, 3L, 1L, 0L))
  expect_identical(r$maxout[1:4], c(0L, 3L, 1L, 0L))
  expect_identical(r$minin[1:4], c(1L, 1L, 1L, 1L))
  expect_identical(r$attribs, integer(10))
  r <- bounds(pairs(1, 2), 4, tables, 0, 10)
  expect_identical(c(r$flag, r$attrcount), c(1L, 2L))
  expect_identical(r$maxout, c(200:207, 0L, 0L))
  expect_identical(r$minin, c(500:507, 0L, 0L))
  expect_identical(r$attribs[1:8], 100:107)
  r <- bounds(pairs(1, 2), 4, tables, 0, 3)
  expect_identical(c(r$flag, r$attrcount), c(0L, 0L))
  expect_identical(r$maxin, integer(3))
  # No nodes: no classes, no division by zero.
  r <- bounds(matrix(numeric(), 0, 2), 0, tables, 0, 10)
  expect_identical(c(r$flag, r$attrcount), c(0L, 0L))
  # Exact bounds need a table entry per node.
  out <- capture.output(r <- bounds(pairs(1, 2), 4, tables, 1, 3))
  expect_identical(r$flag, 0L)
  expect_match(out, "exact bounds need", fixed = TRUE)
})
