# Cost of the aligned sampler's log-likelihood, subsampled (g = 2000, m = 1000) against
# exact, and of one aligned sampler run. Run: R_LIBS=.lib Rscript bench/aligned.R
suppressPackageStartupMessages(library(korvane))
options(korvane.chains = 1)  # figures of one chain

# loglike_yplot is a native-only routine: reach it through a small shim linked against
# the loaded library, repeating the call inside C so R's call overhead stays out.
shim_source <- '
#include <R.h>
#include <Rinternals.h>
#include "linalg/linalg.h"
#include "samplers/samplers.h"
extern "C" SEXP bench_loglike_yplot(SEXP heads, SEXP tails, SEXP z, SEXP b, SEXP m,
                                    SEXP reps) {
  int g = Rf_nrows(z), d = Rf_ncols(z), n = Rf_asInteger(reps);
  double** Z = dmatrix(g, d);
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < d; ++j) Z[i][j] = REAL(z)[i + j * g];
  double beta = Rf_asReal(b), value = 0.0;
  GetRNGstate();
  for (int r = 0; r < n; ++r)
    value = loglike_yplot(INTEGER(heads), INTEGER(tails), Rf_length(heads), g, Z, d, &beta,
                          0, Rf_asInteger(m));
  PutRNGstate();
  free_dmatrix(Z, g);
  return Rf_ScalarReal(value);
}
'
build <- file.path(tempdir(), "korvane-bench")
dir.create(build, showWarnings = FALSE)
writeLines(shim_source, file.path(build, "shim.cpp"))
korvane_so <- getLoadedDLLs()[["korvane"]][["path"]]
Sys.setenv(PKG_CPPFLAGS = sprintf("-I'%s' -DR_NO_REMAP -DSTRICT_R_HEADERS",
                                  normalizePath("src")),
           PKG_CXXFLAGS = "-std=gnu++17 -ffp-contract=off",
           PKG_LIBS = sprintf("'%s' -Wl,-rpath,'%s'", korvane_so, dirname(korvane_so)))
old <- setwd(build)
status <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", "shim.so", "shim.cpp"),
                  stdout = FALSE, stderr = FALSE)
setwd(old)
if (status != 0) stop("building the benchmark shim failed")
dyn.load(file.path(build, "shim.so"))

set.seed(42)
g <- 2000L
edges <- unique(t(apply(matrix(sample.int(g, 2 * 12000, replace = TRUE), ncol = 2), 1, sort)))
edges <- edges[edges[, 1] != edges[, 2], ]
z <- matrix(rnorm(2 * g, sd = 2), g, 2)
heads <- edges[, 1] - 1L
tails <- edges[, 2] - 1L
dyads <- g * (g - 1) / 2

time_per_call <- function(m, reps) {
  elapsed <- system.time(.Call("bench_loglike_yplot", heads, tails, z, 1.0, as.integer(m),
                               as.integer(reps)))[["elapsed"]]
  elapsed / reps
}
exact <- time_per_call(dyads, 20L)
sampled <- time_per_call(1000L, 5000L)
cat(sprintf("loglike_yplot, g = %d, E = %d, d = 2\n", g, nrow(edges)))
cat(sprintf("  exact (%d dyads):     %10.3f ms per evaluation\n", dyads, 1e3 * exact))
cat(sprintf("  subsampled (m = 1000): %10.3f ms per evaluation  (%.0fx faster)\n",
            1e3 * sampled, exact / sampled))

iterations <- 2000L
run <- system.time(fit <- lpm_mcmc_aligned(edges, n_nodes = g, iterations = iterations,
                                            burnin = 1000L, thin = 100L,
                                            dyad_sample_size = 1000L,
                                            z_init = sweep(z, 2L, colMeans(z)),
                                            z_proposal_sd = 0.01))[["elapsed"]]
cat(sprintf("aligned sampler, g = %d, m = 1000: %d iterations, %d aligned draws in %.2f s (%.3f ms per iteration)\n",
            g, iterations, dim(fit$positions)[3], run, 1e3 * run / iterations))
exact_run <- system.time(lpm_mcmc_aligned(edges, n_nodes = g, iterations = 20L, burnin = 0L,
                                          thin = 10L, z_init = sweep(z, 2L, colMeans(z)),
                                          z_proposal_sd = 0.01))[["elapsed"]]
cat(sprintf("aligned sampler, g = %d, exact: %.1f ms per iteration\n", g, 1e3 * exact_run / 20))
