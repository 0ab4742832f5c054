# Effective samples per second of lpm_mcmc() (node-wise engine, one chain, one thread)
# for the intercept and the mean pairwise distance, this build against the previous
# one (main at ef092d5, installed into another library: NODEWISE_PREVIOUS_LIB, by
# default .lib-prev; this build from NODEWISE_THIS_LIB, by default .lib), on networks
# simulated with logit P(tie) = 0.9 - |z_i - z_j|, positions N(0, 9 (n / 100) I): mean
# degree about 9 at every n. Each fit runs in its own R process
# (bench/helpers/nodewise_ess_run.R); the builds alternate per size.
# Target: 3 times the previous build on both at n = 2000.
# Run from the package root: R_LIBS=.lib Rscript bench/nodewise.R   (about 15 minutes)
# Install the previous build with
#   git archive ef092d5 | tar -x -C /tmp/prev && R CMD INSTALL --library=.lib-prev /tmp/prev
load_line <- function() paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
cat(sprintf("cores: %d, load average at start: %s\n", parallel::detectCores(), load_line()))
libs <- c(this = normalizePath(Sys.getenv("NODEWISE_THIS_LIB", ".lib")),
          previous = normalizePath(Sys.getenv("NODEWISE_PREVIOUS_LIB", ".lib-prev")))
plans <- list(list(n = 200, iterations = 10000, burnin = 5000, thin = 5),
              list(n = 800, iterations = 3000, burnin = 1500, thin = 3),
              list(n = 2000, iterations = 800, burnin = 400, thin = 1))
ess <- function(x) unname(coda::effectiveSize(x))
rows <- list()
for (plan in plans) {
  for (build in names(libs)) {
    file <- tempfile(fileext = ".rds")
    status <- system2(file.path(R.home("bin"), "Rscript"),
                      c("bench/helpers/nodewise_ess_run.R", plan$n, plan$iterations,
                        plan$burnin, plan$thin, file),
                      env = sprintf("R_LIBS=%s", paste(c(libs[[build]], .libPaths()),
                                                       collapse = ":")))
    if (status != 0) stop("the run of ", build, " at n = ", plan$n, " failed")
    r <- readRDS(file)
    rows[[length(rows) + 1]] <- data.frame(
      n = plan$n, build = build, mean_degree = 2 * r$ties / plan$n,
      iterations = plan$iterations, seconds = r$seconds,
      intercept_ess = ess(r$intercept), distance_ess = ess(r$mean_distance),
      intercept_per_s = ess(r$intercept) / r$seconds,
      distance_per_s = ess(r$mean_distance) / r$seconds)
  }
}
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)
cat("\nthis build / previous build, ESS per second (target at n = 2000: >= 3 on both)\n")
for (n in unique(table$n)) {
  a <- table[table$n == n & table$build == "this", ]
  b <- table[table$n == n & table$build == "previous", ]
  cat(sprintf("  n = %4d: intercept %.2f, mean distance %.2f, seconds per iteration %.2f\n",
              n, a$intercept_per_s / b$intercept_per_s, a$distance_per_s / b$distance_per_s,
              (a$seconds / a$iterations) / (b$seconds / b$iterations)))
}
cat(sprintf("load average at end: %s\n", load_line()))
