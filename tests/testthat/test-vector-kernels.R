# The engine's exp, log and softplus kernels: within 2 ulp of libm over the ranges
# the dyad loops see (softplus, whose e + 1 rounds at the scale of 1, in ulps of
# max(1, value)), and the same bits on the vector paths (eight lanes where the
# processor has them, and four) and the scalar one. 10^7 random arguments in all.

test_that("the kernels stay within 2 ulp of libm and agree bit for bit", {
  ranges <- data.frame(
    fn = c(rep("exp", 6), rep("log", 4), "softplus"),
    low = c(-745, -708, -40, -1, 1, 40, 1, 2, 1e6, 1e-300, -50),
    high = c(-708, -40, -1, 1, 40, 709.7, 2, 1e6, 1e300, 1, 30),
    log_scale = c(rep(FALSE, 6), FALSE, TRUE, TRUE, TRUE, FALSE),
    count = c(rep(1e6, 6), rep(7.5e5, 4), 1e6))
  stopifnot(sum(ranges$count) == 1e7)
  for (k in seq_len(nrow(ranges))) {
    r <- ranges[k, ]
    res <- native("kvt_kernel_accuracy", r$fn, r$low, r$high, r$count, r$log_scale, k)
    label <- sprintf("%s on [%g, %g]", r$fn, r$low, r$high)
    if (res[4] == 1)
      expect(res[1] <= 2, sprintf("%s: vector kernel %g ulp from libm at %.17g", label,
                                  res[1], res[5]))
    expect(res[2] <= 2, sprintf("%s: scalar kernel %g ulp from libm", label, res[2]))
    expect(res[3] == 0, sprintf("%s: the kernels differ on %g arguments", label, res[3]))
  }
})

test_that("special arguments give libm's values on both paths", {
  specials <- list(
    exp = c(-Inf, -1000, -746, -745.2, 0, -0, 1e-300, 709.78, 710, 1000, Inf, NaN),
    log = c(0, -0, -1, -Inf, Inf, NaN, 5e-324, 2.2e-308, 1, 1 + 2^-52, 1 - 2^-53,
            .Machine$double.xmax),
    softplus = c(-Inf, -800, 0, 36, 709, 710, 1e300, Inf, NaN))
  for (fn in names(specials)) {
    x <- specials[[fn]]
    res <- native("kvt_kernel_specials", fn, x)
    reference <- switch(fn, exp = exp(x), log = suppressWarnings(log(x)),
                        softplus = ifelse(is.infinite(exp(x)), x, log(exp(x) + 1)))
    expect_identical(res[[1]], res[[2]], label = paste(fn, "vector vs scalar"))
    expect_identical(res[[3]], res[[2]], label = paste(fn, "four-lane vector vs scalar"))
    expect_equal(res[[2]], reference, tolerance = 4 * .Machine$double.eps,
                 label = paste(fn, "scalar"))
  }
})
