# lpm_multi() on the 20 networks of the recovery study (validation/multi.R, first
# replication: 936 nodes in networks of 30 to 60): one chain at the defaults (10000
# iterations, 2000 burn-in, thinning 4) from three seeds on one thread and from the
# first with 2 and 3 threads, its elapsed time, and the effective samples per second
# of the common coefficient (posterior's bulk ESS over the chain's draws, over the
# whole run's time). The runs with threads are checked identical to one thread.
#
# Then the same networks and covariate in HLSM's HLSMrandomEF() at its defaults (its
# priors, tuning and starting values; random intercepts and a random slope, whose
# mean, the first column of BetaMu, stands for the common coefficient). It has no
# default chain length: it runs KORVANE_HLSM_ITERATIONS (default 15000) iterations,
# the first third discarded; its effective samples per second are those of the kept
# draws over the whole run's time (its tuning included), which grows with the length
# (about 2.8 at 1500 iterations, 3.2 at 15000 here). HLSM is set up once as a
# benchmark step only: its CRAN source is fetched, the R >= 4.4 line of its
# DESCRIPTION lowered to this R, and it is installed into .vlib.
# Run from the package root: R_LIBS=.lib Rscript bench/multi.R
# The benchmark library goes first: HLSM's dependencies need its newer packages.
vlib <- normalizePath(".vlib", mustWork = TRUE)
.libPaths(c(vlib, .libPaths()))
suppressPackageStartupMessages(library(korvane))

load_line <- function() paste(readLines("/proc/loadavg", warn = FALSE), collapse = " ")
cat(sprintf("cores: %d, load average at start: %s\n", parallel::detectCores(), load_line()))

sim <- simulate_multi_networks(K = 20, seed = 101)
networks <- lapply(sim$networks, `[`, c("edges", "n_nodes"))
covariates <- lapply(sim$networks, function(net) list(same = dyad_same(net$group)))

# One thread from three seeds (an ESS estimate of one chain varies by a third from
# run to run), then the first seed with 2 (the default) and 3 threads.
runs <- data.frame(seed = c(7L, 8L, 9L, 7L, 7L), threads = c(1L, 1L, 1L, 2L, 3L))
first <- NULL
rows <- lapply(seq_len(nrow(runs)), function(r) {
  threads <- runs$threads[r]
  set.seed(runs$seed[r])
  seconds <- system.time(fit <- lpm_multi(networks, covariates = covariates, chains = 1,
                                          threads = threads))[["elapsed"]]
  iterations <- fit$iterations
  if (is.null(first)) first <<- fit
  if (runs$seed[r] == runs$seed[1L])
    stopifnot(identical(fit$positions, first$positions), identical(fit$shared, first$shared))
  ess <- posterior::ess_bulk(fit$shared[, "same"])
  data.frame(seed = runs$seed[r], threads = threads, seconds = seconds,
             ms_per_iteration = 1000 * seconds / iterations,
             ess_same = ess, ess_per_second = ess / seconds)
})
korvane_rows <- do.call(rbind, rows)
print(format(korvane_rows, digits = 3), row.names = FALSE)

# ---- HLSM ----
if (!file.exists(file.path(vlib, "HLSM", "DESCRIPTION"))) {
  dir <- tempfile("hlsm")
  dir.create(dir)
  repos <- "https://cloud.r-project.org"
  # The R version filter would hide the package from this R: fetch without it.
  available <- utils::available.packages(repos = repos, filters = "duplicates")
  tarball <- utils::download.packages("HLSM", dir, available = available, repos = repos,
                                      type = "source")[1L, 2L]
  utils::untar(tarball, exdir = dir)
  description <- file.path(dir, "HLSM", "DESCRIPTION")
  lines <- readLines(description)
  lines <- sub("R \\(>= 4\\.4(\\.0)?\\)", sprintf("R (>= %s.0)",
                                                  R.version$major), lines)
  writeLines(lines, description)
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "INSTALL", "-l", shQuote(vlib), shQuote(file.path(dir, "HLSM"))),
                    env = sprintf("R_LIBS=%s", paste(c(vlib, .libPaths()), collapse = ":")))
  stopifnot(status == 0L)
}
suppressPackageStartupMessages(library(HLSM, lib.loc = vlib))

Y <- lapply(sim$networks, function(net) {
  n <- net$n_nodes
  y <- matrix(0, n, n)
  y[net$edges] <- 1
  y <- y + t(y)
  dimnames(y) <- list(seq_len(n), seq_len(n))
  y
})
X <- lapply(sim$networks, function(net)
  array(outer(net$group, net$group, `==`) * 1, c(net$n_nodes, net$n_nodes, 1L)))
niter <- as.integer(Sys.getenv("KORVANE_HLSM_ITERATIONS", "15000"))
set.seed(7)
seconds <- system.time(hlsm <- HLSMrandomEF(Y = Y, FullX = X, niter = niter,
                                            verbose = FALSE))[["elapsed"]]
kept <- seq(floor(niter / 3) + 1L, niter)
slope_mean <- hlsm$draws$BetaMu[kept, 1L]
hlsm_ess <- posterior::ess_bulk(slope_mean)
hlsm_row <- data.frame(iterations = niter, seconds = seconds,
                       ms_per_iteration = 1000 * seconds / niter,
                       mean_same = mean(slope_mean), ess_same = hlsm_ess,
                       ess_per_second = hlsm_ess / seconds)
cat("\nHLSMrandomEF():\n")
print(format(hlsm_row, digits = 3), row.names = FALSE)
one <- korvane_rows[korvane_rows$threads == 1L, ]
two <- korvane_rows[korvane_rows$threads == 2L, ]
cat(sprintf(paste("\nkorvane against HLSM, effective samples per second of the common",
                  "coefficient: 1 thread %.1f times (median of three seeds; %.1f to %.1f),",
                  "2 threads (the default) %.1f times; per iteration (1 thread) %.0f times",
                  "faster\n"),
            stats::median(one$ess_per_second) / hlsm_row$ess_per_second,
            min(one$ess_per_second) / hlsm_row$ess_per_second,
            max(one$ess_per_second) / hlsm_row$ess_per_second,
            two$ess_per_second / hlsm_row$ess_per_second,
            hlsm_row$ms_per_iteration / stats::median(one$ms_per_iteration)))
cat(sprintf("load average at end: %s\n", load_line()))
