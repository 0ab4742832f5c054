# Dirichlet draws with shapes so small that every gamma variate can underflow to 0:
# those draws are redrawn on the log scale. Checks the mean of the first component and
# the chance that it carries most of the mass against their exact values under its
# Beta(a_1, sum(a) - a_1) marginal, with a fixed seed; the last shapes never underflow
# and show the plain draws. Run by hand: Rscript validation/dirichlet_small_shapes.R.
library(korvane)
set.seed(20261222)
draws <- 2e5
cases <- list(c(1e-3, 1e-3), c(1e-3, 3e-3), c(2e-3, 1e-3, 1e-3), c(0.5, 1.5))
rows <- lapply(cases, function(alpha) {
  x <- rdirichlet(draws, alpha)
  exact_mean <- alpha[1] / sum(alpha)
  exact_half <- stats::pbeta(0.5, alpha[1], sum(alpha) - alpha[1], lower.tail = FALSE)
  data.frame(alpha = paste(format(alpha), collapse = ", "),
             nan_rows = sum(!is.finite(rowSums(x))),
             mean_x1 = mean(x[, 1]), exact_mean = exact_mean,
             se_mean = sqrt(exact_mean * (1 - exact_mean) / draws),
             p_half = mean(x[, 1] > 0.5), exact_p_half = exact_half)
})
table <- do.call(rbind, rows)
print(table, digits = 4, row.names = FALSE)
ok <- with(table, nan_rows == 0 & abs(mean_x1 - exact_mean) < 4 * se_mean &
             abs(p_half - exact_p_half) < 4 * sqrt(exact_p_half * (1 - exact_p_half) / draws))
cat(if (all(ok)) "all within 4 standard errors\n" else "OUTSIDE 4 standard errors\n")
