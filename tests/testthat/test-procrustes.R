z_ref <- matrix(c(2, 0, -2, 0, 0.5, 1, 0, -1.5), 4)
rotate <- function(z, angle) z %*% matrix(c(cos(angle), sin(angle), -sin(angle), cos(angle)), 2)
shift <- function(z, by) sweep(z, 2L, by, "+")

# Both forms, the second on dirty caller storage reused for a second call, must agree.
align <- function(z, ref) {
  a <- native("kvt_procrustes", z, ref, 1L)
  b <- native("kvt_procrustes", z, ref, 2L)
  expect_identical(a, b)
  setNames(a, c("status", "out", "z"))
}

test_that("alignment undoes rotations, shifts and mirror images", {
  off_origin <- shift(z_ref, c(3, 5))
  mirror <- z_ref
  mirror[, 1] <- -mirror[, 1]
  cases <- list(
    rotated_and_shifted = list(z = shift(rotate(z_ref, 0.3), c(4, -1)), ref = z_ref),
    shift_off_origin = list(z = shift(off_origin, c(-1, 2)), ref = off_origin),
    mirror = list(z = mirror, ref = z_ref),
    identity = list(z = z_ref, ref = z_ref))
  for (name in names(cases)) {
    r <- align(cases[[name]]$z, cases[[name]]$ref)
    expect_identical(r$status, 0L, label = name)
    expect_equal(r$out, cases[[name]]$ref, tolerance = 1e-12, label = name)
  }
})

test_that("the rotation is about the origin, not the common centroid", {
  ref <- shift(z_ref, c(3, 5))
  z <- rotate(ref, 0.3)
  r <- align(z, ref)
  expect_identical(r$status, 0L)
  expect_gt(max(abs(r$out - ref)), 0.1)
  expect_equal(as.matrix(dist(r$out)), as.matrix(dist(z)), tolerance = 1e-12)
  expect_identical(procrustes_align(z, ref), r$out)
})

test_that("Z is translated in place onto the reference's centroid", {
  z <- shift(rotate(z_ref, 1.1), c(-7, 2.5)) * 1.5
  r <- align(z, shift(z_ref, c(1, 1)))
  expect_equal(r$z, sweep(z, 2L, colMeans(z) - c(1, 1)), tolerance = 1e-12)
})

test_that("a singular cross-product leaves out unwritten and Z only translated", {
  on_a_line <- cbind(c(-1.5, -0.5, 0.5, 1.5), c(-3, -1, 1, 3))
  flat_ref <- cbind(c(2, 0, -2, 0), 0)
  cases <- list(collinear = list(z = on_a_line, ref = z_ref),
                flat_reference = list(z = z_ref, ref = flat_ref),
                more_dims_than_nodes = list(z = matrix(c(1, 2, 3), 1), ref = matrix(0, 1, 3)))
  for (name in names(cases)) {
    z <- cases[[name]]$z
    ref <- cases[[name]]$ref
    r <- align(z, ref)
    expect_identical(r$status, 1L, label = name)
    expect_identical(r$out, matrix(7, nrow(z), ncol(z)), label = name)
    expect_equal(r$z, sweep(z, 2L, colMeans(z) - colMeans(ref)), tolerance = 1e-12,
                 label = name)
  }
})

test_that("procrustes_align() validates its arguments", {
  expect_error(procrustes_align(z_ref[, 1, drop = FALSE], z_ref),
               paste("procrustes_align(): 'z' must be a 4 x 2 numeric matrix like 'z_ref',",
                     "not a matrix of length 4."),
               fixed = TRUE)
  expect_error(procrustes_align(z_ref, "a"),
               paste("procrustes_align(): 'z_ref' must be a numeric matrix with at least one row",
                     "and column, not \"a\"."),
               fixed = TRUE)
  expect_error(procrustes_align(replace(z_ref, 1, NA), z_ref),
               "procrustes_align(): 'z' must not contain NA, NaN or infinite values.", fixed = TRUE)
  expect_error(procrustes_align(cbind(1:4, 2 * (1:4)), z_ref),
               paste("procrustes_align(): 'z' and 'z_ref' have a singular cross-product, so no",
                     "unique rotation exists."),
               fixed = TRUE)
})

test_that("procrustes_align aligns configurations near 1e160 and 1e-160 as at unit scale", {
  z <- shift(rotate(z_ref, 0.3), c(4, -1))
  unit <- procrustes_align(z, z_ref)
  for (scale in c(1e160, 1e-160, 2^500)) {
    out <- procrustes_align(z * scale, z_ref * scale)
    expect_equal(out / scale, unit, tolerance = 1e-12, label = format(scale))
  }
  # The retry scales both by one power of two, exactly: its bits are those of the
  # alignment of the configurations brought to a largest entry in [1, 2).
  e <- floor(log2(max(abs(c(z, z_ref)))))
  expect_identical(procrustes_align(z * 2^-540, z_ref * 2^-540),
                   procrustes_align(z * 2^-e, z_ref * 2^-e) * 2^(e - 540))
  # A configuration that is singular at any scale is still refused.
  line <- cbind(1:4, 0) * 1e160
  expect_error(procrustes_align(line, line), "singular cross-product")
})
