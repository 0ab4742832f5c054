test_that("allocators zero-fill and the arithmetic keeps its accumulate rules", {
  r <- native("kvt_matrix_basics")
  expect_identical(r[[1]], matrix(0, 2, 3))
  expect_identical(r[[2]], integer(4))
  expect_identical(r[[3]], matrix(c(2, 1, 1, 2), 2))
  expect_identical(r[[4]], t(matrix(c(0, 10, 1, 11, 2, 12), 2)))
  expect_identical(r[[5]], matrix(c(0, 10, 1, 11, 2, 12), 2))
  expect_identical(r[[6]], c(1, 2, 3, 4, 5))
  expect_identical(r[[7]], c(1, 2, 9))
  expect_identical(r[[8]], c(9, 1, 2))
  expect_identical(r[[9]], 9)
  expect_true(is.nan(r[[10]]))
  A <- matrix(c(1, 2, 3, 4, 5, 6), 2)
  expect_identical(native("kvt_vector_times_matrix", c(1, 1), A, c(10, 0, 0)),
                   c(10, 0, 0) + c(1, 1) %*% A |> as.vector())
})

test_that("qr_solve and inverse solve square systems through LINPACK", {
  A <- matrix(c(4, 1, 2, 3, 5, 1, 0, 2, 6), 3)
  expect_equal(native("kvt_qr_solve", A, diag(3)), solve(A), tolerance = 1e-12)
  expect_equal(native("kvt_qr_solve", A, A), diag(3), tolerance = 1e-12)
  expect_identical(native("kvt_qr_solve", matrix(4), matrix(2)), matrix(0.5))
  inv <- native("kvt_inverse", diag(c(2, 4)))
  expect_identical(inv[[1]], 0L)
  expect_identical(inv[[2]], diag(c(0.5, 0.25)))
})

test_that("inverse reports a rank-deficient or non-finite matrix", {
  expect_identical(native("kvt_inverse", matrix(c(1, 2, 2, 4), 2))[[1]], 1L)
  expect_identical(native("kvt_inverse", matrix(c(1, NaN, 0, 1), 2))[[1]], 1L)
})

test_that("sym_eigen returns eigenvalues largest first with matching vectors", {
  e <- native("kvt_sym_eigen", matrix(c(2, 1, 1, 2), 2))
  expect_identical(e[[1]], 0L)
  expect_equal(e[[2]], c(3, 1), tolerance = 1e-14)
  expect_equal(abs(e[[3]]), matrix(1 / sqrt(2), 2, 2), tolerance = 1e-14)
  expect_equal(e[[3]][1, 2] * e[[3]][2, 2], -0.5, tolerance = 1e-14)
  e <- native("kvt_sym_eigen", diag(c(1, 3)))
  expect_equal(e[[2]], c(3, 1))
  expect_equal(abs(e[[3]]), matrix(c(0, 1, 1, 0), 2))
})
