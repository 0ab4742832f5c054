# plinfo_wrapper on a model of latentcov and an edges term from another library (a
# shared object built here), directed and undirected, n = 1000 and 5000 edges,
# against the algorithm as written (the tests' transcription); both run on copies of
# their inputs. Best of `reps` runs; the statistics are checked identical.
# Run from the package root: R_LIBS=.lib Rscript bench/plinfo_mixed.R
suppressPackageStartupMessages(library(korvane))
source("bench/native/build.R")
build_native(c("tests/testthat/native/reference_edgestore.cpp",
               "bench/native/bench_plinfo.cpp", "bench/native/bench_terms.cpp"),
             "korvane_plmixed")

load_line <- function() paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
cat(sprintf("cores: %d, load average at start: %s\n", parallel::detectCores(), load_line()))
best <- function(reps, expr) {
  expr <- substitute(expr)
  env <- parent.frame()
  min(vapply(seq_len(reps), function(r) system.time(eval(expr, env))[["elapsed"]], 0))
}
reps <- 5L
set.seed(6)
n <- 1000
e <- unique(matrix(sample.int(n, 2 * 5200, TRUE), ncol = 2))
e <- e[e[, 1] != e[, 2], ][seq_len(5000), ]
D <- n * (n - 1) / 2
cat("\nplinfo_wrapper, latentcov + edges (another library), n = 1000, 5000 edges\n")
cat(sprintf("  %-10s %12s %10s %8s %9s\n", "", "as written", "korvane", "ratio", "identical"))
for (directed in 0:1) {
  rl <- (1 + directed) * D
  args <- list(as.double(e[, 1]), as.double(e[, 2]), as.double(nrow(e)), as.double(n),
               as.integer(directed), 2L, "latentcov kvb_edges", "korvane korvane_plmixed",
               c(0, 3, 1 + n * n, n, runif(n * n), 0, 1, 0), rep(0, rl), rep(0, 4 * rl), 1L,
               as.integer(D))
  set.seed(8)
  t_ref <- best(reps, ref <- do.call(.Call, c(list("kvr_edgestore_plinfo"), args)))
  set.seed(8)
  t_ours <- best(reps, ours <- do.call(.Call, c(list("kvb_plinfo"), args)))
  same <- identical(ref$covmat, ours[[2]]) && identical(ref$responsevec, ours[[1]])
  cat(sprintf("  %-10s %11.3fs %9.3fs %8.2f %9s\n",
              if (directed) "directed" else "undirected", t_ref, t_ours, t_ours / t_ref, same))
}
cat("target: ratio <= 0.7\n")
cat(sprintf("load average at end: %s\n", load_line()))
