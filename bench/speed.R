# Speed with the same bits: the sampler against the algorithm as written, the
# threaded loops against one thread and against igraph, the cluster sampler against
# the last build before this work, and the pseudo-likelihood data against its transcription.
# Every comparison also checks that the results are identical. Prints the machine's
# cores and load, then one line per figure with its ratio.
# Run from the package root: R_LIBS=.lib Rscript bench/speed.R
# (SPEED_QUICK=1 runs fewer repetitions.)
suppressPackageStartupMessages(library(korvane))

quick <- nzchar(Sys.getenv("SPEED_QUICK"))
source("bench/helpers/igraph_yardstick.R")

# Shared objects linked against the loaded korvane: the plain transcriptions the tests
# use (the algorithm as written) and the benchmark's own shims.
source("bench/native/build.R")
build_native(c("tests/testthat/native/reference_latent.cpp",
               "tests/testthat/native/reference_edgestore.cpp",
               "bench/native/bench_plinfo.cpp"), "korvane_speed")

# Best of `reps` elapsed times.
best <- function(reps, expr) {
  expr <- substitute(expr)
  env <- parent.frame()
  min(vapply(seq_len(reps), function(r) system.time(eval(expr, env))[["elapsed"]], 0))
}
# All `reps` elapsed times, for the rows reported as medians with their spread.
times_of <- function(reps, expr) {
  expr <- substitute(expr)
  env <- parent.frame()
  vapply(seq_len(reps), function(r) system.time(eval(expr, env))[["elapsed"]], 0)
}
# `seconds` is one time or several (reported as their median, with the range).
report <- function(label, seconds, base, base_label, target = NA) {
  spread <- if (length(seconds) > 1)
    sprintf("  [%.3f to %.3f over %d]", min(seconds), max(seconds), length(seconds)) else ""
  seconds <- stats::median(seconds)
  ratio <- seconds / stats::median(base)
  verdict <- if (is.na(target)) "" else sprintf("  (target <= %.2f: %s)", target,
                                                if (ratio <= target) "met" else "NOT met")
  cat(sprintf("  %-44s %8.3f s  %6.3f x %s%s%s\n", label, seconds, ratio, base_label,
              verdict, spread))
}
reps <- if (quick) 1L else 3L
# The joint chains' rows: medians of more runs, since the as-written reference
# allocates two g x g matrices per evaluation and its time varies from run to run.
median_reps <- if (quick) 1L else 7L

# ---- the plain sampler at g = 1000 ------------------------------------------------
cat("\nMCMC_latent_wrapper, g = 1000, d = 2, undirected, 20 iterations\n")
set.seed(1)
g <- 1000L
heads <- sample.int(g, 4 * g, TRUE) - 1L
tails <- as.integer((heads + sample.int(g - 1L, 4 * g, TRUE)) %% g)
z0 <- matrix(rnorm(2 * g), g)
for (p in c(0L, 2L)) {
  x <- lapply(seq_len(p), function(k) if (k == 1) matrix(1, g, g) else matrix(rnorm(g * g), g))
  blocks <- unlist(lapply(x, function(m) as.double(t(m))))
  run <- function(routine, pkg, threads = 1L) {
    S <- 2L
    set.seed(7)
    korvane:::with_threads(threads, .C(routine, heads, tails, length(heads), g, 20L, 0L,
                                       10L, 2L, 0, 2, 0, 3, as.double(z0), 0.01,
                                       double(g * 2 * S), double(S), rep(0.1, p), 0.05,
                                       double(S * p), double(S), p, 0L, as.double(blocks),
                                       double(S), PACKAGE = pkg))
  }
  keep <- c(15, 17, 19, 24)
  t_ref <- times_of(median_reps, ref <- run("kvt_reference_latent_wrapper", "korvane_speed"))
  t_1 <- times_of(median_reps, one <- run("MCMC_latent_wrapper", "korvane", 1L))
  t_4 <- times_of(median_reps, four <- run("MCMC_latent_wrapper", "korvane", 4L))
  cat(sprintf(" p = %d (identical draws: %s)\n", p,
              identical(ref[keep], one[keep]) && identical(one[keep], four[keep])))
  report("algorithm as written", t_ref, t_ref, "as written")
  report("korvane, 1 thread", t_1, t_ref, "as written", if (p == 0) 0.45 else 0.65)
  report("korvane, 4 threads", t_4, t_ref, "as written", 0.15)
}

# ---- the cluster sampler at n = 300, G = 3 ------------------------------------------
cat("\nlpcm_mcmc, n = 300, G = 3, 20 iterations\n")
set.seed(2)
n <- 300
block <- rep(1:3, length.out = n)
adj <- matrix(stats::rbinom(n * n, 1, ifelse(outer(block, block, "=="), 0.2, 0.02)), n)
adj[upper.tri(adj)] <- t(adj)[upper.tri(adj)]
diag(adj) <- 0
cluster_script <- tempfile(fileext = ".R")
saveRDS(adj, adjacency_file <- tempfile(fileext = ".rds"))
writeLines(c(
  "suppressPackageStartupMessages(library(korvane))",
  "args <- commandArgs(TRUE); adj <- readRDS(args[1]); threads <- as.integer(args[2])",
  "options(korvane.chains = 1)",
  "# The joint cluster chain, also in builds whose default sampler is another.",
  "extra <- list(threads = threads, sampler = 'joint')",
  "extra <- extra[names(extra) %in% names(formals(lpcm_mcmc))]",
  "run <- function() { set.seed(3); f <- do.call(lpcm_mcmc, c(list(adj, groups = 3,",
  "  iterations = 20, burnin = 0, thin = 10), extra)); f$loglik }",
  "times <- replicate(as.integer(args[3]), system.time(ll <<- run())[['elapsed']])",
  "cat(length(times), times, format(ll, digits = 17), '\\n')"), cluster_script)
# The run's times, then its log-likelihoods.
time_cluster <- function(library_path, threads) {
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(cluster_script, adjacency_file, threads, median_reps),
                 env = sprintf("R_LIBS=%s", library_path), stdout = TRUE)
  values <- as.numeric(strsplit(trimws(out[length(out)]), " ")[[1]])
  list(times = values[1 + seq_len(values[1])], loglik = values[-seq_len(1 + values[1])])
}
# Today's sampler: the last build before this speed work (the commit below), built
# into a scratch library.
baseline_commit <- "5274d6b"
baseline_lib <- file.path(tempdir(), "baseline-lib")
dir.create(baseline_lib, showWarnings = FALSE)
baseline_src <- file.path(tempdir(), "baseline-src")
have_baseline <- system2("git", c("archive", "--format=tar", "--prefix=korvane/", "-o",
                              file.path(tempdir(), "baseline.tar"), baseline_commit),
                     stdout = FALSE, stderr = FALSE) == 0
if (have_baseline) {
  dir.create(baseline_src, showWarnings = FALSE)
  utils::untar(file.path(tempdir(), "baseline.tar"), exdir = baseline_src)
  have_baseline <- system2(file.path(R.home("bin"), "R"),
                       c("CMD", "INSTALL", "--no-test-load", paste0("--library=", baseline_lib),
                         file.path(baseline_src, "korvane")),
                       env = "MAKEFLAGS=-j8", stdout = FALSE, stderr = FALSE) == 0
}
ours_lib <- paste(c(dirname(system.file(package = "korvane")), .libPaths()), collapse = ":")
c1 <- time_cluster(ours_lib, 1L)
c4 <- time_cluster(ours_lib, 4L)
if (have_baseline) {
  c0 <- time_cluster(paste(c(baseline_lib, .libPaths()), collapse = ":"), 1L)
  cat(sprintf(" identical log-likelihoods for 1 and 4 threads: %s; equal to the baseline's: %s\n",
              identical(c1$loglik, c4$loglik), identical(c0$loglik, c1$loglik)))
  report(sprintf("build %s (today's)", baseline_commit), c0$times, c0$times, "today's")
  report("korvane, 1 thread", c1$times, c0$times, "today's")
  report("korvane, 4 threads", c4$times, c0$times, "today's", 0.3)
} else {
  cat(sprintf(" (the baseline could not be built) identical for 1 and 4 threads: %s\n",
              identical(c1$loglik, c4$loglik)))
  report("korvane, 1 thread", c1$times, c1$times, "1 thread")
  report("korvane, 4 threads", c4$times, c1$times, "1 thread")
}

# ---- Fruchterman-Reingold at n = 1000, 101 passes -------------------------------------
cat("\nFruchterman-Reingold, n = 1000, 5000 edges, 101 passes\n")
set.seed(4)
n <- 1000
e <- unique(t(apply(matrix(sample.int(n, 2 * 5200, TRUE), ncol = 2), 1, sort)))
e <- e[e[, 1] != e[, 2], ][seq_len(5000), ]
graph <- add_vertices(graph_from_edgelist(e, directed = FALSE), n - max(e))
t_ig <- best(reps, layout_with_fr(graph, niter = 101, grid = "nogrid"))
t_fr1 <- best(reps, fr1 <- layout_fruchterman_reingold(e, n, passes = 100, threads = 1))
t_fr4 <- best(reps, fr4 <- layout_fruchterman_reingold(e, n, passes = 100, threads = 4))
cat(sprintf(" identical coordinates (1 and 4 threads): %s\n", identical(fr1, fr4)))
report("igraph layout_with_fr(grid = \"nogrid\")", t_ig, t_ig, "igraph")
report("korvane, 1 thread", t_fr1, t_ig, "igraph", 0.8)
report("korvane, 4 threads", t_fr4, t_ig, "igraph", 0.3)

# ---- geodesic_matrix at n = 2000, m = 10000 -------------------------------------------
cat("\ngeodesic_matrix, n = 2000, 10000 edges\n")
set.seed(5)
n <- 2000L
e <- unique(t(apply(matrix(sample.int(n, 2 * 10400, TRUE), ncol = 2), 1, sort)))
e <- e[e[, 1] != e[, 2], ][seq_len(10000), ]
graph <- add_vertices(graph_from_edgelist(e, directed = FALSE), n - max(e))
pairs <- rbind(e, e[, 2:1])
pairs <- pairs[order(pairs[, 1], pairs[, 2]), ]
first <- c(0L, cumsum(tabulate(pairs[, 1], nbins = n)))[seq_len(n)]
geodesics <- function(threads)
  korvane:::with_threads(threads, .C(korvane:::C_geodesic_matrix, as.integer(t(pairs)), n,
                                     as.integer(first), nrow(pairs), integer(n),
                                     dist = integer(n * n), integer(n))$dist)
t_igd <- best(reps, d_ig <- distances(graph))
t_g1 <- best(reps, g1 <- geodesics(1L))
t_g4 <- best(reps, g4 <- geodesics(4L))
reachable <- is.finite(d_ig)
cat(sprintf(" identical distances (1 and 4 threads): %s; equal to igraph's: %s\n",
            identical(g1, g4), all(matrix(g1, n)[reachable] == d_ig[reachable])))
report("igraph distances()", t_igd, t_igd, "igraph")
report("korvane, 1 thread", t_g1, t_igd, "igraph")
report("korvane, 4 threads", t_g4, t_igd, "igraph", 0.2)

# ---- plinfo_wrapper at n = 1000, directed ---------------------------------------------
cat("\nplinfo_wrapper, n = 1000, directed, 5000 edges, latentcov (both on copies of the inputs)\n")
set.seed(6)
n <- 1000
e <- unique(matrix(sample.int(n, 2 * 5200, TRUE), ncol = 2))
e <- e[e[, 1] != e[, 2], ][seq_len(5000), ]
D <- n * (n - 1) / 2
args <- list(as.double(e[, 1]), as.double(e[, 2]), as.double(nrow(e)), as.double(n), 1L, 1L,
             "latentcov", "korvane", c(0, 3, 1 + n * n, n, runif(n * n)), rep(0, 2 * D),
             rep(0, 6 * D), 1L, as.integer(D))
plreps <- if (quick) 2L else 7L
set.seed(8)
t_plref <- best(plreps, ref <- do.call(.Call, c(list("kvr_edgestore_plinfo"), args)))
set.seed(8)
t_pl <- best(plreps, ours <- do.call(.Call, c(list("kvb_plinfo"), args)))
cat(sprintf(" identical statistics: %s; the plinfo_wrapper call alone: %.3f s\n",
            identical(ref$covmat, ours[[2]]) && identical(ref$responsevec, ours[[1]]),
            ours[[3]]))
report("algorithm as written", t_plref, t_plref, "as written")
report("korvane", t_pl, t_plref, "as written", 0.7)

cat(sprintf("\nload average at end: %s\n", load_line()))
