# Peak memory of the calls whose result or input is an n x n block, as a multiple of
# that block: geodesic_distances() (integer or double result) and the latent position
# sampler's intercept (n x n doubles the array convention needs). Each case runs in a
# fresh R process and reports its peak resident size above the start (VmHWM).
# Run: R_LIBS=.lib Rscript bench/memory.R
n <- 5000L
cases <- c(
  geodesic_integer = "d <- geodesic_distances(cbind(1:(n - 1), 2:n), n)",
  geodesic_double = "d <- geodesic_distances(cbind(1:(n - 1), 2:n), n, unreachable = 'Inf')",
  lpm_intercept = paste("set.seed(1); f <- lpm_mcmc(cbind(1:(n - 1), 2:n), n, iterations = 1,",
                        "burnin = 0, thin = 1, z_init = matrix(rnorm(2 * n), n))"))
block_bytes <- c(geodesic_integer = 4, geodesic_double = 8, lpm_intercept = 8) * n * n
peak_script <- function(code) sprintf(paste(
  "suppressPackageStartupMessages(library(korvane)); n <- %dL",
  "options(korvane.chains = 1)",
  "hwm <- function() as.numeric(gsub('[^0-9]', '', grep('VmHWM', readLines('/proc/self/status'), value = TRUE))) * 1024",
  "start <- hwm(); %s; cat(hwm() - start)", sep = "\n"), n, code)
rscript <- file.path(R.home("bin"), "Rscript")
rows <- lapply(names(cases), function(name) {
  file <- tempfile(fileext = ".R")
  writeLines(peak_script(cases[[name]]), file)
  peak <- as.numeric(system2(rscript, file, stdout = TRUE))
  data.frame(case = name, block_MB = round(block_bytes[[name]] / 2^20),
             peak_MB = round(peak / 2^20), peak_per_block = round(peak / block_bytes[[name]], 2))
})
cat(sprintf("n = %d nodes\n", n))
print(do.call(rbind, rows), row.names = FALSE)
cat(paste("The sampler's peak also holds its pair cache (distances and predictors of the",
          "current and proposed states, about two blocks at this size).\n"))
