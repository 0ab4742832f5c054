# Peak memory of a fit with one dyad covariate of a node attribute at n = 3000: given
# as dyad_same() / dyad_gap() (the block filled natively) against the same covariate
# built in R with outer() and passed as a matrix. Each case runs in a fresh R process
# and reports its peak resident size above the start (VmHWM), in MB and in n x n
# double blocks (about 69 MB). "blocks" stops at the vector the node-wise sampler is
# handed; "nodewise" and "joint" run one iteration of one chain, whose own tables (and
# .C's copy of its arguments) are the same in every case, so the differences are the
# covariate's.
# Run: R_LIBS=.lib Rscript bench/dyad_covariates.R
n <- 3000L
setup <- paste("set.seed(1); g <- sample(3L, n, TRUE); x <- rnorm(n)",
               "edges <- cbind(1:(n - 1), 2:n); z <- matrix(rnorm(2 * n), n)",
               "fit <- function(covariates, sampler) if (sampler == 'blocks')",
               "  korvane:::covariate_blocks(korvane:::check_covariates(covariates, n, 'fit'),",
               "                             n, FALSE, row_major = FALSE) else",
               "  lpm_mcmc(edges, n, iterations = 1, burnin = 0, thin = 1, z_init = z,",
               "           covariates = covariates, sampler = sampler)",
               sep = "\n")
cases <- list(
  list(covariate = "same", built = "dyad_same()", code = "f <- fit(dyad_same(g), '%s')"),
  list(covariate = "same", built = "outer() in R",
       code = "m <- outer(g, g, '==') + 0; f <- fit(m, '%s')"),
  list(covariate = "gap", built = "dyad_gap()", code = "f <- fit(dyad_gap(x), '%s')"),
  list(covariate = "gap", built = "outer() in R",
       code = "m <- abs(outer(x, x, '-')); f <- fit(m, '%s')"))
peak_script <- function(code) sprintf(paste(
  "suppressPackageStartupMessages(library(korvane)); n <- %dL",
  "options(korvane.chains = 1)", setup,
  "hwm <- function() as.numeric(gsub('[^0-9]', '', grep('VmHWM', readLines('/proc/self/status'), value = TRUE))) * 1024",
  "start <- hwm(); %s; cat(hwm() - start)", sep = "\n"), n, code)
rscript <- file.path(R.home("bin"), "Rscript")
block <- 8 * as.double(n) * n
rows <- list()
for (sampler in c("blocks", "nodewise", "joint")) for (case in cases) {
  file <- tempfile(fileext = ".R")
  writeLines(peak_script(sprintf(case$code, sampler)), file)
  peak <- as.numeric(system2(rscript, file, stdout = TRUE))
  rows[[length(rows) + 1L]] <- data.frame(sampler = sampler, covariate = case$covariate,
                                          built = case$built, peak_MB = round(peak / 2^20),
                                          peak_blocks = round(peak / block, 2))
}
table <- do.call(rbind, rows)
cat(sprintf("n = %d nodes; one n x n block of doubles = %.0f MB\n", n, block / 2^20))
print(table, row.names = FALSE)
native <- table$built != "outer() in R"
cat(sprintf("outer() in R over the native fill: %s\n", paste(sprintf("%s %s %.2fx",
    table$sampler[native], table$covariate[native],
    table$peak_MB[!native] / table$peak_MB[native]), collapse = ", ")))

# Time to form the n x n matrix: the native fill (as.matrix() of the constructor) on
# 1 and 4 threads against outer() in R, best of 5.
suppressPackageStartupMessages(library(korvane))
set.seed(1)
g <- sample(3L, n, TRUE)
x <- rnorm(n)
best <- function(expr) {
  expr <- substitute(expr)
  min(vapply(1:5, function(r) system.time(eval(expr))[["elapsed"]], 0))
}
fills <- rbind(
  same = c(native_1 = korvane:::with_threads(1, best(as.matrix(dyad_same(g)))),
           native_4 = korvane:::with_threads(4, best(as.matrix(dyad_same(g)))),
           outer = best(outer(g, g, "==") + 0)),
  gap = c(native_1 = korvane:::with_threads(1, best(as.matrix(dyad_gap(x)))),
          native_4 = korvane:::with_threads(4, best(as.matrix(dyad_gap(x)))),
          outer = best(abs(outer(x, x, "-")))))
cat("\nSeconds to form the n x n matrix (best of 5):\n")
print(cbind(fills, outer_over_native_1 = round(fills[, "outer"] / fills[, "native_1"], 2)))
